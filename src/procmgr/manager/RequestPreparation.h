// Steps of request preparation that stand on their own: the custom and
// default parameters merged into processParam, and the colour form of raw
// images by their light.
#pragma once

#include <json/value.h>

#include "results/rcl_holder.h"

namespace procmgr {

// processParam "customParams" merged into processParam (custom values win,
// objects merged recursively) and removed; then the defaults merged without
// overwriting anything. True when either happened (the request text is to
// be written again). Only member names are logged: the values may hold
// credentials.
bool mergeCustomParams(Json::Value& request, const Json::Value& defaults);
// Raw images under the infrared kinds of light become single-channel, all
// others three-channel; converted images replace the originals as owned
// containers.
void normaliseRawImageColours(common::container::RclHolder& holder);

}  // namespace procmgr

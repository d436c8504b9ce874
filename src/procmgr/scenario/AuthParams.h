// The canonical authenticity request ("processAuth" mask and "checkAuth")
// and the per-document filter of authenticity checks.
#pragma once

#include <json/value.h>

namespace common::container {
class RclHolder;
}

// Rewrites "processAuth" and "checkAuth" of a "processParam" object from its
// mask or its "authParams" names; other members are kept.
void normalizeAuthParams(Json::Value& processParam);
// False when the filter excludes the holder's document; missing information
// never excludes.
bool checkAuthParamFilter(common::container::RclHolder& holder, const Json::Value& filter);

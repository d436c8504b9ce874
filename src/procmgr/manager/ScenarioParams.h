// Scenario parameters of frame and image requests and the configuration
// routines of the processing manager: time-out defaults, the trust check of
// an input image's resolution, the location variants, and the defaults the
// configuration object adds to every request.
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

#include "results/rcl_holder.h"

namespace procmgr {

using common::container::RclHolder;

// Adjusts processParam of a 12101 or 12104 request to its scenario in place.
// Returns 0.
int32_t prepareScenarioParams(int32_t command, RclHolder& input, Json::Value& request);
// The document-location variants of boundsParam.
void setBoundsParams(int32_t command, Json::Value& request);
// "timeout", "timeoutFromFirstDetect", "timeoutFromFirstDocType" and
// "timeoutLiveness" settled from what the request gave.
void setDefaultTimeouts(Json::Value& request, int32_t scenarioId, int32_t command);
// Image resolutions of a host's pictures dropped when they cannot be trusted
// (below 100 dpi or not an A4 page at that resolution).
void checkImageResolution(RclHolder& holder);
// Whether W x H pixels at `ppm` pixels per metre is an A4 page (within 3 %,
// either orientation).
bool isA4PageAtResolution(int32_t width, int32_t height, int32_t ppm);
// Copies "lcidLoadWhileInit" and "lcidLoadAfterInitInBackground" of the
// configuration into processParam when missing; publishes the
// configuration's "ConfigUpdate.json".
void applyConfigDefaults(const Json::Value& config, Json::Value& request);
// The configuration's "scenario" entry for the name: an exact name wins,
// else the last "all" entry; null when none.
const Json::Value* chooseScenarioEntry(const Json::Value& config, const std::string& scenario);
// The "ssl_verifypeer" value of the manager's requests: 1 unless the
// configuration sets `verifyServicePeer` false.
int32_t verifyServicePeer(const Json::Value& config);

}  // namespace procmgr

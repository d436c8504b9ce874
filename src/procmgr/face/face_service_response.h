// The face service's answers turned into result containers: portrait
// comparisons (and the persons found by a search), a live portrait cut from
// a detection, and the depth-liveness check.
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

namespace common::container {
class RclHolder;
}

namespace rclhelp {

using common::container::RclHolder;
class FaceServiceRequest;

// One entry of the service's "results".
struct FaceComparisonResult {
  int32_t first = 0;
  int32_t second = 0;
  int32_t errorCode = 0;
  std::string errorMsg;
  float score = 0;
  float similarity = 0;
};
// False for a null or non-object value.
bool parseComparisonResult(const Json::Value& value, FaceComparisonResult& result);

// The comparison (or search) answer as Portrait_Comparison (34) and
// Authenticity (20) checks; an answer that is missing or unusable still
// gives failed elements with a diagnose that says why. `threshold` is the
// similarity in percent that passes; `startCode` says how the exchange went
// (0 when it went through). Always 0.
int32_t ParsePortraitComparisonResponse(const FaceServiceRequest& request, const std::string& response,
                                        RclHolder& holder, uint32_t threshold, int32_t startCode);
// The detection answer: with two or more faces the largest crop becomes a
// LivePortrait (32) container. Always 0.
int32_t ParsePortraitDetectResponse(const std::string& response, RclHolder& holder);
// The depth-liveness answer as a Liveness check in a Portrait_Comparison
// (34) container. Always 0.
int32_t ParseDepthResponse(const FaceServiceRequest& request, const std::string& response, RclHolder& holder,
                           int32_t startCode);

}  // namespace rclhelp

// Face boxes a host passes with a request ("faceMetadata") turned into the
// face rectangle hint of the classic detector.
#pragma once

#include <cstdint>

#include <json/value.h>

namespace docloc {

// The largest box lying wholly inside the image (the earlier on equal areas)
// written into `target` as "FaceRect"; 0 when one was written, else 1.
int32_t readFaceMetadata(const Json::Value& request, Json::Value& target, int32_t imageWidth, int32_t imageHeight);

}  // namespace docloc

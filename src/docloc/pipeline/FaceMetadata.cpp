#include "docloc/pipeline/FaceMetadata.h"

#include <algorithm>

namespace docloc {

int32_t readFaceMetadata(const Json::Value& request, Json::Value& target, int32_t imageWidth, int32_t imageHeight) {
  if (!request.isObject() || !request.isMember("faceMetadata")) return 1;
  const Json::Value& faces = request["faceMetadata"];
  if (!faces.isArray() || faces.empty()) return 1;
  int64_t bestArea = 0;
  int32_t bx = 0, by = 0, bw = 0, bh = 0;
  for (const Json::Value& face : faces) {
    const Json::Value& b = face.isObject() ? face["bounds"] : Json::Value::nullSingleton();
    if (!b.isObject()) continue;
    // Host values of any size: held to the int32 range, so that a box too
    // large for an integer is a box outside the image, never an exception.
    auto read = [&b](const char* key) -> int32_t {
      const Json::Value& v = b[key];
      if (v.isInt()) return v.asInt();
      if (!v.isNumeric()) return 0;
      const double d = v.asDouble();
      return d != d ? 0 : static_cast<int32_t>(std::clamp(d, -2147483648.0, 2147483647.0));
    };
    const int32_t x = read("x"), y = read("y"), w = read("width"), h = read("height");
    int64_t vw = static_cast<int64_t>(std::min<int64_t>(imageWidth, static_cast<int64_t>(x) + w)) - std::max(x, 0);
    int64_t vh = static_cast<int64_t>(std::min<int64_t>(imageHeight, static_cast<int64_t>(y) + h)) - std::max(y, 0);
    if (vw <= 0 || vh <= 0) vw = vh = 0;
    const int64_t area = static_cast<int64_t>(w) * h;
    if (vw * vh != area || area <= bestArea) continue;
    bestArea = area;
    bx = x, by = y, bw = w, bh = h;
  }
  if (bestArea == 0) return 1;
  Json::Value rect(Json::objectValue);
  rect["left"] = bx;
  rect["bottom"] = by;
  rect["right"] = bx + bw;
  rect["top"] = by + bh;
  target["FaceRect"] = rect;
  return 0;
}

}  // namespace docloc

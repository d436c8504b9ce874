// Numbers and rectangles read from the JSON values callers lend the module:
// whatever they hold, the result is a number in range.
#pragma once

#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>
#include <opencv2/core/types.hpp>

namespace choloestimation {

// Coordinates and sizes read from outside stay within this magnitude, so
// that sums of a few of them never overflow.
inline constexpr int32_t kCoordinateLimit = 100000000;

// An integer as it is, a finite real truncated toward zero, each limited to
// +-kCoordinateLimit; the fallback for anything else.
inline int32_t jsonNumber(const nlohmann::json& value, int32_t fallback = 0) {
  double v = 0.0;
  if (value.is_number_integer()) {
    if (value.is_number_unsigned()) {
      const uint64_t u = value.get<uint64_t>();
      return u > static_cast<uint64_t>(kCoordinateLimit) ? kCoordinateLimit : static_cast<int32_t>(u);
    }
    const int64_t i = value.get<int64_t>();
    if (i > kCoordinateLimit) return kCoordinateLimit;
    if (i < -kCoordinateLimit) return -kCoordinateLimit;
    return static_cast<int32_t>(i);
  }
  if (!value.is_number_float()) return fallback;
  v = value.get<double>();
  if (!std::isfinite(v)) return fallback;
  if (v > kCoordinateLimit) return kCoordinateLimit;
  if (v < -kCoordinateLimit) return -kCoordinateLimit;
  return static_cast<int32_t>(v);
}

// The member as a number (fallback when absent or no number).
inline int32_t jsonMemberNumber(const nlohmann::json& object, const char* key, int32_t fallback = 0) {
  if (!object.is_object()) return fallback;
  const auto it = object.find(key);
  return it == object.end() ? fallback : jsonNumber(*it, fallback);
}

// {"x", "y", "width", "height"}: false unless all four are numbers.
inline bool jsonRect(const nlohmann::json& object, cv::Rect& out) {
  if (!object.is_object()) return false;
  const char* keys[4] = {"x", "y", "width", "height"};
  int32_t v[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    const auto it = object.find(keys[i]);
    if (it == object.end() || !it->is_number()) return false;
    v[i] = jsonNumber(*it);
  }
  out = cv::Rect(v[0], v[1], v[2], v[3]);
  return true;
}

inline int32_t limitCoordinate(int64_t v) {
  return static_cast<int32_t>(v > kCoordinateLimit ? kCoordinateLimit : v < -kCoordinateLimit ? -kCoordinateLimit : v);
}

}  // namespace choloestimation

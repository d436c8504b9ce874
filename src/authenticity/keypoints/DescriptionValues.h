// Reading numbers and flags out of an element description: a member of any
// numeric or boolean type gives its value, a missing or unreadable member the
// default. Reading never adds a member.
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

namespace keypoints {

inline bool hasKey(const Json::Value& json, const char* key) {
  return json.isObject() && json.isMember(key);
}

inline double readNumber(const Json::Value& json, const char* key, double fallback) {
  if (!hasKey(json, key)) return fallback;
  const Json::Value& v = json[key];
  if (v.isBool()) return v.asBool() ? 1.0 : 0.0;
  if (v.isNumeric()) return v.asDouble();
  return fallback;
}

// Truncated toward zero and kept inside the 32-bit range.
inline int32_t readInt(const Json::Value& json, const char* key, int32_t fallback) {
  const double d = readNumber(json, key, static_cast<double>(fallback));
  if (!(d > -2147483648.0)) return INT32_MIN;
  if (!(d < 2147483647.0)) return INT32_MAX;
  return static_cast<int32_t>(d);
}

inline bool readBool(const Json::Value& json, const char* key, bool fallback) {
  return readNumber(json, key, fallback ? 1.0 : 0.0) != 0.0;
}

}  // namespace keypoints

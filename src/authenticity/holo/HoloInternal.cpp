#include "authenticity/holo/HoloInternal.h"

#include <cmath>
#include <limits>

namespace holo {

namespace {
const nlohmann::json kNull;
}

const nlohmann::json& member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return kNull;
  auto it = object.find(key);
  return it == object.end() ? kNull : *it;
}

bool boolMember(const nlohmann::json& object, const char* key, bool fallback) {
  const nlohmann::json& v = member(object, key);
  return v.is_boolean() ? v.get<bool>() : fallback;
}

int32_t toInt32(const nlohmann::json& value, int32_t fallback) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned()) {
      const uint64_t u = value.get<uint64_t>();
      return u > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                            : static_cast<int32_t>(u);
    }
    const int64_t v = value.get<int64_t>();
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    if (!std::isfinite(d)) return fallback;
    if (d >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (d <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(d);
  }
  return fallback;
}

int32_t toDocumentId(const nlohmann::json& value, int32_t fallback) {
  if (value.is_number_unsigned()) {
    const uint64_t u = value.get<uint64_t>();
    if (u <= std::numeric_limits<uint32_t>::max()) return static_cast<int32_t>(static_cast<uint32_t>(u));
  }
  return toInt32(value, fallback);
}

int64_t intMember(const nlohmann::json& object, const char* key, int64_t fallback) {
  const nlohmann::json& v = member(object, key);
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? fallback : static_cast<int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_float()) return toInt32(v, static_cast<int32_t>(fallback));
  return fallback;
}

std::string stringMember(const nlohmann::json& object, const char* key) {
  const nlohmann::json& v = member(object, key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

const nlohmann::json& valueByPath(const nlohmann::json& value, const std::string& path) {
  const nlohmann::json* at = &value;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = path.find('|', start);
    const std::string key = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    at = &member(*at, key.c_str());
    if (at->is_null()) return kNull;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return *at;
}

}  // namespace holo

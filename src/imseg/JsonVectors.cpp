/*
 * Converts a JSON array one to one, so positions in it and in the vector agree.
 */
#include "imseg/JsonVectors.h"

#include <cmath>

void jsonToInt64Vector(const Json::Value& value, std::vector<int64_t>& out) {
  out.clear();
  if (!value.isArray()) return;
  out.reserve(value.size());
  for (const Json::Value& v : value) {
    if (v.isInt64()) {
      out.push_back(v.asInt64());
    } else if (v.isUInt64()) {
      out.push_back(static_cast<int64_t>(v.asUInt64()));
    } else if (v.isDouble()) {
      const double d = v.asDouble();
      // Casting NaN or a real outside the 64-bit range is undefined, so those become 0; -3.7
      // becomes -3.
      out.push_back(std::isfinite(d) && std::fabs(d) < 9.2e18 ? static_cast<int64_t>(d) : 0);
    } else {
      out.push_back(0);
    }
  }
}

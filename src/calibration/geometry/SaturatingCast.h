// Float to integer conversion of coordinates that may come from stored data:
// truncation toward zero, saturating at the int32 range, NaN as 0.
#pragma once

#include <cmath>
#include <cstdint>

namespace calibration {

inline int32_t truncToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace calibration

// Percentile levels of 256-bin histograms, for the image checks of this folder.
#pragma once

#include <cstdint>
#include <vector>

namespace common::images {

// First level at which the count from level 0 exceeds `limit`; 255 when none.
inline int LowLevel(const std::vector<int32_t>& hist, int64_t limit) {
  int64_t sum = 0;
  for (size_t i = 0; i < hist.size(); ++i) {
    sum += hist[i];
    if (sum > limit) return static_cast<int>(i);
  }
  return 255;
}

// First level, counting down from 255, at which the count from the top
// exceeds `limit`; 0 when none.
inline int HighLevel(const std::vector<int32_t>& hist, int64_t limit) {
  int64_t sum = 0;
  for (size_t i = hist.size(); i-- > 0;) {
    sum += hist[i];
    if (sum > limit) return static_cast<int>(i);
  }
  return 0;
}

// The high level, or 0 when it is not above the low level found the same way
// (unless both are the same non-zero level).
inline int HighLevelAboveLow(const std::vector<int32_t>& hist, int64_t limit) {
  const int high = HighLevel(hist, limit);
  const int low = LowLevel(hist, limit);
  if (high > low || (high == low && high != 0)) return high;
  return 0;
}

}  // namespace common::images

namespace common::images {

// The high level, or 0 when it is not above the lowest level holding any
// pixel (unless both are the same non-zero level).
inline int HighLevelAboveLowestUsed(const std::vector<int32_t>& hist, int64_t limit) {
  const int high = HighLevel(hist, limit);
  const int low = LowLevel(hist, 0);
  if (high > low || (high == low && high != 0)) return high;
  return 0;
}

}  // namespace common::images

// Grey-level counts of 8-bit images, and percentile levels of 256-bin
// histograms.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace common::images {

// The count of each grey level of a non-empty 8-bit one-channel image into
// `counts` (256 entries): the same counts as the library's histogram, without
// its set-up on the many small windows counted. Four partial tables keep
// runs of one level from waiting on the same counter.
inline void CountGreyLevels(const cv::Mat& grey, int32_t* counts) {
  int32_t part[4][256] = {};
  for (int y = 0; y < grey.rows; ++y) {
    const uint8_t* row = grey.ptr<uint8_t>(y);
    int x = 0;
    for (; x + 4 <= grey.cols; x += 4) {
      ++part[0][row[x]];
      ++part[1][row[x + 1]];
      ++part[2][row[x + 2]];
      ++part[3][row[x + 3]];
    }
    for (; x < grey.cols; ++x) ++part[0][row[x]];
  }
  for (int i = 0; i < 256; ++i) counts[i] = part[0][i] + part[1][i] + part[2][i] + part[3][i];
}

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

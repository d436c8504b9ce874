// Image helpers shared by the light checks: 256-level histograms and their
// tail levels, the page images of one light, resolutions, the turn of
// rectangles between top-down and stored row order, and the graphic field
// rectangle of the portrait.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "results/rcl_holder.h"
#include "results/records/geometry_records.h"
#include "results/result_container.h"

namespace lightcheck {

inline constexpr uint32_t kRawImage = 1;
inline constexpr uint32_t kMrzOcrExtended = 3;
inline constexpr uint32_t kGraphics = 6;
inline constexpr uint32_t kAuthenticity = 20;
inline constexpr uint32_t kImageQuality = 30;
inline constexpr uint32_t kByteArray = 64;
inline constexpr uint32_t kBindResult = 70;
inline constexpr uint32_t kDeviceType = 82;
inline constexpr uint32_t kFaceDetection = 97;
inline constexpr uint32_t kMrzStringsField = 51;

inline constexpr uint32_t kLightWhiteFull = 6;
inline constexpr uint32_t kLightIrFull = 24;
inline constexpr uint32_t kLightUv = 128;
inline constexpr uint32_t kLightAxial = 3072;
inline constexpr uint32_t kLightWhiteFront = 0x800000;
inline constexpr uint32_t kLightIrFront = 0x1000000;

// Low level, high level and spread of a histogram's tails.
struct Tails {
  int32_t lo = 0;
  int32_t hi = 0;
  int32_t spread = 0;
};

// The 256-level histogram of a one-channel 8-bit image; 256 zeros for an
// empty or multi-channel image.
std::vector<int32_t> histogram256(const cv::Mat& image);
// lo: the first level 0..254 whose running count from level 0 exceeds g (255
// when none); hi: the first level from 255 down whose running count from the
// top exceeds g (-1 when none); spread hi - lo, 1 when they meet above 0;
// all three 0 when the spread is not positive.
Tails tailLevels(const std::vector<int32_t>& histogram, int64_t g);
// The same with different counts for the two tails; the levels are kept
// even when the spread is not positive (spread then 0).
Tails tailLevelsRaw(const std::vector<int32_t>& histogram, int64_t gLow, int64_t gHigh);
// tailLevels of the image's histogram with g = trunc(fraction * pixels).
Tails tailLevelsOf(const cv::Mat& image, double fraction);

// Range and mean of the column means of a one-channel image, and the
// smoothed excess of every column over the mean.
struct ColumnProfile {
  int32_t range = 0;
  int32_t mean = 0;
  std::vector<int32_t> excess;
};
// Column sums S: range = trunc(max S / rows - min S / rows), mean =
// trunc(sum S / columns / rows), in single precision. Only when the range is
// at least 10 and the mean not 0: every column takes the mean of a window of
// ten columns (columns c - 4 .. c + 5; the first and last five columns the
// first and last full window), then (value - mean) / 2 when above the mean,
// else 0. Regions narrower than ten columns get no excess.
ColumnProfile columnProfile(const cv::Mat& plane);

// The first raw image container of the holder whose light (lower 28 bits)
// is `light`; null when none.
TResultContainer* findRawImage(common::container::RclHolder& holder, uint32_t light);
// The image record of a raw image container; null when it has none.
const TRawImageContainer* rawImageOf(const TResultContainer* container);
// (horizontal + vertical pixels per metre) / 2; 0 without a header.
int32_t meanResolution(const TRawImageContainer* image);

// y' = max(H, y + h) - y - h: the top row of a band of height h starting at
// row y, counted from the other edge of an image H rows high.
inline int32_t turnRow(int32_t y, int32_t h, int32_t imageHeight) {
  const int64_t bottom = static_cast<int64_t>(y) + h;
  return static_cast<int32_t>(std::max<int64_t>(imageHeight, bottom) - bottom);
}
// Intersection with (0, 0, size); an empty rectangle when nothing is left.
cv::Rect clipToImage(const cv::Rect& rect, cv::Size size);
// A product truncated toward zero and held to the 32-bit range (host values
// times a resolution from an image header may leave it).
inline int32_t truncSaturated(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(v);
}
// Whether every edge lies within +-2^28 pixels, so that differences and sums
// of edges stay within 32 bits. Rectangles from host records and results are
// skipped otherwise.
inline bool plausibleRect(const TRect& r) {
  constexpr int32_t kLimit = 1 << 28;
  auto ok = [](int32_t v) { return v > -kLimit && v < kLimit; };
  return ok(r.left) && ok(r.top) && ok(r.right) && ok(r.bottom);
}
// Round half away from zero of a float product.
inline int32_t roundAway(double v) { return static_cast<int32_t>(v < 0 ? v - 0.5 : v + 0.5); }

}  // namespace lightcheck

// The rectangle (x, y, width, height) of the graphic field of type 201 in
// the first Graphics (6) container of the list (fields with edges beyond
// +-2^28 passed over): 0 when found, -1 otherwise (the rectangle is then
// left as it was).
int32_t GetGraphicFieldRect(const TResultContainerList* list, cv::Rect& rect);

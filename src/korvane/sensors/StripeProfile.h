// The stripe target of the camera document sensors: the stored templates,
// the search for the target in a full frame and the test whether the three
// stripes are still cleanly seen in the column profile of the target area.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

namespace ci {

// 256 x 64 (the target in XGA) and 256 x 128 (in the 1536 x 500 mode),
// 8-bit grey, row-major.
inline constexpr int kTemplateWidth = 256;
inline constexpr int kWindowTemplateHeight = 64;
inline constexpr int kWideTemplateHeight = 128;
const uint8_t* WindowStripeTemplate();
const uint8_t* WideStripeTemplate();

// The constants a sensor runs the test with.
struct StripeConstants {
  int stripY;
  int stripHeight;
  double farGap;
};
inline constexpr StripeConstants kWindowStripes{12, 52, 19.5};
inline constexpr StripeConstants kWideStripes{25, 103, 18.9};

inline constexpr int kStripCount = 80;

// What the test found; `hidden` is its answer.
struct StripeProfile {
  double mean = 0;
  double strips[kStripCount] = {};
  double maxima[3] = {0, 0, 0};
  int maxIndex[3] = {0, 0, 0};
  double minima[2] = {255, 255};
  int minIndex[2] = {0, 0};
  int gaps[4] = {0, 0, 0, 0};
  double contrasts[4] = {0, 0, 0, 0};
  int near = 0, far = 0, flat = 0;  // W, X and Y
  bool hidden = false;
};

// The test on `area` (8-bit, at least 237 columns and the strips' rows).
StripeProfile MeasureStripes(const cv::Mat& area, const StripeConstants& constants);
// The test on a strip profile already measured (mean grey of the area and
// the 80 strip means).
StripeProfile JudgeStripes(double mean, const double strips[kStripCount], const StripeConstants& constants);
inline bool StripesHidden(const cv::Mat& area, const StripeConstants& constants) {
  return MeasureStripes(area, constants).hidden;
}

// The top-left corner of the best squared-difference match of `templ` in
// `frame`, each coordinate truncated to an even number; `map` (optional)
// gets the match map.
cv::Point FindStripeTarget(const cv::Mat& frame, const cv::Mat& templ, cv::Mat* map = nullptr);

}  // namespace ci

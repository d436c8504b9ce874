// Visibility of an element in an infrared image: does the image hold middle
// lightness with saturated, uniform colour (invisible print) or not?
#include <algorithm>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "common/images/histogram_levels.h"
#include "common/images/image_content_checks.h"
#include "dochelpers/image_ops.h"

namespace common::images {

namespace {

// Levels whose count exceeds min(6 % of the largest count, 1 % of all).
struct PopularLevels {
  int count = 0;  // v
  int last = 0;
  int mean = 0;  // f, count-weighted
};

PopularLevels FindPopularLevels(const std::vector<int32_t>& hist) {
  PopularLevels p;
  int64_t hmax = 0, sum = 0;
  for (int32_t c : hist) {
    hmax = std::max<int64_t>(hmax, c);
    sum += c;
  }
  // With a largest count of 1000 and a total of 20,000 the limit is min(60, 200) = 60, so a level
  // needs at least 61 pixels. An all-zero histogram leaves every field at 0.
  const int64_t limit = std::min(static_cast<int64_t>(0.06 * hmax), static_cast<int64_t>(0.01 * sum));
  int64_t weighted = 0, counted = 0;
  for (size_t i = 0; i < hist.size(); ++i) {
    if (hist[i] <= limit) continue;
    ++p.count;
    p.last = static_cast<int>(i);
    weighted += static_cast<int64_t>(i) * hist[i];
    counted += hist[i];
  }
  if (counted > 0) p.mean = static_cast<int>(weighted / counted);
  return p;
}

bool HueIsVaried(const cv::Mat& hue, const cv::Mat& mask) {
  // The masking works in place, so it is done on a copy.
  cv::Mat masked = hue.clone();
  BitwiseAndInPlace(mask, masked);
  std::vector<int32_t> hist;
  CalcHistogram(masked, hist, 256, 0, 256);
  const double limit = 0.0001 * cv::countNonZero(mask);
  int levels = 0;
  // Level 0 is skipped because every pixel outside the mask lands there. With 100,000 mask pixels
  // a level counts from 11 pixels on, and 22 such levels make the hue varied.
  for (size_t i = 1; i < hist.size(); ++i) {
    if (hist[i] > limit) ++levels;
  }
  return levels > 21;
}

}  // namespace

// The return value tells only whether the check ran: -1 for unusable input, with the verdict
// untouched, else 0. The answer itself is in the verdict.
int32_t CheckIrVisibility(const cv::Mat& image, int32_t* verdict) {
  if (image.empty() || image.channels() != 3 || verdict == nullptr) return -1;
  cv::Mat hue, light, sat;
  SplitHls(image.clone(), hue, light, sat);
  const double pixels = static_cast<double>(image.total());

  std::vector<int32_t> light_hist;
  CalcHistogram(light, light_hist, 256, 0, 256);
  const int64_t one_percent = static_cast<int64_t>(0.01 * pixels);
  int d = LowLevel(light_hist, one_percent);
  const int high = HighLevel(light_hist, one_percent);
  int e = high - d;
  // A single non-zero level gets width 1; an empty or reversed range falls back to 0.
  if (high == d && high != 0) e = 1;
  if (e <= 0) e = d = 0;
  // The lower bound lies 15 % into the range, by at most 25 levels, and never above 60: d = 20 and
  // high = 120 give 20 + 15 = 35.
  const int g = std::min(static_cast<int>(d + std::min(0.15 * e, 25.0)), 60);

  // Keep middle lightness only, as a mask over the saturation.
  SetBelowThresholdToValue(light, g, 0);
  // Must precede the binary threshold, which sets the kept pixels to 255 and would put them above
  // 235 too.
  SetAboveThresholdToValue(light, 235, 0);
  ThresholdInPlace(light, g, 255, cv::THRESH_BINARY);
  BitwiseAndInPlace(light, sat);

  std::vector<int32_t> sat_hist;
  CalcHistogram(sat, sat_hist, 256, 0, 256);
  const int n = HighLevelAboveLowestUsed(sat_hist, static_cast<int64_t>(0.03 * pixels));
  // Overwrites the saturation with a mask; sat_hist was taken before, so the popular levels below
  // still describe real saturations.
  ThresholdInPlace(sat, n, 255, cv::THRESH_BINARY);
  const PopularLevels popular = FindPopularLevels(sat_hist);

  *verdict = 0;
  if (n > 180) return 0;
  if (n > 100 && HueIsVaried(hue, sat)) return 0;
  int64_t bright = 0;
  // Uses the histogram taken before the lightness became a mask.
  for (size_t i = 235; i < light_hist.size(); ++i) bright += light_hist[i];
  if (bright > 0.45 * pixels) {
    *verdict = 1;
    return 0;
  }
  const double w = cv::countNonZero(sat);
  cv::Mat opened;
  MorphOpenCross(sat, opened, cv::Size(1, 1));
  const double e_count = cv::countNonZero(opened);
  std::vector<std::vector<cv::Point>> contours;
  FindExternalContours(opened, contours);
  double largest = 0;
  for (const auto& c : contours) largest = std::max(largest, cv::contourArea(c));
  if (largest >= 0.01 * pixels && n > 50) return 0;

  const int f = popular.mean, v = popular.count;
  const bool a = (f > 23 && v > 34) || (f > 19 && popular.last - f > 39) || (n > 67 && f > 19);
  // The pixel total and the 100 cancel out, leaving the share of mask pixels that survive the
  // opening: 900 of 1000 gives 0.9 and passes.
  bool b = f > 19 && (e_count / pixels * 100.0) / (w / pixels * 100.0) >= 0.85;
  bool c = true;
  // So c needs both values to be at least 30, and fewer than 30 popular levels also cancel b. For
  // f = 25, v = 20, last = 35 and n = 50 none of the three holds and the verdict is 1.
  if (f < 30 || v < 30) {
    c = false;
    if (v < 30) b = false;
  }
  *verdict = (!a && !b && !c) ? 1 : 0;
  return 0;
}

}  // namespace common::images

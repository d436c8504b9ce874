/*
 * Finds a printed object on a colour crop and measures its hue, frame after frame.
 * getObjectMaskAndColor makes or matches a grey template, has refineObjectMask turn both the
 * template and the matched patch into binary masks, and measures the hue where both masks agree.
 * The template travels between calls in the caller's reference, and an empty one marks a first
 * frame. The hue range helpers keep no state and treat hues as points on a circle of 180.
 */
#include "authenticity/holo/OviColor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "common/log/function_scope.h"

namespace holo {
namespace {

using Histogram = std::array<int64_t, 256>;

Histogram histogramOf(const cv::Mat& image) {
  Histogram bins{};
  if (image.empty() || image.type() != CV_8UC1) return bins;
  for (int y = 0; y < image.rows; ++y) {
    const uint8_t* row = image.ptr<uint8_t>(y);
    for (int x = 0; x < image.cols; ++x) ++bins[row[x]];
  }
  return bins;
}

int64_t total(const Histogram& bins) {
  int64_t sum = 0;
  for (int64_t v : bins) sum += v;
  return sum;
}

// The 1 % percentiles from below and from above.
void percentiles(const Histogram& bins, int64_t n, int& low, int& high) {
  // Each scan stops at the first bin where the running count exceeds n. When n is not below the
  // pixel count neither stops, leaving low at 255 and high at 0, which is why callers reset low
  // when high is smaller.
  int64_t sum = 0;
  low = 255;
  for (int i = 0; i < 256; ++i) {
    sum += bins[i];
    if (sum > n) {
      low = i;
      break;
    }
  }
  sum = 0;
  high = 0;
  for (int j = 255; j >= 0; --j) {
    sum += bins[j];
    if (sum > n) {
      high = j;
      break;
    }
  }
}

// The weighted mean bin of a histogram; -1 when it is empty.
double histogramMean(const Histogram& bins) {
  int64_t count = 0;
  double weighted = 0.0;
  for (int i = 0; i < 256; ++i) {
    count += bins[i];
    weighted += static_cast<double>(bins[i]) * i;
  }
  return count == 0 ? -1.0 : weighted / static_cast<double>(count);
}

cv::Rect clipTo(const cv::Rect& rect, const cv::Mat& image) { return rect & cv::Rect(0, 0, image.cols, image.rows); }

}  // namespace

// Expects hues within one turn of the circle: 175 and 5 lie 170 apart directly but 10 apart across
// 0, so 10 is returned.
int32_t hueDistance(int32_t a, int32_t b) {
  const int32_t d = std::abs(a - b);
  return std::min(d, 180 - d);
}

int32_t hueRangeWidth(int32_t lo, int32_t hi) { return std::min(hi - lo, lo - hi + 180); }

int32_t updateHueRange(int32_t& lo, int32_t& hi, int32_t h) {
  // With lo below 30 and hi above 150 the range is read as passing through 0, so it grows by
  // raising lo or lowering hi: 10 and 170 with hue 20 become 20 and 170, width 30.
  if (lo < 30 && hi > 150) {
    if (h < 90)
      lo = std::max(lo, h);
    else
      hi = std::min(hi, h);
  } else if (h > 150 && lo < 30) {
    // The range starts to pass through 0 here, and lo becomes its far end: 5 and 20 with hue 170
    // become 20 and 170, width 30.
    lo = std::max(lo, hi);
    hi = h;
  } else if (lo > 150 && h < 30) {
    // The mirror case: 160 and 175 with hue 5 become 5 and 160, width 25. hi must take the old lo
    // before lo is overwritten.
    hi = std::min(lo, hi);
    lo = h;
  } else {
    lo = std::min(lo, h);
    hi = std::max(hi, h);
  }
  return hueRangeWidth(lo, hi);
}

int32_t dominantHue(const cv::Mat& mask, cv::Mat& hue, int32_t& out) {
  if (mask.size() != hue.size() || mask.empty() || mask.type() != CV_8UC1 || hue.type() != CV_8UC1) return -1;
  // The shift by one keeps hue 0 apart from the zeros the mask writes outside the object, so bin 0
  // can be dropped. The caller's hue plane is changed in place.
  cv::add(hue, cv::Scalar(1), hue);
  cv::bitwise_and(mask, hue, hue);
  Histogram bins = histogramOf(hue);
  bins[0] = 0;
  if (total(bins) == 0) return -1;
  bins[0] = (bins[179] + bins[1] + bins[0]) / 3;
  bins[180] = (bins[179] + bins[180] + bins[0]) / 3;
  // Smoothing in place, bin i uses its already smoothed left neighbour: a lone 90 in bin 21 gives
  // 30, 40 and 13 in bins 20 to 22, and the peak stays at 21.
  for (int i = 1; i <= 178; ++i) bins[i] = (bins[i - 1] + bins[i] + bins[i + 1]) / 3;
  int p = 0;
  for (int i = 1; i < 256; ++i)
    if (bins[i] > bins[p]) p = i;
  out = p >= 180 ? p - 180 : p;
  return 0;
}

int32_t refineObjectMask(cv::Mat& image, const cv::Mat& saturation, float score, float areaFraction,
                         bool lowSaturation) {
  if (image.empty() || image.type() != CV_8UC1) return -1;
  const int w = image.cols;
  const int h = image.rows;
  const float fw = static_cast<float>(w);
  const float fh = static_cast<float>(h);
  const cv::Rect centre(static_cast<int>(fw * 0.3f), static_cast<int>(fh * 0.3f), static_cast<int>(fw * 0.39999998f),
                        static_cast<int>(fh * 0.39999998f));
  const Histogram bins = histogramOf(image(clipTo(centre, image)));
  const int64_t n = static_cast<int64_t>(static_cast<double>(w) * h * 0.01);
  int low = 0, high = 0;
  percentiles(bins, n, low, high);
  if (high < low) low = 0;
  int spread = high - low;
  if (low == high && low != 0) spread = 1;
  if (spread <= 0) {
    spread = 0;
    high = 0;
  }
  // The glare share is counted over the whole image: the centre window holds
  // 16 % of the pixels, so its bright bins could never pass a fifth of them.
  const Histogram all = histogramOf(image);
  int64_t bright = 0;
  for (int i = 251; i < 256; ++i) bright += all[i];
  // Besides the glare share, a very wide contrast ending near white is refused: percentiles 60 and
  // 252 give a spread of 192 and fail, 100 and 252 give 152 and pass.
  if (static_cast<double>(bright) > 0.2 * static_cast<double>(w) * h || (spread > 175 && high > 250)) return -1;

  cv::threshold(image, image, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
  const bool satUsable = !saturation.empty() && saturation.size() == image.size() && saturation.type() == CV_8UC1;
  if (satUsable) {
    if (score < 0.75f) {
      cv::Mat k;
      const double level = cv::threshold(saturation, k, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
      // The automatic saturation level is used only from 30 up and when it keeps at least a tenth
      // of the pixels; otherwise the fixed level 30 decides.
      if (level >= 30 && cv::countNonZero(k) * 10 >= k.total()) {
        cv::bitwise_and(k, image, image);
      } else {
        cv::threshold(saturation, k, 30, 255, cv::THRESH_BINARY);
        cv::bitwise_and(k, image, image);
      }
    } else {
      cv::Mat k;
      // The mask is 0 or 255 here, so k holds the saturation of the dark pixels alone. With
      // lowSaturation the mask stays uncut, as pale ink would fall below 30.
      cv::bitwise_and(image, saturation, k);
      if (!lowSaturation) {
        cv::threshold(k, k, 30, 255, cv::THRESH_BINARY);
        cv::bitwise_and(k, image, image);
      }
    }
  }
  cv::morphologyEx(image, image, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
  // A 100 x 100 image with fraction 0.02 needs about 200 pixels; large images never need more than
  // 1000.
  const double needed = std::min(static_cast<double>(w) * h * areaFraction, 1000.0);
  return cv::countNonZero(image) >= needed ? 0 : -1;
}

int32_t getObjectMaskAndColor(const cv::Mat& crop, cv::Mat& templ, float threshold, int32_t& hue, bool& shapeFound,
                              bool lowSaturation) {
  shapeFound = false;
  if (crop.empty() || crop.type() != CV_8UC3) return -1;
  cv::Mat hls;
  cv::cvtColor(crop, hls, cv::COLOR_BGR2HLS);
  std::vector<cv::Mat> hlsPlanes, colour;
  cv::split(hls, hlsPlanes);
  cv::split(crop, colour);
  const int w = crop.cols;
  const int h = crop.rows;
  const int64_t n = static_cast<int64_t>(w) * h / 100;
  const cv::Rect centre(static_cast<int>(w * 0.25), static_cast<int>(h * 0.25), static_cast<int>(w * 0.5),
                        static_cast<int>(h * 0.5));
  cv::Mat chosen;
  float t = 0.0f;
  float u = 0.0f;
  cv::Point location(0, 0);
  if (templ.empty()) {
    int best = 255;
    int saturated = 0;
    for (const cv::Mat& plane : colour) {
      const cv::Rect z = clipTo(centre, plane);
      const Histogram bins = histogramOf(z.area() > 0 ? plane(z) : cv::Mat());
      if (total(bins) == 0) return -1;
      int low = 0, high = 0;
      percentiles(bins, n, low, high);
      if (high < low) low = 0;
      int64_t top = 0;
      for (int i = 250; i < 256; ++i) top += bins[i];
      if (top > 2 * n) ++saturated;
      if (low != 0 && low < best && low < 175) {
        chosen = plane.clone();
        best = low;
      }
    }
    if (best > 250 || saturated > 1 || chosen.empty()) return -1;
    // The whole channel becomes the template, so location stays at the origin. It is stored before
    // the masks are tested: even if a later step returns -1, the next call with it goes to
    // matching.
    templ = chosen.clone();
    t = 0.99f;
    u = 0.1f;
  } else {
    for (const cv::Mat& plane : colour) {
      double score = 0.0;
      cv::Point where(0, 0);
      if (plane.cols >= templ.cols && plane.rows >= templ.rows && templ.type() == plane.type()) {
        cv::Mat scores;
        cv::matchTemplate(plane, templ, scores, cv::TM_CCOEFF_NORMED);
        double lowest = 0.0, highest = 0.0;
        cv::Point lowAt, highAt;
        cv::minMaxLoc(scores, &lowest, &highest, &lowAt, &highAt);
        // Scores count by magnitude, so a strong negative correlation, a patch with inverted
        // contrast, can match too.
        if (std::abs(lowest) > std::abs(highest)) {
          score = std::abs(lowest);
          where = lowAt;
        } else {
          score = std::abs(highest);
          where = highAt;
        }
      }
      t = static_cast<float>(score);
      if (t > threshold) {
        chosen = plane.clone();
        location = where;
        break;
      }
    }
    common::log::function_scope fs("HoloPhoto:OVI");
    fs.log("element shape probability: {} %", t * 100);
    u = 0.02f;
  }
  if (!(threshold < t) || chosen.empty()) return -1;
  shapeFound = true;
  const cv::Rect q = clipTo(cv::Rect(location.x, location.y, templ.cols, templ.rows), chosen);
  if (q.area() <= 0) return -1;
  cv::Mat ge = chosen(q).clone();
  cv::Mat se = hlsPlanes[2](q).clone();
  // refineObjectMask overwrites its image, so it gets copies; templ itself must stay grey for the
  // next frame's matching.
  cv::Mat mc = templ.clone();
  if (mc.size() != ge.size()) return -1;
  if (refineObjectMask(mc, se, t, u, lowSaturation) != 0) return -1;
  if (refineObjectMask(ge, se, t, u, lowSaturation) != 0) return -1;
  cv::bitwise_and(ge, mc, ge);
  cv::Mat he = hlsPlanes[0](q).clone();
  if (lowSaturation) {
    cv::bitwise_and(se, ge, se);
    Histogram satBins = histogramOf(se);
    satBins[0] = 0;
    const double meanSaturation = histogramMean(satBins);
    if (meanSaturation < 30 || he.size() != ge.size()) return -1;
    cv::add(he, cv::Scalar(1), he);
    cv::bitwise_and(ge, he, he);
    Histogram hueBins = histogramOf(he);
    hueBins[0] = 0;
    const double meanHue = histogramMean(hueBins);
    if (meanHue < 0) return -1;
    hue = static_cast<int32_t>(std::lround(meanHue));
    return hue >= 0 ? 0 : -1;
  }
  int32_t measured = -1;
  if (dominantHue(ge, he, measured) != 0 || measured < 0) return -1;
  hue = measured;
  return 0;
}

}  // namespace holo

// The dynamic-print test of the coaxial module: every listed element must
// show enough tonal range against the page background and, after an Otsu
// split, enough bright pixels in the green channel of the coaxial image.
#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "authenticity/checks/coaxial/CAxialProtection.h"
#include "authenticity/checks/common/LightImages.h"
#include "dochelpers/imageops/Rectangles.h"
#include "procmgr/container_helpers.h"

using common::container::RclHolder;

namespace {

constexpr int32_t kDynaPrintFailed = 22;

int32_t layerOf(const Json::Value& e) {
  const Json::Value& v = e["layer"];
  return v.isInt() ? v.asInt() : 0;
}

// First level from the bottom whose running count exceeds gLow, first from
// the top exceeding gHigh, as the histogram tails.
lightcheck::Tails levels(const cv::Mat& plane, int64_t gLow, int64_t gHigh) {
  return lightcheck::tailLevelsRaw(lightcheck::histogram256(plane), gLow, gHigh);
}

}  // namespace

// All dynamic-print elements share one result entry, overwritten by each judged element. The first
// failure ends the loop, so a pass stands only if every judged element passed.
int32_t CAxialProtection::checkDynaPrint(RclHolder& holder, const cv::Mat& image, int32_t resolution) {
  if (image.empty() || image.type() != CV_8UC3) return -1;
  check_.Clear();
  check_.Type = 8;
  // Stays 2 when no element can be judged, and process then hands out no list.
  check_.Result = 2;
  elements_.assign(1, TAuthenticityElement{});
  elements_[0].ElementResult = 2;
  backgroundPath_ = 0;
  const int32_t rows = image.rows, cols = image.cols;
  cv::Mat green;
  cv::extractChannel(image, green, 1);
  TAuthenticityElement& out = elements_[0];
  for (const Json::Value& element : dynaPrint_) {
    cv::Rect r;
    if (GetFieldRectFromRelRect(element, image.size(), resolution, r) != 0) continue;
    rclhelp::applyBindOffsetToRect(&holder.list(), r.x, r.y, r.width, r.height, layerOf(element), 0.65f);
    if (r.x + r.width >= cols - 1) r.x -= 5;
    r = lightcheck::clipToImage(r, image.size());
    if (r.area() <= 0) continue;
    cv::Mat b = green.clone();
    const int32_t m = static_cast<int32_t>(cv::mean(b)[0]);
    // This is the page width in whole millimetres: 1180 columns at 13780 pixels per metre give 85
    // and path 1, 2900 give 210 and path 2.
    backgroundPath_ = cols * 1000 / resolution <= 110 ? 1 : 2;
    if (backgroundPath_ == 1) {
      cv::Scalar mean, dev;
      cv::meanStdDev(b, mean, dev);
      // Caps bright outliers of the background: mean 120 with deviation 20 limits it to 180, and
      // the cap never exceeds 200.
      const double level = std::min(m + 3.0 * dev[0], 200.0);
      cv::min(b, level, b);
    } else {
      const int32_t w = cols / 10, h = 2 * w;
      const cv::Rect window = lightcheck::clipToImage(cv::Rect(cols / 2 - w / 2, rows / 2 - w, w, h), image.size());
      if (window.area() > 0) {
        lightcheck::Tails t = levels(b(window), w / 10, h / 10);
        if (t.hi - t.lo <= 0 && !(t.lo == t.hi && t.lo != 0)) t.hi = 0;
        if (t.hi > 245) b(window).setTo(m);
      }
    }
    for (const Json::Value& ex : exclusions_) {
      cv::Rect er;
      if (GetFieldRectFromRelRect(ex, image.size(), resolution, er) != 0) continue;
      er = lightcheck::clipToImage(er, image.size());
      // Painting with the mean keeps excluded areas out of both histogram tails.
      if (er.area() > 0) b(er).setTo(m);
    }
    // The upper tail must hold more pixels than the element has, so a bright spot smaller than the
    // element cannot set D.
    lightcheck::Tails bg = levels(b, static_cast<int64_t>(rows) * cols / 100, static_cast<int64_t>(r.width) * r.height);
    int32_t E = bg.lo, D = bg.hi;
    if (D - E <= 0 && !(E == D && E != 0)) E = D = 0;
    // A thousandth of the element's area, at most 50 pixels: 200 by 100 gives 20.
    const int64_t I = std::min<int64_t>(static_cast<int64_t>(r.width) * r.height / 1000, 50);
    const cv::Mat own = green(r);
    const lightcheck::Tails el = levels(own, I, I);
    int32_t N = el.lo, M = el.hi, L = M - N;
    if (N == M && N != 0) L = 1;
    if (L <= 0) N = M = L = 0;
    if (M > 220) continue;
    // The range counts only if the element's bright end comes near the background's. With a
    // difference of 8, M = 150 passes for D = 155 but gives Q = 0 for D = 160.
    const int32_t Q = (M + params_.minBackgroundDiff >= D) ? L : 0;
    const int32_t t = std::max(rows, r.y + r.height) - r.y - r.height;
    out.ElementRect = TRect{r.x, t, r.x + r.width, t + r.height};
    // A range above three times the minimum overrides a dark end below the background's: with
    // minimum 30, N = 40 and E = 50, Q = 60 fails but Q = 100 goes on to the split.
    if ((N < E || Q < params_.minRange) && Q <= 3 * params_.minRange) {
      out.ElementResult = 0;
      out.ElementDiagnose = kDynaPrintFailed;
      break;
    }
    cv::Mat split;
    cv::threshold(own, split, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    const float bright = static_cast<float>(cv::countNonZero(split)) / static_cast<float>(r.area());
    if (bright > params_.minAreaFraction) {
      out.ElementResult = 1;
      out.ElementDiagnose = 1;
      continue;
    }
    out.ElementResult = 0;
    out.ElementDiagnose = kDynaPrintFailed;
    break;
  }
  // A diagnose of 0 means every element was skipped, so the placeholder entry is removed.
  if (out.ElementDiagnose != 0) {
    publishElements();
    check_.UpdateResult();
  } else {
    elements_.clear();
  }
  return 0;
}

/*
 * Turns a cropped pattern image into the form its key points are searched in, with the steps
 * chosen by the light, mode and flag members of a JSON description. preprocessImage dispatches to
 * a median filter, to infraredInkMask or to deleteBackground. The background removal and the two
 * binarisation functions first measure the grey range between the histogram tails and decline when
 * it is too narrow.
 */
#include "authenticity/keypoints/KeyPointsPreprocessor.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "authenticity/keypoints/DescriptionValues.h"
#include "common/log/function_scope.h"
#include "dochelpers/imageops/Histograms.h"

namespace keypoints {

namespace {

// First bin from the bottom whose running count exceeds t (at most last),
// and the first from the top.
void tailLevels(const std::vector<int32_t>& hist, int64_t t, int32_t& lo, int32_t& hi) {
  const int32_t last = static_cast<int32_t>(hist.size()) - 1;
  int64_t sum = 0;
  // Both loops stop one bin short, so when t is not exceeded lo ends at the last bin and hi at bin
  // 0. With counts {2, 5, 9, 1} and t = 4, lo stops at bin 1 (sum 7) and hi at bin 2 (sum 10).
  for (lo = 0; lo < last; ++lo) {
    sum += hist[static_cast<size_t>(lo)];
    if (sum > t) break;
  }
  sum = 0;
  for (hi = last; hi > 0; --hi) {
    sum += hist[static_cast<size_t>(hi)];
    if (sum > t) break;
  }
}

void medianThenMaybeEqualise(const cv::Mat& in, cv::Mat& out, bool equalise) {
  if (!equalise) {
    cv::medianBlur(in, out, 3);
    return;
  }
  cv::Mat smooth;
  cv::medianBlur(in, smooth, 3);
  // cv::equalizeHist accepts one-channel 8-bit images only; other types leave with the smoothing
  // alone.
  if (smooth.type() == CV_8UC1) cv::equalizeHist(smooth, out);
  else out = smooth;
}

}  // namespace

KeyPointsPreprocessor::KeyPointsPreprocessor(const std::vector<cv::Rect>& exclusions, const Json::Value& desc)
    : exclusionRects(exclusions), description(desc), mm(readNumber(desc, "resolution", 0.0) / 1000.0) {}

int32_t KeyPointsPreprocessor::preprocessImage(const cv::Mat& in, cv::Mat& out) const {
  if (in.empty()) return 0;
  if (!hasKey(description, "light")) {
    out = in.clone();
    return 0;
  }
  const int32_t light = readInt(description, "light", 0);
  switch (light) {
    case 6:
      // Without the key the image stays unfiltered, while a key holding 0 still brings the median
      // filter. Lights 24 and 256 read a missing key as 0 and so do filter.
      if (!hasKey(description, "equalize")) out = in.clone();
      else medianThenMaybeEqualise(in, out, readInt(description, "equalize", 0) != 0);
      break;
    case 24:
    case 256:
      if (readInt(description, "mode", 0) == 10) {
        if (hasKey(description, "points")) {
          out = in.clone();
        } else if (readInt(description, "templateMatching", 0) != 0) {
          cv::Mat mask;
          // When no mask can be made, out stays as the caller passed it and the method still
          // returns 0, so a caller has to test the image itself.
          if (infraredInkMask(in, mask) == 0) out = mask;
        }
      } else {
        medianThenMaybeEqualise(in, out, readInt(description, "equalize", 0) != 0);
      }
      break;
    case 128:
    case 65536:
    case 524288:
    case 1048576: {
      cv::Mat w = in.clone();
      if (!readBool(description, "templateMatching", false) && readBool(description, "deleteBackground", false)) {
        if (w.type() == CV_8UC1) {
          cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(3.0, cv::Size(16, 16));
          cv::Mat equalised;
          clahe->apply(w, equalised);
          w = equalised;
        }
        deleteBackground(w, out);
        common::log::function_scope fs("Patterns: KeyPointsPreprocessor preprocessImage");
        fs.log("deleteBackgroundOLD  FINISH");
      } else {
        out = w;
      }
      break;
    }
    default:
      out = in.clone();
      break;
  }
  return 0;
}

int32_t KeyPointsPreprocessor::deleteBackground(const cv::Mat& in, cv::Mat& out) const {
  cv::Mat w = in.clone();
  std::vector<int32_t> hist;
  CalcHistogram(w, hist, 250, 5, 255);
  if (hist.size() != 250) {
    out = in.clone();
    return 0;
  }
  // One per cent of the pixels is passed over at either end: 640 x 480 pixels give t = 3072.
  const int64_t t = static_cast<int64_t>(static_cast<double>(w.total()) * 0.01);
  int32_t lo = 0, hi = 0;
  tailLevels(hist, t, lo, hi);
  // The window of 25 millimetres; a resolution out of all reason gives none.
  const double window = mm * 25.0;
  // A resolution of 20000 makes mm 20 and the box 500 pixels wide. A k of 0 fails the next test,
  // as cv::blur needs a positive size.
  const int32_t k = window > 0.0 && window < 1e6 ? static_cast<int32_t>(window) : 0;
  if (hi - lo >= 51 && hi >= 75 && k > 0) {
    cv::Mat bg;
    cv::blur(w, bg, cv::Size(k, k));
    const double m = cv::mean(bg)[0];
    // The lift, at most 10 levels, makes small rises above the background vanish, because 8-bit
    // subtraction saturates at 0. With a blurred value of 60 and a lift of 10, a pixel of 68
    // becomes 0 and one of 120 becomes 50.
    cv::add(bg, cv::Scalar::all(std::min(m, 10.0)), bg);
    cv::subtract(w, bg, out);
  } else {
    out = in.clone();
  }
  return 0;
}

bool isBinarizable(const cv::Mat& image) {
  if (image.empty() || image.type() != CV_8UC1) return false;
  std::vector<int32_t> hist;
  CalcHistogram(image, hist, 256, 0, 256);
  if (hist.size() != 256) return false;
  const double n = static_cast<double>(image.total());
  int32_t lo = 0, hi = 0, unused = 0;
  // For 10000 pixels the counts to exceed are 10 at the dark end and 500 at the bright end, so a
  // few bright specks do not widen the range.
  tailLevels(hist, static_cast<int64_t>(n * 0.001), lo, unused);
  tailLevels(hist, static_cast<int64_t>(n * 0.05), unused, hi);
  if ((lo == hi && lo != 0) || hi - lo < 1) return false;
  if (hi - lo < 50) return false;
  int32_t level = 0;
  ImageIsodataThreshold(image, &level, 256);
  cv::Mat binary;
  // A level of 0 hands the choice to Otsu's method, which disregards the level passed in.
  cv::threshold(image, binary, level, 255, level == 0 ? (cv::THRESH_BINARY | cv::THRESH_OTSU) : cv::THRESH_BINARY);
  const double c = cv::countNonZero(binary);
  const double area = static_cast<double>(image.rows) * image.cols;
  return c >= 0.15 * area && c <= 0.9 * area;
}

int32_t infraredInkMask(const cv::Mat& infrared, cv::Mat& mask) {
  if (infrared.empty() || infrared.type() != CV_8UC1) return -1;
  std::vector<int32_t> hist;
  CalcHistogram(infrared, hist, 256, 0, 256);
  if (hist.size() != 256) return -1;
  const double n = static_cast<double>(infrared.total());
  int32_t lo = 0, hi = 0, unused = 0;
  tailLevels(hist, static_cast<int64_t>(n * 0.001), lo, unused);
  tailLevels(hist, static_cast<int64_t>(n * 0.05), unused, hi);
  if ((lo == hi && lo != 0) || hi - lo < 1 || hi - lo <= 49) return -1;
  int32_t level = 0;
  ImageIsodataThreshold(infrared, &level, 256);
  cv::threshold(infrared, mask, level, 255, cv::THRESH_BINARY_INV);
  return 0;
}

}  // namespace keypoints

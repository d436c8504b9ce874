// Image operations over 8-bit matrices.
#include "dochelpers/image_ops.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

// Wraps OpenCV operations for histograms, thresholds, channels, morphology, contours and rotation.
// The functions keep no state and hand results back through their parameters; counts from
// CalcHistogram can go straight into the mean functions. Several return 0 for input they cannot
// use and leave the output untouched, so 0 does not prove that something was written. Others
// report unusable input with -1 or 1.
int32_t CalcHistogram(const cv::Mat& image, std::vector<int32_t>& counts, int32_t bins, int32_t low,
                      int32_t high) {
  if (image.empty() || image.channels() != 1) return 0;
  counts.clear();
  cv::Mat hist;
  const int channels[] = {0};
  const int sizes[] = {bins};
  // The upper bound is exclusive: 256 bins from 0 to 256 give each grey value its own bin, while
  // an upper bound of 255 would leave value 255 uncounted.
  const float range[] = {static_cast<float>(low), static_cast<float>(high)};
  const float* ranges[] = {range};
  cv::calcHist(&image, 1, channels, cv::Mat(), hist, 1, sizes, ranges, true, false);
  if (hist.empty()) return -1;
  // OpenCV delivers the counts as floats, so they are converted before being read as integers.
  cv::Mat as_int;
  hist.convertTo(as_int, CV_32S);
  counts.assign(static_cast<size_t>(bins), 0);
  for (int i = 0; i < bins && i < static_cast<int>(as_int.total()); ++i) {
    counts[static_cast<size_t>(i)] = as_int.at<int32_t>(i);
  }
  return 0;
}

int32_t HistogramMean(const int32_t* counts, float* mean, int32_t start, int32_t end) {
  *mean = -1.0f;
  double weighted = 0.0, total = 0.0;
  // The end is exclusive and the weights are bin indexes, not grey values. Counts {0, 2, 2} over 0
  // to 3 give (2 + 4) / 4 = 1.5.
  for (int32_t i = start; i < end; ++i) {
    weighted += static_cast<double>(i) * counts[i];
    total += counts[i];
  }
  if (total == 0.0) return 1;
  *mean = static_cast<float>(weighted / total);
  return 0;
}

int32_t HistogramMeanOfVector(const std::vector<int32_t>& counts, float* mean, int32_t start,
                              int32_t end) {
  // A range outside the vector returns 1 without touching the mean. A valid range that is empty or
  // has no counts also returns 1, but sets the mean to -1.
  if (end < 0 || static_cast<size_t>(end) > counts.size() || start < 0) return 1;
  return HistogramMean(counts.data(), mean, start, end);
}

int32_t ThresholdInPlace(cv::Mat& image, double level, double max_value, int32_t type) {
  if (image.empty() || image.channels() != 1) return 0;
  // Level 0 with plain binary thresholding asks for an automatic level, which OpenCV picks by
  // Otsu's method.
  if (type == cv::THRESH_BINARY && level == 0.0) type = cv::THRESH_BINARY | cv::THRESH_OTSU;
  cv::threshold(image, image, level, max_value, type);
  return 0;
}

namespace {

bool ValueRuleApplies(const cv::Mat& image, int32_t level, int32_t value) {
  // Levels 0 and 255 are refused along with everything outside them, and the callers then leave
  // the image unchanged.
  return !image.empty() && level >= 1 && level <= 254 && value >= 0 && value <= 255;
}

}  // namespace

int32_t SetAboveThresholdToValue(cv::Mat& image, int32_t level, int32_t value) {
  if (!ValueRuleApplies(image, level, value)) return 0;
  // Strictly above: at level 100 a pixel of 100 stays here, but is replaced by
  // SetBelowThresholdToValue.
  image.setTo(cv::Scalar::all(value), image > level);
  return 0;
}

int32_t SetBelowThresholdToValue(cv::Mat& image, int32_t level, int32_t value) {
  if (!ValueRuleApplies(image, level, value)) return 0;
  image.setTo(cv::Scalar::all(value), image <= level);
  return 0;
}

int32_t ApplyRampLut(const cv::Mat& src, cv::Mat& dst, int32_t start, int32_t end, int32_t low,
                     int32_t high) {
  if (src.empty()) return 0;
  cv::Mat table(1, 256, CV_8U);
  auto* t = table.ptr<uint8_t>();
  // The table starts as a hard step at the end value. The ramp then overwrites only the entries
  // from start up to end, so those below start stay low; when start is not below end, the step
  // remains.
  for (int k = 0; k < 256; ++k) t[k] = static_cast<uint8_t>(k < end ? low : high);
  if (start < end) {
    for (int k = std::max(start, 0); k < end && k < 256; ++k) {
      // With start 50, end 150, low 0 and high 200, entry 100 becomes 50 * 200 / 100 = 100. A
      // negative start keeps its slope, so entry 0 already lies partway up the ramp.
      const float step = static_cast<float>(k - start) * static_cast<float>(high - low) /
                         static_cast<float>(end - start);
      t[k] = static_cast<uint8_t>(low + static_cast<int>(step));
    }
  }
  cv::LUT(src, table, dst);
  return 0;
}

int32_t ConvertToGrayChannel(const cv::Mat& src, cv::Mat& dst, int32_t mode) {
  if (src.empty()) return 0;
  if (src.channels() == 1) {
    // A single-channel image is copied whatever the mode.
    src.copyTo(dst);
    return 0;
  }
  if (src.channels() != 3) return 0;
  switch (mode) {
    case 1: cv::cvtColor(src, dst, cv::COLOR_BGR2GRAY); break;
    // Channels are in BGR order, so modes 2, 3 and 4 pick red, green and blue.
    case 2: cv::extractChannel(src, dst, 2); break;
    case 3: cv::extractChannel(src, dst, 1); break;
    case 4: cv::extractChannel(src, dst, 0); break;
    case 5:
    case 6:
    case 7: {
      // Modes 5, 6 and 7 drop blue, green or red before the grey conversion. Subtracting 255
      // saturates at 0 in 8-bit images: mode 7 turns (10, 20, 200) into (10, 20, 0).
      cv::Scalar removed(mode == 5 ? 255 : 0, mode == 6 ? 255 : 0, mode == 7 ? 255 : 0, 0);
      cv::Mat without;
      cv::subtract(src, removed, without);
      cv::cvtColor(without, dst, cv::COLOR_BGR2GRAY);
      break;
    }
    default: break;
  }
  return 0;
}

int32_t SplitHls(const cv::Mat& src, cv::Mat& hue, cv::Mat& lightness, cv::Mat& saturation) {
  if (src.empty() || src.channels() != 3) return 0;
  cv::Mat hls;
  // For 8-bit images OpenCV stores the hue halved, from 0 to 179.
  cv::cvtColor(src, hls, cv::COLOR_BGR2HLS);
  std::vector<cv::Mat> planes;
  cv::split(hls, planes);
  hue = planes[0];
  lightness = planes[1];
  saturation = planes[2];
  return 0;
}

int32_t MergeChannels(cv::Mat& dst, cv::Mat first, cv::Mat second, cv::Mat third) {
  // These copies share their pixels with the arguments. The planes must agree in size and depth,
  // or merge raises an error.
  std::vector<cv::Mat> planes{first, second, third};
  cv::merge(planes, dst);
  return 0;
}

namespace {

cv::Mat Element(int shape, cv::Size radius) {
  if (radius == cv::Size(3, 3)) return cv::Mat();
  // Twice the radius plus one gives an odd size with a true centre: radius (2, 1) makes a 5 by 3
  // element anchored at (2, 1).
  return cv::getStructuringElement(shape, cv::Size(2 * radius.width + 1, 2 * radius.height + 1),
                                   cv::Point(radius.width, radius.height));
}

bool IsGreyImage(const cv::Mat& m) { return !m.empty() && m.type() == CV_8UC1; }

}  // namespace

int32_t ErodeEllipse(const cv::Mat& src, cv::Mat& dst, cv::Size radius) {
  if (!IsGreyImage(src)) return -1;
  cv::erode(src, dst, Element(cv::MORPH_ELLIPSE, radius));
  return 0;
}

int32_t MorphOpenCross(const cv::Mat& src, cv::Mat& dst, cv::Size radius) {
  if (!IsGreyImage(src)) return -1;
  cv::morphologyEx(src, dst, cv::MORPH_OPEN, Element(cv::MORPH_CROSS, radius));
  return 0;
}

int32_t BitwiseAndInPlace(const cv::Mat& first, cv::Mat& second) {
  if (first.empty() || second.empty()) return 0;
  // The result replaces the second image; both must match in size and type, or OpenCV raises an
  // error.
  cv::bitwise_and(first, second, second);
  return 0;
}

int32_t FindExternalContours(const cv::Mat& binary, std::vector<std::vector<cv::Point>>& contours) {
  if (binary.empty()) return -1;
  std::vector<cv::Vec4i> hierarchy;
  // Only outermost outlines are returned, so holes are dropped. Straight runs keep just their end
  // points: an upright filled rectangle gives four.
  cv::findContours(binary, contours, hierarchy, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE,
                   cv::Point(0, 0));
  return 0;
}

int32_t RotateMatExpanding(const cv::Mat& src, float angle, cv::Mat& dst) {
  // Working on a copy lets source and destination be the same matrix.
  cv::Mat copy = src.clone();
  cv::Point2f c(static_cast<float>(copy.cols) * 0.5f, static_cast<float>(copy.rows) * 0.5f);
  cv::Mat m = cv::getRotationMatrix2D(c, angle, 1.0);
  // The box encloses the turned image and is the same for either direction of rotation.
  cv::Rect box = cv::RotatedRect(c, cv::Size2f(static_cast<float>(copy.cols),
                                               static_cast<float>(copy.rows)), angle)
                     .boundingRect();
  // Moves the old centre to the centre of the enlarged box; without this, corners would be cut
  // off. Turning 100 by 50 by 90 degrees gives a box of about 50 by 100, so the shift is about -25
  // and +25.
  m.at<double>(0, 2) += box.width * 0.5 - c.x;
  m.at<double>(1, 2) += box.height * 0.5 - c.y;
  cv::warpAffine(copy, dst, m, box.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                 cv::Scalar(0, 0, 0, 0));
  return 0;
}

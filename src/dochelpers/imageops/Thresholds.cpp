// Threshold rules and contrast stretching.
#include "dochelpers/imageops/Thresholds.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "dochelpers/imageops/Histograms.h"
#include "results/image/image_control.h"
#include "results/image/mat_image.h"

// Replaces grey levels on either side of a threshold and stretches the levels between two
// percentiles over 0 to 255. The threshold rules work in place; the stretches take a low and a
// high level from a histogram and map the pixels through a 256-entry table.
// StretchContrastByPercentiles runs ThresholdBand and ApplyRampLut on a copy in the destination,
// while StretchImageContrast builds its own table for image interfaces. No state is kept between
// calls.
int32_t ThresholdInPlace(cv::Mat& image, double level, double maxValue, int32_t type) {
  ThresholdInPlaceGetLevel(image, level, maxValue, type);
  return 0;
}

int32_t ThresholdInPlaceGetLevel(cv::Mat& image, double level, double maxValue, int32_t type) {
  if (image.empty() || image.channels() != 1) return 0;
  // THRESH_BINARY is 0 and THRESH_OTSU is a flag on top of it, so the rule stays binary while
  // cv::threshold computes the level and returns it.
  if (type == cv::THRESH_BINARY && level == 0.0) type = cv::THRESH_OTSU;
  return static_cast<int32_t>(cv::threshold(image, image, level, maxValue, type));
}

namespace {

bool ValueRuleApplies(const cv::Mat& image, int32_t level, int32_t value) {
  return !image.empty() && level >= 1 && level <= 254 && value >= 0 && value <= 255;
}

}  // namespace

int32_t SetAboveThresholdToValue(cv::Mat& image, int32_t level, int32_t value) {
  if (!ValueRuleApplies(image, level, value)) return 0;
  const double t = level;
  cv::Mat result;
  // Truncation caps brighter pixels at the level, which is this rule when both numbers agree.
  if (value == level) {
    cv::threshold(image, result, t, 255, cv::THRESH_TRUNC);
  } else if (value == 255) {
    cv::Mat above;
    cv::threshold(image, above, t, 255, cv::THRESH_BINARY);
    cv::bitwise_or(image, above, result);
  } else if (value == 0) {
    cv::Mat notAbove;
    cv::threshold(image, notAbove, t, 255, cv::THRESH_BINARY_INV);
    cv::bitwise_and(image, notAbove, result);
  } else {
    // The two parts are disjoint, so OR merges them. With level 100 and value 200, a pixel of 150
    // gives kept 0 and raised 200, hence 200; a pixel of 80 gives 80 and 0, hence 80.
    cv::Mat notAbove, kept, raised;
    cv::threshold(image, notAbove, t, 255, cv::THRESH_BINARY_INV);
    cv::bitwise_and(image, notAbove, kept);
    cv::threshold(image, raised, t, value, cv::THRESH_BINARY);
    cv::bitwise_or(kept, raised, result);
  }
  // The result has the image's size and type, so copyTo writes into the existing pixel buffer and
  // other headers sharing it see the change.
  result.copyTo(image);
  return 0;
}

int32_t SetBelowThresholdToValue(cv::Mat& image, int32_t level, int32_t value) {
  if (!ValueRuleApplies(image, level, value)) return 0;
  const double t = level;
  cv::Mat result;
  if (value == level) {
    // Pixels under the level rise to it and the rest already equal or exceed it.
    cv::max(image, cv::Scalar::all(t), result);
  } else if (value == 0) {
    cv::Mat above;
    cv::threshold(image, above, t, 255, cv::THRESH_BINARY);
    cv::bitwise_and(image, above, result);
  } else if (value == 255) {
    cv::Mat notAbove;
    cv::threshold(image, notAbove, t, 255, cv::THRESH_BINARY_INV);
    cv::bitwise_or(image, notAbove, result);
  } else {
    cv::Mat above, kept, lowered;
    cv::threshold(image, above, t, 255, cv::THRESH_BINARY);
    cv::bitwise_and(image, above, kept);
    cv::threshold(image, lowered, t, value, cv::THRESH_BINARY_INV);
    cv::bitwise_or(kept, lowered, result);
  }
  result.copyTo(image);
  return 0;
}

int32_t ThresholdBand(cv::Mat& image, int32_t lowLevel, int32_t lowValue, int32_t highLevel,
                      int32_t highValue) {
  if (image.empty() || image.channels() != 1) return 0;
  if (lowLevel != highLevel) {
    // The order counts: the high rule sees the pixels the low rule has just set, so a low value
    // above the high level would be replaced too.
    SetBelowThresholdToValue(image, lowLevel, lowValue);
    SetAboveThresholdToValue(image, highLevel, highValue);
  } else if (lowValue == 0 && highValue == 255) {
    cv::threshold(image, image, lowLevel, 255, cv::THRESH_BINARY);
  } else {
    cv::threshold(image, image, lowLevel, 255, cv::THRESH_BINARY_INV);
  }
  return 0;
}

int32_t ApplyRampLut(const cv::Mat& src, cv::Mat& dst, int32_t start, int32_t end, int32_t low,
                     int32_t high) {
  if (src.empty()) return 0;
  cv::Mat table(1, 256, CV_8U);
  auto* t = table.ptr<uint8_t>();
  for (int k = 0; k < 256; ++k) t[k] = static_cast<uint8_t>(k < end ? low : high);
  if (start < end) {
    // The loop is clipped to the table but the ramp is still measured from start. With start -10,
    // end 10 and values 0 to 255, entry 0 is 10 * 255 / 20 = 127.5, stored as 127.
    for (int k = std::max(start, 0); k < end && k < 256; ++k) {
      const float step = static_cast<float>(k - start) * static_cast<float>(high - low) /
                         static_cast<float>(end - start);
      t[k] = static_cast<uint8_t>(low + static_cast<int>(step));
    }
  }
  cv::LUT(src, table, dst);
  return 0;
}

int32_t StretchContrastByPercentiles(const cv::Mat& src, cv::Mat& dst, float lowFraction,
                                     float highFraction, float minSpread) {
  if (src.empty()) return 0;
  std::vector<int32_t> counts;
  // The counts go on as a bare pointer, so their number is checked first.
  if (CalcHistogram(src, counts, 256, 0, 256) != 0 || counts.size() != 256) return -1;
  const float pixels = static_cast<float>(src.cols) * static_cast<float>(src.rows);
  int32_t low = 0, high = 0;
  imageops::PercentileLevels(counts.data(), static_cast<int32_t>(lowFraction * pixels),
                             static_cast<int32_t>(highFraction * pixels), low, high);
  const int32_t spread = imageops::SpreadOfLevels(low, high);
  if (spread <= 0) return -1;
  if (static_cast<float>(spread) <= minSpread) return 1;
  src.copyTo(dst);
  int32_t status = ThresholdBand(dst, low, 0, high, 255);
  // The ramp's end is exclusive, so high + 1 keeps the high level on the ramp. With low 50 and
  // high 149, level 100 becomes 50 * 255 / 100 = 127 after truncation.
  if (status == 0) status = ApplyRampLut(dst, dst, low, high + 1, 0, 255);
  return status;
}

int32_t StretchImageContrast(const IImageControlR& src, IImageControl& dst, float lowFraction,
                             float highFraction) {
  int32_t counts[256] = {};
  ImageInterfaceHistogram(src, counts);
  // Widening the first factor makes the product 64-bit, so a large image does not overflow.
  const int64_t pixels = static_cast<int64_t>(src.GetWidth()) * src.GetHeight();
  int32_t low = 0, high = 0;
  imageops::PercentileLevels(counts, static_cast<int32_t>(static_cast<float>(pixels) * lowFraction),
                             static_cast<int32_t>(static_cast<float>(pixels) * highFraction), low,
                             high);
  // This also catches a high level below the low one and keeps the division by high - low away
  // from zero.
  if ((low == high && low != 0) || high - low <= 1) return 1;
  cv::Mat table(1, 256, CV_8U, cv::Scalar(0));
  auto* t = table.ptr<uint8_t>();
  for (int k = high; k < 256; ++k) t[k] = 255;
  // 256 rather than 255 over the band: the largest entry stays below 256.
  const double step = 256.0 / static_cast<double>(high - low);
  // Entries below low keep the 0 the table was created with. With low 50 and high 150 the step is
  // 2.56, so level 100 gives 128.5 and is stored as 128.
  for (int k = low; k < high; ++k) t[k] = static_cast<uint8_t>(static_cast<int>(step * (k - low) + 0.5));
  cv::Mat pixelsMat = imageops::WrapImageInterface(src);
  if (pixelsMat.empty()) return 1;
  MatImage mapped;
  // Mapping into a separate image leaves the source pixels unchanged, and the destination is first
  // written after every early return has passed.
  cv::LUT(pixelsMat, table, mapped);
  AssignImageFrom(dst, mapped);
  return 0;
}

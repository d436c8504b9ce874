// Histograms and histogram levels.
#include "dochelpers/imageops/Histograms.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "results/image/image_control.h"

namespace imageops {

void PercentileLevels(const int32_t* counts, int32_t lowCount, int32_t highCount, int32_t& low,
                      int32_t& high) {
  low = 255;
  int64_t sum = 0;
  for (int32_t i = 0; i < 255; ++i) {
    sum += counts[i];
    if (sum > lowCount) {
      low = i;
      break;
    }
  }
  high = -1;
  sum = 0;
  for (int32_t i = 255; i >= 0; --i) {
    sum += counts[i];
    if (sum > highCount) {
      high = i;
      break;
    }
  }
}

cv::Mat WrapImageInterface(const IImageControlR& image) {
  uint8_t* data = image.GetData();
  const int32_t width = image.GetWidth();
  const int32_t height = image.GetHeight();
  if (data == nullptr || width <= 0 || height <= 0) return cv::Mat();
  const int32_t channels = image.GetChannels();
  const int type = channels == 3 ? CV_8UC3 : channels == 4 ? CV_8UC4 : CV_8UC1;
  const int32_t minimum = width * CV_ELEM_SIZE(type);
  const int32_t stride = image.GetLineBytes();
  // A stride shorter than a row would make OpenCV refuse the header.
  return cv::Mat(height, width, type, data, static_cast<size_t>(std::max(stride, minimum)));
}

}  // namespace imageops

int32_t CalcHistogram(const cv::Mat& image, std::vector<int32_t>& counts, int32_t bins, int32_t low,
                      int32_t high) {
  if (image.empty() || image.channels() != 1) return 0;
  counts.clear();
  cv::Mat hist;
  const int channels[] = {0};
  const int sizes[] = {bins};
  const float range[] = {static_cast<float>(low), static_cast<float>(high)};
  const float* ranges[] = {range};
  cv::calcHist(&image, 1, channels, cv::Mat(), hist, 1, sizes, ranges, true, false);
  if (hist.empty()) return -1;
  cv::Mat as_int;
  hist.convertTo(as_int, CV_32S);
  counts.assign(static_cast<size_t>(bins), 0);
  for (int i = 0; i < bins && i < static_cast<int>(as_int.total()); ++i) {
    counts[static_cast<size_t>(i)] = as_int.at<int32_t>(i);
  }
  return 0;
}

void ImageInterfaceHistogram(const IImageControlR& image, int32_t counts[256]) {
  cv::Mat pixels = imageops::WrapImageInterface(image);
  if (pixels.empty()) return;
  if (pixels.total() > 2499) {
    cv::Mat hist;
    const int channels[] = {0};
    const int sizes[] = {256};
    const float range[] = {0.0f, 256.0f};
    const float* ranges[] = {range};
    cv::calcHist(&pixels, 1, channels, cv::Mat(), hist, 1, sizes, ranges, true, false);
    if (hist.empty()) return;
    for (int i = 0; i < 256; ++i) counts[i] = static_cast<int32_t>(hist.at<float>(i));
    return;
  }
  // Small images: counting directly is cheaper than setting up calcHist.
  std::memset(counts, 0, 256 * sizeof(int32_t));
  for (int y = 0; y < pixels.rows; ++y) {
    const uint8_t* row = pixels.ptr<uint8_t>(y);
    for (int x = 0; x < pixels.cols; ++x) ++counts[row[x]];
  }
}

int32_t HistogramMean(const int32_t* counts, float* mean, int32_t start, int32_t end) {
  *mean = -1.0f;
  double weighted = 0.0, total = 0.0;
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
  if (end < 0 || static_cast<size_t>(end) > counts.size() || start < 0) return 1;
  return HistogramMean(counts.data(), mean, start, end);
}

namespace {

// Weighted mean position over [start, end); false when the range is empty or
// holds no count.
bool RangeMean(const int32_t* counts, int32_t start, int32_t end, double& mean) {
  if (start >= end) return false;
  double weighted = 0.0, total = 0.0;
  for (int32_t i = start; i < end; ++i) {
    weighted += static_cast<double>(i) * counts[i];
    total += counts[i];
  }
  if (total == 0.0) return false;
  mean = weighted / total;
  return true;
}

}  // namespace

int32_t IsodataThreshold(const int32_t* counts, int32_t* level, int32_t start, int32_t end) {
  double m = 0.0;
  if (!RangeMean(counts, start, end, m)) {
    *level = (start + end) / 2;
    return 0;
  }
  double next = m;
  for (int round = 1; round <= 6; ++round) {
    const int32_t k = static_cast<int32_t>(m + 0.5);
    double lower = m, upper = m;
    if (k <= start || !RangeMean(counts, start, std::min(k, end), lower)) lower = m;
    if (k >= end || !RangeMean(counts, std::max(k, start), end, upper)) upper = m;
    next = (lower + upper) * 0.5;
    if (std::fabs(m - next) < 1.0) break;
    m = next;
  }
  *level = static_cast<int32_t>(next + 0.5);
  return 0;
}

int32_t ImageIsodataThreshold(const cv::Mat& image, int32_t* level, int32_t bins) {
  if (image.empty()) return 0;
  std::vector<int32_t> counts;
  CalcHistogram(image, counts, 256, 0, 256);
  counts.resize(256, 0);
  IsodataThreshold(counts.data(), level, 0, std::clamp(bins, 0, 256));
  return 0;
}

int32_t IsodataThresholdsOfImage(const IImageControlR& image, int32_t* main, int32_t* lower,
                                 int32_t* upper) {
  const uint8_t* data = image.GetData();
  const int32_t width = image.GetWidth();
  const int32_t height = image.GetHeight();
  if (data == nullptr || width <= 0 || height <= 0) return -1;
  int32_t counts[256] = {};
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = image.GetRow(y);
    for (int32_t x = 0; x < width; ++x) ++counts[row[x]];
  }
  IsodataThreshold(counts, main, 1, 256);
  IsodataThreshold(counts, lower, 1, *main);
  IsodataThreshold(counts, upper, *main, 256);
  return 0;
}

int32_t HistogramSpreadOfArray(const int32_t* counts, int32_t lowCount, int32_t highCount,
                               int32_t* low, int32_t* high, int32_t* spread) {
  if (counts == nullptr) return -1;
  int32_t l = 0, h = 0;
  imageops::PercentileLevels(counts, lowCount, highCount, l, h);
  const int32_t s = imageops::SpreadOfLevels(l, h);
  if (s <= 0) {
    *low = *high = *spread = 0;
    return -1;
  }
  *low = l;
  *high = h;
  *spread = s;
  return 0;
}

int32_t HistogramSpreadBounds(const cv::Mat& image, int32_t lowCount, int32_t highCount,
                              int32_t* low, int32_t* high, int32_t* spread) {
  std::vector<int32_t> counts;
  if (CalcHistogram(image, counts, 256, 0, 256) != 0 || counts.size() != 256) return -1;
  return HistogramSpreadOfArray(counts.data(), lowCount, highCount, low, high, spread);
}

int32_t HistogramSpread(const cv::Mat& image, int32_t lowCount, int32_t highCount) {
  if (image.empty()) return -1;
  std::vector<int32_t> counts;
  if (CalcHistogram(image, counts, 256, 0, 256) != 0 || counts.size() != 256) return 0;
  int32_t low = 0, high = 0;
  imageops::PercentileLevels(counts.data(), lowCount, highCount, low, high);
  const int32_t spread = imageops::SpreadOfLevels(low, high);
  return spread > 0 ? spread : 0;
}

void PercentileMidLevel(const cv::Mat& image, uint8_t* upperMean, uint8_t* middleLevel,
                        float lowFraction, float highFraction) {
  std::vector<int32_t> counts;
  int32_t low = 0, spread = 0;
  const bool haveHistogram =
      CalcHistogram(image, counts, 256, 0, 256) == 0 && counts.size() == 256;
  if (haveHistogram) {
    const auto total = static_cast<float>(image.total());
    int32_t high = 0;
    imageops::PercentileLevels(counts.data(), static_cast<int32_t>(lowFraction * total),
                               static_cast<int32_t>(highFraction * total), low, high);
    spread = imageops::SpreadOfLevels(low, high);
    if (spread <= 0) low = spread = 0;
  }
  const int32_t middle = low + spread / 2;
  *middleLevel = static_cast<uint8_t>(middle);
  *upperMean = 0;
  if (haveHistogram) {
    float mean = 0.0f;
    HistogramMeanOfVector(counts, &mean, middle, 256);
    *upperMean = static_cast<uint8_t>(static_cast<int32_t>(mean));
  }
}

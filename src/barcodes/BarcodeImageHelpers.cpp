#include "barcodes/BarcodeImageHelpers.h"
#include "barcodes/WideLoads.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TAVRIN_BARCODES_AVX2 1
#include <immintrin.h>
#endif

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "common/images/histogram_levels.h"
#include "platform/imageprim/bicubic_resize.h"
#include "procmgr/container_helpers.h"

namespace barcodes {

namespace {

bool isGrey8(const cv::Mat& m) { return !m.empty() && m.type() == CV_8UC1; }

bool morphology(const cv::Mat& source, cv::Mat& destination, int operation, cv::Size size, cv::Point anchor) {
  if (!isGrey8(source) || !isGrey8(destination) || source.size() != destination.size()) return false;
  try {
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, size, anchor);
    cv::morphologyEx(source, destination, operation, kernel, anchor, 1, cv::BORDER_CONSTANT,
                     cv::morphologyDefaultBorderValue());
    return true;
  } catch (const cv::Exception&) {
    return false;
  }
}

// First level from the bottom and from the top whose running count exceeds
// the limit.
void percentileLevels(const std::vector<int32_t>& counts, double limit, int& low, int& high) {
  double sum = 0;
  low = 255;
  for (int i = 0; i < 256; ++i) {
    sum += counts[static_cast<size_t>(i)];
    if (sum > limit) {
      low = i;
      break;
    }
  }
  sum = 0;
  high = 0;
  for (int i = 255; i >= 0; --i) {
    sum += counts[static_cast<size_t>(i)];
    if (sum > limit) {
      high = i;
      break;
    }
  }
}

}  // namespace

int applyLevelsLut(const cv::Mat& source, int lowLevel, int lowValue, int highLevel, int highValue,
                   cv::Mat& destination) {
  cv::Mat table(1, 256, CV_MAKETYPE(source.depth(), 1));
  std::vector<double> values(256, 0.0);
  for (int i = 0; i < std::min(lowLevel, 256); ++i) values[static_cast<size_t>(i)] = lowValue;
  for (int i = std::max(lowLevel, 0); i < std::min(highLevel, 256); ++i) {
    values[static_cast<size_t>(i)] =
        lowValue + std::floor(static_cast<double>(i - lowLevel) * (highValue - lowValue) / (highLevel - lowLevel));
  }
  for (int i = std::max(highLevel, 0); i < 256; ++i) values[static_cast<size_t>(i)] = highValue;
  cv::Mat(1, 256, CV_64F, values.data()).convertTo(table, table.type());
  cv::LUT(source, table, destination);
  return 0;
}

int histogram256(const cv::Mat& image, std::vector<int32_t>& counts) {
  if (image.empty() || image.channels() != 1) return 0;
  // 8-bit pixels counted directly: the same counts as the library's
  // histogram (whose float bins hold them exactly below 2^24 pixels),
  // without its set-up on the many small cells and strips counted.
  if (image.depth() == CV_8U && image.total() < (size_t(1) << 24)) {
    counts.assign(256, 0);
    common::images::CountGreyLevels(image, counts.data());
    return 0;
  }
  cv::Mat hist;
  const int channels[] = {0};
  const int size[] = {256};
  const float range[] = {0, 256};
  const float* ranges[] = {range};
  cv::calcHist(&image, 1, channels, cv::Mat(), hist, 1, size, ranges);
  if (hist.empty()) return -1;
  counts.assign(256, 0);
  for (int i = 0; i < 256; ++i) counts[static_cast<size_t>(i)] = static_cast<int32_t>(hist.at<float>(i));
  return 0;
}

int percentileContrastLut(cv::Mat& image, float percent, bool force) {
  return percentileContrastLut(image, image, percent, force);
}

int percentileContrastLut(const cv::Mat& source, cv::Mat& destination, float percent, bool force) {
  // The source as it is, when the rule leaves it unchanged.
  auto keep = [&] {
    if (&destination != &source) destination = source;
  };
  if (source.empty()) {
    keep();
    return -1;
  }
  const int x = static_cast<int>(0.2 * source.cols);
  const int width = std::max(1, static_cast<int>(0.6 * source.cols));
  const int y = source.rows == 1 ? 0 : static_cast<int>(0.2 * source.rows);
  const int height = source.rows == 1 ? 1 : std::max(1, static_cast<int>(0.6 * source.rows));
  const cv::Mat region = source(cv::Rect(x, y, std::min(width, source.cols - x), std::min(height, source.rows - y)));
  std::vector<int32_t> counts;
  if (histogram256(region, counts) != 0 || counts.empty()) {
    keep();
    return 0;
  }
  const double n = static_cast<double>(region.total());
  int d, c;
  percentileLevels(counts, n * percent / 100.0, d, c);
  int e = c - d;
  if (d == c && d != 0) e = 1;
  else if (e <= 0) c = d = e = 0;

  bool remap = false;
  if (e >= 1 && e <= 254 && ((e >= 21 && e <= 199 && c >= 61 && c <= 150) || (e >= 151 && c > 230))) {
    remap = true;
  } else if (e == 255 && percent > 1) {
    double marked = 0;
    for (auto [from, to] : {std::pair{0, 2}, std::pair{62, 66}, std::pair{190, 193}, std::pair{250, 255}})
      for (int i = from; i <= to; ++i) marked += counts[static_cast<size_t>(i)];
    if (marked > 0.95 * n) {
      applyLevelsLut(source, 130, 1, 255, 200, destination);
      return 0;
    }
  }
  if (!remap) remap = (e < 128 && (d > 100 || (percent <= 8 && d < 100 && c > 60 && e > 40))) || force;
  if (remap) {
    applyLevelsLut(source, std::max(d, 15), 1, c, 200, destination);
  } else {
    keep();
  }
  return 0;
}

int stretchContrastAtPercent(cv::Mat& image, double percent) {
  if (image.empty()) return -1;
  const double pixels = static_cast<double>(image.total());
  cv::Mat working = image;
  double areaFactor = 1;
  if (pixels > 50000) {
    const double s = std::sqrt(pixels / 50000);
    working = cv::Mat(std::max(1, static_cast<int>(image.rows / s)), std::max(1, static_cast<int>(image.cols / s)),
                      image.type());
    if (!resizeToDestination(image, working)) return -1;
    areaFactor = pixels / 50000;
  }
  std::vector<int32_t> counts;
  if (histogram256(working, counts) != 0 || counts.empty()) return -1;
  const double limit = std::floor(pixels * percent / (areaFactor * 100));
  int low, high;
  percentileLevels(counts, limit, low, high);
  if (high - low < 1) {
    int first = 0, last = 255;
    while (first < 256 && counts[static_cast<size_t>(first)] == 0) ++first;
    while (last >= 0 && counts[static_cast<size_t>(last)] == 0) --last;
    if (last - first < 1) return 0;
    applyLevelsLut(image, first, 0, last, 255, image);
    return 0;
  }
  const int range = high - low;
  if (range >= 11 && range <= 74) return 0;
  applyLevelsLut(image, low, 0, high, 255, image);
  return 0;
}

namespace {

// The whole mean and variance of a profile as its normalisation takes them:
// the sum of the squares is that of double additions in order. Each square
// of a value of magnitude below 2^16 is a whole number below 2^32, so on
// profiles shorter than 2^21 every partial sum stays below 2^53, where those
// additions are exact: the squares are then summed in whole numbers.
void profileMoments(const std::vector<int32_t>& input, int64_t& mean, int64_t& variance) {
  const int64_t n = static_cast<int64_t>(input.size());
  int64_t sum = 0;
  double squares = 0;
  uint64_t wholeSquares = 0;
  uint32_t magnitudes = 0;
  for (int32_t v : input) {
    sum += v;
    const uint32_t magnitude = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    magnitudes |= magnitude;
    wholeSquares += static_cast<uint64_t>(magnitude) * magnitude;
  }
  if (magnitudes < (1u << 16) && n < (int64_t{1} << 21)) {
    squares = static_cast<double>(wholeSquares);
  } else {
    for (int32_t v : input) squares += static_cast<double>(v) * v;
  }
  mean = sum / n;
  variance = static_cast<int64_t>(squares / static_cast<double>(n) - static_cast<double>(mean * mean));
}

}  // namespace

bool profileNormalises(const std::vector<int32_t>& input) {
  if (input.empty()) return false;
  int64_t mean = 0, variance = 0;
  profileMoments(input, mean, variance);
  return variance != 0;
}

bool normaliseProfile(const std::vector<int32_t>& input, std::vector<int32_t>& output, int32_t targetMean,
                      int32_t targetVariance) {
  if (input.empty()) return false;
  int64_t mean = 0, variance = 0;
  profileMoments(input, mean, variance);
  if (variance == 0) return false;
  const int64_t gain =
      static_cast<int64_t>(std::sqrt(static_cast<double>(targetVariance) / static_cast<double>(variance)) * 1024);
  output.resize(input.size());
  for (size_t i = 0; i < input.size(); ++i) {
    const int64_t v = targetMean + (input[i] - mean) * gain / 1024;
    output[i] = static_cast<int32_t>(std::clamp<int64_t>(v, 0, 255));
  }
  return true;
}

int orderImagesByLight(std::vector<TResultContainer*> images, std::vector<TResultContainer*>& ordered) {
  ordered.clear();
  static constexpr uint32_t kOrder[] = {0x400000, 6, 0x800000, 2, 4, 0x2000000, 24, 0x1000000};
  for (uint32_t light : kOrder) {
    if (light == 0x2000000 && !rclhelp::filterContainersByLight(ordered, 6).empty()) continue;
    for (TResultContainer* c : rclhelp::filterContainersByLight(images, light)) ordered.push_back(c);
  }
  return 0;
}

int applyFieldTransforms(Json::Value field, cv::Mat& image) {
  auto intOf = [&field](const char* key) -> int64_t {
    if (!field.isObject()) return 0;
    const Json::Value& v = std::as_const(field)[key];
    return v.isIntegral() ? v.asInt64() : 0;
  };
  auto flagOf = [&field](const char* key) {
    if (!field.isObject()) return false;
    const Json::Value& v = std::as_const(field)[key];
    return v.isBool() ? v.asBool() : (v.isIntegral() && v.asInt64() != 0);
  };
  switch (intOf("orientation")) {
    case 90:
      cv::transpose(image, image);
      cv::flip(image, image, 0);
      break;
    case 180:
      cv::flip(image, image, -1);
      break;
    case 270:
      cv::transpose(image, image);
      cv::flip(image, image, 1);
      break;
    default:
      break;
  }
  switch (intOf("mirror")) {
    case 10: cv::flip(image, image, 1); break;
    case 11: cv::flip(image, image, 0); break;
    case 12: cv::flip(image, image, -1); break;
    default: break;
  }
  if (flagOf("decreaseField")) cv::resize(image, image, cv::Size(image.cols / 2, image.rows / 2), 0, 0, cv::INTER_LINEAR);
  if (flagOf("increaseField")) {
    cv::Mat enlarged;
    cv::resize(image, enlarged, cv::Size(image.cols * 2, image.rows * 2), 0, 0, cv::INTER_LINEAR);
    sharpenImage(enlarged, image);
  }
  if (flagOf("flatMinElement")) {
    cv::Mat taller;
    cv::resize(image, taller, cv::Size(image.cols, image.rows * 2), 0, 0, cv::INTER_LINEAR);
    sharpenImage(taller, image);
  }
  return 0;
}

void resizeBicubic(const cv::Mat& source, cv::Mat& destination, cv::Size size) {
  tavrin::imageprim::ResizeBicubic(source, destination, size);
}

void blurAlongRows5(const cv::Mat& source, cv::Mat& destination) {
  cv::Size whole;
  cv::Point offset;
  if (source.type() == CV_8UC1 && !source.empty()) source.locateROI(whole, offset);
  const bool shared = destination.data != nullptr && source.datastart < destination.dataend &&
                      destination.datastart < source.dataend;
  if (source.type() != CV_8UC1 || source.empty() || whole.width < 5 || shared) {
    cv::blur(source, destination, cv::Size(5, 1));
    return;
  }
  const cv::Mat src = source;
  destination.create(src.size(), CV_8UC1);
  // A part of a larger image reads its neighbours beyond its sides from the
  // image around it, mirrored (without the edge pixel) only at the larger
  // image's own sides, as the library's filters do.
  const int W = src.cols, left = offset.x, wide = whole.width;
  const auto at = [&](int c) { return c < 0 ? -c : c >= wide ? 2 * wide - 2 - c : c; };
  // The mean of five, rounded: (sum + 2) / 5 in whole numbers, here as the
  // product by 13107 / 2^16 the library's box filter takes for it.
  const auto mean = [](int sum) { return static_cast<uint8_t>(((sum + 3) * 13107) >> 16); };
  // The columns whose five neighbours all lie inside the larger image.
  const int from = std::clamp(2 - left, 0, W), to = std::clamp(wide - 2 - left, from, W);
  for (int y = 0; y < src.rows; ++y) {
    const uint8_t* p = src.ptr<uint8_t>(y);
    uint8_t* out = destination.ptr<uint8_t>(y);
    const auto edge = [&](int x) {
      int sum = 0;
      for (int k = -2; k <= 2; ++k) sum += p[at(left + x + k) - left];
      out[x] = mean(sum);
    };
    int x = 0;
    for (; x < from; ++x) edge(x);
    // The sums (at most 5 x 255) and the product's high half in 16 bits.
    const cv::v_uint16x8 delta = cv::v_setall_u16(3), factor = cv::v_setall_u16(13107);
    for (; x + 8 <= to; x += 8) {
      const cv::v_uint16x8 sum = cv::v_load_expand(p + x - 2) + cv::v_load_expand(p + x - 1) +
                                 cv::v_load_expand(p + x) + cv::v_load_expand(p + x + 1) +
                                 cv::v_load_expand(p + x + 2);
      cv::v_pack_store(out + x, cv::v_mul_hi(sum + delta, factor));
    }
    for (; x < W; ++x) {
      if (x < to) {
        out[x] = mean(p[x - 2] + p[x - 1] + p[x] + p[x + 1] + p[x + 2]);
      } else {
        edge(x);
      }
    }
  }
}

bool resizeToDestination(const cv::Mat& source, cv::Mat& destination) {
  if (source.empty() || destination.empty()) return false;
  try {
    resizeBicubic(source, destination, destination.size());
    return true;
  } catch (const cv::Exception&) {
    return false;
  }
}

bool flipImage(const cv::Mat& source, cv::Mat& destination, int flipCode) {
  if (source.empty()) return false;
  try {
    if (destination.size() != source.size() || destination.type() != source.type())
      destination.create(source.size(), source.type());
    cv::flip(source, destination, flipCode);
    return true;
  } catch (const cv::Exception&) {
    return false;
  }
}

bool morphDilate3x3(const cv::Mat& source, cv::Mat& destination) {
  return morphology(source, destination, cv::MORPH_DILATE, cv::Size(3, 3), cv::Point(1, 1));
}
bool morphOpen11x1(const cv::Mat& source, cv::Mat& destination) {
  return morphology(source, destination, cv::MORPH_OPEN, cv::Size(11, 1), cv::Point(5, 0));
}
bool morphClose7x1(const cv::Mat& source, cv::Mat& destination) {
  return morphology(source, destination, cv::MORPH_CLOSE, cv::Size(7, 1), cv::Point(3, 0));
}
bool morphGradient10x1(const cv::Mat& source, cv::Mat& destination) {
  return morphology(source, destination, cv::MORPH_GRADIENT, cv::Size(10, 1), cv::Point(5, 0));
}

int meanAndStdDev(std::vector<float> values, float* mean, float* deviation) {
  if (values.empty() || mean == nullptr || deviation == nullptr) return -1;
  float sum = 0;
  for (float v : values) sum += v;
  const float m = sum / static_cast<float>(values.size());
  double squares = 0;
  for (float v : values) squares += static_cast<double>(v - m) * static_cast<double>(v - m);
  *mean = m;
  *deviation = static_cast<float>(std::sqrt(squares / static_cast<double>(values.size())));
  return 0;
}

int meanAndStdDevInt(const std::vector<int32_t>& values, int32_t* mean, int32_t* deviation) {
  if (values.empty() || mean == nullptr || deviation == nullptr) return -1;
  float m, d;
  meanAndStdDev(std::vector<float>(values.begin(), values.end()), &m, &d);
  *mean = static_cast<int32_t>(m);
  *deviation = static_cast<int32_t>(d);
  return 0;
}

namespace {

// The mean of each row (alongRows) or each column of an 8-bit grey image as
// the library's averaging reduction to doubles gives it: the sum (exact in a
// double) times the reciprocal of the count. The sums are whole numbers: in
// 16-bit lanes while they cannot pass 65535 (sixteen pixels at a time), then
// in 32 bits; false for lines too long for those.
bool lineMeans(const cv::Mat& image, bool alongRows, std::vector<double>& means) {
  const int rows = image.rows, cols = image.cols;
  const int length = alongRows ? cols : rows;
  if (length <= 0 || static_cast<uint64_t>(length) * 255 > UINT32_MAX) return false;
  const double reciprocal = 1.0 / length;
  if (alongRows) {
    means.resize(static_cast<size_t>(rows));
    for (int y = 0; y < rows; ++y) {
      const uint8_t* p = image.ptr<uint8_t>(y);
      cv::v_uint32x4 partial = cv::v_setzero_u32();
      int x = 0;
      // Sixteen at a time, their halves added into 16-bit lanes for up to
      // 128 blocks (at most 2 x 128 x 255 each), then widened.
      while (x + 16 <= cols) {
        cv::v_uint16x8 lanes = cv::v_setzero_u16();
        for (int blocks = 0; blocks < 128 && x + 16 <= cols; ++blocks, x += 16) {
          cv::v_uint16x8 low, high;
          cv::v_expand(cv::v_load(p + x), low, high);
          lanes += low + high;
        }
        cv::v_uint32x4 a, b;
        cv::v_expand(lanes, a, b);
        partial += a + b;
      }
      for (; x + 4 <= cols; x += 4) partial += widenFour(p + x);
      uint32_t sum = cv::v_reduce_sum(partial);
      for (; x < cols; ++x) sum += p[x];
      means[static_cast<size_t>(y)] = static_cast<double>(sum) * reciprocal;
    }
    return true;
  }
  thread_local std::vector<uint32_t> sums;
  sums.assign(static_cast<size_t>(cols), 0);
  uint32_t* s = sums.data();
  // Sixteen columns at a time down blocks of up to 257 rows (at most
  // 257 x 255 in 16 bits), the block's sums then added in 32 bits.
  constexpr int kBlockRows = 257;
  int x = 0;
  for (; x + 16 <= cols; x += 16) {
    for (int top = 0; top < rows; top += kBlockRows) {
      const int bottom = std::min(rows, top + kBlockRows);
      cv::v_uint16x8 low = cv::v_setzero_u16(), high = cv::v_setzero_u16();
      for (int y = top; y < bottom; ++y) {
        cv::v_uint16x8 l, h;
        cv::v_expand(cv::v_load(image.ptr<uint8_t>(y) + x), l, h);
        low += l;
        high += h;
      }
      cv::v_uint32x4 a, b, c, d;
      cv::v_expand(low, a, b);
      cv::v_expand(high, c, d);
      cv::v_store(s + x, cv::v_load(s + x) + a);
      cv::v_store(s + x + 4, cv::v_load(s + x + 4) + b);
      cv::v_store(s + x + 8, cv::v_load(s + x + 8) + c);
      cv::v_store(s + x + 12, cv::v_load(s + x + 12) + d);
    }
  }
  if (x < cols) {
    for (int y = 0; y < rows; ++y) {
      const uint8_t* p = image.ptr<uint8_t>(y);
      int c = x;
      for (; c + 4 <= cols; c += 4) cv::v_store(s + c, cv::v_load(s + c) + widenFour(p + c));
      for (; c < cols; ++c) s[c] += p[c];
    }
  }
  means.resize(static_cast<size_t>(cols));
  for (int c = 0; c < cols; ++c) means[static_cast<size_t>(c)] = static_cast<double>(s[c]) * reciprocal;
  return true;
}

}  // namespace

bool projectionProfile(const cv::Mat& image, bool alongRows, std::vector<int32_t>& profile) {
  if (!isGrey8(image)) return false;
  try {
    // The means of the thread's last profile keep their memory for the next
    // (every mean is written anew).
    thread_local std::vector<double> means;
    if (lineMeans(image, alongRows, means)) {
      profile.resize(means.size());
      for (size_t i = 0; i < means.size(); ++i) profile[i] = cvRound(means[i]);
      return true;
    }
    cv::Mat reduced;
    cv::reduce(image, reduced, alongRows ? 1 : 0, cv::REDUCE_AVG, CV_64F);
    profile.resize(reduced.total());
    for (size_t i = 0; i < reduced.total(); ++i) profile[i] = cvRound(reduced.at<double>(static_cast<int>(i)));
    return true;
  } catch (const cv::Exception&) {
    return false;
  }
}

bool projectionProfileImage(const cv::Mat& image, bool alongRows, cv::Mat& profile) {
  if (!isGrey8(image)) return false;
  try {
    std::vector<double> means;
    if (lineMeans(image, alongRows, means)) {
      const int n = static_cast<int>(means.size());
      profile.create(alongRows ? n : 1, alongRows ? 1 : n, CV_8U);
      for (int i = 0; i < n; ++i)
        profile.at<uint8_t>(alongRows ? i : 0, alongRows ? 0 : i) = cv::saturate_cast<uint8_t>(means[static_cast<size_t>(i)]);
      return true;
    }
    cv::Mat reduced;
    cv::reduce(image, reduced, alongRows ? 1 : 0, cv::REDUCE_AVG, CV_64F);
    reduced.convertTo(profile, CV_8U);
    return true;
  } catch (const cv::Exception&) {
    return false;
  }
}

bool bitwiseOrImages(const cv::Mat& a, const cv::Mat& b, cv::Mat& destination) {
  if (a.size() != b.size() || a.type() != b.type()) return false;
  try {
    cv::bitwise_or(a, b, destination);
    return true;
  } catch (const cv::Exception&) {
    return false;
  }
}

bool bitwiseAndImages(const cv::Mat& a, const cv::Mat& b, cv::Mat& destination) {
  if (a.size() != b.size() || a.type() != b.type()) return false;
  try {
    cv::bitwise_and(a, b, destination);
    return true;
  } catch (const cv::Exception&) {
    return false;
  }
}

bool rotateImage(const cv::Mat& source, cv::Mat& destination, double angle) {
  const cv::Size size = destination.size();
  if (size.width == 0 || size.height == 0 || source.empty()) return false;
  try {
    const cv::Mat rotation =
        cv::getRotationMatrix2D(cv::Point2f(source.cols / 2.0f, source.rows / 2.0f), angle, 1.0);
    cv::Scalar mean, deviation;
    cv::meanStdDev(source, mean, deviation);
    const cv::Scalar border = mean + 0.5 * deviation;
    destination.release();
    cv::warpAffine(source, destination, rotation, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, border);
    return true;
  } catch (const cv::Exception&) {
    return false;
  }
}

namespace {

// True when the two images share pixel memory.
bool overlaps(const cv::Mat& a, const cv::Mat& b) {
  return a.data != nullptr && b.data != nullptr && a.datastart < b.dataend && b.datastart < a.dataend;
}

// Row y of an 8-bit image (at least two rows high) and the rows above and
// below it, mirrored at the borders (the row next to the edge stands for
// the one outside it).
struct RowsAround {
  const uint8_t* up;
  const uint8_t* mid;
  const uint8_t* down;
};
RowsAround rowsAround(const cv::Mat& image, int y) {
  const int last = image.rows - 1;
  return {image.ptr<uint8_t>(y == 0 ? 1 : y - 1), image.ptr<uint8_t>(y), image.ptr<uint8_t>(y == last ? last - 1 : y + 1)};
}

#if TAVRIN_BARCODES_AVX2
// True when the processor runs the 256-bit integer instructions.
bool haveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2") != 0;
  return have;
}

// Sixteen 16-bit lanes packed to bytes with unsigned saturation, in order.
__attribute__((target("avx2"))) inline __m256i packBytesInOrder(__m256i a, __m256i b) {
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
}

// Sixteen bytes widened to 16-bit lanes.
__attribute__((target("avx2"))) inline __m256i wideBytes(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

__attribute__((target("avx2"))) inline __m256i loadWords(const int16_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Sixteen absolute derivatives from the row terms around `t`.
__attribute__((target("avx2"))) inline __m256i sobelSixteenAvx2(const int16_t* t, bool horizontal) {
  const __m256i left = loadWords(t - 1), right = loadWords(t + 1);
  const __m256i v = horizontal ? _mm256_sub_epi16(right, left)
                               : _mm256_add_epi16(_mm256_add_epi16(left, _mm256_slli_epi16(loadWords(t), 1)), right);
  return _mm256_abs_epi16(v);
}

// The derivative below with 256-bit vectors: the same whole numbers, 32
// pixels at a time (then 16); the columns left over one by one.
__attribute__((target("avx2"))) void sobelGrey8Avx2(const cv::Mat& source, cv::Mat& destination, bool horizontal) {
  const int W = source.cols, H = source.rows;
  destination.create(H, W, CV_8UC1);
  std::vector<int16_t> rowTerms(static_cast<size_t>(W) + 2);
  int16_t* t = rowTerms.data() + 1;
  const auto saturated = [](int v) { return static_cast<uint8_t>(std::min(std::abs(v), 255)); };
  for (int y = 0; y < H; ++y) {
    const RowsAround rows = rowsAround(source, y);
    const uint8_t *up = rows.up, *mid = rows.mid, *down = rows.down;
    uint8_t* out = destination.ptr<uint8_t>(y);
    int x = 0;
    for (; x + 16 <= W; x += 16) {
      const __m256i u = wideBytes(up + x), m = wideBytes(mid + x), d = wideBytes(down + x);
      const __m256i v = horizontal ? _mm256_add_epi16(_mm256_add_epi16(u, _mm256_slli_epi16(m, 1)), d)
                                   : _mm256_sub_epi16(d, u);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(t + x), v);
    }
    for (; x < W; ++x) t[x] = static_cast<int16_t>(horizontal ? up[x] + 2 * mid[x] + down[x] : down[x] - up[x]);
    t[-1] = t[1];
    t[W] = t[W - 2];
    x = 0;
    for (; x + 32 <= W; x += 32)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                          packBytesInOrder(sobelSixteenAvx2(t + x, horizontal), sobelSixteenAvx2(t + x + 16, horizontal)));
    if (x + 16 <= W) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                       _mm256_castsi256_si128(packBytesInOrder(sobelSixteenAvx2(t + x, horizontal), _mm256_setzero_si256())));
      x += 16;
    }
    for (; x < W; ++x) out[x] = saturated(horizontal ? t[x + 1] - t[x - 1] : t[x - 1] + 2 * t[x] + t[x + 1]);
  }
}

#endif

// The absolute 3 x 3 derivative of a whole 8-bit grey image (at least 2 x 2)
// with mirrored borders, saturated to 8 bits, as the library's derivative
// and absolute conversion give it (both are exact in integers), 16 pixels
// at a time. Across the columns: the rows weighted 1, 2, 1, then the
// difference of the right and left neighbours; down the rows: the
// difference of the rows below and above, then the columns weighted 1, 2, 1.
void sobelGrey8(const cv::Mat& source, cv::Mat& destination, bool horizontal) {
#if TAVRIN_BARCODES_AVX2
  if (haveAvx2()) {
    sobelGrey8Avx2(source, destination, horizontal);
    return;
  }
#endif
  const int W = source.cols, H = source.rows;
  destination.create(H, W, CV_8UC1);
  std::vector<int16_t> rowTerms(static_cast<size_t>(W) + 2);
  int16_t* t = rowTerms.data() + 1;
  const auto saturated = [](int v) { return static_cast<uint8_t>(std::min(std::abs(v), 255)); };
  for (int y = 0; y < H; ++y) {
    const RowsAround rows = rowsAround(source, y);
    const uint8_t *up = rows.up, *mid = rows.mid, *down = rows.down;
    uint8_t* out = destination.ptr<uint8_t>(y);
    int x = 0;
    for (; x + 8 <= W; x += 8) {
      const cv::v_int16x8 u = cv::v_reinterpret_as_s16(cv::v_load_expand(up + x));
      const cv::v_int16x8 m = cv::v_reinterpret_as_s16(cv::v_load_expand(mid + x));
      const cv::v_int16x8 d = cv::v_reinterpret_as_s16(cv::v_load_expand(down + x));
      cv::v_store(t + x, horizontal ? u + (m << 1) + d : d - u);
    }
    for (; x < W; ++x) t[x] = static_cast<int16_t>(horizontal ? up[x] + 2 * mid[x] + down[x] : down[x] - up[x]);
    t[-1] = t[1];
    t[W] = t[W - 2];
    const auto eight = [&](int at) {
      const cv::v_int16x8 left = cv::v_load(t + at - 1), right = cv::v_load(t + at + 1);
      const cv::v_int16x8 v = horizontal ? right - left : left + (cv::v_load(t + at) << 1) + right;
      return cv::v_abs(v);
    };
    x = 0;
    for (; x + 16 <= W; x += 16) cv::v_store(out + x, cv::v_pack(eight(x), eight(x + 8)));
    for (; x < W; ++x) out[x] = saturated(horizontal ? t[x + 1] - t[x - 1] : t[x - 1] + 2 * t[x] + t[x + 1]);
  }
}

}  // namespace

bool sobelMagnitude(const cv::Mat& source, cv::Mat& destination, bool horizontal) {
  if (!isGrey8(source)) return false;
  // A part of a larger image takes its border pixels from around it, and
  // tiny images go the library's way.
  if (!source.isSubmatrix() && source.cols >= 2 && source.rows >= 2) {
    sobelGrey8(overlaps(source, destination) ? source.clone() : source, destination, horizontal);
    return true;
  }
  try {
    cv::Mat derivative, magnitude;
    cv::Sobel(source, derivative, CV_16S, horizontal ? 1 : 0, horizontal ? 0 : 1, 3);
    cv::convertScaleAbs(derivative, magnitude);
    if (destination.size() != source.size() || destination.type() != CV_8UC1)
      destination.create(source.size(), CV_8UC1);
    magnitude.copyTo(destination);
    return !destination.empty();
  } catch (const cv::Exception&) {
    return false;
  }
}

namespace {

#if TAVRIN_BARCODES_AVX2
// Sixteen sharpened pixels (16-bit lanes, before saturation) of the centre
// row from the column sums around them.
__attribute__((target("avx2"))) inline __m256i sharpenSixteenAvx2(const uint8_t* mid, const int16_t* sums) {
  const __m256i three = _mm256_set1_epi16(3), one = _mm256_set1_epi16(1);
  const __m256i centre = wideBytes(mid);
  const __m256i all = _mm256_add_epi16(_mm256_add_epi16(loadWords(sums - 1), loadWords(sums)), loadWords(sums + 1));
  const __m256i v = _mm256_sub_epi16(_mm256_add_epi16(_mm256_slli_epi16(centre, 4), centre), all);
  const __m256i odd = _mm256_and_si256(_mm256_srai_epi16(v, 3), one);
  return _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(v, three), odd), 3);
}

// The sharpening below with 256-bit vectors: the same whole numbers, 32
// pixels at a time (then 16); the columns left over one by one.
__attribute__((target("avx2"))) void sharpenGrey8Avx2(const cv::Mat& source, cv::Mat& destination) {
  const int W = source.cols, H = source.rows;
  destination.create(H, W, CV_8UC1);
  std::vector<int16_t> columnSums(static_cast<size_t>(W) + 2);
  int16_t* sums = columnSums.data() + 1;
  const auto rounded = [](int v) {
    const int q = (v + 3 + ((v >> 3) & 1)) >> 3;
    return static_cast<uint8_t>(std::clamp(q, 0, 255));
  };
  for (int y = 0; y < H; ++y) {
    const RowsAround rows = rowsAround(source, y);
    const uint8_t *up = rows.up, *mid = rows.mid, *down = rows.down;
    uint8_t* out = destination.ptr<uint8_t>(y);
    int x = 0;
    for (; x + 16 <= W; x += 16) {
      const __m256i v = _mm256_add_epi16(_mm256_add_epi16(wideBytes(up + x), wideBytes(mid + x)), wideBytes(down + x));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + x), v);
    }
    for (; x < W; ++x) sums[x] = static_cast<int16_t>(up[x] + mid[x] + down[x]);
    sums[-1] = sums[1];
    sums[W] = sums[W - 2];
    x = 0;
    for (; x + 32 <= W; x += 32)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                          packBytesInOrder(sharpenSixteenAvx2(mid + x, sums + x), sharpenSixteenAvx2(mid + x + 16, sums + x + 16)));
    if (x + 16 <= W) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                       _mm256_castsi256_si128(packBytesInOrder(sharpenSixteenAvx2(mid + x, sums + x), _mm256_setzero_si256())));
      x += 16;
    }
    for (; x < W; ++x) out[x] = rounded(17 * mid[x] - (sums[x - 1] + sums[x] + sums[x + 1]));
  }
}

#endif

// The 3 x 3 sharpening of a whole 8-bit grey image (at least 2 x 2) with
// mirrored borders, as the library's filter gives it: every sum of that
// filter is a multiple of 1/8 well inside float precision, so its result is
// (16 c - s) / 8 rounded half to even and saturated, c the centre and s the
// sum of its eight neighbours; here in 16-bit integers, 16 pixels at a time.
void sharpenGrey8(const cv::Mat& source, cv::Mat& destination) {
#if TAVRIN_BARCODES_AVX2
  if (haveAvx2()) {
    sharpenGrey8Avx2(source, destination);
    return;
  }
#endif
  const int W = source.cols, H = source.rows;
  destination.create(H, W, CV_8UC1);
  // Column sums of the three rows, with one mirrored entry on each side.
  std::vector<int16_t> columnSums(static_cast<size_t>(W) + 2);
  int16_t* sums = columnSums.data() + 1;
  const auto rounded = [](int v) {
    const int q = (v + 3 + ((v >> 3) & 1)) >> 3;
    return static_cast<uint8_t>(std::clamp(q, 0, 255));
  };
  for (int y = 0; y < H; ++y) {
    const RowsAround rows = rowsAround(source, y);
    const uint8_t *up = rows.up, *mid = rows.mid, *down = rows.down;
    uint8_t* out = destination.ptr<uint8_t>(y);
    int x = 0;
    for (; x + 8 <= W; x += 8) {
      const cv::v_uint16x8 s = cv::v_load_expand(up + x) + cv::v_load_expand(mid + x) + cv::v_load_expand(down + x);
      cv::v_store(sums + x, cv::v_reinterpret_as_s16(s));
    }
    for (; x < W; ++x) sums[x] = static_cast<int16_t>(up[x] + mid[x] + down[x]);
    sums[-1] = sums[1];
    sums[W] = sums[W - 2];
    x = 0;
    const cv::v_int16x8 three = cv::v_setall_s16(3), one = cv::v_setall_s16(1);
    const auto eight = [&](int at) {
      const cv::v_int16x8 centre = cv::v_reinterpret_as_s16(cv::v_load_expand(mid + at));
      const cv::v_int16x8 all = cv::v_load(sums + at - 1) + cv::v_load(sums + at) + cv::v_load(sums + at + 1);
      const cv::v_int16x8 v = (centre << 4) + centre - all;
      return (v + three + ((v >> 3) & one)) >> 3;
    };
    for (; x + 16 <= W; x += 16) cv::v_store(out + x, cv::v_pack_u(eight(x), eight(x + 8)));
    for (; x < W; ++x) out[x] = rounded(17 * mid[x] - (sums[x - 1] + sums[x] + sums[x + 1]));
  }
}

}  // namespace

bool sharpenImage(const cv::Mat& source, cv::Mat& destination) {
  if (source.empty()) return false;
  // A part of a larger image takes its border pixels from around it, and
  // other types and tiny images go the library's way.
  if (source.type() == CV_8UC1 && !source.isSubmatrix() && source.cols >= 2 && source.rows >= 2) {
    sharpenGrey8(overlaps(source, destination) ? source.clone() : source, destination);
    return true;
  }
  try {
    cv::Mat kernel(3, 3, CV_32F, cv::Scalar(-1.0f / 8.0f));
    kernel.at<float>(1, 1) = 2.0f;
    cv::filter2D(source, destination, -1, kernel);
    return true;
  } catch (const cv::Exception&) {
    return false;
  }
}

TResultContainer* addBarcodeContainer(common::container::RclHolder& holder, TDocBarCodeInfo& list) {
  TResultContainer container{};
  container.result_type = 5;
  container.buf_length = 8;
  container.buffer = reinterpret_cast<uint8_t*>(&list);
  return holder.add(container);
}

}  // namespace barcodes

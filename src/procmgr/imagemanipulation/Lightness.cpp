#include "procmgr/imagemanipulation/Lightness.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "common/log/function_scope.h"
#include "dochelpers/imageops/Histograms.h"
#include "results/image/mat_raw_image.h"
#include "results/records/document_position_records.h"

namespace {

// Counts of 24-bit keys in an open-addressed table that grows by doubling:
// a page's colour differences take a few thousand keys, so the table stays
// in cache where a node-based map allocates per key.
class KeyCounter {
 public:
  KeyCounter() : slots_(kStart, kEmpty), counts_(kStart, 0) {}
  void add(uint32_t key) {
    size_t i = slot(key);
    if (slots_[i] == kEmpty) {
      slots_[i] = key;
      if (++used_ * 2 > slots_.size()) {
        grow();
        i = slot(key);
      }
    }
    ++counts_[i];
  }
  // The key counted most often; of equal counts the smallest key.
  uint32_t mostCommon() const {
    uint32_t bestKey = 0, bestCount = 0;
    for (size_t i = 0; i < slots_.size(); ++i)
      if (slots_[i] != kEmpty && (counts_[i] > bestCount || (counts_[i] == bestCount && slots_[i] < bestKey))) {
        bestCount = counts_[i];
        bestKey = slots_[i];
      }
    return bestKey;
  }

 private:
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
  static constexpr size_t kStart = 4096;
  size_t slot(uint32_t key) const {
    const size_t mask = slots_.size() - 1;
    size_t i = (key * 2654435761u) & mask;
    while (slots_[i] != kEmpty && slots_[i] != key) i = (i + 1) & mask;
    return i;
  }
  void grow() {
    std::vector<uint32_t> oldSlots(slots_.size() * 2, kEmpty), oldCounts(slots_.size() * 2, 0);
    oldSlots.swap(slots_);
    oldCounts.swap(counts_);
    for (size_t i = 0; i < oldSlots.size(); ++i)
      if (oldSlots[i] != kEmpty) {
        const size_t j = slot(oldSlots[i]);
        slots_[j] = oldSlots[i];
        counts_[j] = oldCounts[i];
      }
  }
  std::vector<uint32_t> slots_, counts_;
  size_t used_ = 0;
};

float readFloat(const Json::Value& params, const char* key) {
  return params.isObject() && params[key].isNumeric() ? params[key].asFloat() : -1.0f;
}

std::vector<int32_t> histogram(const cv::Mat& grey, const cv::Mat& mask = cv::Mat()) {
  std::vector<int32_t> counts(256, 0);
  for (int y = 0; y < grey.rows; ++y) {
    const uint8_t* row = grey.ptr<uint8_t>(y);
    const uint8_t* m = mask.empty() ? nullptr : mask.ptr<uint8_t>(y);
    for (int x = 0; x < grey.cols; ++x)
      if (!m || m[x]) ++counts[row[x]];
  }
  return counts;
}

int64_t sumBins(const std::vector<int32_t>& counts, int from, int to) {
  int64_t sum = 0;
  for (int i = from; i <= to; ++i) sum += counts[i];
  return sum;
}

struct Bounds {
  int lo = 0, hi = 0, range = 0;
};

Bounds channelBounds(const std::vector<int32_t>& counts, int64_t kLow, int64_t kHigh) {
  Bounds b;
  b.lo = 255;
  int64_t cumulative = 0;
  for (int i = 0; i < 255; ++i) {
    cumulative += counts[i];
    if (cumulative > kLow) {
      b.lo = i;
      break;
    }
  }
  b.hi = -1;
  cumulative = 0;
  for (int i = 255; i >= 0; --i) {
    cumulative += counts[i];
    if (cumulative > kHigh) {
      b.hi = i;
      break;
    }
  }
  b.range = b.lo == b.hi && b.lo != 0 ? 1 : b.hi - b.lo;
  if (b.range <= 0) b = Bounds{};
  return b;
}

int brightShare(const std::vector<int32_t>& counts, int64_t n, int lo) {
  const int64_t divisor = n - sumBins(counts, 0, lo + 14 > 255 ? 255 : lo + 14);
  if (divisor == 0) return 0;
  return static_cast<int>(100 * sumBins(counts, 240, 255) / divisor);
}

}  // namespace

std::array<int32_t, 3> findMostCommonColorDelta(const cv::Mat& white, const cv::Mat& ultraviolet, float& share) {
  CV_Assert(white.type() == CV_8UC3 && ultraviolet.type() == CV_8UC3 && white.size() == ultraviolet.size());
  KeyCounter counts;
  int64_t strong = 0;
  for (int y = 0; y < white.rows; y += 2) {
    const cv::Vec3b* a = white.ptr<cv::Vec3b>(y);
    const cv::Vec3b* u = ultraviolet.ptr<cv::Vec3b>(y);
    for (int x = 0; x < white.cols; x += 2) {
      int d[3];
      for (int c = 0; c < 3; ++c) d[c] = (static_cast<int>(u[x][c]) - static_cast<int>(a[x][c])) / 3;
      const uint32_t key = (static_cast<uint32_t>(d[0] + 127) << 16) | (static_cast<uint32_t>(d[1] + 127) << 8) |
                           static_cast<uint32_t>(d[2] + 127);
      counts.add(key);
      if (std::max({d[0], d[1], d[2]}) >= 30) ++strong;
    }
  }
  const int64_t quarter = static_cast<int64_t>(white.total()) / 4;
  share = quarter > 0 ? static_cast<float>(strong) / static_cast<float>(quarter) : 0.0f;
  const uint32_t bestKey = counts.mostCommon();
  return {static_cast<int32_t>((bestKey >> 16) & 0xFF) * 3 - 381, static_cast<int32_t>((bestKey >> 8) & 0xFF) * 3 - 381,
          static_cast<int32_t>(bestKey & 0xFF) * 3 - 381};
}

void removeBlackObjects(const cv::Mat& ultraviolet, cv::Mat& difference) {
  cv::Scalar mean, deviation;
  cv::meanStdDev(ultraviolet, mean, deviation);
  cv::Mat m;
  if (ultraviolet.channels() == 1) m = ultraviolet.clone();
  else cv::extractChannel(ultraviolet, m, 0);
  cv::threshold(m, m, mean[0] - deviation[0], 255, cv::THRESH_BINARY_INV);
  cv::dilate(m, m, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)), cv::Point(-1, -1), 1,
             cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
  cv::Scalar dMean, dDeviation;
  cv::meanStdDev(difference, dMean, dDeviation);
  // Where the mask is set, each channel loses its mean plus deviation
  // (rounded to a level); elsewhere it keeps its value.
  CV_Assert(difference.depth() == CV_8U && difference.size() == m.size() && difference.channels() <= 4);
  const int channels = difference.channels();
  uint8_t cap[4] = {};
  for (int c = 0; c < channels; ++c) cap[c] = cv::saturate_cast<uint8_t>(dMean[c] + dDeviation[c]);
  for (int y = 0; y < difference.rows; ++y) {
    const uint8_t* mask = m.ptr<uint8_t>(y);
    uint8_t* row = difference.ptr<uint8_t>(y);
    for (int x = 0; x < difference.cols; ++x) {
      const uint8_t v = mask[x];
      if (v == 0) continue;
      for (int c = 0; c < channels; ++c) {
        const uint8_t taken = std::min(v, cap[c]);
        uint8_t& p = row[x * channels + c];
        p = p > taken ? static_cast<uint8_t>(p - taken) : 0;
      }
    }
  }
}

int equalizeLightness(const cv::Mat& white, const cv::Mat& ultraviolet, const Json::Value& params, cv::Mat& out) {
  TAVRIN_FUNCTION_SCOPE_NAMED("equalizeLightness");
  // Colour pictures only: the colour offset is counted over three channels.
  if (white.size() != ultraviolet.size() || white.type() != ultraviolet.type() || white.type() != CV_8UC3) return 1;
  const float exposure = readFloat(params, "exposureTime");
  const float sensitivity = readFloat(params, "sensorSensitivity");
  const float ev = exposure == -1.0f || sensitivity == -1.0f
                       ? 3.0f
                       : static_cast<float>(std::log2(100.0 / (static_cast<double>(sensitivity) * exposure)));
  const float l1 = 175.0f - 19.1f * ev;
  const float l2 = 223.0f - 38.5f * ev;
  fs_.log("findMostCommonColorDelta start");
  float share = 0;
  const std::array<int32_t, 3> delta = findMostCommonColorDelta(white, ultraviolet, share);
  fs_.log("findMostCommonColorDelta stop");
  cv::subtract(ultraviolet, cv::Scalar(delta[0], delta[1], delta[2]), out);
  if (share < 0.02f && std::abs(delta[0]) < 5 && std::abs(delta[1]) < 5 && std::abs(delta[2]) < 5) return 1;
  cv::subtract(out, white, out);
  const float p = imagemanipulation::percentileMean(out, 0.97, 0.005);
  const float divisor = std::min(l1, std::max(l2, p));
  // A divisor that is not positive (extreme exposure values) leaves the
  // brightness as it is.
  const float kSkale = divisor > 0 ? l1 / divisor : 1.0f;
  fs_.log("kSkale: {}", kSkale);
  fs_.log("removeBlackObjects start");
  removeBlackObjects(ultraviolet, out);
  fs_.log("removeBlackObjects stop");
  // Scaled and rounded, saturating at 255.
  out.convertTo(out, CV_8U, kSkale);
  return 0;
}

namespace imagemanipulation {

float percentileMean(const cv::Mat& picture, double lowFraction, double highFraction) {
  if (picture.empty() || picture.type() != CV_8UC3) return 0;
  // Sorting 8-bit values is counting them.
  std::array<int64_t, 256> counts{};
  for (int y = 0; y < picture.rows; ++y) {
    const uint8_t* row = picture.ptr<uint8_t>(y);
    for (int x = 0; x < picture.cols * 3; ++x) ++counts[row[x]];
  }
  const int64_t n = static_cast<int64_t>(picture.total()) * 3;
  const auto lo = static_cast<int64_t>(static_cast<double>(n) * lowFraction);
  const auto hi = static_cast<int64_t>(static_cast<double>(n) * (1.0 - highFraction));
  if (lo >= hi) return 0;
  double sum = 0;
  int64_t position = 0;
  for (int v = 0; v < 256; ++v) {
    const int64_t from = std::max(position, lo), to = std::min(position + counts[v], hi);
    if (to > from) sum += static_cast<double>(v) * static_cast<double>(to - from);
    position += counts[v];
  }
  return static_cast<float>(sum / static_cast<double>(hi - lo));
}

bool detectDullPaper(const cv::Mat& ultraviolet, bool& skip) {
  skip = false;
  if (ultraviolet.empty() || ultraviolet.type() != CV_8UC3) return false;
  const int w = ultraviolet.cols, h = ultraviolet.rows;
  const int m = static_cast<int>(0.03 * w);
  const cv::Rect region(m, m, w - 2 * m, h - 2 * m);
  if (region.width <= 0 || region.height <= 0) return false;
  const int64_t n = static_cast<int64_t>(region.area());
  const auto kLow = static_cast<int64_t>(0.005 * static_cast<double>(n));
  const auto kHigh = static_cast<int64_t>(0.001 * static_cast<double>(n));
  const double k = static_cast<double>(w / 125 / 7);
  // Both channels counted in one pass over the region.
  std::vector<int32_t> greenCounts(256, 0), blueCounts(256, 0);
  for (int y = region.y; y < region.y + region.height; ++y) {
    const cv::Vec3b* row = ultraviolet.ptr<cv::Vec3b>(y) + region.x;
    for (int x = 0; x < region.width; ++x) {
      ++blueCounts[row[x][0]];
      ++greenCounts[row[x][1]];
    }
  }
  const Bounds g = channelBounds(greenCounts, kLow, kHigh);
  if (g.range > 0 && g.lo >= 240) {
    skip = true;
    return true;
  }
  const int shareG = brightShare(greenCounts, n, g.lo);
  const Bounds b = channelBounds(blueCounts, kLow, kHigh);
  if (b.range > 0 && b.lo >= 240) return true;
  if (!(shareG > std::max(5 * k, 1.0))) return false;
  const int shareB = brightShare(blueCounts, n, b.lo);
  if (shareB < std::min(70 * k, 82.0) && !(b.range < 30 && b.hi == 255)) return false;
  if (b.range <= 30) return true;
  cv::Mat green, blue;
  cv::extractChannel(ultraviolet(region), green, 1);
  cv::extractChannel(ultraviolet(region), blue, 0);
  cv::Mat bright;
  cv::threshold(green, bright, 240, 255, cv::THRESH_BINARY);
  cv::Mat both;
  cv::bitwise_and(bright, blue, both);
  const std::vector<int32_t> bothCounts = histogram(both);
  const int64_t high = sumBins(bothCounts, 240, 255);
  const int64_t divisor = n - bothCounts[0];
  const int64_t share = high > 0 && divisor > 0 ? 100 * high / divisor : 0;
  return share > 50;
}

bool isLightBackground(common::container::RclHolder& page) {
  std::vector<TResultContainer*> images = page.findByType(1);
  if (images.empty()) return false;
  cv::Rect document;
  std::vector<TResultContainer*> positions = page.findByTypeAndPage(85, 0);
  if (!positions.empty() && positions.front()->buffer) {
    const auto& p = *reinterpret_cast<const TDocumentPosition*>(positions.front()->buffer);
    const int xs[] = {p.LeftTop.x, p.LeftBottom.x, p.RightTop.x, p.RightBottom.x};
    const int ys[] = {p.LeftTop.y, p.LeftBottom.y, p.RightTop.y, p.RightBottom.y};
    const int x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
    const int y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
    document = cv::Rect(x0, y0, x1 - x0, y1 - y0);
  }
  size_t counted = 0;
  for (TResultContainer* c : images) {
    if (document.width == 0 || document.height == 0 || !c->buffer) continue;
    const cv::Mat picture = matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(c->buffer));
    if (picture.empty()) continue;
    const cv::Rect clipped = document & cv::Rect(0, 0, picture.cols, picture.rows);
    if (clipped.width < 1 || clipped.height < 1) continue;
    cv::Mat g;
    if (picture.channels() == 1) g = picture.clone();
    else cv::extractChannel(picture, g, 0);
    auto medianBin = [](const std::vector<int32_t>& counts, int64_t half) {
      int64_t cumulative = 0;
      for (int i = 0; i < 255; ++i) {
        cumulative += counts[i];
        if (cumulative > half) return i;
      }
      return 255;
    };
    const std::vector<int32_t> inside = histogram(g(clipped));
    const int64_t insidePixels = clipped.area();
    float dMean = 0, bMean = 0;
    HistogramMeanOfVector(inside, &dMean, medianBin(inside, insidePixels / 2), 256);
    g(clipped).setTo(0);
    const std::vector<int32_t> whole = histogram(g);
    const int64_t all = static_cast<int64_t>(g.total());
    HistogramMeanOfVector(whole, &bMean, medianBin(whole, (all - insidePixels) / 2 + insidePixels), 256);
    if (bMean - dMean > 0.1f * dMean) ++counted;
  }
  return counted > images.size() / 2;
}

}  // namespace imagemanipulation

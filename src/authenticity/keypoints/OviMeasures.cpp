#include "authenticity/keypoints/OviMeasures.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <opencv2/imgproc.hpp>

#include "dochelpers/imageops/Histograms.h"

namespace keypoints {
namespace {

const Json::Value* Member(const Json::Value& desc, const std::string& key) {
  return desc.isObject() ? desc.find(key.data(), key.data() + key.size()) : nullptr;
}

bool NumberOf(const Json::Value* v, double& out) {
  if (v == nullptr || !v->isNumeric()) return false;
  out = v->asDouble();
  return std::isfinite(out);
}

}  // namespace

bool OviLevelRange(const cv::Mat& grey, int32_t& range) {
  range = 0;
  if (grey.empty() || grey.type() != CV_8UC1) return false;
  int32_t hist[256] = {};
  for (int y = 0; y < grey.rows; ++y) {
    const uint8_t* row = grey.ptr<uint8_t>(y);
    for (int x = 0; x < grey.cols; ++x) ++hist[row[x]];
  }
  int32_t low = 0, high = 255;
  while (low < 256 && hist[low] == 0) ++low;
  while (high >= 0 && hist[high] == 0) --high;
  range = high - low;
  if (low == high && low != 0) range = 1;
  if (range < 1) {
    range = 0;
    return false;
  }
  return true;
}

OviHueWindow FindOviHueWindow(const std::vector<int32_t>& h, int32_t count) {
  OviHueWindow out;
  if (count == 0 || h.size() < 256) return out;
  auto sums = [&](int32_t w) {
    std::vector<int64_t> q(h.begin() + 1, h.begin() + 256);
    q.insert(q.end(), h.begin() + 1, h.begin() + 1 + w);
    std::vector<int64_t> s(255, 0);
    for (int32_t i = 0; i < 255; ++i)
      for (int32_t k = 0; k < w; ++k) s[static_cast<size_t>(i)] += q[static_cast<size_t>(i + k)];
    return s;
  };
  for (int32_t w = 5; w <= 59; ++w) {
    const std::vector<int64_t> s = sums(w);
    int32_t found = -1;
    if (s[0] * 100 / count > 75) found = 0;
    for (int32_t i = 1; found < 0 && i < 255; ++i)
      if (static_cast<double>(s[static_cast<size_t>(i)]) * 100.0 / count > 75.0) found = i;
    if (found >= 0) {
      out.width = w;
      out.position = found;
      out.percent = static_cast<double>(s[static_cast<size_t>(found)]) * 100.0 / count;
      return out;
    }
  }
  const std::vector<int64_t> s = sums(59);
  const auto best = std::max_element(s.begin(), s.end());
  out.width = 60;
  out.position = *best > 0 ? static_cast<int32_t>(best - s.begin()) : -1;
  out.percent = out.position >= 0 ? static_cast<double>(*best) * 100.0 / count : 0.0;
  return out;
}

bool OviInkMask(const cv::Mat& grey, cv::Mat& mask) {
  mask.release();
  if (grey.empty() || grey.type() != CV_8UC1) return false;
  int32_t hist[256] = {};
  for (int y = 0; y < grey.rows; ++y) {
    const uint8_t* row = grey.ptr<uint8_t>(y);
    for (int x = 0; x < grey.cols; ++x) ++hist[row[x]];
  }
  const double total = static_cast<double>(grey.total());
  int32_t low = 0, high = 255;
  for (int64_t run = 0; low < 255; ++low) {
    run += hist[low];
    if (run > 0.001 * total) break;
  }
  for (int64_t run = 0; high > 0; --high) {
    run += hist[high];
    if (run > 0.05 * total) break;
  }
  if ((low == high && low != 0) || high - low < 1 || high - low <= 49) return false;
  int32_t level = 0;
  ImageIsodataThreshold(grey, &level, 256);
  cv::threshold(grey, mask, level, 255, cv::THRESH_BINARY_INV);
  return true;
}

int32_t OviTotalInkArea(const cv::Mat& mask, double minMm2, int32_t resolution) {
  if (mask.empty() || resolution <= 0) return 0;
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(mask.clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
  const double perMm = resolution / 1000.0;
  int64_t total = 0;
  for (const auto& c : contours) {
    const double a = cv::contourArea(c);
    if (a / (perMm * perMm) > minMm2) total += static_cast<int64_t>(a);
  }
  return static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
}

int32_t OviCombinedShare(double percentW, double percentA, int32_t countW, int32_t countA, int32_t lo, int32_t hi,
                         int32_t width, const std::vector<int32_t>& histW, const std::vector<int32_t>& histA) {
  if (static_cast<int32_t>(percentW) <= 74 || static_cast<int32_t>(percentA) <= 74) return 0;
  if (lo >= hi + width) return 100;
  if (countW <= 0 || countA <= 0 || histW.size() < 256 || histA.size() < 256) return 0;
  int64_t sW = 0, sA = 0;
  for (int32_t b = std::max(lo, 0); b <= std::min(hi + width - 1, 255); ++b) {
    sW += histW[static_cast<size_t>(b)];
    sA += histA[static_cast<size_t>(b)];
  }
  return 100 - static_cast<int32_t>(std::max(sA * 100 / countA, sW * 100 / countW));
}

bool OviHueWindowWraps(int32_t left, int32_t right, const Json::Value& desc) {
  if (desc.isNull()) return false;
  return (left < 80 && right >= 176) || ((left < 40 || right > 215) && right - left > 128);
}

void DecideOviColour(const Json::Value& desc, const char* light, const OviColourLists& lists, int32_t& code) {
  if (lists.index.empty()) return;
  const std::string l(light);
  double left = 0, right = 0;
  if (NumberOf(Member(desc, "indexLeft" + l), left) && NumberOf(Member(desc, "indexRight" + l), right)) {
    const auto lo = static_cast<int32_t>(std::clamp(left, -1e9, 1e9));
    const auto hi = static_cast<int32_t>(std::clamp(right, -1e9, 1e9));
    const int32_t h = lists.index.front();
    const bool outside = OviHueWindowWraps(lo, hi, desc) ? (lo < h && h < hi && lo != 0 && hi != 255)
                                                        : (h > hi || h < lo);
    if (outside) {
      code = kOviHueOutside;
      return;
    }
  }
  double window = 0;
  if (NumberOf(Member(desc, "windowColor" + l), window) && !lists.width.empty() && window < lists.width.front()) {
    code = kOviWindowWide;
    return;
  }
  double percent = 0;
  if (NumberOf(Member(desc, "percentColor" + l), percent) && !lists.percent.empty() && percent > lists.percent.front())
    code = kOviShareSmall;
}

}  // namespace keypoints

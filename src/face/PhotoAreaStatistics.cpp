#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "dochelpers/imageops/Histograms.h"
#include "face/PhotoSearch.h"

namespace {

using Histogram = std::array<int64_t, 256>;

Histogram histogramOf(const cv::Mat& area) {
  Histogram h{};
  for (int y = 0; y < area.rows; ++y) {
    const uint8_t* row = area.ptr<uint8_t>(y);
    for (int x = 0; x < area.cols; ++x) ++h[row[x]];
  }
  return h;
}

// (value + sum of i * h(i)) / count over a <= i < b; the count is returned.
int64_t weightedMean(const Histogram& h, int a, int b, float& value) {
  int64_t s = 0;
  double m = 0;
  for (int i = std::max(a, 0); i < std::min(b, 256); ++i) {
    s += h[i];
    m += static_cast<double>(i) * static_cast<double>(h[i]);
  }
  if (s != 0) value = static_cast<float>((value + m) / static_cast<double>(s));
  return s;
}

bool weightedMeanIfShare(const Histogram& h, int a, int b, int share, int64_t pixels, float& value) {
  float mean = 0;
  const int64_t s = weightedMean(h, a, b, mean);
  if (pixels <= 0 || s * 100 / pixels <= share) return false;
  value = mean;
  return true;
}

int isodata(const cv::Mat& area) {
  int32_t level = 128;
  ImageIsodataThreshold(area, &level, 256);
  return level;
}

cv::Mat blueOrSelf(const cv::Mat& m) {
  if (m.channels() == 1) return m;
  cv::Mat blue;
  cv::extractChannel(m, blue, 0);
  return blue;
}

}  // namespace

cv::Rect PhotoAreaStatistics::photoArea(const cv::Mat& image, const TRect& r) {
  if (image.empty()) return {};
  const int x = std::max(r.left, 0);
  int w = r.right - r.left;
  if (x + w > image.cols) w = image.cols - x - 5;
  const int y = std::max(r.top, 0);
  int h = r.bottom - r.top;
  if (y + h > image.rows) h = image.rows - y - 5;
  return {x, y, w, h};
}

cv::Rect PhotoAreaStatistics::referenceArea(const cv::Mat& image, const TRect& r) {
  if (image.empty() || r.right - r.left == 0) return {};
  const cv::Rect photo = photoArea(image, r);
  const int cols = image.cols, m = cols / 2;
  const int L = r.left, R = r.right;
  int x = 0, w = 0;
  if ((L >= m && R > m) || (m - L < R - m)) {
    x = std::max(L - photo.width - 25, 0);
    w = R - L;
    if (L - 25 < x + w) w = L - x - 25;
  } else if ((R <= m && L < m) || (R - m < m - L)) {
    x = R + 25;
    w = R - L;
    if (cols < 2 * R - L + 25) w = cols - R - 35;
  } else {
    return {};
  }
  return {x, photo.y, w, photo.height};
}

cv::Rect PhotoAreaStatistics::thirdArea(const cv::Mat& image, const TRect& r) {
  const int w = r.right - r.left;
  if (w <= 0) return {};
  const int h = (r.bottom - r.top) / 4;
  int x, y;
  if (image.cols >= std::max(r.left, 0) + 2 * w) {
    x = std::max(r.left, 0);
    y = r.bottom + 10;
  } else {
    x = std::max(r.left - w, 0);
    y = r.top - 5;
  }
  if (!(y + h < image.rows)) return {};
  return {x, y, 2 * w, h};
}

float PhotoAreaStatistics::cornerPatchMean(const cv::Mat& area) {
  const cv::Mat a = blueOrSelf(area);
  const cv::Rect bounds(0, 0, a.cols, a.rows);
  const cv::Rect first = cv::Rect(0, 0, 30, 30) & bounds;
  const cv::Rect second = cv::Rect(a.cols - 30, 0, 30, 30) & bounds;
  const double m1 = first.area() > 0 ? cv::mean(a(first))[0] : 0.0;
  const double m2 = second.area() > 0 ? cv::mean(a(second))[0] : 0.0;
  return static_cast<float>((m1 + m2) / 2);
}

int32_t PhotoAreaStatistics::ultravioletLevel(const cv::Mat& area, bool isPhoto, float& level) const {
  if (area.empty()) return -1;
  const Histogram h = histogramOf(area);
  const int64_t n = static_cast<int64_t>(area.total());
  const int64_t q = static_cast<int64_t>(static_cast<double>(n) * 0.01);
  int f = 255, e = -1;
  int64_t sum = 0;
  for (int i = 0; i < 255; ++i) {
    sum += h[i];
    if (sum > q) {
      f = i;
      break;
    }
  }
  sum = 0;
  for (int i = 255; i >= 0; --i) {
    sum += h[i];
    if (sum > q) {
      e = i;
      break;
    }
  }
  int range = (f == e && f != 0) ? 1 : e - f;
  if (range <= 0) e = f = range = 0;
  if (range < uvMinimum) {
    float v = 0;
    weightedMean(h, f, e, v);
    level = v;
    return 0;
  }
  const int t = isodata(area);
  float a = 0;
  const int64_t m = weightedMean(h, t, e, a);
  int32_t result = 0;
  if (e > topLevel) {
    const int64_t k = weightedMean(h, topLevel, e, a);
    if (k * 100 / n > 5 && isPhoto) result = -10304;
  }
  float b = 0;
  const int64_t cnt = weightedMean(h, std::max(f, 1), e, b);
  const int64_t s = m * 100 / n;
  if (isPhoto) {
    if (s < uvBrightShare && a > uvBrightLevel) {
      level = b;
      return 0;
    }
    level = a;
    return result;
  }
  level = (a < 100 || !(cnt * 100 / n > s)) ? a : b;
  return result;
}

int32_t PhotoAreaStatistics::infraredLevel(const cv::Mat& area, bool isPhoto, float& level) const {
  if (area.empty()) return -1;
  const Histogram h = histogramOf(area);
  const int64_t n = static_cast<int64_t>(area.total());
  int p = -1;
  if (isPhoto) {
    int64_t c = 0;
    bool stopped = false;
    for (int i = topLevel; i >= 3; --i) {
      if (h[i] == 0) continue;
      c += h[i];
      if (h[i - 1] >= h[i]) {
        p = i - 1;
      } else if (p >= 0 && h[i - 2] < h[i - 1] && c * 100 / n > irBrightPeakShare) {
        stopped = true;
        break;
      }
    }
    if (!stopped && p < 0) return -10305;
  } else {
    p = 2;
    for (int i = 2; i <= 244; ++i)
      if (h[i] > h[p]) p = i;
  }
  int c = 0;
  if (p >= 2) {
    int64_t d = 0;
    for (int j = p; j >= 2; --j) {
      if (h[j - 1] < h[j])
        d += h[j];
      else if (d * 100 / n >= irMinShare)
        c = j;
    }
  }
  if (topLevel - p < irNearTop) {
    level = static_cast<float>(p - (topLevel - p) * irFallbackFactor);
    return 0;
  }
  if (c == 0) {
    if ((topLevel - p) * irFallbackFactor > p) return -10305;
    c = static_cast<int>(p - (topLevel - p) * irFallbackFactor);
  }
  float v = 0;
  if (weightedMeanIfShare(h, c, topLevel, irMinShare, n, v)) {
    level = v;
    return 0;
  }
  const int t = isodata(area);
  float g = 0;
  const int64_t k = weightedMean(h, t, topLevel, g);
  if (isPhoto) {
    if (area.empty()) return 1;
    const float z = cornerPatchMean(area);
    if (g - z > irCornerDifference) {
      level = z;
      return -10305;
    }
  }
  if (k * 100 / n > irMinShare) {
    level = g;
    return 0;
  }
  return -10305;
}

bool PhotoAreaStatistics::compare(const cv::Mat& image, const TRect& photo, int32_t light, bool withThird) {
  photoRect = photoArea(image, photo);
  referenceRect = referenceArea(image, photo);
  thirdRect = withThird ? thirdArea(image, photo) : cv::Rect();
  photoLevel = referenceLevel = thirdLevel = 0;
  if (photoRect.width <= 0 || photoRect.height <= 0 || referenceRect.width <= 0 || referenceRect.height <= 0)
    return false;
  const cv::Rect bounds(0, 0, image.cols, image.rows);
  auto crop = [&](const cv::Rect& r) { return blueOrSelf(image(r & bounds)); };
  const cv::Mat photoCrop = crop(photoRect), referenceCrop = crop(referenceRect);
  cv::Mat thirdCrop;
  if (thirdRect.area() > 0) thirdCrop = crop(thirdRect);
  if (photoCrop.empty() || referenceCrop.empty() || (withThird && thirdRect.area() > 0 && thirdCrop.empty()))
    return false;
  if (light == 128) {
    float v = 0;
    const int32_t r = ultravioletLevel(photoCrop, true, v);
    photoLevel = v;
    if (r == 0 || r == -10304 || withThird) {
      bool answer = r == -10304;
      float w = 0;
      const int32_t rr = ultravioletLevel(referenceCrop, false, w);
      referenceLevel = w;
      if (rr != 0 && !withThird) return false;
      if (withThird && !thirdCrop.empty()) {
        float t = 0;
        ultravioletLevel(thirdCrop, false, t);
        thirdLevel = t;
      }
      if (v != 0 && w != 0 && v - w > 8 && v > uvMinimum) answer = true;
      return answer;
    }
    return false;
  }
  float v = 0;
  const int32_t r = infraredLevel(photoCrop, true, v);
  photoLevel = v;
  if (r == 0 || withThird) {
    float w = 0;
    const int32_t rr = infraredLevel(referenceCrop, false, w);
    referenceLevel = w;
    if (rr == 0 || withThird) return v != 0 && w != 0 && (v - w > 5 || std::fabs(v - w) > 20);
  }
  return false;
}

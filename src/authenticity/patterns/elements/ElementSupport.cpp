/*
 * Reads settings from JSON descriptions and does the rectangle, histogram and template-matching
 * arithmetic that the element checks build on. The functions keep no state and mostly answer bad
 * input with a neutral value (a fallback, 0, an empty rectangle or matrix) rather than an error,
 * so a caller has to test for that value itself. The percentile path runs from an image through
 * Histogram256 to HistogramTails, and the matching path from MatchCoeffNormed to AbsExtreme.
 */
#include "authenticity/patterns/elements/ElementSupport.h"

#include <cmath>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "platform/wintypes.h"

namespace patterns::elements {

int32_t JsonInt(const Json::Value& desc, const char* key, int32_t fallback) {
  if (!desc.isObject()) return fallback;
  const Json::Value* v = desc.find(key, key + std::strlen(key));
  if (v == nullptr) return fallback;
  if (v->isInt()) return v->asInt();
  if (v->isUInt()) return static_cast<int32_t>(v->asUInt());
  if (v->isDouble()) {
    const double d = v->asDouble();
    // The range is tested before the cast because converting an out-of-range double to int32_t is
    // undefined. Values inside it are cut toward zero, so 59.9 gives 59.
    if (!std::isfinite(d) || d > 2147483647.0 || d < -2147483648.0) return fallback;
    return static_cast<int32_t>(d);
  }
  if (v->isBool()) return v->asBool() ? 1 : 0;
  return fallback;
}

bool JsonBool(const Json::Value& desc, const char* key, bool fallback) {
  if (!desc.isObject()) return fallback;
  const Json::Value* v = desc.find(key, key + std::strlen(key));
  if (v == nullptr) return fallback;
  if (v->isBool()) return v->asBool();
  if (v->isNumeric()) return v->asDouble() != 0.0;
  return fallback;
}

double JsonReal(const Json::Value& desc, const char* key, double fallback) {
  if (!desc.isObject()) return fallback;
  const Json::Value* v = desc.find(key, key + std::strlen(key));
  if (v == nullptr || !v->isNumeric()) return fallback;
  return v->asDouble();
}

bool JsonHas(const Json::Value& desc, const char* key) {
  return desc.isObject() && desc.find(key, key + std::strlen(key)) != nullptr;
}

int32_t PpmX(const TRawImageContainer* image) {
  return image != nullptr && image->bmi != nullptr ? image->bmi->bmiHeader.biXPelsPerMeter : 0;
}

int32_t PpmY(const TRawImageContainer* image) {
  return image != nullptr && image->bmi != nullptr ? image->bmi->bmiHeader.biYPelsPerMeter : 0;
}

cv::Point PpmPair(const TRawImageContainer* image) { return {PpmX(image), PpmY(image)}; }

bool HasPixels(const TRawImageContainer* image) {
  return image != nullptr && image->bmi != nullptr && image->bits != nullptr;
}

cv::Rect ScaleRounded(const cv::Rect& r, float factor) {
  auto s = [factor](int32_t v) {
    const float f = std::round(static_cast<float>(v) * factor);
    // Limiting to 1e9 keeps the cast defined and leaves room to add position and size in 32 bits.
    // The four values are rounded separately, so the right edge can shift: x = 1 and width = 1
    // times 1.5 become 2 and 2, ending at 4 and not at 3.
    return f > 1e9f ? 1000000000 : f < -1e9f ? -1000000000 : static_cast<int32_t>(f);
  };
  return {s(r.x), s(r.y), s(r.width), s(r.height)};
}

cv::Rect ClipTo(const cv::Rect& r, int32_t columns, int32_t rows) {
  if (r.width <= 0 || r.height <= 0 || columns <= 0 || rows <= 0) return {};
  return r & cv::Rect(0, 0, columns, rows);
}

void SetAreaIfValid(TAuthenticityImageElement& element, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (top < 0 || bottom <= 0 || left < 0 || right <= 0) return;
  element.Area.left = left;
  element.Area.top = top;
  element.Area.right = right;
  element.Area.bottom = bottom;
}

std::vector<int32_t> Histogram256(const cv::Mat& grey) {
  std::vector<int32_t> hist(256, 0);
  if (grey.empty() || grey.type() != CV_8UC1) return hist;
  for (int32_t y = 0; y < grey.rows; ++y) {
    const uint8_t* row = grey.ptr<uint8_t>(y);
    for (int32_t x = 0; x < grey.cols; ++x) ++hist[row[x]];
  }
  return hist;
}

Tails HistogramTails(const std::vector<int32_t>& hist, int64_t lowCount, int64_t highCount, bool zeroHigh) {
  Tails t;
  const int32_t n = static_cast<int32_t>(hist.size());
  if (n == 0) return t;
  int64_t sum = 0;
  t.lo = n - 1;
  for (int32_t i = 0; i < n; ++i) {
    sum += hist[i];
    // The comparison is strict: with lowCount 10 the level holding the 11th darkest pixel is
    // taken, which lets up to 10 outliers be ignored.
    if (sum > lowCount) {
      t.lo = i;
      break;
    }
  }
  sum = 0;
  t.hi = 0;
  for (int32_t i = n - 1; i >= 0; --i) {
    sum += hist[i];
    if (sum > highCount) {
      t.hi = i;
      break;
    }
  }
  // A flat image at level 120 gets spread 1, a flat black one 0. An all-zero histogram leaves lo
  // at the last bin and hi at 0; the negative spread is then raised to 0 while lo stays there.
  if (t.lo == t.hi && t.lo != 0) t.spread = 1;
  else t.spread = t.hi - t.lo;
  if (t.spread <= 0) {
    t.spread = 0;
    if (zeroHigh) t.hi = 0;
  }
  return t;
}

Tails ImageTails(const cv::Mat& grey, double fraction) {
  const auto count = static_cast<int64_t>(static_cast<double>(grey.total()) * fraction);
  return HistogramTails(Histogram256(grey), count, count);
}

int32_t NonZero(const cv::Mat& grey) {
  if (grey.empty() || grey.channels() != 1) return 0;
  return cv::countNonZero(grey);
}

float AbsExtreme(const cv::Mat& response, cv::Point* location) {
  if (response.empty()) return 0.0f;
  double mn = 0, mx = 0;
  cv::Point pmn, pmx;
  cv::minMaxLoc(response, &mn, &mx, &pmn, &pmx);
  // A strong negative response wins over a weaker positive one: -0.8 against 0.6 returns 0.8 at
  // the minimum. Inverted contrast therefore counts as a match, and the sign is lost to the
  // caller.
  if (std::fabs(mn) > mx) {
    if (location != nullptr) *location = pmn;
    return static_cast<float>(std::fabs(mn));
  }
  if (location != nullptr) *location = pmx;
  return static_cast<float>(mx);
}

cv::Mat MatchCoeffNormed(const cv::Mat& image, const cv::Mat& templ) {
  cv::Mat r;
  if (image.empty() || templ.empty() || templ.cols > image.cols || templ.rows > image.rows ||
      image.type() != templ.type())
    return r;
  cv::matchTemplate(image, templ, r, cv::TM_CCOEFF_NORMED);
  // A flat template or window gives no finite coefficient: count it as 0.
  cv::patchNaNs(r, 0.0);
  return r;
}

cv::Mat BoxBlur(const cv::Mat& image, int32_t size) {
  if (image.empty() || size < 1) return image.clone();
  cv::Mat out;
  cv::blur(image, out, cv::Size(size, size), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
  return out;
}

}  // namespace patterns::elements

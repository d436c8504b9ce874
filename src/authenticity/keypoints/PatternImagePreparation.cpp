// Pattern image preparation of the key-point walk: the search area of a
// pattern on its page image, the cut at the working resolution, its grey
// conversion, and the pattern's mean colour and glare flag.
#include "authenticity/keypoints/PatternImagePreparation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <json/value.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/keypoints/KeyPointsManager.h"
#include "authenticity/patterns/MaskLumData.h"
#include "authenticity/patterns/PatternJsonForms.h"
#include "authenticity/patterns/PatternMasks.h"
#include "dochelpers/imageops/Colour.h"
#include "dochelpers/imageops/Histograms.h"
#include "dochelpers/imageops/Rectangles.h"
#include "dochelpers/imageops/Thresholds.h"

namespace keypoints {
namespace {

constexpr uint32_t kUvLight = 128;
constexpr uint32_t kIrLight = 24;

const Json::Value* Member(const Json::Value& desc, const char* key) {
  return desc.isObject() ? desc.find(key, key + std::strlen(key)) : nullptr;
}

int32_t IntOf(const Json::Value* v, int32_t fallback = 0) {
  if (v == nullptr) return fallback;
  if (v->isBool()) return v->asBool() ? 1 : 0;
  if (v->isInt()) return v->asInt();
  if (v->isUInt()) return static_cast<int32_t>(std::min<uint32_t>(v->asUInt(), 2147483647u));
  if (v->isDouble() && std::isfinite(v->asDouble()) && std::fabs(v->asDouble()) < 2e9)
    return static_cast<int32_t>(v->asDouble());
  return fallback;
}

// A product of description values in pixels, held inside the int range.
int32_t ToPixels(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int32_t>(std::clamp(v, -1e9, 1e9));
}

cv::Mat GreyOfMode(const cv::Mat& image, int32_t mode) {
  cv::Mat grey;
  ConvertToGrayChannel(image, grey, mode);
  return grey;
}

}  // namespace

int32_t HistogramTailSpread(const cv::Mat& grey, int32_t tail, int32_t* lowOut) {
  std::vector<int32_t> hist(256, 0);
  if (grey.empty() || CalcHistogram(grey, hist, 256, 0, 256) != 0) return 0;
  int32_t low = 0;
  int32_t high = 0;
  imageops::PercentileLevels(hist.data(), tail, tail, low, high);
  if (lowOut != nullptr) *lowOut = low;
  if (low == high && low != 0) return 1;
  return high - low < 1 ? 0 : high - low;
}

int32_t selectBestChannel(const cv::Mat& image, int32_t& mode, cv::Mat& out) {
  const auto n = static_cast<int32_t>(0.03 * static_cast<double>(image.total()));
  int32_t best = 1;
  int32_t bestSpread = 0;
  for (int32_t m = 1; m <= 4; ++m) {
    const cv::Mat grey = GreyOfMode(image, m);
    if (grey.empty()) return -1;
    const int32_t spread = HistogramTailSpread(grey, n);
    if (spread > bestSpread) {
      bestSpread = spread;
      best = m;
    }
  }
  mode = best;
  out = GreyOfMode(image, best);
  return out.empty() ? -1 : 0;
}

int32_t ChooseInfraredChannel(const cv::Mat& image, const cv::Rect& place) {
  if (image.empty() || image.channels() != 3) return 1;
  const int32_t d = std::min(place.width, place.height);
  const cv::Rect area =
      cv::Rect(place.x - d / 10, place.y - d / 10, place.width + d / 5, place.height + d / 5) &
      cv::Rect(0, 0, image.cols, image.rows);
  if (area.area() <= 0) return 1;
  std::vector<cv::Mat> planes;
  cv::split(image(area), planes);
  const auto tail = static_cast<int32_t>(0.01 * static_cast<double>(area.area()));
  int32_t bestPlane = 0;
  int32_t bestLow = 256;
  int32_t bestSpread = 0;
  for (int32_t c = 0; c < 3; ++c) {
    int32_t low = 255;
    const int32_t spread = HistogramTailSpread(planes[static_cast<size_t>(c)], tail, &low);
    if (low < bestLow) {
      bestLow = low;
      bestPlane = c;
      bestSpread = spread;
    }
  }
  if (bestSpread <= 30) return 1;
  return 4 - bestPlane;
}

// Small glare spots (red-plane grey above 250, closed with a 3 x 3 kernel,
// at most (resolution / 1000) x (resolution / 2000) / 2 pixels and not the
// whole image) take the grey image's mean; every other pixel stays. A
// bitwise AND of the grey image with the larger of the mask and the mean
// would keep the glare and scramble the rest, so the spots are painted over.
void SuppressSmallGlare(const cv::Mat& image, int32_t resolution, cv::Mat& grey) {
  if (grey.empty() || grey.type() != CV_8UC1) return;
  cv::Mat glare = GreyOfMode(image, 2);
  if (glare.empty() || glare.size() != grey.size()) return;
  cv::threshold(glare, glare, 250, 255, cv::THRESH_BINARY);
  const int64_t count = cv::countNonZero(glare);
  const double limit = (resolution / 1000.0) * (resolution / 2000.0) / 2.0;
  if (count == 0 || static_cast<double>(count) > limit || count == static_cast<int64_t>(glare.total())) return;
  cv::morphologyEx(glare, glare, cv::MORPH_CLOSE, cv::Mat());
  const cv::Scalar mean = cv::mean(grey);
  grey.setTo(cv::Scalar(static_cast<int32_t>(mean[0])), glare);
}

int32_t CKeyPointsManager::preparePatternImage(const Json::Value& desc, cv::Rect& search, cv::Mat& out) {
  const Json::Value* staticFlag = Member(desc, "staticFlag");
  if (staticFlag == nullptr) return -1;
  m_extraObjectsFlag = true;
  const bool hd = Member(desc, "hdPattern") != nullptr;
  const double e = hd ? 1.0 : m_imageResolution / 1000.0;
  if (e <= 0.0) return -1;
  const int32_t fixed = IntOf(staticFlag);
  const cv::Rect r = patterns::ReadRectFromJson(desc, "rect");
  // Stored descriptions come from outside: a place beyond any page is refused.
  for (int32_t v : {r.x, r.y, r.width, r.height})
    if (v < -1000000 || v > 1000000) return -1;
  const int32_t id = IntOf(Member(desc, "id"));
  const uint32_t light = static_cast<uint32_t>(IntOf(Member(desc, "light")));
  int32_t top = 0;
  const int32_t pageMm = static_cast<int32_t>(m_pageImage.rows / e);
  if (hd) {
    top = std::max(m_workImage.rows, r.y + r.height) - r.height - r.y;
  } else {
    int32_t y0 = r.y;
    const auto teach = m_teachPageImages.find(id);
    if (light == kUvLight && teach != m_teachPageImages.end() && !teach->second.empty())
      y0 = pageMm - (teach->second.rows / 8 - r.y);
    top = std::max(pageMm, y0 + r.height) - r.height - y0;
  }
  const int32_t m = IntOf(Member(desc, "templateMatching")) != 0 ? 1 : 0;
  search = cv::Rect(ToPixels((static_cast<double>(r.x) - 9 * m - 6) * e),
                    ToPixels((static_cast<double>(top) - 9 * m - 6) * e),
                    ToPixels((static_cast<double>(r.width) + (m != 0 ? 30 : 12)) * e),
                    ToPixels((static_cast<double>(r.height) + (m != 0 ? 30 : 12)) * e));
  if (search.width <= 0 || search.height <= 0) return -1;
  int32_t resolution = 0;
  if (!hd) resolution = (std::min(r.width, r.height) <= 30 || static_cast<int64_t>(r.width) * r.height <= 1200) ? 8000 : 4000;
  if (fixed == 0) {
    const Json::Value* floating = Member(desc, "floatingRects");
    const cv::Rect page(0, 0, m_workImage.cols, m_workImage.rows);
    if (floating != nullptr && floating->isString() && !floating->asString().empty()) {
      int32_t q[4];
      patterns::readIntQuadFromJson(desc, "floatingRects", q);
      cv::Rect area(q[0], q[1], q[2] - q[0], q[3] - q[1]);
      const int32_t height = hd ? m_pageImage.rows : pageMm;
      area.y = std::max(height, area.y + area.height) - area.height - area.y;
      if (!hd) ScaleRect(area, static_cast<float>(e));
      search = area & page;
    } else {
      search = page;
    }
    resolution = 8000;
  }
  if (const Json::Value* v = Member(desc, "resolution")) resolution = IntOf(v);
  const Json::Value* channel = Member(desc, "channel");
  if (channel == nullptr) return -1;
  if (light == kUvLight) {
    m_workImage = m_workImage.clone();
    const auto margin = static_cast<int32_t>(e + e);
    patterns::ZeroImageMargins(m_workImage, margin, margin, margin, margin);
  }
  if (IntOf(Member(desc, "checkExtraObjects")) == 0) m_extraObjectsFlag = false;
  return cutPatternImage(search, resolution, IntOf(channel), out);
}

int32_t CKeyPointsManager::cutPatternImage(cv::Rect& search, int32_t resolution, int32_t mode, cv::Mat& out) {
  const cv::Mat& page = m_workImage;
  if (page.empty()) return -1;
  const cv::Rect bounds(0, 0, page.cols, page.rows);
  cv::Mat cut;
  if ((search & bounds) != search) {
    cv::Rect s = search;
    const int32_t left = std::max(0, -s.x);
    const int32_t topCut = std::max(0, -s.y);
    const int32_t right = std::max(0, s.x + s.width - page.cols);
    const int32_t bottom = std::max(0, s.y + s.height - page.rows);
    s &= bounds;
    if (s.area() <= 0) return -1;
    const cv::Mat inside = page(s);
    const cv::Scalar fill = cv::mean(inside) * 0.8;
    cv::copyMakeBorder(inside, cut, topCut, bottom, left, right, cv::BORDER_CONSTANT, fill);
    search = s;
  } else {
    if (search.area() <= 0) return -1;
    cut = page(search).clone();
  }
  const double s = m_imageResolution != 0 ? static_cast<double>(resolution) / m_imageResolution : 0.0;
  if (std::fabs(s) < 2.220446e-16) return -1;
  const cv::Size size(static_cast<int32_t>(cut.cols * s), static_cast<int32_t>(cut.rows * s));
  if (size.width != 0 && size.height != 0) cv::resize(cut, cut, size, 0, 0, cv::INTER_LINEAR);
  m_glareFlag = false;
  if ((!m_docWholePageLum && m_extraObjectsFlag) || m_wholePageLumFound) patterns::HasBrightGlare(cut, m_glareFlag, 7);
  m_colourValid = true;
  int32_t share = 50;
  if (m_currentLight == kUvLight) {
    patterns::LockedMaskLum data;
    const cv::Mat& mask = data->m_maskLum;
    if (!mask.empty()) {
      cv::Rect r = search;
      if (r.area() > 0) ScaleRect(r, 4000.0f / static_cast<float>(m_imageResolution));
      r &= cv::Rect(0, 0, mask.cols, mask.rows);
      // Outside the mask there is nothing to count; the share stays 50.
      if (r.area() > 0) share = static_cast<int32_t>(100 * static_cast<int64_t>(cv::countNonZero(mask(r))) / r.area());
    }
  }
  if (cut.channels() == 3) {
    int32_t useMode = mode;
    if (m_currentLight == kIrLight) {
      const cv::Rect centre(static_cast<int32_t>(cut.cols * 0.3), static_cast<int32_t>(cut.rows * 0.3),
                            static_cast<int32_t>(cut.cols * 0.4), static_cast<int32_t>(cut.rows * 0.4));
      useMode = ChooseInfraredChannel(cut, centre);
      cut = GreyOfMode(cut, useMode);
    }
    out = GreyOfMode(cut, useMode);
    if (out.empty()) return -1;
    if (m_currentLight == kUvLight && m_imageResolution >= 17701 && m_imageResolution <= 21499 && cut.channels() == 3)
      SuppressSmallGlare(cut, resolution, out);
  } else {
    out = cut.clone();
  }
  return measurePatternColour(cut, out, share);
}

int32_t CKeyPointsManager::measurePatternColour(const cv::Mat& cut, cv::Mat& grey, int32_t share) {
  if (cut.empty() || grey.empty()) return -1;
  if (m_imageResolution > 30000) cv::boxFilter(grey, grey, -1, cv::Size(3, 3));
  int32_t level = 0;
  ImageIsodataThreshold(grey, &level, 256);
  const cv::Mat g2 = GreyOfMode(cut, 1);
  if (g2.size() != grey.size()) return -1;
  const cv::Rect centre(static_cast<int32_t>(grey.cols * 0.1), static_cast<int32_t>(grey.rows * 0.1),
                        static_cast<int32_t>(grey.cols * 0.8), static_cast<int32_t>(grey.rows * 0.8));
  const auto n = static_cast<int32_t>(centre.width * centre.height * 0.03);
  const int32_t c1 = centre.area() > 0 ? HistogramTailSpread(grey(centre), n) : 0;
  const int32_t c2 = centre.area() > 0 ? HistogramTailSpread(g2(centre), n) : 0;
  cv::Mat f = c2 > 1.2 * c1 ? g2.clone() : grey.clone();
  const int64_t pixels = static_cast<int64_t>(f.total());
  if (m_currentLight == kUvLight) {
    patterns::BinarizeLuminescence(share, 70, f, 35);
  } else {
    cv::Mat otsu = f.clone();
    ThresholdInPlaceGetLevel(otsu, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    if (level == 0) cv::threshold(f, f, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    else cv::threshold(f, f, level, 255, cv::THRESH_BINARY);
    cv::bitwise_and(f, otsu, f);
  }
  const int64_t set = cv::countNonZero(f);
  if (set == 0) return 0;
  auto meanOf = [&](const cv::Mat& plane) {
    cv::Mat masked;
    cv::bitwise_and(plane, f, masked);
    std::vector<int32_t> hist(256, 0);
    CalcHistogram(masked, hist, 256, 0, 256);
    hist[0] -= static_cast<int32_t>(pixels - set);
    float mean = 0.0f;
    HistogramMeanOfVector(hist, &mean, 0, 256);
    return static_cast<uint8_t>(std::clamp(mean, 0.0f, 255.0f));
  };
  if (cut.channels() > 1) {
    for (int32_t m = 2; m <= 4; ++m) m_patternColour[static_cast<size_t>(m - 2)] = meanOf(GreyOfMode(cut, m));
  } else {
    m_patternColour.fill(meanOf(cut));
  }
  return 0;
}

}  // namespace keypoints

#include "authenticity/patterns/elements/TextLuminiscence.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "authenticity/patterns/PatternSimilarity.h"
#include "authenticity/patterns/elements/ElementSupport.h"
#include "common/log/function_scope.h"
#include "dochelpers/imageops/Colour.h"
#include "dochelpers/imageops/Histograms.h"
#include "dochelpers/imageops/Rectangles.h"
#include "procmgr/container_queries.h"

namespace patterns {

using namespace elements;

namespace {

const TDocVisualExtendedInfo* VisualInfo(const TResultContainerList* list) {
  for (TResultContainer* c : rclhelp::findContainersInList(list, kTypeVisualExtended))
    if (c->buffer != nullptr) return reinterpret_cast<const TDocVisualExtendedInfo*>(c->buffer);
  return nullptr;
}

cv::Rect Grown(const cv::Rect& r, double by) {
  const auto g = static_cast<int32_t>(by);
  return {r.x - g / 2, r.y - g / 2, r.width + g, r.height + g};
}

cv::Rect FromTRect(const TRect& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

template <typename F>
void ForEachSymbol(const TDocVisualExtendedField& field, F f) {
  if (field.StringsResult == nullptr) return;
  for (int32_t i = 0; i < field.StringsCount; ++i) {
    const TStringResultSDK& line = field.StringsResult[i];
    if (line.StringResult == nullptr) continue;
    for (uint32_t k = 0; k < line.SymbolsCount; ++k) {
      const TSymbolResult& s = line.StringResult[k];
      const TRect r = s.SymbolRect;
      if (r.left < 0 || r.top < 0 || r.right < 0 || r.bottom < 0) continue;
      const uint32_t p = s.CandidatesCount > 0 ? s.ListOfCandidates[0].SymbolProbability : 0;
      if (p < 90) continue;
      f(FromTRect(r));
    }
  }
}

}  // namespace

int32_t HueDistance(int32_t expected, int32_t measured) {
  const int64_t d = std::llabs(static_cast<int64_t>(expected) - measured);
  return static_cast<int32_t>(std::clamp<int64_t>(std::min<int64_t>(d, 360 - d), INT32_MIN, INT32_MAX));
}

int32_t HueProbability(int32_t expected, int32_t dispersion, int32_t measured) {
  const int64_t d = std::llabs(static_cast<int64_t>(expected) - measured);
  const int64_t tol = std::max(dispersion, 60);
  return (d <= tol || d >= 360 - tol) ? 100 : 0;
}

CTextLuminiscence::CTextLuminiscence(const cv::Mat& uv, double pixelsPerMm, TAuthenticityImageElement* slots,
                                     int32_t slot)
    : uvImage(uv), resolution(pixelsPerMm), elements(slots), slotIndex(slot) {}

cv::Rect CTextLuminiscence::fieldRect(const TDocVisualExtendedField& field) const {
  const cv::Rect f = FromTRect(field.FieldRect);
  return {f.x, FlipY(f.y, f.height, uvImage.rows), f.width, f.height};
}

bool CTextLuminiscence::orientSymbol(const cv::Rect& field, const cv::Rect& symbol, cv::Rect& out) const {
  const auto s = static_cast<int32_t>(resolution);
  if (field.width < s || field.height < s) return false;
  if (field.width * 3 < field.height) {
    out = cv::Rect(field.x + field.width - symbol.y - symbol.height, field.y + field.height - symbol.x - symbol.width,
                   symbol.height, symbol.width);
  } else {
    out = symbol + field.tl();
  }
  out = ClipTo(out, uvImage);
  return out.width >= s && out.height >= s;
}

std::vector<cv::Rect> CTextLuminiscence::symbolRects(const TDocVisualExtendedField& field, double grow) const {
  std::vector<cv::Rect> rects;
  const cv::Rect f = fieldRect(field);
  ForEachSymbol(field, [&](const cv::Rect& symbol) {
    if (symbol.width < 10 || symbol.height < 10) return;
    cv::Rect placed = f.width * 3 < f.height
                          ? cv::Rect(f.x + f.width - symbol.y - symbol.height, f.y + f.height - symbol.x - symbol.width,
                                     symbol.height, symbol.width)
                          : symbol + f.tl();
    rects.push_back(Grown(placed, grow));
  });
  return rects;
}

int32_t CTextLuminiscence::averageHue(const cv::Mat& colour, const cv::Mat& grey) {
  if (colour.empty() || grey.empty() || grey.type() != CV_8UC1) return -1;
  int32_t t = 0;
  ImageIsodataThreshold(grey, &t, 256);
  cv::Mat mask;
  if (t + 15 == 0) cv::threshold(grey, mask, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  else cv::threshold(grey, mask, t + 15, 255, cv::THRESH_BINARY);
  cv::Mat under;
  grey.copyTo(under, mask);
  if (cv::countNonZero(under) > 0.7 * static_cast<double>(mask.total())) cv::bitwise_not(mask, mask);
  std::vector<int32_t> hist;
  if (colour.channels() == 3) {
    cv::Mat masked = cv::Mat::zeros(colour.size(), colour.type());
    colour.copyTo(masked, mask);
    int32_t count = 0;
    // The histogram answers -1 also when too few hued pixels are clearly
    // coloured, with the histogram filled: the pixels it counted still give
    // the field its hue. Only a histogram that counted nothing has none.
    CalcHueHistogram(masked, count, hist);
    if (count == 0 || hist.size() != 256) return -1;
  } else {
    hist = Histogram256(colour);
    hist[0] -= static_cast<int32_t>(mask.total()) - cv::countNonZero(mask);
    hist[0] = std::max(hist[0], 0);
  }
  int64_t total = 0, sum = 0;
  for (int32_t i = 0; i < 256; ++i) {
    total += hist[i];
    sum += static_cast<int64_t>(hist[i]) * i;
  }
  if (total == 0) return -1;
  const auto m = static_cast<int32_t>(sum / total);
  int64_t c = 0, b = 0, a = 0;
  for (int32_t i = std::max(0, m - 10); i <= std::min(255, m + 9); ++i) c += hist[i];
  for (int32_t i = 0; i <= 9; ++i) b += hist[i];
  for (int32_t i = 246; i <= 255; ++i) a += hist[i];
  if (c >= b || c >= a) return m * 360 / 255;
  int64_t wsum = 0, wcount = 0;
  for (int32_t i = 226; i <= 255; ++i) {
    wsum += static_cast<int64_t>(hist[i]) * i;
    wcount += hist[i];
  }
  for (int32_t i = 0; i <= 29; ++i) {
    wsum += static_cast<int64_t>(hist[i]) * (i + 255);
    wcount += hist[i];
  }
  if (wcount == 0) return -1;
  int64_t mean = wsum / wcount;
  if (mean > 255) mean -= 255;
  return static_cast<int32_t>(mean * 360 / 255);
}

void CTextLuminiscence::CheckTextFieldColor(const TDocVisualExtendedField* field, Json::Value& desc, bool teach,
                                            common::log::function_scope& log) {
  if (!JsonHas(desc, "hue") || !JsonHas(desc, "hueDisp") || field == nullptr || elements == nullptr ||
      slotIndex < 0 || slotIndex > 15)
    return;
  std::vector<cv::Rect> rects = symbolRects(*field, 1.5 * resolution);
  if (rects.empty()) return;
  cv::Rect u = rects.front();
  for (size_t i = 1; i < rects.size(); ++i) MergeRectsIfNear(u, rects[i], static_cast<int32_t>(resolution));
  if (u.area() < 1600) return;
  const cv::Rect inside = ClipTo(u, uvImage);
  if (inside.empty() || uvImage.type() != CV_8UC3) return;
  const cv::Mat crop = uvImage(inside);
  cv::Mat grey;
  ConvertToGrayChannel(crop, grey, JsonInt(desc, "channel", 1));
  const int32_t h = averageHue(crop, grey);
  const int32_t expected = JsonInt(desc, "hue"), dispersion = JsonInt(desc, "hueDisp");
  const int32_t d = HueDistance(expected, h);
  // A field without one coloured pixel shows no hue at all, so it cannot show
  // the expected one; the -1 must not count as a hue near 0 degrees.
  int32_t prob = h < 0 ? 0 : HueProbability(expected, dispersion, h);
  log.log("CTextLuminiscence::CheckTextFieldColor, average color {}", h);
  if (teach) {
    desc["hueDisp"] = std::max<int64_t>(dispersion, static_cast<int64_t>(d) + 1);
    prob = 100;
  }
  TAuthenticityImageElement& slot = elements[slotIndex];
  if (static_cast<uint32_t>(prob) < slot.PercentValue) slot.PercentValue = static_cast<uint32_t>(prob);
  const cv::Rect flipped(u.x, FlipY(u.y, u.height, uvImage.rows), u.width, u.height);
  cv::Rect area = flipped;
  if (slot.Area.right - slot.Area.left > 0)
    area |= cv::Rect(slot.Area.left, slot.Area.top, slot.Area.right - slot.Area.left, slot.Area.bottom - slot.Area.top);
  SetAreaIfValid(slot, area.x, area.y, area.x + area.width, area.y + area.height);
  const int32_t t = JsonInt(desc, "threshOk");
  auto fail = [&]() {
    slot.ElementResult = kFailed;
    slot.ElementDiagnose = 26;
    AuthenticityElement::AddArea(slot, TRect{flipped.x, flipped.y, flipped.x + flipped.width, flipped.y + flipped.height});
  };
  if (prob < static_cast<int64_t>(t) - 10) fail();
  else if (prob >= t && slot.ElementResult == kNotDone) {
    slot.ElementResult = kPassed;
    slot.ElementDiagnose = 1;
    slot.PercentValue = static_cast<uint32_t>(prob);
  } else if (prob < t && slot.ElementResult != kFailed) {
    fail();
  }
}

void CTextLuminiscence::measureContrast(cv::Mat& grey, int32_t& a, int32_t& b) {
  a = b = 0;
  if (grey.empty() || grey.type() != CV_8UC1) return;
  std::vector<int32_t> hist = Histogram256(grey);
  hist[0] = 0;
  const auto one = static_cast<int64_t>(static_cast<double>(grey.total()) * 0.01);
  const Tails t = HistogramTails(hist, one, one);
  if (t.spread <= 0) return;
  int32_t g = 0;
  ImageIsodataThreshold(grey, &g, 256);
  const double h = 0.95 * t.hi;
  if (1.05 * t.lo >= g || g >= h || (t.spread <= 29 && t.hi < 40)) {
    b = static_cast<int32_t>(h);
  } else if (t.spread > 200) {
    a = 255;
  } else {
    std::vector<int32_t> w(250, 0);
    for (int32_t i = 0; i < 250; ++i)
      for (int32_t k = i; k < i + 5; ++k) w[i] += hist[k];
    float m1 = 0, m2 = 0;
    if (HistogramMeanOfVector(w, &m1, t.lo, g) != 0 || HistogramMeanOfVector(w, &m2, g, std::min(t.hi, 250)) != 0) {
      a = 0;
    } else {
      b = static_cast<int32_t>(m2 + 0.5f);
      a = b - static_cast<int32_t>(m1 + 0.5f);
      if (a < 21) a = 0;
    }
  }
  cv::threshold(grey, grey, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
}

bool CTextLuminiscence::isBluishWhite(const cv::Mat& colour, const cv::Mat& mask) {
  if (colour.empty() || colour.type() != CV_8UC3 || mask.size() != colour.size() || mask.type() != CV_8UC1) return false;
  cv::Mat green, blue;
  cv::extractChannel(colour, green, 1);
  cv::extractChannel(colour, blue, 0);
  cv::bitwise_and(green, mask, green);
  cv::bitwise_and(blue, mask, blue);
  const int32_t n = cv::countNonZero(mask);
  // More than a third of the crop: a mask of exactly a third is not enough.
  if (3 * static_cast<int64_t>(n) <= static_cast<int64_t>(colour.total())) return false;
  const int32_t bright = cv::countNonZero(green >= 170), blueTop = cv::countNonZero(blue >= 250);
  return bright > 0.5 * n && blueTop > 0.5 * n;
}

void CTextLuminiscence::searchField(const TDocVisualExtendedField& field, std::vector<cv::Rect>& found) {
  const auto s = static_cast<int32_t>(resolution);
  const cv::Rect whole = ClipTo(fieldRect(field), uvImage);
  cv::Rect f;
  bool first = true;
  ForEachSymbol(field, [&](const cv::Rect& symbol) {
    cv::Rect placed;
    if (!orientSymbol(whole, symbol, placed)) return;
    placed = ClipTo(Grown(placed, 2.0 * s), uvImage);
    if (first) f = placed;
    else MergeRectsIfNear(f, placed, s);
    first = false;
  });
  f = ClipTo(f, uvImage);
  const bool fieldValid = f.x >= 0 && f.y >= 0 && f.width >= s && f.height >= s;
  std::vector<cv::Rect> rects = symbolRects(field, 1.5 * resolution);
  if (fieldValid) rects.push_back(f);
  for (const cv::Rect& raw : rects) {
    const cv::Rect r = ClipTo(raw, uvImage);
    if (r.width < s || r.height < s) continue;
    cv::Mat level = lightness(r).clone();
    int32_t a = 0, b = 0;
    measureContrast(level, a, b);
    if (a >= 61) {
      if (isBluishWhite(uvImage(r), level)) found.push_back(r);
    } else if (a >= 21 && fieldValid) {
      auto side = [&](const cv::Rect& q, int32_t& sa, int32_t& sb) {
        const cv::Rect c = ClipTo(q, uvImage);
        sa = a;
        sb = b;
        if (c.size() != q.size()) return;
        cv::Mat m = lightness(c).clone();
        measureContrast(m, sa, sb);
        if (sa == 0 && sb == 0) sa = a;
      };
      int32_t aa = a, ab = b, ba = a, bb = b;
      if (r.y - r.height >= 1) side(cv::Rect(r.x, r.y - r.height, r.width, r.height), aa, ab);
      if (r.y + 2 * r.height <= uvImage.rows) side(cv::Rect(r.x, r.y + r.height, r.width, r.height), ba, bb);
      const bool darkSide = (aa == 0 && b - ab > 20) || (ba == 0 && b - bb > 20);
      if (darkSide && isBluishWhite(uvImage(r), level)) found.push_back(f);
    }
  }
}

int32_t CTextLuminiscence::findLuminescentSymbolAreas(const TResultContainerList* list, const cv::Mat& lumMask,
                                                      std::vector<cv::Rect>& rects) {
  (void)lumMask;  // the search does not consult the luminescence mask
  if (lightness.empty() && !uvImage.empty() && uvImage.channels() == 3)
    SplitHls(uvImage, hue, lightness, saturation);
  const TDocVisualExtendedInfo* info = VisualInfo(list);
  if (info == nullptr || info->pArrayFields == nullptr || lightness.empty()) return 0;
  for (uint32_t i = 0; i < info->nFields; ++i) {
    const size_t before = rects.size();
    searchField(info->pArrayFields[i], rects);
    if (rects.size() > before) rects.push_back(fieldRect(info->pArrayFields[i]));
  }
  MergeNearRects(rects, 1);
  return 0;
}

}  // namespace patterns

#include "halvorex/photo_masks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "halvorex/authenticity.h"
#include "halvorex/check_support.h"
#include "halvorex/color_points.h"
#include "halvorex/ipp_call.h"
#include "halvorex/ippi_measures.h"

namespace halvorex {

namespace {

#include "halvorex/photo_masks.inc"

int32_t RoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

void ResetList(TMaskList& list) {
  list.count = list.weakCount = 0;
  list.bounds = TRect{0, 0, 0, 0};
}

}  // namespace

const char* PhotoMaskName(int32_t kind) {
  for (const auto& m : kPhotoMasks)
    if (m.kind == kind) return m.name;
  return nullptr;
}

bool LoadPhotoMask(const char* name, PhotoMask& mask) {
  if (!name) return false;
  for (const auto& m : kPhotoMasks) {
    if (std::strcmp(m.name, name) != 0) continue;
    mask.kind = m.kind;
    mask.size = IppiSize{m.width, m.height};
    mask.pixels.resize(size_t(m.width) * size_t(m.height));
    for (int32_t y = 0; y < m.height; ++y)
      std::memcpy(mask.pixels.data() + size_t(m.height - 1 - y) * size_t(m.width), m.pixels + size_t(y) * m.width,
                  size_t(m.width));
    return true;
  }
  return false;
}

int32_t FindMaskMatches(const ImageView& image, const PhotoMask& mask, IppiRect rect, int32_t strong, int32_t drop,
                        int32_t radius, TMaskList* list) {
  if (!image.data || mask.pixels.empty() || !list) return -1;
  ResetList(*list);
  list->maskWidth = mask.size.width;
  list->maskHeight = mask.size.height;
  const int32_t mw = mask.size.width, mh = mask.size.height;
  // The rectangle is clipped to the image: a negative origin moves to 0
  // and the rectangle keeps its far edge, so no column or row right of or
  // below the caller's rectangle is searched.
  if (rect.x < 0) rect.width += rect.x, rect.x = 0;
  if (rect.y < 0) rect.height += rect.y, rect.y = 0;
  rect.width = std::min(rect.width, image.size.width - rect.x);
  rect.height = std::min(rect.height, image.size.height - rect.y);
  if (rect.width < mw || rect.height < mh) return -2;
  const IppiSize map{rect.width - mw + 1, rect.height - mh + 1};
  cv::Mat corr(map.height, map.width, CV_8UC1);
  int32_t st = ippMatchTemplate_8u_C1R(image.data, image.step, &image.size, &rect, mask.pixels.data(), mw, &mask.size,
                                       corr.data, int32_t(corr.step), nullptr, nullptr, nullptr);
  if (st != 0) return st;
  const int32_t r = radius > 0 ? radius : 5;
  int32_t T = strong;
  bool first = true;
  while (list->count + list->weakCount < kMaxMaskMatches) {
    Ipp8u v = 0;
    int ix = 0, iy = 0;
    st = IppCall(HX_IPP(ippiMaxIndx_8u_C1R), corr.data, int(corr.step), map, &v, &ix, &iy);
    if (st != 0) return st;
    const double p = v / 2.55;
    if (first) {
      const int32_t P = RoundEven(p);
      if (P - drop > strong) T = P - drop;
      first = false;
    }
    const int32_t my = rect.height - mh - iy;
    TMaskMatch m{};
    m.x = rect.x + ix + mw / 2;
    m.y = rect.y + my + mh / 2;
    m.score = RoundEven(p);
    if (p >= T) {
      list->raw[list->count++] = m;
    } else if (p >= 55) {
      list->raw[list->count + list->weakCount++] = m;
    } else {
      break;
    }
    TRect& b = list->bounds;
    if (list->count + list->weakCount == 1) {
      b = TRect{m.x, m.y, m.x, m.y};
    } else {
      b.left = std::min(b.left, m.x), b.right = std::max(b.right, m.x);
      b.top = std::min(b.top, m.y), b.bottom = std::max(b.bottom, m.y);
    }
    cv::ellipse(corr, cv::Point(ix, iy), cv::Size(r, r), 0, 0, 360, cv::Scalar(0), cv::FILLED);
  }
  for (int32_t i = 0; i < list->count; ++i) {
    int32_t pick = -1;
    for (int32_t k = 0; k < list->count; ++k) {
      const int32_t x = list->raw[k].x;
      if (i > 0 && x <= list->sorted[i - 1].x) continue;
      if (pick < 0 || x < list->raw[pick].x) pick = k;
    }
    list->sorted[i] = list->raw[pick < 0 ? i : pick];
  }
  return list->count > 0 ? 0 : 1;
}

namespace {

// The first mask of the names with strong matches, else the one whose best
// weak match scores highest.
void SearchBand(const ImageView& strip, IppiRect rect, std::initializer_list<const char*> names, TMaskList& out) {
  TMaskList trial;
  bool haveWeak = false;
  int32_t bestWeak = -1;
  TMaskList weak{};
  for (const char* name : names) {
    PhotoMask mask;
    if (!LoadPhotoMask(name, mask)) continue;
    trial = TMaskList{};
    if (FindMaskMatches(strip, mask, rect, 70, 15, 10, &trial) < 0) continue;
    trial.maskKind = mask.kind;
    if (trial.count > 0) {
      out = trial;
      return;
    }
    if (trial.weakCount > 0 && trial.raw[0].score > bestWeak) {
      bestWeak = trial.raw[0].score;
      weak = trial;
      haveWeak = true;
    }
  }
  if (haveWeak) out = weak;
}

}  // namespace

int32_t FindPhotoEdgeMasks(const ImageView& strip, TMaskList* lower, TMaskList* upper) {
  if (!lower || !upper) return kAuthMissingArgument;
  if (!strip.data || strip.size.width < 1 || strip.size.height < 1) return kAuthBadSize;
  const int32_t W = strip.size.width, H = strip.size.height;
  *lower = TMaskList{};
  lower->maskKind = 2;
  *upper = TMaskList{};
  upper->maskKind = 4;
  SearchBand(strip, IppiRect{0, H / 5, W, H}, {"1downer", "2downer", "1down", "2down"}, *lower);
  const int32_t h = lower->count > 0 ? lower->bounds.top : H - H / 5;
  SearchBand(strip, IppiRect{0, 0, W, h}, {"1upper", "2upper"}, *upper);
  return 0;
}

void SaveMatchesPicture(const ImageView& image, int32_t bits, std::initializer_list<MarkedMatches> lists,
                        const std::string& name) {
  if (!SaveDebugImages() || !image.data || image.size.width < 1 || image.size.height < 1) return;
  if (bits != 8 && bits != 24) return;
  cv::Mat stored(image.size.height, image.size.width, bits == 8 ? CV_8UC1 : CV_8UC3, const_cast<uint8_t*>(image.data),
                 size_t(image.step));
  cv::Mat picture;
  cv::flip(stored, picture, 0);
  if (picture.channels() == 1) cv::cvtColor(picture, picture, cv::COLOR_GRAY2BGR);
  for (const MarkedMatches& marked : lists) {
    if (!marked.list) continue;
    const TMaskList& l = *marked.list;
    const int32_t n = std::min(l.count + l.weakCount, kMaxMaskMatches);
    for (int32_t i = 0; i < n; ++i) {
      const TMaskMatch& m = l.raw[i];
      const bool strong = i < l.count;
      const PenColour& p = strong ? marked.strong : marked.weak;
      const PenColour& d = strong ? marked.dot : marked.weak;
      const cv::Scalar pen(p.b, p.g, p.r);
      if (m.x >= 0 && m.x < picture.cols && m.y >= 0 && m.y < picture.rows)
        picture.at<cv::Vec3b>(m.y, m.x) = cv::Vec3b(d.b, d.g, d.r);
      cv::circle(picture, cv::Point(m.x, m.y), 10, pen, 1);
      cv::putText(picture, std::to_string(m.score) + " (" + std::to_string(i + 1) + ")",
                  cv::Point(m.x + 11, m.y + 11), cv::FONT_HERSHEY_PLAIN, 0.8, pen, 1);
    }
  }
  cv::flip(picture, picture, 0);
  SaveDebugImage(picture.data, int32_t(picture.step), picture.cols, picture.rows, 24, name, false);
}

bool CheckMasksIRVisibility(const ImageView& infrared, const PhotoMask* mask, const TMaskList* list, bool top,
                            int32_t* score) {
  if (!infrared.data || !mask || !list || !score) return true;
  const TRect& b = list->bounds;
  const int32_t c = b.bottom - b.top + list->maskHeight, e = b.right - b.left + list->maskWidth;
  IppiRect rect{std::max(0, b.left - c), std::max(0, b.top - c), 2 * c + e, 3 * c};
  rect.width = std::min(rect.width, infrared.size.width - rect.x);
  rect.height = std::min(rect.height, infrared.size.height - rect.y);
  TMaskList local{};
  FindMaskMatches(infrared, *mask, rect, 70, 15, 10, &local);
  if (local.count + local.weakCount > 0)
    SaveMatchesPicture(infrared, 8, {{&local, kPenLime, kPenBlack, kPenGray}},
                       top ? "FindMasks_IR_Top.bmp" : "FindMasks_IR_Left.bmp");
  if (local.count > 0) {
    *score = local.raw[0].score;
    return false;
  }
  return true;
}

bool DominantHueUnderMask(const ImageView& colour, const PhotoMask& mask, TMaskMatch& match, int32_t window) {
  if (!colour.data || mask.pixels.empty()) return false;
  const int32_t mw = mask.size.width, mh = mask.size.height;
  const int32_t x0 = match.x - mw / 2, y0 = match.y - mh / 2;
  if (x0 < 0 || y0 < 0 || x0 + mw > colour.size.width || y0 + mh > colour.size.height) return false;
  int32_t hist[100] = {}, n = 0;
  for (int32_t j = 0; j < mh; ++j) {
    const uint8_t* mrow = mask.pixels.data() + size_t(mh - 1 - j) * size_t(mw);
    const uint8_t* row = colour.data + int64_t(colour.size.height - 1 - (y0 + j)) * colour.step;
    for (int32_t i = 0; i < mw; ++i) {
      if (mrow[i] >= 128) continue;
      const uint8_t* px = row + (x0 + i) * 3;
      int32_t H = 0, S = 0, V = 0;
      RGBToHSV_Percent(px[2], px[1], px[0], H, S, V);
      if (S > 15 && V > 40 && H >= 0 && H <= 99) ++hist[H], ++n;
    }
  }
  // No coloured pixel under the lines: no hue to report.
  if (n == 0) return false;
  const int32_t h0 = int32_t(std::max_element(hist, hist + 100) - hist), m = hist[h0];
  if (m < n / 3.0) {
    for (int32_t k = 0; k < window; ++k) hist[((h0 - window / 2 + k) % 100 + 100) % 100] = 0;
    if (*std::max_element(hist, hist + 100) > n / 3.0) return false;
  }
  match.hue = h0;
  return true;
}

namespace {

// The mean hue of a row's strong matches on the circle of 100; false when
// no match gives a hue.
bool RowHue(const ImageView& colour, const PhotoMask& mask, TMaskList& list, int32_t t, int32_t& hue) {
  int32_t sum = 0, n = 0;
  for (int32_t i = 0; i < std::min(list.count, kMaxMaskMatches) && n < kMaxMaskMatches; ++i) {
    if (!DominantHueUnderMask(colour, mask, list.sorted[i], t)) continue;
    const int32_t h = list.sorted[i].hue;
    sum += h < 50 ? h + 100 : h;
    ++n;
  }
  if (n == 0) return false;
  hue = RoundEven(double(sum) / n);
  if (hue >= 100) hue -= 100;
  return true;
}

}  // namespace

bool CompareMaskHues(const ImageView& colour, const PhotoMask* lowerMask, const PhotoMask* upperMask,
                     TMaskList* lower, TMaskList* upper, int32_t t, int32_t* distance) {
  int32_t a = 100, b = 50;
  if (lower) {
    if (!lowerMask || !RowHue(colour, *lowerMask, *lower, t, a)) return false;
    a = a == 0 ? 99 : a - 1;
    lower->hue = a;
  }
  if (upper) {
    if (!upperMask || !RowHue(colour, *upperMask, *upper, t, b)) return false;
    upper->hue = b;
  }
  int32_t d = std::abs(a - b);
  if (d > 50) d = 100 - d;
  if (distance) *distance = d;
  return t >= d;
}

}  // namespace halvorex

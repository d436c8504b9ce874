// The colour filter of a text field: ink and background colours are
// estimated around every recognised symbol, reduced to the classifier's
// eight foreground and eight background points, and the region is
// classified with them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "halvorex/color_filters.h"
#include "halvorex/color_points.h"
#include "halvorex/ipp_call.h"
#include "halvorex/ippi_aply.h"
#include "halvorex/ippi_measures.h"

namespace halvorex {

namespace {

constexpr int32_t kInf = 256;

// The two colour spaces of the integer points.
struct RgbSpace {
  static uint8_t& Valid(TPointInf_32s& p) { return p.RGBisValidity; }
  static int32_t* Ch(TPointInf_32s& p) { return &p.R; }
  static int32_t* K(TPointInf_32s& p) { return &p.kR; }
  static int32_t Distance(const TPointInf_32s& a, const TPointInf_32s& b) {
    return getRGBdistanceE_KoefKoef_32s(a.R, a.G, a.B, b.R, b.G, b.B, a.kR, a.kG, a.kB, b.kR, b.kG, b.kB);
  }
  static int32_t Radius(int32_t T) { return 2 * T / 3; }
  static constexpr bool kHue = false;
};
struct HlsSpace {
  static uint8_t& Valid(TPointInf_32s& p) { return p.HLSisValidity; }
  static int32_t* Ch(TPointInf_32s& p) { return &p.H; }
  static int32_t* K(TPointInf_32s& p) { return &p.kH; }
  static int32_t Distance(const TPointInf_32s& a, const TPointInf_32s& b) {
    return getHLSdistanceE_KoefKoef_32s(a.H, a.L, a.S, b.H, b.L, b.S, a.kH, a.kL, a.kS, b.kH, b.kL, b.kS);
  }
  static int32_t Radius(int32_t T) { return T; }
  static constexpr bool kHue = true;
};

template <class S>
void ClearPoint(TPointInf_32s& p) {
  int32_t* c = S::Ch(p);
  int32_t* k = S::K(p);
  for (int i = 0; i < 3; ++i) c[i] = 0, k[i] = 100;
}

template <class S>
void NormalizeKoefs(TPointInf_32s& p) {
  int32_t* k = S::K(p);
  const int32_t s = k[0] + k[1] + k[2];
  if (s <= 0) return;
  for (int i = 0; i < 3; ++i) k[i] = k[i] * 300 / s;
}

template <class S>
void MergePoint(TPointInf_32s& P, TPointInf_32s& Q) {
  if (!S::Valid(Q)) return;
  int32_t *cp = S::Ch(P), *cq = S::Ch(Q), *kp = S::K(P), *kq = S::K(Q);
  if (!S::Valid(P)) {
    for (int i = 0; i < 3; ++i) cp[i] = cq[i], kp[i] = kq[i];
    return;
  }
  for (int i = 0; i < 3; ++i) {
    const int32_t sum = kp[i] + kq[i];
    if (sum <= 0) continue;
    int32_t a = cp[i], b = cq[i];
    const bool mixed = S::kHue && i == 0 && ((a < 128) != (b < 128));
    if (mixed) {
      if (a < 128) a += 256;
      if (b < 128) b += 256;
    }
    int32_t v = (kp[i] * a + kq[i] * b) / sum;
    if (mixed && v > 256) v -= 256;
    cp[i] = v;
  }
  for (int i = 0; i < 3; ++i) {
    const int32_t sum = kp[i] + kq[i];
    if (sum > 0) kp[i] = (kp[i] * kp[i] + kq[i] * kq[i]) / sum;
  }
  NormalizeKoefs<S>(P);
}

// One channel's level from its histogram: the centroid of a narrow range,
// else the peak of a wide one when it holds more than p percent.
bool ChannelLevel(const int32_t* h, int32_t w, int32_t p, float clip, int32_t& value, int32_t& width) {
  int32_t low = 0, high = 0;
  if (ippHistogramRange(h, 256, clip, &width, &low, &high) != 0 || width < 1) return false;
  if (width <= w) {
    value = ippHistogramCentroid(h, low, high);
    return value >= 0;
  }
  int32_t level = 0, share = 0;
  if (ippHistogramPeak(h + low, high - low + 1, w, &level, &share) != 0 || share <= p) return false;
  value = (level + low) % 256;
  return true;
}

bool PointFromHistogramsRGB_32s(const int32_t* const h[3], int32_t w, int32_t p, float clip, TPointInf_32s& pt) {
  ClearPoint<RgbSpace>(pt);
  pt.RGBisValidity = 1;
  int32_t* c = &pt.R;
  int32_t* k = &pt.kR;
  for (int i = 0; i < 3 && pt.RGBisValidity; ++i) {
    int32_t value = 0, width = 0;
    if (!ChannelLevel(h[i], w, p, clip, value, width)) {
      pt.RGBisValidity = 0;
      break;
    }
    c[i] = value;
    k[i] = w * 100 / width;
  }
  if (pt.RGBisValidity && !(k[0] + k[1] > 100 && k[0] + k[2] > 100 && k[1] + k[2] > 80)) pt.RGBisValidity = 0;
  if (pt.RGBisValidity) NormalizeKoefs<RgbSpace>(pt);
  return pt.RGBisValidity != 0;
}

bool PointFromHistogramsHLS_32s(const int32_t* const h[3], int32_t w, int32_t p, float clip, TPointInf_32s& pt) {
  ClearPoint<HlsSpace>(pt);
  pt.HLSisValidity = 1;
  int32_t* c = &pt.H;
  for (int i = 0; i < 3 && pt.HLSisValidity; ++i) {
    int32_t value = 0, width = 0;
    if (!ChannelLevel(h[i], w, p, clip, value, width)) {
      pt.HLSisValidity = 0;
      break;
    }
    c[i] = value;
  }
  if (!pt.HLSisValidity) return false;
  double e = 1.0;
  if (pt.L < 50)
    e = pt.L / 50.0;
  else if (pt.L > 206)
    e = (256 - pt.L) / 50.0;
  if (e != 1.0) {
    pt.kH = static_cast<int32_t>(std::nearbyint(e * 100));
    pt.kL = static_cast<int32_t>(std::nearbyint((2 - e) * 100));
  }
  return true;
}

// Pairwise distances of a candidate list with a marker column; distances
// of 256 and more are kept as 255 so that they stay real cells.
class DistanceTable {
 public:
  explicit DistanceTable(int32_t n) : n_(n), cells_(size_t(n) * size_t(n + 1), 0) {}
  int32_t& at(int32_t i, int32_t j) { return cells_[size_t(i) * size_t(n_ + 1) + size_t(j)]; }
  int32_t& marker(int32_t i) { return at(i, n_); }

 private:
  int32_t n_;
  std::vector<int32_t> cells_;
};

template <class S>
int32_t CappedDistance(const TPointInf_32s& a, const TPointInf_32s& b) {
  return std::min(S::Distance(a, b), kInf - 1);
}

// Merges the closest pairs while more than eight points are valid and the
// closest lies within T / 2.
template <class S>
void MergeClosest(std::vector<TPointInf_32s>& P, int32_t n, DistanceTable& D, int32_t& V, int32_t T) {
  while (V > 8) {
    int32_t best = kInf, bi = -1, bj = -1;
    for (int32_t i = 0; i < n; ++i) {
      if (D.marker(i) == kInf) continue;
      for (int32_t j = i + 1; j < n; ++j)
        if (D.at(i, j) != kInf && D.at(i, j) < best) best = D.at(i, j), bi = i, bj = j;
    }
    if (bi < 0 || best > T / 2.0) break;
    MergePoint<S>(P[bi], P[bj]);
    S::Valid(P[bj]) = 0;
    D.marker(bj) = kInf;
    for (int32_t x = 0; x < n; ++x) D.at(x, bj) = kInf;
    D.marker(bi) = 0;
    for (int32_t j2 = 0; j2 < n; ++j2) {
      if (j2 == bi) continue;
      if (S::Valid(P[j2]) && D.at(bi, j2) != kInf)
        D.at(bi, j2) = CappedDistance<S>(P[bi], P[j2]);
      else
        D.at(bi, j2) = kInf;
      D.at(j2, bi) = D.at(bi, j2);
    }
    --V;
  }
}

template <class S>
int32_t Nearest(TPointInf_32s& u, std::vector<TPointInf_32s>& list, int32_t count, int32_t& index) {
  int32_t m = kInf;
  index = -1;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t d = CappedDistance<S>(u, list[i]);
    if (d < m) m = d, index = i;
  }
  return m;
}

template <class S>
void ClusterColorSamples_32s(std::vector<TPointInf_32s> F, int32_t nF, std::vector<TPointInf_32s> U, int32_t nU,
                             std::vector<TPointInf_32s> K, int32_t nK, int32_t T, bool skipOutliers,
                             std::vector<TPointInf_32s>& FG, int32_t& fgCount, std::vector<TPointInf_32s>& BG,
                             int32_t& bgCount) {
  fgCount = bgCount = 0;
  K.resize(size_t(nK) + size_t(nF) + size_t(nU));
  const int32_t r = S::Radius(T);
  if (nF > 2) {
    DistanceTable D(nF);
    int32_t V = 0;
    for (int32_t i = 0; i < nF; ++i) {
      D.at(i, i) = kInf;
      if (S::Valid(F[i])) ++V;
    }
    for (int32_t i = 0; i < nF; ++i)
      for (int32_t j = i + 1; j < nF; ++j) {
        if (S::Valid(F[i]) && S::Valid(F[j])) {
          D.at(i, j) = CappedDistance<S>(F[i], F[j]);
          if (D.at(i, j) < r) ++D.marker(i);
        } else {
          D.at(i, j) = kInf;
        }
        D.at(j, i) = D.at(i, j);
        if (D.at(j, i) < r) ++D.marker(j);
      }
    if (!skipOutliers) {
      for (int32_t i = 0; i < nF; ++i) {
        if (!S::Valid(F[i]) || D.marker(i) >= (nF + 1) / 3) continue;
        K[size_t(nK++)] = F[i];
        S::Valid(F[i]) = 0;
        D.marker(i) = kInf;
        for (int32_t x = 0; x < nF; ++x) D.at(x, i) = kInf;
        --V;
      }
    }
    MergeClosest<S>(F, nF, D, V, T);
  }
  for (int32_t i = 0; i < nF && fgCount < kMaxPoints; ++i)
    if (S::Valid(F[i])) FG[size_t(fgCount++)] = F[i];
  auto joinForeground = [&](TPointInf_32s& u) {
    if (fgCount < kMaxPoints) {
      FG[size_t(fgCount++)] = u;
    } else {
      int32_t idx = 0;
      Nearest<S>(u, FG, fgCount, idx);
      MergePoint<S>(FG[size_t(std::max(idx, 0))], u);
    }
  };
  if (fgCount >= 1) {
    for (int32_t i = 0; i < nU; ++i) {
      TPointInf_32s& u = U[size_t(i)];
      if (!S::Valid(u)) continue;
      int32_t idx = 0;
      const int32_t m = Nearest<S>(u, FG, fgCount, idx);
      if (m > T) {
        K[size_t(nK++)] = u;
        S::Valid(u) = 0;
      } else if (m < T / 2.0) {
        joinForeground(u);
        S::Valid(u) = 0;
      }
    }
  } else if (nK >= 1) {
    for (int32_t i = 0; i < nU; ++i) {
      TPointInf_32s& u = U[size_t(i)];
      if (!S::Valid(u)) continue;
      int32_t idx = 0;
      const int32_t m = Nearest<S>(u, K, nK, idx);
      if (idx >= 0 && m > T / 2.0) joinForeground(u);
      S::Valid(u) = 0;
    }
  }
  int32_t V = 0;
  for (int32_t i = 0; i < nK; ++i)
    if (S::Valid(K[size_t(i)])) ++V;
  if (V > 8) {
    DistanceTable D(nK);
    for (int32_t i = 0; i < nK; ++i) {
      D.at(i, i) = kInf;
      for (int32_t j = i + 1; j < nK; ++j) {
        D.at(i, j) = S::Valid(K[size_t(i)]) && S::Valid(K[size_t(j)]) ? CappedDistance<S>(K[size_t(i)], K[size_t(j)])
                                                                       : kInf;
        D.at(j, i) = D.at(i, j);
      }
    }
    MergeClosest<S>(K, nK, D, V, T);
  }
  for (int32_t i = 0; i < nK && bgCount < kMaxPoints; ++i)
    if (S::Valid(K[size_t(i)])) BG[size_t(bgCount++)] = K[size_t(i)];
}

// Highlights of the text rectangle of a grey image cut down as in the
// colour clip (rectangle in buffer rows).
int32_t ClipGrayHighlights(uint8_t* data, int32_t step, const IppiRect& r) {
  uint8_t* start = data + int64_t(r.y) * step + r.x;
  const IppiSize roi{r.width, r.height};
  int count = 0;
  if (IppCall(HX_IPP(ippiCountInRange_8u_C1R), start, step, roi, &count, Ipp8u(230), Ipp8u(255)) != ippStsNoErr)
    return ippStsNoErr;
  if (count <= r.width * r.height / 200) return ippStsNoErr;
  Ipp64f m = 0;
  int32_t st = IppCall(HX_IPP(ippiMean_8u_C1R), start, step, roi, &m);
  if (st != ippStsNoErr) return st;
  const int t = m < 128 ? 128 : m > 220 ? 220 : static_cast<int>(std::nearbyint((m + 220) / 2));
  return IppCall(HX_IPP(ippiThreshold_GTVal_8u_C1IR), start, step, roi, Ipp8u(t), Ipp8u(t));
}

}  // namespace

int32_t ippExecuteColorFiltrByText(const TDocVisualExtendedField* visual, const TColorFilterField* field,
                                   const uint8_t* gray, int32_t grayStep, IppiSize roiSize, const uint8_t* colour,
                                   int32_t colourStep, uint8_t* dst, int32_t dstStep) {
  if (!gray || !colour || !dst || !field) return kErrMissingArgument;
  TForeAndBackGroundPoints* points = ForeAndBackGroundPoints();
  if (!points) return kErrMissingArgument;
  const int32_t w = roiSize.width, h = roiSize.height;
  TPointsStructTeacher defaults{};
  defaults.Tolerance = 40;
  const TPointsStructTeacher* found = ColorTeacher(field->Preproc.TeacherRef);
  const TPointsStructTeacher& teacher = found ? *found : defaults;

  int32_t x0 = w, x1 = 0, y0 = h, y1 = 0, N = 0;
  for (int32_t s = 0; visual && visual->StringsResult && s < visual->StringsCount; ++s) {
    const TStringResultSDK& line = visual->StringsResult[s];
    N += static_cast<int32_t>(line.SymbolsCount);
    for (uint32_t i = 0; line.StringResult && i < line.SymbolsCount; ++i) {
      const TRect& r = line.StringResult[i].SymbolRect;
      const int32_t dy = (r.bottom - r.top) / 10;
      x0 = std::min(x0, r.left);
      x1 = std::max(x1, r.right);
      y0 = std::min(y0, r.top - dy);
      y1 = std::max(y1, r.bottom + dy);
    }
  }
  if (N == 0) {
    const int32_t st = GrayOutput(colour, colourStep, roiSize, dst, dstStep);
    return visual ? st : kErrMissingArgument;
  }
  if (y0 < 0) y0 = 0;
  if (y1 >= h) y1 = h - 1;
  // Symbols are expected inside the region; a text box that leaves it is
  // kept inside.
  x0 = std::clamp(x0, 0, w);
  x1 = std::clamp(x1, x0, w);
  const IppiRect text{x0, y0, x1 - x0, y1 - y0};
  if (text.width < 1 || text.height < 1) return GrayOutput(colour, colourStep, roiSize, dst, dstStep);
  const IppiRect textBuffer{text.x, h - text.y - text.height, text.width, text.height};

  int gstep = 0, cstep = 0;
  IppImage g(IppCall(HX_IPP(ippiMalloc_8u_C1), w, h, &gstep));
  if (!g) return ippStsMemAllocErr;
  int32_t st = IppCall(HX_IPP(ippiCopy_8u_C1R), gray, grayStep, g.get(), gstep, roiSize);
  if (st != ippStsNoErr) return st;
  if ((st = ClipGrayHighlights(g.get(), gstep, textBuffer)) != ippStsNoErr) return st;
  if ((st = ippAutoLevels_8u_C1IR(g.get(), gstep, roiSize, text, 3.0f)) != ippStsNoErr) return st;

  std::vector<TPointInf_32s> F(static_cast<size_t>(N)), U(static_cast<size_t>(N)), K(static_cast<size_t>(2 * N));
  int32_t nF = 0, nU = 0, nK = 0;
  IppImage c(IppCall(HX_IPP(ippiMalloc_8u_C3), w, h, &cstep));
  if (!c) return ippStsMemAllocErr;
  if ((st = IppCall(HX_IPP(ippiCopy_8u_C3R), colour, colourStep, c.get(), cstep, roiSize)) != ippStsNoErr) return st;
  if ((st = ClipHighlights(c.get(), cstep, roiSize)) != ippStsNoErr) return st;
  int32_t width = 0, low = 0, high = 0;
  st = ippDynamicRange_8u_C3R(c.get(), cstep, &textBuffer, 1.0f, &width, &low, &high, nullptr);
  if (st != ippStsNoErr) return st;
  if (low + 8 >= high) return GrayOutput(colour, colourStep, roiSize, dst, dstStep);
  if ((st = ippApplyLevels_8u_C3IR(c.get(), cstep, roiSize, IppiRect{0, 0, w, h}, low, high)) != ippStsNoErr)
    return st;

  const bool hls = teacher.ColorSpaceType == 1;
  IppImage planes[3];
  int pstep = 0;
  if (hls) {
    for (auto& p : planes) {
      p.reset(IppCall(HX_IPP(ippiMalloc_8u_C1), w, h, &pstep));
      if (!p) return ippStsMemAllocErr;
    }
    uint8_t* const out[3] = {planes[0].get(), planes[1].get(), planes[2].get()};
    if ((st = RGBToHLS_8u_C3P3R(c.get(), cstep, out, pstep, roiSize)) != ippStsNoErr) return st;
  }
  TPointsStruct_32s& info = points->PointsInfo32s;
  info.ColorSpaceType = hls ? 1 : 0;
  points->ProcessIsInteger = true;
  points->set_fgCount(0);
  points->set_bgCount(0);
  info.Tolerance = teacher.Tolerance;
  info.DistanceType = teacher.DistanceType;
  points->SetAllKoefsToOne();

  int32_t dark[3][256], bright[3][256];
  for (int32_t s = 0; s < visual->StringsCount; ++s) {
    const TStringResultSDK& line = visual->StringsResult[s];
    int32_t counter = 0;
    for (uint32_t i = 0; line.StringResult && i < line.SymbolsCount; ++i) {
      const TSymbolResult& sym = line.StringResult[i];
      TRect r = sym.SymbolRect;
      const int32_t dy = (r.bottom - r.top) / 10;
      if (dy <= 1 || r.right - r.left < 3) continue;
      r.top = r.top > dy ? r.top - dy : 0;
      r.bottom = r.bottom + dy < h ? r.bottom + dy : h;
      r.left = std::max(r.left, 0);
      r.right = std::min(r.right, w);
      const int32_t a = (r.bottom - r.top) * (r.right - r.left), q = a / 20;
      std::memset(dark, 0, sizeof(dark));
      std::memset(bright, 0, sizeof(bright));
      int32_t d = 0, b = 0;
      for (int32_t y = r.top; y < r.bottom; ++y) {
        const int64_t row = h - 1 - y;
        const uint8_t* gr = g.get() + row * gstep;
        for (int32_t x = r.left; x < r.right; ++x) {
          int32_t v[3];
          if (hls) {
            for (int k = 0; k < 3; ++k) v[k] = planes[k].get()[row * pstep + x];
          } else {
            const uint8_t* px = c.get() + row * cstep + x * 3;
            v[0] = px[2], v[1] = px[1], v[2] = px[0];
          }
          if (gr[x] <= 60) {
            for (int k = 0; k < 3; ++k) ++dark[k][v[k]];
            ++d;
          } else if (gr[x] >= 80) {
            for (int k = 0; k < 3; ++k) ++bright[k][v[k]];
            ++b;
          }
        }
      }
      const POINT coord{s, counter};
      const int32_t* darkH[3] = {dark[0], dark[1], dark[2]};
      const int32_t* brightH[3] = {bright[0], bright[1], bright[2]};
      const bool darkEnough = hls ? d > q : (d > q && 0.9 * a > d);
      const uint32_t probability = sym.CandidatesCount > 0 ? sym.ListOfCandidates[0].SymbolProbability : 0;
      if (darkEnough && (probability >= 90 || probability <= 85)) {
        TPointInf_32s pt{};
        pt.Coord = coord;
        const bool ok = hls ? PointFromHistogramsHLS_32s(darkH, 60, 50, 10.0f, pt)
                            : PointFromHistogramsRGB_32s(darkH, 60, 50, 10.0f, pt);
        if (ok) (probability >= 90 ? F[size_t(nF++)] : U[size_t(nU++)]) = pt;
      }
      if (b > q) {
        TPointInf_32s pt{};
        pt.Coord = coord;
        const bool ok = hls ? PointFromHistogramsHLS_32s(brightH, 120, 40, 10.0f, pt)
                            : PointFromHistogramsRGB_32s(brightH, 120, 40, 10.0f, pt);
        if (ok) K[size_t(nK++)] = pt;
      }
      ++counter;
    }
  }
  std::vector<TPointInf_32s> FG(static_cast<size_t>(nF + nU) + 1), BG(static_cast<size_t>(nF + nU + nK) + 1);
  int32_t fgCount = 0, bgCount = 0;
  if (hls)
    ClusterColorSamples_32s<HlsSpace>(F, nF, U, nU, K, nK, info.Tolerance, false, FG, fgCount, BG, bgCount);
  else
    ClusterColorSamples_32s<RgbSpace>(F, nF, U, nU, K, nK, info.Tolerance, true, FG, fgCount, BG, bgCount);
  if (fgCount == 0) return GrayOutput(colour, colourStep, roiSize, dst, dstStep);
  points->set_fgCount(0);
  for (int32_t i = 0; i < std::min(fgCount, kMaxPoints); ++i) points->AssignNewFGPoint_32s(&FG[size_t(i)]);
  points->set_bgCount(0);
  for (int32_t i = 0; i < std::min(bgCount, kMaxPoints); ++i) points->AssignNewBGPoint_32s(&BG[size_t(i)]);
  const int32_t kept = info.Tolerance;
  info.Tolerance = points->RecalcToleranceForeAndBackGroundPoints_Koef_32s(kept);
  if (hls) {
    const uint8_t* const in[3] = {planes[0].get(), planes[1].get(), planes[2].get()};
    st = points->RelationRGBToForeAndBackGroundPoints_HLS_8u_C3C1R_32s(in, pstep, dst, dstStep, roiSize, true);
  } else {
    st = points->RelationRGBToForeAndBackGroundPoints_RGB_8u_C3C1R_32s(c.get(), cstep, dst, dstStep, roiSize, true);
  }
  if (st != ippStsNoErr) return st;
  info.Tolerance = kept;
  c.reset();
  return SmoothMask(dst, dstStep, roiSize);
}

}  // namespace halvorex

// The colour filter of a text field: ink and background colours are
// estimated around every recognised symbol, reduced to the classifier's
// eight foreground and eight background points, and the region is
// classified with them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "halvorex/color_filters.h"
#include "halvorex/color_samples.h"
#include "halvorex/color_points.h"
#include "halvorex/ipp_call.h"
#include "halvorex/ippi_aply.h"
#include "halvorex/ippi_measures.h"

namespace halvorex {

namespace {

// The colour spaces of the two point types: channel and coefficient
// access, distances, merging and the estimate from histograms.
template <class P>
struct RgbSpace;
template <class P>
struct HlsSpace;

template <>
struct RgbSpace<TPointInf_32s> {
  using Dist = int32_t;
  static uint8_t& Valid(TPointInf_32s& p) { return p.RGBisValidity; }
  static int32_t* Ch(TPointInf_32s& p) { return &p.R; }
  static int32_t* K(TPointInf_32s& p) { return &p.kR; }
  static Dist Distance(const TPointInf_32s& a, const TPointInf_32s& b) {
    return getRGBdistanceE_KoefKoef_32s(a.R, a.G, a.B, b.R, b.G, b.B, a.kR, a.kG, a.kB, b.kR, b.kG, b.kB);
  }
  static Dist Radius(int32_t T) { return 2 * T / 3; }
  static constexpr bool kHue = false;
};
template <>
struct HlsSpace<TPointInf_32s> {
  using Dist = int32_t;
  static uint8_t& Valid(TPointInf_32s& p) { return p.HLSisValidity; }
  static int32_t* Ch(TPointInf_32s& p) { return &p.H; }
  static int32_t* K(TPointInf_32s& p) { return &p.kH; }
  static Dist Distance(const TPointInf_32s& a, const TPointInf_32s& b) {
    return getHLSdistanceE_KoefKoef_32s(a.H, a.L, a.S, b.H, b.L, b.S, a.kH, a.kL, a.kS, b.kH, b.kL, b.kS);
  }
  static Dist Radius(int32_t T) { return T; }
  static constexpr bool kHue = true;
};
template <>
struct RgbSpace<TPointInf> {
  using Dist = float;
  static uint8_t& Valid(TPointInf& p) { return p.RGBisValidity; }
  static uint8_t* Ch(TPointInf& p) { return &p.R; }
  static float* K(TPointInf& p) { return &p.kR; }
  static Dist Distance(const TPointInf& a, const TPointInf& b) {
    return getRGBdistanceE_KoefKoef(a.R, a.G, a.B, b.R, b.G, b.B, a.kR, a.kG, a.kB, b.kR, b.kG, b.kB);
  }
  static Dist Radius(int32_t T) { return float(2 * T / 3); }
  static constexpr bool kHue = false;
};
template <>
struct HlsSpace<TPointInf> {
  using Dist = float;
  static uint8_t& Valid(TPointInf& p) { return p.HLSisValidity; }
  static uint8_t* Ch(TPointInf& p) { return &p.H; }
  static float* K(TPointInf& p) { return &p.kH; }
  static Dist Distance(const TPointInf& a, const TPointInf& b) {
    // The classifier's distance does not depend on its state.
    static const TForeAndBackGroundPoints measure;
    return measure.getHLSdistanceE_KoefKoef(a.H, a.L, a.S, b.H, b.L, b.S, a.kH, a.kL, a.kS, b.kH, b.kL, b.kS);
  }
  static Dist Radius(int32_t T) { return float(T); }
  static constexpr bool kHue = true;
};

// Neutral coefficients and their sum: 100 and 300 for integer points, 1
// and 3 for 8-bit ones.
template <class P>
constexpr bool kInteger = std::is_same_v<P, TPointInf_32s>;

template <class S, class P>
void ClearPoint(P& p) {
  auto* c = S::Ch(p);
  auto* k = S::K(p);
  for (int i = 0; i < 3; ++i) c[i] = 0, k[i] = kInteger<P> ? 100 : 1;
}

template <class S, class P>
void NormalizeKoefs(P& p) {
  auto* k = S::K(p);
  if constexpr (kInteger<P>) {
    const int32_t s = k[0] + k[1] + k[2];
    if (s <= 0) return;
    for (int i = 0; i < 3; ++i) k[i] = k[i] * 300 / s;
  } else {
    const float s = k[0] + k[1] + k[2];
    if (!(s > 0)) return;
    for (int i = 0; i < 3; ++i) k[i] = k[i] * 3 / s;
  }
}

template <class S, class P>
void MergePoint(P& Pt, P& Q) {
  if (!S::Valid(Q)) return;
  auto *cp = S::Ch(Pt), *cq = S::Ch(Q);
  auto *kp = S::K(Pt), *kq = S::K(Q);
  if (!S::Valid(Pt)) {
    for (int i = 0; i < 3; ++i) cp[i] = cq[i], kp[i] = kq[i];
    return;
  }
  for (int i = 0; i < 3; ++i) {
    const auto sum = kp[i] + kq[i];
    if (!(sum > 0)) continue;
    int32_t a = cp[i], b = cq[i];
    const bool mixed = S::kHue && i == 0 && ((a < 128) != (b < 128));
    if (mixed) {
      if (a < 128) a += 256;
      if (b < 128) b += 256;
    }
    if constexpr (kInteger<P>) {
      int32_t v = (kp[i] * a + kq[i] * b) / sum;
      if (mixed && v > 256) v -= 256;
      cp[i] = v;
    } else {
      const int32_t v = static_cast<int32_t>(std::nearbyint((a * kp[i] + b * kq[i]) / sum));
      cp[i] = static_cast<uint8_t>(mixed ? v % 256 : std::clamp(v, 0, 255));
    }
  }
  for (int i = 0; i < 3; ++i) {
    const auto sum = kp[i] + kq[i];
    if (sum > 0) kp[i] = (kp[i] * kp[i] + kq[i] * kq[i]) / sum;
  }
  NormalizeKoefs<S>(Pt);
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

template <class P>
bool PointFromHistogramsRGB(const int32_t* const h[3], int32_t w, int32_t p, float clip, P& pt) {
  using S = RgbSpace<P>;
  ClearPoint<S>(pt);
  pt.RGBisValidity = 1;
  auto* c = S::Ch(pt);
  auto* k = S::K(pt);
  for (int i = 0; i < 3; ++i) {
    int32_t value = 0, width = 0;
    if (!ChannelLevel(h[i], w, p, clip, value, width)) {
      pt.RGBisValidity = 0;
      return false;
    }
    c[i] = static_cast<std::remove_reference_t<decltype(c[i])>>(value);
    if constexpr (kInteger<P>)
      k[i] = w * 100 / width;
    else
      k[i] = float(w) / float(width);
  }
  bool ok;
  if constexpr (kInteger<P>)
    ok = k[0] + k[1] > 100 && k[0] + k[2] > 100 && k[1] + k[2] > 80;
  else
    ok = k[0] + k[1] > 1 && k[0] + k[2] > 1 && k[1] + k[2] > 1;
  pt.RGBisValidity = ok ? 1 : 0;
  if (ok) NormalizeKoefs<S>(pt);
  return ok;
}

template <class P>
bool PointFromHistogramsHLS(const int32_t* const h[3], int32_t w, int32_t p, float clip, P& pt) {
  using S = HlsSpace<P>;
  ClearPoint<S>(pt);
  pt.HLSisValidity = 1;
  auto* c = S::Ch(pt);
  for (int i = 0; i < 3; ++i) {
    int32_t value = 0, width = 0;
    if (!ChannelLevel(h[i], w, p, clip, value, width)) {
      pt.HLSisValidity = 0;
      return false;
    }
    c[i] = static_cast<std::remove_reference_t<decltype(c[i])>>(value);
  }
  double e = 1.0;
  if (pt.L < 50)
    e = pt.L / 50.0;
  else if (pt.L > 206)
    e = (256 - pt.L) / 50.0;
  if (e != 1.0) {
    if constexpr (kInteger<P>) {
      pt.kH = static_cast<int32_t>(std::nearbyint(e * 100));
      pt.kL = static_cast<int32_t>(std::nearbyint((2 - e) * 100));
    } else {
      pt.kH = static_cast<float>(e);
      pt.kL = static_cast<float>(2 - e);
    }
  }
  return true;
}

// Pairwise distances of a candidate list with a marker column.
template <class D>
class DistanceTable {
 public:
  explicit DistanceTable(int32_t n) : n_(n), cells_(size_t(n) * size_t(n + 1), D(0)) {}
  D& at(int32_t i, int32_t j) { return cells_[size_t(i) * size_t(n_ + 1) + size_t(j)]; }
  D& marker(int32_t i) { return at(i, n_); }

 private:
  int32_t n_;
  std::vector<D> cells_;
};

constexpr int32_t kInf = 256;

// Distances of 256 and more are kept as 255 so that they stay real cells
// and are never taken for an empty one.
template <class S, class P>
typename S::Dist CappedDistance(const P& a, const P& b) {
  using D = typename S::Dist;
  return std::min<D>(S::Distance(a, b), D(kInf - 1));
}

// Merges the closest pairs while more than eight points are valid and the
// closest lies within T / 2.
template <class S, class P>
void MergeClosest(std::vector<P>& pts, int32_t n, DistanceTable<typename S::Dist>& D, int32_t& V, int32_t T) {
  using Dist = typename S::Dist;
  const Dist inf = Dist(kInf);
  while (V > 8) {
    Dist best = inf;
    int32_t bi = -1, bj = -1;
    for (int32_t i = 0; i < n; ++i) {
      if (D.marker(i) == inf) continue;
      for (int32_t j = i + 1; j < n; ++j)
        if (D.at(i, j) != inf && D.at(i, j) < best) best = D.at(i, j), bi = i, bj = j;
    }
    if (bi < 0 || best > T / 2.0) break;
    MergePoint<S>(pts[size_t(bi)], pts[size_t(bj)]);
    S::Valid(pts[size_t(bj)]) = 0;
    D.marker(bj) = inf;
    for (int32_t x = 0; x < n; ++x) D.at(x, bj) = inf;
    D.marker(bi) = 0;
    for (int32_t j2 = 0; j2 < n; ++j2) {
      if (j2 == bi) continue;
      if (S::Valid(pts[size_t(j2)]) && D.at(bi, j2) != inf)
        D.at(bi, j2) = CappedDistance<S>(pts[size_t(bi)], pts[size_t(j2)]);
      else
        D.at(bi, j2) = inf;
      D.at(j2, bi) = D.at(bi, j2);
    }
    --V;
  }
}

template <class S, class P>
typename S::Dist Nearest(const P& u, const std::vector<P>& list, int32_t count, int32_t& index) {
  typename S::Dist m = kInf;
  index = -1;
  for (int32_t i = 0; i < count; ++i) {
    const auto d = CappedDistance<S>(u, list[size_t(i)]);
    if (d < m) m = d, index = i;
  }
  return m;
}

// Reduces the foreground (F), uncertain (U) and background (K) estimates
// to at most eight foreground and eight background points.
template <class S, class P>
void ClusterColorSamples(std::vector<P> F, int32_t nF, std::vector<P> U, int32_t nU, std::vector<P> K, int32_t nK,
                         int32_t T, bool skipOutliers, std::vector<P>& FG, int32_t& fgCount, std::vector<P>& BG,
                         int32_t& bgCount) {
  using Dist = typename S::Dist;
  const Dist inf = Dist(kInf);
  fgCount = bgCount = 0;
  K.resize(size_t(nK) + size_t(nF) + size_t(nU));
  const Dist r = S::Radius(T);
  if (nF > 2) {
    DistanceTable<Dist> D(nF);
    int32_t V = 0;
    for (int32_t i = 0; i < nF; ++i) {
      D.at(i, i) = inf;
      if (S::Valid(F[size_t(i)])) ++V;
    }
    for (int32_t i = 0; i < nF; ++i)
      for (int32_t j = i + 1; j < nF; ++j) {
        if (S::Valid(F[size_t(i)]) && S::Valid(F[size_t(j)])) {
          D.at(i, j) = CappedDistance<S>(F[size_t(i)], F[size_t(j)]);
          if (D.at(i, j) < r) D.marker(i) += 1;
        } else {
          D.at(i, j) = inf;
        }
        D.at(j, i) = D.at(i, j);
        if (D.at(j, i) < r) D.marker(j) += 1;
      }
    // Lonely estimates move to the background. Estimates that are not
    // valid have no neighbours but are passed over: they are not counted
    // in V, and moving them would end the merging below too early and cut
    // valid foreground points at the eight-point limit.
    if (!skipOutliers) {
      for (int32_t i = 0; i < nF; ++i) {
        if (!S::Valid(F[size_t(i)]) || D.marker(i) >= Dist((nF + 1) / 3)) continue;
        K[size_t(nK++)] = F[size_t(i)];
        S::Valid(F[size_t(i)]) = 0;
        D.marker(i) = inf;
        for (int32_t x = 0; x < nF; ++x) D.at(x, i) = inf;
        --V;
      }
    }
    MergeClosest<S>(F, nF, D, V, T);
  }
  for (int32_t i = 0; i < nF && fgCount < kMaxPoints; ++i)
    if (S::Valid(F[size_t(i)])) FG[size_t(fgCount++)] = F[size_t(i)];
  auto joinForeground = [&](P& u) {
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
      P& u = U[size_t(i)];
      if (!S::Valid(u)) continue;
      int32_t idx = 0;
      const Dist m = Nearest<S>(u, FG, fgCount, idx);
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
      P& u = U[size_t(i)];
      if (!S::Valid(u)) continue;
      int32_t idx = 0;
      const Dist m = Nearest<S>(u, K, nK, idx);
      if (idx >= 0 && m > T / 2.0) joinForeground(u);
      S::Valid(u) = 0;
    }
  }
  int32_t V = 0;
  for (int32_t i = 0; i < nK; ++i)
    if (S::Valid(K[size_t(i)])) ++V;
  if (V > 8) {
    DistanceTable<Dist> D(nK);
    for (int32_t i = 0; i < nK; ++i) {
      D.at(i, i) = inf;
      for (int32_t j = i + 1; j < nK; ++j) {
        D.at(i, j) = S::Valid(K[size_t(i)]) && S::Valid(K[size_t(j)]) ? CappedDistance<S>(K[size_t(i)], K[size_t(j)])
                                                                       : inf;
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

template <class P>
int32_t FilterByTextPoints(const TDocVisualExtendedField* visual, const TColorFilterField* field, const uint8_t* gray,
                           int32_t grayStep, IppiSize roiSize, const uint8_t* colour, int32_t colourStep,
                           uint8_t* dst, int32_t dstStep) {
  constexpr bool integer = kInteger<P>;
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

  std::vector<P> F(static_cast<size_t>(N)), U(static_cast<size_t>(N)), K(static_cast<size_t>(2 * N));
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
  auto& info = [&]() -> auto& {
    if constexpr (integer)
      return points->PointsInfo32s;
    else
      return points->PointsInfo;
  }();
  info.ColorSpaceType = hls ? 1 : 0;
  points->ProcessIsInteger = integer;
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
        P pt{};
        pt.Coord = coord;
        const bool ok = hls ? PointFromHistogramsHLS(darkH, 60, 50, 10.0f, pt)
                            : PointFromHistogramsRGB(darkH, 60, 50, 10.0f, pt);
        if (ok) (probability >= 90 ? F[size_t(nF++)] : U[size_t(nU++)]) = pt;
      }
      if (b > q) {
        P pt{};
        pt.Coord = coord;
        const bool ok = hls ? PointFromHistogramsHLS(brightH, 120, 40, 10.0f, pt)
                            : PointFromHistogramsRGB(brightH, 120, 40, 10.0f, pt);
        if (ok) K[size_t(nK++)] = pt;
      }
      ++counter;
    }
  }
  std::vector<P> FG(static_cast<size_t>(nF + nU) + 1), BG(static_cast<size_t>(nF + nU + nK) + 1);
  int32_t fgCount = 0, bgCount = 0;
  if (hls)
    ClusterColorSamples<HlsSpace<P>>(F, nF, U, nU, K, nK, info.Tolerance, false, FG, fgCount, BG, bgCount);
  else
    ClusterColorSamples<RgbSpace<P>>(F, nF, U, nU, K, nK, info.Tolerance, true, FG, fgCount, BG, bgCount);
  if (fgCount == 0) return GrayOutput(colour, colourStep, roiSize, dst, dstStep);
  points->set_fgCount(0);
  points->set_bgCount(0);
  for (int32_t i = 0; i < std::min(fgCount, kMaxPoints); ++i) {
    if constexpr (integer)
      points->AssignNewFGPoint_32s(&FG[size_t(i)]);
    else
      points->AssignNewFGPoint(&FG[size_t(i)]);
  }
  for (int32_t i = 0; i < std::min(bgCount, kMaxPoints); ++i) {
    if constexpr (integer)
      points->AssignNewBGPoint_32s(&BG[size_t(i)]);
    else
      points->AssignNewBGPoint(&BG[size_t(i)]);
  }
  const int32_t kept = info.Tolerance;
  if constexpr (integer)
    info.Tolerance = points->RecalcToleranceForeAndBackGroundPoints_Koef_32s(kept);
  else
    info.Tolerance = static_cast<int32_t>(std::nearbyint(points->RecalcToleranceForeAndBackGroundPoints_Koef(kept)));
  if (hls) {
    const uint8_t* const in[3] = {planes[0].get(), planes[1].get(), planes[2].get()};
    if constexpr (integer)
      st = points->RelationRGBToForeAndBackGroundPoints_HLS_8u_C3C1R_32s(in, pstep, dst, dstStep, roiSize, true);
    else
      st = points->RelationRGBToForeAndBackGroundPoints_HLS_8u_C3C1R(in, pstep, dst, dstStep, roiSize, true);
  } else {
    if constexpr (integer)
      st = points->RelationRGBToForeAndBackGroundPoints_RGB_8u_C3C1R_32s(c.get(), cstep, dst, dstStep, roiSize,
                                                                          true);
    else
      st = points->RelationRGBToForeAndBackGroundPoints_RGB_8u_C3C1R(c.get(), cstep, dst, dstStep, roiSize, true);
  }
  if (st != ippStsNoErr || !integer) return st;
  info.Tolerance = kept;
  c.reset();
  return SmoothMask(dst, dstStep, roiSize);
}

}  // namespace

void ClearRGBPoint(TPointInf_32s& p) { ClearPoint<RgbSpace<TPointInf_32s>>(p); }
void ClearRGBPoint(TPointInf& p) { ClearPoint<RgbSpace<TPointInf>>(p); }
void ClearHLSPoint(TPointInf_32s& p) { ClearPoint<HlsSpace<TPointInf_32s>>(p); }
void ClearHLSPoint(TPointInf& p) { ClearPoint<HlsSpace<TPointInf>>(p); }
void NormalizeRGBKoefs(TPointInf_32s& p) { NormalizeKoefs<RgbSpace<TPointInf_32s>>(p); }
void NormalizeRGBKoefs(TPointInf& p) { NormalizeKoefs<RgbSpace<TPointInf>>(p); }
void NormalizeHLSKoefs(TPointInf_32s& p) { NormalizeKoefs<HlsSpace<TPointInf_32s>>(p); }
void NormalizeHLSKoefs(TPointInf& p) { NormalizeKoefs<HlsSpace<TPointInf>>(p); }
void MergeRGBPoint(TPointInf_32s& p, TPointInf_32s& q) { MergePoint<RgbSpace<TPointInf_32s>>(p, q); }
void MergeRGBPoint(TPointInf& p, TPointInf& q) { MergePoint<RgbSpace<TPointInf>>(p, q); }
void MergeHLSPoint(TPointInf_32s& p, TPointInf_32s& q) { MergePoint<HlsSpace<TPointInf_32s>>(p, q); }
void MergeHLSPoint(TPointInf& p, TPointInf& q) { MergePoint<HlsSpace<TPointInf>>(p, q); }

bool PointFromHistogramsRGB(const int32_t* const h[3], int32_t w, int32_t p, float c, TPointInf& point) {
  return PointFromHistogramsRGB<TPointInf>(h, w, p, c, point);
}
bool PointFromHistogramsHLS(const int32_t* const h[3], int32_t w, int32_t p, float c, TPointInf& point) {
  return PointFromHistogramsHLS<TPointInf>(h, w, p, c, point);
}
bool PointFromHistogramsRGB_32s(const int32_t* const h[3], int32_t w, int32_t p, float c, TPointInf_32s& point) {
  return PointFromHistogramsRGB<TPointInf_32s>(h, w, p, c, point);
}
bool PointFromHistogramsHLS_32s(const int32_t* const h[3], int32_t w, int32_t p, float c, TPointInf_32s& point) {
  return PointFromHistogramsHLS<TPointInf_32s>(h, w, p, c, point);
}

template <class S, class P>
int32_t Cluster(const ColorSamples<P>& in, int32_t T, bool skipOutliers, std::vector<P>& fg, std::vector<P>& bg) {
  std::vector<P> FG(in.F.size() + in.U.size() + 1), BG(in.F.size() + in.U.size() + in.K.size() + 1);
  int32_t nF = int32_t(in.F.size()), nU = int32_t(in.U.size()), nK = int32_t(in.K.size());
  int32_t fgCount = 0, bgCount = 0;
  ClusterColorSamples<S>(in.F, nF, in.U, nU, in.K, nK, T, skipOutliers, FG, fgCount, BG, bgCount);
  fg.assign(FG.begin(), FG.begin() + fgCount);
  bg.assign(BG.begin(), BG.begin() + bgCount);
  return 0;
}
int32_t ClusterColorSamplesRGB(const ColorSamples<TPointInf>& in, int32_t T, bool skip, std::vector<TPointInf>& fg,
                               std::vector<TPointInf>& bg) {
  return Cluster<RgbSpace<TPointInf>>(in, T, skip, fg, bg);
}
int32_t ClusterColorSamplesHLS(const ColorSamples<TPointInf>& in, int32_t T, bool skip, std::vector<TPointInf>& fg,
                               std::vector<TPointInf>& bg) {
  return Cluster<HlsSpace<TPointInf>>(in, T, skip, fg, bg);
}
int32_t ClusterColorSamplesRGB_32s(const ColorSamples<TPointInf_32s>& in, int32_t T, bool skip,
                                   std::vector<TPointInf_32s>& fg, std::vector<TPointInf_32s>& bg) {
  return Cluster<RgbSpace<TPointInf_32s>>(in, T, skip, fg, bg);
}
int32_t ClusterColorSamplesHLS_32s(const ColorSamples<TPointInf_32s>& in, int32_t T, bool skip,
                                   std::vector<TPointInf_32s>& fg, std::vector<TPointInf_32s>& bg) {
  return Cluster<HlsSpace<TPointInf_32s>>(in, T, skip, fg, bg);
}

int32_t ippExecuteColorFiltrByText(const TDocVisualExtendedField* visual, const TColorFilterField* field,
                                   const uint8_t* gray, int32_t grayStep, IppiSize roiSize, const uint8_t* colour,
                                   int32_t colourStep, uint8_t* dst, int32_t dstStep) {
  return FilterByTextPoints<TPointInf_32s>(visual, field, gray, grayStep, roiSize, colour, colourStep, dst, dstStep);
}

int32_t ColorFilterByTextPoints(const TDocVisualExtendedField* visual, const TColorFilterField* field,
                                const uint8_t* gray, int32_t grayStep, IppiSize roiSize, const uint8_t* colour,
                                int32_t colourStep, uint8_t* dst, int32_t dstStep) {
  return FilterByTextPoints<TPointInf>(visual, field, gray, grayStep, roiSize, colour, colourStep, dst, dstStep);
}

}  // namespace halvorex

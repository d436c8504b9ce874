// Pixel and image classification by the colour points, and the colour-space
// conversions of the colour filters.
#include <algorithm>
#include <cmath>
#include <type_traits>

#include "halvorex/color_points.h"
#include "halvorex/ipp_call.h"

namespace halvorex {

namespace {

// Turns a 24-bit image, or its H, L and S planes, into an 8-bit mask by each pixel's distance to
// taught foreground and background colours. An image method picks a pixel walker, the walker hands
// three channels to a per-pixel method, and that method runs the colour searches and passes the
// distances to Decide. The plain methods read PointsInfo and the _32s ones PointsInfo32s, so the
// caller must fill the matching record, its tolerance and its fgTobgConnect table first. With no
// points at all, or a colour space a method can't take, the result is a grey copy. The conversions
// at the end don't touch the points.
inline int32_t RoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// The weights follow the byte order of the pixels, blue first, and add up to 1, so a neutral pixel
// keeps its level.
constexpr Ipp32f kLuma[3] = {0.114f, 0.587f, 0.299f};

// The grey copy goes out with the primitive's own status, so a caller that gets 0 can't tell it
// from a classified mask.
int32_t GrayFallback(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep, const IppiSize& roi) {
  return IppCall(HX_IPP(ippiColorToGray_8u_C3C1R), pSrc, srcStep, pDst, dstStep, roi, kLuma);
}

// Stands in for the grey copy when the input is already split into planes: plane 1 is L, the
// lightness, and serves as the grey image.
int32_t CopyLPlane(const uint8_t* const* planes, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                   const IppiSize& roi) {
  if (!planes[1]) return kErrMissingArgument;
  return IppCall(HX_IPP(ippiCopy_8u_C1R), planes[1], srcStep, pDst, dstStep, roi);
}

// Runs `decide(r, g, b, out)` over every pixel of a 24-bit region, with r,
// g, b from bytes 2, 1, 0.
template <class F>
void ForEachBGR(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep, const IppiSize& roi, F decide) {
  for (int y = 0; y < roi.height; ++y) {
    // The cast comes before the multiplication, so the row offset is computed at pointer width and
    // a large image can't overflow 32 bits.
    const uint8_t* s = pSrc + static_cast<ptrdiff_t>(y) * srcStep;
    uint8_t* d = pDst + static_cast<ptrdiff_t>(y) * dstStep;
    for (int x = 0; x < roi.width; ++x, s += 3) decide(s[2], s[1], s[0], d + x);
  }
}

// The planar counterpart of ForEachBGR. One offset serves the three planes, so they must share the
// same row step.
template <class F>
void ForEachPlanes(const uint8_t* const* planes, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                   const IppiSize& roi, F decide) {
  for (int y = 0; y < roi.height; ++y) {
    const ptrdiff_t o = static_cast<ptrdiff_t>(y) * srcStep;
    uint8_t* d = pDst + static_cast<ptrdiff_t>(y) * dstStep;
    for (int x = 0; x < roi.width; ++x) decide(planes[0][o + x], planes[1][o + x], planes[2][o + x], d + x);
  }
}

}  // namespace

// ---- per-pixel decisions ----

namespace {
// The decision after the two searches: the foreground distance against the
// tolerance, narrowed by the background point when the pixel lies between
// the two (the foreground-to-background distance `e`).
template <class D>
uint8_t Decide(D dF, D dB, D e, int32_t tol) {
  // These two tests must come first. Relate skips the background search in exactly these cases and
  // leaves dB and e at 0, and a dF of 0 would later be a divisor. The mask is 255 for a pixel too
  // far from the ink colours and 0 for an exact match.
  if (dF >= tol) return 255;
  if (dF == 0) return 0;
  int32_t T = tol;
  // The tolerance is narrowed only when the background point is itself within tolerance and the
  // pixel is closer to it than the foreground point is.
  if (dB < T && e < T && dB < e) {
    // The pixel lies on the line through both points but beyond the background one: with e 20 and
    // dB 15, a dF of 35 gives 255.
    if (dF >= e + dB) return 255;
    // The pixel lies on the stretch between the points, so the tolerance ends at the background
    // point: dF 10, dB 20 and e 30 give T 30.
    if (e >= dF + dB) {
      T = RoundEven(e);
    } else {
      float cosA;
      if constexpr (std::is_floating_point_v<D>) {
        // The law of cosines gives the angle at the foreground point between the directions to the
        // pixel and to the background. e / cosA is then how far one can go in the pixel's
        // direction before drawing level with the background point. With dF 30, dB 30 and e 40 the
        // cosine is 1600 / 2400, so the limit is 60, and a tolerance of 80 drops to 60.
        cosA = static_cast<float>((double(dF) * dF + double(e) * e - double(dB) * dB) / (2.0 * dF * e));
      } else {
        // Squares of 32-bit distances need 64 bits, and the quotient is taken in float because an
        // integer division would cut the cosine to 0 or 1.
        const int64_t num = int64_t(dF) * dF + int64_t(e) * e - int64_t(dB) * dB;
        const int64_t den = 2 * int64_t(dF) * e;
        cosA = static_cast<float>(num) / static_cast<float>(den);
      }
      // A cosine of at most 1 keeps the limit from falling below e, and the small floor keeps the
      // division finite.
      if (cosA > 1) cosA = 1;
      if (cosA <= 0) cosA = 0.001f;
      T = std::min(T, RoundEven(e / cosA));
    }
  }
  if constexpr (std::is_floating_point_v<D>)
    return TForeAndBackGroundPoints::GetLightByTolerance(dF, T);
  else
    return TForeAndBackGroundPoints::GetLightByTolerance_32s(dF, T);
}

// Runs the foreground search, the background search when the pixel is
// neither far nor exact, and the decision over one points record.
template <class D, class S, class Fg, class Bg>
uint8_t Relate(const S& s, Fg fg, Bg bg) {
  // The zeros matter: they are what Decide receives when the background search is skipped.
  D dF = 0, dB = 0, e = 0;
  int32_t iF = 0, iB = 0;
  fg(&dF, &iF);
  if (dF < s.Tolerance && dF != 0) {
    bg(&dB, &iB);
    // The indexes found by the two searches select the distance between that pair of points, so
    // the table must belong to the current point lists.
    e = s.fgTobgConnect[iF][iB];
  }
  return Decide<D>(dF, dB, e, s.Tolerance);
}
}  // namespace

// The parameters are named r, g, b, but the HLS classifiers pass H, L, S in the same order. The
// points must be held in the same colour space as the pixel.
void TForeAndBackGroundPoints::RelationPixelToForeAndBackGroundPoints(uint8_t r, uint8_t g, uint8_t b,
                                                                      uint8_t* pDistanse) const {
  if (!pDistanse) return;
  *pDistanse = Relate<float>(
      PointsInfo, [&](float* d, int32_t* i) { GetFGDistance(r, g, b, d, i); },
      [&](float* d, int32_t* i) { GetBGDistance(r, g, b, d, i); });
}

// Uses the _Koef searches for both distances, while e still comes from the same fgTobgConnect
// table as in the plain variant.
void TForeAndBackGroundPoints::RelationPixelToForeAndBackGroundPoints_Koef(uint8_t r, uint8_t g, uint8_t b,
                                                                           uint8_t* pDistanse) const {
  if (!pDistanse) return;
  *pDistanse = Relate<float>(
      PointsInfo, [&](float* d, int32_t* i) { GetFGDistance_Koef(r, g, b, d, i); },
      [&](float* d, int32_t* i) { GetBGDistance_Koef(r, g, b, d, i); });
}

// Integer twin of the float method: distances, table and tolerance come from PointsInfo32s, so
// filling PointsInfo alone has no effect here.
void TForeAndBackGroundPoints::RelationPixelToForeAndBackGroundPoints_32s(uint8_t r, uint8_t g, uint8_t b,
                                                                          uint8_t* pDistanse) const {
  if (!pDistanse) return;
  *pDistanse = Relate<int32_t>(
      PointsInfo32s, [&](int32_t* d, int32_t* i) { GetFGDistance_32s(r, g, b, d, i); },
      [&](int32_t* d, int32_t* i) { GetBGDistance_32s(r, g, b, d, i); });
}

// Combines the integer record with the _Koef searches. A null output pointer makes the call do
// nothing, as in its three siblings.
void TForeAndBackGroundPoints::RelationPixelToForeAndBackGroundPoints_Koef_32s(uint8_t r, uint8_t g, uint8_t b,
                                                                               uint8_t* pDistanse) const {
  if (!pDistanse) return;
  *pDistanse = Relate<int32_t>(
      PointsInfo32s, [&](int32_t* d, int32_t* i) { GetFGDistance_Koef_32s(r, g, b, d, i); },
      [&](int32_t* d, int32_t* i) { GetBGDistance_Koef_32s(r, g, b, d, i); });
}

// ---- image classifiers ----

namespace {

// HLS planes of a 24-bit region by the image primitive, then `decide` on
// each (H, L, S).
template <class F>
int32_t ClassifyViaHLS(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep, const IppiSize& roi,
                       F decide) {
  // The planes have the same width and therefore the same row step, which is why one variable can
  // take the step of each allocation.
  int step = 0;
  IppImage h(IppCall(HX_IPP(ippiMalloc_8u_C1), roi.width, roi.height, &step));
  IppImage l(IppCall(HX_IPP(ippiMalloc_8u_C1), roi.width, roi.height, &step));
  IppImage s(IppCall(HX_IPP(ippiMalloc_8u_C1), roi.width, roi.height, &step));
  Ipp8u* planes[3] = {h.get(), l.get(), s.get()};
  const int32_t st = IppCall(HX_IPP(ippiBGRToHLS_8u_C3P3R), pSrc, srcStep, planes, step, roi);
  // A failed conversion returns before the walker runs, so the destination is left as it was.
  if (st != 0) return st;
  const uint8_t* const cplanes[3] = {planes[0], planes[1], planes[2]};
  ForEachPlanes(cplanes, step, pDst, dstStep, roi, decide);
  return 0;
}

}  // namespace

// Accepts points of either colour space: for a nonzero ColorSpaceType it converts the image to HLS
// itself, otherwise it reads the pixels directly.
int32_t TForeAndBackGroundPoints::RelationRGBToForeAndBackGroundPoints_8u_C3C1R(const uint8_t* pSrc, int32_t srcStep,
                                                                                uint8_t* pDst, int32_t dstStep,
                                                                                const IppiSize& roi) const {
  if (!pSrc || !pDst) return kErrMissingArgument;
  // The grey copy needs both lists to be empty; a single point in either list is enough to start
  // the classification.
  if (PointsInfo.fg_Count <= 0 && PointsInfo.bg_Count <= 0) return GrayFallback(pSrc, srcStep, pDst, dstStep, roi);
  auto decide = [this](uint8_t a, uint8_t b, uint8_t c, uint8_t* out) {
    RelationPixelToForeAndBackGroundPoints(a, b, c, out);
  };
  if (PointsInfo.ColorSpaceType != 0) return ClassifyViaHLS(pSrc, srcStep, pDst, dstStep, roi, decide);
  ForEachBGR(pSrc, srcStep, pDst, dstStep, roi, decide);
  return 0;
}

// Same choice of path as the float version, but the counts come from fgCount() and bgCount() and
// the colour space from PointsInfo32s.
int32_t TForeAndBackGroundPoints::RelationRGBToForeAndBackGroundPoints_8u_C3C1R_32s(const uint8_t* pSrc,
                                                                                    int32_t srcStep, uint8_t* pDst,
                                                                                    int32_t dstStep,
                                                                                    const IppiSize& roi) const {
  if (!pSrc || !pDst) return kErrMissingArgument;
  if (fgCount() <= 0 && bgCount() <= 0) return GrayFallback(pSrc, srcStep, pDst, dstStep, roi);
  auto decide = [this](uint8_t a, uint8_t b, uint8_t c, uint8_t* out) {
    RelationPixelToForeAndBackGroundPoints_32s(a, b, c, out);
  };
  if (PointsInfo32s.ColorSpaceType != 0) return ClassifyViaHLS(pSrc, srcStep, pDst, dstStep, roi, decide);
  ForEachBGR(pSrc, srcStep, pDst, dstStep, roi, decide);
  return 0;
}

// Takes RGB points only and doesn't convert: a record set to another colour space yields the grey
// copy.
int32_t TForeAndBackGroundPoints::RelationRGBToForeAndBackGroundPoints_RGB_8u_C3C1R(const uint8_t* pSrc,
                                                                                    int32_t srcStep, uint8_t* pDst,
                                                                                    int32_t dstStep,
                                                                                    const IppiSize& roi,
                                                                                    bool withKoef) const {
  if (!pSrc || !pDst) return kErrMissingArgument;
  if ((PointsInfo.fg_Count <= 0 && PointsInfo.bg_Count <= 0) || PointsInfo.ColorSpaceType != 0)
    return GrayFallback(pSrc, srcStep, pDst, dstStep, roi);
  // The branch sits outside the pixel loop, so the choice of distance is made once per image.
  if (withKoef)
    ForEachBGR(pSrc, srcStep, pDst, dstStep, roi, [this](uint8_t a, uint8_t b, uint8_t c, uint8_t* out) {
      RelationPixelToForeAndBackGroundPoints_Koef(a, b, c, out);
    });
  else
    ForEachBGR(pSrc, srcStep, pDst, dstStep, roi, [this](uint8_t a, uint8_t b, uint8_t c, uint8_t* out) {
      RelationPixelToForeAndBackGroundPoints(a, b, c, out);
    });
  return 0;
}

int32_t TForeAndBackGroundPoints::RelationRGBToForeAndBackGroundPoints_RGB_8u_C3C1R_32s(
    const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep, const IppiSize& roi, bool withKoef) const {
  if (!pSrc || !pDst) return kErrMissingArgument;
  if ((fgCount() <= 0 && bgCount() <= 0) || PointsInfo32s.ColorSpaceType != 0)
    return GrayFallback(pSrc, srcStep, pDst, dstStep, roi);
  if (withKoef)
    ForEachBGR(pSrc, srcStep, pDst, dstStep, roi, [this](uint8_t a, uint8_t b, uint8_t c, uint8_t* out) {
      RelationPixelToForeAndBackGroundPoints_Koef_32s(a, b, c, out);
    });
  else
    ForEachBGR(pSrc, srcStep, pDst, dstStep, roi, [this](uint8_t a, uint8_t b, uint8_t c, uint8_t* out) {
      RelationPixelToForeAndBackGroundPoints_32s(a, b, c, out);
    });
  return 0;
}

// Expects H, L and S planes in that order with one common step, and points with ColorSpaceType 1.
// Otherwise the L plane is copied, as there are no BGR pixels here to make a grey image from.
int32_t TForeAndBackGroundPoints::RelationRGBToForeAndBackGroundPoints_HLS_8u_C3C1R(const uint8_t* const* pSrc,
                                                                                    int32_t srcStep, uint8_t* pDst,
                                                                                    int32_t dstStep,
                                                                                    const IppiSize& roi,
                                                                                    bool withKoef) const {
  if (!pSrc || !pDst) return kErrMissingArgument;
  // The array and its entries are checked separately, since the walker reads the three planes for
  // each pixel.
  if (!pSrc[0] || !pSrc[1] || !pSrc[2]) return kErrMissingArgument;
  if ((PointsInfo.fg_Count <= 0 && PointsInfo.bg_Count <= 0) || PointsInfo.ColorSpaceType != 1)
    return CopyLPlane(pSrc, srcStep, pDst, dstStep, roi);
  if (withKoef)
    ForEachPlanes(pSrc, srcStep, pDst, dstStep, roi, [this](uint8_t a, uint8_t b, uint8_t c, uint8_t* out) {
      RelationPixelToForeAndBackGroundPoints_Koef(a, b, c, out);
    });
  else
    ForEachPlanes(pSrc, srcStep, pDst, dstStep, roi, [this](uint8_t a, uint8_t b, uint8_t c, uint8_t* out) {
      RelationPixelToForeAndBackGroundPoints(a, b, c, out);
    });
  return 0;
}

// The integer path for planes that are already split; ColorFilterByTaughtPoints_32s ends here when
// its teacher record is in HLS.
int32_t TForeAndBackGroundPoints::RelationRGBToForeAndBackGroundPoints_HLS_8u_C3C1R_32s(
    const uint8_t* const* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep, const IppiSize& roi,
    bool withKoef) const {
  if (!pSrc || !pDst) return kErrMissingArgument;
  if (!pSrc[0] || !pSrc[1] || !pSrc[2]) return kErrMissingArgument;
  if ((fgCount() <= 0 && bgCount() <= 0) || PointsInfo32s.ColorSpaceType != 1)
    return CopyLPlane(pSrc, srcStep, pDst, dstStep, roi);
  if (withKoef)
    ForEachPlanes(pSrc, srcStep, pDst, dstStep, roi, [this](uint8_t a, uint8_t b, uint8_t c, uint8_t* out) {
      RelationPixelToForeAndBackGroundPoints_Koef_32s(a, b, c, out);
    });
  else
    ForEachPlanes(pSrc, srcStep, pDst, dstStep, roi, [this](uint8_t a, uint8_t b, uint8_t c, uint8_t* out) {
      RelationPixelToForeAndBackGroundPoints_32s(a, b, c, out);
    });
  return 0;
}

// Writes the value of n_GetMinDistance itself instead of a decision, so Decide and its narrowing
// by the background play no part. The clamp matters: without it a value of 300 would wrap to 44
// and look like a near match.
int32_t TForeAndBackGroundPoints::n_Filtration_RGB_8u_C3C1R_32s(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst,
                                                                int32_t dstStep, const IppiSize& roi) const {
  if (!pSrc || !pDst) return kErrMissingArgument;
  if ((fgCount() <= 0 && bgCount() <= 0) || PointsInfo32s.ColorSpaceType != 0)
    return GrayFallback(pSrc, srcStep, pDst, dstStep, roi);
  ForEachBGR(pSrc, srcStep, pDst, dstStep, roi, [this](uint8_t a, uint8_t b, uint8_t c, uint8_t* out) {
    *out = static_cast<uint8_t>(std::clamp(n_GetMinDistance(a, b, c), 0, 255));
  });
  return 0;
}

// ---- colour conversions ----

int32_t RGBToHLS_8u_C3P3R(const uint8_t* pSrc, int32_t srcStep, uint8_t* const planes[3], int32_t dstStep,
                          const IppiSize& roi) {
  // Reports a null pointer with the primitives' own status code, unlike the classifiers above. An
  // empty region passes and writes nothing.
  if (!pSrc || !planes || !planes[0] || !planes[1] || !planes[2]) return ippStsNullPtrErr;
  for (int y = 0; y < roi.height; ++y) {
    const uint8_t* s = pSrc + static_cast<ptrdiff_t>(y) * srcStep;
    const ptrdiff_t o = static_cast<ptrdiff_t>(y) * dstStep;
    for (int x = 0; x < roi.width; ++x, s += 3)
      RGBToHLS_8u(s[2], s[1], s[0], planes[0][o + x], planes[1][o + x], planes[2][o + x]);
  }
  return 0;
}

namespace {
// Hue comes out in sixths of the circle, from -1 to 5, and saturation from 0 to 1. The callers
// scale both.
void HueSat(uint8_t r, uint8_t g, uint8_t b, float& h, float& s, float& mx, float& mn) {
  const float rf = r / 255.0f, gf = g / 255.0f, bf = b / 255.0f;
  mx = std::max({rf, gf, bf});
  mn = std::min({rf, gf, bf});
  h = 0, s = 0;
  // Equal channels have no hue, and leaving here avoids a division by a zero spread and, for
  // black, by a zero maximum.
  if (mx == mn) return;
  const float d = mx - mn;
  s = d / mx;
  // The tests aren't exclusive, so on a tie the later channel wins. Magenta gets -1 from red and
  // then 5 from blue, so 5 remains. Comparing floats for equality is exact here because mx is a
  // copy of one of them.
  if (rf == mx) h = (gf - bf) / d;
  if (gf == mx) h = (bf - rf) / d + 2;
  if (bf == mx) h = (rf - gf) / d + 4;
}
}  // namespace

int32_t RGBToHSV_Percent(uint8_t r, uint8_t g, uint8_t b, int32_t& H, int32_t& S, int32_t& V) {
  float h, s, mx, mn;
  HueSat(r, g, b, h, s, mx, mn);
  // A sixth of the circle counts 16.5, so green (2) gives 33 and blue (4) gives 66. Negative hues
  // wrap by 100: for 255, 0, 128 the hue is about -8.3 and H becomes 92. Halves round to even, so
  // magenta's 82.5 gives 82.
  float hh = h * 16.5f;
  if (hh < 0) hh += 100;
  H = RoundEven(hh);
  S = RoundEven(s * 100.0f);
  V = RoundEven(mx * 100.0f);
  return V;
}

int32_t RGBToHSL_Percent(uint8_t r, uint8_t g, uint8_t b, int32_t& H, int32_t& S, int32_t& L) {
  float h, s, mx, mn;
  HueSat(r, g, b, h, s, mx, mn);
  float hh = h * 16.5f;
  if (hh < 0) hh += 100;
  H = RoundEven(hh);
  S = RoundEven(s * 100.0f);
  // The factor 50 takes the mean of the largest and smallest channel and turns it into percent in
  // one step: pure red gives 50 and white 100.
  L = RoundEven((mx + mn) * 50.0f);
  return L;
}

}  // namespace halvorex

// ippcc: weighted gray conversion and the HLS colour space on 0..255.
//
// HLS of 8-bit samples: R, G, B scaled to 0..1; L = (max + min) / 2;
// S = (max - min) / (max + min) when L <= 0.5, else (max - min) / (2 - max - min);
// H in degrees from the dominant sample, then H * 255 / 360, L * 255 and
// S * 255 rounded to nearest. Gray pixels (max = min) have H = S = 0.
#include "platform/imageprim/ipp_core.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace tavrin::imageprim;

namespace {

// saturateRound of a float sample without the library call per pixel: the
// value is held within one step of the type's range (where the rounding and
// the saturation below give what they give on the value itself) and rounded
// in the current rounding mode, as nearbyint rounds.
template <class T>
inline T roundToSample(float v) {
#if defined(__SSE2__)
  if (v != v) return T(0);
  constexpr int lo = static_cast<int>(std::numeric_limits<T>::min()), hi = static_cast<int>(std::numeric_limits<T>::max());
  v = std::min(std::max(v, static_cast<float>(lo - 1)), static_cast<float>(hi + 1));
  const int r = _mm_cvtss_si32(_mm_set_ss(v));
  return static_cast<T>(r <= lo ? lo : r >= hi ? hi : r);
#else
  return saturateRound<T>(v);
#endif
}

// 8-bit samples: each weighted sample comes from a table of the 256 products
// (the same float products, added in the same order, so the same sums). When
// every sum lies within the byte's range by less than half a step and the
// rounding is to nearest, rounding alone gives the byte: no NaN, no clamp.
template <int C>
void colorToGrayBytes(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roi, const Ipp32f* coeffs) {
  float table[3][256];
  float low = 0, high = 0;
  bool finite = true;
  for (int c = 0; c < 3; ++c) {
    float mn = std::numeric_limits<float>::infinity(), mx = -mn;
    for (int v = 0; v < 256; ++v) {
      const float product = coeffs[c] * float(v);
      table[c][v] = product;
      finite = finite && product - product == 0.0f;
      mn = std::min(mn, product);
      mx = std::max(mx, product);
    }
    low = c == 0 ? mn : low + mn;
    high = c == 0 ? mx : high + mx;
  }
#if defined(__SSE2__)
  const bool nearest = (_mm_getcsr() & 0x6000u) == 0;  // the rounding the conversion below uses
#else
  const bool nearest = std::fegetround() == FE_TONEAREST;
#endif
  const bool plain = finite && low > -0.5f && high < 255.5f && nearest;
  for (int y = 0; y < roi.height; ++y) {
    const Ipp8u* s = pSrc + static_cast<ptrdiff_t>(y) * srcStep;
    Ipp8u* d = pDst + static_cast<ptrdiff_t>(y) * dstStep;
    if (plain) {
      for (int x = 0; x < roi.width; ++x, s += C) {
        const float v = table[0][s[0]] + table[1][s[1]] + table[2][s[2]];
#if defined(__SSE2__)
        d[x] = static_cast<Ipp8u>(_mm_cvtss_si32(_mm_set_ss(v)));
#else
        d[x] = static_cast<Ipp8u>(std::nearbyint(v));
#endif
      }
    } else {
      for (int x = 0; x < roi.width; ++x, s += C) d[x] = roundToSample<Ipp8u>(table[0][s[0]] + table[1][s[1]] + table[2][s[2]]);
    }
  }
}

template <class T, int C>
IppStatus colorToGray(const T* pSrc, int srcStep, T* pDst, int dstStep, IppiSize roi, const Ipp32f* coeffs) {
  if (anyNull(pSrc, pDst, coeffs)) return ippStsNullPtrErr;
  if (emptySize(roi)) return ippStsSizeErr;
  if (badStep(srcStep, roi.width, C * static_cast<int>(sizeof(T))) ||
      badStep(dstStep, roi.width, static_cast<int>(sizeof(T))))
    return ippStsStepErr;
  if constexpr (sizeof(T) == 1) {
    colorToGrayBytes<C>(pSrc, srcStep, pDst, dstStep, roi, coeffs);
    return ippStsNoErr;
  }
  for (int y = 0; y < roi.height; ++y) {
    const T* s = reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(pSrc) + static_cast<ptrdiff_t>(y) * srcStep);
    T* d = reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(pDst) + static_cast<ptrdiff_t>(y) * dstStep);
    for (int x = 0; x < roi.width; ++x) {
      const float v = coeffs[0] * float(s[x * C]) + coeffs[1] * float(s[x * C + 1]) + coeffs[2] * float(s[x * C + 2]);
      d[x] = roundToSample<T>(v);
    }
  }
  return ippStsNoErr;
}

Ipp8u toByte(float v) { return saturateRound<Ipp8u>(v * 255.0f); }

void bgrToHls(Ipp8u b8, Ipp8u g8, Ipp8u r8, Ipp8u& h8, Ipp8u& l8, Ipp8u& s8) {
  const float r = r8 / 255.0f, g = g8 / 255.0f, b = b8 / 255.0f;
  const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const float l = (mx + mn) / 2.0f;
  float h = 0.0f, s = 0.0f;
  if (mx != mn) {
    const float d = mx - mn;
    s = l <= 0.5f ? d / (mx + mn) : d / (2.0f - mx - mn);
    const float cr = (mx - r) / d, cg = (mx - g) / d, cb = (mx - b) / d;
    if (r == mx)
      h = cb - cg;
    else if (g == mx)
      h = 2.0f + cr - cb;
    else
      h = 4.0f + cg - cr;
    h *= 60.0f;
    if (h < 0.0f) h += 360.0f;
  }
  h8 = saturateRound<Ipp8u>(h * 255.0f / 360.0f);
  l8 = toByte(l);
  s8 = toByte(s);
}

float hlsComponent(float m1, float m2, float h) {
  if (h >= 360.0f) h -= 360.0f;
  if (h < 0.0f) h += 360.0f;
  if (h < 60.0f) return m1 + (m2 - m1) * h / 60.0f;
  if (h < 180.0f) return m2;
  if (h < 240.0f) return m1 + (m2 - m1) * (240.0f - h) / 60.0f;
  return m1;
}

void hlsToBgr(Ipp8u h8, Ipp8u l8, Ipp8u s8, Ipp8u* bgr) {
  const float h = h8 * 360.0f / 255.0f, l = l8 / 255.0f, s = s8 / 255.0f;
  if (s8 == 0) {
    bgr[0] = bgr[1] = bgr[2] = l8;
    return;
  }
  const float m2 = l <= 0.5f ? l * (1.0f + s) : l + s - l * s;
  const float m1 = 2.0f * l - m2;
  bgr[2] = toByte(hlsComponent(m1, m2, h + 120.0f));
  bgr[1] = toByte(hlsComponent(m1, m2, h));
  bgr[0] = toByte(hlsComponent(m1, m2, h - 120.0f));
}

}  // namespace

IPP_API(IppStatus) ippiColorToGray_8u_C3C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                                            const Ipp32f coeffs[3]) {
  return colorToGray<Ipp8u, 3>(pSrc, srcStep, pDst, dstStep, roiSize, coeffs);
}
IPP_API(IppStatus) ippiColorToGray_8u_AC4C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                                             IppiSize roiSize, const Ipp32f coeffs[3]) {
  return colorToGray<Ipp8u, 4>(pSrc, srcStep, pDst, dstStep, roiSize, coeffs);
}
IPP_API(IppStatus) ippiColorToGray_16u_C3C1R(const Ipp16u* pSrc, int srcStep, Ipp16u* pDst, int dstStep,
                                             IppiSize roiSize, const Ipp32f coeffs[3]) {
  return colorToGray<Ipp16u, 3>(pSrc, srcStep, pDst, dstStep, roiSize, coeffs);
}

IPP_API(IppStatus) ippiBGRToHLS_8u_C3P3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst[3], int dstStep,
                                         IppiSize roiSize) {
  if (anyNull(pSrc, pDst)) return ippStsNullPtrErr;
  if (anyNull(pDst[0], pDst[1], pDst[2])) return ippStsNullPtrErr;
  if (emptySize(roiSize)) return ippStsSizeErr;
  if (badStep(srcStep, roiSize.width, 3) || badStep(dstStep, roiSize.width, 1)) return ippStsStepErr;
  for (int y = 0; y < roiSize.height; ++y) {
    const Ipp8u* s = pSrc + static_cast<ptrdiff_t>(y) * srcStep;
    const ptrdiff_t o = static_cast<ptrdiff_t>(y) * dstStep;
    for (int x = 0; x < roiSize.width; ++x)
      bgrToHls(s[3 * x], s[3 * x + 1], s[3 * x + 2], pDst[0][o + x], pDst[1][o + x], pDst[2][o + x]);
  }
  return ippStsNoErr;
}

IPP_API(IppStatus) ippiHLSToBGR_8u_P3C3R(const Ipp8u* pSrc[3], int srcStep, Ipp8u* pDst, int dstStep,
                                         IppiSize roiSize) {
  if (anyNull(pSrc, pDst)) return ippStsNullPtrErr;
  if (anyNull(pSrc[0], pSrc[1], pSrc[2])) return ippStsNullPtrErr;
  if (emptySize(roiSize)) return ippStsSizeErr;
  if (badStep(srcStep, roiSize.width, 1) || badStep(dstStep, roiSize.width, 3)) return ippStsStepErr;
  for (int y = 0; y < roiSize.height; ++y) {
    const ptrdiff_t o = static_cast<ptrdiff_t>(y) * srcStep;
    Ipp8u* d = pDst + static_cast<ptrdiff_t>(y) * dstStep;
    for (int x = 0; x < roiSize.width; ++x) hlsToBgr(pSrc[0][o + x], pSrc[1][o + x], pSrc[2][o + x], d + 3 * x);
  }
  return ippStsNoErr;
}

// ippi: arithmetic and logic, thresholds and lookup tables.
#include "platform/imageprim/ipp_core.h"

#include <opencv2/core.hpp>

#include <array>

using namespace tavrin::imageprim;

namespace {

// Finds the start of row y. Steps count bytes, not elements, so the offset is added to a byte
// pointer: with a step of 64, row 2 starts 128 bytes in, whatever the size of T. Byte keeps the
// constness of T.
template <class T>
T* rowPtr(T* base, int step, int y) {
  using Byte = std::conditional_t<std::is_const_v<T>, const uint8_t, uint8_t>;
  // y is widened before the multiplication, so offsets beyond the int range are still right on
  // 64-bit builds.
  return reinterpret_cast<T*>(reinterpret_cast<Byte*>(base) + static_cast<ptrdiff_t>(y) * step);
}

// srcDst = scaled(srcDst + src).
template <int C>
IppStatus add8uInPlace(const Ipp8u* pSrc, int srcStep, Ipp8u* pSrcDst, int srcDstStep, IppiSize roi, int sf) {
  if (anyNull(pSrc, pSrcDst)) return ippStsNullPtrErr;
  if (emptySize(roi)) return ippStsSizeErr;
  if (badStep(srcStep, roi.width, C) || badStep(srcDstStep, roi.width, C)) return ippStsStepErr;
  return guarded([&]() -> IppStatus {
    // Without scaling, OpenCV's saturating add gives the result directly: 200 + 100 is stored as
    // 255. Other factors need the sum before it is clamped, so they take the loop below.
    if (sf == 0) {
      cv::Mat d = view(pSrcDst, srcDstStep, roi, C);
      cv::add(d, view(pSrc, srcStep, roi, C), d);
      return ippStsNoErr;
    }
    for (int y = 0; y < roi.height; ++y) {
      const Ipp8u* s = rowPtr(pSrc, srcStep, y);
      Ipp8u* d = rowPtr(pSrcDst, srcDstStep, y);
      // Channels are treated alike, so a row is one run of roi.width * C samples. Adding as
      // doubles keeps the full sum, up to 510, until scaleResult has applied sf.
      for (int x = 0; x < roi.width * C; ++x) d[x] = scaleResult<Ipp8u>(double(d[x]) + double(s[x]), sf);
    }
    return ippStsNoErr;
  });
}

// srcDst = scaled(srcDst - value) per channel.
template <int C>
IppStatus subC8uInPlace(const Ipp8u* value, Ipp8u* pSrcDst, int step, IppiSize roi, int sf) {
  // value is not checked here. It must point at C entries: the one-channel caller passes its own
  // parameter's address, and the three-channel caller tests for null first.
  if (anyNull(pSrcDst)) return ippStsNullPtrErr;
  if (emptySize(roi)) return ippStsSizeErr;
  if (badStep(step, roi.width, C)) return ippStsStepErr;
  return guarded([&]() -> IppStatus {
    if (sf == 0) {
      // A Scalar has four entries that start at zero; the first C receive the constants. OpenCV
      // then subtracts per channel and clamps at zero, so 5 - 20 gives 0.
      cv::Scalar v;
      for (int c = 0; c < C; ++c) v[c] = value[c];
      cv::Mat d = view(pSrcDst, step, roi, C);
      cv::subtract(d, v, d);
      return ippStsNoErr;
    }
    for (int y = 0; y < roi.height; ++y) {
      Ipp8u* d = rowPtr(pSrcDst, step, y);
      // Samples are interleaved, so the channel index picks the constant: with C = 3, pixel 2 and
      // channel 1 is sample 7 and uses value[1]. A negative difference reaches scaleResult intact
      // because it is a double.
      for (int x = 0; x < roi.width; ++x)
        for (int c = 0; c < C; ++c) d[x * C + c] = scaleResult<Ipp8u>(double(d[x * C + c]) - value[c], sf);
    }
    return ippStsNoErr;
  });
}

// Inverts every bit, which for a byte v is 255 - v: 200 becomes 55. Each output byte depends only
// on the input byte at the same position, so the in-place entry points can pass one buffer as both
// source and destination.
template <int C>
IppStatus notImage(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roi) {
  if (anyNull(pSrc, pDst)) return ippStsNullPtrErr;
  if (emptySize(roi)) return ippStsSizeErr;
  if (badStep(srcStep, roi.width, C) || badStep(dstStep, roi.width, C)) return ippStsStepErr;
  return guarded([&]() -> IppStatus {
    cv::Mat d = view(pDst, dstStep, roi, C);
    cv::bitwise_not(view(pSrc, srcStep, roi, C), d);
    return ippStsNoErr;
  });
}

// Applies a 256-entry table per channel (C channels, one table each).
template <int C>
IppStatus applyTable(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roi,
                     const std::array<std::array<Ipp8u, 256>, C>& tables) {
  // Turns the per-channel tables into the layout cv::LUT expects: one row of 256 entries, each
  // with C interleaved bytes. With C = 3, entry 10 of channel 2 is byte 10 * 3 + 2 = 32. Pointers,
  // size and steps are not checked here, so callers must do that first.
  cv::Mat lut(1, 256, CV_8UC(C));
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < C; ++c) lut.ptr<Ipp8u>(0)[i * C + c] = tables[c][i];
  cv::Mat d = view(pDst, dstStep, roi, C);
  // Because the table has as many channels as the image, each channel is looked up in its own
  // column.
  cv::LUT(view(pSrc, srcStep, roi, C), lut, d);
  return ippStsNoErr;
}

// Threshold with a replacement value: greater-than (GT) or less-than.
template <int C, bool GT>
IppStatus thresholdVal(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roi,
                       const Ipp8u* threshold, const Ipp8u* value) {
  // threshold and value must each hold C entries, one per channel.
  if (anyNull(pSrc, pDst, threshold, value)) return ippStsNullPtrErr;
  if (emptySize(roi)) return ippStsSizeErr;
  if (badStep(srcStep, roi.width, C) || badStep(dstStep, roi.width, C)) return ippStsStepErr;
  return guarded([&]() -> IppStatus {
    std::array<std::array<Ipp8u, 256>, C> t;
    // The comparison is made once for each possible byte instead of once for each pixel. It is
    // strict, so the threshold itself is kept: with a threshold of 100, GT replaces 101 and up,
    // and less-than replaces 99 and down.
    for (int c = 0; c < C; ++c)
      for (int i = 0; i < 256; ++i)
        t[c][i] = (GT ? i > threshold[c] : i < threshold[c]) ? value[c] : static_cast<Ipp8u>(i);
    return applyTable<C>(pSrc, srcStep, pDst, dstStep, roi, t);
  });
}

// Lookup by levels: a pixel v with levels[k] <= v < levels[k+1] becomes
// values[k] (LINEAR: interpolated between values[k] and values[k+1], rounded
// to nearest); pixels outside levels[0]..levels[n-1] stay as they are.
template <bool LINEAR>
IppStatus lookup8u(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roi, const Ipp32s* pValues,
                   const Ipp32s* pLevels, int nLevels) {
  if (anyNull(pSrc, pDst, pValues, pLevels)) return ippStsNullPtrErr;
  if (emptySize(roi)) return ippStsSizeErr;
  if (badStep(srcStep, roi.width, 1) || badStep(dstStep, roi.width, 1)) return ippStsStepErr;
  // Two levels are the least that form an interval. nLevels counts levels, not intervals: the
  // plain lookup reads nLevels - 1 values, while the linear one also reads values[nLevels - 1].
  if (nLevels < 2) return ippStsBadArgErr;
  return guarded([&]() -> IppStatus {
    std::array<std::array<Ipp8u, 256>, 1> t;
    for (int i = 0; i < 256; ++i) {
      // Starts as identity; this entry stays if no interval below contains i.
      t[0][i] = static_cast<Ipp8u>(i);
      // Takes the first interval that contains i. Upper ends are exclusive, so the last level
      // belongs to none: with levels 0, 100, 200, a pixel of 200 is left at 200.
      for (int k = 0; k + 1 < nLevels; ++k) {
        // A match implies that pLevels[k + 1] is greater than pLevels[k], so the division below
        // never has a zero divisor. Two equal neighbouring levels form an empty interval and are
        // passed over.
        if (i >= pLevels[k] && i < pLevels[k + 1]) {
          // Worked in double so that fractions survive: with levels 100 and 200 and values 0 and
          // 50, a pixel of 130 becomes 0 + 30 * 50 / 100 = 15.
          double v = pValues[k];
          if (LINEAR)
            v += double(i - pLevels[k]) * double(pValues[k + 1] - pValues[k]) / double(pLevels[k + 1] - pLevels[k]);
          // Conversion to a byte comes after interpolation, so rounding happens once, on the final
          // value.
          t[0][i] = saturateRound<Ipp8u>(v);
          break;
        }
      }
    }
    return applyTable<1>(pSrc, srcStep, pDst, dstStep, roi, t);
  });
}

}  // namespace

// The destination is also the first operand, so its old contents must be valid pixels.
IPP_API(IppStatus) ippiAdd_8u_C1IRSfs(const Ipp8u* pSrc, int srcStep, Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize,
                                      int scaleFactor) {
  return add8uInPlace<1>(pSrc, srcStep, pSrcDst, srcDstStep, roiSize, scaleFactor);
}
IPP_API(IppStatus) ippiAdd_8u_C3IRSfs(const Ipp8u* pSrc, int srcStep, Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize,
                                      int scaleFactor) {
  return add8uInPlace<3>(pSrc, srcStep, pSrcDst, srcDstStep, roiSize, scaleFactor);
}
// The address of the by-value parameter can be passed on because it is used only during this call.
IPP_API(IppStatus) ippiSubC_8u_C1IRSfs(Ipp8u value, Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, int scaleFactor) {
  return subC8uInPlace<1>(&value, pSrcDst, srcDstStep, roiSize, scaleFactor);
}
// The null test has to be here, since subC8uInPlace reads value without testing it.
IPP_API(IppStatus) ippiSubC_8u_C3IRSfs(const Ipp8u value[3], Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize,
                                       int scaleFactor) {
  if (value == nullptr) return ippStsNullPtrErr;
  return subC8uInPlace<3>(value, pSrcDst, srcDstStep, roiSize, scaleFactor);
}

// srcDst = srcDst - src.
IPP_API(IppStatus) ippiSub_32f_C1IR(const Ipp32f* pSrc, int srcStep, Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize) {
  if (anyNull(pSrc, pSrcDst)) return ippStsNullPtrErr;
  if (emptySize(roiSize)) return ippStsSizeErr;
  // The 4 is the size in bytes of one Ipp32f pixel, as steps are in bytes.
  if (badStep(srcStep, roiSize.width, 4) || badStep(srcDstStep, roiSize.width, 4)) return ippStsStepErr;
  return guarded([&]() -> IppStatus {
    cv::Mat d = view(pSrcDst, srcDstStep, roiSize, 1);
    // Float results are neither scaled nor clamped, so negatives are kept: 0.25 - 1.0 is stored as
    // -0.75.
    cv::subtract(d, view(pSrc, srcStep, roiSize, 1), d);
    return ippStsNoErr;
  });
}

IPP_API(IppStatus) ippiNot_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  return notImage<1>(pSrc, srcStep, pDst, dstStep, roiSize);
}
IPP_API(IppStatus) ippiNot_8u_C1IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize) {
  return notImage<1>(pSrcDst, srcDstStep, pSrcDst, srcDstStep, roiSize);
}
IPP_API(IppStatus) ippiNot_8u_C3IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize) {
  return notImage<3>(pSrcDst, srcDstStep, pSrcDst, srcDstStep, roiSize);
}
// All four channels are inverted, including the fourth: if that one holds alpha, 255 becomes 0.
IPP_API(IppStatus) ippiNot_8u_C4IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize) {
  return notImage<4>(pSrcDst, srcDstStep, pSrcDst, srcDstStep, roiSize);
}

// Works bit by bit, so 12 and 10 give 8. With a mask of 0 and 255 as one source, it keeps the
// other source's pixel where the mask is 255 and clears it elsewhere.
IPP_API(IppStatus) ippiAnd_8u_C1R(const Ipp8u* pSrc1, int src1Step, const Ipp8u* pSrc2, int src2Step, Ipp8u* pDst,
                                  int dstStep, IppiSize roiSize) {
  if (anyNull(pSrc1, pSrc2, pDst)) return ippStsNullPtrErr;
  if (emptySize(roiSize)) return ippStsSizeErr;
  if (badStep(src1Step, roiSize.width, 1) || badStep(src2Step, roiSize.width, 1) || badStep(dstStep, roiSize.width, 1))
    return ippStsStepErr;
  return guarded([&]() -> IppStatus {
    cv::Mat d = view(pDst, dstStep, roiSize, 1);
    cv::bitwise_and(view(pSrc1, src1Step, roiSize, 1), view(pSrc2, src2Step, roiSize, 1), d);
    return ippStsNoErr;
  });
}

IPP_API(IppStatus) ippiThreshold_GTVal_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                                              IppiSize roiSize, Ipp8u threshold, Ipp8u value) {
  return thresholdVal<1, true>(pSrc, srcStep, pDst, dstStep, roiSize, &threshold, &value);
}
IPP_API(IppStatus) ippiThreshold_GTVal_8u_C1IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, Ipp8u threshold,
                                               Ipp8u value) {
  return thresholdVal<1, true>(pSrcDst, srcDstStep, pSrcDst, srcDstStep, roiSize, &threshold, &value);
}
// Each channel is judged on its own, so a pixel can have one channel replaced and the others kept.
// thresholdVal does the null test on both arrays.
IPP_API(IppStatus) ippiThreshold_GTVal_8u_C3IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize,
                                               const Ipp8u threshold[3], const Ipp8u value[3]) {
  return thresholdVal<3, true>(pSrcDst, srcDstStep, pSrcDst, srcDstStep, roiSize, threshold, value);
}
IPP_API(IppStatus) ippiThreshold_LTVal_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                                              IppiSize roiSize, Ipp8u threshold, Ipp8u value) {
  return thresholdVal<1, false>(pSrc, srcStep, pDst, dstStep, roiSize, &threshold, &value);
}
IPP_API(IppStatus) ippiThreshold_LTVal_8u_C1IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, Ipp8u threshold,
                                               Ipp8u value) {
  return thresholdVal<1, false>(pSrcDst, srcDstStep, pSrcDst, srcDstStep, roiSize, &threshold, &value);
}

// Gives a step function: with levels 0, 128, 256 and values 10, 20, a pixel of 127 becomes 10 and
// 128 becomes 20. A last level of 256 is what brings 255 into the final interval.
IPP_API(IppStatus) ippiLUT_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                                  const Ipp32s* pValues, const Ipp32s* pLevels, int nLevels) {
  return lookup8u<false>(pSrc, srcStep, pDst, dstStep, roiSize, pValues, pLevels, nLevels);
}
// Needs as many values as levels, because the last interval interpolates towards the last value.
IPP_API(IppStatus) ippiLUT_Linear_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                                         const Ipp32s* pValues, const Ipp32s* pLevels, int nLevels) {
  return lookup8u<true>(pSrc, srcStep, pDst, dstStep, roiSize, pValues, pLevels, nLevels);
}
// Source and destination may be the same here because the table is complete before any pixel is
// written, and each result depends on its own pixel alone.
IPP_API(IppStatus) ippiLUT_Linear_8u_C1IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, const Ipp32s* pValues,
                                          const Ipp32s* pLevels, int nLevels) {
  return lookup8u<true>(pSrcDst, srcDstStep, pSrcDst, srcDstStep, roiSize, pValues, pLevels, nLevels);
}

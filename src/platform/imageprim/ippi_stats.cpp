// ippi: sums, means, extremes, histograms, counts and template matching.
#include "platform/imageprim/ipp_core.h"

#include <opencv2/core.hpp>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>

using namespace tavrin::imageprim;

namespace {

// Checks run in the order null pointer, empty region, row step, so a call with several bad
// arguments reports the first of these. C * sizeof(T) is the size of one pixel in bytes: 3 for
// three-channel Ipp8u, 4 for one-channel Ipp32f.
template <class T, int C>
IppStatus checkSource(const T* pSrc, int srcStep, IppiSize roi) {
  if (pSrc == nullptr) return ippStsNullPtrErr;
  if (emptySize(roi)) return ippStsSizeErr;
  if (badStep(srcStep, roi.width, C * static_cast<int>(sizeof(T)))) return ippStsStepErr;
  return ippStsNoErr;
}

// Extremes with the position of the first occurrence in row order.
template <class T>
IppStatus extremum(const T* pSrc, int srcStep, IppiSize roi, T* pValue, int* pX, int* pY, bool wantMax) {
  if (pValue == nullptr) return ippStsNullPtrErr;
  if (IppStatus st = checkSource<T, 1>(pSrc, srcStep, roi); st != ippStsNoErr) return st;
  return guarded([&]() -> IppStatus {
    double mn = 0, mx = 0;
    cv::Point pmn, pmx;
    cv::minMaxLoc(view(pSrc, srcStep, roi, 1), &mn, &mx, &pmn, &pmx);
    *pValue = static_cast<T>(wantMax ? mx : mn);
    const cv::Point p = wantMax ? pmx : pmn;
    // Either position may be null: ippiMin_8u_C1R passes null for both, while the Indx functions
    // refuse null before they get here.
    if (pX != nullptr) *pX = p.x;
    if (pY != nullptr) *pY = p.y;
    return ippStsNoErr;
  });
}

// Histogram by levels: bin k counts pixels with levels[k] <= v < levels[k+1].
void histogramOfPlane(const uint8_t* base, int step, IppiSize roi, int channels, int channel, Ipp32s* pHist,
                      const Ipp32s* pLevels, int nLevels) {
  // Four partial counts, one for each sample of four in turn, so that runs
  // of one value do not wait on a single counter; added up at the end.
  std::array<std::array<int64_t, 256>, 4> part{};
  for (int y = 0; y < roi.height; ++y) {
    // Rows are step bytes apart; the product is formed in ptrdiff_t because y * step could
    // overflow an int. Adding channel here lets the loops below stride by channels: with channels
    // 3 and channel 1 they read bytes 1, 4, 7 and so on.
    const uint8_t* row = base + static_cast<ptrdiff_t>(y) * step + channel;
    int x = 0;
    for (; x + 4 <= roi.width; x += 4) {
      ++part[0][row[x * channels]];
      ++part[1][row[(x + 1) * channels]];
      ++part[2][row[(x + 2) * channels]];
      ++part[3][row[(x + 3) * channels]];
    }
    for (; x < roi.width; ++x) ++part[0][row[x * channels]];
  }
  std::array<int64_t, 256> counts;
  for (int v = 0; v < 256; ++v) counts[v] = part[0][v] + part[1][v] + part[2][v] + part[3][v];
  // nLevels levels bound nLevels - 1 bins. Levels outside 0..256 are accepted and clamped: {-5,
  // 100, 300} gives the counts of 0..99 and of 100..255. The upper level is exclusive, so value
  // 255 is counted only if the last level is at least 256.
  for (int k = 0; k + 1 < nLevels; ++k) {
    int64_t n = 0;
    for (int v = std::max(0, pLevels[k]); v < std::min(256, pLevels[k + 1]); ++v) n += counts[v];
    pHist[k] = static_cast<Ipp32s>(n);
  }
}

// The order must be strict, so {0, 128, 128} fails. Fewer than two levels pass trivially, which is
// why the callers test nLevels separately.
bool levelsAscending(const Ipp32s* levels, int n) {
  for (int k = 0; k + 1 < n; ++k)
    if (levels[k] >= levels[k + 1]) return false;
  return true;
}

// Counts for each channel on its own the samples with lower[c] <= v <= upper[c], both ends
// included; a pixel need not be in range in its other channels. counts is left unwritten when an
// argument is refused.
template <int C>
IppStatus countInRange(const Ipp8u* pSrc, int srcStep, IppiSize roi, int* counts, const Ipp8u* lower,
                       const Ipp8u* upper) {
  if (anyNull(counts, lower, upper)) return ippStsNullPtrErr;
  if (IppStatus st = checkSource<Ipp8u, C>(pSrc, srcStep, roi); st != ippStsNoErr) return st;
  for (int c = 0; c < C; ++c)
    if (lower[c] > upper[c]) return ippStsBadArgErr;
  for (int c = 0; c < C; ++c) counts[c] = 0;
  for (int y = 0; y < roi.height; ++y) {
    const Ipp8u* row = pSrc + static_cast<ptrdiff_t>(y) * srcStep;
    // The two loops share x: the vector loop advances it in sixteens and the scalar loop finishes
    // the row, or does all of it for three channels or without 128-bit SIMD.
    int x = 0;
#if CV_SIMD128
    if constexpr (C == 1) {
      // Sixteen samples at a time, each lane counting its samples in range
      // for at most 255 steps before the lanes are added up.
      const cv::v_uint8x16 low = cv::v_setall_u8(lower[0]), high = cv::v_setall_u8(upper[0]), one = cv::v_setall_u8(1);
      while (x + 16 <= roi.width) {
        // A lane gains at most 1 per step, so 255 steps cannot overflow its 8 bits. For width 5000
        // the first round takes 255 steps (x = 4080), the second 57 (x = 4992), and the scalar
        // loop takes the last 8 samples.
        const int steps = std::min((roi.width - x) / 16, 255);
        cv::v_uint8x16 sum = cv::v_setzero_u8();
        for (int k = 0; k < steps; ++k, x += 16) {
          const cv::v_uint8x16 v = cv::v_load(row + x);
          // A comparison sets a lane to 0xFF or 0; the mask with one turns that into 1 or 0 to
          // add.
          sum += (v >= low) & (v <= high) & one;
        }
        cv::v_uint16x8 a, b;
        // Lanes are widened to 16 bits before adding, as a lane of a + b can reach 510 and the
        // whole round 4080.
        cv::v_expand(sum, a, b);
        counts[0] += static_cast<int>(cv::v_reduce_sum(a + b));
      }
    }
#endif
    for (; x < roi.width; ++x)
      for (int c = 0; c < C; ++c) {
        const Ipp8u v = row[x * C + c];
        counts[c] += (v >= lower[c] && v <= upper[c]) ? 1 : 0;
      }
  }
  return ippStsNoErr;
}

// Template matching over the valid positions (template fully inside).
template <class T>
IppStatus matchValid(const T* pSrc, int srcStep, IppiSize srcRoi, const T* pTpl, int tplStep, IppiSize tplRoi,
                     int method, cv::Mat& result) {
  if (anyNull(pSrc, pTpl)) return ippStsNullPtrErr;
  if (emptySize(srcRoi) || emptySize(tplRoi) || tplRoi.width > srcRoi.width || tplRoi.height > srcRoi.height)
    return ippStsSizeErr;
  if (badStep(srcStep, srcRoi.width, sizeof(T)) || badStep(tplStep, tplRoi.width, sizeof(T))) return ippStsStepErr;
  // matchTemplate sizes result to the valid positions, as 32-bit floats. A Mat that already has
  // that size and type keeps its memory, so a caller can have the scores written straight into its
  // own buffer.
  cv::matchTemplate(view(pSrc, srcStep, srcRoi, 1), view(pTpl, tplStep, tplRoi, 1), result, method);
  return ippStsNoErr;
}

}  // namespace

IPP_API(IppStatus) ippiSum_8u_C1R(const Ipp8u* pSrc, int srcStep, IppiSize roiSize, Ipp64f* pSum) {
  if (pSum == nullptr) return ippStsNullPtrErr;
  if (IppStatus st = checkSource<Ipp8u, 1>(pSrc, srcStep, roiSize); st != ippStsNoErr) return st;
  return guarded([&]() -> IppStatus {
    *pSum = cv::sum(view(pSrc, srcStep, roiSize, 1))[0];
    return ippStsNoErr;
  });
}

IPP_API(IppStatus) ippiMean_8u_C1R(const Ipp8u* pSrc, int srcStep, IppiSize roiSize, Ipp64f* pMean) {
  if (pMean == nullptr) return ippStsNullPtrErr;
  if (IppStatus st = checkSource<Ipp8u, 1>(pSrc, srcStep, roiSize); st != ippStsNoErr) return st;
  return guarded([&]() -> IppStatus {
    *pMean = cv::mean(view(pSrc, srcStep, roiSize, 1))[0];
    return ippStsNoErr;
  });
}

IPP_API(IppStatus) ippiMean_8u_C3R(const Ipp8u* pSrc, int srcStep, IppiSize roiSize, Ipp64f mean[3]) {
  if (mean == nullptr) return ippStsNullPtrErr;
  if (IppStatus st = checkSource<Ipp8u, 3>(pSrc, srcStep, roiSize); st != ippStsNoErr) return st;
  return guarded([&]() -> IppStatus {
    // The means come in the order in which the channels lie in memory; the fourth element of the
    // Scalar is not used.
    const cv::Scalar m = cv::mean(view(pSrc, srcStep, roiSize, 3));
    for (int c = 0; c < 3; ++c) mean[c] = m[c];
    return ippStsNoErr;
  });
}

IPP_API(IppStatus) ippiMin_8u_C1R(const Ipp8u* pSrc, int srcStep, IppiSize roiSize, Ipp8u* pMin) {
  return extremum<Ipp8u>(pSrc, srcStep, roiSize, pMin, nullptr, nullptr, false);
}

IPP_API(IppStatus) ippiMinMax_8u_C1R(const Ipp8u* pSrc, int srcStep, IppiSize roiSize, Ipp8u* pMin, Ipp8u* pMax) {
  if (anyNull(pMin, pMax)) return ippStsNullPtrErr;
  if (IppStatus st = checkSource<Ipp8u, 1>(pSrc, srcStep, roiSize); st != ippStsNoErr) return st;
  return guarded([&]() -> IppStatus {
    double mn = 0, mx = 0;
    cv::minMaxLoc(view(pSrc, srcStep, roiSize, 1), &mn, &mx);
    *pMin = static_cast<Ipp8u>(mn);
    *pMax = static_cast<Ipp8u>(mx);
    return ippStsNoErr;
  });
}

IPP_API(IppStatus) ippiMinIndx_8u_C1R(const Ipp8u* pSrc, int srcStep, IppiSize roiSize, Ipp8u* pMin, int* pIndexX,
                                      int* pIndexY) {
  // extremum accepts null positions, so the rule that both are required here rests on this test.
  if (anyNull(pIndexX, pIndexY)) return ippStsNullPtrErr;
  return extremum<Ipp8u>(pSrc, srcStep, roiSize, pMin, pIndexX, pIndexY, false);
}
IPP_API(IppStatus) ippiMaxIndx_8u_C1R(const Ipp8u* pSrc, int srcStep, IppiSize roiSize, Ipp8u* pMax, int* pIndexX,
                                      int* pIndexY) {
  if (anyNull(pIndexX, pIndexY)) return ippStsNullPtrErr;
  return extremum<Ipp8u>(pSrc, srcStep, roiSize, pMax, pIndexX, pIndexY, true);
}
IPP_API(IppStatus) ippiMaxIndx_32f_C1R(const Ipp32f* pSrc, int srcStep, IppiSize roiSize, Ipp32f* pMax, int* pIndexX,
                                       int* pIndexY) {
  if (anyNull(pIndexX, pIndexY)) return ippStsNullPtrErr;
  return extremum<Ipp32f>(pSrc, srcStep, roiSize, pMax, pIndexX, pIndexY, true);
}

// pHist must have room for nLevels - 1 counts. Pixels outside the levels fall in no bin, so the
// bins can add up to less than the number of pixels.
IPP_API(IppStatus) ippiHistogramRange_8u_C1R(const Ipp8u* pSrc, int srcStep, IppiSize roiSize, Ipp32s* pHist,
                                             const Ipp32s* pLevels, int nLevels) {
  if (anyNull(pHist, pLevels)) return ippStsNullPtrErr;
  if (IppStatus st = checkSource<Ipp8u, 1>(pSrc, srcStep, roiSize); st != ippStsNoErr) return st;
  if (nLevels < 2 || !levelsAscending(pLevels, nLevels)) return ippStsBadArgErr;
  histogramOfPlane(pSrc, srcStep, roiSize, 1, 0, pHist, pLevels, nLevels);
  return ippStsNoErr;
}

IPP_API(IppStatus) ippiHistogramRange_8u_C3R(const Ipp8u* pSrc, int srcStep, IppiSize roiSize, Ipp32s* pHist[3],
                                             const Ipp32s* pLevels[3], int nLevels[3]) {
  if (anyNull(pHist, pLevels, nLevels)) return ippStsNullPtrErr;
  for (int c = 0; c < 3; ++c)
    if (anyNull(pHist[c], pLevels[c])) return ippStsNullPtrErr;
  if (IppStatus st = checkSource<Ipp8u, 3>(pSrc, srcStep, roiSize); st != ippStsNoErr) return st;
  // All three level lists are checked before counting starts, so a bad list for the last channel
  // leaves every histogram unwritten.
  for (int c = 0; c < 3; ++c)
    if (nLevels[c] < 2 || !levelsAscending(pLevels[c], nLevels[c])) return ippStsBadArgErr;
  for (int c = 0; c < 3; ++c) histogramOfPlane(pSrc, srcStep, roiSize, 3, c, pHist[c], pLevels[c], nLevels[c]);
  return ippStsNoErr;
}

IPP_API(IppStatus) ippiCountInRange_8u_C1R(const Ipp8u* pSrc, int srcStep, IppiSize roiSize, int* counts,
                                           Ipp8u lowerBound, Ipp8u upperBound) {
  return countInRange<1>(pSrc, srcStep, roiSize, counts, &lowerBound, &upperBound);
}
IPP_API(IppStatus) ippiCountInRange_8u_C3R(const Ipp8u* pSrc, int srcStep, IppiSize roiSize, int counts[3],
                                           Ipp8u lowerBound[3], Ipp8u upperBound[3]) {
  return countInRange<3>(pSrc, srcStep, roiSize, counts, lowerBound, upperBound);
}

// Normalised cross-correlation sum(t*f) / sqrt(sum(t^2) * sum(f^2)) at every
// position where the template lies inside the source.
IPP_API(IppStatus) ippiCrossCorrValid_Norm_32f_C1R(const Ipp32f* pSrc, int srcStep, IppiSize srcRoiSize,
                                                   const Ipp32f* pTpl, int tplStep, IppiSize tplRoiSize, Ipp32f* pDst,
                                                   int dstStep) {
  if (pDst == nullptr) return ippStsNullPtrErr;
  // One result for each place the template can start: a 640x480 source and a 32x16 template give
  // 609x465 results.
  const IppiSize out{srcRoiSize.width - tplRoiSize.width + 1, srcRoiSize.height - tplRoiSize.height + 1};
  // A template larger than the source makes out empty; the step test is then skipped and
  // matchValid reports the size error.
  if (!emptySize(out) && badStep(dstStep, out.width, 4)) return ippStsStepErr;
  return guarded([&]() -> IppStatus {
    // A header over pDst with exactly the size matchTemplate produces, so the scores land in the
    // caller's buffer without a copy.
    cv::Mat result = emptySize(out) ? cv::Mat() : view(pDst, dstStep, out, 1);
    return matchValid(pSrc, srcStep, srcRoiSize, pTpl, tplStep, tplRoiSize, cv::TM_CCORR_NORMED, result);
  });
}

// Correlation coefficient (means removed) of 8-bit images, scaled by
// 2^-scaleFactor, rounded and saturated to 0..255.
IPP_API(IppStatus) ippiCrossCorrValid_NormLevel_8u_C1RSfs(const Ipp8u* pSrc, int srcStep, IppiSize srcRoiSize,
                                                          const Ipp8u* pTpl, int tplStep, IppiSize tplRoiSize,
                                                          Ipp8u* pDst, int dstStep, int scaleFactor) {
  if (pDst == nullptr) return ippStsNullPtrErr;
  const IppiSize out{srcRoiSize.width - tplRoiSize.width + 1, srcRoiSize.height - tplRoiSize.height + 1};
  if (!emptySize(out) && badStep(dstStep, out.width, 1)) return ippStsStepErr;
  return guarded([&]() -> IppStatus {
    // The coefficients are floats but pDst is 8-bit, so they go to a temporary image first, and
    // pDst stays untouched if matchValid refuses the arguments.
    cv::Mat coeff;
    const IppStatus st = matchValid(pSrc, srcStep, srcRoiSize, pTpl, tplStep, tplRoiSize, cv::TM_CCOEFF_NORMED, coeff);
    if (st != ippStsNoErr) return st;
    for (int y = 0; y < out.height; ++y) {
      const float* c = coeff.ptr<float>(y);
      Ipp8u* d = pDst + static_cast<ptrdiff_t>(y) * dstStep;
      // Coefficients lie in -1..1, so a negative scaleFactor is needed to spread them over the
      // 8-bit range: with -7, 0.5 becomes 64; with -8, 1.0 becomes 256 and saturates to 255.
      // Negative coefficients become 0.
      for (int x = 0; x < out.width; ++x) d[x] = scaleResult<Ipp8u>(c[x], scaleFactor);
    }
    return ippStsNoErr;
  });
}

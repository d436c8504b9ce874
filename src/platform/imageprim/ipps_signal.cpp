// ipps: one-dimensional signal primitives.
#include "platform/imageprim/ipp_core.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace tavrin::imageprim;

namespace {

// Null pointers are tested before the length, so a null with len 0 reports ippStsNullPtrErr. A
// zero length is an error, not an empty success, which lets the code after this check read element
// 0 and divide by len.
template <class... P>
IppStatus checkVector(int len, const P*... p) {
  if (anyNull(p...)) return ippStsNullPtrErr;
  if (len <= 0) return ippStsSizeErr;
  return ippStsNoErr;
}

template <class T>
IppStatus setVector(T val, T* pDst, int len) {
  if (IppStatus st = checkVector(len, pDst); st != ippStsNoErr) return st;
  std::fill(pDst, pDst + len, val);
  return ippStsNoErr;
}

// Median of the window of maskSize elements centred on each element; the
// elements beyond either end repeat the end element. maskSize must be odd.
template <class T>
IppStatus medianInPlace(T* pSrcDst, int len, int maskSize) {
  if (IppStatus st = checkVector(len, pSrcDst); st != ippStsNoErr) return st;
  if (maskSize <= 0 || maskSize % 2 == 0) return ippStsMaskSizeErr;
  return guarded([&]() -> IppStatus {
    const int r = maskSize / 2;
    // Results overwrite pSrcDst while later windows still need the old values, so the medians are
    // taken from this extended copy. For {5, 1, 9} and maskSize 3, r is 1, the copy is {5, 5, 1,
    // 9, 9} and the result is {5, 5, 9}.
    std::vector<T> padded(static_cast<size_t>(len) + 2 * r);
    // Clamping the index repeats the end elements, and it also holds when maskSize exceeds len.
    for (int i = 0; i < static_cast<int>(padded.size()); ++i) padded[i] = pSrcDst[std::clamp(i - r, 0, len - 1)];
    std::vector<T> window(maskSize);
    for (int i = 0; i < len; ++i) {
      // nth_element reorders window, so it is filled afresh from padded for each element.
      std::copy(padded.begin() + i, padded.begin() + i + maskSize, window.begin());
      // Only position r is sure to hold its sorted value afterwards, which is all the median of an
      // odd count needs and costs less than a full sort.
      std::nth_element(window.begin(), window.begin() + r, window.end());
      pSrcDst[i] = window[r];
    }
    return ippStsNoErr;
  });
}

// First index of the extreme value.
template <class T, bool MAX>
IppStatus extremeIndex(const T* pSrc, int len, T* pValue, int* pIndx) {
  if (IppStatus st = checkVector(len, pSrc, pValue, pIndx); st != ippStsNoErr) return st;
  int best = 0;
  // The strict comparison keeps the earlier of equal values: for {3, 7, 7} the maximum is at index
  // 1.
  for (int i = 1; i < len; ++i)
    if (MAX ? pSrc[i] > pSrc[best] : pSrc[i] < pSrc[best]) best = i;
  *pValue = pSrc[best];
  *pIndx = best;
  return ippStsNoErr;
}

}  // namespace

// Returns null for a length of zero or less. The block comes from alignedAlloc, so it must be
// released with ippsFree, not with free or delete.
IPP_API(Ipp8u*) ippsMalloc_8u(int len) {
  return len > 0 ? static_cast<Ipp8u*>(alignedAlloc(static_cast<size_t>(len))) : nullptr;
}
IPP_API(void) ippsFree(void* ptr) { alignedFree(ptr); }

IPP_API(IppStatus) ippsSet_8u(Ipp8u val, Ipp8u* pDst, int len) { return setVector(val, pDst, len); }
IPP_API(IppStatus) ippsSet_32s(Ipp32s val, Ipp32s* pDst, int len) { return setVector(val, pDst, len); }
IPP_API(IppStatus) ippsSet_64f(Ipp64f val, Ipp64f* pDst, int len) { return setVector(val, pDst, len); }

IPP_API(IppStatus) ippsCopy_64f(const Ipp64f* pSrc, Ipp64f* pDst, int len) {
  if (IppStatus st = checkVector(len, pSrc, pDst); st != ippStsNoErr) return st;
  // memmove allows the two ranges to overlap.
  std::memmove(pDst, pSrc, sizeof(Ipp64f) * static_cast<size_t>(len));
  return ippStsNoErr;
}

IPP_API(IppStatus) ippsConvert_32s64f(const Ipp32s* pSrc, Ipp64f* pDst, int len) {
  if (IppStatus st = checkVector(len, pSrc, pDst); st != ippStsNoErr) return st;
  // A double holds every 32-bit integer exactly, so nothing is rounded.
  for (int i = 0; i < len; ++i) pDst[i] = pSrc[i];
  return ippStsNoErr;
}

IPP_API(IppStatus) ippsAnd_8u(const Ipp8u* pSrc1, const Ipp8u* pSrc2, Ipp8u* pDst, int len) {
  if (IppStatus st = checkVector(len, pSrc1, pSrc2, pDst); st != ippStsNoErr) return st;
  // Each result depends only on the elements at its own index, so pDst may be the same array as
  // either source.
  for (int i = 0; i < len; ++i) pDst[i] = pSrc1[i] & pSrc2[i];
  return ippStsNoErr;
}

IPP_API(IppStatus) ippsMul_64f(const Ipp64f* pSrc1, const Ipp64f* pSrc2, Ipp64f* pDst, int len) {
  if (IppStatus st = checkVector(len, pSrc1, pSrc2, pDst); st != ippStsNoErr) return st;
  for (int i = 0; i < len; ++i) pDst[i] = pSrc1[i] * pSrc2[i];
  return ippStsNoErr;
}

// srcDst += src1 * src2.
IPP_API(IppStatus) ippsAddProduct_64f(const Ipp64f* pSrc1, const Ipp64f* pSrc2, Ipp64f* pSrcDst, int len) {
  if (IppStatus st = checkVector(len, pSrc1, pSrc2, pSrcDst); st != ippStsNoErr) return st;
  // Adds to what pSrcDst already holds, so a new accumulation has to start from a cleared vector,
  // for instance through ippsSet_64f.
  for (int i = 0; i < len; ++i) pSrcDst[i] += pSrc1[i] * pSrc2[i];
  return ippStsNoErr;
}

IPP_API(IppStatus) ippsDivC_64f_I(Ipp64f val, Ipp64f* pSrcDst, int len) {
  if (IppStatus st = checkVector(len, pSrcDst); st != ippStsNoErr) return st;
  // Tested before the loop, so the vector is unchanged on this error; -0.0 compares equal to 0.0
  // and is refused too.
  if (val == 0.0) return ippStsDivByZeroErr;
  for (int i = 0; i < len; ++i) pSrcDst[i] /= val;
  return ippStsNoErr;
}

// dst = (src - vSub) / vDiv.
IPP_API(IppStatus) ippsNormalize_64f(const Ipp64f* pSrc, Ipp64f* pDst, int len, Ipp64f vSub, Ipp64f vDiv) {
  if (IppStatus st = checkVector(len, pSrc, pDst); st != ippStsNoErr) return st;
  if (vDiv == 0.0) return ippStsDivByZeroErr;
  for (int i = 0; i < len; ++i) pDst[i] = (pSrc[i] - vSub) / vDiv;
  return ippStsNoErr;
}

IPP_API(IppStatus) ippsThreshold_GT_64f(const Ipp64f* pSrc, Ipp64f* pDst, int len, Ipp64f level) {
  if (IppStatus st = checkVector(len, pSrc, pDst); st != ippStsNoErr) return st;
  // Each element is read before its slot is written, which lets ippsThreshold_GT_64f_I pass one
  // array as both source and destination.
  for (int i = 0; i < len; ++i) pDst[i] = pSrc[i] > level ? level : pSrc[i];
  return ippStsNoErr;
}
IPP_API(IppStatus) ippsThreshold_GT_64f_I(Ipp64f* pSrcDst, int len, Ipp64f level) {
  return ippsThreshold_GT_64f(pSrcDst, pSrcDst, len, level);
}
IPP_API(IppStatus) ippsThreshold_LT_64f_I(Ipp64f* pSrcDst, int len, Ipp64f level) {
  if (IppStatus st = checkVector(len, pSrcDst); st != ippStsNoErr) return st;
  for (int i = 0; i < len; ++i)
    if (pSrcDst[i] < level) pSrcDst[i] = level;
  return ippStsNoErr;
}

IPP_API(IppStatus) ippsFilterMedian_32s_I(Ipp32s* pSrcDst, int len, int maskSize) {
  return medianInPlace(pSrcDst, len, maskSize);
}
IPP_API(IppStatus) ippsFilterMedian_64f_I(Ipp64f* pSrcDst, int len, int maskSize) {
  return medianInPlace(pSrcDst, len, maskSize);
}

IPP_API(IppStatus) ippsMaxIndx_32f(const Ipp32f* pSrc, int len, Ipp32f* pMax, int* pIndx) {
  return extremeIndex<Ipp32f, true>(pSrc, len, pMax, pIndx);
}
IPP_API(IppStatus) ippsMaxIndx_32s(const Ipp32s* pSrc, int len, Ipp32s* pMax, int* pIndx) {
  return extremeIndex<Ipp32s, true>(pSrc, len, pMax, pIndx);
}
IPP_API(IppStatus) ippsMaxIndx_64f(const Ipp64f* pSrc, int len, Ipp64f* pMax, int* pIndx) {
  return extremeIndex<Ipp64f, true>(pSrc, len, pMax, pIndx);
}
IPP_API(IppStatus) ippsMinIndx_64f(const Ipp64f* pSrc, int len, Ipp64f* pMin, int* pIndx) {
  return extremeIndex<Ipp64f, false>(pSrc, len, pMin, pIndx);
}
IPP_API(IppStatus) ippsMinMaxIndx_64f(const Ipp64f* pSrc, int len, Ipp64f* pMin, int* pMinIndx, Ipp64f* pMax,
                                      int* pMaxIndx) {
  // All outputs are checked up front, so that a null pMax cannot leave pMin already written. The
  // two searches repeat the same tests and cannot fail after this one, so the status of the first
  // is dropped.
  if (IppStatus st = checkVector(len, pSrc, pMin, pMinIndx, pMax, pMaxIndx); st != ippStsNoErr) return st;
  extremeIndex<Ipp64f, false>(pSrc, len, pMin, pMinIndx);
  return extremeIndex<Ipp64f, true>(pSrc, len, pMax, pMaxIndx);
}

IPP_API(IppStatus) ippsMean_64f(const Ipp64f* pSrc, int len, Ipp64f* pMean) {
  if (IppStatus st = checkVector(len, pSrc, pMean); st != ippStsNoErr) return st;
  double sum = 0;
  for (int i = 0; i < len; ++i) sum += pSrc[i];
  *pMean = sum / len;
  return ippStsNoErr;
}

// Sum scaled by 2^-scaleFactor, rounded to nearest (ties to even) and
// saturated to 32 bits.
IPP_API(IppStatus) ippsSum_32s_Sfs(const Ipp32s* pSrc, int len, Ipp32s* pSum, int scaleFactor) {
  if (IppStatus st = checkVector(len, pSrc, pSum); st != ippStsNoErr) return st;
  // 64 bits cannot overflow here: fewer than 2^31 terms, each at most 2^31 in size, stay below
  // 2^62. With scaleFactor 2, a sum of 10 gives 2.5 and is stored as 2, while 14 gives 3.5 and is
  // stored as 4.
  int64_t sum = 0;
  for (int i = 0; i < len; ++i) sum += pSrc[i];
  *pSum = scaleResult<Ipp32s>(static_cast<double>(sum), scaleFactor);
  return ippStsNoErr;
}

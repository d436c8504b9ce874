// ippi: allocation, copies, fills, border copies, conversions and mirroring.
#include "platform/imageprim/ipp_core.h"

#include <opencv2/core.hpp>

#include <cstring>

using namespace tavrin::imageprim;

namespace {

// Rows padded to 64 bytes, as the published allocators do.
template <class T>
T* allocImage(int width, int height, int channels, int* pStepBytes) {
  // Without a place to report the step the image would be unusable, so a null pStepBytes fails the
  // same way as a size that is not positive.
  if (pStepBytes == nullptr || width <= 0 || height <= 0) return nullptr;
  // Computed in 64 bits so that a large width times channels and sample size cannot overflow an
  // int.
  const int64_t row = static_cast<int64_t>(width) * channels * static_cast<int64_t>(sizeof(T));
  // Rounds up to a multiple of 64: 100 pixels of three bytes take 300 bytes, and (300 + 63) / 64 *
  // 64 is 320. A row of exactly 64 bytes stays at 64.
  const int64_t step = (row + 63) / 64 * 64;
  // The step is handed back as an int, so a longer row cannot be described to the caller.
  if (step > std::numeric_limits<int>::max()) return nullptr;
  auto* p = static_cast<T*>(alignedAlloc(static_cast<size_t>(step) * static_cast<size_t>(height)));
  // On failure the caller's step keeps its old value, so the returned pointer is what must be
  // tested.
  if (p != nullptr) *pStepBytes = static_cast<int>(step);
  return p;
}

// Copies only the pixels of the rectangle, row by row; padding between rows of the destination is
// left as it was.
template <class T, int C>
IppStatus copyPlain(const T* pSrc, int srcStep, T* pDst, int dstStep, IppiSize roi) {
  if (anyNull(pSrc, pDst)) return ippStsNullPtrErr;
  if (emptySize(roi)) return ippStsSizeErr;
  // Bytes per pixel, despite the name: 3 for Ipp8u with three channels, 6 for Ipp16u. badStep
  // multiplies nothing the caller has done already, so the width is passed separately.
  const int rowBytes = C * static_cast<int>(sizeof(T));
  if (badStep(srcStep, roi.width, rowBytes) || badStep(dstStep, roi.width, rowBytes)) return ippStsStepErr;
  const size_t bytes = static_cast<size_t>(roi.width) * rowBytes;
  const auto* s = reinterpret_cast<const uint8_t*>(pSrc);
  auto* d = reinterpret_cast<uint8_t*>(pDst);
  // memmove permits the source and destination of a row to overlap. Offsets are formed in
  // ptrdiff_t because y times the step can pass the int range.
  for (int y = 0; y < roi.height; ++y) std::memmove(d + static_cast<ptrdiff_t>(y) * dstStep, s + static_cast<ptrdiff_t>(y) * srcStep, bytes);
  return ippStsNoErr;
}

// One sample of every pixel of a SC-sample image into a one-sample image;
// pSrc points at the chosen sample of the first pixel.
template <class T, int SC>
IppStatus copyChannel(const T* pSrc, int srcStep, T* pDst, int dstStep, IppiSize roi) {
  if (anyNull(pSrc, pDst)) return ippStsNullPtrErr;
  if (emptySize(roi)) return ippStsSizeErr;
  // The two steps have different minimums: a source row holds SC samples per pixel, a destination
  // row just one.
  if (badStep(srcStep, roi.width, SC * static_cast<int>(sizeof(T))) ||
      badStep(dstStep, roi.width, static_cast<int>(sizeof(T))))
    return ippStsStepErr;
  for (int y = 0; y < roi.height; ++y) {
    const T* s = reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(pSrc) + static_cast<ptrdiff_t>(y) * srcStep);
    T* d = reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(pDst) + static_cast<ptrdiff_t>(y) * dstStep);
    // Steps over the other samples: with SC = 3 it reads samples 0, 3, 6 counted from the one pSrc
    // points at.
    for (int x = 0; x < roi.width; ++x) d[x] = s[x * SC];
  }
  return ippStsNoErr;
}

// value must point at C entries and is not tested; both entry points pass the address of their own
// parameter.
template <class T, int C>
IppStatus setValue(const T* value, T* pDst, int dstStep, IppiSize roi) {
  if (anyNull(pDst)) return ippStsNullPtrErr;
  if (emptySize(roi)) return ippStsSizeErr;
  if (badStep(dstStep, roi.width, C * static_cast<int>(sizeof(T)))) return ippStsStepErr;
  // A Scalar holds four doubles, enough for C up to 4, and a double represents every Ipp8u and
  // Ipp32f value exactly.
  cv::Scalar s;
  for (int c = 0; c < C; ++c) s[c] = static_cast<double>(value[c]);
  // The view is a temporary, but setTo writes through it into the caller's memory.
  view(pDst, dstStep, roi, C).setTo(s);
  return ippStsNoErr;
}

// Places the source with its top-left pixel at (left, top) in the destination and fills the rest
// with the nearest edge pixels. The right and bottom widths are not parameters; they follow from
// the two sizes.
template <class T, int C>
IppStatus replicateBorder(const T* pSrc, int srcStep, IppiSize srcRoi, T* pDst, int dstStep,
                          IppiSize dstRoi, int top, int left) {
  if (anyNull(pSrc, pDst)) return ippStsNullPtrErr;
  // Requires the source plus its offset to fit, which keeps the right and bottom widths below from
  // going negative. The sums are 64-bit, so a large offset cannot wrap and pass.
  if (emptySize(srcRoi) || emptySize(dstRoi) || top < 0 || left < 0 ||
      static_cast<int64_t>(dstRoi.width) < static_cast<int64_t>(srcRoi.width) + left ||
      static_cast<int64_t>(dstRoi.height) < static_cast<int64_t>(srcRoi.height) + top)
    return ippStsSizeErr;
  const int px = C * static_cast<int>(sizeof(T));
  if (badStep(srcStep, srcRoi.width, px) || badStep(dstStep, dstRoi.width, px)) return ippStsStepErr;
  return guarded([&]() -> IppStatus {
    cv::Mat src = view(pSrc, srcStep, srcRoi, C);
    cv::Mat dst = view(pDst, dstStep, dstRoi, C);
    // A 100x50 source in a 120x60 destination with top 4 and left 8 gets 60 - 50 - 4 = 6 rows
    // below and 120 - 100 - 8 = 12 columns at the right. The parts add up to the destination size
    // exactly, so OpenCV can use the caller's buffer as it is.
    cv::copyMakeBorder(src, dst, top, dstRoi.height - srcRoi.height - top, left,
                       dstRoi.width - srcRoi.width - left, cv::BORDER_REPLICATE);
    return ippStsNoErr;
  });
}

template <class T, int C>
IppStatus mirror(const T* pSrc, int srcStep, T* pDst, int dstStep, IppiSize roi, IppiAxis flip) {
  if (anyNull(pSrc, pDst)) return ippStsNullPtrErr;
  if (emptySize(roi)) return ippStsSizeErr;
  const int px = C * static_cast<int>(sizeof(T));
  if (badStep(srcStep, roi.width, px) || badStep(dstStep, roi.width, px)) return ippStsStepErr;
  int code;
  // Names the axis of reflection: horizontal swaps top and bottom rows, vertical swaps left and
  // right, so a row 1 2 3 becomes 3 2 1. An unknown value returns before any pixel is written.
  switch (flip) {
    case ippAxsHorizontal: code = 0; break;
    case ippAxsVertical: code = 1; break;
    case ippAxsBoth: code = -1; break;
    default: return ippStsBadArgErr;
  }
  return guarded([&]() -> IppStatus {
    cv::Mat src = view(pSrc, srcStep, roi, C);
    cv::Mat dst = view(pDst, dstStep, roi, C);
    // Flipping writes pixels that are read again later as sources, so an in-place call works from
    // a copy. Only identical start addresses are detected.
    if (static_cast<const void*>(pSrc) == static_cast<const void*>(pDst)) {
      cv::Mat copy = src.clone();
      cv::flip(copy, dst, code);
    } else {
      cv::flip(src, dst, code);
    }
    return ippStsNoErr;
  });
}

}  // namespace

// The channel count affects just the row length. The caller must use the returned step, since it
// can be larger than the pixel data of a row.
IPP_API(Ipp8u*) ippiMalloc_8u_C1(int w, int h, int* step) { return allocImage<Ipp8u>(w, h, 1, step); }
IPP_API(Ipp8u*) ippiMalloc_8u_C3(int w, int h, int* step) { return allocImage<Ipp8u>(w, h, 3, step); }
IPP_API(Ipp8u*) ippiMalloc_8u_C4(int w, int h, int* step) { return allocImage<Ipp8u>(w, h, 4, step); }
IPP_API(Ipp16s*) ippiMalloc_16s_C1(int w, int h, int* step) { return allocImage<Ipp16s>(w, h, 1, step); }
IPP_API(Ipp32f*) ippiMalloc_32f_C1(int w, int h, int* step) { return allocImage<Ipp32f>(w, h, 1, step); }
// Counterpart of the ippiMalloc functions above, whose memory comes from alignedAlloc and so has
// to go back through alignedFree.
IPP_API(void) ippiFree(void* ptr) { alignedFree(ptr); }

IPP_API(IppStatus) ippiCopy_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  return copyPlain<Ipp8u, 1>(pSrc, srcStep, pDst, dstStep, roiSize);
}
IPP_API(IppStatus) ippiCopy_8u_C3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  return copyPlain<Ipp8u, 3>(pSrc, srcStep, pDst, dstStep, roiSize);
}
IPP_API(IppStatus) ippiCopy_8u_C4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  return copyPlain<Ipp8u, 4>(pSrc, srcStep, pDst, dstStep, roiSize);
}
// Steps stay in bytes for 16-bit images too: 100 pixels need a step of at least 200.
IPP_API(IppStatus) ippiCopy_16u_C1R(const Ipp16u* pSrc, int srcStep, Ipp16u* pDst, int dstStep, IppiSize roiSize) {
  return copyPlain<Ipp16u, 1>(pSrc, srcStep, pDst, dstStep, roiSize);
}
IPP_API(IppStatus) ippiCopy_16u_C3R(const Ipp16u* pSrc, int srcStep, Ipp16u* pDst, int dstStep, IppiSize roiSize) {
  return copyPlain<Ipp16u, 3>(pSrc, srcStep, pDst, dstStep, roiSize);
}
IPP_API(IppStatus) ippiCopy_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize) {
  return copyPlain<Ipp32f, 1>(pSrc, srcStep, pDst, dstStep, roiSize);
}
// The caller picks the channel by offsetting the pointer: pSrc + 1 extracts the second sample of
// each pixel.
IPP_API(IppStatus) ippiCopy_8u_C3C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  return copyChannel<Ipp8u, 3>(pSrc, srcStep, pDst, dstStep, roiSize);
}
IPP_API(IppStatus) ippiCopy_8u_C4C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  return copyChannel<Ipp8u, 4>(pSrc, srcStep, pDst, dstStep, roiSize);
}
IPP_API(IppStatus) ippiCopy_16u_C3C1R(const Ipp16u* pSrc, int srcStep, Ipp16u* pDst, int dstStep, IppiSize roiSize) {
  return copyChannel<Ipp16u, 3>(pSrc, srcStep, pDst, dstStep, roiSize);
}

IPP_API(IppStatus) ippiSet_8u_C1R(Ipp8u value, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  return setValue<Ipp8u, 1>(&value, pDst, dstStep, roiSize);
}
IPP_API(IppStatus) ippiSet_32f_C1R(Ipp32f value, Ipp32f* pDst, int dstStep, IppiSize roiSize) {
  return setValue<Ipp32f, 1>(&value, pDst, dstStep, roiSize);
}

// srcRoiSize is the image alone, while dstRoiSize includes the borders on all sides.
IPP_API(IppStatus) ippiCopyReplicateBorder_8u_C1R(const Ipp8u* pSrc, int srcStep, IppiSize srcRoiSize, Ipp8u* pDst,
                                                  int dstStep, IppiSize dstRoiSize, int top, int left) {
  return replicateBorder<Ipp8u, 1>(pSrc, srcStep, srcRoiSize, pDst, dstStep, dstRoiSize, top, left);
}
IPP_API(IppStatus) ippiCopyReplicateBorder_8u_C3R(const Ipp8u* pSrc, int srcStep, IppiSize srcRoiSize, Ipp8u* pDst,
                                                  int dstStep, IppiSize dstRoiSize, int top, int left) {
  return replicateBorder<Ipp8u, 3>(pSrc, srcStep, srcRoiSize, pDst, dstStep, dstRoiSize, top, left);
}
IPP_API(IppStatus) ippiCopyReplicateBorder_8u_C4R(const Ipp8u* pSrc, int srcStep, IppiSize srcRoiSize, Ipp8u* pDst,
                                                  int dstStep, IppiSize dstRoiSize, int top, int left) {
  return replicateBorder<Ipp8u, 4>(pSrc, srcStep, srcRoiSize, pDst, dstStep, dstRoiSize, top, left);
}

IPP_API(IppStatus) ippiConvert_8u32f_C1R(const Ipp8u* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize) {
  if (anyNull(pSrc, pDst)) return ippStsNullPtrErr;
  if (emptySize(roiSize)) return ippStsSizeErr;
  if (badStep(srcStep, roiSize.width, 1) || badStep(dstStep, roiSize.width, 4)) return ippStsStepErr;
  return guarded([&]() -> IppStatus {
    cv::Mat dst = view(pDst, dstStep, roiSize, 1);
    // Values keep their magnitude and are not normalised to 0..1: a byte of 200 becomes 200.0f.
    view(pSrc, srcStep, roiSize, 1).convertTo(dst, CV_32F);
    return ippStsNoErr;
  });
}

// 16-bit to 8-bit scaling maps the full range 0..65535 linearly onto
// 0..255, rounded to nearest; the hint does not change the result here.
template <int C>
static IppStatus scale16u8u(const Ipp16u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roi) {
  if (anyNull(pSrc, pDst)) return ippStsNullPtrErr;
  if (emptySize(roi)) return ippStsSizeErr;
  // A source pixel takes two bytes per channel and a destination pixel one.
  if (badStep(srcStep, roi.width, 2 * C) || badStep(dstStep, roi.width, C)) return ippStsStepErr;
  return guarded([&]() -> IppStatus {
    cv::Mat dst = view(pDst, dstStep, roi, C);
    // The factor equals 1/257: 65535 gives 255, 32768 gives about 127.502 and so 128, and 128
    // gives about 0.498 and so 0.
    view(pSrc, srcStep, roi, C).convertTo(dst, CV_8U, 255.0 / 65535.0);
    return ippStsNoErr;
  });
}
IPP_API(IppStatus) ippiScale_16u8u_C1R(const Ipp16u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                                       IppHintAlgorithm) {
  return scale16u8u<1>(pSrc, srcStep, pDst, dstStep, roiSize);
}
IPP_API(IppStatus) ippiScale_16u8u_C3R(const Ipp16u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                                       IppHintAlgorithm) {
  return scale16u8u<3>(pSrc, srcStep, pDst, dstStep, roiSize);
}

IPP_API(IppStatus) ippiMirror_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                                     IppiAxis flip) {
  return mirror<Ipp8u, 1>(pSrc, srcStep, pDst, dstStep, roiSize, flip);
}
// Passing one buffer as both source and destination makes mirror take its copying branch, which
// costs a temporary image of the full rectangle.
IPP_API(IppStatus) ippiMirror_8u_C1IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, IppiAxis flip) {
  return mirror<Ipp8u, 1>(pSrcDst, srcDstStep, pSrcDst, srcDstStep, roiSize, flip);
}
IPP_API(IppStatus) ippiMirror_8u_C3IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, IppiAxis flip) {
  return mirror<Ipp8u, 3>(pSrcDst, srcDstStep, pSrcDst, srcDstStep, roiSize, flip);
}
IPP_API(IppStatus) ippiMirror_8u_C4IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, IppiAxis flip) {
  return mirror<Ipp8u, 4>(pSrcDst, srcDstStep, pSrcDst, srcDstStep, roiSize, flip);
}

// ippi: neighbourhood filters (general kernels, box, Gauss, median) and
// dilation/erosion. These read the pixels around the destination rectangle
// from the caller's source, as the published functions do: the source must
// hold the margins the kernel needs around the rectangle.
#include "platform/imageprim/ipp_core.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <vector>

using namespace tavrin::imageprim;

namespace {

// An anchor is valid only as a cell inside the kernel: a width of 3 accepts x of 0, 1 or 2. The
// filters rely on this, since their margins are anchor.x on one side and width - 1 - anchor.x on
// the other, and neither may go below zero.
bool badAnchor(IppiSize k, IppiPoint a) { return a.x < 0 || a.y < 0 || a.x >= k.width || a.y >= k.height; }

// Convolution with the kernel as the published functions apply it (the
// kernel is used rotated by 180 degrees about its anchor): returns the exact
// sums of each destination pixel in a float image.
template <int C>
cv::Mat convolveSums(const Ipp8u* pSrc, int srcStep, IppiSize roi, const cv::Mat& kernel, IppiPoint anchor) {
  const int kw = kernel.cols, kh = kernel.rows;
  cv::Mat inner;
  // The left and top margins are what lies after the anchor, not before it, because the kernel is
  // applied rotated. With width 3 and anchor.x 0 a pixel needs the two pixels to its left and none
  // to its right.
  cv::Mat whole = viewWithMargins(pSrc, srcStep, roi, C, kw - 1 - anchor.x, kh - 1 - anchor.y, anchor.x, anchor.y, inner);
  (void)whole;
  cv::Mat flipped;
  // filter2D computes a correlation, so turning the kernel about both axes makes it a convolution.
  // The row {1, 0, 0} with anchor 1 becomes {0, 0, 1}, and each result is the pixel to the right.
  cv::flip(kernel, flipped, -1);
  cv::Mat sums;
  // The anchor moves with the flip, from a to size - 1 - a. As inner is a region of a larger view
  // and BORDER_ISOLATED is not set, filter2D takes the neighbours from the real margins rather
  // than from the constant border.
  cv::filter2D(inner, sums, CV_32F, flipped, cv::Point(kw - 1 - anchor.x, kh - 1 - anchor.y), 0, cv::BORDER_CONSTANT);
  return sums;
}

template <int C>
IppStatus filterInteger(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roi, const Ipp32s* pKernel,
                        IppiSize kSize, IppiPoint anchor, int divisor) {
  // The tests run in a fixed order and the first that fails decides the status; nothing has been
  // written by then.
  if (anyNull(pSrc, pDst, pKernel)) return ippStsNullPtrErr;
  if (emptySize(roi) || emptySize(kSize)) return ippStsSizeErr;
  if (badStep(srcStep, roi.width, C) || badStep(dstStep, roi.width, C)) return ippStsStepErr;
  if (divisor == 0) return ippStsDivByZeroErr;
  if (badAnchor(kSize, anchor)) return ippStsAnchorErr;
  return guarded([&]() -> IppStatus {
    cv::Mat k(kSize.height, kSize.width, CV_32F);
    // The coefficients are read row by row with no padding. A float holds integers exactly up to
    // 2^24, so larger coefficients may lose their low bits.
    for (int i = 0; i < kSize.width * kSize.height; ++i) k.at<float>(i / kSize.width, i % kSize.width) = float(pKernel[i]);
    // All sums are complete in their own image before the first destination pixel is written, so
    // source and destination may be the same memory.
    const cv::Mat sums = convolveSums<C>(pSrc, srcStep, roi, k, anchor);
    for (int y = 0; y < roi.height; ++y) {
      const float* s = sums.ptr<float>(y);
      Ipp8u* d = pDst + static_cast<ptrdiff_t>(y) * dstStep;
      // The loop runs over channel values, not pixels, because sums and destination are
      // interleaved alike. Dividing after summing means only the final quotient is rounded; the
      // divisor may be negative.
      for (int x = 0; x < roi.width * C; ++x) d[x] = saturateRound<Ipp8u>(double(s[x]) / divisor);
    }
    return ippStsNoErr;
  });
}

template <int C>
IppStatus filterFloat(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roi, const Ipp32f* pKernel,
                      IppiSize kSize, IppiPoint anchor) {
  if (anyNull(pSrc, pDst, pKernel)) return ippStsNullPtrErr;
  if (emptySize(roi) || emptySize(kSize)) return ippStsSizeErr;
  if (badStep(srcStep, roi.width, C) || badStep(dstStep, roi.width, C)) return ippStsStepErr;
  if (badAnchor(kSize, anchor)) return ippStsAnchorErr;
  return guarded([&]() -> IppStatus {
    // This wraps the caller's coefficients without copying them. The cast only satisfies the Mat
    // constructor: convolveSums flips into a separate matrix and leaves these values alone.
    const cv::Mat k(kSize.height, kSize.width, CV_32F, const_cast<Ipp32f*>(pKernel));
    const cv::Mat sums = convolveSums<C>(pSrc, srcStep, roi, k, anchor);
    cv::Mat dst = view(pDst, dstStep, roi, C);
    // There is no divisor here, so the kernel must already carry its scale. The conversion rounds
    // to nearest and clamps, so -3 gives 0 and 300 gives 255. dst already has the right size and
    // type, so convertTo keeps the caller's buffer.
    sums.convertTo(dst, CV_8U);
    return ippStsNoErr;
  });
}

template <int C>
IppStatus median(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roi, IppiSize mask,
                 IppiPoint anchor) {
  if (anyNull(pSrc, pDst)) return ippStsNullPtrErr;
  if (emptySize(roi)) return ippStsSizeErr;
  if (badStep(srcStep, roi.width, C) || badStep(dstStep, roi.width, C)) return ippStsStepErr;
  // Odd sides give an odd number of samples and so a single middle one; a 3x3 mask has 9 and the
  // median is at sorted index 4.
  if (emptySize(mask) || mask.width % 2 == 0 || mask.height % 2 == 0) return ippStsMaskSizeErr;
  if (badAnchor(mask, anchor)) return ippStsAnchorErr;
  return guarded([&]() -> IppStatus {
    cv::Mat inner;
    // The view starts anchor pixels before the rectangle, so the window of destination pixel (x,
    // y) starts at (x, y) of this view wherever the anchor lies.
    const cv::Mat whole = viewWithMargins(pSrc, srcStep, roi, C, anchor.x, anchor.y, mask.width - 1 - anchor.x,
                                          mask.height - 1 - anchor.y, inner);
    cv::Mat dst = view(pDst, dstStep, roi, C);
    // Square masks of 1, 3 or 5 go to medianBlur; other shapes, larger masks and one-pixel-wide or
    // one-pixel-high rectangles take the general loop below.
    if (mask.width == mask.height && mask.width <= 5 && roi.width > 1 && roi.height > 1) {
      // Window of destination pixel p in the region starts at p and is
      // centred at p + radius.
      cv::Mat filtered;
      cv::medianBlur(whole, filtered, mask.width);
      // With a 3x3 mask and a 10x10 rectangle the view is 12x12, and the result for pixel (0, 0)
      // is at (1, 1). The outer ring, where medianBlur had to make up border pixels, is left out.
      filtered(cv::Rect(mask.width / 2, mask.height / 2, roi.width, roi.height)).copyTo(dst);
      return ippStsNoErr;
    }
    // The loop writes results while later windows still have to be read, so it reads from a copy;
    // otherwise in-place use would mix filtered pixels into the samples.
    const cv::Mat src = whole.clone();
    std::vector<Ipp8u> window(static_cast<size_t>(mask.width) * mask.height);
    for (int y = 0; y < roi.height; ++y)
      for (int x = 0; x < roi.width; ++x)
        for (int c = 0; c < C; ++c) {
          size_t n = 0;
          for (int j = 0; j < mask.height; ++j) {
            const Ipp8u* row = src.ptr<Ipp8u>(y + j);
            for (int i = 0; i < mask.width; ++i) window[n++] = row[(x + i) * C + c];
          }
          // Only the middle element has to be in its sorted place, so a full sort is not needed.
          // Each channel gets its own median, and the result may be a colour that no source pixel
          // has.
          std::nth_element(window.begin(), window.begin() + n / 2, window.begin() + n);
          dst.ptr<Ipp8u>(y)[x * C + c] = window[n / 2];
        }
    return ippStsNoErr;
  });
}

// Dilation (maximum) or erosion (minimum) over the non-zero mask cells, the
// mask placed with its anchor on the pixel.
IppStatus morph(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roi, const Ipp8u* pMask,
                IppiSize maskSize, IppiPoint anchor, bool dilate) {
  if (anyNull(pSrc, pDst, pMask)) return ippStsNullPtrErr;
  if (emptySize(roi)) return ippStsSizeErr;
  if (emptySize(maskSize)) return ippStsMaskSizeErr;
  if (badStep(srcStep, roi.width, 1) || badStep(dstStep, roi.width, 1)) return ippStsStepErr;
  if (badAnchor(maskSize, anchor)) return ippStsAnchorErr;
  return guarded([&]() -> IppStatus {
    cv::Mat kernel(maskSize.height, maskSize.width, CV_8U);
    // Any non-zero mask byte counts as set, and its size has no influence. Mask rows follow each
    // other without padding.
    for (int i = 0; i < maskSize.width * maskSize.height; ++i)
      kernel.at<Ipp8u>(i / maskSize.width, i % maskSize.width) = pMask[i] != 0 ? 1 : 0;
    cv::Mat inner;
    cv::Mat whole = viewWithMargins(pSrc, srcStep, roi, 1, anchor.x, anchor.y, maskSize.width - 1 - anchor.x,
                                    maskSize.height - 1 - anchor.y, inner);
    cv::Mat copy;
    // The copy includes the margins, and inner must be a region of it, starting at the anchor
    // offset, so that the neighbours also come from unmodified pixels.
    if (pSrc == pDst) {  // in place: work from the original pixels
      copy = whole.clone();
      inner = copy(cv::Rect(anchor.x, anchor.y, roi.width, roi.height));
    }
    cv::Mat dst = view(pDst, dstStep, roi, 1);
    // The border values are neutral: 0 cannot raise a maximum and 255 cannot lower a minimum.
    if (dilate)
      cv::dilate(inner, dst, kernel, cv::Point(anchor.x, anchor.y), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    else
      cv::erode(inner, dst, kernel, cv::Point(anchor.x, anchor.y), 1, cv::BORDER_CONSTANT, cv::Scalar(255));
    return ippStsNoErr;
  });
}

}  // namespace

IPP_API(IppStatus) ippiFilter_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize dstRoiSize,
                                     const Ipp32s* pKernel, IppiSize kernelSize, IppiPoint anchor, int divisor) {
  return filterInteger<1>(pSrc, srcStep, pDst, dstStep, dstRoiSize, pKernel, kernelSize, anchor, divisor);
}
IPP_API(IppStatus) ippiFilter_8u_C3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize dstRoiSize,
                                     const Ipp32s* pKernel, IppiSize kernelSize, IppiPoint anchor, int divisor) {
  return filterInteger<3>(pSrc, srcStep, pDst, dstStep, dstRoiSize, pKernel, kernelSize, anchor, divisor);
}
// The fourth channel is filtered like the other three, not skipped.
IPP_API(IppStatus) ippiFilter_8u_C4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize dstRoiSize,
                                     const Ipp32s* pKernel, IppiSize kernelSize, IppiPoint anchor, int divisor) {
  return filterInteger<4>(pSrc, srcStep, pDst, dstStep, dstRoiSize, pKernel, kernelSize, anchor, divisor);
}
IPP_API(IppStatus) ippiFilter32f_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize dstRoiSize,
                                        const Ipp32f* pKernel, IppiSize kernelSize, IppiPoint anchor) {
  return filterFloat<1>(pSrc, srcStep, pDst, dstStep, dstRoiSize, pKernel, kernelSize, anchor);
}
IPP_API(IppStatus) ippiFilter32f_8u_C3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize dstRoiSize,
                                        const Ipp32f* pKernel, IppiSize kernelSize, IppiPoint anchor) {
  return filterFloat<3>(pSrc, srcStep, pDst, dstStep, dstRoiSize, pKernel, kernelSize, anchor);
}
IPP_API(IppStatus) ippiFilter32f_8u_C4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize dstRoiSize,
                                        const Ipp32f* pKernel, IppiSize kernelSize, IppiPoint anchor) {
  return filterFloat<4>(pSrc, srcStep, pDst, dstStep, dstRoiSize, pKernel, kernelSize, anchor);
}

// Mean of the mask window (the window starts anchor pixels before the
// pixel), rounded to nearest.
IPP_API(IppStatus) ippiFilterBox_8u_C3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize dstRoiSize,
                                        IppiSize maskSize, IppiPoint anchor) {
  if (anyNull(pSrc, pDst)) return ippStsNullPtrErr;
  if (emptySize(dstRoiSize)) return ippStsSizeErr;
  if (emptySize(maskSize)) return ippStsMaskSizeErr;
  if (badStep(srcStep, dstRoiSize.width, 3) || badStep(dstStep, dstRoiSize.width, 3)) return ippStsStepErr;
  if (badAnchor(maskSize, anchor)) return ippStsAnchorErr;
  return guarded([&]() -> IppStatus {
    cv::Mat inner;
    // The returned view is not needed, as inner keeps access to the margins around the rectangle,
    // and blur reads them there.
    viewWithMargins(pSrc, srcStep, dstRoiSize, 3, anchor.x, anchor.y, maskSize.width - 1 - anchor.x,
                    maskSize.height - 1 - anchor.y, inner);
    cv::Mat dst = view(pDst, dstStep, dstRoiSize, 3);
    cv::blur(inner, dst, cv::Size(maskSize.width, maskSize.height), cv::Point(anchor.x, anchor.y),
             cv::BORDER_CONSTANT);
    return ippStsNoErr;
  });
}

// Gauss kernels of the published functions: 3x3 (1 2 1)/16 and the 5x5
// kernel with divisor 571.
IPP_API(IppStatus) ippiFilterGauss_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                                          IppiSize dstRoiSize, IppiMaskSize mask) {
  // The coefficients add up to 16, and those of k5 to 571, the divisors passed below, so a flat
  // area of 100 stays 100. Both kernels are symmetric, so the rotation in convolveSums does not
  // change them.
  static const Ipp32s k3[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
  static const Ipp32s k5[25] = {2,  7,  12, 7,  2,  7,  31, 52, 31, 7,  12, 52, 127,
                                52, 12, 7,  31, 52, 31, 7,  2,  7,  12, 7,  2};
  if (mask == ippMskSize3x3)
    return filterInteger<1>(pSrc, srcStep, pDst, dstStep, dstRoiSize, k3, {3, 3}, {1, 1}, 16);
  if (mask == ippMskSize5x5)
    return filterInteger<1>(pSrc, srcStep, pDst, dstStep, dstRoiSize, k5, {5, 5}, {2, 2}, 571);
  // For other masks the pointers are still tested first, so a null pointer is reported ahead of
  // the mask size, as in the two supported cases.
  if (anyNull(pSrc, pDst)) return ippStsNullPtrErr;
  return ippStsMaskSizeErr;
}

IPP_API(IppStatus) ippiFilterMedian_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                                           IppiSize dstRoiSize, IppiSize maskSize, IppiPoint anchor) {
  return median<1>(pSrc, srcStep, pDst, dstStep, dstRoiSize, maskSize, anchor);
}
IPP_API(IppStatus) ippiFilterMedian_8u_C3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                                           IppiSize dstRoiSize, IppiSize maskSize, IppiPoint anchor) {
  return median<3>(pSrc, srcStep, pDst, dstStep, dstRoiSize, maskSize, anchor);
}
IPP_API(IppStatus) ippiFilterMedian_8u_C4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                                           IppiSize dstRoiSize, IppiSize maskSize, IppiPoint anchor) {
  return median<4>(pSrc, srcStep, pDst, dstStep, dstRoiSize, maskSize, anchor);
}

IPP_API(IppStatus) ippiDilate_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize dstRoiSize,
                                     const Ipp8u* pMask, IppiSize maskSize, IppiPoint anchor) {
  return morph(pSrc, srcStep, pDst, dstStep, dstRoiSize, pMask, maskSize, anchor, true);
}
// Passing one pointer as source and destination is what makes morph work from a copy. The margins
// around the rectangle are read but not written.
IPP_API(IppStatus) ippiErode_8u_C1IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, const Ipp8u* pMask,
                                     IppiSize maskSize, IppiPoint anchor) {
  return morph(pSrcDst, srcDstStep, pSrcDst, srcDstStep, roiSize, pMask, maskSize, anchor, false);
}

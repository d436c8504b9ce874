// ippcv: Sobel derivatives, Canny edges, lowpass and Gauss filters with a
// border mode, and mean with standard deviation.
//
// Sobel results follow the published kernels applied as convolutions: the
// negative vertical filter gives d/dx (right minus left), the horizontal
// filter d/dy (lower rows minus upper rows), the derivatives that the Canny
// detector takes. The work buffers that callers size and pass are not
// needed here; the size queries report small positive sizes.
#include "platform/imageprim/ipp_core.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

using namespace tavrin::imageprim;

namespace {

// Only the two square masks are accepted. Zero stands for every other mask, and callers turn it
// into ippStsMaskSizeErr. The kernel side is 2 * radius + 1, so radius 2 means 5.
int maskRadius(IppiMaskSize mask) {
  if (mask == ippMskSize3x3) return 1;
  if (mask == ippMskSize5x5) return 2;
  return 0;
}

// The source to filter and the OpenCV border mode to filter it with, for an
// IPP border type: constant borders are materialised around a copy, in-memory
// borders read the caller's pixels around the rectangle.
template <class T>
bool prepareSource(const T* pSrc, int srcStep, IppiSize roi, int radius, IppiBorderType border, double value,
                   cv::Mat& source, int& cvType) {
  // The border value is written into real pixels around a copy: a 10x4 region with radius 1
  // becomes 12x6.
  if (border == ippBorderConst) {
    cv::Mat padded;
    cv::copyMakeBorder(view(pSrc, srcStep, roi, 1), padded, radius, radius, radius, radius, cv::BORDER_CONSTANT,
                       cv::Scalar(value));
    // The header shares ownership of the padded pixels, so they outlive the local variable. OpenCV
    // filters read a sub-rectangle's surroundings from its parent image, so they meet the constant
    // margin here.
    source = padded(cv::Rect(radius, radius, roi.width, roi.height));
    // The margin is as wide as the kernel radius, so this mode never has to supply a pixel.
    cvType = cv::BORDER_REPLICATE;
    return true;
  }
  // The caller must own radius readable pixels on all four sides: a 10x4 region with radius 2 is
  // read as 14x8. No copy is made, so source stays valid only as long as the caller's buffer.
  if (border == ippBorderInMem) {
    viewWithMargins(pSrc, srcStep, roi, 1, radius, radius, radius, radius, source);
    cvType = cv::BORDER_REPLICATE;
    return true;
  }
  source = view(pSrc, srcStep, roi, 1);
  // The header covers just the region, so OpenCV extrapolates beyond it. A type without a
  // counterpart returns false, which callers report as ippStsBorderErr.
  return cvBorder(border, cvType);
}

// Common body of both derivative filters; dx and dy are derivative orders, and the callers set
// exactly one of them to 1. Arguments are checked before any OpenCV work, except the border type,
// which prepareSource judges.
IppStatus sobel(const Ipp8u* pSrc, int srcStep, Ipp16s* pDst, int dstStep, IppiSize roi, IppiMaskSize mask,
                IppiBorderType border, Ipp8u borderValue, Ipp8u* pBuffer, int dx, int dy) {
  if (anyNull(pSrc, pDst, pBuffer)) return ippStsNullPtrErr;
  if (emptySize(roi)) return ippStsSizeErr;
  // Steps are in bytes, and a destination sample takes two: 100 pixels need a dstStep of at least
  // 200.
  if (badStep(srcStep, roi.width, 1) || badStep(dstStep, roi.width, 2)) return ippStsStepErr;
  const int r = maskRadius(mask);
  if (r == 0) return ippStsMaskSizeErr;
  return guarded([&]() -> IppStatus {
    cv::Mat source;
    int cvType;
    if (!prepareSource(pSrc, srcStep, roi, r, border, borderValue, source, cvType)) return IppStatus(ippStsBorderErr);
    cv::Mat dst = view(pDst, dstStep, roi, 1);
    // The destination header already has the size and type OpenCV asks for, so results land in the
    // caller's buffer. They fit 16 bits: the positive 5x5 weights sum to 48, giving at most 48 *
    // 255 = 12240.
    cv::Sobel(source, dst, CV_16S, dx, dy, 2 * r + 1, 1.0, 0.0, cvType);
    return IppStatus(ippStsNoErr);
  });
}

// The mask is validated but does not affect the answer, nor does the height: width 640 gives (640
// + 8) * 8 = 5184. On an error the output is left unwritten.
IppStatus bufferSize(IppiSize roi, IppiMaskSize mask, int* pBufferSize) {
  if (pBufferSize == nullptr) return ippStsNullPtrErr;
  if (emptySize(roi)) return ippStsSizeErr;
  if (maskRadius(mask) == 0) return ippStsMaskSizeErr;
  *pBufferSize = (roi.width + 8) * 8;
  return ippStsNoErr;
}

}  // namespace

IPP_API(IppStatus) ippiFilterSobelHorizBorder_8u16s_C1R(const Ipp8u* pSrc, int srcStep, Ipp16s* pDst, int dstStep,
                                                        IppiSize dstRoiSize, IppiMaskSize mask,
                                                        IppiBorderType borderType, Ipp8u borderValue, Ipp8u* pBuffer) {
  return sobel(pSrc, srcStep, pDst, dstStep, dstRoiSize, mask, borderType, borderValue, pBuffer, 0, 1);
}
// With the 3x3 mask, columns of constant value 10, 20, 40 give (40 - 10) * 4 = 120 at the middle
// one.
IPP_API(IppStatus) ippiFilterSobelNegVertBorder_8u16s_C1R(const Ipp8u* pSrc, int srcStep, Ipp16s* pDst, int dstStep,
                                                          IppiSize dstRoiSize, IppiMaskSize mask,
                                                          IppiBorderType borderType, Ipp8u borderValue,
                                                          Ipp8u* pBuffer) {
  return sobel(pSrc, srcStep, pDst, dstStep, dstRoiSize, mask, borderType, borderValue, pBuffer, 1, 0);
}
IPP_API(IppStatus) ippiFilterSobelHorizGetBufferSize_8u16s_C1R(IppiSize dstRoiSize, IppiMaskSize mask,
                                                               int* pBufferSize) {
  return bufferSize(dstRoiSize, mask, pBufferSize);
}
IPP_API(IppStatus) ippiFilterSobelNegVertGetBufferSize_8u16s_C1R(IppiSize dstRoiSize, IppiMaskSize mask,
                                                                 int* pBufferSize) {
  return bufferSize(dstRoiSize, mask, pBufferSize);
}
IPP_API(IppStatus) ippiFilterLowpassGetBufferSize_8u_C1R(IppiSize dstRoiSize, IppiMaskSize mask, int* pBufferSize) {
  return bufferSize(dstRoiSize, mask, pBufferSize);
}

// Depends on the width alone: 640 gives (640 + 2) * 16 = 10272.
IPP_API(IppStatus) ippiCannyGetSize(IppiSize roiSize, int* pBufferSize) {
  if (pBufferSize == nullptr) return ippStsNullPtrErr;
  if (emptySize(roiSize)) return ippStsSizeErr;
  *pBufferSize = (roiSize.width + 2) * 16;
  return ippStsNoErr;
}

// Edges (255) where the gradient |dx| + |dy| is a local maximum across the
// edge and above highThresh, or above lowThresh and connected to such a
// pixel; 0 elsewhere.
IPP_API(IppStatus) ippiCanny_16s8u_C1R(Ipp16s* pSrcDx, int srcDxStep, Ipp16s* pSrcDy, int srcDyStep,
                                       Ipp8u* pDstEdges, int dstEdgeStep, IppiSize roiSize, Ipp32f lowThresh,
                                       Ipp32f highThresh, Ipp8u* pBuffer) {
  if (anyNull(pSrcDx, pSrcDy, pDstEdges, pBuffer)) return ippStsNullPtrErr;
  if (emptySize(roiSize)) return ippStsSizeErr;
  if (badStep(srcDxStep, roiSize.width, 2) || badStep(srcDyStep, roiSize.width, 2) ||
      badStep(dstEdgeStep, roiSize.width, 1))
    return ippStsStepErr;
  // Equal thresholds are accepted; the weak range between them is then empty.
  if (lowThresh < 0 || highThresh < lowThresh) return ippStsBadArgErr;
  return guarded([&]() -> IppStatus {
    cv::Mat edges = view(pDstEdges, dstEdgeStep, roiSize, 1);
    // The final false selects the sum of absolute values rather than the Euclidean length, so
    // thresholds must be on that scale: dx = 30 and dy = -40 count as 70, not 50.
    cv::Canny(view(pSrcDx, srcDxStep, roiSize, 1), view(pSrcDy, srcDyStep, roiSize, 1), edges, lowThresh, highThresh,
              false);
    return ippStsNoErr;
  });
}

// Mean of the 3x3 or 5x5 neighbourhood, rounded to nearest.
IPP_API(IppStatus) ippiFilterLowpassBorder_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                                                  IppiSize dstRoiSize, IppiMaskSize mask, IppiBorderType borderType,
                                                  Ipp8u borderValue, Ipp8u* pBuffer) {
  // A null work buffer is refused even though the filter never touches it.
  if (anyNull(pSrc, pDst, pBuffer)) return ippStsNullPtrErr;
  if (emptySize(dstRoiSize)) return ippStsSizeErr;
  if (badStep(srcStep, dstRoiSize.width, 1) || badStep(dstStep, dstRoiSize.width, 1)) return ippStsStepErr;
  const int r = maskRadius(mask);
  if (r == 0) return ippStsMaskSizeErr;
  return guarded([&]() -> IppStatus {
    cv::Mat source;
    int cvType;
    if (!prepareSource(pSrc, srcStep, dstRoiSize, r, borderType, borderValue, source, cvType))
      return IppStatus(ippStsBorderErr);
    // A constant border has already produced a separate copy in prepareSource, hence its exclusion
    // here.
    if (pSrc == pDst && borderType != ippBorderConst) source = source.clone();
    cv::Mat dst = view(pDst, dstStep, dstRoiSize, 1);
    // The sum is divided by the window area, 9 or 25. A lone 255 among zeros becomes 255 / 9 =
    // 28.3, stored as 28. The anchor (-1, -1) means the window centre.
    cv::blur(source, dst, cv::Size(2 * r + 1, 2 * r + 1), cv::Point(-1, -1), cvType);
    return IppStatus(ippStsNoErr);
  });
}

IPP_API(IppStatus) ippiFilterGaussGetBufferSize_32f_C1R(IppiSize roiSize, int kernelSize, int* pBufferSize) {
  if (pBufferSize == nullptr) return ippStsNullPtrErr;
  if (emptySize(roiSize)) return ippStsSizeErr;
  // An odd size gives the kernel a centre pixel; the filter itself applies the same limits.
  if (kernelSize < 3 || kernelSize % 2 == 0) return ippStsBadArgErr;
  *pBufferSize = (roiSize.width + kernelSize) * 8;
  return ippStsNoErr;
}

// Gaussian of the given odd kernel size and sigma (normalised to sum 1).
IPP_API(IppStatus) ippiFilterGaussBorder_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                                 IppiSize roiSize, int kernelSize, Ipp32f sigma,
                                                 IppiBorderType borderType, Ipp32f borderValue, Ipp8u* pBuffer) {
  if (anyNull(pSrc, pDst, pBuffer)) return ippStsNullPtrErr;
  if (emptySize(roiSize)) return ippStsSizeErr;
  // A step of 402 for 100 samples passes this test although it is not a multiple of four. OpenCV's
  // own check handles that case, and guarded maps its bad-step error to ippStsStepErr.
  if (badStep(srcStep, roiSize.width, 4) || badStep(dstStep, roiSize.width, 4)) return ippStsStepErr;
  // Writing the test as !(sigma > 0) also rejects NaN. Zero must not get through, because OpenCV
  // would then derive a sigma from the kernel size.
  if (kernelSize < 3 || kernelSize % 2 == 0 || !(sigma > 0)) return ippStsBadArgErr;
  return guarded([&]() -> IppStatus {
    cv::Mat source;
    int cvType;
    // The margin is half the kernel rounded down, so size 5 needs 2 pixels per side, which an
    // in-memory border takes from the caller's image.
    if (!prepareSource(pSrc, srcStep, roiSize, kernelSize / 2, borderType, borderValue, source, cvType))
      return IppStatus(ippStsBorderErr);
    if (pSrc == pDst && borderType != ippBorderConst) source = source.clone();
    cv::Mat dst = view(pDst, dstStep, roiSize, 1);
    cv::GaussianBlur(source, dst, cv::Size(kernelSize, kernelSize), sigma, sigma, cvType);
    return IppStatus(ippStsNoErr);
  });
}

// Mean and population standard deviation.
IPP_API(IppStatus) ippiMean_StdDev_8u_C1R(const Ipp8u* pSrc, int srcStep, IppiSize roiSize, Ipp64f* pMean,
                                          Ipp64f* pStdDev) {
  // Both outputs are required, even by a caller that wants just one.
  if (anyNull(pSrc, pMean, pStdDev)) return ippStsNullPtrErr;
  if (emptySize(roiSize)) return ippStsSizeErr;
  if (badStep(srcStep, roiSize.width, 1)) return ippStsStepErr;
  return guarded([&]() -> IppStatus {
    cv::Scalar mean, dev;
    // OpenCV fills one element per channel, so a single-channel image uses element 0. The
    // deviation divides by the pixel count: samples 2 and 4 give mean 3 and deviation 1. Results
    // go through locals, so an exception leaves the caller's values unchanged.
    cv::meanStdDev(view(pSrc, srcStep, roiSize, 1), mean, dev);
    *pMean = mean[0];
    *pStdDev = dev[0];
    return ippStsNoErr;
  });
}

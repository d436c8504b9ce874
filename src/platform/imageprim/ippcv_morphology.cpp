// ippcv: morphology with a state (closing, black-hat, gradient) and flood
// fill.
#include "platform/imageprim/ipp_core.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

using namespace tavrin::imageprim;

// The structuring element and the largest rectangle the state serves.
struct IppiMorphAdvState {
  // morphAdv compares each requested rectangle with these two limits: a state made for 640x480
  // serves 320x480, while 641x480 returns ippStsSizeErr.
  IppiSize roiSize;
  // Holds 0/1 bytes copied from the caller's mask, so that mask need not outlive the init call.
  cv::Mat kernel;
  // Lies inside kernel, because initState refuses an anchor outside the mask.
  cv::Point anchor;
  // Fixed at init and compared on each filter call, so a state made for one channel cannot be used
  // on three-channel images.
  int channels;
};

namespace {

// Checks the arguments, then allocates the state as its last step, so a failed check leaves *state
// unwritten. The caller owns the result and releases it with ippiMorphAdvFree.
IppStatus initState(IppiMorphAdvState** state, IppiSize roi, const Ipp8u* pMask, IppiSize maskSize, IppiPoint anchor,
                    int channels) {
  if (anyNull(state, pMask)) return ippStsNullPtrErr;
  if (emptySize(roi)) return ippStsSizeErr;
  if (emptySize(maskSize)) return ippStsMaskSizeErr;
  if (anchor.x < 0 || anchor.y < 0 || anchor.x >= maskSize.width || anchor.y >= maskSize.height)
    return ippStsAnchorErr;
  return guarded([&]() -> IppStatus {
    cv::Mat kernel(maskSize.height, maskSize.width, CV_8U);
    // The mask is read as packed rows with no step: for a width of 3, i = 5 is row 1, column 2.
    // Any nonzero mask byte counts as part of the element.
    for (int i = 0; i < maskSize.width * maskSize.height; ++i)
      kernel.at<Ipp8u>(i / maskSize.width, i % maskSize.width) = pMask[i] != 0 ? 1 : 0;
    *state = new IppiMorphAdvState{roi, kernel, cv::Point(anchor.x, anchor.y), channels};
    return ippStsNoErr;
  });
}

// Closing (dilation, then erosion), black-hat (closing minus image) or
// gradient (dilation minus erosion) with the state's element; pixels outside
// the rectangle are taken as copies of the nearest edge pixel.
IppStatus morphAdv(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roi, IppiBorderType border,
                   const IppiMorphAdvState* state, int op, int channels) {
  // The state is included here because the following checks read its fields.
  if (anyNull(pSrc, pDst, state)) return ippStsNullPtrErr;
  if (emptySize(roi) || roi.width > state->roiSize.width || roi.height > state->roiSize.height) return ippStsSizeErr;
  if (badStep(srcStep, roi.width, channels) || badStep(dstStep, roi.width, channels)) return ippStsStepErr;
  // The entry point supplies channels, so this catches a state from the C1R init passed to a C3R
  // filter, and the reverse.
  if (state->channels != channels) return ippStsBadArgErr;
  // Replication is the one border mode accepted, since the filter call below is fixed to
  // BORDER_REPLICATE.
  if (border != ippBorderRepl) return ippStsBorderErr;
  return guarded([&]() -> IppStatus {
    cv::Mat src = view(pSrc, srcStep, roi, channels);
    // For in-place calls the filter reads from a copy, so writes to the destination cannot alter
    // pixels that are still needed. The test compares start addresses only.
    if (pSrc == pDst) src = src.clone();
    cv::Mat dst = view(pDst, dstStep, roi, channels);
    // dst is set up beforehand with the result's size and type, so OpenCV writes through it into
    // the caller's buffer instead of allocating a new one. The 1 is the iteration count.
    cv::morphologyEx(src, dst, op, state->kernel, state->anchor, 1, cv::BORDER_REPLICATE);
    return ippStsNoErr;
  });
}

}  // namespace

// The operation is not part of the state: one state from here serves closing, black-hat and
// gradient calls on one-channel images.
IPP_API(IppStatus) ippiMorphAdvInitAlloc_8u_C1R(IppiMorphAdvState** morphState, IppiSize roiSize, const Ipp8u* pMask,
                                                IppiSize maskSize, IppiPoint anchor) {
  return initState(morphState, roiSize, pMask, maskSize, anchor, 1);
}
IPP_API(IppStatus) ippiMorphAdvInitAlloc_8u_C3R(IppiMorphAdvState** morphState, IppiSize roiSize, const Ipp8u* pMask,
                                                IppiSize maskSize, IppiPoint anchor) {
  return initState(morphState, roiSize, pMask, maskSize, anchor, 3);
}
// Deleting the state also releases its kernel. Null is reported as an error, not ignored, and a
// state may be freed only once.
IPP_API(IppStatus) ippiMorphAdvFree(IppiMorphAdvState* pState) {
  if (pState == nullptr) return ippStsNullPtrErr;
  delete pState;
  return ippStsNoErr;
}

IPP_API(IppStatus) ippiMorphCloseBorder_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                                               IppiSize roiSize, IppiBorderType borderType, IppiMorphAdvState* pState) {
  return morphAdv(pSrc, srcStep, pDst, dstStep, roiSize, borderType, pState, cv::MORPH_CLOSE, 1);
}
// Needs a state from ippiMorphAdvInitAlloc_8u_C3R; a one-channel state gives ippStsBadArgErr.
IPP_API(IppStatus) ippiMorphCloseBorder_8u_C3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                                               IppiSize roiSize, IppiBorderType borderType, IppiMorphAdvState* pState) {
  return morphAdv(pSrc, srcStep, pDst, dstStep, roiSize, borderType, pState, cv::MORPH_CLOSE, 3);
}
// Responds to dark details smaller than the element: a pixel of 40 whose closing is 200 becomes
// 160, and one that closing leaves alone becomes 0.
IPP_API(IppStatus) ippiMorphBlackhatBorder_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                                                  IppiSize roiSize, IppiBorderType borderType,
                                                  IppiMorphAdvState* pState) {
  return morphAdv(pSrc, srcStep, pDst, dstStep, roiSize, borderType, pState, cv::MORPH_BLACKHAT, 1);
}
// Gives the spread of values under the element: a neighbourhood running from 50 to 180 yields 130,
// a flat one yields 0.
IPP_API(IppStatus) ippiMorphGradientBorder_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                                                  IppiSize roiSize, IppiBorderType borderType,
                                                  IppiMorphAdvState* pState) {
  return morphAdv(pSrc, srcStep, pDst, dstStep, roiSize, borderType, pState, cv::MORPH_GRADIENT, 1);
}

// The fill needs no work buffer of the caller's; a small size is reported so
// that callers that allocate one keep working.
IPP_API(IppStatus) ippiFloodFillGetSize(IppiSize roiSize, int* pBufSize) {
  if (pBufSize == nullptr) return ippStsNullPtrErr;
  // Height must be positive but does not enter the size: a width of 640 gives 642 * 16 = 10272
  // bytes.
  if (emptySize(roiSize)) return ippStsSizeErr;
  *pBufSize = (roiSize.width + 2) * 16;
  return ippStsNoErr;
}

// Fills the 8-connected region of pixels equal to the seed pixel with
// newVal; pRegion receives its area, the new value and its bounding box.
IPP_API(IppStatus) ippiFloodFill_8Con_8u_C1IR(Ipp8u* pImage, int imageStep, IppiSize roiSize, IppiPoint seed,
                                             Ipp8u newVal, IppiConnectedComp* pRegion, Ipp8u* pBuffer) {
  // pBuffer has to be non-null even though the fill never reads or writes it.
  if (anyNull(pImage, pRegion, pBuffer)) return ippStsNullPtrErr;
  if (emptySize(roiSize)) return ippStsSizeErr;
  if (badStep(imageStep, roiSize.width, 1)) return ippStsStepErr;
  // Must come before the seed pixel is read below, as Mat::at does no range check of its own in
  // release builds.
  if (seed.x < 0 || seed.y < 0 || seed.x >= roiSize.width || seed.y >= roiSize.height) return ippStsOutOfRangeErr;
  return guarded([&]() -> IppStatus {
    cv::Mat image = view(pImage, imageStep, roiSize, 1);
    // When the seed already holds newVal the image must not change, yet area and box are still
    // wanted. The fill then runs on a clone with a different value, purely to measure the region.
    const bool unchanged = image.at<Ipp8u>(seed.y, seed.x) == newVal;
    // Assigning image shares its pixels, so in the normal case the fill lands directly in the
    // caller's buffer; clone() gives separate memory.
    cv::Mat target = unchanged ? image.clone() : image;
    // Flipping the lowest bit always gives a byte that differs from newVal: 255 becomes 254 and 0
    // becomes 1.
    const int fill = unchanged ? (newVal ^ 1) : newVal;
    cv::Rect box;
    // The two zero scalars are the allowed lower and upper differences, which limits the region to
    // exact matches. The call returns the number of pixels filled and sets box.
    const int area = cv::floodFill(target, cv::Point(seed.x, seed.y), cv::Scalar(fill), &box, cv::Scalar(0),
                                   cv::Scalar(0), 8);
    pRegion->area = area;
    // Reports newVal and not fill, so the value used only on the clone never reaches the caller.
    pRegion->value[0] = newVal;
    pRegion->value[1] = pRegion->value[2] = 0;
    pRegion->rect = IppiRect{box.x, box.y, box.width, box.height};
    return ippStsNoErr;
  });
}

// |src1 - src2| per pixel.
IPP_API(IppStatus) ippiAbsDiff_8u_C1R(const Ipp8u* pSrc1, int src1Step, const Ipp8u* pSrc2, int src2Step, Ipp8u* pDst,
                                      int dstStep, IppiSize roiSize) {
  // All three images share roiSize, but each has its own step and is checked separately.
  if (anyNull(pSrc1, pSrc2, pDst)) return ippStsNullPtrErr;
  if (emptySize(roiSize)) return ippStsSizeErr;
  if (badStep(src1Step, roiSize.width, 1) || badStep(src2Step, roiSize.width, 1) || badStep(dstStep, roiSize.width, 1))
    return ippStsStepErr;
  return guarded([&]() -> IppStatus {
    cv::Mat d = view(pDst, dstStep, roiSize, 1);
    // The difference is taken without wrapping, in either order: 10 against 250 gives 240, as does
    // 250 against 10.
    cv::absdiff(view(pSrc1, src1Step, roiSize, 1), view(pSrc2, src2Step, roiSize, 1), d);
    return ippStsNoErr;
  });
}

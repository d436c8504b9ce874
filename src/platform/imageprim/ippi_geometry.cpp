// ippi: resizing, rotation and remapping.
//
// Rotation by `angle` degrees maps a source point (x, y) to
//   x' =  x cos a + y sin a + xShift,   y' = -x sin a + y cos a + yShift
// (counter-clockwise on screen, rows growing downwards). A destination pixel
// is written only when its source point falls on the source rectangle;
// every other destination pixel keeps its value.
#include "platform/imageprim/ipp_core.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

using namespace tavrin::imageprim;

namespace {

// srcRoi clipped to the image; false when nothing is left.
bool clipRoi(IppiSize image, IppiRect roi, cv::Rect& out) {
  out = cv::Rect(roi.x, roi.y, roi.width, roi.height) & cv::Rect(0, 0, image.width, image.height);
  return out.width > 0 && out.height > 0;
}

template <int C>
IppStatus resize(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, Ipp8u* pDst, int dstStep,
                 IppiSize dstRoi, double xFactor, double yFactor, int interpolation) {
  if (anyNull(pSrc, pDst)) return ippStsNullPtrErr;
  if (emptySize(srcSize) || emptySize(dstRoi) || srcRoi.width <= 0 || srcRoi.height <= 0) return ippStsSizeErr;
  if (badStep(srcStep, srcSize.width, C) || badStep(dstStep, dstRoi.width, C)) return ippStsStepErr;
  if (!(xFactor > 0) || !(yFactor > 0)) return ippStsResizeFactorErr;
  int mode;
  if (!cvInterpolation(interpolation, mode)) return ippStsInterpolationErr;
  cv::Rect roi;
  if (!clipRoi(srcSize, srcRoi, roi)) return ippStsWrongIntersectROI;
  return guarded([&]() -> IppStatus {
    const cv::Mat src = view(pSrc, srcStep, srcSize, C)(roi);
    const int naturalW = std::max(1, static_cast<int>(std::floor(roi.width * xFactor + 1e-6)));
    const int naturalH = std::max(1, static_cast<int>(std::floor(roi.height * yFactor + 1e-6)));
    cv::Mat dst = view(pDst, dstStep, dstRoi, C);
    if (naturalW == dstRoi.width && naturalH == dstRoi.height) {
      cv::resize(src, dst, dst.size(), 0, 0, mode);
    } else {
      cv::Mat full;
      cv::resize(src, full, cv::Size(naturalW, naturalH), 0, 0, mode);
      const cv::Rect part(0, 0, std::min(naturalW, dstRoi.width), std::min(naturalH, dstRoi.height));
      full(part).copyTo(dst(part));
    }
    return ippStsNoErr;
  });
}

void rotateCoefficients(double angle, double& c, double& s) {
  const double r = angle * CV_PI / 180.0;
  c = std::cos(r);
  s = std::sin(r);
}

// Writes the destination pixels of dstRoi whose source point, given by the
// maps (in source-rectangle coordinates), lies on the source rectangle.
IppStatus sampleInto(const cv::Mat& src, cv::Mat& dst, const cv::Mat& mapX, const cv::Mat& mapY, int mode) {
  cv::Mat mask(dst.size(), CV_8U);
  for (int y = 0; y < dst.rows; ++y) {
    const float* mx = mapX.ptr<float>(y);
    const float* my = mapY.ptr<float>(y);
    uint8_t* m = mask.ptr<uint8_t>(y);
    for (int x = 0; x < dst.cols; ++x)
      m[x] = (mx[x] >= -0.5f && mx[x] < src.cols - 0.5f && my[x] >= -0.5f && my[x] < src.rows - 0.5f) ? 255 : 0;
  }
  if (cv::countNonZero(mask) == 0) return ippStsWrongIntersectQuad;
  cv::Mat sampled;
  cv::remap(src, sampled, mapX, mapY, mode, cv::BORDER_REPLICATE);
  sampled.copyTo(dst, mask);
  return ippStsNoErr;
}

template <class T, int C>
IppStatus rotate(const T* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, T* pDst, int dstStep, IppiRect dstRoi,
                 double angle, double xShift, double yShift, int interpolation) {
  if (anyNull(pSrc, pDst)) return ippStsNullPtrErr;
  if (emptySize(srcSize) || srcRoi.width <= 0 || srcRoi.height <= 0 || dstRoi.width <= 0 || dstRoi.height <= 0 ||
      dstRoi.x < 0 || dstRoi.y < 0)
    return ippStsSizeErr;
  const int px = C * static_cast<int>(sizeof(T));
  if (badStep(srcStep, srcSize.width, px) || badStep(dstStep, dstRoi.x + dstRoi.width, px)) return ippStsStepErr;
  int mode;
  if (!cvInterpolation(interpolation, mode) || mode == cv::INTER_AREA || mode == cv::INTER_LANCZOS4)
    return ippStsInterpolationErr;
  cv::Rect roi;
  if (!clipRoi(srcSize, srcRoi, roi)) return ippStsWrongIntersectROI;
  return guarded([&]() -> IppStatus {
    const cv::Mat src = view(pSrc, srcStep, srcSize, C)(roi);
    cv::Mat dst = view(pDst, dstStep, IppiSize{dstRoi.x + dstRoi.width, dstRoi.y + dstRoi.height}, C)(
        cv::Rect(dstRoi.x, dstRoi.y, dstRoi.width, dstRoi.height));
    double c, s;
    rotateCoefficients(angle, c, s);
    cv::Mat mapX(dst.size(), CV_32F), mapY(dst.size(), CV_32F);
    for (int y = 0; y < dst.rows; ++y) {
      float* mx = mapX.ptr<float>(y);
      float* my = mapY.ptr<float>(y);
      const double dy = dstRoi.y + y - yShift;
      for (int x = 0; x < dst.cols; ++x) {
        const double dx = dstRoi.x + x - xShift;
        mx[x] = static_cast<float>(c * dx - s * dy - roi.x);
        my[x] = static_cast<float>(s * dx + c * dy - roi.y);
      }
    }
    return sampleInto(src, dst, mapX, mapY, mode);
  });
}

// Shifts that keep (xCenter, yCenter) in place.
void centreShift(double xc, double yc, double angle, double& xs, double& ys) {
  double c, s;
  rotateCoefficients(angle, c, s);
  xs = xc - (c * xc + s * yc);
  ys = yc - (-s * xc + c * yc);
}

}  // namespace

IPP_API(IppStatus) ippiResize_8u_C1R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, Ipp8u* pDst,
                                     int dstStep, IppiSize dstRoiSize, double xFactor, double yFactor,
                                     int interpolation) {
  return resize<1>(pSrc, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoiSize, xFactor, yFactor, interpolation);
}
IPP_API(IppStatus) ippiResize_8u_C3R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, Ipp8u* pDst,
                                     int dstStep, IppiSize dstRoiSize, double xFactor, double yFactor,
                                     int interpolation) {
  return resize<3>(pSrc, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoiSize, xFactor, yFactor, interpolation);
}
IPP_API(IppStatus) ippiResize_8u_C4R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, Ipp8u* pDst,
                                     int dstStep, IppiSize dstRoiSize, double xFactor, double yFactor,
                                     int interpolation) {
  return resize<4>(pSrc, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoiSize, xFactor, yFactor, interpolation);
}

IPP_API(IppStatus) ippiRotate_8u_C1R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, Ipp8u* pDst,
                                     int dstStep, IppiRect dstRoi, double angle, double xShift, double yShift,
                                     int interpolation) {
  return rotate<Ipp8u, 1>(pSrc, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoi, angle, xShift, yShift, interpolation);
}
IPP_API(IppStatus) ippiRotate_8u_C3R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, Ipp8u* pDst,
                                     int dstStep, IppiRect dstRoi, double angle, double xShift, double yShift,
                                     int interpolation) {
  return rotate<Ipp8u, 3>(pSrc, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoi, angle, xShift, yShift, interpolation);
}
IPP_API(IppStatus) ippiRotate_8u_C4R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, Ipp8u* pDst,
                                     int dstStep, IppiRect dstRoi, double angle, double xShift, double yShift,
                                     int interpolation) {
  return rotate<Ipp8u, 4>(pSrc, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoi, angle, xShift, yShift, interpolation);
}

IPP_API(IppStatus) ippiRotateCenter_8u_C1R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi,
                                           Ipp8u* pDst, int dstStep, IppiRect dstRoi, double angle, double xCenter,
                                           double yCenter, int interpolation) {
  double xs, ys;
  centreShift(xCenter, yCenter, angle, xs, ys);
  return rotate<Ipp8u, 1>(pSrc, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoi, angle, xs, ys, interpolation);
}
IPP_API(IppStatus) ippiRotateCenter_8u_C3R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi,
                                           Ipp8u* pDst, int dstStep, IppiRect dstRoi, double angle, double xCenter,
                                           double yCenter, int interpolation) {
  double xs, ys;
  centreShift(xCenter, yCenter, angle, xs, ys);
  return rotate<Ipp8u, 3>(pSrc, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoi, angle, xs, ys, interpolation);
}
IPP_API(IppStatus) ippiRotateCenter_32f_C1R(const Ipp32f* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi,
                                            Ipp32f* pDst, int dstStep, IppiRect dstRoi, double angle, double xCenter,
                                            double yCenter, int interpolation) {
  double xs, ys;
  centreShift(xCenter, yCenter, angle, xs, ys);
  return rotate<Ipp32f, 1>(pSrc, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoi, angle, xs, ys, interpolation);
}

// Bounding box of the rotated rectangle, corners (x, y) .. (x + w - 1, y + h - 1):
// bound[0] = {xmin, ymin}, bound[1] = {xmax, ymax}.
IPP_API(IppStatus) ippiGetRotateBound(IppiRect srcRoi, double bound[2][2], double angle, double xShift, double yShift) {
  if (bound == nullptr) return ippStsNullPtrErr;
  if (srcRoi.width <= 0 || srcRoi.height <= 0) return ippStsSizeErr;
  double c, s;
  rotateCoefficients(angle, c, s);
  const double xs[2] = {double(srcRoi.x), double(srcRoi.x) + srcRoi.width - 1};
  const double ys[2] = {double(srcRoi.y), double(srcRoi.y) + srcRoi.height - 1};
  bound[0][0] = bound[0][1] = std::numeric_limits<double>::max();
  bound[1][0] = bound[1][1] = std::numeric_limits<double>::lowest();
  for (double x : xs)
    for (double y : ys) {
      const double u = c * x + s * y + xShift, v = -s * x + c * y + yShift;
      bound[0][0] = std::min(bound[0][0], u);
      bound[0][1] = std::min(bound[0][1], v);
      bound[1][0] = std::max(bound[1][0], u);
      bound[1][1] = std::max(bound[1][1], v);
    }
  return ippStsNoErr;
}

// dst(x, y) = src(xMap(x, y), yMap(x, y)) in source image coordinates; only
// points on the source rectangle are sampled.
IPP_API(IppStatus) ippiRemap_8u_C1R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi,
                                    const Ipp32f* pxMap, int xMapStep, const Ipp32f* pyMap, int yMapStep, Ipp8u* pDst,
                                    int dstStep, IppiSize dstRoiSize, int interpolation) {
  if (anyNull(pSrc, pxMap, pyMap, pDst)) return ippStsNullPtrErr;
  if (emptySize(srcSize) || emptySize(dstRoiSize) || srcRoi.width <= 0 || srcRoi.height <= 0) return ippStsSizeErr;
  if (badStep(srcStep, srcSize.width, 1) || badStep(dstStep, dstRoiSize.width, 1) ||
      badStep(xMapStep, dstRoiSize.width, 4) || badStep(yMapStep, dstRoiSize.width, 4))
    return ippStsStepErr;
  int mode;
  if (!cvInterpolation(interpolation, mode) || mode == cv::INTER_AREA) return ippStsInterpolationErr;
  cv::Rect roi;
  if (!clipRoi(srcSize, srcRoi, roi)) return ippStsWrongIntersectROI;
  return guarded([&]() -> IppStatus {
    const cv::Mat src = view(pSrc, srcStep, srcSize, 1)(roi);
    cv::Mat dst = view(pDst, dstStep, dstRoiSize, 1);
    cv::Mat mapX, mapY;
    view(pxMap, xMapStep, dstRoiSize, 1).convertTo(mapX, CV_32F, 1.0, -roi.x);
    view(pyMap, yMapStep, dstRoiSize, 1).convertTo(mapY, CV_32F, 1.0, -roi.y);
    const IppStatus st = sampleInto(src, dst, mapX, mapY, mode);
    return st == ippStsWrongIntersectQuad ? ippStsNoErr : st;
  });
}

// ippi: resizing, rotation and remapping.
//
// Rotation by `angle` degrees maps a source point (x, y) to
//   x' =  x cos a + y sin a + xShift,   y' = -x sin a + y cos a + yShift
// (counter-clockwise on screen, rows growing downwards). A destination pixel
// is written only when its source point falls on the source rectangle;
// every other destination pixel keeps its value.
#include "platform/imageprim/ipp_core.h"

#include <opencv2/core.hpp>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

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

// The mask of the points of the maps that lie on a source of the given size
// (255 on it, 0 off it); false when none does.
bool coveredPoints(const cv::Mat& mapX, const cv::Mat& mapY, cv::Size source, cv::Mat& mask) {
  mask.create(mapX.size(), CV_8U);
  // The bounds as the comparisons below take them, in single precision.
  const float low = -0.5f, right = source.width - 0.5f, bottom = source.height - 0.5f;
  bool any = false;
  for (int y = 0; y < mapX.rows; ++y) {
    const float* mx = mapX.ptr<float>(y);
    const float* my = mapY.ptr<float>(y);
    uint8_t* m = mask.ptr<uint8_t>(y);
    int x = 0;
#if CV_SIMD128
    // Eight points at a time: each comparison is false for a NaN, as the
    // scalar one is, and a lane on the source keeps 255 of its all-ones.
    const cv::v_float32x4 vLow = cv::v_setall_f32(low), vRight = cv::v_setall_f32(right),
                          vBottom = cv::v_setall_f32(bottom);
    const cv::v_uint32x4 on = cv::v_setall_u32(255);
    cv::v_uint32x4 seen = cv::v_setzero_u32();
    for (; x + 8 <= mapX.cols; x += 8) {
      const cv::v_float32x4 x1 = cv::v_load(mx + x), x2 = cv::v_load(mx + x + 4);
      const cv::v_float32x4 y1 = cv::v_load(my + x), y2 = cv::v_load(my + x + 4);
      const cv::v_uint32x4 in1 =
          cv::v_reinterpret_as_u32((x1 >= vLow) & (x1 < vRight) & (y1 >= vLow) & (y1 < vBottom));
      const cv::v_uint32x4 in2 =
          cv::v_reinterpret_as_u32((x2 >= vLow) & (x2 < vRight) & (y2 >= vLow) & (y2 < vBottom));
      seen = seen | in1 | in2;
      cv::v_pack_store(m + x, cv::v_pack(in1 & on, in2 & on));
    }
    if (cv::v_check_any(cv::v_reinterpret_as_s32(seen))) any = true;
#endif
    for (; x < mapX.cols; ++x) {
      m[x] = (mx[x] >= low && mx[x] < right && my[x] >= low && my[x] < bottom) ? 255 : 0;
      any = any || m[x] != 0;
    }
  }
  return any;
}

// The source points of a rotation, in coordinates of the source rectangle
// whose top left is `origin`: for the destination pixel (first + (x, y)),
//   x: c dx - s dy - origin.x,   y: s dx + c dy - origin.y,
// with dx = first.x + x - xShift and dy = first.y + y - yShift, each in
// double precision and rounded to single precision at the end.
void rotationMaps(double c, double s, cv::Point first, double xShift, double yShift, cv::Point origin, cv::Mat& mapX,
                  cv::Mat& mapY) {
  const int cols = mapX.cols;
  // The products of a column, the same in every row.
  std::vector<double> cdx(static_cast<size_t>(cols)), sdx(static_cast<size_t>(cols));
  for (int x = 0; x < cols; ++x) {
    const double dx = first.x + x - xShift;
    cdx[static_cast<size_t>(x)] = c * dx;
    sdx[static_cast<size_t>(x)] = s * dx;
  }
  const double ox = origin.x, oy = origin.y;
  for (int y = 0; y < mapX.rows; ++y) {
    float* mx = mapX.ptr<float>(y);
    float* my = mapY.ptr<float>(y);
    const double dy = first.y + y - yShift;
    const double sdy = s * dy, cdy = c * dy;
    int x = 0;
#if CV_SIMD128_64F
    // Four points at a time, each sum taken in the same order and rounded to
    // single precision once, as below.
    const cv::v_float64x2 vSdy = cv::v_setall_f64(sdy), vCdy = cv::v_setall_f64(cdy);
    const cv::v_float64x2 vOx = cv::v_setall_f64(ox), vOy = cv::v_setall_f64(oy);
    for (; x + 4 <= cols; x += 4) {
      const double* a = cdx.data() + x;
      const double* b = sdx.data() + x;
      cv::v_store(mx + x, cv::v_cvt_f32(cv::v_load(a) - vSdy - vOx, cv::v_load(a + 2) - vSdy - vOx));
      cv::v_store(my + x, cv::v_cvt_f32(cv::v_load(b) + vCdy - vOy, cv::v_load(b + 2) + vCdy - vOy));
    }
#endif
    for (; x < cols; ++x) {
      mx[x] = static_cast<float>(cdx[static_cast<size_t>(x)] - sdy - ox);
      my[x] = static_cast<float>(sdx[static_cast<size_t>(x)] + cdy - oy);
    }
  }
}

// Writes the destination pixels of dstRoi whose source point, given by the
// maps (in source-rectangle coordinates), lies on the source rectangle.
IppStatus sampleInto(const cv::Mat& src, cv::Mat& dst, const cv::Mat& mapX, const cv::Mat& mapY, int mode) {
  cv::Mat mask;
  if (!coveredPoints(mapX, mapY, src.size(), mask)) return ippStsWrongIntersectQuad;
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
    rotationMaps(c, s, cv::Point(dstRoi.x, dstRoi.y), xShift, yShift, roi.tl(), mapX, mapY);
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

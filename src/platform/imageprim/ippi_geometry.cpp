// ippi: resizing, rotation and remapping.
//
// Rotation by `angle` degrees maps a source point (x, y) to
//   x' =  x cos a + y sin a + xShift,   y' = -x sin a + y cos a + yShift
// (counter-clockwise on screen, rows growing downwards). A destination pixel
// is written only when its source point falls on the source rectangle;
// every other destination pixel keeps its value.
#include "platform/imageprim/ipp_core.h"

#include "platform/imageprim/bicubic_resize.h"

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
    // Bicubic resizes of one channel are made as the library makes them,
    // in fewer steps.
    const auto resized = [&](cv::Mat& out, cv::Size size) {
      if (C == 1 && mode == cv::INTER_CUBIC)
        ResizeBicubic(src, out, size);
      else
        cv::resize(src, out, size, 0, 0, mode);
    };
    if (naturalW == dstRoi.width && naturalH == dstRoi.height) {
      resized(dst, dst.size());
    } else {
      cv::Mat full;
      resized(full, cv::Size(naturalW, naturalH));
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

// How many of the points of some maps lie on the source.
enum class Cover { None, Some, All };

// The mask of the points of the maps that lie on a source of the given size
// (255 on it, 0 off it), and whether none, some or all of them do.
Cover coveredPoints(const cv::Mat& mapX, const cv::Mat& mapY, cv::Size source, cv::Mat& mask) {
  mask.create(mapX.size(), CV_8U);
  // The bounds as the comparisons below take them, in single precision.
  const float low = -0.5f, right = source.width - 0.5f, bottom = source.height - 0.5f;
  bool any = false, all = true;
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
    cv::v_uint32x4 every = cv::v_setall_u32(0xFFFFFFFFu);
    for (; x + 8 <= mapX.cols; x += 8) {
      const cv::v_float32x4 x1 = cv::v_load(mx + x), x2 = cv::v_load(mx + x + 4);
      const cv::v_float32x4 y1 = cv::v_load(my + x), y2 = cv::v_load(my + x + 4);
      const cv::v_uint32x4 in1 =
          cv::v_reinterpret_as_u32((x1 >= vLow) & (x1 < vRight) & (y1 >= vLow) & (y1 < vBottom));
      const cv::v_uint32x4 in2 =
          cv::v_reinterpret_as_u32((x2 >= vLow) & (x2 < vRight) & (y2 >= vLow) & (y2 < vBottom));
      seen = seen | in1 | in2;
      every = every & in1 & in2;
      cv::v_pack_store(m + x, cv::v_pack(in1 & on, in2 & on));
    }
    if (cv::v_check_any(cv::v_reinterpret_as_s32(seen))) any = true;
    if (x > 0 && !cv::v_check_all(cv::v_reinterpret_as_s32(every))) all = false;
#endif
    for (; x < mapX.cols; ++x) {
      m[x] = (mx[x] >= low && mx[x] < right && my[x] >= low && my[x] < bottom) ? 255 : 0;
      any = any || m[x] != 0;
      all = all && m[x] != 0;
    }
  }
  return !any ? Cover::None : all ? Cover::All : Cover::Some;
}

// The source points of a rotation, in coordinates of the source rectangle
// whose top left is `origin`: for the destination pixel (first + (x, y)),
//   x: c dx - s dy - origin.x,   y: s dx + c dy - origin.y,
// with dx = first.x + x - xShift and dy = first.y + y - yShift, each in
// double precision and rounded to single precision at the end. The maps are
// made a band of rows at a time (`fill` with the band's first row).
class RotationMaps {
 public:
  RotationMaps(double c, double s, cv::Point first, double xShift, double yShift, cv::Point origin, int cols)
      : c_(c), s_(s), firstY_(first.y), yShift_(yShift), ox_(origin.x), oy_(origin.y),
        cdx_(static_cast<size_t>(cols)), sdx_(static_cast<size_t>(cols)) {
    // The products of a column, the same in every row.
    for (int x = 0; x < cols; ++x) {
      const double dx = first.x + x - xShift;
      cdx_[static_cast<size_t>(x)] = c * dx;
      sdx_[static_cast<size_t>(x)] = s * dx;
    }
  }

  // Rows y0 .. y0 + mapX.rows - 1 of the maps into mapX and mapY.
  void fill(int y0, cv::Mat& mapX, cv::Mat& mapY) const {
    const int cols = static_cast<int>(cdx_.size());
    for (int y = 0; y < mapX.rows; ++y) {
      float* mx = mapX.ptr<float>(y);
      float* my = mapY.ptr<float>(y);
      const double dy = (firstY_ + y0 + y) - yShift_;
      const double sdy = s_ * dy, cdy = c_ * dy;
      int x = 0;
#if CV_SIMD128_64F
      // Four points at a time, each sum taken in the same order and rounded
      // to single precision once, as below.
      const cv::v_float64x2 vSdy = cv::v_setall_f64(sdy), vCdy = cv::v_setall_f64(cdy);
      const cv::v_float64x2 vOx = cv::v_setall_f64(ox_), vOy = cv::v_setall_f64(oy_);
      for (; x + 4 <= cols; x += 4) {
        const double* a = cdx_.data() + x;
        const double* b = sdx_.data() + x;
        cv::v_store(mx + x, cv::v_cvt_f32(cv::v_load(a) - vSdy - vOx, cv::v_load(a + 2) - vSdy - vOx));
        cv::v_store(my + x, cv::v_cvt_f32(cv::v_load(b) + vCdy - vOy, cv::v_load(b + 2) + vCdy - vOy));
      }
#endif
      for (; x < cols; ++x) {
        mx[x] = static_cast<float>(cdx_[static_cast<size_t>(x)] - sdy - ox_);
        my[x] = static_cast<float>(sdx_[static_cast<size_t>(x)] + cdy - oy_);
      }
    }
  }

 private:
  double c_, s_;
  int firstY_;
  double yShift_, ox_, oy_;
  std::vector<double> cdx_, sdx_;
};

// About this many destination pixels are sampled at a time, so that their
// maps, mask and samples stay in the processor's cache. A band has a whole
// number of the remap's own blocks of 128 rows, at least one, and the last
// band takes the rows left over: the remap then splits every row of a band
// at the same columns as it splits those of the whole destination.
constexpr int kBandPixels = 1 << 14;
constexpr int kRemapBlockRows = 128;

bool Overlap(const cv::Mat& a, const cv::Mat& b) {
  const uint8_t* aEnd = a.ptr<uint8_t>(a.rows - 1) + a.elemSize() * a.cols;
  const uint8_t* bEnd = b.ptr<uint8_t>(b.rows - 1) + b.elemSize() * b.cols;
  return a.ptr<uint8_t>(0) < bEnd && b.ptr<uint8_t>(0) < aEnd;
}

// Writes the destination pixels whose source point, given by the maps (in
// source-rectangle coordinates), lies on the source rectangle: the maps of
// rows y0 .. y0 + n - 1 come from `maps(y0, mapX, mapY)` with n-row maps.
// Each destination pixel is sampled from its own point alone, so a band of
// rows at a time writes what the whole destination at once would; a
// destination that shares memory with what is read (`shared`) is sampled
// whole before anything is written. ippStsWrongIntersectQuad (nothing
// written) when no point lies on the source.
template <class Maps>
IppStatus sampleInto(const cv::Mat& src, cv::Mat& dst, int mode, bool shared, Maps&& maps) {
  const int band = shared ? dst.rows
                           : std::max(1, kBandPixels / std::max(dst.cols, 1) / kRemapBlockRows) * kRemapBlockRows;
  // The rows of a band and of the rest of the destination, when fewer than a
  // block's are left after it.
  const auto rowsOf = [&](int y0) {
    const int n = std::min(band, dst.rows - y0);
    return dst.rows - y0 - n < kRemapBlockRows ? dst.rows - y0 : n;
  };
  const int most = std::min(dst.rows, band + kRemapBlockRows - 1);
  cv::Mat mapX(most, dst.cols, CV_32F), mapY(most, dst.cols, CV_32F), mask(most, dst.cols, CV_8U);
  cv::Mat sampled(most, dst.cols, dst.type());
  bool any = false;
  for (int y0 = 0, n = 0; y0 < dst.rows; y0 += n) {
    n = rowsOf(y0);
    cv::Mat mx = mapX.rowRange(0, n), my = mapY.rowRange(0, n), m = mask.rowRange(0, n);
    cv::Mat part = dst.rowRange(y0, y0 + n);
    maps(y0, mx, my);
    const Cover cover = coveredPoints(mx, my, src.size(), m);
    if (cover == Cover::None) continue;
    any = true;
    if (cover == Cover::All && !shared) {
      cv::remap(src, part, mx, my, mode, cv::BORDER_REPLICATE);
    } else {
      cv::Mat s = sampled.rowRange(0, n);
      cv::remap(src, s, mx, my, mode, cv::BORDER_REPLICATE);
      s.copyTo(part, m);
    }
  }
  return any ? ippStsNoErr : ippStsWrongIntersectQuad;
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
    const RotationMaps maps(c, s, cv::Point(dstRoi.x, dstRoi.y), xShift, yShift, roi.tl(), dst.cols);
    return sampleInto(src, dst, mode, Overlap(src, dst),
                      [&](int y0, cv::Mat& mapX, cv::Mat& mapY) { maps.fill(y0, mapX, mapY); });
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
    const cv::Mat xMap = view(pxMap, xMapStep, dstRoiSize, 1), yMap = view(pyMap, yMapStep, dstRoiSize, 1);
    const bool shared = Overlap(src, dst) || Overlap(xMap, dst) || Overlap(yMap, dst);
    const IppStatus st = sampleInto(src, dst, mode, shared, [&](int y0, cv::Mat& mapX, cv::Mat& mapY) {
      xMap.rowRange(y0, y0 + mapX.rows).convertTo(mapX, CV_32F, 1.0, -roi.x);
      yMap.rowRange(y0, y0 + mapY.rows).convertTo(mapY, CV_32F, 1.0, -roi.y);
    });
    return st == ippStsWrongIntersectQuad ? ippStsNoErr : st;
  });
}

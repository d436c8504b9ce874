// Resizing, rotation and remapping.
#include "ImagePrimTestSupport.h"
#include "platform/imageprim/bicubic_resize.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using imageprim_test::Image;

namespace {

constexpr int kLinearSmooth = static_cast<int>(0x80000002u);

// OpenCV's sampling mode for a mode of the primitives.
bool CvMode(int interpolation, int& mode) {
  switch (interpolation & ~static_cast<int>(0x80000000u)) {
    case IPPI_INTER_NN: mode = cv::INTER_NEAREST; return true;
    case IPPI_INTER_LINEAR: mode = cv::INTER_LINEAR; return true;
    case IPPI_INTER_CUBIC: mode = cv::INTER_CUBIC; return true;
    default: return false;
  }
}

TEST(ImagePrimGeometry, RotateBoundOfQuarterTurns) {
  double b[2][2];
  ASSERT_EQ(ippiGetRotateBound({0, 0, 4, 3}, b, 90.0, 0, 0), ippStsNoErr);
  EXPECT_NEAR(b[0][0], 0, 1e-9);
  EXPECT_NEAR(b[0][1], -3, 1e-9);
  EXPECT_NEAR(b[1][0], 2, 1e-9);
  EXPECT_NEAR(b[1][1], 0, 1e-9);
  ASSERT_EQ(ippiGetRotateBound({0, 0, 4, 3}, b, 180.0, 0, 0), ippStsNoErr);
  EXPECT_NEAR(b[0][0], -3, 1e-9);
  EXPECT_NEAR(b[0][1], -2, 1e-9);
  EXPECT_EQ(ippiGetRotateBound({0, 0, 0, 3}, b, 90.0, 0, 0), ippStsSizeErr);
}

// Quarter turns as the region preprocessing runs them: bound, then rotate
// with shifts -xmin, -ymin into an image of the rotated size.
TEST(ImagePrimGeometry, QuarterTurnsMoveEveryPixel) {
  const int w = 4, h = 3;
  for (double angle : {90.0, 180.0, 270.0}) {
    Image<Ipp8u> src(w, h, 3);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) src.at(x, y, c) = static_cast<Ipp8u>(1 + 10 * y + x + 100 * c);
    double b[2][2];
    ASSERT_EQ(ippiGetRotateBound({0, 0, w, h}, b, angle, 0, 0), ippStsNoErr);
    const int rw = static_cast<int>(std::lrint(b[1][0] - b[0][0])) + 1;
    const int rh = static_cast<int>(std::lrint(b[1][1] - b[0][1])) + 1;
    Image<Ipp8u> dst(rw, rh, 3);
    dst.fill(std::vector<Ipp8u>(static_cast<size_t>(rw) * rh * 3, 0));
    ASSERT_EQ(ippiRotate_8u_C3R(src.data(), src.size(), src.step, {0, 0, w, h}, dst.data(), dst.step, {0, 0, rw, rh},
                                angle, -std::lrint(b[0][0]), -std::lrint(b[0][1]), kLinearSmooth),
              ippStsNoErr);
    for (int y = 0; y < rh; ++y)
      for (int x = 0; x < rw; ++x) {
        int sx, sy;
        if (angle == 90.0) {
          sx = rh - 1 - y, sy = x;
        } else if (angle == 180.0) {
          sx = w - 1 - x, sy = h - 1 - y;
        } else {
          sx = y, sy = rw - 1 - x;
        }
        for (int c = 0; c < 3; ++c) EXPECT_EQ(dst.at(x, y, c), src.at(sx, sy, c)) << angle << " at " << x << "," << y;
      }
    EXPECT_TRUE(dst.paddingIntact());
  }
}

TEST(ImagePrimGeometry, RotationLeavesPixelsWithoutSourceAndMatchesWarpInside) {
  Image<Ipp8u> src(60, 40);
  src.randomize(5);
  Image<Ipp8u> dst(60, 40);
  dst.fill(std::vector<Ipp8u>(60 * 40, 7));
  const double angle = 30.0, xc = 30, yc = 20;
  ASSERT_EQ(ippiRotateCenter_8u_C1R(src.data(), src.size(), src.step, {0, 0, 60, 40}, dst.data(), dst.step,
                                    {0, 0, 60, 40}, angle, xc, yc, IPPI_INTER_LINEAR),
            ippStsNoErr);
  const double c = std::cos(angle * CV_PI / 180), s = std::sin(angle * CV_PI / 180);
  cv::Mat m = (cv::Mat_<double>(2, 3) << c, s, xc - (c * xc + s * yc), -s, c, yc - (-s * xc + c * yc));
  cv::Mat ref;
  cv::warpAffine(src.mat(), ref, m, cv::Size(60, 40), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(7));
  int inside = 0, outside = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) {
      const double u = c * (x - m.at<double>(0, 2)) - s * (y - m.at<double>(1, 2));
      const double v = s * (x - m.at<double>(0, 2)) + c * (y - m.at<double>(1, 2));
      if (u > 1 && u < 58 && v > 1 && v < 38) {
        EXPECT_NEAR(dst.at(x, y), ref.at<Ipp8u>(y, x), 1) << x << "," << y;
        ++inside;
      } else if (u < -1 || u > 60 || v < -1 || v > 40) {
        EXPECT_EQ(dst.at(x, y), 7) << x << "," << y;
        ++outside;
      }
    }
  EXPECT_GT(inside, 1000);
  EXPECT_GT(outside, 100);
}

TEST(ImagePrimGeometry, RotateCenterOfFloatPlaneByZeroCopies) {
  Image<Ipp32f> src(5, 4), dst(5, 4);
  src.randomize(3);
  ASSERT_EQ(ippiRotateCenter_32f_C1R(src.data(), src.size(), src.step, {0, 0, 5, 4}, dst.data(), dst.step,
                                     {0, 0, 5, 4}, 0.0, 0.0, 0.0, IPPI_INTER_NN),
            ippStsNoErr);
  EXPECT_EQ(cv::norm(src.mat(), dst.mat(), cv::NORM_INF), 0);
  EXPECT_EQ(ippiRotateCenter_32f_C1R(src.data(), src.size(), src.step, {0, 0, 5, 4}, dst.data(), dst.step,
                                     {0, 0, 5, 4}, 0.0, 0.0, 0.0, 3),
            ippStsInterpolationErr);
}

TEST(ImagePrimGeometry, ResizeMatchesOpenCvOnRandomImages) {
  struct Case {
    int w, h;
    double fx, fy;
    int ipp, cv;
    int pad;
  };
  const Case cases[] = {
      {40, 30, 0.5, 0.5, IPPI_INTER_LINEAR, cv::INTER_LINEAR, 0},
      {37, 11, 2.0, 3.0, IPPI_INTER_CUBIC, cv::INTER_CUBIC, 9},
      {64, 20, 1.25, 0.75, IPPI_INTER_NN, cv::INTER_NEAREST, 3},
      {50, 50, 0.3, 0.3, IPPI_INTER_SUPER, cv::INTER_AREA, 1},
  };
  for (const Case& c : cases) {
    Image<Ipp8u> src(c.w + 5, c.h + 3, 3, c.pad);
    src.randomize(c.w);
    const cv::Rect roi(3, 2, c.w, c.h);
    const int dw = static_cast<int>(std::floor(c.w * c.fx + 1e-6)), dh = static_cast<int>(std::floor(c.h * c.fy + 1e-6));
    Image<Ipp8u> dst(dw, dh, 3, c.pad + 2);
    ASSERT_EQ(ippiResize_8u_C3R(src.data(), src.size(), src.step, {roi.x, roi.y, roi.width, roi.height}, dst.data(),
                                dst.step, dst.size(), c.fx, c.fy, c.ipp),
              ippStsNoErr);
    cv::Mat ref;
    cv::resize(src.mat()(roi), ref, cv::Size(dw, dh), 0, 0, c.cv);
    EXPECT_EQ(cv::norm(ref, dst.mat(), cv::NORM_INF), 0) << c.w << "x" << c.h;
    EXPECT_TRUE(dst.paddingIntact());
  }
}

// Bicubic resizes of one channel are the library's to the last bit: a part
// of a padded image shrunk as a reader shrinks a page's MRZ region (by
// 251 / 300), enlarged, shrunk by other factors across and down, kept at
// its size, and into a destination narrower than the natural size (clipped)
// and taller (its rows below left as they were), over noise and over black
// and white side by side, whose overshoots the rounding must hold to the
// byte.
TEST(ImagePrimGeometry, BicubicResizeOfOneChannelIsTheLibrarys) {
  struct Case {
    int w, h;
    double fx, fy;
    int dw, dh;  // the destination, 0: the natural size
  };
  const Case cases[] = {
      {1403, 165, 251.0 / 300, 251.0 / 300, 0, 0}, {37, 11, 2.0, 3.0, 0, 0},   {64, 20, 1.25, 0.75, 0, 0},
      {203, 97, 0.41, 0.9, 0, 0},                  {29, 31, 1.0, 1.0, 0, 0},   {8, 5, 0.5, 2.5, 0, 0},
      {120, 40, 1.5, 0.5, 100, 30},                {3, 2, 7.0, 9.0, 0, 0},
  };
  for (const Case& c : cases)
    for (const bool extremes : {false, true}) {
      Image<Ipp8u> src(c.w + 5, c.h + 3, 1, 7);
      src.randomize(c.w + c.h);
      if (extremes)
        for (int y = 0; y < src.height; ++y)
          for (int x = 0; x < src.width; ++x) src.at(x, y) = ((x / 2 + y) % 3 == 0) ? 0 : 255;
      const cv::Rect roi(3, 2, c.w, c.h);
      const int nw = static_cast<int>(std::floor(c.w * c.fx + 1e-6)), nh = static_cast<int>(std::floor(c.h * c.fy + 1e-6));
      const int dw = c.dw ? c.dw : nw, dh = c.dh ? c.dh : nh;
      Image<Ipp8u> dst(dw, dh, 1, 9);
      dst.fill(std::vector<Ipp8u>(static_cast<size_t>(dw) * dh, 3));
      ASSERT_EQ(ippiResize_8u_C1R(src.data(), src.size(), src.step, {roi.x, roi.y, roi.width, roi.height},
                                  dst.data(), dst.step, dst.size(), c.fx, c.fy, IPPI_INTER_CUBIC),
                ippStsNoErr);
      cv::Mat ref;
      cv::resize(src.mat()(roi), ref, cv::Size(nw, nh), 0, 0, cv::INTER_CUBIC);
      const cv::Rect part(0, 0, std::min(nw, dw), std::min(nh, dh));
      const std::string where = std::to_string(c.w) + "x" + std::to_string(c.h) + (extremes ? " black and white" : "");
      EXPECT_EQ(cv::norm(ref(part), dst.mat()(part), cv::NORM_INF), 0) << where;
      if (part.height < dh) {
        EXPECT_EQ(dst.at(0, dh - 1), 3) << where;
      }
      EXPECT_TRUE(dst.paddingIntact()) << where;
    }
}

// The resize's two steps have a 256-bit form taken where the processor
// runs it; the 128-bit form is what other processors take. Both give the
// same whole numbers along a row and the same bytes across four rows, for
// rows shrunk and enlarged, widths below, at and past a vector's length
// and the neighbours held at both ends.
TEST(ImagePrimGeometry, BicubicStepsAreTheSameInBothVectorWidths) {
#if TAVRIN_IMAGEPRIM_AVX2
  if (!tavrin::imageprim::detail::cubicAvx2()) GTEST_SKIP() << "no 256-bit integer instructions";
  namespace d = tavrin::imageprim::detail;
  struct Case {
    int from, to;
  };
  const Case cases[] = {{1403, 1177}, {37, 74}, {64, 80}, {203, 83}, {29, 29}, {8, 4}, {3, 21}, {17, 33}, {250, 16}};
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
    d::CubicTaps taps;
    d::cubicTaps(c.from, c.to, taps);
    std::vector<uint8_t> row(size_t(c.from));
    for (uint8_t& v : row) v = static_cast<uint8_t>(rng() % 2 ? 255 * (rng() % 2) : rng() % 256);
    std::vector<int32_t> narrow(size_t(c.to)), wide(size_t(c.to));
    d::cubicAlongRow(row.data(), c.from, taps, narrow.data());
    d::cubicAlongRowAvx2(row.data(), c.from, taps, wide.data());
    EXPECT_EQ(narrow, wide);
    // Four rows weighted along the row (black and white side by side, so
    // the overshoots the bytes saturate show) put together with the weights
    // of several output rows.
    std::vector<int32_t> four[4];
    const int32_t* rows[4];
    for (int k = 0; k < 4; ++k) {
      for (uint8_t& v : row) v = static_cast<uint8_t>(rng() % 3 ? 255 * (rng() % 2) : rng() % 256);
      four[k].resize(size_t(c.to));
      d::cubicAlongRow(row.data(), c.from, taps, four[k].data());
      rows[k] = four[k].data();
    }
    for (size_t y = 0; y < taps.first.size(); y += std::max<size_t>(1, taps.first.size() / 5)) {
      std::vector<uint8_t> outNarrow(size_t(c.to)), outWide(size_t(c.to));
      d::cubicAcrossRows(rows, taps.weights.data() + y * 4, c.to, outNarrow.data());
      d::cubicAcrossRowsAvx2(rows, taps.weights.data() + y * 4, c.to, outWide.data());
      EXPECT_EQ(outNarrow, outWide) << "weights of output " << y;
    }
  }
#else
  GTEST_SKIP() << "no 256-bit form on this processor";
#endif
}

TEST(ImagePrimGeometry, ResizeClipsToTheDestinationAndChecksArguments) {
  Image<Ipp8u> src(8, 8);
  src.randomize(1);
  Image<Ipp8u> dst(10, 10);
  dst.fill(std::vector<Ipp8u>(100, 3));
  // Natural size 16x4: only 10x4 fits; rows 4.. stay.
  ASSERT_EQ(ippiResize_8u_C1R(src.data(), src.size(), src.step, {0, 0, 8, 8}, dst.data(), dst.step, dst.size(), 2.0,
                              0.5, IPPI_INTER_LINEAR),
            ippStsNoErr);
  cv::Mat ref;
  cv::resize(src.mat(), ref, cv::Size(16, 4), 0, 0, cv::INTER_LINEAR);
  EXPECT_EQ(cv::norm(ref(cv::Rect(0, 0, 10, 4)), dst.mat()(cv::Rect(0, 0, 10, 4)), cv::NORM_INF), 0);
  EXPECT_EQ(dst.at(5, 6), 3);
  EXPECT_EQ(ippiResize_8u_C1R(src.data(), src.size(), src.step, {0, 0, 8, 8}, dst.data(), dst.step, dst.size(), 0.0,
                              1.0, IPPI_INTER_LINEAR),
            ippStsResizeFactorErr);
  EXPECT_EQ(ippiResize_8u_C1R(src.data(), src.size(), src.step, {0, 0, 8, 8}, dst.data(), dst.step, dst.size(), 1.0,
                              1.0, 3),
            ippStsInterpolationErr);
  EXPECT_EQ(ippiResize_8u_C1R(src.data(), src.size(), src.step, {20, 20, 8, 8}, dst.data(), dst.step, dst.size(), 1.0,
                              1.0, IPPI_INTER_LINEAR),
            ippStsWrongIntersectROI);
}

TEST(ImagePrimGeometry, RemapSamplesSourceCoordinatesInsideTheRectangle) {
  Image<Ipp8u> src(6, 5);
  src.randomize(2);
  Image<Ipp32f> mx(4, 3), my(4, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      mx.at(x, y) = static_cast<float>(x + 2);
      my.at(x, y) = static_cast<float>(y + 1);
    }
  mx.at(3, 2) = 50.0f;  // outside: left as it is
  Image<Ipp8u> dst(4, 3);
  dst.fill(std::vector<Ipp8u>(12, 9));
  ASSERT_EQ(ippiRemap_8u_C1R(src.data(), src.size(), src.step, {1, 0, 5, 5}, mx.data(), mx.step, my.data(), my.step,
                             dst.data(), dst.step, dst.size(), IPPI_INTER_LINEAR | IPPI_SMOOTH_EDGE),
            ippStsNoErr);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      if (x == 3 && y == 2)
        EXPECT_EQ(dst.at(x, y), 9);
      else
        EXPECT_EQ(dst.at(x, y), src.at(x + 2, y + 1));
}

// The rotation as plainly written: each source point in double precision
// from its own products, the points on the source rectangle marked one by
// one, the whole destination sampled and the marked pixels copied.
IppStatus PlainRotation(const cv::Mat& image, cv::Rect srcRoi, cv::Mat& whole, cv::Rect dstRoi, double angle,
                        double xShift, double yShift, int mode) {
  const cv::Rect roi = srcRoi & cv::Rect(0, 0, image.cols, image.rows);
  const cv::Mat src = image(roi);
  cv::Mat dst = whole(dstRoi);
  const double r = angle * CV_PI / 180.0, c = std::cos(r), s = std::sin(r);
  cv::Mat mapX(dst.size(), CV_32F), mapY(dst.size(), CV_32F), mask(dst.size(), CV_8U);
  for (int y = 0; y < dst.rows; ++y)
    for (int x = 0; x < dst.cols; ++x) {
      const double dx = dstRoi.x + x - xShift, dy = dstRoi.y + y - yShift;
      const float u = static_cast<float>(c * dx - s * dy - roi.x);
      const float v = static_cast<float>(s * dx + c * dy - roi.y);
      mapX.at<float>(y, x) = u;
      mapY.at<float>(y, x) = v;
      mask.at<uchar>(y, x) = (u >= -0.5f && u < src.cols - 0.5f && v >= -0.5f && v < src.rows - 0.5f) ? 255 : 0;
    }
  if (cv::countNonZero(mask) == 0) return ippStsWrongIntersectQuad;
  cv::Mat sampled;
  cv::remap(src, sampled, mapX, mapY, mode, cv::BORDER_REPLICATE);
  sampled.copyTo(dst, mask);
  return ippStsNoErr;
}

// A float plane turned about the centre (xc, yc), against the plain rotation
// by the shifts that keep that centre in place; `seed` fills the source and
// the destination's pixels before the turn.
void ExpectFloatRotationAboutCentre(int srcW, int srcH, const IppiRect& srcRoi, int dstW, int dstH,
                                    const IppiRect& dstRoi, double angle, double xc, double yc, int interpolation,
                                    int mode, uint64_t seed) {
  Image<Ipp32f> src(srcW, srcH), dst(dstW, dstH);
  src.randomize(seed);
  dst.randomize(seed + 1);
  const double r = angle * CV_PI / 180.0, c = std::cos(r), s = std::sin(r);
  const double xs = xc - (c * xc + s * yc), ys = yc - (-s * xc + c * yc);
  cv::Mat expected = dst.mat().clone();
  const IppStatus want = PlainRotation(src.mat(), cv::Rect(srcRoi.x, srcRoi.y, srcRoi.width, srcRoi.height), expected,
                                       cv::Rect(dstRoi.x, dstRoi.y, dstRoi.width, dstRoi.height), angle, xs, ys, mode);
  EXPECT_EQ(ippiRotateCenter_32f_C1R(src.data(), src.size(), src.step, srcRoi, dst.data(), dst.step, dstRoi, angle, xc,
                                     yc, interpolation),
            want);
  EXPECT_EQ(cv::norm(dst.mat(), expected, cv::NORM_INF), 0) << "float plane about a centre";
  EXPECT_TRUE(dst.paddingIntact());
}

// Every rotation entry point against the plain rotation, bit for bit over
// the whole destination (the pixels left alone included): widths around the
// steps of four and eight points, fractional shifts, points exactly on the
// rectangle's edges, clipped and offset rectangles, every sampling mode and
// rotations that miss the source altogether.
TEST(ImagePrimGeometry, RotationAsPlainlyWritten) {
  struct Case {
    int srcW, srcH;
    IppiRect srcRoi;
    int dstW, dstH;
    IppiRect dstRoi;
    double angle, xShift, yShift;
    int interpolation;
  };
  const Case cases[] = {
      {40, 30, {0, 0, 40, 30}, 40, 30, {0, 0, 40, 30}, 0.0, 0.0, 0.0, IPPI_INTER_NN},
      {40, 30, {0, 0, 40, 30}, 41, 31, {0, 0, 41, 31}, 0.0, 0.5, -0.5, IPPI_INTER_LINEAR},
      {40, 30, {0, 0, 40, 30}, 41, 31, {0, 0, 41, 31}, 0.0, -0.5, 0.5, IPPI_INTER_LINEAR},
      {40, 30, {3, 2, 30, 25}, 57, 45, {0, 0, 57, 45}, 0.37, 2.25, -1.75, kLinearSmooth},
      {61, 23, {0, 0, 61, 23}, 71, 40, {1, 2, 69, 37}, -1.9, 0.3, 7.1, IPPI_INTER_LINEAR},
      {33, 17, {-4, -3, 50, 30}, 9, 40, {0, 0, 9, 40}, 12.5, -3.7, 13.5, IPPI_INTER_CUBIC},
      {50, 50, {0, 0, 50, 50}, 71, 71, {0, 0, 71, 71}, 45.0, 35.355, -0.001, IPPI_INTER_LINEAR},
      {17, 29, {0, 0, 17, 29}, 29, 17, {0, 0, 29, 17}, 90.0, 0.0, 16.0, IPPI_INTER_NN},
      {20, 12, {2, 1, 15, 10}, 22, 14, {3, 0, 19, 14}, 179.3, 19.5, 11.25, IPPI_INTER_LINEAR},
      {31, 9, {0, 0, 31, 9}, 9, 31, {0, 0, 9, 31}, 270.0, -0.0, 31.0, IPPI_INTER_CUBIC},
      {64, 48, {0, 0, 64, 48}, 1, 48, {0, 0, 1, 48}, -33.3, 5.0, 5.0, IPPI_INTER_LINEAR},
      {64, 48, {0, 0, 64, 48}, 7, 3, {0, 0, 7, 3}, 8.0, -1.0, -2.0, IPPI_INTER_LINEAR},
      {64, 48, {0, 0, 64, 48}, 8, 5, {0, 0, 8, 5}, 3.0, 0.125, 0.0, IPPI_INTER_NN},
      {64, 48, {0, 0, 64, 48}, 17, 6, {0, 0, 17, 6}, -3.0, 0.0, 0.125, IPPI_INTER_LINEAR},
      {30, 20, {0, 0, 30, 20}, 33, 12, {0, 0, 33, 12}, 10.0, 500.0, 0.0, IPPI_INTER_LINEAR},  // misses it
      {30, 20, {0, 0, 30, 20}, 33, 12, {0, 0, 33, 12}, 0.0, 0.0, -20.5, IPPI_INTER_LINEAR},   // just below it
      {30, 20, {0, 0, 30, 20}, 12, 12, {0, 0, 12, 12}, std::nan(""), 0.0, 0.0, IPPI_INTER_LINEAR},
  };
  int index = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE("case " + std::to_string(index++));
    int mode = 0;
    ASSERT_TRUE(CvMode(k.interpolation, mode));
    const cv::Rect dstRoi(k.dstRoi.x, k.dstRoi.y, k.dstRoi.width, k.dstRoi.height);
    const cv::Rect srcRoi(k.srcRoi.x, k.srcRoi.y, k.srcRoi.width, k.srcRoi.height);
    {
      Image<Ipp8u> src(k.srcW, k.srcH), dst(k.dstW, k.dstH);
      src.randomize(11);
      dst.randomize(12);
      cv::Mat expected = dst.mat().clone();
      const IppStatus want = PlainRotation(src.mat(), srcRoi, expected, dstRoi, k.angle, k.xShift, k.yShift, mode);
      EXPECT_EQ(ippiRotate_8u_C1R(src.data(), src.size(), src.step, k.srcRoi, dst.data(), dst.step, k.dstRoi,
                                  k.angle, k.xShift, k.yShift, k.interpolation),
                want);
      EXPECT_EQ(cv::norm(dst.mat(), expected, cv::NORM_INF), 0) << "one plane";
      EXPECT_TRUE(dst.paddingIntact());
    }
    {
      Image<Ipp8u> src(k.srcW, k.srcH, 3), dst(k.dstW, k.dstH, 3);
      src.randomize(21);
      dst.randomize(22);
      cv::Mat expected = dst.mat().clone();
      const IppStatus want = PlainRotation(src.mat(), srcRoi, expected, dstRoi, k.angle, k.xShift, k.yShift, mode);
      EXPECT_EQ(ippiRotate_8u_C3R(src.data(), src.size(), src.step, k.srcRoi, dst.data(), dst.step, k.dstRoi,
                                  k.angle, k.xShift, k.yShift, k.interpolation),
                want);
      EXPECT_EQ(cv::norm(dst.mat(), expected, cv::NORM_INF), 0) << "three planes";
      EXPECT_TRUE(dst.paddingIntact());
    }
    ExpectFloatRotationAboutCentre(k.srcW, k.srcH, k.srcRoi, k.dstW, k.dstH, k.dstRoi, k.angle, k.xShift, k.yShift,
                                   k.interpolation, mode, 31);
  }
}

// Destinations tall and wide enough to be sampled in several bands of rows:
// bands wholly on the source, wholly off it and partly on it, a last band
// that takes the rows left over, odd widths, one, three and four 8-bit
// channels and float planes, rows with padding; every pixel (those left
// alone included) as the plain rotation of the whole destination at once.
// A rotation into the very buffer it reads is sampled whole first, as from a
// copy of the source.
TEST(ImagePrimGeometry, TallRotationsAsPlainlyWritten) {
  struct Case {
    int srcW, srcH, dstW, dstH;
    double angle, xShift, yShift;
    int interpolation;
  };
  const Case cases[] = {
      {300, 200, 301, 383, 0.0, 0.0, 0.0, IPPI_INTER_NN},               // two bands, the second partly off
      {401, 700, 383, 700, 2.7, 3.5, -11.25, IPPI_INTER_LINEAR},         // bands wholly on, edges off
      {257, 257, 131, 640, -1.3, -60.0, 200.5, kLinearSmooth},           // first and last bands off the source
      {500, 400, 129, 255, 7.5, 0.25, 0.75, IPPI_INTER_CUBIC},           // one band and a short rest
      {640, 480, 1283, 259, 0.4, 1.0, -2.0, IPPI_INTER_LINEAR},          // wide rows, one band of all rows
      {333, 999, 211, 1111, 90.0, 0.0, -120.0, IPPI_INTER_NN},           // a quarter turn, many bands
      {150, 150, 139, 900, 30.0, 400.0, 400.0, IPPI_INTER_LINEAR},       // misses the source altogether
  };
  int index = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE("case " + std::to_string(index++));
    int mode = 0;
    ASSERT_TRUE(CvMode(k.interpolation, mode));
    const IppiRect srcRoi{0, 0, k.srcW, k.srcH}, dstRoi{0, 0, k.dstW, k.dstH};
    const cv::Rect srcRect(0, 0, k.srcW, k.srcH), dstRect(0, 0, k.dstW, k.dstH);
    for (int channels : {1, 3, 4}) {
      SCOPED_TRACE("channels " + std::to_string(channels));
      Image<Ipp8u> src(k.srcW, k.srcH, channels, 5), dst(k.dstW, k.dstH, channels, 9);
      src.randomize(static_cast<uint64_t>(40 + channels));
      dst.randomize(static_cast<uint64_t>(50 + channels));
      cv::Mat expected = dst.mat().clone();
      const IppStatus want = PlainRotation(src.mat(), srcRect, expected, dstRect, k.angle, k.xShift, k.yShift, mode);
      const auto entry = channels == 1 ? ippiRotate_8u_C1R : channels == 3 ? ippiRotate_8u_C3R : ippiRotate_8u_C4R;
      EXPECT_EQ(entry(src.data(), src.size(), src.step, srcRoi, dst.data(), dst.step, dstRoi, k.angle, k.xShift,
                      k.yShift, k.interpolation),
                want);
      EXPECT_EQ(cv::norm(dst.mat(), expected, cv::NORM_INF), 0);
      EXPECT_TRUE(dst.paddingIntact());
    }
    ExpectFloatRotationAboutCentre(k.srcW, k.srcH, srcRoi, k.dstW, k.dstH, dstRoi, k.angle, k.xShift, k.yShift,
                                   k.interpolation, mode, 61);
    {
      // In place: the source rectangle and the destination in one buffer.
      const int w = std::max(k.srcW, k.dstW), h = std::max(k.srcH, k.dstH);
      Image<Ipp8u> both(w, h);
      both.randomize(71);
      const cv::Mat before = both.mat().clone();
      cv::Mat expected = before.clone();
      const IppStatus want = PlainRotation(before, srcRect, expected, dstRect, k.angle, k.xShift, k.yShift, mode);
      EXPECT_EQ(ippiRotate_8u_C1R(both.data(), both.size(), both.step, srcRoi, both.data(), both.step, dstRoi,
                                  k.angle, k.xShift, k.yShift, k.interpolation),
                want);
      EXPECT_EQ(cv::norm(both.mat(), expected, cv::NORM_INF), 0) << "in place";
    }
  }
}

// A remap through maps of many rows, a band of them at a time: points on
// and off the source in every band, rows with padding; as the whole remap.
TEST(ImagePrimGeometry, TallRemapAsPlainly) {
  const int widths[] = {129, 300, 1001};
  const int heights[] = {127, 128, 300, 515};
  cv::RNG rng(9);
  Image<Ipp8u> src(400, 350);
  src.randomize(4);
  const IppiRect srcRoi{3, 2, 390, 340};
  for (int width : widths)
    for (int height : heights) {
      SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
      Image<Ipp32f> mx(width, height), my(width, height);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          // Mostly a gentle warp on the source, now and then a point off it.
          const bool off = rng.uniform(0, 50) == 0;
          mx.at(x, y) = off ? -20.0f : 3.0f + x * 380.0f / width + 0.3f * std::sin(0.01f * y);
          my.at(x, y) = 2.0f + y * 330.0f / height + 0.7f * std::cos(0.02f * x);
        }
      Image<Ipp8u> dst(width, height);
      dst.randomize(static_cast<uint64_t>(width + height));
      cv::Mat expected = dst.mat().clone();
      cv::Mat mapX, mapY, mask(height, width, CV_8U);
      mx.mat().convertTo(mapX, CV_32F, 1.0, -srcRoi.x);
      my.mat().convertTo(mapY, CV_32F, 1.0, -srcRoi.y);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          const float u = mapX.at<float>(y, x), v = mapY.at<float>(y, x);
          mask.at<uchar>(y, x) = (u >= -0.5f && u < 390 - 0.5f && v >= -0.5f && v < 340 - 0.5f) ? 255 : 0;
        }
      cv::Mat sampled;
      cv::remap(src.mat()(cv::Rect(3, 2, 390, 340)), sampled, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
      sampled.copyTo(expected, mask);
      ASSERT_EQ(ippiRemap_8u_C1R(src.data(), src.size(), src.step, srcRoi, mx.data(), mx.step, my.data(), my.step,
                                 dst.data(), dst.step, dst.size(), IPPI_INTER_LINEAR),
                ippStsNoErr);
      EXPECT_EQ(cv::norm(dst.mat(), expected, cv::NORM_INF), 0);
      EXPECT_TRUE(dst.paddingIntact());
    }
}

// The remap marks the points on the source rectangle as the rotation does:
// maps of every width up to beyond two steps of eight, points exactly on the
// edges, just off them and not numbers at all.
TEST(ImagePrimGeometry, RemapMarksTheSamePointsAsPlainly) {
  const float specials[] = {-0.5f, -0.50001f, 0.0f, 5.49f, 5.5f, 3.5f, 4.5f, 4.49999f, std::nanf(""), -1e9f, 1e9f};
  cv::RNG rng(5);
  Image<Ipp8u> src(9, 7);
  src.randomize(3);
  const IppiRect srcRoi{2, 1, 6, 5};  // 6 by 5: points from -0.5 to under 5.5 and 4.5
  for (int width = 1; width <= 19; ++width) {
    SCOPED_TRACE("width " + std::to_string(width));
    Image<Ipp32f> mx(width, 3), my(width, 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < width; ++x) {
        const bool special = rng.uniform(0, 3) == 0;
        mx.at(x, y) = (special ? specials[rng.uniform(0, 11)] : rng.uniform(-1.5f, 7.0f)) + srcRoi.x;
        my.at(x, y) = (rng.uniform(0, 3) == 0 ? specials[rng.uniform(0, 11)] : rng.uniform(-1.5f, 6.0f)) + srcRoi.y;
      }
    Image<Ipp8u> dst(width, 3);
    dst.randomize(static_cast<uint64_t>(width));
    cv::Mat expected = dst.mat().clone();
    cv::Mat mapX, mapY, mask(3, width, CV_8U);
    mx.mat().convertTo(mapX, CV_32F, 1.0, -srcRoi.x);
    my.mat().convertTo(mapY, CV_32F, 1.0, -srcRoi.y);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < width; ++x) {
        const float u = mapX.at<float>(y, x), v = mapY.at<float>(y, x);
        mask.at<uchar>(y, x) = (u >= -0.5f && u < 6 - 0.5f && v >= -0.5f && v < 5 - 0.5f) ? 255 : 0;
      }
    if (cv::countNonZero(mask) > 0) {
      cv::Mat sampled;
      cv::remap(src.mat()(cv::Rect(2, 1, 6, 5)), sampled, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
      sampled.copyTo(expected, mask);
    }
    ASSERT_EQ(ippiRemap_8u_C1R(src.data(), src.size(), src.step, srcRoi, mx.data(), mx.step, my.data(), my.step,
                               dst.data(), dst.step, dst.size(), IPPI_INTER_LINEAR),
              ippStsNoErr);
    EXPECT_EQ(cv::norm(dst.mat(), expected, cv::NORM_INF), 0);
  }
}

}  // namespace

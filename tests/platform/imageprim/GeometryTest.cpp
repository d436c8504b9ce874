// Resizing, rotation and remapping.
#include "ImagePrimTestSupport.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>

using imageprim_test::Image;

namespace {

constexpr int kLinearSmooth = static_cast<int>(0x80000002u);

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

}  // namespace

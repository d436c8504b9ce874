// The perspective warp with bilinear interpolation and a constant border.
#include <gtest/gtest.h>

#include <string>

#include <opencv2/imgproc.hpp>

#include "common/images/perspective_warp.h"

namespace {

using common::images::WarpPerspectiveLinear;

// The warp is the library's, to the last bit: over images of one, three and
// four channels and of floats, wider than one block of the library's tiling
// and narrower, with widths that are and are not a multiple of four and
// heights below a block's, for the identity, moves by fractions of a pixel,
// a turn, a half turn and a mirror, a strong perspective, a located
// document's outline brought upright (the crop of a page), a matrix mapping
// everything past the source (all border), with black and white borders,
// into another size and into the source's own bytes; a denominator crossing
// 0 over the output goes to the library and gives its image too.
TEST(PerspectiveWarp, IsTheLibrarysWarp) {
  const cv::Point2f outline[4] = {{3.4f, 2.2f}, {181.7f, 5.9f}, {178.2f, 41.6f}, {1.1f, 38.3f}};
  const cv::Point2f upright[4] = {{0, 0}, {176, 0}, {176, 36}, {0, 36}};
  const cv::Matx33d crop = cv::getPerspectiveTransform(outline, upright);
  struct Matrix {
    const char* name;
    cv::Matx33d h;
  };
  const Matrix matrices[] = {
      {"identity", cv::Matx33d::eye()},
      {"moved by fractions", {1, 0, 0.37, 0, 1, -1.71, 0, 0, 1}},
      {"evening out", {1.0021, 0.0013, -0.73, 0.0003, 0.9987, 0.41, 1.1e-6, -2.3e-7, 1}},
      {"turned 7 degrees", {0.99254615, -0.12186934, 3.5, 0.12186934, 0.99254615, -2.25, 0, 0, 1}},
      {"half turn", {-1, 0, 0, 0, -1, 0, 0, 0, 1}},
      {"half turn into the image", {-1, 0, 61, 0, -1, 20, 0, 0, 1}},
      {"mirrored", {-1, 0, 45.5, 0, 1, 0.25, 0, 0, 1}},
      {"strong perspective", {0.8, 0.21, 4, -0.13, 1.1, 2, 0.0021, -0.0017, 1}},
      {"document outline brought upright", crop},
      {"all past the source", {1, 0, 5000, 0, 1, 300, 0, 0, 1}},
      {"denominator crossing 0", {1, 0, 0, 0, 1, 0, 0.05, 0, -1}},
  };
  struct Shape {
    int w, h;
  };
  const Shape shapes[] = {{1, 1}, {3, 2}, {7, 5}, {61, 20}, {64, 16}, {131, 17}, {1030, 9}, {203, 45}};
  cv::RNG rng(6741);
  for (int type : {CV_8UC1, CV_8UC3, CV_8UC4, CV_32FC1})
    for (const Shape& shape : shapes)
      for (const Matrix& m : matrices)
        for (const cv::Scalar& border : {cv::Scalar::all(0), cv::Scalar(255, 17, 90, 3)})
          for (const bool otherSize : {false, true}) {
            cv::Mat source(shape.h, shape.w, type);
            rng.fill(source, cv::RNG::UNIFORM, 0, 256);
            const cv::Size size = otherSize ? cv::Size(shape.w + 5, std::max(1, shape.h - 1)) : source.size();
            cv::Mat expected, got;
            cv::warpPerspective(source, expected, cv::Mat(m.h), size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, border);
            WarpPerspectiveLinear(source, got, cv::Mat(m.h), size, border);
            const std::string where = std::string(m.name) + " type " + std::to_string(type) + " " +
                                      std::to_string(shape.w) + "x" + std::to_string(shape.h) + " border " +
                                      std::to_string(border[0]) + (otherSize ? " other size" : "");
            ASSERT_EQ(got.size(), size) << where;
            ASSERT_EQ(got.type(), type) << where;
            EXPECT_EQ(cv::norm(got, expected, cv::NORM_INF), 0) << where;
          }
  // A homography of floats, and an output that is the source itself.
  cv::Mat source(37, 90, CV_8UC3);
  rng.fill(source, cv::RNG::UNIFORM, 0, 256);
  const cv::Mat h = (cv::Mat_<float>(3, 3) << 1.01f, 0.002f, -0.4f, 0.001f, 0.99f, 0.7f, 1e-5f, 0, 1);
  cv::Mat expected;
  cv::warpPerspective(source, expected, h, source.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
  cv::Mat floats;
  WarpPerspectiveLinear(source, floats, h, source.size(), cv::Scalar::all(0));
  EXPECT_EQ(cv::norm(floats, expected, cv::NORM_INF), 0);
  cv::Mat same = source.clone();
  WarpPerspectiveLinear(same, same, h, same.size(), cv::Scalar::all(0));
  EXPECT_EQ(cv::norm(same, expected, cv::NORM_INF), 0);
}

// A page's document cropped as the page location crops it: a colour page
// several of the remap's runs of rows high, the output wider than the
// source's rows are apart, the outline reaching past the page on one side.
TEST(PerspectiveWarp, CropOfAColourPageIsTheLibrarys) {
  cv::Mat page(700, 960, CV_8UC3);
  cv::RNG(913).fill(page, cv::RNG::UNIFORM, 0, 256);
  const cv::Point2f outline[4] = {{-12.5f, 40.3f}, {930.2f, 12.8f}, {948.9f, 655.1f}, {8.6f, 690.4f}};
  const cv::Point2f upright[4] = {{0, 0}, {940, 0}, {940, 640}, {0, 640}};
  const cv::Mat t = cv::getPerspectiveTransform(outline, upright);
  cv::Mat expected, got;
  cv::warpPerspective(page, expected, t, cv::Size(941, 641), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
  WarpPerspectiveLinear(page, got, t, cv::Size(941, 641), cv::Scalar::all(0));
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_EQ(cv::norm(got, expected, cv::NORM_INF), 0);
}

}  // namespace

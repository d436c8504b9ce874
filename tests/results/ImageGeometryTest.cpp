// OpenCV geometry helpers.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "results/image_geometry.h"

namespace {

TEST(ImageGeometryTest, FitRectInto) {
  TRectF r = FitRectInto({200, 100}, {100, 100});
  EXPECT_FLOAT_EQ(r.left, 0);
  EXPECT_FLOAT_EQ(r.top, 25);
  EXPECT_FLOAT_EQ(r.right, 100);
  EXPECT_FLOAT_EQ(r.bottom, 75);
  TRectF none = FitRectInto({200, 0}, {100, 100});
  EXPECT_FLOAT_EQ(none.left + none.top + none.right + none.bottom, 0);
}

TEST(ImageGeometryTest, BlobsAboveTheMinimumArea) {
  cv::Mat mask(200, 200, CV_8UC1, cv::Scalar(0));
  cv::rectangle(mask, cv::Rect(20, 20, 60, 40), cv::Scalar(255), cv::FILLED);
  cv::rectangle(mask, cv::Rect(120, 120, 30, 30), cv::Scalar(255), cv::FILLED);
  cv::Mat copy = mask.clone();
  std::vector<cv::RotatedRect> all = FindBlobRects(copy, 0);
  ASSERT_EQ(all.size(), 2u);
  // Erosion by 7 and dilation by 8 leave each blob one pixel larger, so
  // each rectangle's size follows; a minimum equal to an area drops it.
  int64_t smaller = std::min(static_cast<int64_t>(all[0].size.area()),
                             static_cast<int64_t>(all[1].size.area()));
  copy = mask.clone();
  std::vector<cv::RotatedRect> large = FindBlobRects(copy, static_cast<int32_t>(smaller));
  EXPECT_EQ(large.size(), 1u);
  cv::Mat empty;
  EXPECT_TRUE(FindBlobRects(empty, 0).empty());
}

TEST(ImageGeometryTest, BlobAreaIsTheBlobsOwnNotItsRectangles) {
  // An L of two 100 x 20 bars: its area is about 3600 pixels while its
  // rotated rectangle covers about 10000.
  cv::Mat mask(200, 200, CV_8UC1, cv::Scalar(0));
  cv::rectangle(mask, cv::Rect(50, 50, 20, 100), cv::Scalar(255), cv::FILLED);
  cv::rectangle(mask, cv::Rect(50, 130, 100, 20), cv::Scalar(255), cv::FILLED);
  cv::Mat copy = mask.clone();
  ASSERT_EQ(FindBlobRects(copy, 0).size(), 1u);
  copy = mask.clone();
  EXPECT_TRUE(FindBlobRects(copy, 5000).empty());
  copy = mask.clone();
  EXPECT_EQ(FindBlobRects(copy, 3000).size(), 1u);
}

TEST(ImageGeometryTest, PerspectiveAndInverse) {
  TRectF from{0, 0, 100, 50}, to{10, 20, 210, 120};
  for (bool robust : {false, true}) {
    cv::Mat t = PerspectiveBetweenRects(from, to, robust);
    ASSERT_FALSE(t.empty());
    std::vector<cv::Point2f> in{{100, 50}}, out;
    cv::perspectiveTransform(in, out, t);
    EXPECT_NEAR(out[0].x, 210, 1e-3);
    EXPECT_NEAR(out[0].y, 120, 1e-3);
    cv::Mat back = invertMatrix(t);
    cv::perspectiveTransform(out, in, back);
    EXPECT_NEAR(in[0].x, 100, 1e-3);
  }
  EXPECT_TRUE(invertMatrix(cv::Mat()).empty());
}

TEST(ImageGeometryTest, WarpBorders) {
  cv::Mat image(10, 20, CV_8UC3, cv::Scalar(0, 255, 0));
  cv::Mat out;
  cv::Mat t = WarpImageWithBorder(image, {40, 40}, out, cv::Scalar(0, 0, 0));
  ASSERT_FALSE(t.empty());
  ASSERT_EQ(out.size(), cv::Size(40, 40));
  EXPECT_EQ(out.at<cv::Vec3b>(0, 20), cv::Vec3b(0, 255, 0));  // replicated edge
  WarpImageWithBorder(image, {40, 40}, out, cv::Scalar(0, 0, 255));
  EXPECT_EQ(out.at<cv::Vec3b>(0, 20), cv::Vec3b(0, 0, 255));  // filled red
  EXPECT_EQ(out.at<cv::Vec3b>(20, 20), cv::Vec3b(0, 255, 0));
  cv::Mat untouched(1, 1, CV_8UC1, cv::Scalar(9));
  EXPECT_TRUE(WarpImageWithBorder(cv::Mat(), {4, 4}, untouched, cv::Scalar()).empty());
  EXPECT_EQ(untouched.at<uint8_t>(0, 0), 9);

  cv::Mat warped = ResizeAndWarp(image, cv::Mat::eye(3, 3, CV_64F), {40, 20}, {40, 20});
  EXPECT_EQ(warped.size(), cv::Size(40, 20));
  EXPECT_TRUE(ResizeAndWarp(image, cv::Mat(), {40, 20}, {40, 20}).empty());
  EXPECT_TRUE(ResizeAndWarp(image, cv::Mat::eye(3, 3, CV_64F), {0, 20}, {40, 20}).empty());
}

TEST(ImageGeometryTest, CoverPerspective) {
  cv::Mat t = CoverPerspective({200, 100}, {100, 100}, {0.1f, 0.2f});
  ASSERT_FALSE(t.empty());
  // The covering square is 200 x 200 centred on (100, 50): its top-left
  // corner (0, -50) goes to the inset corner (10, 20).
  std::vector<cv::Point2f> in{{0, -50}, {200, 150}}, out;
  cv::perspectiveTransform(in, out, t);
  EXPECT_NEAR(out[0].x, 10, 1e-3);
  EXPECT_NEAR(out[0].y, 20, 1e-3);
  EXPECT_NEAR(out[1].x, 90, 1e-3);
  EXPECT_NEAR(out[1].y, 80, 1e-3);
  EXPECT_TRUE(CoverPerspective({0, 100}, {100, 100}, {0, 0}).empty());
}

TEST(ImageGeometryTest, DrawNumberedPolygonThickness) {
  for (auto [side, thickness] : {std::pair{1000, 2}, std::pair{4000, 8}}) {
    cv::Mat image(side, side, CV_8UC1, cv::Scalar(255));
    float s = static_cast<float>(side);
    std::vector<cv::Point2f> quad{{s * 0.2f, s * 0.2f}, {s * 0.8f, s * 0.2f}, {s * 0.8f, s * 0.8f},
                                  {s * 0.2f, s * 0.8f}};
    DrawNumberedPolygon(image, quad);
    ASSERT_EQ(image.type(), CV_8UC3);
    int y = static_cast<int>(s * 0.5f);
    int x = static_cast<int>(s * 0.2f);
    // The left edge is a red line exactly `thickness` pixels wide.
    int red = 0;
    for (int dx = -20; dx <= 20; ++dx)
      if (image.at<cv::Vec3b>(y, x + dx) == cv::Vec3b(0, 0, 255)) ++red;
    EXPECT_NEAR(red, thickness, 1) << side;
  }
  cv::Mat small(10, 10, CV_8UC1, cv::Scalar(0));
  DrawNumberedPolygon(small, {{1, 1}, {2, 2}, {3, 3}});
  EXPECT_EQ(small.type(), CV_8UC1);
}

}  // namespace

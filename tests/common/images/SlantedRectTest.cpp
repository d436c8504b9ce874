// Cutting a slanted text area out of an image.
#include <gtest/gtest.h>

#include "common/images/slanted_rect.h"

namespace {

TEST(SlantedRect, UprightAndSlantedAreas) {
  // A bright line leaning left by one pixel per row upwards, on black.
  cv::Mat image(20, 40, CV_8UC1, cv::Scalar(0));
  for (int row = 0; row < 20; ++row) image.at<uint8_t>(row, 11 + row) = 255;
  cv::Mat straight;
  cutSlantedRect(image, 25, 0, 10, 20, 45.0, straight);
  ASSERT_EQ(straight.size(), cv::Size(10, 20));
  // Top corners 20 pixels further left: the line stands upright in the cut.
  for (int row = 0; row < 20; ++row) {
    EXPECT_EQ(straight.at<uint8_t>(row, 6), 255) << row;
    EXPECT_EQ(cv::countNonZero(straight.row(row)), 1) << row;
  }
  cv::Mat upright;
  cutSlantedRect(image, 30, 5, 8, 6, 0.0, upright);
  ASSERT_EQ(upright.size(), cv::Size(8, 6));
  EXPECT_EQ(cv::countNonZero(upright != image(cv::Rect(30, 5, 8, 6))), 0);
  cv::Mat untouched(1, 1, CV_8UC1, cv::Scalar(7));
  cutSlantedRect(image, 0, 0, 0, 5, 10.0, untouched);
  EXPECT_EQ(untouched.at<uint8_t>(0, 0), 7);
}

}  // namespace

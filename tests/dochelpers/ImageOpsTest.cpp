// The shared matrix operations: their own rules (level ranges, kernels,
// tables), not OpenCV's arithmetic.
#include "dochelpers/image_ops.h"

#include <vector>

#include <gtest/gtest.h>

TEST(ImageOps, HistogramLeavesMultiChannelInputUntouched) {
  std::vector<int32_t> counts{5};
  EXPECT_EQ(CalcHistogram(cv::Mat(2, 2, CV_8UC3), counts, 256, 0, 256), 0);
  EXPECT_EQ(counts, std::vector<int32_t>{5});
  cv::Mat m(1, 4, CV_8UC1);
  m.at<uint8_t>(0) = 1;
  m.at<uint8_t>(1) = 1;
  m.at<uint8_t>(2) = 3;
  m.at<uint8_t>(3) = 255;
  ASSERT_EQ(CalcHistogram(m, counts, 256, 0, 256), 0);
  EXPECT_EQ(counts[1], 2);
  EXPECT_EQ(counts[255], 1);
  float mean = 0;
  EXPECT_EQ(HistogramMeanOfVector(counts, &mean, 0, 4), 0);
  EXPECT_FLOAT_EQ(mean, 5.0f / 3.0f);
  EXPECT_EQ(HistogramMeanOfVector(counts, &mean, 4, 255), 1);
  EXPECT_FLOAT_EQ(mean, -1.0f);
  mean = 7;
  EXPECT_EQ(HistogramMeanOfVector(counts, &mean, 0, 300), 1);
  EXPECT_FLOAT_EQ(mean, 7.0f);
}

TEST(ImageOps, ValueRulesAtTheLevel) {
  cv::Mat m = (cv::Mat_<uint8_t>(1, 3) << 10, 20, 30);
  SetBelowThresholdToValue(m, 20, 0);  // at or below
  EXPECT_EQ(m.at<uint8_t>(1), 0);
  EXPECT_EQ(m.at<uint8_t>(2), 30);
  SetAboveThresholdToValue(m, 29, 7);
  EXPECT_EQ(m.at<uint8_t>(2), 7);
  SetAboveThresholdToValue(m, 0, 99);  // level outside 1..254: nothing
  EXPECT_EQ(m.at<uint8_t>(2), 7);
}

TEST(ImageOps, RampTable) {
  cv::Mat src(1, 256, CV_8UC1);
  for (int i = 0; i < 256; ++i) src.at<uint8_t>(i) = static_cast<uint8_t>(i);
  cv::Mat dst;
  ApplyRampLut(src, dst, 40, 200, 10, 200);
  EXPECT_EQ(dst.at<uint8_t>(39), 10);
  EXPECT_EQ(dst.at<uint8_t>(40), 10);
  EXPECT_EQ(dst.at<uint8_t>(120), 10 + (120 - 40) * 190 / 160);
  EXPECT_EQ(dst.at<uint8_t>(200), 200);
  ApplyRampLut(src, dst, 100, 50, 0, 255);  // start >= end: two levels
  EXPECT_EQ(dst.at<uint8_t>(49), 0);
  EXPECT_EQ(dst.at<uint8_t>(50), 255);
}

TEST(ImageOps, MorphologyKernels) {
  cv::Mat dot(7, 7, CV_8UC1, cv::Scalar(0));
  dot.at<uint8_t>(3, 3) = 255;
  cv::Mat inverted = 255 - dot;
  cv::Mat eroded;
  ASSERT_EQ(ErodeEllipse(inverted, eroded, cv::Size(1, 1)), 0);
  EXPECT_EQ(eroded.at<uint8_t>(2, 3), 0);  // 3 x 3 ellipse is a cross
  EXPECT_EQ(eroded.at<uint8_t>(2, 2), 255);
  ASSERT_EQ(ErodeEllipse(inverted, eroded, cv::Size(3, 3)), 0);
  EXPECT_EQ(eroded.at<uint8_t>(2, 2), 0);  // radius (3, 3): OpenCV's 3 x 3 rectangle
  EXPECT_EQ(eroded.at<uint8_t>(1, 1), 255);
  EXPECT_EQ(MorphOpenCross(cv::Mat(3, 3, CV_8UC3), eroded, cv::Size(1, 1)), -1);
}

TEST(ImageOps, GreyChannelModesAndExpandedRotation) {
  cv::Mat bgr(1, 1, CV_8UC3, cv::Scalar(10, 20, 30));
  cv::Mat out;
  ConvertToGrayChannel(bgr, out, 2);
  EXPECT_EQ(out.at<uint8_t>(0), 30);
  ConvertToGrayChannel(bgr, out, 4);
  EXPECT_EQ(out.at<uint8_t>(0), 10);
  cv::Mat turned;
  RotateMatExpanding(cv::Mat(10, 20, CV_8UC1, cv::Scalar(1)), 90.0f, turned);
  EXPECT_GE(turned.rows, 20);
  EXPECT_GE(turned.cols, 10);
  EXPECT_LE(turned.cols, 12);
}

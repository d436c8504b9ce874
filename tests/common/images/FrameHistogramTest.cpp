// Frame comparison: histogram bins, argument checks, the spread rules and the
// detail test.
#include "common/images/frame_histogram.h"

#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "common/images/RawImageFixture.h"

using namespace common::images;
using testimg::OwnedRaw;

namespace {

int32_t Compare(const cv::Mat& a, const cv::Mat& b, int32_t* verdict, int32_t res_a = 11811,
                int32_t res_b = 11811) {
  // Each resolution is used for both axes. The wrappers own the blocks made from the matrices and
  // free them on return, so only the verdict and the return code outlive the call.
  OwnedRaw first(a, res_a, res_a), second(b, res_b, res_b);
  return CompareFrameHistograms(&first.image, &second.image, verdict);
}

// A 200 x 100 frame whose centre region (x 64, y 35, 96 x 45) holds `region`.
cv::Mat Frame(const cv::Mat& region, uint8_t outside = 0) {
  // The region must be 45 rows by 96 columns of CV_8UC1, since copyTo can fill the view inside the
  // frame only when size and type agree.
  cv::Mat f(100, 200, CV_8UC1, cv::Scalar(outside));
  region.copyTo(f(cv::Rect(64, 35, 96, 45)));
  return f;
}

cv::Mat Ramp(int low, int high) {
  // Levels depend on the column alone and reach both ends exactly. The product is formed before
  // the integer division by 95: Ramp(10, 90) at x = 48 gives 10 + 3840 / 95 = 50, while dividing
  // first would leave every column but the last at the low level.
  cv::Mat m(45, 96, CV_8UC1);
  for (int y = 0; y < m.rows; ++y)
    for (int x = 0; x < m.cols; ++x) m.at<uint8_t>(y, x) = static_cast<uint8_t>(low + (high - low) * x / (m.cols - 1));
  return m;
}

// Grey 60 with 3 x 3 dark dots on every 8th pixel of the given columns.
cv::Mat Dots(int first_col, int last_col) {
  // Rows start at 4, 12, 20, 28 and 36. Dots(4, 44) and Dots(52, 92) both fit five columns of
  // dots, so each draws 25 dots and the two have the same histogram.
  cv::Mat m(45, 96, CV_8UC1, cv::Scalar(60));
  for (int y = 4; y + 3 < m.rows; y += 8)
    for (int x = first_col; x + 3 <= last_col; x += 8) m(cv::Rect(x, y, 3, 3)).setTo(5);
  return m;
}

}  // namespace

TEST(FrameHistogram, BinsSpreadOverZeroTo254) {
  cv::Mat m(1, 6, CV_8UC1);
  const uint8_t values[] = {0, 127, 128, 200, 254, 255};
  std::memcpy(m.data, values, 6);
  std::vector<int32_t> h256, h2;
  ASSERT_EQ(FrameHistogram(m, h256, 256), 0);
  ASSERT_EQ(h256.size(), 256u);
  EXPECT_EQ(h256[0], 1);
  EXPECT_EQ(h256[127], 1);
  EXPECT_EQ(h256[128], 1);
  EXPECT_EQ(h256[200], 1);
  EXPECT_EQ(h256[254], 1);
  EXPECT_EQ(h256[255], 0);  // 255 itself is not counted
  // With two bins, 0 and 127 fall into the first and 128, 200 and 254 into the second; 255 is left
  // out here too, so the counts add up to 5 of 6 pixels.
  ASSERT_EQ(FrameHistogram(m, h2, 2), 0);
  EXPECT_EQ(h2[0], 2);
  EXPECT_EQ(h2[1], 3);
  // A three-channel matrix still returns 0 but leaves the vector alone; the 42 would be lost if it
  // were cleared or resized.
  std::vector<int32_t> kept{42};
  EXPECT_EQ(FrameHistogram(cv::Mat(2, 2, CV_8UC3), kept, 256), 0);
  EXPECT_EQ(kept, std::vector<int32_t>{42});
}

TEST(FrameHistogram, ArgumentChecks) {
  cv::Mat plain(100, 200, CV_8UC1, cv::Scalar(10));
  OwnedRaw a(plain, 11811, 11811);
  int32_t verdict = 0;
  EXPECT_EQ(CompareFrameHistograms(nullptr, &a.image, &verdict), -1);
  EXPECT_EQ(verdict, kFramesUndecided);
  EXPECT_EQ(CompareFrameHistograms(&a.image, &a.image, nullptr), -1);
  // This borrows the header block of a, which stays its owner, so nothing is freed through
  // no_bits.
  TRawImageContainer no_bits{a.image.bmi, nullptr};
  verdict = 0;
  EXPECT_EQ(CompareFrameHistograms(&a.image, &no_bits, &verdict), 254);
  EXPECT_EQ(verdict, kFramesUndecided);
  verdict = 0;
  // A difference of one pixel per metre is enough for 253, the code that a differing pixel format
  // also gives below.
  EXPECT_EQ(Compare(plain, plain, &verdict, 11811, 11812), 253);
  EXPECT_EQ(verdict, kFramesUndecided);
  OwnedRaw colour(cv::Mat(100, 200, CV_8UC3, cv::Scalar::all(10)), 11811, 11811);
  EXPECT_EQ(CompareFrameHistograms(&a.image, &colour.image, &verdict), 253);
}

TEST(FrameHistogram, SpreadAndLevelRules) {
  int32_t verdict = -1;
  // A region of one level has no spread, so even a frame compared with itself stays undecided
  // instead of agreeing.
  cv::Mat plain = Frame(cv::Mat(45, 96, CV_8UC1, cv::Scalar(10)));
  EXPECT_EQ(Compare(plain, plain, &verdict), 0);
  EXPECT_EQ(verdict, kFramesUndecided);

  EXPECT_EQ(Compare(Frame(Ramp(10, 90)), Frame(Ramp(10, 35)), &verdict), 0);
  EXPECT_EQ(verdict, kFramesMoved);  // spreads 80 and 25

  cv::Mat bright1 = Frame(cv::Mat(45, 96, CV_8UC1, cv::Scalar(90)));
  cv::Mat bright2 = Frame(cv::Mat(45, 96, CV_8UC1, cv::Scalar(100)));
  // Two flat regions stay undecided although their levels differ by 10, and the call still counts
  // as done with 0.
  EXPECT_EQ(Compare(bright1, bright2, &verdict), 0);
  EXPECT_EQ(verdict, kFramesUndecided);

  // Only the region counts: what lies outside it differs freely.
  EXPECT_EQ(Compare(Frame(Ramp(10, 90), 0), Frame(Ramp(10, 90), 255), &verdict), 0);
  // Only the moved verdict is ruled out here; agreeing and undecided both pass.
  EXPECT_NE(verdict, kFramesMoved);
}

TEST(FrameHistogram, DetailTestFindsMovedDetail) {
  int32_t verdict = -1;
  // Both frames hold the same number of dark and grey pixels, so their level counts cannot tell
  // them apart. Only the position of the dots can lead to the moved verdict.
  cv::Mat left = Frame(Dots(4, 44));
  cv::Mat right = Frame(Dots(52, 92));
  ASSERT_EQ(Compare(left, left, &verdict), 0);
  EXPECT_EQ(verdict, kFramesAgree);
  ASSERT_EQ(Compare(left, right, &verdict), 0);
  EXPECT_EQ(verdict, kFramesMoved);
}

TEST(FrameHistogram, BinariseMarksDarkDetail) {
  cv::Mat m = Dots(4, 92);
  BinariseAgainstBackground(m);
  // Row 5, column 5 is the middle of the first dot, which covers 4 to 6 both ways; row 1, column 1
  // is plain grey 60 and becomes white.
  EXPECT_EQ(m.at<uint8_t>(5, 5), 0);
  EXPECT_EQ(m.at<uint8_t>(1, 1), 255);
}

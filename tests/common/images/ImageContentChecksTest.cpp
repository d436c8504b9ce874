// Infrared visibility, text colour, conversion by kind and the bright peak.
#include "common/images/image_content_checks.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "common/images/RawImageFixture.h"

using namespace common::images;
using testimg::OwnedRaw;

namespace {

// White (or the given background) with text strokes of the given colour
// covering about a tenth of the image.
cv::Mat TextImage(cv::Scalar text, cv::Scalar background = cv::Scalar::all(255)) {
  // Nine strokes of 4 x 20 pixels start at x = 5, 15, up to 85, which makes 720 of 4000 pixels, or
  // 18 %.
  cv::Mat m(40, 100, CV_8UC3, background);
  for (int x = 5; x + 4 < 95; x += 10) m(cv::Rect(x, 10, 4, 20)).setTo(text);
  return m;
}

}  // namespace

TEST(IrVisibility, VerdictByImageKind) {
  int32_t verdict = -1;
  // The check needs a filled three-channel image; an empty matrix and a grey one are both refused
  // with -1.
  EXPECT_EQ(CheckIrVisibility(cv::Mat(), &verdict), -1);
  EXPECT_EQ(CheckIrVisibility(cv::Mat(10, 10, CV_8UC1), &verdict), -1);
  ASSERT_EQ(CheckIrVisibility(cv::Mat(30, 30, CV_8UC3, cv::Scalar::all(255)), &verdict), 0);
  EXPECT_EQ(verdict, 1);  // bright page
  ASSERT_EQ(CheckIrVisibility(cv::Mat(30, 30, CV_8UC3, cv::Scalar(0, 0, 200)), &verdict), 0);
  EXPECT_EQ(verdict, 0);  // saturated colour
  ASSERT_EQ(CheckIrVisibility(cv::Mat(30, 30, CV_8UC3, cv::Scalar::all(0)), &verdict), 0);
  EXPECT_EQ(verdict, 1);  // black print
}

TEST(TextColour, ExpectedAndActualColours) {
  struct Case {
    cv::Scalar text;
    int32_t expected;
    int32_t diagnosis;
    int32_t actual;
  };
  // Scalars are in blue, green, red order, so (0, 0, 200) is red. On a mismatch the diagnosis
  // follows the expected colour and the actual colour is reported apart: red text is "not black"
  // where dark is expected and "not blue" where blue is, with kColourRed as the actual colour both
  // times.
  const Case cases[] = {
      {cv::Scalar(0, 0, 0), kColourDark, kTextColourAsExpected, kColourDark},
      {cv::Scalar(0, 0, 200), kColourDark, kTextColourNotBlack, kColourRed},
      {cv::Scalar(0, 0, 200), kColourRed, kTextColourAsExpected, kColourRed},
      {cv::Scalar(0, 180, 0), kColourGreen, kTextColourAsExpected, kColourGreen},
      {cv::Scalar(200, 0, 0), kColourBlue, kTextColourAsExpected, kColourBlue},
      {cv::Scalar(0, 0, 200), kColourBlue, kTextColourNotBlue, kColourRed},
  };
  for (const Case& c : cases) {
    int32_t diagnosis = -1, actual = -1;
    ASSERT_EQ(ClassifyTextColor(TextImage(c.text), c.expected, &diagnosis, &actual, false), 0);
    EXPECT_EQ(diagnosis, c.diagnosis) << c.text << " expected " << c.expected;
    EXPECT_EQ(actual, c.actual) << c.text << " expected " << c.expected;
  }
}

TEST(TextColour, LargeMaskLeavesTheColourUndecided) {
  // Dark covers 90 %: the mask of dark pixels is too large to be text.
  cv::Mat m(40, 100, CV_8UC3, cv::Scalar::all(0));
  m(cv::Rect(0, 0, 10, 40)).setTo(cv::Scalar::all(255));
  // The 77 is a marker: when the colour stays undecided the call returns 0 and writes the
  // diagnosis, but does not touch the actual colour.
  int32_t diagnosis = -1, actual = 77;
  ASSERT_EQ(ClassifyTextColor(m, kColourDark, &diagnosis, &actual, false), 0);
  EXPECT_EQ(diagnosis, kTextColourUndecided);
  EXPECT_EQ(actual, 77);
  EXPECT_EQ(ClassifyTextColor(cv::Mat(5, 5, CV_8UC1), 1, &diagnosis, &actual, false), -1);
}

TEST(TextColour, UltravioletTakesLightText) {
  int32_t diagnosis = -1, actual = -1;
  // The roles are reversed here: bright blue strokes on a black page, where dark pixels make up 82
  // % of the image. The last argument, true, makes the call take the light strokes as text.
  cv::Mat glow = TextImage(cv::Scalar(230, 40, 40), cv::Scalar::all(0));
  ASSERT_EQ(ClassifyTextColor(glow, kColourBlue, &diagnosis, &actual, true), 0);
  EXPECT_EQ(diagnosis, kTextColourAsExpected);
  EXPECT_EQ(actual, kColourBlue);
}

TEST(ConvertByKind, ChannelsAndWeightedPairs) {
  cv::Mat bgr(2, 2, CV_8UC3, cv::Scalar(50, 100, 200));
  cv::Mat dst;
  // With channels stored as blue, green, red, kind 2 picks red (200) and kind 4 picks blue (50).
  ConvertMatByKind(bgr, dst, 2);
  EXPECT_EQ(dst.at<uint8_t>(0, 0), 200);
  ConvertMatByKind(bgr, dst, 4);
  EXPECT_EQ(dst.at<uint8_t>(0, 0), 50);
  // The weighted sum is 66.3 + 67.4 = 133.7, so 134 also shows that the result is rounded and not
  // cut off.
  ConvertMatByKind(bgr, dst, 5);
  EXPECT_EQ(dst.at<uint8_t>(0, 0), 134);  // 0.663 x 100 + 0.337 x 200
  ConvertMatByKind(bgr, dst, 9);
  cv::Mat grey;
  cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
  EXPECT_EQ(dst.at<uint8_t>(0, 0), grey.at<uint8_t>(0, 0));
  // A four-channel source is not converted and the destination keeps its earlier content, here the
  // 9.
  cv::Mat kept(1, 1, CV_8UC1, cv::Scalar(9));
  ConvertMatByKind(cv::Mat(2, 2, CV_8UC4, cv::Scalar::all(1)), kept, 9);
  EXPECT_EQ(kept.at<uint8_t>(0, 0), 9);
  // A source that is already grey has no channel to pick, so its value comes through unchanged
  // even for kind 2.
  ConvertMatByKind(cv::Mat(1, 1, CV_8UC1, cv::Scalar(3)), dst, 2);
  EXPECT_EQ(dst.at<uint8_t>(0, 0), 3);
}

namespace {

// 100 x 100 grey page: level 250 on 15 % of it, `below` % at 249.
cv::Mat PeakPage(int below_percent) {
  cv::Mat m(100, 100, CV_8UC1, cv::Scalar(100));
  m(cv::Rect(0, 0, 100, 15)).setTo(250);
  // The rows of 249 start right under the 15 rows of 250, so below_percent can be at most 85
  // before the rectangle leaves the page.
  m(cv::Rect(0, 15, 100, below_percent)).setTo(249);  // one row is 1 %
  return m;
}

}  // namespace

TEST(BrightPeak, PeakAgainstTheLevelBelow) {
  // The container records below only point at these images, so the three owners must live as long
  // as the list is used.
  OwnedRaw peak(PeakPage(1)), flat(PeakPage(2)), plain(cv::Mat(100, 100, CV_8UC1, cv::Scalar(100)));
  TResultContainer items[2] = {testimg::RawContainer(plain.image, 4), testimg::RawContainer(peak.image, 6)};
  TResultContainerList list{2, items};
  // The rectangle may reach past the 100 x 100 page; the peak is still found. With 1 % at level
  // 249 the 15 % at 250 count as a peak, with 2 % in the next check they no longer do.
  EXPECT_TRUE(HasBrightHistogramPeak(&list, cv::Rect(0, 0, 500, 500)));  // light 6 preferred
  items[1] = testimg::RawContainer(flat.image, 6);
  EXPECT_FALSE(HasBrightHistogramPeak(&list, cv::Rect(0, 0, 100, 100)));
  items[1] = testimg::RawContainer(peak.image, 32);
  EXPECT_FALSE(HasBrightHistogramPeak(&list, cv::Rect(0, 0, 100, 100)));  // light 4 before 32
  EXPECT_FALSE(HasBrightHistogramPeak(&list, cv::Rect(200, 200, 10, 10)));
  TResultContainerList empty{0, nullptr};
  EXPECT_FALSE(HasBrightHistogramPeak(&empty, cv::Rect(0, 0, 10, 10)));
}

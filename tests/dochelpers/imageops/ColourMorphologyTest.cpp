// Colour planes, morphology kernels and filters: the rules of each
// operation (modes, kernel shapes, saturation, what is left untouched).
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "dochelpers/image_ops.h"

TEST(Colour, GreyChannelModes) {
  cv::Mat grey(2, 2, CV_8UC1, cv::Scalar(42));
  // A one-channel source is copied whatever the mode, even for a number such as 99.
  for (int mode : {1, 5, 99}) {
    cv::Mat out;
    ConvertToGrayChannel(grey, out, mode);
    EXPECT_EQ(out.at<uint8_t>(1, 1), 42) << mode;
  }
  cv::Mat four(2, 2, CV_8UC4, cv::Scalar(1, 2, 3, 4)), out;
  // Four channels give no output, yet the result is still 0, so a caller has to look at the matrix
  // to notice.
  EXPECT_EQ(ConvertToGrayChannel(four, out, 1), 0);
  EXPECT_TRUE(out.empty());

  // Scalars are in OpenCV's BGR order, so the first component is blue and the last is red.
  const cv::Mat blue(1, 1, CV_8UC3, cv::Scalar(255, 0, 0));
  const cv::Mat red(1, 1, CV_8UC3, cv::Scalar(0, 0, 255));
  cv::Mat a, b;
  ConvertToGrayChannel(blue, a, 5);
  EXPECT_EQ(a.at<uint8_t>(0), 0);
  ConvertToGrayChannel(red, a, 5);
  ConvertToGrayChannel(red, b, 1);
  EXPECT_EQ(a.at<uint8_t>(0), b.at<uint8_t>(0));
  ConvertToGrayChannel(red, a, 7);
  EXPECT_EQ(a.at<uint8_t>(0), 0);
}

TEST(Colour, HueStretchedToFullRange) {
  cv::Mat green(1, 1, CV_8UC3, cv::Scalar(0, 255, 0)), h, l, s;
  SplitHls(green, h, l, s);
  EXPECT_EQ(h.at<uint8_t>(0), 60);  // OpenCV's half-degree hue
  // An 8-bit OpenCV hue stops short of 180; the stretch by 255 / 180 makes it use the whole byte.
  SplitHlsFullHue(green, h, l, s);
  EXPECT_EQ(h.at<uint8_t>(0), 85);  // 60 x 255 / 180
  cv::Mat none;
  SplitHlsFullHue(cv::Mat(2, 2, CV_8UC1), none, l, s);
  EXPECT_TRUE(none.empty());
}

TEST(Colour, GreyRegionTest) {
  cv::Mat m(10, 10, CV_8UC3, cv::Scalar(10, 20, 30));
  // Grey means three equal components. This paints 5 x 10 = 50 of the 100 pixels, a share of
  // exactly 0.5.
  m(cv::Rect(0, 0, 5, 10)).setTo(cv::Scalar(7, 7, 7));  // half grey
  EXPECT_TRUE(IsRegionMostlyGray(m, cv::Rect(0, 0, 10, 10), 0.4f));
  EXPECT_FALSE(IsRegionMostlyGray(m, cv::Rect(0, 0, 10, 10), 0.5f));  // needs more than half
  // The share is taken of the clipped area: 50 grey pixels of 50 give 1.0, whereas the unclipped
  // 100 would give 0.5 and fail.
  EXPECT_TRUE(IsRegionMostlyGray(m, cv::Rect(-5, 0, 10, 10), 0.9f));  // clipped to the grey half
  // No overlap with the image leaves no pixels to take a share of, and the answer is false.
  EXPECT_FALSE(IsRegionMostlyGray(m, cv::Rect(20, 20, 5, 5), 0.1f));
  // A required share of 0 is answered with false even though this region is entirely grey.
  EXPECT_FALSE(IsRegionMostlyGray(m, cv::Rect(0, 0, 5, 5), 0.0f));
  EXPECT_FALSE(IsRegionMostlyGray(cv::Mat(10, 10, CV_8UC1, cv::Scalar(0)), cv::Rect(0, 0, 5, 5), 0.1f));
}

TEST(Colour, ColouredPrintAndBackgroundBecomeOneGrey) {
  // A light page with dark grey text and a red stamp.
  cv::Mat page(120, 160, CV_8UC3, cv::Scalar(235, 235, 235));
  // Noise of 225 to 244 (randu leaves out the upper bound) gives the upper half a background that
  // is not one flat level.
  cv::randu(page(cv::Rect(0, 0, 160, 60)), cv::Scalar(225, 225, 225), cv::Scalar(245, 245, 245));
  cv::putText(page, "TEXT", cv::Point(10, 50), cv::FONT_HERSHEY_SIMPLEX, 1.2, cv::Scalar(40, 40, 40), 3);
  cv::circle(page, cv::Point(110, 90), 18, cv::Scalar(40, 40, 230), 4);
  cv::Mat grey;
  ConvertToGrayRemovingColor(page, grey);
  ASSERT_EQ(grey.type(), CV_8UC1);
  cv::Mat plain;
  cv::cvtColor(page, plain, cv::COLOR_BGR2GRAY);
  // The stamp is as light as the background afterwards, the text stays dark.
  const int stamp = grey.at<uint8_t>(90, 128);
  const int background = grey.at<uint8_t>(110, 5);
  // Plain conversion leaves the stamp dark, about 0.114 x 40 + 0.587 x 40 + 0.299 x 230 = 97,
  // which shows that the lightening comes from the colour removal.
  EXPECT_LT(plain.at<uint8_t>(90, 128), 120);
  EXPECT_NEAR(stamp, background, 3);
  cv::Mat textMask;
  // The text is drawn without anti-aliasing, so its pixels have exactly this colour and the mask
  // holds nothing of the background or the stamp.
  cv::inRange(page, cv::Scalar(40, 40, 40), cv::Scalar(40, 40, 40), textMask);
  EXPECT_LT(cv::mean(grey, textMask)[0], 90.0);

  cv::Mat untouched(1, 1, CV_8UC1, cv::Scalar(3));
  ConvertToGrayRemovingColor(cv::Mat(4, 4, CV_8UC1), untouched);
  EXPECT_EQ(untouched.at<uint8_t>(0), 3);
}

TEST(Colour, MeansAndDeviations) {
  cv::Mat m = (cv::Mat_<cv::Vec3b>(1, 2) << cv::Vec3b(0, 10, 20), cv::Vec3b(4, 10, 27));
  float means[3] = {};
  int32_t deviations[3] = {};
  MeanStdDevOfMat(m, means, deviations);
  EXPECT_FLOAT_EQ(means[0], 2.0f);
  EXPECT_FLOAT_EQ(means[2], 23.5f);
  EXPECT_EQ(deviations[0], 2);
  EXPECT_EQ(deviations[2], 3);  // 3.5 truncated
  // The marker shows that an empty matrix leaves the output as it was.
  means[0] = -1;
  MeanStdDevOfMat(cv::Mat(), means, deviations);
  EXPECT_FLOAT_EQ(means[0], -1.0f);
}

namespace {

// Eroding a white image with one black pixel paints the reflected element.
cv::Mat ErodedDot(int32_t (*op)(const cv::Mat&, cv::Mat&, cv::Size), cv::Size radius) {
  // The dot sits in the centre of 15 x 15, so an element of radius up to 7 fits without being cut
  // at the border. The comparison returns 255 where the erosion gave black, so counting non-zero
  // pixels counts the element's own pixels.
  cv::Mat white(15, 15, CV_8UC1, cv::Scalar(255));
  white.at<uint8_t>(7, 7) = 0;
  cv::Mat out;
  EXPECT_EQ(op(white, out, radius), 0);
  return out == 0;
}

}  // namespace

TEST(Morphology, KernelsBySizeAndShape) {
  // A radius r gives a side of 2r + 1, so (3, 2) means 7 wide and 5 high, with the shared centre
  // counted once. The left arm ends at column 7 - 3 = 4 and the upper one at row 7 - 2 = 5.
  cv::Mat cross = ErodedDot(ErodeCross, cv::Size(3, 2));
  EXPECT_EQ(cv::countNonZero(cross), 7 + 5 - 1);  // a 7 x 5 cross
  EXPECT_EQ(cross.at<uint8_t>(7, 4), 255);
  EXPECT_EQ(cross.at<uint8_t>(5, 7), 255);
  EXPECT_EQ(cross.at<uint8_t>(4, 7), 0);
  // Radius (3, 3) is a special case: by the size rule a 7 x 7 cross would paint 13 pixels, not 9.
  cv::Mat square = ErodedDot(ErodeCross, cv::Size(3, 3));  // OpenCV's default 3 x 3 rectangle
  EXPECT_EQ(cv::countNonZero(square), 9);
  // Radius 0 is a 1 x 1 element, which leaves the image unchanged, so only the dot itself is
  // counted.
  EXPECT_EQ(cv::countNonZero(ErodedDot(ErodeCross, cv::Size(0, 0))), 1);
  cv::Mat ellipse = ErodedDot(ErodeEllipse, cv::Size(2, 2));
  EXPECT_EQ(ellipse.at<uint8_t>(5, 5), 0);  // the corners of the 5 x 5 box stay
  EXPECT_EQ(ellipse.at<uint8_t>(7, 5), 255);

  cv::Mat block(20, 20, CV_8UC1, cv::Scalar(0)), out;
  block(cv::Rect(5, 5, 10, 10)).setTo(255);
  // The gradient is dilation minus erosion: deep inside the block both are 255, while at column 5,
  // its first, erosion already reaches the black outside.
  ASSERT_EQ(MorphGradientRect(block, out, cv::Size(1, 1)), 0);
  EXPECT_EQ(out.at<uint8_t>(10, 10), 0);   // inside
  EXPECT_EQ(out.at<uint8_t>(10, 5), 255);  // on the edge
  // Radius (2, 0) grows the block sideways only: column 5 - 2 = 3 turns white, and the rows above
  // row 5 stay black.
  ASSERT_EQ(DilateShape(block, out, 0, cv::Size(2, 0)), 0);
  EXPECT_EQ(out.at<uint8_t>(10, 3), 255);
  EXPECT_EQ(out.at<uint8_t>(3, 10), 0);
  cv::Mat gap = block.clone();
  gap.col(10).setTo(0);
  // Closing dilates and then erodes, so a gap one pixel wide is filled from both sides and stays
  // filled.
  ASSERT_EQ(MorphClose(gap, out, 0, cv::Size(1, 1)), 0);
  EXPECT_EQ(out.at<uint8_t>(10, 10), 255);

  // Three channels and 16-bit depth are each refused with -1 by all six operations.
  const cv::Mat colour(5, 5, CV_8UC3), deep(5, 5, CV_16UC1);
  for (const cv::Mat* bad : {&colour, &deep}) {
    EXPECT_EQ(ErodeCross(*bad, out, cv::Size(1, 1)), -1);
    EXPECT_EQ(ErodeEllipse(*bad, out, cv::Size(1, 1)), -1);
    EXPECT_EQ(DilateShape(*bad, out, 0, cv::Size(1, 1)), -1);
    EXPECT_EQ(MorphClose(*bad, out, 0, cv::Size(1, 1)), -1);
    EXPECT_EQ(MorphOpenCross(*bad, out, cv::Size(1, 1)), -1);
    EXPECT_EQ(MorphGradientRect(*bad, out, cv::Size(1, 1)), -1);
  }
}

TEST(Filters, SobelKeepsPositiveDerivatives) {
  cv::Mat step(9, 9, CV_8UC1, cv::Scalar(0));
  step(cv::Rect(0, 0, 4, 9)).setTo(10);  // falls from left to right at x = 4
  step(cv::Rect(0, 0, 9, 4)).setTo(50);  // and rises... the top rows are brighter
  cv::Mat dx, dy, both;
  ASSERT_EQ(SobelEdges(step, dx, 1), 0);
  EXPECT_EQ(dx.at<uint8_t>(7, 4), 0);  // a falling edge saturates to 0
  ASSERT_EQ(SobelEdges(step, dy, 0), 0);
  EXPECT_EQ(dy.at<uint8_t>(4, 7), 0);  // brighter above: falling in y
  // Inverting the image turns each falling edge into a rising one, so the derivatives that were
  // cut to 0 above become visible.
  cv::Mat rising = 255 - step;
  ASSERT_EQ(SobelEdges(rising, dx, 1), 0);
  ASSERT_EQ(SobelEdges(rising, dy, 0), 0);
  ASSERT_EQ(SobelEdges(rising, both, 2), 0);
  EXPECT_GT(dx.at<uint8_t>(7, 4), 0);
  // Mode 2 is the sum of modes 1 and 0, held to 255.
  EXPECT_EQ(both.at<uint8_t>(7, 4), cv::saturate_cast<uint8_t>(dx.at<uint8_t>(7, 4) + dy.at<uint8_t>(7, 4)));
  cv::Mat none;
  EXPECT_EQ(SobelEdges(step, none, 3), -1);
  EXPECT_EQ(SobelEdges(cv::Mat(), none, 0), -1);

  cv::Mat magnitude;
  SobelMagnitudeApprox(step, magnitude);
  EXPECT_EQ(magnitude.type(), CV_8UC1);
  // The Sobel weights 1 + 2 + 1 times the step of 10 give 40; the rows around row 7 are alike, so
  // y adds nothing.
  EXPECT_EQ(magnitude.at<uint8_t>(7, 4), 20);  // |Sobel x| = 40, halved
}

TEST(Filters, InPlaceAndHelpers) {
  cv::Mat image(40, 40, CV_8UC1, cv::Scalar(0));
  image(cv::Rect(0, 0, 20, 40)).setTo(200);
  cv::Mat before = image.clone();
  // Reducing 40 pixels by 41 would leave less than one; the call answers 1 and the image keeps its
  // pixels.
  EXPECT_EQ(BlurAtReducedScale(image, 41.0, cv::Size(3, 3), cv::Point(-1, -1)), 1);
  EXPECT_EQ(cv::countNonZero(image != before), 0);
  EXPECT_EQ(BlurAtReducedScale(image, 4.0, cv::Size(3, 3), cv::Point(-1, -1)), 0);
  EXPECT_EQ(image.size(), before.size());
  EXPECT_GT(image.at<uint8_t>(20, 20), 0);   // the edge is smeared
  EXPECT_LT(image.at<uint8_t>(20, 19), 200);

  cv::Mat first(2, 2, CV_8UC1, cv::Scalar(0x0F)), second(2, 2, CV_8UC1, cv::Scalar(0xF0));
  // The result goes into the second argument, 0x0F | 0xF0 = 0xFF, and the first stays as it is.
  BitwiseOrInPlace(first, second);
  EXPECT_EQ(first.at<uint8_t>(0), 0x0F);
  EXPECT_EQ(second.at<uint8_t>(0), 0xFF);
  // 255 - 300 is held at 0 instead of wrapping.
  SubtractInPlace(second, cv::Scalar(300));
  EXPECT_EQ(second.at<uint8_t>(0), 0);
  InvertInPlace(second);
  EXPECT_EQ(second.at<uint8_t>(0), 255);
  FillMat(second, 7);
  EXPECT_EQ(second.at<uint8_t>(1, 1), 7);

  cv::Mat bordered;
  // The border widths come in the order top, bottom, left, right, so the first original pixel
  // moves to row 1, column 3.
  AddConstantBorder(second, bordered, 1, 2, 3, 4);
  EXPECT_EQ(bordered.size(), cv::Size(2 + 3 + 4, 2 + 1 + 2));
  EXPECT_EQ(bordered.at<uint8_t>(0, 0), 0);
  EXPECT_EQ(bordered.at<uint8_t>(1, 3), 7);

  cv::Mat canvas(9, 9, CV_8UC1, cv::Scalar(0));
  EXPECT_EQ(DrawPointMarker(canvas, cv::Point(4, 4), cv::Scalar(255)), 0);
  EXPECT_EQ(canvas.at<uint8_t>(4, 4), 255);  // drawn into the caller's pixels
  EXPECT_EQ(DrawPointMarker(cv::Mat(), cv::Point(4, 4), cv::Scalar(255)), -1);
}

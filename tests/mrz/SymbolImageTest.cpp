// Cutting symbol images.
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "mrz/SymbolImage.h"

using namespace mrz_detector;

namespace {

cv::Mat paper(int w, int h) { return cv::Mat(h, w, CV_8U, cv::Scalar(230)); }

TEST(SymbolImage, BoxesAreClippedFirst) {
  const cv::Mat img = paper(50, 40);
  const SymbolExtractionSettings s;
  cv::Rect box(-10, -5, 30, 20);
  cv::Mat out;
  extractSymbolImage(s, box, img, out, {10, 20}, false, false);
  EXPECT_EQ(box, cv::Rect(0, 0, 20, 15));
  EXPECT_EQ(out.size(), cv::Size(20, 15));
  cv::Rect outside(60, 60, 10, 10);
  extractSymbolImage(s, outside, img, out, {10, 20}, true, true);
  EXPECT_TRUE(out.empty());
  cv::Rect degenerate(5, 5, 0, -3);
  extractSymbolImage(s, degenerate, img, out, {10, 20}, false, false);
  EXPECT_EQ(degenerate.size(), cv::Size(1, 1));
}

TEST(SymbolImage, SnapShrinksToTheStroke) {
  cv::Mat img = paper(60, 60);
  cv::rectangle(img, cv::Rect(28, 15, 4, 30), cv::Scalar(20), cv::FILLED);  // a "1"
  const SymbolExtractionSettings s;
  cv::Rect box(10, 5, 40, 50);
  cv::Mat out;
  extractSymbolImage(s, box, img, out, {40, 50}, true, true);
  EXPECT_EQ(box, cv::Rect(28, 15, 4, 30));
  EXPECT_EQ(out.size(), cv::Size(4, 30));
}

TEST(SymbolImage, GrowsTowardsStrokesThatTouchTheBorder) {
  cv::Mat img = paper(100, 60);
  cv::rectangle(img, cv::Rect(20, 10, 30, 30), cv::Scalar(20), cv::FILLED);
  cv::rectangle(img, cv::Rect(24, 14, 22, 22), cv::Scalar(230), cv::FILLED);  // an "O"
  const SymbolExtractionSettings s;
  cv::Rect box(35, 12, 20, 26);  // cuts the left stroke out
  cv::Mat out;
  extractSymbolImage(s, box, img, out, {30, 30}, true, false);
  EXPECT_EQ(box.x, 20);
  EXPECT_EQ(box.x + box.width, 50);
  // Step of growth: 3% of the height, at least 1.
  cv::Rect grown(10, 0, 5, 20);
  cv::Mat m(20, 5, CV_8U, cv::Scalar(255));
  m.col(0).setTo(0);
  EXPECT_TRUE(growRectToInk(s, std::max(1, static_cast<int>(20 * s.growFraction)), m, {100, 100}, grown, {10, 10}));
  EXPECT_EQ(grown, cv::Rect(9, 0, 6, 20));
  // At the image edge the growth is clipped away: no change.
  cv::Rect edge(0, 0, 5, 20);
  EXPECT_FALSE(growRectToInk(s, 1, m, {100, 100}, edge, {10, 10}));
}

TEST(SymbolImage, TrimAndZeroPixels) {
  cv::Mat m(5, 6, CV_8U, cv::Scalar(255));
  m.at<uint8_t>(1, 2) = 0;
  m.at<uint8_t>(3, 4) = 0;
  cv::Rect box(10, 10, 6, 5);
  trimToInk(box, m);
  EXPECT_EQ(box, cv::Rect(12, 11, 3, 3));
  EXPECT_EQ(m.size(), cv::Size(3, 3));
  EXPECT_TRUE(hasZeroPixel(m));
  EXPECT_FALSE(hasZeroPixel(cv::Mat(2, 2, CV_8U, cv::Scalar(1))));
}

// A zero pixel is found as counting the pixels that are not zero finds it:
// in rows, columns and parts of a byte image (zeros at their first and last
// places, one zero, none), and in images of other types.
TEST(SymbolImage, ZeroPixelsAsCounted) {
  cv::RNG rng(67);
  for (int density : {0, 1, 3, 40, 1000}) {
    SCOPED_TRACE(testing::Message() << "a zero in about " << density << " pixels");
    cv::Mat m(17, 23, CV_8U);
    rng.fill(m, cv::RNG::UNIFORM, 1, 256);
    if (density > 0)
      for (int y = 0; y < m.rows; ++y)
        for (int x = 0; x < m.cols; ++x)
          if (rng.uniform(0, density) == 0) m.at<uint8_t>(y, x) = 0;
    auto counted = [](const cv::Mat& part) { return cv::countNonZero(part) < static_cast<int>(part.total()); };
    for (int c = 0; c < m.cols; ++c) EXPECT_EQ(hasZeroPixel(m.col(c)), counted(m.col(c))) << "column " << c;
    for (int r = 0; r < m.rows; ++r) EXPECT_EQ(hasZeroPixel(m.row(r)), counted(m.row(r))) << "row " << r;
    for (const cv::Rect part : {cv::Rect(0, 0, 23, 17), cv::Rect(3, 2, 7, 9), cv::Rect(22, 16, 1, 1), cv::Rect(5, 0, 1, 17)})
      EXPECT_EQ(hasZeroPixel(m(part)), counted(m(part))) << part;
  }
  cv::Mat lone(9, 9, CV_8U, cv::Scalar(255));
  for (const cv::Point at : {cv::Point(0, 0), cv::Point(8, 8), cv::Point(4, 0), cv::Point(0, 8)}) {
    cv::Mat m = lone.clone();
    m.at<uint8_t>(at) = 0;
    EXPECT_TRUE(hasZeroPixel(m)) << at;
    EXPECT_TRUE(hasZeroPixel(m.col(at.x))) << at;
    EXPECT_TRUE(hasZeroPixel(m.row(at.y))) << at;
    EXPECT_FALSE(hasZeroPixel(m.col((at.x + 1) % 9))) << at;
  }
  cv::Mat floats(3, 4, CV_32F, cv::Scalar(2.5f));
  EXPECT_FALSE(hasZeroPixel(floats));
  floats.at<float>(2, 3) = -0.0f;
  EXPECT_TRUE(hasZeroPixel(floats));
  EXPECT_FALSE(hasZeroPixel(cv::Mat()));
}

TEST(SymbolImage, ContourPatchAtTheCornerRepeatsEdges) {
  cv::Mat img = paper(30, 30);
  img.at<uint8_t>(0, 0) = 7;
  cv::Mat out;
  cropContourPatch({{0, 0}, {4, 0}, {4, 5}, {0, 5}}, img, out);
  EXPECT_EQ(out.size(), cv::Size(5 + 6, 6 + 6));
  EXPECT_EQ(out.at<uint8_t>(0, 0), 7);
  cropContourPatch({{40, 40}}, img, out);
  EXPECT_TRUE(out.empty());
}

TEST(SymbolImage, FeatureVectorHas771Values) {
  cv::Mat img(70, 44, CV_8U, cv::Scalar(100));
  const auto f = symbolFeatures(img);
  ASSERT_EQ(f.size(), 771u);
  EXPECT_FLOAT_EQ(f[0], 100);
  EXPECT_FLOAT_EQ(f[769], 100);
  EXPECT_FLOAT_EQ(f[770], 0);
}

}  // namespace

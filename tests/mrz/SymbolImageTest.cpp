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

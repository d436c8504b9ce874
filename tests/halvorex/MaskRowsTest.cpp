// Measures on the rows of printed masks around the photo: baseline,
// alignment and distance of the two rows, and the colour-run interruption.
#include <gtest/gtest.h>

#include <memory>
#include <opencv2/core.hpp>

#include "halvorex/mask_rows.h"

namespace {

using halvorex::TMaskList;

// A list whose strong matches (sorted and raw alike) stand at the given
// centres.
std::unique_ptr<TMaskList> Row(std::initializer_list<std::pair<int, int>> centres, int weak = 0) {
  auto list = std::make_unique<TMaskList>();
  *list = TMaskList{};
  int i = 0;
  for (const auto& [x, y] : centres) {
    list->sorted[i].x = list->raw[i].x = x;
    list->sorted[i].y = list->raw[i].y = y;
    ++i;
  }
  list->count = i - weak;
  list->weakCount = weak;
  return list;
}

TEST(MaskRows, BaselineTakesTheMeanOnlyForAnInnerUnlevelMinimum) {
  int y = 0, at = 0;
  EXPECT_TRUE(halvorex::MaskListBaseline(*Row({{10, 40}, {20, 38}, {30, 41}}), &y, &at));
  EXPECT_EQ(y, 40);  // round(119 / 3)
  EXPECT_EQ(at, 1);
  EXPECT_TRUE(halvorex::MaskListBaseline(*Row({{10, 38}, {20, 40}, {30, 41}}), &y, &at));
  EXPECT_EQ(y, 38);  // the first entry
  EXPECT_TRUE(halvorex::MaskListBaseline(*Row({{10, 40}, {20, 39}, {30, 40}}), &y, &at));
  EXPECT_EQ(y, 39);  // spread 1
  EXPECT_FALSE(halvorex::MaskListBaseline(*Row({}), &y, &at));
}

TEST(MaskRows, AlignmentPairsWithinThreeTolerances) {
  int offset = 0, li = -1, ui = -1;
  // Half a period apart: d = |80 - 79| = 1, the residual moves by 79.
  EXPECT_TRUE(halvorex::CheckMaskRowsAlignment(*Row({{100, 50}}), *Row({{180, 10}}), 157, 79, 3, 0, &offset, &li, &ui));
  EXPECT_EQ(std::abs(offset), 1);
  // A mean residual beyond T fails and reports the default pair.
  EXPECT_FALSE(halvorex::CheckMaskRowsAlignment(*Row({{100, 50}, {257, 50}}), *Row({{105, 10}, {362, 10}}), 157, 0,
                                                3, 0, &offset, &li, &ui));
  EXPECT_EQ(offset, -5);
  EXPECT_EQ(li, 1);
  EXPECT_EQ(ui, 0);
  // No pair within 3T: the second pass folds the distances by the period.
  EXPECT_TRUE(halvorex::CheckMaskRowsAlignment(*Row({{100, 50}}), *Row({{414, 10}}), 157, 0, 3, 0, &offset, &li, &ui));
  EXPECT_EQ(offset, 0);  // 314 mod 157
  EXPECT_FALSE(halvorex::CheckMaskRowsAlignment(*Row({{100, 50}}), *Row({{450, 10}}), 157, 0, 3, 0, &offset, &li, &ui));
  // A row without strong matches.
  EXPECT_FALSE(halvorex::CheckMaskRowsAlignment(*Row({{100, 50}}, 1), *Row({{100, 10}}), 157, 0, 3, 0, &offset, &li,
                                                &ui));
}

TEST(MaskRows, DistanceOfTheRows) {
  int d = 0, li = -1, ui = -1;
  EXPECT_TRUE(halvorex::CheckMaskRowsDistance(*Row({{100, 80}, {257, 81}}), *Row({{100, 10}, {257, 10}}), 0, 3, 70, 2,
                                              &d, &li, &ui));
  EXPECT_EQ(d, 70);  // 70.5 rounds to the even neighbour
  EXPECT_EQ(li, 1);
  EXPECT_EQ(ui, 0);
  // The mean passes but one pair lies too close: it is reported.
  EXPECT_FALSE(halvorex::CheckMaskRowsDistance(*Row({{100, 66}, {257, 74}, {414, 72}}),
                                               *Row({{100, 0}, {257, 0}, {414, 0}}), 0, 3, 70, 2, &d, &li, &ui));
  EXPECT_EQ(d, 66);
  EXPECT_EQ(li, 0);
  // No horizontal pair: the closest pair 200 pixels apart gains 1.75.
  EXPECT_TRUE(halvorex::CheckMaskRowsDistance(*Row({{100, 73}}), *Row({{300, 0}}), 0, 3, 70, 2, &d, &li, &ui));
  EXPECT_EQ(d, 73);
  EXPECT_FALSE(halvorex::CheckMaskRowsDistance(*Row({{100, 74}}), *Row({{300, 0}}), 0, 3, 70, 2, &d, &li, &ui));
}

TEST(MaskRows, InterruptionByHue) {
  // A band of saturated red (hue near 0 / 100) on a light grey strip.
  cv::Mat img(30, 100, CV_8UC3, cv::Scalar(200, 200, 200));  // top-down, blue green red
  img(cv::Rect(0, 10, 100, 10)).setTo(cv::Scalar(120, 120, 240));
  cv::Mat bottomUp;
  cv::flip(img, bottomUp, 0);
  const IppiSize size{100, 30};
  int percent = 0, start = 0, length = 0;
  const TRect band{0, 10, 100, 20};
  EXPECT_TRUE(halvorex::FindPatternInterruptByHue(bottomUp.data, int(bottomUp.step), size, band, 98, 10, 10, &percent,
                                                  &start, &length));
  EXPECT_GT(percent, 4);
  // A grey gap of 12 pixels through three rows interrupts it.
  img(cv::Rect(40, 12, 12, 3)).setTo(cv::Scalar(190, 190, 190));
  cv::flip(img, bottomUp, 0);
  EXPECT_FALSE(halvorex::FindPatternInterruptByHue(bottomUp.data, int(bottomUp.step), size, band, 98, 10, 10,
                                                   &percent, &start, &length));
  EXPECT_EQ(start, 40);
  EXPECT_EQ(length, 12);
  // A gap of 10 is tolerated.
  img(cv::Rect(40, 12, 12, 3)).setTo(cv::Scalar(120, 120, 240));
  img(cv::Rect(40, 12, 10, 3)).setTo(cv::Scalar(190, 190, 190));
  cv::flip(img, bottomUp, 0);
  EXPECT_TRUE(halvorex::FindPatternInterruptByHue(bottomUp.data, int(bottomUp.step), size, band, 98, 10, 10, &percent,
                                                  &start, &length));
  // A hue outside the window: the colour is missing.
  EXPECT_FALSE(halvorex::FindPatternInterruptByHue(bottomUp.data, int(bottomUp.step), size, band, 50, 10, 10,
                                                   &percent, &start, &length));
  EXPECT_FALSE(halvorex::FindPatternInterruptByHue(bottomUp.data, int(bottomUp.step), size, TRect{0, 10, 101, 20}, 98,
                                                   10, 10, &percent, &start, &length));
}

}  // namespace

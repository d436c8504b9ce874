// Inlier limits learnt from taught samples and the key-points map.
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "authenticity/keypoints/KeyPointsStatistics.h"

using patterns::CellRecord;

namespace {

using namespace keypoints;

// Checks how inlier counts from taught samples become limits, and how key points are painted by
// how often they were present. The limits start from the mean and a truncated population
// deviation, which is widened when it is too small for the mean. The lower and upper point
// functions work on pairs of a count in x and a companion value in y. The map test paints the same
// cells on grey, three-channel and four-channel images and reads single pixels back.
TEST(KeyPointsStatistics, InlierLimits) {
  // Twelve counts of mean 300 and population deviation 90: six at 210 and
  // six at 390.
  std::vector<int32_t> twelve(6, 210);
  twelve.insert(twelve.end(), 6, 390);
  struct Case {
    const char* name;
    std::vector<int32_t> counts;
    int low, high, mean;
  };
  // The limits lie three spreads from the mean: 100 ± 3 × 15 gives 55 and 145. For the twelve
  // counts the upper one is 300 + 3 × 90 = 570, but the lower one is expected at 189, well above
  // the plain 30. Three counts of the same width, deviation 73, keep the plain 81.
  const Case cases[] = {
      {"three close counts: spread raised to 15 % of the mean", {100, 102, 98}, 55, 145, 100},
      {"twelve wide counts above 200", twelve, 189, 570, 300},
      {"wide but only three counts", {210, 390, 300}, 300 - 3 * 73, 300 + 3 * 73, 300},
      {"empty", {}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Starting from -5 proves that all three outputs are written, also for an empty list, where
    // they become 0.
    int32_t low = -5, high = -5, mean = -5;
    EXPECT_EQ(KeyPointsStatistics::getInliersLimits(c.counts, low, high, mean), 0);
    EXPECT_EQ(low, c.low) << c.name;
    EXPECT_EQ(high, c.high) << c.name;
    EXPECT_EQ(mean, c.mean) << c.name;
  }
}

TEST(KeyPointsStatistics, LowerAndUpperPoints) {
  struct Case {
    const char* name;
    std::vector<cv::Point> points;
    int lowX, lowY, highX, highY;
  };
  // The y result comes from the points that share the extreme x, not from the whole list. In the
  // first case the smallest y is 1, but the points with the lowest count, 10, have 4 and 2, so 2
  // is expected; at the top, 30 has 6 and 9 and gives 9.
  const Case cases[] = {
      // x: mean 20, deviation 8 (truncated from 8.16): low limit 20 - 32 < 0.
      {"spread points", {{10, 4}, {20, 5}, {30, 6}, {10, 2}, {30, 9}, {20, 1}}, 0, 2, 30, 9},
      // mean 50, deviation 0, at least 10 % of the mean: 50 - 20 = 30.
      {"equal points", {{50, 3}, {50, 1}, {50, 7}}, 30, 1, 50, 7},
      {"a zero count first", {{0, 4}, {0, 2}, {40, 5}}, 0, 2, 40, 5},
      // upper capped: mean 28, deviation 36: 4 * 36 + 28 = 172 > 100.
      {"one large", {{10, 1}, {10, 2}, {100, 3}, {10, 4}, {10, 5}}, 0, 1, 100, 3},
  };
  for (const Case& c : cases) {
    std::vector<cv::Point> p = c.points;
    int32_t x = -1, y = -1;
    KeyPointsStatistics::getLowerPoint(p, x, y);
    EXPECT_EQ(x, c.lowX) << c.name;
    EXPECT_EQ(y, c.lowY) << c.name;
    // A fresh copy for the second call, so that its result cannot depend on what the first did to
    // the list.
    p = c.points;
    KeyPointsStatistics::getUpperPoint(p, x, y);
    EXPECT_EQ(x, c.highX) << c.name;
    EXPECT_EQ(y, c.highY) << c.name;
  }
  // The cap: many small counts and one large.
  std::vector<cv::Point> capped(9, cv::Point(10, 0));
  capped.emplace_back(200, 1);
  int32_t x = 0, y = 0;
  KeyPointsStatistics::getUpperPoint(capped, x, y);
  // mean 29, deviation 57: 4 * 57 + 29 = 257 stays above 200.
  EXPECT_EQ(x, 200);
  capped.assign(30, cv::Point(10, 0));
  capped.emplace_back(200, 1);
  KeyPointsStatistics::getUpperPoint(capped, x, y);
  // mean 16.13, deviation 33 (33.57 truncated): 4 * 33 + 16.13.
  EXPECT_EQ(x, 148);
  // Only x is cut to the limit; y still belongs to the point with 200.
  EXPECT_EQ(y, 1);
}

TEST(KeyPointsMap, DrawsCellsAndPresence) {
  std::vector<cv::KeyPoint> points{{{10, 10}, 7}, {{20, 10}, 7}, {{15, 20}, 7}, {{40, 40}, 7}, {{50, 40}, 7}};
  CellRecord stable;
  stable.flag = 1;
  // Index 99 lies beyond the five points and has to be skipped without making the call fail.
  stable.L1 = {0, 1, 2, 99};
  stable.L2 = {9, 50, 98, 100};
  CellRecord poor;
  poor.L1 = {3, 4};
  poor.L2 = {85, 97};
  struct Case {
    int type;
    cv::Scalar low, mid, high;
  };
  // Colours are in OpenCV's blue, green, red order: low presence is blue and high is green.
  const Case cases[] = {
      {CV_8UC1, cv::Scalar(50), cv::Scalar(150), cv::Scalar(255)},
      {CV_8UC3, cv::Scalar(255, 0, 0), cv::Scalar(16, 233, 253), cv::Scalar(0, 255, 0)},
  };
  for (const Case& c : cases) {
    cv::Mat image(60, 70, c.type, cv::Scalar::all(0));
    ASSERT_EQ(drawKeyPointsMap(image, points, {stable, poor}), 0);
    // Returns a Scalar for either image type, so the checks below serve both. Mat::at takes the
    // row first, hence y before x.
    auto at = [&](int x, int y) {
      if (c.type == CV_8UC1) return cv::Scalar(image.at<uint8_t>(y, x));
      const cv::Vec3b v = image.at<cv::Vec3b>(y, x);
      return cv::Scalar(v[0], v[1], v[2]);
    };
    EXPECT_EQ(at(20, 10), c.low);
    EXPECT_EQ(at(15, 20), c.high) << "presence 98";
    EXPECT_EQ(at(40, 40), c.mid);
    EXPECT_EQ(at(50, 40), c.mid);

    // Presence 9 draws nothing: the same map as presence 0; 10 draws.
    struct Presence {
      int value;
      bool drawn;
    };
    for (const Presence p : {Presence{9, false}, Presence{10, true}}) {
      CellRecord a = stable, b = stable;
      a.L2[0] = p.value;
      b.L2[0] = 0;
      cv::Mat ma(60, 70, c.type, cv::Scalar::all(0)), mb = ma.clone();
      drawKeyPointsMap(ma, points, {a});
      drawKeyPointsMap(mb, points, {b});
      // The comparison gives a mask with as many channels as the image, and countNonZero accepts
      // only one, so the mask is reshaped first.
      EXPECT_EQ(cv::countNonZero(cv::Mat(ma != mb).reshape(1)) > 0, p.drawn) << p.value;
    }
  }
  cv::Mat grey(60, 70, CV_8UC1, cv::Scalar(0));
  ASSERT_EQ(drawKeyPointsMap(grey, {}, {poor}), 0);
  EXPECT_EQ(cv::countNonZero(grey), 0);
  // Four channels: the cell circles only.
  CellRecord unseen = poor;
  // With presence 0 the points themselves are not painted, so this map shows the cell circles
  // alone, and the full map has to equal it.
  unseen.L2 = {0, 0};
  cv::Mat four(60, 70, CV_8UC4, cv::Scalar::all(0)), circles = four.clone();
  drawKeyPointsMap(four, points, {poor});
  drawKeyPointsMap(circles, points, {unseen});
  EXPECT_EQ(cv::countNonZero(cv::Mat(four != circles).reshape(1)), 0);
  EXPECT_GT(cv::countNonZero(four.reshape(1)), 0);
}

}  // namespace

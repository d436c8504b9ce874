// The key-point decision: total probability from the inlier count and the
// learnt totals, the cell stage on hand-made cell lists, and update-teach.
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>
#include <opencv2/core.hpp>

#include "authenticity/keypoints/JsonText.h"
#include "authenticity/keypoints/KeyPointsDecision.h"
#include "authenticity/patterns/PatternJsonForms.h"

using patterns::CellRecord;

namespace {

using namespace keypoints;

// Pins down the key-point verdict by feeding lists of inlier flags and small JSON descriptions to
// KeyPointsDecision and comparing the resulting probability, pass flag and bad rectangles. The
// total stage scores the number of ones; the cell stage then looks at the flags that belong to
// single cells and works on the grid laid out beforehand by setup. In update mode decide also
// writes what it learnt back into the description, so the JSON is compared before and after. The
// helper here puts the ones first and the zeros behind them, so the list is longer than the inlier
// count unless zeros is 0.
std::vector<int64_t> Flags(int ones, int zeros = 10) {
  std::vector<int64_t> f(static_cast<size_t>(ones), 1);
  f.insert(f.end(), static_cast<size_t>(zeros), 0);
  return f;
}

TEST(KeyPointsDecision, TotalProbability) {
  struct Case {
    const char* name;
    const char* json;
    int imageResolution;
    int inliers;
    int expected;
  };
  // Neighbouring rows sit on both sides of a limit. 99 takes 100 inliers and also 1.2 times the
  // mean: mean 200 asks for 240, while mean 50 still asks for 100, not 60. Reaching the mean gives
  // 91 even under the threshold, as 35 does with threshold 40 and mean 30. Below the mean,
  // reaching the threshold gives 85, more than half of it 75, and exactly half (20 of 40) drops to
  // 42.
  const Case cases[] = {
      {"14 inliers", "{}", 8000, 14, 0},
      {"15 inliers with the defaults", "{}", 8000, 15, 91},
      {"mean 200: 240 gives 99", R"({"totalInliersMean":200})", 8000, 240, 99},
      {"mean 200: 239 at least the mean", R"({"totalInliersMean":200})", 8000, 239, 91},
      {"mean 200: 199 below the mean", R"({"totalInliersMean":200})", 8000, 199, 85},
      {"mean 50: 99 needs 100", R"({"totalInliersMean":50})", 8000, 99, 91},
      {"mean 50: 100", R"({"totalInliersMean":50})", 8000, 100, 99},
      {"thr 40 mean 30: 35 reaches the mean", R"({"totalInliersTresh":40,"totalInliersMean":30})", 8000, 35, 91},
      {"thr 40 mean 30: 21", R"({"totalInliersTresh":40,"totalInliersMean":30})", 8000, 21, 75},
      {"thr 40 mean 30: 20", R"({"totalInliersTresh":40,"totalInliersMean":30})", 8000, 20, 42},
      // Taught at class 3 only, seen at class 2: 60 - trunc(20 * 1.5) = 30.
      {"lowered for an untaught resolution", R"({"totalInliersTresh":40,"totalInliersMean":60,"patternDpi":3})",
       8000, 35, 85},
      {"taught at this resolution", R"({"totalInliersTresh":40,"totalInliersMean":60,"patternDpi":2})", 8000, 35,
       75},
      {"high-resolution pattern keeps its threshold",
       R"({"totalInliersTresh":40,"totalInliersMean":60,"patternDpi":3,"hdPattern":true})", 8000, 35, 75},
      {"16600 is class 0: lowered", R"({"totalInliersTresh":40,"totalInliersMean":60,"patternDpi":6})", 16600, 35,
       85},
      {"mixed taught resolutions keep it", R"({"totalInliersTresh":40,"totalInliersMean":60,"patternDpi":5})", 16600,
       35, 75},
      // A learnt mean below the threshold never raises it for another
      // resolution (taught at classes 2 and 3, seen at class 1).
      {"never raised", R"({"totalInliersTresh":40,"totalInliersMean":30,"patternDpi":6})", 10000, 21, 75},
  };
  for (const Case& c : cases) {
    // A fresh object for each row, so that no threshold or rewritten mark carries over from the
    // row before.
    KeyPointsDecision decision;
    decision.params = testjson::Parse(c.json);
    decision.imageResolution = c.imageResolution;
    EXPECT_EQ(decision.getTotalProbability(c.inliers), c.expected) << c.name;
    // Scoring alone must not report the description as changed; that mark is expected after decide
    // in update mode.
    EXPECT_FALSE(decision.rewritten) << c.name;
  }
}

TEST(KeyPointsDecision, UpdateModeLowersTheTotalThreshold) {
  CellRecord cell;
  cell.flag = 1;
  cell.f0 = 1;
  cell.L1 = {0};
  Json::Value d;
  d["totalInliersTresh"] = 40;
  d["totalInliersMean"] = 50;
  d["staticFlag"] = 0;
  KeyPointsDecision decision;
  bool passed = false;
  int32_t probability = -1;
  std::vector<cv::Rect> bad;
  // Thirty ones miss the stored threshold 40 but exceed its half, which alone would score 75.
  // Update mode lowers the threshold to 29, one under the count, so 30 now reaches it and, still
  // below the mean of 50, scores 85 and passes.
  ASSERT_EQ(decision.decide(passed, false, true, d, Flags(30), {cell}, probability, bad), 0);
  EXPECT_EQ(probability, 85);
  EXPECT_TRUE(passed);
  EXPECT_TRUE(decision.rewritten);
  EXPECT_EQ(d["totalInliersTresh"].asInt(), 29);
  // Asserted, not just expected, because the next line reads the cells out of this member.
  ASSERT_TRUE(d.isMember("cellInliersParams"));
  EXPECT_EQ(patterns::readCellsFromJson(d, "cellInliersParams").size(), 1u);

  // Outside update mode the description stays as it was.
  Json::Value untouched = d;
  // The update left 29 here, which 30 inliers would reach again. Putting 40 back is what makes the
  // second call score 75 and fail.
  untouched["totalInliersTresh"] = 40;
  // decide takes the description by mutable reference, so it works on a copy and the original
  // stays available for the comparison.
  Json::Value copy = untouched;
  KeyPointsDecision check;
  check.decide(passed, false, false, copy, Flags(30), {cell}, probability, bad);
  EXPECT_EQ(copy, untouched);
  EXPECT_EQ(probability, 75);
  EXPECT_FALSE(passed);
}

// Twenty cells of one reference key point each, stable, with the learnt
// lower count 3; cells listed in `bad` have their points not inliers.
struct CellFixture {
  std::vector<CellRecord> cells;
  std::vector<int64_t> flags;
};

// Builds count cells with six flags each. Cells in either bad list get six zeros, the others six
// ones; badPoor additionally clears the cell's flag, which is how a poor cell differs from a
// stable one here. An index in neither list gives a good stable cell.
CellFixture DecisionCells(int count, const std::vector<int>& badStable, const std::vector<int>& badPoor = {}) {
  CellFixture f;
  for (int i = 0; i < count; ++i) {
    CellRecord c;
    c.f6 = i;
    c.f0 = 3;
    c.f1 = 6;
    c.flag = 1;
    if (std::find(badPoor.begin(), badPoor.end(), i) != badPoor.end()) c.flag = 0;
    const bool bad = std::find(badStable.begin(), badStable.end(), i) != badStable.end() ||
                     std::find(badPoor.begin(), badPoor.end(), i) != badPoor.end();
    for (int k = 0; k < 6; ++k) {
      // The position is taken before the flag is appended, so L1 holds indexes into the shared
      // flags list: cell 3 gets 18 to 23.
      c.L1.push_back(static_cast<int32_t>(f.flags.size()));
      f.flags.push_back(bad ? 0 : 1);
    }
    f.cells.push_back(c);
  }
  return f;
}

TEST(KeyPointsDecision, CellStage) {
  struct Case {
    const char* name;
    int cells;
    std::vector<int> badStable, badPoor;
    const char* json;
    int probability;
    size_t badRects;
    bool passed;
  };
  // A bad stable cell costs more than a bad poor one: one of 20 gives 81 and fails, against 94 and
  // a pass. The same two bad stable cells that give 76 are forgiven with totalNsamples 5, where
  // the result is 94. A floating pattern reports no bad rectangles at all unless hdPattern is set.
  const Case cases[] = {
      {"no bad cell", 20, {}, {}, R"({"staticFlag":1})", 99, 0, true},
      {"two bad stable cells of 20", 20, {3, 8}, {}, R"({"staticFlag":1})", 76, 2, false},
      {"one bad stable cell of 20", 20, {3}, {}, R"({"staticFlag":1})", 81, 1, false},
      {"one bad poor cell of 20", 20, {}, {5}, R"({"staticFlag":1})", 94, 1, true},
      {"one bad poor cell of 8: half weight, then halved", 8, {}, {5}, R"({"staticFlag":1})", 96, 1, true},
      {"few samples: two bad stable cells", 20, {3, 8}, {}, R"({"staticFlag":1,"totalNsamples":5})", 94, 2, true},
      {"floating pattern that passes skips the cells", 20, {3, 8}, {}, R"({"staticFlag":0})", 99, 0, true},
      {"high-resolution floating pattern checks them", 20, {3, 8}, {}, R"({"staticFlag":0,"hdPattern":1})", 76, 2,
       false},
  };
  const cv::Mat reference(200, 200, CV_8UC1, cv::Scalar(0));
  for (const Case& c : cases) {
    CellFixture f = DecisionCells(c.cells, c.badStable, c.badPoor);
    Json::Value d;
    d = testjson::Parse(c.json);
    KeyPointsDecision decision;
    // Must come before decide, since the cell stage works on the grid laid over this 200 by 200
    // reference.
    decision.setup(reference, reference, reference, 8000, {}, {0.0f, 0.0f}, 8000);
    ASSERT_FALSE(decision.cellRects.empty());
    bool passed = false;
    int32_t probability = -1;
    std::vector<cv::Rect> bad;
    // At least 100 inliers in total: 99 before the cells.
    std::vector<int64_t> flags = f.flags;
    // Appended behind the cells' own flags, so the indexes in L1 stay valid. With two bad cells of
    // 20 the total is 108 + 100 = 208 inliers.
    flags.insert(flags.end(), 100, 1);
    ASSERT_EQ(decision.decide(passed, false, false, d, flags, f.cells, probability, bad), 0);
    EXPECT_EQ(probability, c.probability) << c.name;
    EXPECT_EQ(bad.size(), c.badRects) << c.name;
    EXPECT_EQ(passed, c.passed) << c.name;
    // Clipping to the image must change nothing, so a reported rectangle may not reach past the
    // reference.
    for (const cv::Rect& r : bad) EXPECT_EQ(r & cv::Rect(0, 0, 200, 200), r) << c.name;
  }
}

TEST(KeyPointsDecision, ShiftOutsideAndEmptyInput) {
  struct Case {
    const char* name;
    const char* json;
    bool outside;
    bool update;
    bool passed;
  };
  // A shift outside the allowed range fails a static pattern, with or without hdPattern, but
  // neither a floating one nor an update run.
  const Case cases[] = {
      {"static pattern outside", R"({"staticFlag":1})", true, false, false},
      {"static pattern outside, high resolution", R"({"staticFlag":1,"hdPattern":1})", true, false, false},
      {"floating pattern outside", R"({"staticFlag":0})", true, false, true},
      {"update mode tolerates it", R"({"staticFlag":1})", true, true, true},
      {"static pattern inside", R"({"staticFlag":1})", false, false, true},
  };
  for (const Case& c : cases) {
    Json::Value d;
    d = testjson::Parse(c.json);
    KeyPointsDecision decision;
    // Starts as the opposite of the expected verdict, so the check fails if decide leaves it
    // unwritten.
    bool passed = !c.passed;
    int32_t probability = -1;
    std::vector<cv::Rect> bad;
    decision.decide(passed, c.outside, c.update, d, Flags(120), {}, probability, bad);
    EXPECT_EQ(passed, c.passed) << c.name;
    // 120 inliers score 99 in all rows: the outside shift turns the verdict without lowering the
    // probability.
    EXPECT_EQ(probability, 99) << c.name;
  }
  KeyPointsDecision decision;
  Json::Value d;
  bool passed = true;
  int32_t probability = 42;
  std::vector<cv::Rect> bad{cv::Rect(1, 1, 1, 1)};
  // Without flags decide returns 0 and leaves its outputs alone, so the caller's earlier verdict,
  // probability and rectangles survive.
  EXPECT_EQ(decision.decide(passed, false, false, d, {}, {}, probability, bad), 0);
  EXPECT_TRUE(passed);
  EXPECT_EQ(probability, 42);
  EXPECT_EQ(bad.size(), 1u);
  int32_t p = 90;
  std::vector<int64_t> cellsBad;
  // Flags without any cells to judge are an error for the cell stage when it is called directly.
  EXPECT_EQ(decision.getProbabilityByCells(p, Flags(3), cellsBad, false), -1);
}

TEST(KeyPointsDecision, SetupGrid) {
  struct Case {
    const char* json;
    int resolution;
    int cellSide;
  };
  // The side is 32 by default; sensLevel 1 and 5 give 40 and 48. With hdPattern the default is 40,
  // and sensLevel 25 yields a side of 25.
  const Case cases[] = {{"{}", 8000, 32}, {R"({"sensLevel":1})", 8000, 40}, {R"({"sensLevel":5})", 8000, 48},
                        {R"({"hdPattern":1})", 8000, 40}, {R"({"hdPattern":1,"sensLevel":25})", 8000, 25}};
  const cv::Mat reference(300, 300, CV_8UC1, cv::Scalar(0));
  const cv::Mat raw(400, 400, CV_8UC1, cv::Scalar(0));
  for (const Case& c : cases) {
    KeyPointsDecision decision;
    decision.params = testjson::Parse(c.json);
    decision.setup(reference, raw, reference, c.resolution, {cv::KeyPoint({100, 100}, 7)}, {20.0f, 30.0f}, 8000);
    ASSERT_FALSE(decision.cellRects.empty()) << c.json;
    EXPECT_EQ(decision.cellRects.front(), cv::Rect(0, 0, c.cellSide, c.cellSide)) << c.json;
    // The moved grid is the cell grid displaced by the shift passed to setup, here 20 to the right
    // and 30 down, with the side unchanged.
    EXPECT_EQ(decision.movedRects.front(), cv::Rect(20, 30, c.cellSide, c.cellSide)) << c.json;
    EXPECT_EQ(decision.searchRects.size(), decision.cellRects.size());
    ASSERT_EQ(decision.keyPoints.size(), 1u);
    // setup stores the key point moved left by 48, from 100 to 52, in all rows, so this offset
    // depends neither on the cell side nor on the shift of 20.
    EXPECT_FLOAT_EQ(decision.keyPoints[0].pt.x, 100.0f - 48.0f);
  }
}

}  // namespace

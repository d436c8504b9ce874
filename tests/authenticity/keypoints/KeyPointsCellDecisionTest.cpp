// The key-point manager's cell decision: text-field key points, the
// template-matching cells, the predicted cell counts, the stable and poor
// cell rules and the probability they leave, and the template test of a cell.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <json/value.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/keypoints/JsonText.h"
#include "authenticity/keypoints/KeyPointsCellDecision.h"
#include "authenticity/keypoints/KeyPointsTeacher.h"
#include "authenticity/keypoints/Oracle.h"
#include "authenticity/keypoints/PatternCrops.h"
#include "authenticity/patterns/CellGrid.h"

namespace {

using namespace keypoints;
using croptest::Texture;
using patterns::CellRecord;

constexpr int kPpm = 8000;  // 8 pixels per millimetre

// A cell: teachMin, teachMax, meanInliers, totalAtMin, totalAtMax, stable,
// cellIndex, strongKeyPoints; key points `first` .. `first + count - 1`.
CellRecord Cell(int32_t teachMin, int32_t teachMax, int32_t mean, bool stable, int32_t index, int32_t strong,
                int32_t first, int32_t count, int32_t totalAtMin = 20, int32_t totalAtMax = 120) {
  CellRecord c;
  c.f0 = teachMin;
  c.f1 = teachMax;
  c.f2 = mean;
  c.f3 = totalAtMin;
  c.f4 = totalAtMax;
  c.flag = stable ? 1 : 0;
  c.f6 = index;
  c.f7 = strong;
  for (int32_t i = 0; i < count; ++i) {
    c.L1.push_back(first + i);
    c.L2.push_back(90);
  }
  return c;
}

// A decision over a textured reference and a crop that shows something else,
// so that every cell's template test fails unless the crop is the reference.
KeyPointsCellDecision Decision(bool cropIsReference, const char* json = "{}") {
  const cv::Mat reference = croptest::drawCrop(Texture::Microprint, cv::Size(240, 160));
  const cv::Mat other = cropIsReference ? reference : cv::Mat(160, 240, CV_8UC1, cv::Scalar(128));
  KeyPointsCellDecision d;
  d.params = testjson::Parse(json);
  d.setup(other, other, reference, kPpm, {}, {0.0f, 0.0f}, kPpm);
  return d;
}

TEST(KeyPointsCellDecision, ExcludedKeyPoints) {
  const std::vector<cv::KeyPoint> points = {cv::KeyPoint({5.9f, 5.0f}, 7), cv::KeyPoint({9.0f, 5.0f}, 7),
                                            cv::KeyPoint({30.0f, 40.0f}, 7), cv::KeyPoint({0.5f, 0.5f}, 7)};
  struct Case {
    const char* name;
    cv::Point2f offset;
    std::vector<cv::Rect> rects;
    std::vector<uint64_t> expected;
  };
  const Case cases[] = {
      {"no rectangles", {0, 0}, {}, {}},
      {"right edge is outside", {0, 0}, {cv::Rect(0, 0, 9, 10)}, {0, 3}},
      {"offset truncated", {3.2f, 0.0f}, {cv::Rect(9, 0, 4, 10)}, {0, 1}},
      {"two rectangles, each point once", {0, 0}, {cv::Rect(0, 0, 20, 20), cv::Rect(0, 0, 50, 50)}, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    KeyPointsCellDecision d;
    EXPECT_EQ(d.markExcludedKeyPoints(points, c.offset, c.rects), 0);
    EXPECT_EQ(d.excludedKeyPoints, c.expected) << c.name;
  }
}

TEST(KeyPointsCellDecision, TemplateCellsAreCentredInTheCrop) {
  const cv::Mat reference(160, 240, CV_8UC1, cv::Scalar(0));
  const cv::Mat crop(200, 300, CV_8UC1, cv::Scalar(0));
  KeyPointsCellDecision d;
  d.setup(crop, crop, reference, kPpm, {}, {0.0f, 0.0f}, kPpm);
  d.setTemplateCells({Cell(80, 90, 85, true, 0, 6, 0, 0)});
  ASSERT_FALSE(d.templateGrid.empty());
  EXPECT_EQ(d.templateGrid.front(), cv::Rect(0, 0, 56, 56));  // 7 mm
  ASSERT_EQ(d.templateSearchCells.size(), d.templateGrid.size());
  // Moved by (30, 20), grown by 5 mm (40 pixels), clamped at 0.
  EXPECT_EQ(d.templateSearchCells.front(), cv::Rect(0, 0, 136, 136));
  ASSERT_EQ(d.templatePoints.size(), d.templateGrid.size());
  EXPECT_EQ(d.templatePoints.front(), cv::Point(0, 0));
  EXPECT_EQ(d.templateCells.size(), 1u);
}

// The cells a check lays over the reference are the cells teaching laid
// there: a cell record's index names the same rectangle on both sides, also
// at a resolution that is not a whole number of pixels per millimetre.
TEST(KeyPointsCellDecision, CheckGridIsTheTeachingGrid) {
  const cv::Mat reference = croptest::drawCrop(Texture::Microprint, cv::Size(240, 160));
  struct Case {
    int32_t ppm;
    const char* json;
  };
  const Case cases[] = {{8000, "{}"},
                        {11811, "{}"},
                        {11811, "{\"sensLevel\": 1}"},
                        {11811, "{\"sensLevel\": -1}"},
                        {12500, "{\"sensLevel\": 2}"},
                        {11811, "{\"hdPattern\": null, \"sensLevel\": 25}"}};
  for (const Case& c : cases) {
    const Json::Value params = testjson::Parse(c.json);
    int32_t factor = 0;
    const int32_t size = KeyPointsTeacher::cellSizePixels(params, c.ppm / 1000.0, factor);
    std::vector<cv::Rect> taught;
    patterns::tileCells(reference, cv::Size(size, size), size + 1, taught);
    KeyPointsCellDecision d;
    d.params = params;
    d.setup(reference, reference, reference, c.ppm, {}, {0.0f, 0.0f}, c.ppm);
    EXPECT_EQ(d.cellRects, taught) << c.ppm << " " << c.json;
  }
}

TEST(KeyPointsCellDecision, PredictedCounts) {
  struct Case {
    const char* name;
    CellRecord cell;
    int32_t total;
    std::vector<int64_t> flags;
    uint64_t predicted;
    size_t current;
  };
  const std::vector<int64_t> half = {1, 0, 1, 0, 1, 0, 1, 0, 1, 0};
  const Case cases[] = {
      {"strong key points 5 or less predict nothing", Cell(4, 12, 9, true, 0, 5, 0, 10), 70, half, 0, 5},
      {"half way between the totals", Cell(4, 12, 20, true, 0, 12, 0, 10), 70, half, 8, 5},
      {"capped at the mean", Cell(4, 12, 6, true, 0, 12, 0, 10), 120, half, 6, 5},
      {"at least teachMin", Cell(9, 12, 20, true, 0, 12, 0, 10), 20, half, 9, 5},
      {"one total only", Cell(4, 12, 20, true, 0, 12, 0, 10, 50, 50), 70, half, 12, 5},
      {"indices beyond the flags are skipped", Cell(4, 12, 20, true, 0, 12, 8, 6), 70, half, 8, 1},
  };
  for (const Case& c : cases) {
    KeyPointsCellDecision d;
    // A second cell spans the totals 20 .. 120.
    d.cells = {c.cell, Cell(1, 2, 2, false, 1, 0, 0, 0)};
    CellWork work;
    EXPECT_EQ(d.predictCellInliers(c.total, c.flags, work), 0);
    EXPECT_EQ(work.predicted[0], c.predicted) << c.name;
    EXPECT_EQ(work.currentInliers[0].size(), c.current) << c.name;
  }
  // Hidden key points that are not inliers count as covered.
  KeyPointsCellDecision d;
  d.cells = {Cell(4, 12, 20, true, 0, 12, 0, 6)};
  d.excludedKeyPoints = {1, 2, 3};
  CellWork work;
  d.predictCellInliers(50, {1, 1, 0, 0, 0, 0}, work);
  EXPECT_EQ(work.covered[0], 2u);
}

TEST(KeyPointsCellDecision, StableCellMargins) {
  struct Case {
    uint64_t predicted;
    bool degradation;
    uint64_t margin;
  };
  const Case cases[] = {{12, true, 15}, {12, false, 4}, {5, false, 2}, {9, false, 2},
                        {10, false, 4}, {0, false, 0}, {4, true, 5}, {0, true, 5}};
  for (const Case& c : cases)
    EXPECT_EQ(stableCellMargin(c.predicted, c.degradation), c.margin) << c.predicted << " " << c.degradation;
}

// Twenty cells of six key points each over 120 reference key points; the
// listed stable cells get no inlier, the listed poor cells fall short of
// their mean.
struct Grid {
  std::vector<CellRecord> cells;
  std::vector<int64_t> flags;
};

Grid Cells(int n, const std::vector<int>& badStable, const std::vector<int>& badPoor) {
  Grid g;
  g.flags.assign(static_cast<size_t>(n) * 6, 1);
  for (int k = 0; k < n; ++k) {
    const bool poor = std::find(badPoor.begin(), badPoor.end(), k) != badPoor.end();
    const bool stable = std::find(badStable.begin(), badStable.end(), k) != badStable.end();
    if (poor) {
      g.cells.push_back(Cell(5, 10, 10, false, k, 8, k * 6, 6));
    } else {
      g.cells.push_back(Cell(4, 6, 5, true, k, 6, k * 6, 6));
    }
    if (poor || stable)
      for (int i = 0; i < 6; ++i) g.flags[static_cast<size_t>(k * 6 + i)] = 0;
  }
  return g;
}

TEST(KeyPointsCellDecision, StableCellsAtTheMargin) {
  // One stable cell predicting 10 (margin 4, with "degradation" 10) among
  // cells that pass; its template test fails, so suspect means bad.
  struct Case {
    const char* name;
    int inliers;
    bool degradation;
    size_t bad;
  };
  const Case cases[] = {
      {"6 of 10: inside the margin", 6, false, 0},
      {"5 of 10: short", 5, false, 1},
      {"0 of 10 with degradation: nothing at all", 0, true, 1},
      {"1 of 10 with degradation", 1, true, 0},
  };
  for (const Case& c : cases) {
    KeyPointsCellDecision d = Decision(false);
    d.degradation = c.degradation;
    d.cells = {Cell(10, 12, 10, true, 0, 10, 0, 10), Cell(2, 4, 3, true, 1, 0, 10, 4)};
    std::vector<int64_t> flags(14, 1);
    for (int i = c.inliers; i < 10; ++i) flags[static_cast<size_t>(i)] = 0;
    CellWork work;
    d.predictCellInliers(30, flags, work);
    ASSERT_EQ(work.predicted[0], 10u) << c.name;
    std::vector<int64_t> bad;
    d.checkStableCells(work, bad);
    EXPECT_EQ(bad.size(), c.bad) << c.name;
    EXPECT_EQ(work.passed[0], c.bad == 0 ? 1 : 0) << c.name;
    EXPECT_EQ(work.passed[1], 1) << c.name;
  }
}

TEST(KeyPointsCellDecision, ProbabilityByCells) {
  struct Case {
    const char* name;
    int cells;
    std::vector<int> badStable, badPoor;
    const char* json;
    int32_t before, after;
    size_t bad;
  };
  const Case cases[] = {
      {"no bad cell", 20, {}, {}, "{}", 95, 95, 0},
      {"three bad stable cells of 20: 86 - 15, poor cells not checked", 20, {2, 5, 9}, {11}, "{}", 95, 71, 3},
      {"one bad poor cell of 20: e = 5", 20, {}, {4}, "{}", 90, 85, 1},
      {"one bad poor cell of 8: e = 6.25, halved correction", 8, {}, {4}, "{}", 90, 90, 1},
      // Few samples: the stable step does not lower; the final correction
      // takes min(p, (p - 15 + 100) / 2).
      {"few samples", 20, {2, 5, 9}, {}, R"({"totalNsamples":4})", 95, 90, 3},
  };
  for (const Case& c : cases) {
    Grid g = Cells(c.cells, c.badStable, c.badPoor);
    KeyPointsCellDecision d = Decision(false, c.json);
    d.cells = g.cells;
    int32_t p = c.before;
    std::vector<int64_t> bad;
    const bool few = std::string(c.json).find("totalNsamples") != std::string::npos;
    EXPECT_EQ(d.getProbabilityByCells(p, g.flags, bad, few), 0) << c.name;
    EXPECT_EQ(p, c.after) << c.name;
    EXPECT_EQ(bad.size(), c.bad) << c.name;
  }
}

TEST(KeyPointsCellDecision, CellsThatShowTheReferencePass) {
  // The crop is the reference: every template test passes and no cell is bad.
  Grid g = Cells(20, {2, 5}, {4});
  KeyPointsCellDecision d = Decision(true);
  d.cells = g.cells;
  int32_t p = 95;
  std::vector<int64_t> bad;
  d.getProbabilityByCells(p, g.flags, bad, false);
  EXPECT_TRUE(bad.empty());
  EXPECT_EQ(p, 95);
  // An index past the placed cells passes; an empty reference fails.
  EXPECT_TRUE(d.checkCellTemplate(100000, 0.99f));
  EXPECT_TRUE(d.checkCellTemplate(-1, 0.99f));
  KeyPointsCellDecision noReference;
  noReference.movedRects = {cv::Rect(0, 0, 10, 10)};
  noReference.cellRects = {cv::Rect(0, 0, 10, 10)};
  noReference.searchRects = {cv::Rect(0, 0, 20, 20)};
  EXPECT_FALSE(noReference.checkCellTemplate(0, 0.1f));
}

TEST(KeyPointsCellDecision, CellScoresAgreeWithScikitImage) {
  // The cuts a cell's template test compares (reference cell grown by 1 mm
  // and a quarter of the search margin, crop search cell), scored here and by
  // scikit-image's match_template.
  const cv::Mat reference = croptest::drawCrop(Texture::Guilloche, {240, 160});
  const cv::Mat crop = croptest::shiftedSample(reference, 0, 0, 0, croptest::Damage::Noise);
  cv::Mat blurred;
  cv::GaussianBlur(crop, blurred, cv::Size(5, 5), 1.5);
  KeyPointsCellDecision d;
  d.setup(blurred, blurred, reference, kPpm, {}, {2.0f, 1.0f}, kPpm);
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("keypoints_cells_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string t = (dir / "t.png").string(), s = (dir / "s.png").string();
  int compared = 0;
  for (size_t i : {size_t{0}, size_t{9}, size_t{23}, size_t{40}}) {
    ASSERT_LT(i, d.cellRects.size());
    cv::Rect r = d.cellRects[i];
    r = cv::Rect(r.x - 8, r.y - 8, r.width + 16, r.height + 16) & cv::Rect(0, 0, reference.cols, reference.rows);
    cv::Mat templ = reference.clone(), search = blurred.clone();
    patterns::cropAroundRect(r, d.searchRects[i], templ, search);
    const float score = matchTemplateInRect(templ, search);
    cv::imwrite(t, templ);
    cv::imwrite(s, search);
    std::istringstream py(oracle::Run("match " + t + " " + s));
    int sk = -1;
    ASSERT_TRUE(py >> sk) << "cell " << i;
    EXPECT_NEAR(score * 100.0f, sk, 1.0f) << "cell " << i;
    EXPECT_TRUE(d.checkCellTemplate(static_cast<int64_t>(i), score - 0.01f)) << "cell " << i;
    EXPECT_FALSE(d.checkCellTemplate(static_cast<int64_t>(i), score + 0.01f)) << "cell " << i;
    ++compared;
  }
  EXPECT_EQ(compared, 4);
  std::filesystem::remove_all(dir);
}

TEST(KeyPointsCellDecision, LearntTemplateCellScores) {
  // The learnt score of the nearest template cell replaces the threshold,
  // held between 0.5 (0.6 for high-detail patterns) and 0.9.
  const cv::Mat reference = croptest::drawCrop(Texture::Microprint, cv::Size(240, 160));
  cv::RNG rng(3);
  cv::Mat noise(reference.size(), CV_8UC1);
  rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
  cv::Mat noisy;
  cv::addWeighted(reference, 0.6, noise, 0.4, 0.0, noisy);
  KeyPointsCellDecision probe;
  probe.setup(noisy, noisy, reference, kPpm, {}, {0.0f, 0.0f}, kPpm);
  probe.setTemplateCells({Cell(0, 1, 1, true, 0, 6, 0, 0)});
  ASSERT_FALSE(probe.templateGrid.empty());
  cv::Mat t = reference.clone(), s = noisy.clone();
  patterns::cropAroundRect(probe.templateGrid[0], probe.templateSearchCells[0], t, s);
  const float score = matchTemplateInRect(t, s);
  ASSERT_GT(score, 0.52f);
  ASSERT_LT(score, 0.88f);
  const int32_t percent = static_cast<int32_t>(score * 100.0f);
  struct Case {
    const char* name;
    int32_t learnt;
    const char* json;
    bool passes;
  };
  const Case cases[] = {
      {"learnt just below the score", percent - 1, "{}", true},
      {"learnt just above the score", percent + 2, "{}", false},
      {"a learnt 0 is raised to 0.5", 0, "{}", score >= 0.5f},
      {"high detail: raised to 0.6", 0, R"({"hdPattern":1})", score >= 0.6f},
      {"a learnt 100 is lowered to 0.9", 100, "{}", score >= 0.9f},
  };
  for (const Case& c : cases) {
    KeyPointsCellDecision d;
    d.params = testjson::Parse(c.json);
    d.setup(noisy, noisy, reference, kPpm, {}, {0.0f, 0.0f}, kPpm);
    d.setTemplateCells({Cell(c.learnt, 1, 1, true, 0, 6, 0, 0)});
    // The threshold given is not used once a learnt cell is near.
    EXPECT_EQ(d.checkCellTemplate(0, 0.01f), c.passes) << c.name;
  }
}

TEST(KeyPointsCellDecision, UpdateRunRewritesInsteadOfReporting) {
  struct Case {
    const char* name;
    CellRecord cell;
    std::vector<int64_t> flags;
    int32_t teachMin;
    bool stable;
    size_t bad;
  };
  const Case cases[] = {
      // A stable cell with 2 of 6 inliers below teachMin 8: lowered to 2, no
      // longer stable, not listed.
      {"stable cell lowered", Cell(8, 10, 9, true, 0, 6, 0, 6), {1, 1, 0, 0, 0, 0}, 2, false, 0},
      // Branch A (no inliers, total below totalAtMin) is listed in the
      // update run too and not rewritten.
      {"poor cell without inliers", Cell(5, 10, 10, false, 0, 8, 0, 6, 200, 300), {0, 0, 0, 0, 0, 0}, 5, false, 1},
      // A poor cell short of its mean: teachMin lowered to the current count.
      {"poor cell lowered", Cell(5, 10, 10, false, 0, 8, 0, 6), {1, 0, 0, 0, 0, 0}, 1, false, 0},
  };
  for (const Case& c : cases) {
    KeyPointsCellDecision d = Decision(false);
    d.updateMode = true;
    d.cells = {c.cell, Cell(1, 2, 2, false, 1, 0, 0, 0, 20, 300)};
    int32_t p = 95;
    std::vector<int64_t> bad;
    d.getProbabilityByCells(p, c.flags, bad, false);
    EXPECT_EQ(bad.size(), c.bad) << c.name;
    EXPECT_EQ(d.cells[0].f0, c.teachMin) << c.name;
    EXPECT_EQ(d.cells[0].flag != 0, c.stable) << c.name;
    EXPECT_EQ(d.rewritten, c.teachMin != c.cell.f0) << c.name;
  }
}

TEST(KeyPointsCellDecision, ExpertModeWidensTeachMin) {
  // meanInliers - 3 x trunc(0.25 x (meanInliers - teachMin)): 0 or more gives
  // 0, a negative value is kept.
  struct Case {
    int32_t teachMin, mean, expected;
  };
  const Case cases[] = {{8, 10, 0}, {0, 10, 0}, {-30, 10, -20}};
  for (const Case& c : cases) {
    KeyPointsCellDecision d;
    d.expertMode = true;
    Json::Value params = testjson::Parse(R"({"staticFlag":1,"totalInliersTresh":15,"totalInliersMean":15})");
    std::vector<CellRecord> cells = {Cell(c.teachMin, 12, c.mean, false, 0, 0, 0, 0)};
    bool enough = false;
    int32_t p = 0;
    std::vector<cv::Rect> bad;
    d.decide(enough, false, false, params, std::vector<int64_t>(30, 1), cells, p, bad);
    ASSERT_EQ(d.cells.size(), 1u);
    EXPECT_EQ(d.cells[0].f0, c.expected) << c.teachMin << " " << c.mean;
  }
}

TEST(KeyPointsCellDecision, RelaxedModeLowersTheTotalThreshold) {
  // totalInliersTresh 40 and mean 60: relaxed, 60 - trunc(20 x 1.5) = 30.
  struct Case {
    bool relaxed;
    int32_t inliers, probability;
  };
  const Case cases[] = {{false, 30, 75}, {true, 30, 85}, {false, 21, 75}, {true, 16, 75}, {false, 16, 33}};
  for (const Case& c : cases) {
    KeyPointsCellDecision d;
    d.relaxed = c.relaxed;
    d.imageResolution = 16000;  // the taught class: no lowering for another class
    d.params = testjson::Parse(R"({"totalInliersTresh":40,"totalInliersMean":60})");
    EXPECT_EQ(d.getTotalProbability(c.inliers), c.probability) << c.relaxed << " " << c.inliers;
  }
}

}  // namespace

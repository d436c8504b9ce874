// Teaching context of a key-point pattern: cell sizes and thinning radii,
// batches, the cell map, the per-cell limits, the exclusion rule, the
// thinning per grid cell and the split of samples into groups.
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>
#include <opencv2/core.hpp>

#include "authenticity/keypoints/JsonText.h"
#include "authenticity/keypoints/KeyPointsTeacher.h"
#include "authenticity/keypoints/PatternCrops.h"

using croptest::Texture;

namespace {

using namespace keypoints;

// Exercises the teaching steps one at a time: cell size and radii, batches of samples, the cell
// map, thinning, limits per cell, exclusion and grouping. The cell map keeps its key-point lists,
// stability values and rectangles in parallel, so the tests check that a step changing one list
// changes the others with it. Cell maps are filled by hand where only the bookkeeping matters, and
// built from an image where geometry or contrast counts. Grouping takes a matrix of agreement
// between samples and leaves its result in three lists of the teacher.
KeyPointsDetector Estimator() { return KeyPointsDetector(Json::Value(Json::objectValue), 1); }

TEST(KeyPointsTeacherSizes, CellSizes) {
  struct Case {
    const char* json;
    double scale;
    int pixels;
  };
  // Without hdPattern the size is (4 + sensLevel) times the scale, cut to whole pixels: level 1
  // gives 5 × 4 = 20, and 4 × 7.9 = 31.6 gives 31. Levels above 2 count as 2, but there is no
  // lower stop, so -4 gives 0. With hdPattern the scale plays no part: the size is 40, or
  // sensLevel itself when present, even a negative one.
  const Case cases[] = {
      {"{}", 4.0, 16},
      {R"({"sensLevel":0})", 4.0, 16},
      {R"({"sensLevel":1})", 4.0, 20},
      {R"({"sensLevel":2})", 4.0, 24},
      {R"({"sensLevel":5})", 4.0, 24},
      {R"({"sensLevel":-1})", 4.0, 12},
      {R"({"sensLevel":-4})", 4.0, 0},
      {"{}", 7.9, 31},
      {R"({"hdPattern":1})", 4.0, 40},
      {R"({"hdPattern":1})", 16.0, 40},
      {R"({"hdPattern":1,"sensLevel":25})", 4.0, 25},
      {R"({"hdPattern":1,"sensLevel":-3})", 4.0, -3},
  };
  for (const Case& c : cases) {
    int32_t factor = 0;
    EXPECT_EQ(KeyPointsTeacher::cellSizePixels(testjson::Parse(c.json), c.scale, factor), c.pixels) << c.json;
  }
}

// The merge radius exceeds the batch radius at scale 8, 16 against 14, while at scale 4 both are
// 12. A batch radius of 0 is a possible result, at a very small scale or with the second argument
// set at scale 4.
TEST(KeyPointsTeacherSizes, FilterRadii) {
  EXPECT_EQ(KeyPointsTeacher::batchFilterRadius(8.0, false), 14);
  EXPECT_EQ(KeyPointsTeacher::mergeFilterRadius(8.0), 16);
  EXPECT_EQ(KeyPointsTeacher::batchFilterRadius(4.0, false), 12);
  EXPECT_EQ(KeyPointsTeacher::mergeFilterRadius(4.0), 12);
  EXPECT_EQ(KeyPointsTeacher::batchFilterRadius(10.0, true), 2);
  EXPECT_EQ(KeyPointsTeacher::batchFilterRadius(4.0, true), 0);
  EXPECT_EQ(KeyPointsTeacher::batchFilterRadius(0.3, false), 0);
}

TEST(KeyPointsTeacherBatches, Positions) {
  using Batches = std::vector<std::vector<int32_t>>;
  // The last sample is left out, so n samples give the positions 0 to n - 2. Position 0 opens each
  // batch and ties the batches together: twelve samples fill one batch with 0 to 9, and position
  // 10 starts a second one next to 0.
  EXPECT_EQ(KeyPointsTeacher::batchPositions(0), Batches{});
  EXPECT_EQ(KeyPointsTeacher::batchPositions(2), (Batches{{0}}));
  EXPECT_EQ(KeyPointsTeacher::batchPositions(3), (Batches{{0, 1}}));
  EXPECT_EQ(KeyPointsTeacher::batchPositions(11), (Batches{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}));
  EXPECT_EQ(KeyPointsTeacher::batchPositions(12), (Batches{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 10}}));
  const Batches b30 = KeyPointsTeacher::batchPositions(30);
  ASSERT_EQ(b30.size(), 3u);
  EXPECT_EQ(b30[2].front(), 0);
  EXPECT_EQ(b30[2].back(), 28);  // the last sample takes no part
}

// ------------------------------------------------------------- cell map

TEST(InliersCellMap, DisjointCellsTakeTheLargestFirst) {
  // No image is needed, because this step works only on the index lists.
  InliersCellMap map(4, cv::Mat(), Estimator());
  map.cells = {{0, {1, 2, 3}}, {1, {3, 4}}, {2, {4, 5}}, {3, {}}};
  map.cellStability = {{0, {10, 20, 30}}, {1, {31, 40}}, {2, {41, 50}}, {3, {}}};
  // Sizes are counted again after each cell. Cell 0 takes 1, 2 and 3, which leaves cell 1 with key
  // point 4 alone; cell 2, still with two, goes next and takes 4 as well. Going by the initial
  // sizes, cell 1 would have kept it.
  map.makeCellsDisjoint();
  EXPECT_EQ(map.cells[0].keyPointIndices, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_TRUE(map.cells[1].keyPointIndices.empty());
  EXPECT_EQ(map.cells[2].keyPointIndices, (std::vector<int32_t>{4, 5}));
  // Stability values leave together with their key points, and an emptied cell stays in the list,
  // so positions remain valid.
  EXPECT_TRUE(map.cellStability[1].stability.empty());
  EXPECT_EQ(map.cellStability[2].stability, (std::vector<int32_t>{41, 50}));
}

TEST(InliersCellMap, KeyPointInFourCellsCountedOnce) {
  const cv::Mat image(64, 64, CV_8UC1, cv::Scalar(100));
  // Cells of 16 every 8 pixels: (20, 20) lies in the cells at 8 and 16
  // both ways.
  std::vector<cv::KeyPoint> points = {cv::KeyPoint(20.5f, 20.5f, 7.0f), cv::KeyPoint(50.0f, 50.0f, 7.0f)};
  InliersCellMap map(4, image, Estimator());
  map.buildCells(image, points, {70, 90}, 16);
  int seen20 = 0, seen50 = 0;
  for (const CellKeyPoints& c : map.cells) {
    seen20 += static_cast<int>(std::count(c.keyPointIndices.begin(), c.keyPointIndices.end(), 0));
    seen50 += static_cast<int>(std::count(c.keyPointIndices.begin(), c.keyPointIndices.end(), 1));
    // Building drops cells that end up without key points, whereas the disjoint step above leaves
    // them in place.
    EXPECT_FALSE(c.keyPointIndices.empty());
  }
  EXPECT_EQ(seen20, 1);
  EXPECT_EQ(seen50, 1);
  ASSERT_EQ(map.cells.size(), map.cellRects.size());
  ASSERT_EQ(map.cells.size(), map.cellStability.size());
  // Entry j of a stability list belongs to entry j of the key-point list: 70 was given for point 0
  // and 90 for point 1.
  for (size_t i = 0; i < map.cells.size(); ++i)
    for (size_t j = 0; j < map.cells[i].keyPointIndices.size(); ++j)
      EXPECT_EQ(map.cellStability[i].stability[j], map.cells[i].keyPointIndices[j] == 0 ? 70 : 90);
}

// The last point of cell 0 is at (11, 5) and the first of cell 1 at (20, 8), about 9.5 pixels
// apart and within the radius of 16. Cell 2 is smaller still but has no neighbour in reach, so it
// keeps its point.
TEST(InliersCellMap, SmallCellLosesItsPointsToALargeNeighbour) {
  InliersCellMap map(4, cv::Mat(), Estimator());
  std::vector<cv::KeyPoint> points;
  for (int i = 0; i < 10; ++i) points.emplace_back(cv::Point2f(2.0f + i, 5.0f), 7.0f);  // cell 0 at (0, 0, 16, 16)
  for (int i = 0; i < 3; ++i) points.emplace_back(cv::Point2f(20.0f + i, 8.0f), 7.0f);  // cell 1 at (16, 0, 16, 16)
  points.emplace_back(cv::Point2f(60.0f, 60.0f), 7.0f);                                  // cell 2, far away
  map.cells = {{0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}, {1, {10, 11, 12}}, {2, {13}}};
  map.cellStability = {{0, std::vector<int32_t>(10, 50)}, {1, {61, 62, 63}}, {2, {99}}};
  map.cellRects = {cv::Rect(0, 0, 16, 16), cv::Rect(16, 0, 16, 16), cv::Rect(56, 56, 16, 16)};
  map.absorbNearbyKeyPoints(16.0f, false, points);
  EXPECT_EQ(map.cells[0].keyPointIndices.size(), 13u);
  // The absorbed values are appended in order, 61, 62, 63, just as their key points are.
  EXPECT_EQ(map.cellStability[0].stability.back(), 63);
  EXPECT_TRUE(map.cells[1].keyPointIndices.empty());
  EXPECT_EQ(map.cells[2].keyPointIndices, (std::vector<int32_t>{13}));
}

TEST(InliersCellMap, LocalContrast) {
  // The left half is flat and the right half textured. Both test points are at least 30 pixels
  // from the border between them, to keep the other half out of their surroundings.
  cv::Mat image(60, 120, CV_8UC1, cv::Scalar(200));
  croptest::drawCrop(Texture::Photo, {60, 60}).copyTo(image(cv::Rect(60, 0, 60, 60)));
  InliersCellMap map(4, image, Estimator());
  EXPECT_FALSE(map.hasLocalContrast(cv::KeyPoint(20.0f, 30.0f, 7.0f)));  // flat paper
  EXPECT_TRUE(map.hasLocalContrast(cv::KeyPoint(90.0f, 30.0f, 7.0f)));
  // Without an image there is no contrast to measure, and the answer is no.
  EXPECT_FALSE(InliersCellMap(4, cv::Mat(), Estimator()).hasLocalContrast(cv::KeyPoint(5.0f, 5.0f, 7.0f)));
}

// ------------------------------------------------------------- thinning

TEST(KeyPointsTeacherFilter, BestTwoPerCell) {
  cv::Mat image(40, 80, CV_8UC1, cv::Scalar(200));
  croptest::drawCrop(Texture::Photo, {40, 40}).copyTo(image(cv::Rect(40, 0, 40, 40)));
  const InliersCellMap map(4, image, Estimator());
  struct Case {
    const char* name;
    std::vector<cv::Point2f> at;
    std::vector<int32_t> stability;
    std::vector<int32_t> keptRows;  // descriptor rows (= input indices) kept
  };
  // A radius of 40, the template's own height, makes the whole template one
  // grid cell: its right half textured, its left half flat.
  const Case cases[] = {
      {"best and an equal second", {{50, 20}, {60, 20}, {70, 20}}, {80, 80, 40}, {0, 1}},
      {"second kept at 90 or more", {{50, 20}, {60, 20}}, {95, 90}, {0, 1}},
      {"weak second dropped", {{50, 20}, {60, 20}}, {95, 89}, {0}},
      {"same place only once", {{50, 20}, {50, 20}}, {70, 70}, {0}},
      {"best of 10 or less gives nothing", {{50, 20}, {60, 20}}, {10, 10}, {}},
      {"flat best gives nothing though the second is strong", {{20, 20}, {60, 20}}, {99, 95}, {}},
  };
  for (const Case& c : cases) {
    KeyPointsTeacher t({}, 4.0, Json::Value(Json::objectValue));
    std::vector<cv::KeyPoint> points;
    // Has no rows yet but already the width and type of the rows to come, which push_back requires
    // to match.
    cv::Mat descriptors(0, 4, CV_8UC1);
    for (size_t i = 0; i < c.at.size(); ++i) {
      points.emplace_back(c.at[i], 7.0f);
      // Each descriptor is filled with its own input index, so the rows that survive tell which
      // points were kept.
      descriptors.push_back(cv::Mat(1, 4, CV_8UC1, cv::Scalar(static_cast<double>(i))));
    }
    // The filter shortens its arguments in place; the copy leaves the case's own values intact for
    // the comparison below.
    std::vector<int32_t> stability = c.stability;
    // The best point is picked by stability first and tested for contrast afterwards. In the last
    // case the 99 on flat paper therefore wins and fails, and the textured 95 does not move up. A
    // second point survives if it equals the best or reaches 90.
    t.filterByMaxStable(map, points, stability, descriptors, 40);
    ASSERT_EQ(points.size(), c.keptRows.size()) << c.name;
    ASSERT_EQ(stability.size(), c.keptRows.size()) << c.name;
    for (size_t i = 0; i < c.keptRows.size(); ++i) {
      EXPECT_EQ(descriptors.at<uint8_t>(static_cast<int>(i), 0), c.keptRows[i]) << c.name;
      EXPECT_EQ(stability[i], c.stability[static_cast<size_t>(c.keptRows[i])]) << c.name;
    }
  }
}

// ------------------------------------------------------------- cells

TEST(KeyPointsTeacherCells, LimitsOfACell) {
  struct Case {
    const char* name;
    // Each sample has its total number of inliers first and then one count per cell. A list of
    // another length, like the two counts for a single cell in the last case, belongs to different
    // cells and is ignored.
    std::vector<SampleCellInliers> samples;
    std::vector<int32_t> stability;
    int rc;
    int teachMin, teachMax, mean, totalAtMin, totalAtMax;
    bool stable;
    int strong;
  };
  // In the first case the mean is 6.5 and the deviation 1.5, cut to 1, so the low limit is 6.5 - 4
  // = 2.5, stored as 2. In the steady case the highest count, 11, is cut to 10.25 and stored as
  // 10, yet the total beside it is still that of the sample with 11, namely 62. Strong points are
  // those from 85 up: 85 counts, 84 does not.
  const Case cases[] = {
      // The first agreeing sample takes no part: pairs (5, 35), (8, 50).
      {"the 40, 35, 50 example", {{40, {6}}, {35, {5}}, {50, {8}}}, {90, 85, 84, 20}, 0, 2, 8, 6, 35, 50, false, 2},
      {"two agreeing samples: one pair", {{40, {6}}, {35, {9}}}, {90, 90, 90, 90}, 0, 9, 9, 9, 35, 35, true, 4},
      // Mean 10.25, deviation 0: the low limit widens to 10.25 - 4 x 1.
      {"a steady cell is stable",
       {{60, {10}}, {60, {10}}, {61, {10}}, {62, {11}}, {63, {10}}},
       {85, 86, 99, 100},
       0, 6, 10, 10, 60, 62, true, 4},
      {"one agreeing sample: no map", {{40, {6}}}, {90}, -1, 0, 0, 0, 0, 0, false, 0},
      {"counts for another cell list: no data", {{40, {6}}, {35, {5, 1}}}, {90}, -1, 0, 0, 0, 0, 0, false, 0},
  };
  for (const Case& c : cases) {
    KeyPointsTeacher t({}, 8.0, Json::Value(Json::objectValue));
    std::vector<int32_t> indices;
    for (size_t i = 0; i < c.stability.size(); ++i) indices.push_back(static_cast<int32_t>(i));
    // The id 3 differs from the position 0, so the check for 3 below can tell the two apart.
    const std::vector<CellKeyPoints> cells = {{3, indices}};
    const std::vector<CellStability> stab = {{3, c.stability}};
    EXPECT_EQ(t.formingCellStruct(cells, stab, c.samples), c.rc) << c.name;
    if (c.rc != 0) {
      // A failed call must leave no half-made record behind.
      EXPECT_TRUE(t.m_cellParams.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(t.m_cellParams.size(), 1u) << c.name;
    const CellInliersParams& r = t.m_cellParams[0];
    EXPECT_EQ(r.f0, c.teachMin) << c.name;
    EXPECT_EQ(r.f1, c.teachMax) << c.name;
    EXPECT_EQ(r.f2, c.mean) << c.name;
    EXPECT_EQ(r.f3, c.totalAtMin) << c.name;
    EXPECT_EQ(r.f4, c.totalAtMax) << c.name;
    EXPECT_EQ(r.flag != 0, c.stable) << c.name;
    EXPECT_EQ(r.f6, 3) << c.name;
    EXPECT_EQ(r.f7, c.strong) << c.name;
    EXPECT_EQ(r.L1, indices) << c.name;
    EXPECT_EQ(r.L2, c.stability) << c.name;
  }
}

TEST(KeyPointsTeacherCells, CornerInExclusionRule) {
  const std::vector<cv::Rect> cells = {cv::Rect(10, 10, 16, 16), cv::Rect(40, 10, 16, 16), cv::Rect(70, 10, 16, 16),
                                       cv::Rect(100, 10, 16, 16)};
  const std::vector<cv::Rect> excluded = {
      cv::Rect(5, 5, 6, 6),       // holds the top-left corner of cell 0
      cv::Rect(50, 20, 10, 10),   // holds (56, 26), the bottom-right corner of cell 1
      cv::Rect(74, 14, 8, 8),     // inside cell 2, no corner in it
      cv::Rect(116, 26, 5, 5)};   // starts at the bottom-right corner of cell 3
  // One record per cell, in the order of the rectangles. All start out set because marking only
  // clears.
  std::vector<CellInliersParams> params(4);
  for (CellInliersParams& p : params) p.flag = 1;
  KeyPointsTeacher::markExcludedCells(cells, excluded, params);
  EXPECT_EQ(params[0].flag, 0);
  EXPECT_EQ(params[1].flag, 0);
  // Overlap alone does not exclude a cell; the excluded rectangle has to hold one of its corners.
  EXPECT_EQ(params[2].flag, 1);
  // The bottom-right corner is x + width, y + height, one past the last pixel: 100 + 16 = 116 and
  // 10 + 16 = 26. A rectangle starting exactly there contains it, because the near edge counts as
  // inside.
  EXPECT_EQ(params[3].flag, 0);
  // The far edge of a rectangle is outside it.
  std::vector<CellInliersParams> edge(1);
  edge[0].flag = 1;
  // The excluded rectangle runs from 10 to just below 20, so the corner at (20, 20) is not in it.
  KeyPointsTeacher::markExcludedCells({cv::Rect(20, 20, 10, 10)}, {cv::Rect(10, 10, 10, 10)}, edge);
  EXPECT_EQ(edge[0].flag, 1);
}

// ------------------------------------------------------------- grouping

using Matrix = std::vector<std::vector<uint64_t>>;

// Holds sample indices. The lists need not be disjoint, since a sample can be both a member and an
// outlier.
struct Groups {
  std::vector<int32_t> representatives, members, outliers;
};

// The teacher lives only for this call, so its three lists are copied out.
Groups Split(const Matrix& m) {
  KeyPointsTeacher t({}, 8.0, Json::Value(Json::objectValue));
  EXPECT_EQ(t.splitSampleGroups(m), 0);
  return {t.m_representatives, t.m_members, t.m_outliers};
}

TEST(KeyPointsTeacherGroups, SmallMatrices) {
  // Three samples are too few to split, however well they agree; the call still succeeds and
  // leaves the lists empty.
  const Groups three = Split({{0, 50, 50}, {50, 0, 50}, {50, 50, 0}});
  EXPECT_TRUE(three.representatives.empty() && three.members.empty() && three.outliers.empty());
  const Groups none = Split({});
  EXPECT_TRUE(none.representatives.empty() && none.members.empty() && none.outliers.empty());
}

TEST(KeyPointsTeacherGroups, DisjointSampleIsAnOutlier) {
  // Row means 28, 29, 0, 28: M 21, S 12, e 9.
  const Groups g = Split({{0, 60, 0, 55}, {60, 0, 0, 58}, {0, 0, 0, 0}, {55, 58, 0, 0}});
  EXPECT_EQ(g.outliers, (std::vector<int32_t>{2}));
  // Row 1 has the highest mean, 118 / 4 = 29.5, and leads. Its values 60 and 58 are above that
  // mean, so samples 0 and 3 join, while the 0 for sample 2 does not.
  EXPECT_EQ(g.representatives, (std::vector<int32_t>{1}));
  EXPECT_EQ(g.members, (std::vector<int32_t>{0, 3}));
}

TEST(KeyPointsTeacherGroups, TiesPickTheFirstAndRestNeedsAHundred) {
  // Rows 0 and 1 have equal means; row 0 leads. Rows 2 and 3 agree with
  // each other only: row 2 then leads its own cluster. Row 4 is weak: its
  // mean of 20 is below 100, so it ends an outlier.
  const Matrix m = {{0, 300, 10, 10, 0},
                    {300, 0, 10, 10, 0},
                    {10, 10, 0, 250, 0},
                    {10, 10, 250, 0, 0},
                    {0, 0, 0, 100, 0}};
  const Groups g = Split(m);
  // The rest of the test reads the first leader, which an empty list does not have.
  ASSERT_FALSE(g.representatives.empty());
  EXPECT_EQ(g.representatives.front(), 0);
  EXPECT_NE(std::find(g.members.begin(), g.members.end(), 1), g.members.end());
  EXPECT_NE(std::find(g.representatives.begin(), g.representatives.end(), 2), g.representatives.end());
  EXPECT_NE(std::find(g.members.begin(), g.members.end(), 3), g.members.end());
  // Row 4 shows 100 towards sample 3, but its own column is 0 in every row, so no leader can take
  // it in. The matrix need not be symmetric.
  EXPECT_EQ(g.outliers, (std::vector<int32_t>{4}));
}

// Population mean and deviation of a row, truncated, as the split takes them.
void RowFigures(const std::vector<uint64_t>& row, uint64_t& mean, uint64_t& dev) {
  double s = 0, q = 0;
  for (uint64_t v : row) s += static_cast<double>(v);
  // The deviation uses the uncut mean, and only the two results are truncated. The row must not be
  // empty, since its size is the divisor.
  const double m = s / static_cast<double>(row.size());
  for (uint64_t v : row) q += (static_cast<double>(v) - m) * (static_cast<double>(v) - m);
  mean = static_cast<uint64_t>(m);
  dev = static_cast<uint64_t>(std::sqrt(q / static_cast<double>(row.size())));
}

TEST(KeyPointsTeacherGroups, TwentyFirstLeaderNeedsHalfADeviationMore) {
  // 24 samples. Row 0 and rows 22, 23 are empty. Row p (1..21) agrees only
  // with the samples before it, so every leader finds its columns taken
  // already and rows 1..21 all lead, in order. Row 20 and row 21 each show
  // one more sample (22, 23) just above their own mean: the 20th leader
  // takes it as a member, the 21st needs half a deviation more.
  const size_t n = 24;
  Matrix m(n, std::vector<uint64_t>(n, 0));
  for (size_t p = 1; p <= 21; ++p) {
    // Chosen so that p equal values give a row mean of 20000 - 500p, falling by 500 from row to
    // row, which fixes the order of the leaders. For p = 20 the mean is 10000 and each value
    // 240000 / 20 = 12000.
    const uint64_t v = static_cast<uint64_t>(24.0 * (20000.0 - 500.0 * static_cast<double>(p)) / static_cast<double>(p));
    for (size_t q = 0; q < p; ++q) m[p][q] = v;
  }
  for (const auto& [row, column] : {std::pair<size_t, size_t>{20, 22}, {21, 23}}) {
    // An extra value raises the mean too, and lies above it only beyond the old row sum divided by
    // 23. Row 20 has 240000 / 23 = 10434, so it starts at 10436, and the mean becomes 10434. That
    // is still below row 19's 10500, so the order holds.
    uint64_t value = m[row][0] * row / 23 + 2, mean = 0, dev = 0;
    m[row][column] = value;
    RowFigures(m[row], mean, dev);
    // Steps up until the value passes the truncated mean, in case the start was too low. Row 20
    // already satisfies this with 10436 against 10434.
    while (value <= mean) {
      m[row][column] = ++value;
      RowFigures(m[row], mean, dev);
    }
    // Guards the premise: a value at or above this bound would be accepted by the 21st leader as
    // well, and the two rows could no longer show the difference.
    ASSERT_LT(static_cast<double>(value), static_cast<double>(mean) + 0.5 * static_cast<double>(dev));
  }
  const Groups g = Split(m);
  std::vector<int32_t> leaders;
  for (int32_t p = 1; p <= 21; ++p) leaders.push_back(p);
  // Only the first 21 leaders are compared, so further ones may follow without failing the test.
  ASSERT_GE(g.representatives.size(), 21u);
  EXPECT_EQ(std::vector<int32_t>(g.representatives.begin(), g.representatives.begin() + 21), leaders);
  EXPECT_NE(std::find(g.members.begin(), g.members.end(), 22), g.members.end());
  EXPECT_EQ(std::find(g.members.begin(), g.members.end(), 23), g.members.end());
  // Refused by the 21st leader and wanted by no other row, sample 23 ends among the outliers.
  EXPECT_NE(std::find(g.outliers.begin(), g.outliers.end(), 23), g.outliers.end());
}

TEST(KeyPointsTeacherGroups, NegativeLeaderBoundAdmitsEveryMean) {
  // Means 0, 0, 0, 0, 400: M 80, S 160, e = 80 - 160 < 0 taken as a
  // signed bound, so the one non-zero row leads.
  const Matrix m = {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {500, 500, 500, 500, 0}};
  const Groups g = Split(m);
  EXPECT_EQ(g.representatives, (std::vector<int32_t>{4}));
  // Row 4 has a mean of 2000 / 5 = 400, and its four values of 500 exceed it, so all the other
  // samples join.
  EXPECT_EQ(g.members, (std::vector<int32_t>{0, 1, 2, 3}));
  // The same four samples are listed again as outliers: joining a group does not keep a sample out
  // of this list.
  EXPECT_EQ(g.outliers, (std::vector<int32_t>{0, 1, 2, 3}));
}

}  // namespace

// The batched correlation of the reference cells: every cell's map as the
// library's TM_CCOEFF_NORMED gives it (within float rounding), on both sum
// paths, with the library's answers for flat windows and flat cells, and
// the refusals of cells that do not fit.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "mrz/CellMatching.h"

using namespace mrz_detector;

namespace {

// A strip of ink (0 paper) like the reader's: dark strokes of a few pixels
// on a grey ground, blurred, with a little noise.
cv::Mat inkStrip(cv::Size size, unsigned seed, float ground) {
  cv::RNG rng(seed);
  cv::Mat strip(size, CV_32F, cv::Scalar(ground));
  for (int k = 0; k < size.width / 3; ++k) {
    const cv::Point a(rng.uniform(0, size.width), rng.uniform(0, size.height));
    const cv::Point b(a.x + rng.uniform(-6, 7), a.y + rng.uniform(-8, 9));
    cv::line(strip, a, b, cv::Scalar(rng.uniform(0.5, 1.0)), rng.uniform(1, 3));
  }
  cv::GaussianBlur(strip, strip, cv::Size(0, 0), 0.8);
  cv::Mat noise(size, CV_32F);
  rng.fill(noise, cv::RNG::NORMAL, 0.0, 0.02);
  return strip + noise;
}

// Cells cut from a strip of other strokes, blurred like the reference cells.
std::vector<cv::Mat> inkCells(int count, cv::Size size, unsigned seed) {
  const cv::Mat source = inkStrip(cv::Size(size.width * count + 7, size.height + 5), seed, 0.0f);
  std::vector<cv::Mat> cells;
  for (int g = 0; g < count; ++g) cells.push_back(source(cv::Rect(g * size.width + g % 7, g % 5, size.width, size.height)).clone());
  return cells;
}

// The normalised correlation coefficient at one place, summed in doubles.
double exactScore(const cv::Mat& strip, const cv::Mat& cell, int x, int y) {
  const double n = static_cast<double>(cell.total());
  double ss = 0, tt = 0, st = 0, sSum = 0, tSum = 0;
  for (int ty = 0; ty < cell.rows; ++ty)
    for (int tx = 0; tx < cell.cols; ++tx) {
      const double s = strip.at<float>(y + ty, x + tx), t = cell.at<float>(ty, tx);
      sSum += s;
      tSum += t;
      ss += s * s;
      tt += t * t;
      st += s * t;
    }
  const double num = st - sSum * tSum / n;
  const double den = std::sqrt((ss - sSum * sSum / n) * (tt - tSum * tSum / n));
  return den > 0 ? num / den : 0.0;
}

struct Case {
  std::string name;
  cv::Size strip;
  cv::Size cell;
  int cells;
  float ground;  // the strip's ground ink
};

class CellMatchingCase : public ::testing::TestWithParam<Case> {};

// Every cell's map against the library's and against sums in doubles, on
// both paths, and the two paths against each other.
TEST_P(CellMatchingCase, MapsAreTheLibrarysScores) {
  const Case& c = GetParam();
  // A view into a wider image: the strip's rows are not contiguous.
  const cv::Mat wide = inkStrip(cv::Size(c.strip.width + 9, c.strip.height), 7, c.ground);
  const cv::Mat strip = wide(cv::Rect(4, 0, c.strip.width, c.strip.height));
  const std::vector<cv::Mat> cells = inkCells(c.cells, c.cell, 11);
  const int rows = strip.rows - c.cell.height + 1, cols = strip.cols - c.cell.width + 1;
  cv::Mat best, plain;
  ASSERT_TRUE(matchCells(strip, cells, best, CellSums::Best));
  ASSERT_TRUE(matchCells(strip, cells, plain, CellSums::Plain));
  ASSERT_EQ(best.size(), cv::Size(cols, rows * c.cells));
  ASSERT_EQ(plain.size(), best.size());
  ASSERT_EQ(best.type(), CV_32F);
  for (int g = 0; g < c.cells; ++g) {
    cv::Mat library;
    cv::matchTemplate(strip, cells[static_cast<size_t>(g)], library, cv::TM_CCOEFF_NORMED);
    ASSERT_EQ(library.size(), cv::Size(cols, rows));
    for (const cv::Mat* maps : {&best, &plain}) {
      const cv::Mat map = maps->rowRange(g * rows, (g + 1) * rows);
      EXPECT_LT(cv::norm(map, library, cv::NORM_INF), 1e-5) << "cell " << g;
      for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; x += 5)
          ASSERT_NEAR(map.at<float>(y, x), exactScore(strip, cells[static_cast<size_t>(g)], x, y), 1e-5)
              << "cell " << g << " at " << x << "," << y;
    }
  }
  EXPECT_LT(cv::norm(best, plain, cv::NORM_INF), 1e-5);
}

// Of each cell, its best score over the rows at every column, as the
// reader took it from the maps: bit for bit, on both paths. A best begun at
// 0 rather than -1, or rows of one cell taken for another's, would differ
// (the strips hold columns where every row of a cell scores below 0).
TEST_P(CellMatchingCase, BestScoresAreTheMapsBestOverRows) {
  const Case& c = GetParam();
  const cv::Mat wide = inkStrip(cv::Size(c.strip.width + 9, c.strip.height), 7, c.ground);
  const cv::Mat strip = wide(cv::Rect(4, 0, c.strip.width, c.strip.height));
  std::vector<cv::Mat> cells = inkCells(c.cells, c.cell, 11);
  if (c.cells > 2) cells[2].setTo(0.3f);  // a flat cell scores 1 everywhere
  const int rows = strip.rows - c.cell.height + 1, cols = strip.cols - c.cell.width + 1;
  bool belowZero = false;
  for (const CellSums path : {CellSums::Best, CellSums::Plain}) {
    cv::Mat maps;
    ASSERT_TRUE(matchCells(strip, cells, maps, path));
    std::vector<std::vector<float>> best{{7.0f}};
    ASSERT_TRUE(bestCellScores(strip, cells, best, path));
    ASSERT_EQ(best.size(), cells.size());
    for (int g = 0; g < c.cells; ++g) {
      std::vector<float> want(static_cast<size_t>(cols), -1.0f);
      for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
          const float v = maps.at<float>(g * rows + y, x);
          if (std::isfinite(v)) want[static_cast<size_t>(x)] = std::max(want[static_cast<size_t>(x)], v);
        }
      const std::vector<float>& got = best[static_cast<size_t>(g)];
      ASSERT_EQ(got.size(), want.size()) << "cell " << g;
      EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size() * sizeof(float)), 0) << "cell " << g;
      for (const float v : want) belowZero = belowZero || v < 0;
    }
  }
  if (c.cells > 2 && c.strip.width > 2 * c.cell.width) EXPECT_TRUE(belowZero);
}

// A last group of one cell is summed alone, several blocks of columns at a
// time: its maps are bit for bit those the cell gets summed among four (the
// same cells with copies of others after it), on strips of one block, of a
// few and of many. Products added in another order, or another cell's
// weights, would give other bits.
TEST(CellMatching, ALastCellAloneScoresAsInAGroupOfFour) {
  struct Alone {
    const char* name;
    cv::Size strip, cell;
    int cells;  // one past a whole number of groups of four
  };
  const Alone cases[] = {
      {"one cell, one block", {9, 6}, {3, 5}, 1},
      {"five cells, blocks past four", {101, 19}, {16, 12}, 5},
      {"a line of cells", {418, 24}, {12, 17}, 37},
      {"one cell, exactly four blocks", {74, 20}, {11, 14}, 1},
  };
  for (const Alone& c : cases) {
    SCOPED_TRACE(c.name);
    const cv::Mat strip = inkStrip(c.strip, 13, 0.05f);
    const std::vector<cv::Mat> cells = inkCells(c.cells, c.cell, 17);
    std::vector<cv::Mat> padded = cells;
    while (padded.size() % 4 != 0) padded.push_back(cells[padded.size() % cells.size()]);
    cv::Mat alone, grouped;
    ASSERT_TRUE(matchCells(strip, cells, alone));
    ASSERT_TRUE(matchCells(strip, padded, grouped));
    const int rows = strip.rows - c.cell.height + 1;
    const cv::Mat mine = alone.rowRange((c.cells - 1) * rows, c.cells * rows);
    const cv::Mat amongFour = grouped.rowRange((c.cells - 1) * rows, c.cells * rows);
    ASSERT_EQ(mine.size(), amongFour.size());
    for (int y = 0; y < rows; ++y)
      EXPECT_EQ(std::memcmp(mine.ptr(y), amongFour.ptr(y), mine.cols * sizeof(float)), 0) << "row " << y;
    // The cells before it, summed in whole groups, are unchanged too.
    EXPECT_EQ(cv::norm(alone.rowRange(0, (c.cells - 1) * rows), grouped.rowRange(0, (c.cells - 1) * rows),
                       cv::NORM_INF),
              0.0);
  }
}

// A row of scores normalised four places at a time is bit for bit the row
// normalised one place at a time as the library does it, on rows whose
// lengths do and do not fill the vectors, with places on the spread, just
// within and past it, up to an eighth past it either sign, beyond, on flat
// windows (no spread) and at a signed zero.
TEST(CellMatching, RowsNormaliseAsOnePlaceAtATime) {
  auto oneAtATime = [](float sum, double back, double spread, double norm) {
    double num = sum + back;
    const double t = spread * norm;
    if (std::fabs(num) < t)
      num /= t;
    else if (std::fabs(num) < t * 1.125)
      num = num > 0 ? 1 : -1;
    else
      num = 0;
    return static_cast<float>(num);
  };
  cv::RNG rng(29);
  const double norm = 3.7;
  for (const int cols : {1, 3, 4, 7, 33, 64}) {
    SCOPED_TRACE(cols);
    std::vector<float> sums(static_cast<size_t>(cols));
    std::vector<double> spread(static_cast<size_t>(cols));
    const double back = rng.uniform(-0.5, 0.5);
    for (int x = 0; x < cols; ++x) {
      const double t = rng.uniform(0.1, 4.0);
      spread[static_cast<size_t>(x)] = t / norm;
      const double tt = spread[static_cast<size_t>(x)] * norm;
      double num = 0;
      switch (x % 8) {
        case 0: num = rng.uniform(-tt, tt); break;              // within
        case 1: num = tt; break;                                // on the spread
        case 2: num = -std::nextafter(tt, 0.0); break;          // just within
        case 3: num = tt * 1.06; break;                         // past it
        case 4: num = -tt * 1.1; break;                         // past it, below
        case 5: num = tt * 1.125 * (x % 16 < 8 ? 1 : -1); break;  // an eighth past
        case 6: num = tt * rng.uniform(1.2, 9.0); break;        // beyond
        case 7: spread[static_cast<size_t>(x)] = 0.0; num = x % 16 < 8 ? 0.0 : 0.25; break;  // flat window
      }
      sums[static_cast<size_t>(x)] = static_cast<float>(num - back);
    }
    if (cols > 2) {
      sums[2] = -0.0f;  // a signed zero (back 0 below keeps its sign)
    }
    for (const double b : {back, 0.0}) {
      std::vector<float> want(static_cast<size_t>(cols));
      for (int x = 0; x < cols; ++x)
        want[static_cast<size_t>(x)] = oneAtATime(sums[static_cast<size_t>(x)], b, spread[static_cast<size_t>(x)], norm);
      for (const CellSums path : {CellSums::Best, CellSums::Plain}) {
        std::vector<float> got(static_cast<size_t>(cols), 42.0f);
        normaliseCellRow(sums.data(), b, spread.data(), norm, cols, got.data(), path);
        EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size() * sizeof(float)), 0)
            << (path == CellSums::Best ? "best" : "plain") << " back " << b;
      }
    }
  }
}

// Cells that matchCells refuses leave no best scores.
TEST(CellMatching, RefusedCellsLeaveNoBestScores) {
  const cv::Mat strip = inkStrip(cv::Size(40, 12), 1, 0.0f);
  std::vector<std::vector<float>> best{{1.0f}};
  EXPECT_FALSE(bestCellScores(strip, {cv::Mat(13, 8, CV_32F, cv::Scalar(0.5))}, best));
  EXPECT_TRUE(best.empty());
  best = {{1.0f}};
  EXPECT_FALSE(bestCellScores(strip, {}, best));
  EXPECT_TRUE(best.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, CellMatchingCase,
    ::testing::Values(Case{"LineOfReferenceCells", {418, 24}, {12, 17}, 37, 0.0f},
                      Case{"FillerJudgedOnGreyGround", {25, 22}, {14, 15}, 27, 0.45f},
                      Case{"OneCellNarrowerThanABlock", {9, 6}, {3, 5}, 1, 0.1f},
                      Case{"CellAsLargeAsTheStrip", {13, 17}, {13, 17}, 6, 0.2f},
                      Case{"ColumnsPastManyBlocks", {101, 19}, {16, 12}, 5, 0.0f}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// A flat window scores 0 and a flat cell 1 everywhere, as in the library.
TEST(CellMatching, FlatWindowsAndFlatCellsScoreAsTheLibrary) {
  cv::Mat strip = inkStrip(cv::Size(80, 20), 3, 0.0f);
  strip.colRange(30, 60).setTo(0.25f);
  std::vector<cv::Mat> cells = inkCells(3, cv::Size(10, 14), 5);
  cells[1].setTo(0.6f);
  cv::Mat maps;
  ASSERT_TRUE(matchCells(strip, cells, maps));
  const int rows = strip.rows - 14 + 1;
  for (int g = 0; g < 3; ++g) {
    cv::Mat library;
    cv::matchTemplate(strip, cells[static_cast<size_t>(g)], library, cv::TM_CCOEFF_NORMED);
    const cv::Mat map = maps.rowRange(g * rows, (g + 1) * rows);
    EXPECT_LT(cv::norm(map, library, cv::NORM_INF), 1e-5) << "cell " << g;
  }
  // Windows wholly in the flat columns.
  for (int x = 30; x + 10 <= 60; ++x) EXPECT_EQ(maps.at<float>(0, x), 0.0f) << x;
  EXPECT_EQ(cv::countNonZero(maps.rowRange(rows, 2 * rows) != 1.0f), 0);
}

// Cells that do not fit the strip, of mixed sizes or not float are refused.
TEST(CellMatching, CellsThatDoNotFitAreRefused) {
  const cv::Mat strip = inkStrip(cv::Size(40, 12), 1, 0.0f);
  const cv::Mat cell = inkCells(1, cv::Size(8, 10), 2).front();
  struct Refusal {
    const char* name;
    cv::Mat strip;
    std::vector<cv::Mat> cells;
  };
  cv::Mat byteStrip;
  strip.convertTo(byteStrip, CV_8U, 255.0);
  cv::Mat byteCell;
  cell.convertTo(byteCell, CV_8U, 255.0);
  const std::vector<Refusal> refusals{
      {"no cells", strip, {}},
      {"empty strip", cv::Mat(), {cell}},
      {"cell taller than the strip", strip, {cv::Mat(13, 8, CV_32F, cv::Scalar(0.5))}},
      {"cell wider than the strip", strip, {cv::Mat(10, 41, CV_32F, cv::Scalar(0.5))}},
      {"cells of two sizes", strip, {cell, cv::Mat(10, 9, CV_32F, cv::Scalar(0.5))}},
      {"byte strip", byteStrip, {cell}},
      {"byte cell", strip, {byteCell}},
  };
  for (const Refusal& r : refusals) {
    cv::Mat maps(3, 3, CV_32F);
    EXPECT_FALSE(matchCells(r.strip, r.cells, maps)) << r.name;
    EXPECT_TRUE(maps.empty()) << r.name;
  }
}

}  // namespace

// Polynomial filtering, single-node interpolation, line completion, node
// spacing and the placement of the expected block.
#include <gtest/gtest.h>

#include <cmath>

#include "calibration/geometry/NodeGrid.h"

using calibration::NodeGrid;

namespace {

// A gently curved board: node (c, r) near (x0 + c * step, y0 + r * step).
NodeGrid curved(int32_t cols, int32_t rows, float step = 20.0f) {
  NodeGrid g;
  EXPECT_EQ(g.allocate(cols, rows), 0);
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) {
      const float x = 30.0f + c * step + 0.002f * (r - rows / 2.0f) * (r - rows / 2.0f) * step;
      const float y = 40.0f + r * step + 0.003f * (c - cols / 2.0f) * (c - cols / 2.0f) * step;
      g.at(c, r) = cv::Point2f(x, y);
    }
  return g;
}

void miss(NodeGrid& g, int32_t c, int32_t r) { g.at(c, r) = cv::Point2f(-1, -1); }

}  // namespace

TEST(NodeGridFiltersTest, FilterRemovesAStrayNodeOnly) {
  NodeGrid g = curved(12, 10);
  g.at(5, 4).x += 15.0f;
  ASSERT_EQ(g.filterByPolynomials(3, 3, cv::Point2f(5.0f, 5.0f)), 0);
  EXPECT_EQ(g.at(5, 4), cv::Point2f(-1, -1));
  int32_t missing = 0;
  for (const auto& p : g.points) missing += p.x == -1.0f ? 1 : 0;
  EXPECT_EQ(missing, 1);
}

TEST(NodeGridFiltersTest, RowFitDecidesOnEqualSampleCounts) {
  // A square grid: every row and column has the same count, so rows judge.
  // The node strays in y only, which its row polynomial sees and its column
  // polynomial would absorb less well; removed either way by the row.
  NodeGrid g = curved(10, 10);
  g.at(4, 4).y += 5.0f;
  ASSERT_EQ(g.filterByPolynomials(2, 2, cv::Point2f(20.0f, 2.0f)), 0);
  EXPECT_EQ(g.at(4, 4).x, -1.0f);
  // With an allowance in y above the stray, the row keeps it.
  NodeGrid h = curved(10, 10);
  h.at(4, 4).y += 5.0f;
  ASSERT_EQ(h.filterByPolynomials(2, 2, cv::Point2f(20.0f, 20.0f)), 0);
  EXPECT_NE(h.at(4, 4).x, -1.0f);
}

TEST(NodeGridFiltersTest, FilterFailsWithoutAUsableFit) {
  NodeGrid g = curved(4, 4);
  for (int32_t r = 0; r < 4; ++r)
    for (int32_t c = 0; c < 4; ++c)
      if (!(r == 1 && c == 1) && !(r == 2 && c == 2)) miss(g, c, r);
  // Node (1, 1) is alone on its row and column: no fit of degree 2.
  EXPECT_EQ(g.filterByPolynomials(2, 2, cv::Point2f(3, 3)), 1);
}

TEST(NodeGridFiltersTest, InterpolationAlongADirection) {
  NodeGrid g = curved(10, 3);
  miss(g, 4, 1);
  miss(g, 5, 1);
  miss(g, 6, 1);
  cv::Point2f p;
  int32_t span = 0;
  // Forward (dc = -1) the nearest present node is (3, 1) at 1, backward (7, 1) at 3.
  ASSERT_EQ(calibration::interpolateAlongDirection(g, 4, 1, 4, -1, 0, p, span), 0);
  EXPECT_EQ(span, 4);
  const cv::Point2f expected = g.at(3, 1) + (g.at(7, 1) - g.at(3, 1)) * 0.25f;
  EXPECT_NEAR(p.x, expected.x, 1e-4);
  EXPECT_NEAR(p.y, expected.y, 1e-4);
  EXPECT_EQ(calibration::interpolateAlongDirection(g, 4, 1, 3, -1, 0, p, span), 1);
  EXPECT_EQ(calibration::interpolateAlongDirection(g, 4, 1, 1, -1, 0, p, span), 1);
  // The grid edge: nothing beyond column 0.
  EXPECT_EQ(calibration::interpolateAlongDirection(g, 0, 0, 5, -1, 0, p, span), 1);
}

TEST(NodeGridFiltersTest, ApproximationFillsAGapOfThreeInOnePass) {
  NodeGrid g = curved(10, 1);
  const NodeGrid truth = curved(10, 1);
  miss(g, 4, 0);
  miss(g, 5, 0);
  miss(g, 6, 0);
  int32_t created = 0;
  ASSERT_EQ(g.approximateEachPoint(4, &created), 0);
  EXPECT_EQ(created, 3);
  for (int32_t c = 4; c <= 6; ++c) EXPECT_NEAR(g.at(c, 0).x, truth.at(c, 0).x, 0.5f) << c;

  NodeGrid four = curved(10, 1);
  for (int32_t c = 3; c <= 6; ++c) miss(four, c, 0);
  ASSERT_EQ(four.approximateEachPoint(4, &created), 0);
  EXPECT_EQ(created, 0);
}

TEST(NodeGridFiltersTest, ApproximationWeighsLinesByTheirSpan) {
  NodeGrid g = curved(7, 7);
  const NodeGrid truth = curved(7, 7);
  miss(g, 3, 3);
  int32_t created = 0;
  ASSERT_EQ(g.approximateEachPoint(3, &created), 0);
  EXPECT_EQ(created, 1);
  EXPECT_NEAR(g.at(3, 3).x, truth.at(3, 3).x, 0.3f);
  EXPECT_NEAR(g.at(3, 3).y, truth.at(3, 3).y, 0.3f);
}

TEST(NodeGridFiltersTest, LineCompletionFillsMarginsWithPropagation) {
  const NodeGrid truth = curved(14, 12);
  NodeGrid g;
  g.copyFrom(truth);
  for (int32_t c = 0; c < 14; ++c) {
    miss(g, c, 0);
    miss(g, c, 11);
  }
  for (int32_t r = 0; r < 12; ++r) {
    miss(g, 0, r);
    miss(g, 13, r);
  }
  miss(g, 6, 6);
  NodeGrid without;
  without.copyFrom(g);
  EXPECT_EQ(without.approximateAlongLines(3, 3, 0.6f, false), 1);
  EXPECT_EQ(without.at(0, 0).x, -1.0f);
  EXPECT_NEAR(without.at(6, 6).x, truth.at(6, 6).x, 0.01f);
  ASSERT_EQ(g.approximateAlongLines(3, 3, 0.6f, true), 0);
  for (int32_t i = 0; i < g.count; ++i) {
    EXPECT_NEAR(g.points[i].x, truth.points[i].x, 0.05f) << i;
    EXPECT_NEAR(g.points[i].y, truth.points[i].y, 0.05f) << i;
  }
}

TEST(NodeGridFiltersTest, LineCompletionThresholdAboveOneChangesNothing) {
  NodeGrid g = curved(6, 6);
  miss(g, 2, 2);
  EXPECT_EQ(g.approximateAlongLines(2, 2, 1.5f, true), 1);
  EXPECT_EQ(g.at(2, 2).x, -1.0f);
  // A grid without gaps: every line is done at once.
  NodeGrid full = curved(6, 6);
  EXPECT_EQ(full.approximateAlongLines(2, 2, 0.5f, true), 0);
}

TEST(NodeGridFiltersTest, SpacingBoundsFromTheNodeCount) {
  NodeGrid g = curved(12, 12, 20.0f);
  cv::Point2f spacing(0, 0);
  ASSERT_EQ(g.measureSpacing(cv::Rect(2, 2, 8, 8), spacing, nullptr, 0.85f, 0.9f), 0);
  EXPECT_NEAR(spacing.x, 20.0f, 0.2f);
  EXPECT_NEAR(spacing.y, 20.0f, 0.2f);
  // Four nodes wide with b = 0.5: trunc(4 * 0.5 - 3) = -1 as unsigned, no segment counts.
  EXPECT_EQ(g.measureSpacing(cv::Rect(2, 2, 4, 4), spacing, nullptr, 0.5f, 0.5f), 1);
  // Three nodes with b = 0.9: bound 0, every segment counts, but mean steps 2 < 3.
  EXPECT_EQ(g.measureSpacing(cv::Rect(2, 2, 3, 3), spacing, nullptr, 0.5f, 0.9f), 1);
  // No present node: no segment.
  NodeGrid empty;
  empty.allocate(5, 5);
  empty.clearPoints();
  EXPECT_EQ(empty.measureSpacing(cv::Rect(0, 0, 5, 5), spacing, nullptr, 0.5f, 0.5f), 1);
}

// The bounds take the fractions' decimal values: n·a − 3 and trunc(n·b − 3)
// are whole numbers here, and a value equal to a bound is on its side.
TEST(NodeGridFiltersTest, SpacingBoundsAtTheirExactValues) {
  struct Case {
    const char* name;
    int32_t n;        // the rectangle's width and height in nodes
    int32_t step;     // index distance of the four corner nodes
    float pitch;      // pixels between neighbouring nodes
    float a, b;
    int32_t result;
  } cases[] = {
      // 20 · 0.85 − 3 = 14: a mean of 14 steps is not below it.
      {"mean steps equal to n·a − 3", 20, 14, 20.0f, 0.85f, 0.9f, 0},
      {"mean steps one below n·a − 3", 20, 13, 20.0f, 0.85f, 0.9f, 1},
      // trunc(10 · 0.9 − 3) = 6: a length of 6 pixels does not exceed it.
      {"lengths equal to trunc(n·b − 3)", 10, 6, 1.0f, 0.5f, 0.9f, 1},
      {"lengths above trunc(n·b − 3)", 10, 6, 1.2f, 0.5f, 0.9f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeGrid g;
    ASSERT_EQ(g.allocate(c.n, c.n), 0);
    g.clearPoints();
    for (int32_t r : {0, c.step})
      for (int32_t k : {0, c.step}) g.at(k, r) = cv::Point2f(50 + c.pitch * k, 50 + c.pitch * r);
    cv::Point2f spacing(0, 0);
    EXPECT_EQ(g.measureSpacing(cv::Rect(0, 0, c.n, c.n), spacing, nullptr, c.a, c.b), c.result);
    if (c.result == 0) EXPECT_NEAR(spacing.x, c.pitch, 1e-4);
  }
}

TEST(NodeGridFiltersTest, SpacingAngleOnlyWhenZeroOnEntry) {
  NodeGrid g;
  ASSERT_EQ(g.allocate(12, 12), 0);
  const float a = 0.05f;
  for (int32_t r = 0; r < 12; ++r)
    for (int32_t c = 0; c < 12; ++c)
      g.at(c, r) = cv::Point2f(100 + 20 * (c * std::cos(a) - r * std::sin(a)), 100 + 20 * (c * std::sin(a) + r * std::cos(a)));
  cv::Point2f spacing;
  float angle = 0.0f;
  ASSERT_EQ(g.measureSpacing(cv::Rect(0, 0, 12, 12), spacing, &angle, 0.5f, 0.5f), 0);
  EXPECT_NEAR(angle, a, 1e-3);
  float kept = 0.3f;
  ASSERT_EQ(g.measureSpacing(cv::Rect(0, 0, 12, 12), spacing, &kept, 0.5f, 0.5f), 0);
  EXPECT_EQ(kept, 0.3f);
}

TEST(NodeGridFiltersTest, BlockPlacement) {
  NodeGrid g;
  ASSERT_EQ(g.allocate(10, 8), 0);
  g.clearPoints();
  // Nodes found in columns 2..8 and rows 1..6, weight 0.9.
  for (int32_t r = 1; r <= 6; ++r)
    for (int32_t c = 2; c <= 8; ++c) {
      g.at(c, r) = cv::Point2f(c * 10.0f, r * 10.0f);
      g.weightAt(c, r) = 0.9f;
    }
  EXPECT_EQ(g.placeBlockByCounts(5, 4, 1), cv::Rect(2, 3, 5, 4));  // equal row sums: the last window
  EXPECT_EQ(g.placeBlockByCounts(5, 4, 2), cv::Rect(4, 3, 5, 4));  // ends at the last filled column
  EXPECT_EQ(g.placeBlockByWeights(7, 6), cv::Rect(2, 1, 7, 6));
}

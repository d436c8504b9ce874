// Map transformation: building from node grids, the step and cut rule,
// scaling, point mapping and work-mode keys.
#include <gtest/gtest.h>

#include <limits>

#include "calibration/geometry/MapTransformation.h"

using calibration::CMapTransformation2;
using calibration::NodeGrid;
using calibration::trQuad;

namespace {

NodeGrid lattice(int32_t cols, int32_t rows, float x0, float y0, float dx, float dy) {
  NodeGrid g;
  EXPECT_EQ(g.allocate(cols, rows), 0);
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) g.at(c, r) = cv::Point2f(x0 + c * dx, y0 + r * dy);
  return g;
}

}  // namespace

TEST(MapTransformationTest, GridWithMarginsOnAllSides) {
  const NodeGrid g = lattice(12, 10, -50, -50, 100, 100);
  CMapTransformation2 map;
  float step = 0.0f;
  ASSERT_EQ(map.init(g, step, cv::Size(1000, 800)), 0);
  EXPECT_FLOAT_EQ(step, 100.0f);
  EXPECT_FLOAT_EQ(map.border.left, 0.5f);
  EXPECT_FLOAT_EQ(map.border.right, 0.5f);
  EXPECT_FLOAT_EQ(map.border.top, 0.5f);
  EXPECT_FLOAT_EQ(map.border.bottom, 0.5f);
  ASSERT_EQ(map.quads.size(), 11u * 9u);
  EXPECT_EQ(map.validQuads.size(), map.quads.size());
  EXPECT_EQ(map.quads[0].vTarget[0], cv::Point2f(0, 0));
  EXPECT_EQ(map.quads[0].vReal[0], cv::Point2f(0, 0));
  EXPECT_EQ(map.quads.back().vTarget[2], cv::Point2f(1000, 800));
  EXPECT_EQ(map.correctedRect, (std::array<int32_t, 4>{0, 800, 1000, 0}));
  EXPECT_EQ(map.cameraRect, (std::array<int32_t, 4>{0, 800, 1000, 0}));
  // The pitch rectangle (4, 3, 4, 3) is three rows high: its columns are too
  // short to measure and count as 0, so the pitch is half the row spacing.
  EXPECT_NEAR(map.nodePitch, 50.0f, 1e-3);
  // A regular grid with the image's own pitch maps every point onto itself.
  for (const cv::Point2f p : {cv::Point2f(333, 444), cv::Point2f(5, 795), cv::Point2f(999, 1)}) {
    cv::Point2f out, back;
    ASSERT_EQ(map.pointFromReal(p, out), 0);
    EXPECT_NEAR(out.x, p.x, 1e-2);
    EXPECT_NEAR(out.y, p.y, 1e-2);
    ASSERT_EQ(map.pointToReal(out, back), 0);
    EXPECT_NEAR(back.x, p.x, 1e-2);
  }
}

TEST(MapTransformationTest, StepChoiceAndCutRule) {
  // 10 cells across a width of 100 (sx = 10), 10 down a height of 120 (sy = 12).
  const NodeGrid g = lattice(12, 12, -5, -6, 10, 12);
  const cv::Size size(100, 120);
  {
    CMapTransformation2 map;
    map.cutRule = true;
    float step = 0.0f;
    ASSERT_EQ(map.init(g, step, size), 0);
    EXPECT_FLOAT_EQ(step, 12.0f);
    // Excess 10 - 100 / 12 cut equally: both sides keep 2/3 of a cell.
    EXPECT_NEAR(map.border.left, 2.0f / 3.0f, 1e-5);
    EXPECT_NEAR(map.border.right, 2.0f / 3.0f, 1e-5);
    EXPECT_NEAR(map.border.top, 0.5f, 1e-5);
  }
  {
    CMapTransformation2 map;
    float step = 0.0f;
    ASSERT_EQ(map.init(g, step, size), 0);
    EXPECT_FLOAT_EQ(step, 10.0f);
    EXPECT_FLOAT_EQ(map.border.left, 0.5f);
  }
  {
    // The left line's share is 2.5 cells: limited to the largest fraction 1.
    const NodeGrid inside = lattice(8, 8, 15, 15, 10, 10);
    CMapTransformation2 map;
    float step = 0.0f;
    ASSERT_EQ(map.init(inside, step, cv::Size(100, 100)), 0);
    EXPECT_FLOAT_EQ(map.border.left, 1.0f);
  }
  {
    CMapTransformation2 map;
    float step = 15.0f;
    ASSERT_EQ(map.init(g, step, size), 0);
    EXPECT_FLOAT_EQ(step, 15.0f);
    EXPECT_FLOAT_EQ(map.step, 15.0f);
  }
}

TEST(MapTransformationTest, BuildFailures) {
  CMapTransformation2 map;
  map.width = 7;
  float step = 0.0f;
  NodeGrid none;
  EXPECT_EQ(map.init(none, step, cv::Size(100, 100)), 1);
  EXPECT_EQ(map.width, 7);
  // Every column has a marked node left of the image: no left line, so the
  // block would start at column -1.
  NodeGrid sheared = lattice(6, 6, 20, 10, 10, 10);
  for (int32_t c = 0; c < 6; ++c) sheared.at(c, 0).x = -1.0f - 0.5f * c;
  EXPECT_EQ(map.init(sheared, step, cv::Size(200, 200)), 1);
  EXPECT_EQ(map.width, 7);
  // Likewise a grid wholly outside the image.
  const NodeGrid away = lattice(5, 5, 500, 500, 10, 10);
  EXPECT_EQ(map.init(away, step, cv::Size(100, 100)), 1);
}

TEST(MapTransformationTest, QuadsOutsideTheImageGetNoMatrix) {
  CMapTransformation2 map;
  map.width = 100;
  map.height = 100;
  trQuad inside, negative, wide;
  inside.vReal = inside.vTarget = {cv::Point2f(0, 0), cv::Point2f(10, 0), cv::Point2f(10, 10), cv::Point2f(0, 10)};
  negative = inside;
  negative.vReal[0].x = -0.5f;
  wide = inside;
  wide.vTarget[1].x = 100.5f;
  map.quads = {inside, negative, wide, inside};
  ASSERT_EQ(map.calcQuadTransforms(), 0);
  EXPECT_EQ(map.validQuads, (std::vector<int32_t>{0, 3}));
  ASSERT_EQ(map.matrices.size(), 4u);
  EXPECT_TRUE(map.matrices[1].empty());
  EXPECT_FALSE(map.matrices[0].empty());
}

TEST(MapTransformationTest, ScalingDoublesEveryCorner) {
  const NodeGrid g = lattice(18, 14, -40, -40, 100, 100);
  CMapTransformation2 map;
  float step = 0.0f;
  ASSERT_EQ(map.init(g, step, cv::Size(1600, 1200)), 0);
  CMapTransformation2 big;
  ASSERT_EQ(map.scaled(2.0, big), 0);
  EXPECT_EQ(big.width, 3200);
  EXPECT_EQ(big.height, 2400);
  EXPECT_EQ(big.step, map.step);
  EXPECT_EQ(big.cameraRect, map.cameraRect);
  ASSERT_EQ(big.quads.size(), map.quads.size());
  for (size_t i = 0; i < map.quads.size(); ++i)
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(big.quads[i].vReal[k], map.quads[i].vReal[k] * 2.0f);
      EXPECT_EQ(big.quads[i].vTarget[k], map.quads[i].vTarget[k] * 2.0f);
    }
  EXPECT_EQ(big.validQuads, map.validQuads);
}

TEST(MapTransformationTest, PointMappingPicksTheFirstOrNearestQuad) {
  CMapTransformation2 map;
  trQuad a, b;
  a.vReal = a.vTarget = {cv::Point2f(0, 0), cv::Point2f(10, 0), cv::Point2f(10, 10), cv::Point2f(0, 10)};
  b.vReal = {cv::Point2f(10, 0), cv::Point2f(20, 0), cv::Point2f(20, 10), cv::Point2f(10, 10)};
  b.vTarget = {cv::Point2f(12, 0), cv::Point2f(32, 0), cv::Point2f(32, 10), cv::Point2f(12, 10)};
  cv::Point2f out(-7, -7);
  ASSERT_EQ(map.pointFromReal(cv::Point2f(1, 1), out), 0);
  EXPECT_EQ(out, cv::Point2f(-7, -7));  // no quads: untouched
  map.quads = {a, b};
  const struct {
    cv::Point2f in, expected;
  } cases[] = {
      {{10, 5}, {10, 5}},  // the shared edge belongs to the first quad
      {{15, 5}, {22, 5}},  // inside the second
      {{25, 5}, {42, 5}},  // outside both: the second's corner mean is nearer
      {{-3, 5}, {-3, 5}},  // outside both: the first is nearer
  };
  for (const auto& c : cases) {
    ASSERT_EQ(map.pointFromReal(c.in, out), 0);
    EXPECT_NEAR(out.x, c.expected.x, 1e-3) << c.in.x;
    EXPECT_NEAR(out.y, c.expected.y, 1e-3) << c.in.x;
  }
  ASSERT_EQ(map.pointToReal(cv::Point2f(22, 5), out), 0);
  EXPECT_NEAR(out.x, 15.0f, 1e-3);
}

TEST(MapTransformationTest, WorkModeKeys) {
  const std::vector<calibration::WorkModeKey> keys = {{1, 2, 3, 4}, {1, 2, 5, 6}, {7, 8, 9, 10}};
  const struct {
    int32_t a, b, c, d, expected;
  } cases[] = {{1, 2, -1, 0, 1}, {1, 2, 0, -1, 1}, {9, 9, -1, -1, 0}, {7, 8, -1, 3, 2},
               {1, 2, 5, 6, 1}, {1, 2, 3, 4, 0}, {1, 2, 3, 5, -1}};
  for (const auto& c : cases)
    EXPECT_EQ(calibration::findWorkModeKey(keys, c.a, c.b, c.c, c.d), c.expected) << c.a << c.b << c.c << c.d;
  EXPECT_EQ(calibration::findWorkModeKey({}, 1, 2, -1, -1), 0);
}

TEST(MapTransformationTest, CornersThatAreNotNumbersAreNeverUsed) {
  CMapTransformation2 map;
  map.width = map.height = 100;
  trQuad bad;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  bad.vReal = {cv::Point2f(nan, 0), cv::Point2f(10, 0), cv::Point2f(10, nan), cv::Point2f(0, 10)};
  bad.vTarget = bad.vReal;
  map.quads = {bad};
  ASSERT_EQ(map.calcQuadTransforms(), 0);
  EXPECT_TRUE(map.validQuads.empty());
  cv::Point2f out(-7, -7);
  EXPECT_EQ(map.pointFromReal(cv::Point2f(5, 5), out), 0);
  EXPECT_EQ(out, cv::Point2f(-7, -7));
  EXPECT_EQ(map.pointToReal(cv::Point2f(nan, 5), out), 0);
  EXPECT_EQ(out, cv::Point2f(-7, -7));
}

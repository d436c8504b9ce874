#include <gtest/gtest.h>

#include <cmath>

#include "docloc/pipeline/LineGeometry.h"

using namespace docloc;

namespace {

LineSegment seg(int x1, int y1, int x2, int y2, int origin = kSegmentPlain) {
  LineSegment s;
  s.x1 = x1;
  s.y1 = y1;
  s.x2 = x2;
  s.y2 = y2;
  s.origin = origin;
  return s;
}

LineGroup groupOf(std::vector<std::pair<float, float>> intervals) {
  LineGroup g;
  for (auto [a, b] : intervals) {
    LineSegment s;
    s.along1 = a;
    s.along2 = b;
    g.members.push_back(s);
  }
  return g;
}

}  // namespace

TEST(LineGeometry, ContoursBecomePolygonSidesNumberedPerSearch) {
  const std::vector<cv::Point> triangle{{0, 0}, {10, 0}, {0, 10}};
  const std::vector<cv::Point> square{{0, 0}, {50, 0}, {50, 50}, {0, 50}};
  const std::vector<cv::Point> line{{0, 0}, {10, 0}, {20, 0}, {30, 0}};
  std::vector<LineSegment> segments;
  SegmentContext context;
  contoursToSegments({triangle}, 1.0, segments, context);
  EXPECT_TRUE(segments.empty());
  EXPECT_EQ(context.contourNumber, 0);
  contoursToSegments({square, line}, 1.0, segments, context);
  ASSERT_EQ(segments.size(), 5u);  // four closed sides, then one side without closing
  EXPECT_EQ(segments[0].contourId, 1);
  EXPECT_EQ(segments[4].contourId, 2);
  EXPECT_EQ(segments[4].origin, kSegmentContourSide);
  EXPECT_EQ(segments[0].angle, 361.0);
  // A second search starts its own numbering.
  SegmentContext other;
  std::vector<LineSegment> again;
  contoursToSegments({square}, 1.0, again, other);
  EXPECT_EQ(again[0].contourId, 1);
}

TEST(LineGeometry, OrientationAndProjection) {
  std::vector<LineSegment> s{seg(5, 0, 5, 10), seg(10, 10, 0, 0), seg(0, 0, 10, 0)};
  orientSegments(s);
  EXPECT_DOUBLE_EQ(s[0].angle, 90.0);
  EXPECT_EQ(s[1].x1, 0);
  EXPECT_NEAR(s[1].angle, 45.0, 1e-9);
  EXPECT_DOUBLE_EQ(s[2].angle, 0.0);
  projectSegment(s[0], 0.0);  // runs across the reference: along is -90
  EXPECT_NEAR(s[0].along1, -10.0f, 1e-4);
  EXPECT_NEAR(s[0].along2, 0.0f, 1e-4);
  EXPECT_NEAR(s[0].offset1, 5.0f, 1e-4);
  EXPECT_NEAR(s[0].offset2, 5.0f, 1e-4);

  std::vector<LineSegment> longer, shorter;
  splitSegmentsByLength({seg(10, 0, 0, 0), seg(0, 0, 3, 4)}, 6.0f, longer, shorter);
  ASSERT_EQ(longer.size(), 1u);
  EXPECT_EQ(longer[0].x1, 0);
  EXPECT_FLOAT_EQ(shorter[0].length, 5.0f);
  std::vector<int32_t> far, near;
  splitSegmentsByAngle(s, 170.0, far, near);
  EXPECT_EQ(near, (std::vector<int32_t>{2}));
  EXPECT_EQ(far, (std::vector<int32_t>{0, 1}));
}

TEST(LineGeometry, CoverageIntervals) {
  const struct { std::vector<std::pair<float, float>> members; float gap; size_t intervals; float covered; } cases[] = {
      {{{0, 10}, {10, 20}}, 0, 1, 20}, {{{0, 10}, {14, 20}}, 5, 1, 20}, {{{0, 10}, {14, 20}}, 0, 2, 16},
      {{{5, 0}, {2, 8}}, 0, 1, 8}, {{}, 0, 0, 0}};
  for (const auto& c : cases) {
    LineGroup g = groupOf(c.members);
    buildCoverageIntervals(g, c.gap);
    EXPECT_EQ(g.coverage.size(), c.intervals);
    EXPECT_FLOAT_EQ(coveredLength(g, -100, 100), c.covered);
  }
  LineGroup g = groupOf({{0, 10}, {20, 30}});
  EXPECT_FLOAT_EQ(coveredLength(g, 5, 25), 10.0f);
  // Before `from`: 0..10 fully (10); the rest measured from `to` (30 - 25).
  EXPECT_FLOAT_EQ(overhangLength(g, 15, 25), 15.0f);
  EXPECT_FLOAT_EQ(overhangLength(g, 5, 30), 5.0f);
}

TEST(LineGeometry, GroupsOfSimilarSegments) {
  std::vector<LineSegment> s{seg(0, 0, 100, 0), seg(120, 1, 200, 1), seg(0, 50, 100, 50), seg(0, 2, 30, 2)};
  orientSegments(s);
  s[0].contourId = 4;
  s[1].contourId = 2;
  s[3].origin = kSegmentImageBorder;
  std::vector<LineGroup> groups;
  groupSimilarSegments(s, {0, 1, 2, 3}, 5.0f, groups, -1);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].members.size(), 3u);  // seed 0, then 1 and 3
  EXPECT_EQ(groups[0].contourIds, (std::vector<int32_t>{2, 4}));
  EXPECT_TRUE(groups[0].imageBorder);
  EXPECT_FALSE(groups[1].imageBorder);
  EXPECT_EQ(groups[0].coverage.size(), 2u);  // 0..100 and 120..200 (gap 20 > 5)
  EXPECT_NEAR(groups[0].coveredLength, 180.0f, 0.5f);
  groupSimilarSegments(s, {0, 1, 2, 3}, 5.0f, groups, 1);
  EXPECT_EQ(groups.size(), 1u);

  std::vector<LineGroup> many(40);
  for (size_t i = 0; i < many.size(); ++i) many[i].coverage = {{0.0f, static_cast<float>(i)}};
  std::vector<int32_t> picked;
  pickLongestGroups(many, 0, picked);
  ASSERT_EQ(picked.size(), 30u);
  EXPECT_EQ(picked[0], 39);
  picked.clear();
  pickLongestGroups(many, 35, picked);
  EXPECT_EQ(picked, (std::vector<int32_t>{39, 38, 37, 36, 35}));
}

TEST(LineGeometry, DominantDirections) {
  // Image borders only: no votes, angle 0, one group of the four borders.
  std::vector<LineSegment> borders{seg(0, 0, 99, 0, 2), seg(99, 0, 99, 49, 2), seg(0, 49, 99, 49, 2),
                                   seg(0, 0, 0, 49, 2)};
  std::vector<DirectionGroup> d;
  findDominantDirections(borders, 5.0f, 10.0f, d);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_FLOAT_EQ(d[0].angle, 0.0f);
  EXPECT_EQ(d[0].indices.size(), 4u);
  EXPECT_NEAR(d[0].totalLength, 2 * 99 + 2 * 49, 1e-3);
  // Contour sides turned by about 10 degrees win over the borders.
  std::vector<LineSegment> turned{seg(0, 0, 985, 174, kSegmentContourSide), seg(0, 0, -174, 985, kSegmentContourSide),
                                  seg(0, 0, 100, 0, 2)};
  float angle = 0;
  orientSegments(turned);
  dominantAngle(turned, {0, 1, 2}, 5.0f, angle);
  EXPECT_NEAR(angle, 10.0f, 0.6f);
}

TEST(LineGeometry, QuadrangleOperations) {
  float x = 0, y = 0;
  lineIntersection(seg(0, 0, 10, 10), seg(0, 10, 10, 0), x, y);
  EXPECT_FLOAT_EQ(x, 5.0f);
  EXPECT_FLOAT_EQ(y, 5.0f);
  lineIntersection(seg(0, 0, 10, 0), seg(0, 5, 10, 5), x, y);
  EXPECT_FLOAT_EQ(x, -1.0f);

  EXPECT_NEAR(maxCornerDeviation({0, 0}, {100, 0}, {100, 50}, {0, 50}), 0.0f, 1e-4);
  EXPECT_NEAR(maxCornerDeviation({0, 0}, {100, 0}, {110, 50}, {0, 50}), 11.31f, 0.01f);
  float maximum = 0, sum = 0;
  cornerAngleStats({0, 90, 180, 265}, maximum, sum);
  EXPECT_FLOAT_EQ(maximum, 5.0f);
  EXPECT_FLOAT_EQ(sum, 10.0f);

  float w = 0, h = 0;
  cv::Point2f centre;
  bool first = false, second = true;
  quadrangleMidlines({0, 0}, {0, 40}, {100, 40}, {100, 0}, w, h, centre, first, second);
  EXPECT_FLOAT_EQ(w, 40.0f);
  EXPECT_FLOAT_EQ(h, 100.0f);
  EXPECT_EQ(centre, cv::Point2f(50, 20));
  EXPECT_FALSE(first);
  EXPECT_FALSE(second);

  EXPECT_TRUE(segmentsCross({0, 0}, {10, 10}, {0, 10}, {10, 0}));
  EXPECT_TRUE(segmentsCross({0, 0}, {10, 10}, {10, 10}, {20, 0}));
  EXPECT_FALSE(segmentsCross({0, 0}, {10, 0}, {0, 5}, {10, 5}));
  const std::array<cv::Point2f, 4> quad{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
  EXPECT_TRUE(pointInQuadrangle(quad, {5, 5}));
  EXPECT_FALSE(pointInQuadrangle(quad, {15, 5}));
  EXPECT_TRUE(allPointsInside(quad, {{5, 5}, {10, 10}, {0, 3}}));
  EXPECT_FALSE(allPointsInside(quad, {{5, 5}, {11, 10}}));

  std::vector<LineSegment> sides;
  appendQuadrangleSides({0, 0}, {10, 0}, {0, 5}, {10, 5}, sides);
  ASSERT_EQ(sides.size(), 4u);
  EXPECT_EQ(sides[0].x1, 10);
  EXPECT_EQ(sides[2].y2, 5);
}

TEST(LineGeometry, ScaledPositions) {
  TBoundsResult p{};
  p.Width = 100;
  p.Height = 50;
  p.Center = {50, 25};
  p.LeftTop = {1, 2};
  p.RightBottom = {101, 52};
  p.Dpi = 1000;
  p.PhysicalDpi = 7;
  TBoundsResult q{};
  scaleBoundsResult(p, q, 2.0f, 0.0f);
  EXPECT_EQ(q.Width, 200);
  EXPECT_EQ(q.Height, 100);
  EXPECT_EQ(q.LeftTop.y, 4);
  EXPECT_EQ(q.RightBottom.x, 202);
  EXPECT_EQ(q.Dpi, 2000);
  EXPECT_EQ(q.PhysicalDpi, 7);
  scaleBoundsResult(p, q, 0.5f, 0.25f);
  EXPECT_EQ(q.Height, 12);
  EXPECT_EQ(q.Dpi, 375);
  const auto c = boundsResultCorners(p);
  EXPECT_EQ(c[0], cv::Point2f(1, 2));
  EXPECT_EQ(c[2], cv::Point2f(101, 52));
}

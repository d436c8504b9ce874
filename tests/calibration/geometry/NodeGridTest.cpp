// Node grid: allocation, copies, measures, extension tests, node restoring,
// border scaling and the packed form.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "calibration/geometry/NodeGrid.h"

using calibration::NodeGrid;

namespace {

// A regular grid: node (c, r) at (x0 + c * step, y0 + r * step).
NodeGrid regular(int32_t cols, int32_t rows, float x0, float y0, float step) {
  NodeGrid g;
  EXPECT_EQ(g.allocate(cols, rows), 0);
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) g.at(c, r) = cv::Point2f(x0 + c * step, y0 + r * step);
  return g;
}

std::string packed(const NodeGrid& g) {
  std::ostringstream out;
  EXPECT_EQ(g.writePacked(out), 0);
  return out.str();
}

}  // namespace

TEST(NodeGridTest, AllocateZeroesAndCopiesAreDeep) {
  NodeGrid g;
  ASSERT_EQ(g.allocate(3, 2), 0);
  EXPECT_EQ(g.count, 6);
  for (int32_t i = 0; i < g.count; ++i) {
    EXPECT_EQ(g.points[i], cv::Point2f(0, 0));
    EXPECT_EQ(g.weights[i], 0.0f);
  }
  EXPECT_EQ(g.allocate(-1, 2), 1);
  EXPECT_EQ(g.count, 0);
  NodeGrid a = regular(3, 3, 10, 10, 5);
  NodeGrid b;
  ASSERT_EQ(b.copyFrom(a), 0);
  a.at(1, 1) = cv::Point2f(99, 99);
  EXPECT_EQ(b.at(1, 1), cv::Point2f(15, 15));
}

TEST(NodeGridTest, AllMissingGridMeasures) {
  NodeGrid g;
  ASSERT_EQ(g.allocate(4, 3), 0);
  g.clearPoints();
  EXPECT_EQ(g.minX(), -1.0f);
  EXPECT_EQ(g.maxX(), -1.0f);
  EXPECT_EQ(g.minY(), -1.0f);
  EXPECT_EQ(g.maxY(), -1.0f);
  EXPECT_EQ(g.boundingRect(), cv::Rect(-1, -1, 0, 0));
  EXPECT_EQ(g.topStep(), 0.0f);
  // minY -1 lies below topStep 0.
  EXPECT_FALSE(g.canAddRowAbove(100, 100));
  EXPECT_FALSE(g.canAddColumnLeft(100, 100));
  NodeGrid empty;
  EXPECT_EQ(empty.minX(), 0.0f);
  EXPECT_EQ(empty.topStep(), -1.0f);
  EXPECT_EQ(empty.leftStep(), -1.0f);
}

TEST(NodeGridTest, StepsAndBoundingRect) {
  NodeGrid g = regular(4, 3, 10.2f, 20.6f, 10.0f);
  g.at(2, 1).y += 3.0f;  // a larger step between rows 0 and 1 in column 2
  EXPECT_FLOAT_EQ(g.topStep(), 13.0f);
  EXPECT_FLOAT_EQ(g.bottomStep(), 10.0f);
  EXPECT_FLOAT_EQ(g.leftStep(), 10.0f);
  EXPECT_FLOAT_EQ(g.rightStep(), 10.0f);
  // x from round(9.71) = 10 to round(40.69) = 41; y from round(20.11) = 20 to round(41.09) = 41.
  EXPECT_EQ(g.boundingRect(), cv::Rect(10, 20, 31, 21));
}

TEST(NodeGridTest, ExtensionTests) {
  const struct {
    float x0, y0;
    int32_t width, height;
    bool above, below, left, right;
  } cases[] = {
      {20, 20, 100, 100, true, true, true, true},     // room on every side
      {5, 5, 100, 100, false, true, false, true},     // too near the top-left corner
      {20, 20, 45, 45, true, false, true, false},     // 20..40: a step of 10 does not fit below 45
      {20, 20, 50, 50, true, true, true, true},       // exactly one step left: allowed
  };
  for (const auto& c : cases) {
    const NodeGrid g = regular(3, 3, c.x0, c.y0, 10);
    EXPECT_EQ(g.canAddRowAbove(c.width, c.height), c.above) << c.x0 << " " << c.width;
    EXPECT_EQ(g.canAddRowBelow(c.width, c.height), c.below) << c.x0 << " " << c.width;
    EXPECT_EQ(g.canAddColumnLeft(c.width, c.height), c.left) << c.x0 << " " << c.width;
    EXPECT_EQ(g.canAddColumnRight(c.width, c.height), c.right) << c.x0 << " " << c.width;
  }
  // A row extrapolated outside the image width is refused.
  NodeGrid slanted = regular(3, 3, 20, 20, 10);
  slanted.at(0, 1).x = 30;  // 2 * 20 - 30 = 10 stays inside
  EXPECT_TRUE(slanted.canAddRowAbove(100, 100));
  slanted.at(0, 1).x = 45;  // 2 * 20 - 45 = -5
  EXPECT_FALSE(slanted.canAddRowAbove(100, 100));
}

TEST(NodeGridTest, RestoreNodeUsesNeighboursInsideTheImage) {
  NodeGrid g = regular(5, 5, 10, 10, 10);
  g.at(2, 2) = cv::Point2f(-1, -1);
  ASSERT_TRUE(g.restoreNode(100, 100, 2, 2));
  EXPECT_NEAR(g.at(2, 2).x, 30.0f, 1e-5);
  EXPECT_NEAR(g.at(2, 2).y, 30.0f, 1e-5);

  // The top-left node: only the extrapolations from the right and from below.
  NodeGrid corner = regular(3, 3, 10, 10, 10);
  corner.at(0, 0) = cv::Point2f(-1, -1);
  corner.at(1, 0).x += 2.0f;  // from the right: 2 * 22 - 30 = 14
  ASSERT_TRUE(corner.restoreNode(100, 100, 0, 0));
  EXPECT_NEAR(corner.at(0, 0).x, (14.0f + 10.0f) / 2.0f, 1e-5);
  NodeGrid small = regular(2, 2, 10, 10, 10);
  small.at(0, 0) = cv::Point2f(-1, -1);
  EXPECT_FALSE(small.restoreNode(100, 100, 0, 0));
  EXPECT_EQ(small.at(0, 0), cv::Point2f(-1, -1));

  // An estimate exactly on x = width is dropped.
  NodeGrid edge = regular(3, 1, 0, 5, 10);
  edge.at(2, 0) = cv::Point2f(-1, -1);
  EXPECT_FALSE(edge.restoreNode(20, 100, 2, 0));
  EXPECT_TRUE(edge.restoreNode(21, 100, 2, 0));
}

TEST(NodeGridTest, ScaleBorderCells) {
  NodeGrid g = regular(3, 3, 10, 10, 10);
  NodeGrid same;
  same.copyFrom(g);
  same.scaleBorderCells(1, 1, 1, 1, 100, 100);
  EXPECT_EQ(same.points, g.points);

  NodeGrid moved;
  moved.copyFrom(g);
  moved.scaleBorderCells(0.5, 2.0, 0.5, 2.0, 100, 100);
  EXPECT_EQ(moved.at(0, 1), cv::Point2f(15, 20));
  EXPECT_EQ(moved.at(2, 1), cv::Point2f(40, 20));
  EXPECT_EQ(moved.at(1, 0), cv::Point2f(20, 15));
  EXPECT_EQ(moved.at(1, 2), cv::Point2f(20, 40));
  EXPECT_EQ(moved.at(0, 0), cv::Point2f(15, 15));  // both adjustments
  EXPECT_EQ(moved.at(2, 2), cv::Point2f(40, 40));

  NodeGrid outside = regular(3, 3, -5, 10, 30);  // x from -5 to 55
  outside.scaleBorderCells(1, 1, 1, 1, 50, 60);
  EXPECT_EQ(outside.at(0, 0).x, 0.0f);
  EXPECT_EQ(outside.at(2, 0).x, 50.0f);
  EXPECT_EQ(outside.at(2, 2).y, 60.0f);
}

TEST(NodeGridTest, CopyBlockAndExtract) {
  const NodeGrid src = regular(5, 4, 0, 0, 10);
  NodeGrid dst;
  ASSERT_EQ(dst.allocate(3, 3), 0);
  EXPECT_EQ(dst.copyBlock(src, cv::Rect(1, 1, 2, 2), cv::Rect(0, 0, 2, 3)), 1);
  EXPECT_EQ(dst.copyBlock(src, cv::Rect(1, 1, 2, 2), cv::Rect(1, 1, 2, 2)), 0);
  EXPECT_EQ(dst.at(1, 1), cv::Point2f(10, 10));
  EXPECT_EQ(dst.at(2, 2), cv::Point2f(20, 20));
  // A block reaching outside either grid is refused, nothing read there.
  EXPECT_EQ(dst.copyBlock(src, cv::Rect(-1, 0, 2, 2), cv::Rect(0, 0, 2, 2)), 1);
  EXPECT_EQ(dst.copyBlock(src, cv::Rect(0, 0, 2, 2), cv::Rect(2, 2, 2, 2)), 1);

  const struct {
    cv::Rect rect;
    int32_t result;
  } cases[] = {{{1, 1, 3, 2}, 0}, {{1, 1, 5, 2}, 2}, {{0, 0, 6, 4}, 2}, {{-1, 0, 2, 2}, 2}, {{0, 0, 0, 2}, 2}};
  for (const auto& c : cases) {
    NodeGrid out;
    EXPECT_EQ(out.extract(src, c.rect), c.result) << c.rect.x << "," << c.rect.width;
    if (c.result == 0) {
      EXPECT_EQ(out.cols, c.rect.width);
      EXPECT_EQ(out.at(0, 0), cv::Point2f(10, 10));
    }
  }
  NodeGrid none;
  NodeGrid out;
  EXPECT_EQ(out.extract(none, cv::Rect(0, 0, 1, 1)), 1);
}

TEST(NodeGridTest, PackedRoundTripWithinQuantisation) {
  NodeGrid g;
  ASSERT_EQ(g.allocate(31, 21), 0);
  for (int32_t r = 0; r < g.rows; ++r)
    for (int32_t c = 0; c < g.cols; ++c)
      g.at(c, r) = cv::Point2f(c * 100.0f + 0.37f * r, r * 150.0f + 0.11f * c);
  g.at(30, 20) = cv::Point2f(3000.0f, 3000.0f);
  g.at(0, 0) = cv::Point2f(0.0f, 0.0f);
  g.at(5, 5) = cv::Point2f(-1.0f, -1.0f);  // a missing node survives as about -1
  g.weights[3] = 0.9f;
  const std::string bytes = packed(g);
  ASSERT_EQ(bytes.size(), 16u + 4u * 31u * 21u);
  NodeGrid back;
  size_t used = 0;
  ASSERT_EQ(back.readPacked(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &used), 0);
  EXPECT_EQ(used, bytes.size());
  ASSERT_EQ(back.cols, 31);
  ASSERT_EQ(back.rows, 21);
  const float tolerance = 3002.0f / 65535.0f;  // span 3001 (from -1 to 3000)
  for (int32_t i = 0; i < g.count; ++i) {
    EXPECT_NEAR(back.points[i].x, g.points[i].x, tolerance) << i;
    EXPECT_NEAR(back.points[i].y, g.points[i].y, tolerance) << i;
    EXPECT_EQ(back.weights[i], 0.0f);
  }
}

TEST(NodeGridTest, PackedGridOfZeroToThreeThousand) {
  NodeGrid g = regular(31, 31, 0, 0, 100);  // 0 .. 3000
  const std::string bytes = packed(g);
  NodeGrid back;
  ASSERT_EQ(back.readPacked(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
  for (int32_t i = 0; i < g.count; ++i) {
    EXPECT_NEAR(back.points[i].x, g.points[i].x, 3001.0f / 65535.0f);
    EXPECT_NEAR(back.points[i].y, g.points[i].y, 3001.0f / 65535.0f);
  }
}

TEST(NodeGridTest, PackedFormRefusals) {
  NodeGrid none;
  std::ostringstream out;
  EXPECT_EQ(none.writePacked(out), 1);
  EXPECT_TRUE(out.str().empty());

  const NodeGrid g = regular(4, 3, 5, 5, 10);
  const std::string bytes = packed(g);
  // Every length short of the whole is refused and leaves the grid as it was.
  for (size_t n : {size_t(0), size_t(8), size_t(15), size_t(16), bytes.size() - 1}) {
    NodeGrid target = regular(2, 2, 1, 1, 1);
    // A copy of exactly n bytes, so that a read past them is a heap overflow.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(target.readPacked(cut.data(), cut.size()), calibration::kPackedGridTooShort) << n;
    EXPECT_EQ(target.cols, 2);
  }
  // A header claiming a huge grid over a few bytes.
  std::string huge = bytes;
  huge[0] = '\xff';
  huge[1] = '\xff';
  huge[2] = '\xff';
  huge[3] = '\x7f';
  NodeGrid target;
  EXPECT_EQ(target.readPacked(reinterpret_cast<const uint8_t*>(huge.data()), huge.size()),
            calibration::kPackedGridTooShort);
  // Negative sizes read as 0 nodes.
  std::string negative = bytes.substr(0, 16);
  negative[0] = '\xfe';
  negative[1] = negative[2] = negative[3] = '\xff';
  ASSERT_EQ(target.readPacked(reinterpret_cast<const uint8_t*>(negative.data()), negative.size()), 0);
  EXPECT_EQ(target.cols, 0);
  EXPECT_EQ(target.count, 0);
}

// The cell grid and rectangle helpers of the pattern checks.
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "authenticity/patterns/CellGrid.h"

namespace {

using namespace patterns;

// Checks the rectangle arithmetic on small images whose results can be worked out by hand. Cells
// are tiled over an image and widened into search areas, while the other helpers convert, grow,
// clip and crop rectangles. The edges matter most, since each helper has its own way of dealing
// with a rectangle that leaves the image.
bool Has(const std::vector<cv::Rect>& rects, const cv::Rect& r) {
  return std::find(rects.begin(), rects.end(), r) != rects.end();
}

TEST(CellGrid, TilesWithStripsAtTheEdges) {
  const cv::Mat image(60, 100, CV_8UC1, cv::Scalar(0));
  std::vector<cv::Rect> cells;
  ASSERT_EQ(tileCells(image, cv::Size(32, 32), 33, cells), 0);
  std::vector<int> xs, ys;
  for (const cv::Rect& c : cells) {
    if (c.width == 32 || c.width == 35) xs.push_back(c.x);
    ys.push_back(c.y);
  }
  for (int x : {0, 16, 32, 48, 64}) EXPECT_NE(std::find(xs.begin(), xs.end(), x), xs.end()) << x;
  // The step is 16, half the cell size, so neighbouring cells overlap.
  for (const cv::Rect& c : cells) EXPECT_TRUE(c.x % 16 == 0) << c;
  // The last full cell stretches towards the edges and ends one pixel before them: 64 + 35 = 99
  // and 16 + 43 = 59.
  EXPECT_TRUE(Has(cells, cv::Rect(64, 16, 35, 43)));
  EXPECT_TRUE(Has(cells, cv::Rect(80, 32, 19, 27)));
  EXPECT_TRUE(Has(cells, cv::Rect(0, 32, 32, 27)));
  // Five columns by two rows of cells; every cell of row 0 brings a strip
  // below it, and the cell at (48, 16) one beside it.
  EXPECT_EQ(cells.size(), 16u);
  EXPECT_TRUE(Has(cells, cv::Rect(80, 16, 19, 32)));
  EXPECT_TRUE(Has(cells, cv::Rect(64, 32, 35, 27)));
  for (const cv::Rect& c : cells) EXPECT_EQ(c & cv::Rect(0, 0, 100, 60), c) << c;

  std::vector<cv::Rect> whole;
  tileCells(image, cv::Size(120, 10), 11, whole);
  // A cell wider than the image gives one rectangle over all of it, although its height of 10
  // would fit.
  EXPECT_EQ(whole, (std::vector<cv::Rect>{{0, 0, 100, 60}}));
}

TEST(CellGrid, ExpandCellsIntoSearchAreas) {
  // 5 millimetres at 4000 pixels per metre: 20 pixels.
  const std::vector<cv::Rect> cells{{50, 40, 10, 10}, {5, 5, 300, 10}};
  const std::vector<cv::Rect> out = expandCellRects(cells, cv::Size(200, 100), cv::Point2f(2.7f, -1.2f), 4000);
  ASSERT_EQ(out.size(), 2u);
  // The offset is added, the margin of 20 taken off and the fraction dropped: 50 + 2.7 - 20 gives
  // 32 and 40 - 1.2 - 20 gives 18. Each side grows to 10 + 2 * 20 = 50.
  EXPECT_EQ(out[0], cv::Rect(32, 18, 50, 50));
  EXPECT_EQ(out[1], cv::Rect(0, 0, 199, 50));
}

TEST(CellGrid, DescriptionRectangleToImage) {
  struct Case {
    cv::Rect d;
    int32_t resolution;
    cv::Size image;
    cv::Rect expected;
  };
  // Description rectangles are in millimetres and count y from the bottom. At 8 pixels per
  // millimetre the first one starts at row 600 - 80 - 40 = 480.
  const Case cases[] = {
      {{10, 10, 20, 5}, 8000, {1000, 600}, {80, 480, 160, 40}},
      {{0, 0, 200, 100}, 8000, {1000, 600}, {0, 0, 1000, 600}},
      {{10, 10, 0, 5}, 8000, {1000, 600}, {0, 0, 0, 0}},
      {{10, 10, 20, 5}, 8000, {0, 600}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // Starts non-zero, so an empty result must have been written.
    cv::Rect out(1, 1, 1, 1);
    EXPECT_EQ(mmRectToImageRect(c.d, c.resolution, c.image, out), 0);
    EXPECT_EQ(out, c.expected) << c.d;
  }
}

TEST(CellGrid, InflateWithinImage) {
  const cv::Size image(100, 80);
  struct Case {
    cv::Rect in;
    int32_t margin;
    int32_t result;
    cv::Rect expected;
  };
  const Case cases[] = {
      {{20, 20, 10, 10}, 5, 0, {15, 15, 20, 20}},
      // At the bottom edge the clip takes 5 rows: the grown rectangle moves up by them.
      {{20, 70, 10, 10}, 5, 0, {15, 60, 20, 20}},
      // At the top edge it moves down instead.
      {{20, 0, 10, 10}, 5, 0, {15, 0, 20, 20}},
      {{0, 0, 0, 10}, 5, -1, {0, 0, 0, 10}},
      {{98, 20, 2, 10}, -0, -1, {98, 20, 2, 10}},
  };
  for (const Case& c : cases) {
    cv::Rect r = c.in;
    EXPECT_EQ(InflateRectWithinImage(r, image, c.margin), c.result) << c.in;
    // A refused rectangle, answered with -1, has to come back unchanged.
    EXPECT_EQ(r, c.expected) << c.in;
  }
  cv::Rect r(1, 1, 1, 1);
  EXPECT_EQ(InflateRectWithinImage(r, cv::Size(0, 10), 1), -1);
}

TEST(CellGrid, ClipRectanglesToAnArea) {
  std::vector<cv::Rect> rects{{0, 0, 10, 10}, {15, 15, 10, 10}, {100, 100, 5, 5}, {12, 12, 100, 100}};
  // Results are relative to the area's corner, so 15 becomes 5. Rectangles without overlap are
  // removed, including the first, which merely touches the corner.
  clipRectsToRect(rects, cv::Rect(10, 10, 20, 20));
  EXPECT_EQ(rects, (std::vector<cv::Rect>{{5, 5, 10, 10}, {2, 2, 19, 19}}));
  std::vector<cv::Rect> none;
  clipRectsToRect(none, cv::Rect(0, 0, 5, 5));
  EXPECT_TRUE(none.empty());
}

TEST(CellGrid, PairedCrop) {
  cv::Mat a(100, 100, CV_8UC1, cv::Scalar(1));
  cv::Mat b(50, 50, CV_8UC1, cv::Scalar(2));
  // k = (40 - 20) / 4 = 5: a around (30, 30, 20, 20) grown by 5; b to the outer rectangle.
  ASSERT_EQ(cropAroundRect(cv::Rect(30, 30, 20, 20), cv::Rect(10, 10, 40, 30), a, b), 0);
  EXPECT_EQ(a.size(), cv::Size(30, 30));
  EXPECT_EQ(b.size(), cv::Size(40, 30));
  cv::Mat c(10, 10, CV_8UC1, cv::Scalar(3));
  cv::Mat d(10, 10, CV_8UC1, cv::Scalar(4));
  // Both rectangles lie outside these images, which therefore keep their full size.
  cropAroundRect(cv::Rect(50, 50, 5, 5), cv::Rect(60, 60, 5, 5), c, d);
  EXPECT_EQ(c.size(), cv::Size(10, 10));
  EXPECT_EQ(d.size(), cv::Size(10, 10));
}

}  // namespace

// The node grid of the chessboard target: the pixel position of every node
// (where four squares meet) and the match score with which it was found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include <opencv2/core/types.hpp>

namespace calibration {

// Result of readPacked for data shorter than their own header claims.
constexpr int32_t kPackedGridTooShort = -15012;

struct NodeGrid {
  // Node (c, r) is element r * cols + c; a missing node holds (-1, -1).
  std::vector<cv::Point2f> points;
  std::vector<float> weights;
  int32_t cols = 0;
  int32_t rows = 0;
  int32_t count = 0;

  static constexpr float kMissing = -1.0f;

  cv::Point2f& at(int32_t c, int32_t r) { return points[static_cast<size_t>(r) * cols + c]; }
  const cv::Point2f& at(int32_t c, int32_t r) const { return points[static_cast<size_t>(r) * cols + c]; }
  float& weightAt(int32_t c, int32_t r) { return weights[static_cast<size_t>(r) * cols + c]; }
  bool present(int32_t c, int32_t r) const { return at(c, r).x != kMissing; }
  bool inside(int32_t c, int32_t r) const { return c >= 0 && r >= 0 && c < cols && r < rows; }

  // Every point (0, 0), every weight 0; 1 when the size is negative or the
  // arrays cannot be had (the grid is then empty).
  int32_t allocate(int32_t newCols, int32_t newRows);
  int32_t copyFrom(const NodeGrid& other);
  // Copies a block of nodes (x, y, width, height) between grids; 1 when the
  // two rectangles differ in size or one does not lie inside its grid.
  int32_t copyBlock(const NodeGrid& source, const cv::Rect& from, const cv::Rect& to);
  // This grid becomes the block of `source` under the rectangle: 1 source
  // without nodes, 2 rectangle outside the source, 3 no memory.
  int32_t extract(const NodeGrid& source, const cv::Rect& rect);
  void scale(float factor);
  // Marks every node missing.
  void clearPoints();

  float minX() const;
  float maxX() const;
  float minY() const;
  float maxY() const;
  float topStep() const;
  float bottomStep() const;
  float leftStep() const;
  float rightStep() const;
  cv::Rect boundingRect() const;

  bool canAddRowAbove(int32_t width, int32_t height) const;
  bool canAddRowBelow(int32_t width, int32_t height) const;
  bool canAddColumnLeft(int32_t width, int32_t height) const;
  bool canAddColumnRight(int32_t width, int32_t height) const;

  // Estimates a node from its neighbours inside the image; false (grid
  // unchanged) when no estimate lies inside.
  bool restoreNode(int32_t width, int32_t height, int32_t c, int32_t r);
  // Moves the outermost columns and rows along the line to their inner
  // neighbours by the factors, then clamps to the image. Needs 2 x 2 nodes.
  int32_t scaleBorderCells(double left, double right, double top, double bottom, int32_t width,
                           int32_t height);

  // Packed form: cols, rows, offset, scale, then 16-bit x, y per node.
  int32_t writePacked(std::ostream& out) const;
  // 0, or kPackedGridTooShort when the bytes end before the nodes do (grid
  // unchanged). `used` receives the bytes consumed.
  int32_t readPacked(const uint8_t* data, size_t size, size_t* used = nullptr);

  // Point filtering and completion along rows and columns.
  int32_t filterByPolynomials(int32_t rowDegree, int32_t colDegree, cv::Point2f deviation);
  int32_t approximateEachPoint(int32_t maxDistance, int32_t* created);
  int32_t approximateAlongLines(int32_t rowDegree, int32_t colDegree, float threshold, bool propagate);
  // Mean node spacing over a rectangle of node indices, and the board angle
  // when `angle` is given and holds 0.
  int32_t measureSpacing(const cv::Rect& rect, cv::Point2f& spacing, float* angle, float a, float b) const;

  // Where the expected block of nodes lies in a searched grid.
  cv::Rect placeBlockByCounts(int32_t width, int32_t height, int32_t alignment) const;
  cv::Rect placeBlockByWeights(int32_t width, int32_t height) const;
};

// Interpolates node (c, r) between the nearest present nodes on both sides
// along (dc, dr) within maxDistance steps: 0 with a point and its span, 1 without.
int32_t interpolateAlongDirection(const NodeGrid& grid, int32_t c, int32_t r, int32_t maxDistance,
                                  int32_t dc, int32_t dr, cv::Point2f& out, int32_t& span);

}  // namespace calibration

// Node grid: storage, measures, extension tests and the packed form.
#include "calibration/geometry/NodeGrid.h"

#include "calibration/geometry/SaturatingCast.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace calibration {

// Keeps points and weights as two parallel row-by-row arrays and answers geometric questions about
// them. The allocate method sets both arrays and the three size fields together, and the copying
// and reading methods rely on it, so a grid must be sized before nodes are copied into it. The
// minima, maxima and border steps feed the tests for adding a row or column, while restoreNode and
// scaleBorderCells rewrite positions only. The packed form carries points but no weights, so a
// grid read back has zero weights.
int32_t NodeGrid::allocate(int32_t newCols, int32_t newRows) {
  points.clear();
  weights.clear();
  // Emptying everything before the checks means that any failure leaves a consistent empty grid,
  // not the old contents.
  cols = rows = count = 0;
  if (newCols < 0 || newRows < 0) return 1;
  // The product is formed in 64 bits because two valid sizes can overflow 32: 70000 x 70000 is
  // 4900000000, which the next test refuses since count is an int32_t.
  const int64_t n = static_cast<int64_t>(newCols) * newRows;
  if (n > std::numeric_limits<int32_t>::max()) return 1;
  try {
    points.assign(static_cast<size_t>(n), cv::Point2f(0.0f, 0.0f));
    weights.assign(static_cast<size_t>(n), 0.0f);
  } catch (const std::bad_alloc&) {
    // The points may already have been allocated when the weights fail, so both are emptied to
    // match the zero sizes.
    points.clear();
    weights.clear();
    return 1;
  }
  cols = newCols;
  rows = newRows;
  count = static_cast<int32_t>(n);
  return 0;
}

int32_t NodeGrid::copyFrom(const NodeGrid& other) {
  // Needed because allocate clears this grid first, which would wipe the source if both were the
  // same object.
  if (this == &other) return 0;
  if (allocate(other.cols, other.rows) != 0) return 1;
  std::copy(other.points.begin(), other.points.end(), points.begin());
  std::copy(other.weights.begin(), other.weights.end(), weights.begin());
  return 0;
}

namespace {
// The sums are widened to 64 bits so that a large x plus width cannot wrap and pass. A rectangle
// of zero width or height is accepted, even at the far edge.
bool rectInside(const cv::Rect& r, int32_t cols, int32_t rows) {
  return r.x >= 0 && r.y >= 0 && r.width >= 0 && r.height >= 0 &&
         static_cast<int64_t>(r.x) + r.width <= cols && static_cast<int64_t>(r.y) + r.height <= rows;
}
}  // namespace

int32_t NodeGrid::copyBlock(const NodeGrid& source, const cv::Rect& from, const cv::Rect& to) {
  if (from.width != to.width || from.height != to.height) return 1;
  // Callers are meant to stay inside both grids; a block that does not is
  // refused rather than read or written outside.
  if (!rectInside(from, source.cols, source.rows) || !rectInside(to, cols, rows)) return 1;
  for (int32_t i = 0; i < from.height; ++i) {
    for (int32_t j = 0; j < from.width; ++j) {
      at(to.x + j, to.y + i) = source.at(from.x + j, from.y + i);
      // Indexed by hand because weightAt has no const overload and source is const.
      weightAt(to.x + j, to.y + i) = source.weights[static_cast<size_t>(from.y + i) * source.cols + from.x + j];
    }
  }
  return 0;
}

int32_t NodeGrid::extract(const NodeGrid& source, const cv::Rect& rect) {
  if (source.count == 0) return 1;
  if (rect.x < 0 || rect.y < 0 || rect.width <= 0 || rect.height <= 0 ||
      static_cast<int64_t>(rect.x) + rect.width > source.cols ||
      static_cast<int64_t>(rect.y) + rect.height > source.rows)
    return 2;
  // Building the block in a local grid leaves this grid untouched on failure and lets source be
  // this same grid. The checks above already ensure that copyBlock accepts both rectangles.
  NodeGrid block;
  if (block.allocate(rect.width, rect.height) != 0) return 3;
  block.copyBlock(source, rect, cv::Rect(0, 0, rect.width, rect.height));
  *this = std::move(block);
  return 0;
}

void NodeGrid::scale(float factor) {
  for (auto& p : points) p *= factor;
}

// Weights keep their values; only the positions are marked.
void NodeGrid::clearPoints() {
  std::fill(points.begin(), points.end(), cv::Point2f(kMissing, kMissing));
}

// Missing nodes take part with their -1, here and in the three methods below, so a single missing
// node brings the minimum down to -1 or lower. An empty grid gives 0.
float NodeGrid::minX() const {
  if (count == 0) return 0.0f;
  float v = points[0].x;
  for (const auto& p : points) v = std::min(v, p.x);
  return v;
}
float NodeGrid::maxX() const {
  if (count == 0) return 0.0f;
  float v = points[0].x;
  for (const auto& p : points) v = std::max(v, p.x);
  return v;
}
float NodeGrid::minY() const {
  if (count == 0) return 0.0f;
  float v = points[0].y;
  for (const auto& p : points) v = std::min(v, p.y);
  return v;
}
float NodeGrid::maxY() const {
  if (count == 0) return 0.0f;
  float v = points[0].y;
  for (const auto& p : points) v = std::max(v, p.y);
  return v;
}

// The largest downward distance from the first row to the second over the columns, never below 0
// once two rows exist; -1 says there are too few rows to measure. The other three steps follow the
// same pattern at their own border.
float NodeGrid::topStep() const {
  if (rows < 2) return -1.0f;
  float s = 0.0f;
  for (int32_t c = 0; c < cols; ++c) s = std::max(s, at(c, 1).y - at(c, 0).y);
  return s;
}
float NodeGrid::bottomStep() const {
  if (rows < 2) return -1.0f;
  float s = 0.0f;
  for (int32_t c = 0; c < cols; ++c) s = std::max(s, at(c, rows - 1).y - at(c, rows - 2).y);
  return s;
}
float NodeGrid::leftStep() const {
  if (cols < 2) return -1.0f;
  float s = 0.0f;
  for (int32_t r = 0; r < rows; ++r) s = std::max(s, at(1, r).x - at(0, r).x);
  return s;
}
float NodeGrid::rightStep() const {
  if (cols < 2) return -1.0f;
  float s = 0.0f;
  for (int32_t r = 0; r < rows; ++r) s = std::max(s, at(cols - 1, r).x - at(cols - 2, r).x);
  return s;
}

cv::Rect NodeGrid::boundingRect() const {
  // Shifting by 0.49 before rounding widens the box to whole pixels, while exact integers stay
  // put. Extents of 10.6 to 20.3 give 10.11 and 20.79, so x is 10, right is 21 and the width is
  // 11.
  const int32_t x = truncToInt(std::round(minX() - 0.49));
  const int32_t y = truncToInt(std::round(minY() - 0.49));
  const int32_t right = truncToInt(std::round(maxX() + 0.49));
  const int32_t bottom = truncToInt(std::round(maxY() + 0.49));
  return cv::Rect(x, y, truncToInt(static_cast<double>(right) - x), truncToInt(static_cast<double>(bottom) - y));
}

// Asks whether one more row, spaced like the outermost two, would still fit. The gap above the
// highest node must hold the largest step: minY 30 with topStep 25 passes, minY 20 does not.
// Height plays no part because the upper image edge is at 0.
bool NodeGrid::canAddRowAbove(int32_t width, int32_t height) const {
  (void)height;
  if (rows < 2) return false;
  if (minY() < topStep()) return false;
  for (int32_t c = 0; c < cols; ++c) {
    // Continues the column's line one step outward: x of 100 in the first row and 104 in the
    // second predicts 96. Both 0 and width itself are accepted.
    const float x = 2.0f * at(c, 0).x - at(c, 1).x;
    if (x < 0.0f || x > static_cast<float>(width)) return false;
  }
  return true;
}
bool NodeGrid::canAddRowBelow(int32_t width, int32_t height) const {
  if (rows < 2) return false;
  // The space left under the lowest node must be at least the largest step between the last two
  // rows.
  if (bottomStep() > static_cast<float>(height) - maxY()) return false;
  for (int32_t c = 0; c < cols; ++c) {
    const float x = 2.0f * at(c, rows - 1).x - at(c, rows - 2).x;
    if (x < 0.0f || x > static_cast<float>(width)) return false;
  }
  return true;
}
bool NodeGrid::canAddColumnLeft(int32_t width, int32_t height) const {
  (void)width;
  if (cols < 2) return false;
  if (minX() < leftStep()) return false;
  for (int32_t r = 0; r < rows; ++r) {
    const float y = 2.0f * at(0, r).y - at(1, r).y;
    if (y < 0.0f || y > static_cast<float>(height)) return false;
  }
  return true;
}
bool NodeGrid::canAddColumnRight(int32_t width, int32_t height) const {
  if (cols < 2) return false;
  if (rightStep() > static_cast<float>(width) - maxX()) return false;
  for (int32_t r = 0; r < rows; ++r) {
    const float y = 2.0f * at(cols - 1, r).y - at(cols - 2, r).y;
    if (y < 0.0f || y > static_cast<float>(height)) return false;
  }
  return true;
}

// Averages up to six guesses: the midpoint of the left and right neighbours, the midpoint of the
// upper and lower ones, and a straight continuation from two nodes on each of the four sides. The
// node's old position is not used, and its weight is left as it was.
bool NodeGrid::restoreNode(int32_t width, int32_t height, int32_t c, int32_t r) {
  if (!inside(c, r)) return false;
  std::vector<cv::Point2f> estimates;
  // The inside test must come first, since present reads the array without a bounds check.
  auto known = [&](int32_t cc, int32_t rr) { return inside(cc, rr) && present(cc, rr); };
  // Guesses outside the image are dropped before averaging, so they cannot pull the result. Unlike
  // in the tests for adding rows, width and height themselves count as outside.
  auto keep = [&](cv::Point2f p) {
    if (p.x >= 0.0f && p.x < static_cast<float>(width) && p.y >= 0.0f && p.y < static_cast<float>(height))
      estimates.push_back(p);
  };
  if (c > 0 && c < cols - 1 && known(c - 1, r) && known(c + 1, r)) keep((at(c - 1, r) + at(c + 1, r)) * 0.5f);
  if (r > 0 && r < rows - 1 && known(c, r - 1) && known(c, r + 1)) keep((at(c, r - 1) + at(c, r + 1)) * 0.5f);
  // Neighbours at x 80 and 100 continue to 120. If the midpoint rule also gave 110, the node would
  // land at 115.
  if (c > 1 && known(c - 1, r) && known(c - 2, r)) keep(at(c - 1, r) * 2.0f - at(c - 2, r));
  if (c < cols - 2 && known(c + 1, r) && known(c + 2, r)) keep(at(c + 1, r) * 2.0f - at(c + 2, r));
  if (r > 1 && known(c, r - 1) && known(c, r - 2)) keep(at(c, r - 1) * 2.0f - at(c, r - 2));
  if (r < rows - 2 && known(c, r + 1) && known(c, r + 2)) keep(at(c, r + 1) * 2.0f - at(c, r + 2));
  if (estimates.empty()) return false;
  cv::Point2f sum(0.0f, 0.0f);
  for (const auto& e : estimates) sum += e;
  at(c, r) = sum * (1.0f / static_cast<float>(estimates.size()));
  return true;
}

// A factor of 1 leaves a border node in place, and larger ones push it outward: inner 100, outer
// 80 and factor 1.5 give 70. Grids too small to have an inner neighbour are left unchanged, and
// the result is still 0.
int32_t NodeGrid::scaleBorderCells(double left, double right, double top, double bottom, int32_t width,
                                   int32_t height) {
  if (cols < 2 || rows < 2) return 0;
  std::vector<cv::Point2f> work = points;
  auto w = [&](int32_t c, int32_t r) -> cv::Point2f& { return work[static_cast<size_t>(r) * cols + c]; };
  auto move = [](cv::Point2f inner, cv::Point2f outer, double f) {
    return cv::Point2f(static_cast<float>(inner.x + (outer.x - inner.x) * f),
                       static_cast<float>(inner.y + (outer.y - inner.y) * f));
  };
  for (int32_t r = 0; r < rows; ++r) {
    // Reads come from the untouched points and writes go to the copy, so in a grid of two columns
    // the right side is not computed from an already moved left side.
    w(0, r) = move(at(1, r), at(0, r), left);
    w(cols - 1, r) = move(at(cols - 2, r), at(cols - 1, r), right);
  }
  for (int32_t c = 0; c < cols; ++c) {
    // Rows start from the moved columns in the copy, so corners receive both the horizontal and
    // the vertical factor. All four values are taken before writing because with two rows t1 and
    // b0 are the same node.
    const cv::Point2f t0 = w(c, 0), t1 = w(c, 1), b0 = w(c, rows - 1), b1 = w(c, rows - 2);
    w(c, 0) = move(t1, t0, top);
    w(c, rows - 1) = move(b1, b0, bottom);
  }
  for (auto& p : work) {
    p.x = std::min(std::max(p.x, 0.0f), static_cast<float>(width));
    p.y = std::min(std::max(p.y, 0.0f), static_cast<float>(height));
  }
  points = std::move(work);
  return 0;
}

namespace {
// Emits the lowest byte first by shifting, so the packed bytes do not depend on the byte order of
// the machine; getLe32 is the inverse.
void putLe32(std::ostream& out, uint32_t v) {
  const char b[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                     static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
  out.write(b, 4);
}
uint32_t getLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
// Copying the bytes with memcpy avoids the undefined behaviour of reading a float through an
// integer pointer.
uint32_t floatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
float bitsFloat(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
// The negated comparison also sends NaN to 0, whose conversion to an integer would be undefined.
uint16_t quantise(float v) {
  // Truncation toward zero into 16 bits; values outside the field saturate
  // instead of wrapping.
  if (!(v > 0.0f)) return 0;
  if (v >= 65535.0f) return 65535;
  return static_cast<uint16_t>(v);
}
}  // namespace

int32_t NodeGrid::writePacked(std::ostream& out) const {
  if (cols == 0) return 1;
  // Resets the stream's error flags and does not discard what was already written. Later write
  // failures show in the stream's state, not in the return value.
  out.clear();
  float offset = 0.0f;
  if (!points.empty()) {
    offset = points[0].x;
    // One offset, the smallest of all x and y values, serves both axes. If that is the -1 of a
    // missing node, it is stored as 0 and reads back as exactly -1, so the node stays missing.
    for (const auto& p : points) offset = std::min({offset, p.x, p.y});
  }
  float m = 0.0f;
  bool first = true;
  for (const auto& p : points) {
    const float x = p.x - offset, y = p.y - offset;
    m = first ? std::max(x, y) : std::max({m, x, y});
    first = false;
  }
  // The added 1 prevents a division by zero when all coordinates are equal and keeps the largest
  // below 65535. For coordinates from 10 to 109, m is 99 and scale 655.35, so 109 is stored as
  // 64879 and reads back as about 108.999.
  const float scale = 65535.0f / (m + 1.0f);
  putLe32(out, static_cast<uint32_t>(cols));
  putLe32(out, static_cast<uint32_t>(rows));
  putLe32(out, floatBits(offset));
  putLe32(out, floatBits(scale));
  for (const auto& p : points) {
    const uint16_t x = quantise((p.x - offset) * scale);
    const uint16_t y = quantise((p.y - offset) * scale);
    const char b[4] = {static_cast<char>(x & 0xFF), static_cast<char>(x >> 8), static_cast<char>(y & 0xFF),
                       static_cast<char>(y >> 8)};
    out.write(b, 4);
  }
  return 0;
}

int32_t NodeGrid::readPacked(const uint8_t* data, size_t size, size_t* used) {
  if (used) *used = 0;
  // The header is four 32-bit fields, 16 bytes; this check also keeps the later subtraction of 16
  // from wrapping.
  if (data == nullptr || size < 16) return kPackedGridTooShort;
  // Negative sizes are taken as 0, which yields an empty grid and success rather than an error.
  const int32_t c = std::max<int32_t>(0, static_cast<int32_t>(getLe32(data)));
  const int32_t r = std::max<int32_t>(0, static_cast<int32_t>(getLe32(data + 4)));
  const float offset = bitsFloat(getLe32(data + 8));
  const float scale = bitsFloat(getLe32(data + 12));
  const uint64_t nodes = static_cast<uint64_t>(c) * static_cast<uint64_t>(r);
  // The header's size is only believed as far as the bytes reach.
  if (nodes > (size - 16) / 4) return kPackedGridTooShort;
  // Decoding into a local grid keeps this one unchanged if allocation fails, which is reported
  // with the same code as short data.
  NodeGrid grid;
  if (grid.allocate(c, r) != 0) return kPackedGridTooShort;
  const float inv = 1.0f / scale;
  const uint8_t* p = data + 16;
  for (size_t i = 0; i < nodes; ++i, p += 4) {
    const uint16_t x = static_cast<uint16_t>(p[0] | (p[1] << 8));
    const uint16_t y = static_cast<uint16_t>(p[2] | (p[3] << 8));
    grid.points[i] = cv::Point2f(static_cast<float>(x) * inv + offset, static_cast<float>(y) * inv + offset);
  }
  *this = std::move(grid);
  // Trailing bytes are allowed, so the caller can continue after the grid: 3 x 2 nodes consume 16
  // + 24 = 40 bytes.
  if (used) *used = 16 + static_cast<size_t>(nodes) * 4;
  return 0;
}

}  // namespace calibration

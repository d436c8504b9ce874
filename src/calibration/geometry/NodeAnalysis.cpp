// Node analysis of the corrector: cleaning the node grids, aligning the
// colour grids node for node, refining, extending and densifying them, and
// fitting the models against an ideal grid.
#include <algorithm>
#include <cmath>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "calibration/geometry/CalibrationLog.h"
#include "calibration/geometry/RTransCorrector.h"
#include "calibration/geometry/SaturatingCast.h"

namespace calibration {

namespace {

bool found(const cv::Point2f& p) { return p.x != NodeGrid::kMissing && p.y != NodeGrid::kMissing; }
bool holdsNodes(const NodeGrid& g) { return g.count > 0 && g.cols > 0 && g.rows > 0; }
int32_t nint(double v) { return truncToInt(std::round(v)); }

// The grid becomes its block under the rectangle.
int32_t replaceByBlock(NodeGrid& grid, const cv::Rect& rect) {
  NodeGrid block;
  if (const int32_t c = block.extract(grid, rect); c != 0) return c;
  return grid.copyFrom(block);
}

void step(const char* line) { logInfo("{}", line); }

}  // namespace

int32_t nodeLimitFor(int32_t resolution) {
  // Largest allowed spacing between node columns in pixels; the analysis adds nodes while w / cols
  // exceeds it. The division is integral: 6000 gives 12, 400 gives 0 and falls back to 40, and
  // 25000 gives 50, which also becomes 40.
  const int32_t limit = (2 * resolution) / 1000;
  return (limit >= 1 && limit <= 39) ? limit : 40;
}

int32_t cuttingEmptyExternalSidesNodes(NodeGrid& grid) {
  if (!holdsNodes(grid)) return 1;
  // The start values lie outside the grid, so lastRow still being -1 after the loop means that no
  // node was found. Otherwise the four values bound the found nodes, and gaps inside that block
  // remain.
  int32_t firstRow = grid.rows, lastRow = -1, firstCol = grid.cols, lastCol = -1;
  for (int32_t r = 0; r < grid.rows; ++r)
    for (int32_t c = 0; c < grid.cols; ++c)
      if (found(grid.at(c, r))) {
        firstRow = std::min(firstRow, r);
        lastRow = std::max(lastRow, r);
        firstCol = std::min(firstCol, c);
        lastCol = std::max(lastCol, c);
      }
  if (lastRow < 0) return replaceByBlock(grid, cv::Rect(0, 0, grid.cols + 1, grid.rows + 1));
  if (firstRow == 0 && firstCol == 0 && lastRow == grid.rows - 1 && lastCol == grid.cols - 1) return 0;
  return replaceByBlock(grid, cv::Rect(firstCol, firstRow, lastCol - firstCol + 1, lastRow - firstRow + 1));
}

int32_t restoreEmptyNodes(int32_t w, int32_t h, NodeGrid& grid) {
  // Collected before anything is restored, so each missing node gets one attempt per call. The
  // return value is the number of nodes still missing, not an error code.
  std::vector<cv::Point> missing;
  for (int32_t r = 0; r < grid.rows; ++r)
    for (int32_t c = 0; c < grid.cols; ++c)
      if (!found(grid.at(c, r))) missing.emplace_back(c, r);
  if (missing.empty()) return 0;
  int32_t restored = 0;
  for (const cv::Point& m : missing)
    if (grid.restoreNode(w, h, m.x, m.y)) ++restored;
  logInfo("RTransCorrector::analyseNodesAll::restoreEmptyNodes: Empty points count: {}, Restore {} points.",
          missing.size(), restored);
  return static_cast<int32_t>(missing.size()) - restored;
}

int32_t cuttingSidesNodes(int32_t a, int32_t b, NodeGrid& grid) {
  if (!holdsNodes(grid)) return 1;
  // Each pass drops one outer row or column, the one with the most gaps, and counts again, because
  // removing a line also changes the neighbouring sides. A gap in the top left corner counts for
  // the first row and the first column; dropping the row removes it from both.
  for (;;) {
    if (grid.cols <= 0 || grid.rows <= 0) return 0;
    int32_t side[4] = {0, 0, 0, 0};  // first row, last row, first column, last column
    for (int32_t c = 0; c < grid.cols; ++c) {
      side[0] += !found(grid.at(c, 0));
      side[1] += !found(grid.at(c, grid.rows - 1));
    }
    for (int32_t r = 0; r < grid.rows; ++r) {
      side[2] += !found(grid.at(0, r));
      side[3] += !found(grid.at(grid.cols - 1, r));
    }
    // A side with too many gaps ends the trimming altogether instead of being cut. With a and b of
    // 2, the counts 1, 0, 0, 0 lead to a cut, while 3, 1, 0, 0 leave the grid alone.
    if (side[0] >= a || side[1] >= a || side[2] >= b || side[3] >= b) return 0;
    if (side[0] == 0 && side[1] == 0 && side[2] == 0 && side[3] == 0) return 0;
    int32_t worst = 0;
    for (int32_t i = 1; i < 4; ++i)
      if (side[i] > side[worst]) worst = i;
    cv::Rect keep(0, 0, grid.cols, grid.rows);
    if (worst == 0) keep = cv::Rect(0, 1, grid.cols, grid.rows - 1);
    if (worst == 1) keep = cv::Rect(0, 0, grid.cols, grid.rows - 1);
    if (worst == 2) keep = cv::Rect(1, 0, grid.cols - 1, grid.rows);
    if (worst == 3) keep = cv::Rect(0, 0, grid.cols - 1, grid.rows);
    if (const int32_t c = replaceByBlock(grid, keep); c != 0) return c;
  }
}

int32_t RTransCorrector::findChannelOffsets(cv::Point& g, cv::Point& rIdx, cv::Point& bIdx) const {
  const NodeGrid& G = greenGrid;
  const NodeGrid& R = redGrid;
  const NodeGrid& B = blueGrid;
  if (!holdsNodes(G) || !holdsNodes(R) || !holdsNodes(B)) return 1;
  // The search stays in the middle third of the green grid. With 10 columns c0 is 3 and cw is 4,
  // that is columns 3 to 6.
  const int32_t c0 = G.cols / 3, cw = std::max(0, G.cols - 2 * (G.cols / 3));
  const int32_t r0 = G.rows / 3, rh = std::max(0, G.rows - 2 * (G.rows / 3));
  if (!G.inside(G.cols / 2 + 1, G.rows / 2 + 1)) return 1;
  const cv::Point2f p0 = G.at(G.cols / 2, G.rows / 2), p1 = G.at(G.cols / 2 + 1, G.rows / 2 + 1);
  // Node pitch from the diagonal step at the centre: the mean of its x and y parts. Steps of 98
  // and 102 give 100.
  const float p = ((p1.x - p0.x) + (p1.y - p0.y)) / 2.0f;
  float best = static_cast<float>(G.cols);
  bool recorded = false;
  for (int32_t gr = r0; gr < r0 + rh; ++gr) {
    for (int32_t gc = c0; gc < c0 + cw; ++gc) {
      if (!G.inside(gc, gr) || !found(G.at(gc, gr))) continue;
      const cv::Point2f q = G.at(gc, gr);
      for (int32_t rr = r0; rr < r0 + rh - 3; ++rr) {
        for (int32_t rc = c0; rc < c0 + cw - 3; ++rc) {
          if (!R.inside(rc, rr) || !found(R.at(rc, rr))) continue;
          const cv::Point2f Q = R.at(rc, rr);
          if (std::max(std::fabs(q.x - Q.x), std::fabs(q.y - Q.y)) > p / 2.0f) continue;
          // The 3 x 3 red neighbourhood is compared with a regular lattice around the green node:
          // the neighbour at (dc, dr) is expected at q + (dc * p, dr * p), and the larger of its
          // two deviations is added. With p 100, a right neighbour found 103 to the right and 1
          // below adds 3.
          float sum = 0.0f;
          for (int32_t dr = -1; dr <= 1; ++dr)
            for (int32_t dc = -1; dc <= 1; ++dc) {
              if (!R.inside(rc + dc, rr + dr) || !found(R.at(rc + dc, rr + dr))) continue;
              const cv::Point2f n = R.at(rc + dc, rr + dr);
              sum += std::max(std::fabs((q.y - n.y) + dr * p), std::fabs(dc * p + (q.x - n.x)));
            }
          const float score = sum / 9.0f;
          if (score < best) {
            best = score;
            g = cv::Point(gc, gr);
            rIdx = cv::Point(rc, rr);
            recorded = true;
          }
        }
      }
    }
  }
  if (!recorded) return 1;
  const cv::Point2f q = G.at(g.x, g.y);
  bIdx = g;
  if (B.inside(g.x, g.y) && found(B.at(g.x, g.y)) &&
      std::max(std::fabs(q.x - B.at(g.x, g.y).x), std::fabs(q.y - B.at(g.x, g.y).y)) < p / 2.0f)
    return 0;
  // Without a node pitch (two central nodes in one place) there is no
  // offset to look around: blue keeps the green index rather than searching
  // a window computed from a division by zero.
  if (!(std::fabs(p) > 0.0f)) return 0;
  cv::Point2f X = B.inside(g.x, g.y) ? B.at(g.x, g.y) : cv::Point2f(0.0f, 0.0f);
  // The distance in whole pitches tells how many indices blue is shifted. Green at x 500, blue at
  // 400 and p 100 give oc 1, so the search looks at columns g.x to g.x + 2.
  const int32_t oc = nint((q.x - X.x) / p), orr = nint((q.y - X.y) / p);
  float bound = static_cast<float>(G.cols);
  for (int32_t br = g.y + orr - 1; br <= g.y + orr + 1; ++br)
    for (int32_t bc = g.x + oc - 1; bc <= g.x + oc + 1; ++bc) {
      if (!B.inside(bc, br) || B.at(bc, br).x == NodeGrid::kMissing) continue;
      const cv::Point2f n = B.at(bc, br);
      const float d = std::max(std::fabs(q.x - n.x), std::fabs(q.y - n.y));
      if (d < bound) {
        bound = d;
        bIdx = cv::Point(bc, br);
      }
    }
  return 0;
}

int32_t RTransCorrector::sinchronizeColorNodes() {
  cv::Point g, r, b;
  // g, r and b are the indices of one and the same target node in the three grids; everything
  // below aligns the grids on it.
  if (findChannelOffsets(g, r, b) != 0) return code::kSearchFailed;
  auto sameSize = [](const NodeGrid& x, const NodeGrid& y) { return x.cols == y.cols && x.rows == y.rows; };
  if (g == r && g == b && sameSize(greenGrid, redGrid) && sameSize(greenGrid, blueGrid)) return 0;
  // The smallest index on each axis is the number of nodes before the common one that all grids
  // have. Take green and blue with 20 columns and index 7, red with 19 and index 6: mc is 6, each
  // span is 19, and green and blue start at column 1.
  const int32_t mc = std::min({g.x, r.x, b.x}), mr = std::min({g.y, r.y, b.y});
  auto span = [](int32_t n, int32_t m, int32_t index) { return std::max(0, n + m - index); };
  const int32_t width = std::min({span(greenGrid.cols, mc, g.x), span(redGrid.cols, mc, r.x),
                                  span(blueGrid.cols, mc, b.x)});
  const int32_t height = std::min({span(greenGrid.rows, mr, g.y), span(redGrid.rows, mr, r.y),
                                   span(blueGrid.rows, mr, b.y)});
  if (width <= height) return code::kSearchFailed;
  struct Item {
    NodeGrid* grid;
    cv::Point index;
  };
  for (const Item& it : {Item{&blueGrid, b}, Item{&greenGrid, g}, Item{&redGrid, r}}) {
    // No offset is lost here: a span equals the full size only when index and minimum agree, so a
    // grid of the common size starts at 0 anyway.
    if (it.grid->cols == width && it.grid->rows == height) continue;
    if (const int32_t c = replaceByBlock(*it.grid, cv::Rect(it.index.x - mc, it.index.y - mr, width, height));
        c != 0)
      return c;
  }
  return 0;
}

// A node missing in one channel is removed from all three, so that an index of the green grid
// names a node in every channel or in none. The grids must be aligned before this, since it
// compares by index alone.
void RTransCorrector::sinchronizeInactivePoints() {
  for (int32_t r = 0; r < greenGrid.rows; ++r)
    for (int32_t c = 0; c < greenGrid.cols; ++c) {
      const bool all = found(greenGrid.at(c, r)) && redGrid.inside(c, r) && found(redGrid.at(c, r)) &&
                       blueGrid.inside(c, r) && found(blueGrid.at(c, r));
      if (all) continue;
      for (NodeGrid* grid : {&greenGrid, &redGrid, &blueGrid})
        if (grid->inside(c, r)) grid->at(c, r) = cv::Point2f(NodeGrid::kMissing, NodeGrid::kMissing);
    }
}

void correctNodesByCornerSubPix(const cv::Mat& image, NodeGrid& grid) {
  if (image.empty()) return;
  std::vector<cv::Point2f> nodes;
  std::vector<size_t> where;
  for (size_t i = 0; i < grid.points.size(); ++i)
    if (found(grid.points[i])) {
      nodes.push_back(grid.points[i]);
      where.push_back(i);
    }
  if (nodes.empty()) return;
  // cornerSubPix takes half the window side: a leftStep of 24 gives s 12 and a window of 25 x 25
  // pixels. If s comes out below 1 there is no window to search, and the grid stays unrefined.
  const int32_t s = nint(0.5 * grid.leftStep());
  if (s < 1) return;
  cv::Mat grey = image;
  if (image.channels() == 3) cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
  // Nodes whose window does not fit the image are left as they are.
  std::vector<cv::Point2f> inner;
  std::vector<size_t> innerWhere;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const cv::Point2f& p = nodes[i];
    if (p.x - s - 1 >= 0 && p.y - s - 1 >= 0 && p.x + s + 1 < grey.cols && p.y + s + 1 < grey.rows) {
      inner.push_back(p);
      innerWhere.push_back(where[i]);
    }
  }
  if (inner.empty()) return;
  // The (1, 1) zone leaves the central 3 x 3 pixels out of the sum. A node is done after 30
  // iterations or once it moves by less than 0.1 pixel.
  cv::cornerSubPix(grey, inner, cv::Size(s, s), cv::Size(1, 1),
                   cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 30, 0.1));
  for (size_t i = 0; i < inner.size(); ++i) grid.points[innerWhere[i]] = inner[i];
}

namespace {

// Rebuilds the grid at a new size, old node (c, r) at (c + dc, r + dr).
void regrow(NodeGrid& grid, int32_t cols, int32_t rows, int32_t dc, int32_t dr) {
  // The copy is needed because allocate resizes the grid that is read below. Weights move with
  // their nodes, which keeps measured nodes distinguishable from those the extend functions add
  // afterwards. cols and rows must leave room for the offset.
  const NodeGrid old = grid;
  if (grid.allocate(cols, rows) != 0) return;
  for (int32_t r = 0; r < old.rows; ++r)
    for (int32_t c = 0; c < old.cols; ++c) {
      grid.at(c + dc, r + dr) = old.at(c, r);
      grid.weights[static_cast<size_t>(r + dr) * cols + c + dc] = old.weights[static_cast<size_t>(r) * old.cols + c];
    }
}

}  // namespace

// Linear extrapolation by one row from the two nodes below in the same column; a column in which
// either is missing gets no new node. With y 40 and 100 the new y would be -20 and is raised to 0.
// The other three directions do not limit their results.
void extendTop(NodeGrid& grid) {
  if (grid.rows < 2) return;
  regrow(grid, grid.cols, grid.rows + 1, 0, 1);
  if (grid.rows < 3) return;
  for (int32_t c = 0; c < grid.cols; ++c) {
    const cv::Point2f a = grid.at(c, 1), b = grid.at(c, 2);
    if (!found(a) || !found(b)) continue;
    cv::Point2f n = a * 2.0f - b;
    n.x = std::max(0.0f, n.x);
    n.y = std::max(0.0f, n.y);
    grid.at(c, 0) = n;
  }
}

void extendBottom(NodeGrid& grid) {
  if (grid.rows < 2) return;
  regrow(grid, grid.cols, grid.rows + 1, 0, 0);
  const int32_t last = grid.rows - 1;
  for (int32_t c = 0; c < grid.cols; ++c) {
    const cv::Point2f a = grid.at(c, last - 1), b = grid.at(c, last - 2);
    if (found(a) && found(b)) grid.at(c, last) = a * 2.0f - b;
  }
}

void extendLeft(NodeGrid& grid) {
  if (grid.cols < 2) return;
  regrow(grid, grid.cols + 1, grid.rows, 1, 0);
  for (int32_t r = 0; r < grid.rows; ++r) {
    const cv::Point2f a = grid.at(1, r), b = grid.at(2, r);
    if (found(a) && found(b)) grid.at(0, r) = a * 2.0f - b;
  }
}

void extendRight(NodeGrid& grid) {
  if (grid.cols < 2) return;
  regrow(grid, grid.cols + 1, grid.rows, 0, 0);
  const int32_t last = grid.cols - 1;
  for (int32_t r = 0; r < grid.rows; ++r) {
    const cv::Point2f a = grid.at(last - 1, r), b = grid.at(last - 2, r);
    if (found(a) && found(b)) grid.at(last, r) = a * 2.0f - b;
  }
}

void addExtrapolationNodes(NodeGrid& grid, int32_t w, int32_t h) {
  // Each side grows while its test passes; the size bound keeps a test that
  // never fails from growing the grid without end.
  const int32_t bound = std::max(w, h) + 4;
  // Rows come before columns, so the new columns are extrapolated over the added rows too, which
  // covers the corners.
  for (int32_t i = 0; i < bound && grid.canAddRowAbove(w, h); ++i) extendTop(grid);
  for (int32_t i = 0; i < bound && grid.canAddRowBelow(w, h); ++i) extendBottom(grid);
  for (int32_t i = 0; i < bound && grid.canAddColumnLeft(w, h); ++i) extendLeft(grid);
  for (int32_t i = 0; i < bound && grid.canAddColumnRight(w, h); ++i) extendRight(grid);
}

void RTransCorrector::addExtrapolationNodes_Color() {
  const int32_t w = imageWidth, h = imageHeight;
  const int32_t bound = std::max(w, h) + 4;
  NodeGrid* grids[3] = {&greenGrid, &redGrid, &blueGrid};
  // A side grows only while all three grids pass the test, and then all grow together: growing one
  // alone would shift its indices against the others and undo the alignment.
  auto all = [&](bool (NodeGrid::*test)(int32_t, int32_t) const) {
    for (NodeGrid* g : grids)
      if (!(g->*test)(w, h)) return false;
    return true;
  };
  for (int32_t i = 0; i < bound && all(&NodeGrid::canAddRowAbove); ++i)
    for (NodeGrid* g : grids) extendTop(*g);
  for (int32_t i = 0; i < bound && all(&NodeGrid::canAddRowBelow); ++i)
    for (NodeGrid* g : grids) extendBottom(*g);
  for (int32_t i = 0; i < bound && all(&NodeGrid::canAddColumnLeft); ++i)
    for (NodeGrid* g : grids) extendLeft(*g);
  for (int32_t i = 0; i < bound && all(&NodeGrid::canAddColumnRight); ++i)
    for (NodeGrid* g : grids) extendRight(*g);
}

void addInterpolationNodes(NodeGrid& grid) {
  if (!holdsNodes(grid)) return;
  const NodeGrid old = grid;
  // Old node (c, r) moves to (2c, 2r), and one node goes between each pair: 10 columns become 19.
  // A single column stays single.
  const int32_t cols = 2 * old.cols - 1, rows = 2 * old.rows - 1;
  if (grid.allocate(cols, rows) != 0) return;
  auto weight = [](NodeGrid& g, int32_t c, int32_t r) -> float& { return g.weights[static_cast<size_t>(r) * g.cols + c]; };
  auto oldWeight = [&old](int32_t c, int32_t r) { return old.weights[static_cast<size_t>(r) * old.cols + c]; };
  for (int32_t r = 0; r < old.rows; ++r)
    for (int32_t c = 0; c < old.cols; ++c) {
      grid.at(2 * c, 2 * r) = old.at(c, r);
      weight(grid, 2 * c, 2 * r) = oldWeight(c, r);
      if (c + 1 < old.cols) {
        grid.at(2 * c + 1, 2 * r) = (old.at(c, r) + old.at(c + 1, r)) * 0.5f;
        weight(grid, 2 * c + 1, 2 * r) = (oldWeight(c, r) + oldWeight(c + 1, r)) * 0.5f;
      }
    }
  // Needs the even rows completed by the loop above. An odd node in an odd row averages two
  // horizontal means, which makes it the mean of its four surrounding old nodes.
  for (int32_t r = 1; r < rows; r += 2)
    for (int32_t c = 0; c < cols; ++c) {
      grid.at(c, r) = (grid.at(c, r - 1) + grid.at(c, r + 1)) * 0.5f;
      weight(grid, c, r) = (weight(grid, c, r - 1) + weight(grid, c, r + 1)) * 0.5f;
    }
}

cv::Point findCentreNode(const NodeGrid& grid, int32_t w, int32_t h) {
  // Distance is the sum of the x and y distances to the image centre. If no node is closer than
  // the start bound, the result is the middle index, which need not hold a node.
  float best = static_cast<float>(w + h);
  cv::Point at(grid.cols / 2, grid.rows / 2);
  for (int32_t r = 0; r < grid.rows; ++r)
    for (int32_t c = 0; c < grid.cols; ++c) {
      const cv::Point2f p = grid.at(c, r);
      if (!found(p)) continue;
      const float d = std::fabs(p.x - w / 2.0f) + std::fabs(p.y - h / 2.0f);
      if (d < best) {
        best = d;
        at = cv::Point(c, r);
      }
    }
  return at;
}

cv::Point estimateNodePitch(const NodeGrid& grid, const cv::Rect2f& rect, int32_t w, int32_t h, float& pitch) {
  const cv::Point centre = findCentreNode(grid, w, h);
  const cv::Point2f pc = grid.inside(centre.x, centre.y) ? grid.at(centre.x, centre.y) : cv::Point2f(0.0f, 0.0f);
  const float nextX = grid.inside(centre.x + 1, centre.y) ? grid.at(centre.x + 1, centre.y).x : 0.0f;
  // Radius for accepting neighbours: 1.2 times the horizontal step at the centre. With a step of
  // 100, a neighbour about 100 away on each axis passes, one 120 or more away does not.
  const float q = 1.2f * std::fabs(pc.x - nextX);
  pitch = static_cast<float>(w);
  cv::Point anchor = centre;
  const float inf = std::numeric_limits<float>::infinity();
  auto divide = [inf](float a, int32_t b) { return b == 0 ? inf : a / static_cast<float>(b); };
  for (int32_t r = centre.y - 1; r <= centre.y + 1; ++r)
    for (int32_t c = centre.x - 1; c <= centre.x + 1; ++c) {
      if (!grid.inside(c, r)) continue;
      const cv::Point2f p = grid.at(c, r);
      if (!(std::fabs(p.x - pc.x) < q && std::fabs(p.y - pc.y) < q)) continue;
      // The pitch at which a regular grid anchored on this node reaches all four sides of the
      // rectangle. A node with column index 5 of 11 at x 500, with the rectangle from 0 to 1050,
      // needs 500 / 5 = 100 leftwards and 550 / 5 = 110 rightwards, so at least 110. The candidate
      // with the smallest such pitch becomes the anchor; outer columns and rows drop out through
      // the infinite value.
      const float v = std::max({divide(p.x - rect.x, c), divide(rect.x + rect.width - p.x, grid.cols - c - 1),
                                divide(p.y - rect.y, r), divide(rect.y + rect.height - p.y, grid.rows - r - 1)});
      if (v < pitch) {
        pitch = v;
        anchor = cv::Point(c, r);
      }
    }
  return anchor;
}

int32_t RTransCorrector::buildIdealGrid(int32_t w, int32_t h) {
  // In no-chess mode the green grid itself serves as the ideal one; the shift of 0.1 pixel on the
  // first node makes the two point lists differ.
  if (noChessMode) {
    if (const int32_t c = idealGrid.copyFrom(greenGrid); c != 0) return c;
    if (!idealGrid.points.empty()) {
      idealGrid.points[0].x += 0.1f;
      idealGrid.points[0].y += 0.1f;
    }
    idealPitch = idealGrid.leftStep();
    return 0;
  }
  const NodeGrid& base = chromaticBase == kBlue ? blueGrid : chromaticBase == kRed ? redGrid : greenGrid;
  if (!holdsNodes(base) || base.cols < 2 || base.rows < 2) return 4;
  cv::Rect2f rect;
  const bool same = greenGrid.cols == redGrid.cols && greenGrid.cols == blueGrid.cols &&
                    greenGrid.rows == redGrid.rows && greenGrid.rows == blueGrid.rows;
  if (same) {
    // The joint extent of all channels, so that the rectangle encloses the nodes of each, not only
    // those of the base.
    const cv::Rect a = greenGrid.boundingRect(), b = redGrid.boundingRect(), c = blueGrid.boundingRect();
    const float x = static_cast<float>(std::min({a.x, b.x, c.x})), y = static_cast<float>(std::min({a.y, b.y, c.y}));
    const float right = static_cast<float>(std::max({a.x + a.width, b.x + b.width, c.x + c.width}));
    const float bottom = static_cast<float>(std::max({a.y + a.height, b.y + b.height, c.y + c.height}));
    rect = cv::Rect2f(x, y, right - x, bottom - y);
  } else {
    const cv::Rect a = base.boundingRect();
    rect = cv::Rect2f(static_cast<float>(a.x), static_cast<float>(a.y), static_cast<float>(a.width),
                      static_cast<float>(a.height));
  }
  // Half of the widest gap between the nodes and the image edge is added on each side. In a 1000 x
  // 800 image, nodes spanning x 100 to 950 and y 50 to 750 leave gaps of 100, 50, 50 and 50; e is
  // 50 and the rectangle becomes x 50 to 1000, y 0 to 800.
  const float e = std::max({rect.x, rect.y, w - (rect.x + rect.width), h - (rect.y + rect.height)}) / 2.0f;
  rect = cv::Rect2f(rect.x - e, rect.y - e, rect.width + 2 * e, rect.height + 2 * e);
  float g = 0.0f;
  const cv::Point anchor = estimateNodePitch(base, rect, w, h, g);
  const cv::Point2f origin = base.inside(anchor.x, anchor.y) ? base.at(anchor.x, anchor.y) : cv::Point2f(0, 0);
  if (const int32_t c = idealGrid.copyFrom(base); c != 0) return c;
  // Positions are rewritten as a regular lattice in which the anchor falls on its measured place.
  // With origin.x 500, anchor.x 5 and g 110, column 7 lies at 720. Nodes missing in the base stay
  // missing, so both grids can be paired by index.
  for (int32_t r = 0; r < idealGrid.rows; ++r)
    for (int32_t c = 0; c < idealGrid.cols; ++c) {
      idealGrid.weightAt(c, r) = 100.0f;
      if (!found(base.at(c, r)))
        idealGrid.at(c, r) = cv::Point2f(NodeGrid::kMissing, NodeGrid::kMissing);
      else
        idealGrid.at(c, r) = cv::Point2f(origin.x - anchor.x * g + c * g, origin.y - anchor.y * g + r * g);
    }
  idealPitch = g;
  return 0;
}

namespace {

// Whether node i of a grid was measured on the target (or lies between
// measured nodes): the search gives a found node a positive weight, while
// the nodes extrapolated towards the image border get weight 0.
bool measuredNode(const NodeGrid& grid, size_t i) { return i < grid.weights.size() && grid.weights[i] > 0.0f; }

bool anyMeasured(const NodeGrid& grid) {
  for (size_t i = 0; i < grid.points.size(); ++i)
    if (found(grid.points[i]) && measuredNode(grid, i)) return true;
  return false;
}

}  // namespace

// Two fits run in sequence. The first compares the channels with each other and names the base
// channel; the second compares that channel with the ideal grid. chromaticBase has to be stored in
// between, because buildIdealGrid reads it.
int32_t RTransCorrector::calibrateModelsByNodes(int32_t w, int32_t h) {
  // The models are fitted to measured nodes only. Each extension step towards
  // the border doubles the measuring error of the two nodes it starts from,
  // so a few extrapolated rings carry errors of half a pixel and more; in a
  // fit they would outweigh the few tenths of a pixel between the channels
  // and bend the distortion model near the target's edge. The fitted models
  // reach the border by themselves. Grids without weights (no-chess mode,
  // grids given whole) are taken as they come.
  const bool weighed = !noChessMode && anyMeasured(greenGrid);
  std::vector<cv::Point2f> G, R, B;
  int32_t base = kGreen;
  // nodeMode 3 is set by analyseNodesAll. In the grey analysis, or with grids of different size,
  // the channel fit is skipped and green remains the base.
  const bool same = greenGrid.cols == redGrid.cols && greenGrid.cols == blueGrid.cols &&
                    greenGrid.rows == redGrid.rows && greenGrid.rows == blueGrid.rows && nodeMode == 3;
  if (same) {
    // The lists pair up node for node: an index enters only where all three
    // grids hold the node (inactive points were removed from all three).
    for (size_t i = 0; i < greenGrid.points.size(); ++i) {
      if (!found(greenGrid.points[i]) || !found(redGrid.points[i]) || !found(blueGrid.points[i])) continue;
      if (weighed && !(measuredNode(greenGrid, i) && measuredNode(redGrid, i) && measuredNode(blueGrid, i)))
        continue;
      G.push_back(greenGrid.points[i]);
      R.push_back(redGrid.points[i]);
      B.push_back(blueGrid.points[i]);
    }
    base = calibrateModels(G, R, B, w, h);
  }
  chromaticBase = static_cast<int16_t>(base);
  if (const int32_t c = buildIdealGrid(w, h); c != 0) return c;
  std::vector<cv::Point2f> ideal, other;
  const NodeGrid& baseGrid = base == kBlue ? blueGrid : base == kRed ? redGrid : greenGrid;
  const bool baseWeighed = !noChessMode && anyMeasured(baseGrid);
  for (size_t i = 0; i < idealGrid.points.size() && i < baseGrid.points.size(); ++i) {
    if (!found(idealGrid.points[i]) || (baseWeighed && !measuredNode(baseGrid, i))) continue;
    ideal.push_back(idealGrid.points[i]);
    other.push_back(baseGrid.points[i]);
  }
  return calibrateModels(ideal, other, w, h);
}

int32_t RTransCorrector::analyseNodesAll(int32_t w, int32_t h) {
  logInfo("RTransCorrector::analyseNodesAll");
  if (!holdsNodes(greenGrid) || !holdsNodes(blueGrid) || !holdsNodes(redGrid)) return 4;
  nodeMode = 3;
  chromaticThenDistortion = 0;
  if (!noChessMode) {
    NodeGrid* grids[3] = {&greenGrid, &blueGrid, &redGrid};
    step("cuttingEmptyExternalSidesNodes process");
    for (NodeGrid* g : grids)
      if (cuttingEmptyExternalSidesNodes(*g) != 0) return code::kSearchFailed;
    step("restoreEmptyNodes process");
    for (NodeGrid* g : grids) restoreEmptyNodes(w, h, *g);
    step("restoreEmptyNodes Second time process");
    for (NodeGrid* g : grids) restoreEmptyNodes(w, h, *g);
    step("cuttingSidesNodes process");
    for (NodeGrid* g : grids) {
      if (!holdsNodes(*g)) return code::kSearchFailed;
      // The first call trims as long as no side lacks half of its nodes, the second as long as no
      // side lacks more than one. Gaps that survive get another restoring attempt.
      if (cuttingSidesNodes(g->cols / 2, g->rows / 2, *g) != 0) return code::kSearchFailed;
      if (cuttingSidesNodes(2, 2, *g) != 0) return code::kSearchFailed;
      restoreEmptyNodes(w, h, *g);
    }
    step("sinchronizeColorNodes process");
    // Alignment comes first, because sinchronizeInactivePoints and everything after it treat equal
    // indices as the same node.
    if (sinchronizeColorNodes() != 0) return code::kSearchFailed;
    step("sinchronizeInactivePoints process");
    sinchronizeInactivePoints();
    if (resolution < 100000) {
      step("correctNodesBy cornerSubPix() process");
      // Refinement precedes extrapolation, because the added nodes are computed from the outer
      // measured ones and inherit their errors.
      correctNodesByCornerSubPix(blueImage, blueGrid);
      correctNodesByCornerSubPix(greenImage, greenGrid);
      correctNodesByCornerSubPix(redImage, redGrid);
    }
    step("addExtrapolationNodes_Color process");
    addExtrapolationNodes_Color();
    const int32_t limit = nodeLimitFor(resolution);
    // The spacing is an integer division. With w 6000, 40 columns and a limit of 12, doubling
    // gives 79, 157, 313 and 625 columns and spacings of 75, 38, 19 and 9, so it ends after four
    // rounds if no columns are extrapolated in between.
    while (greenGrid.cols > 0 && w / greenGrid.cols > limit) {
      step("addInterpolationNodes_Color process");
      const int32_t before = greenGrid.cols;
      addInterpolationNodes(greenGrid);
      // An unchanged column count, as with a single column, means that further rounds would not
      // reduce the spacing and the loop would never end.
      if (greenGrid.cols == before) break;
      addInterpolationNodes(blueGrid);
      addInterpolationNodes(redGrid);
      nodeScale *= 2.0f;
      logInfo("addExtrapolationNodes_Color process for x2 nodes (ScaleFactor = {})", nodeScale);
      addExtrapolationNodes_Color();
    }
  }
  step("calibrateModelsByNodes process");
  calibrateModelsByNodes(w, h);
  releaseImages();
  return 0;
}

int32_t RTransCorrector::analyseNodes_Gray(int32_t w, int32_t h) {
  logInfo("RTransCorrector::analyseNodes_Gray");
  if (!holdsNodes(greenGrid)) return 4;
  // Mode 1 keeps calibrateModelsByNodes from fitting the channels against each other, so just the
  // green grid and its ideal are compared.
  nodeMode = 1;
  distortionBase = kGreen;
  if (!noChessMode) {
    step("cuttingEmptyExternalSidesNodes process");
    if (const int32_t c = cuttingEmptyExternalSidesNodes(greenGrid); c != 0) return c;
    step("restoreEmptyNodes process");
    restoreEmptyNodes(w, h, greenGrid);
    step("restoreEmptyNodes Second time process");
    restoreEmptyNodes(w, h, greenGrid);
    step("cuttingSidesNodes process");
    if (!holdsNodes(greenGrid)) return 1;
    if (const int32_t c = cuttingSidesNodes(greenGrid.cols / 2, greenGrid.rows / 2, greenGrid); c != 0) return c;
    if (const int32_t c = cuttingSidesNodes(2, 2, greenGrid); c != 0) return c;
    restoreEmptyNodes(w, h, greenGrid);
    if (resolution < 100000) {
      step("correctNodesBy cornerSubPix() process");
      correctNodesByCornerSubPix(greenImage, greenGrid);
    }
    step("addExtrapolationNodes_Color process");
    addExtrapolationNodes(greenGrid, w, h);
    const int32_t limit = nodeLimitFor(resolution);
    while (greenGrid.cols > 0 && w / greenGrid.cols > limit) {
      step("addInterpolationNodes process");
      const int32_t before = greenGrid.cols;
      addInterpolationNodes(greenGrid);
      if (greenGrid.cols == before) break;
      nodeScale *= 2.0f;
      logInfo("addExtrapolationNodes_Color process for x2 nodes (ScaleFactor = {})", nodeScale);
      // With half the spacing, another line may now fit between the outermost nodes and the image
      // edge.
      addExtrapolationNodes(greenGrid, w, h);
    }
  }
  step("calibrate GrayModel ByNodes process");
  calibrateModelsByNodes(w, h);
  releaseImages();
  return 0;
}

}  // namespace calibration

// Per-cell correction maps of a channel model: building and caching for an
// image size, checking and repairing projected cells, crop margins.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

#include "calibration/geometry/RTransModel.h"
#include "calibration/geometry/SaturatingCast.h"

namespace calibration {

namespace {

// Nearest integer, halves away from zero.
int32_t nint(double v) { return truncToInt(std::round(v)); }

// Returns the smallest size from lo to hi that divides n. If none does, it takes the size with the
// largest remainder, so the cut cell at the edge stays as wide as possible; ties go to the smaller
// size. For n = 127 and 46..64 nothing divides, and 64 wins with remainder 63. lo must be above 0
// because it is used as a divisor.
int32_t pickCellSize(int32_t n, int32_t lo, int32_t hi) {
  for (int32_t c = lo; c <= hi; ++c)
    if (n % c == 0) return c;
  int32_t best = lo, bestRemainder = -1;
  for (int32_t c = lo; c <= hi; ++c) {
    if (n % c > bestRemainder) {
      bestRemainder = n % c;
      best = c;
    }
  }
  return best;
}

// Yields an empty matrix when a corner count is wrong, a coordinate is not finite or OpenCV
// throws, so one bad cell does not abort the whole map. Later code has to test for empty:
// recomputeCrop skips such a cell and composeMaps returns 2.
cv::Mat perspective(const CellQuad& from, const std::vector<cv::Point2f>& to) {
  if (from.size() != 4 || to.size() != 4) return cv::Mat();
  for (const auto* set : {&from, &to})
    for (const auto& p : *set)
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return cv::Mat();
  try {
    return cv::getPerspectiveTransform(from.data(), to.data(), cv::DECOMP_LU);
  } catch (const cv::Exception&) {
    return cv::Mat();
  }
}

// Callers start the minima at 0 and the maxima at the image size, so a value changes only when a
// projected border corner falls outside the image.
struct Extremes {
  double minLeft, minTop, maxRight, maxBottom;
};

// Both matrices start from the projected cell: cellToLocal ends in coordinates counted from the
// cell's own top-left corner, cellToOutput in coordinates of the whole output. projected must run
// parallel to model.cellQuads, so a cell is either added to both or to neither. This has to follow
// checkCells, which may still move projected corners.
void buildMatrices(RTransModel& model, const std::vector<CellQuad>& projected) {
  model.cellToLocal.clear();
  model.cellToOutput.clear();
  for (size_t i = 0; i < model.cellQuads.size(); ++i) {
    const CellQuad& q = model.cellQuads[i];
    const float dx = q[1].x - q[0].x, dy = q[2].y - q[0].y;
    model.cellToLocal.push_back(perspective(projected[i], {{0.0f, 0.0f}, {dx, 0.0f}, {dx, dy}, {0.0f, dy}}));
    model.cellToOutput.push_back(perspective(projected[i], q));
  }
}

void setMargins(RTransModel& model, const Extremes& e, double scale, int32_t w, int32_t h) {
  model.cropLeft = model.cropTop = model.cropRight = model.cropBottom = 0;
  if (scale * e.minLeft < 0.0) model.cropLeft = nint(0.49 - scale * e.minLeft);
  if (scale * e.minTop < 0.0) model.cropTop = nint(0.49 - scale * e.minTop);
  if (scale * (e.maxRight - w) >= 0.0) model.cropRight = nint(scale * (e.maxRight - w) + 0.49);
  if (scale * (e.maxBottom - h) >= 0.0) model.cropBottom = nint(scale * (e.maxBottom - h) + 0.49);
}

// Half-open pixel bounds: x1 and y1 are where the next cell starts, so neighbouring cells have
// identical corner coordinates.
struct CellRect {
  int32_t x0, y0, x1, y1;
};

// Cells of `cw` x `ch` over columns 0..width and rows top..top+height (the
// last ones cut at the edges), row by row, with their four corners each
// (top left, top right, bottom right, bottom left).
void tileRows(int32_t width, int32_t top, int32_t height, int32_t cw, int32_t ch, std::vector<CellRect>& cells,
              std::vector<cv::Point2f>& corners) {
  for (int32_t y = top; y < top + height; y += ch) {
    for (int32_t x = 0; x < width; x += cw) {
      const CellRect cell{x, y, std::min(x + cw, width), std::min(y + ch, top + height)};
      if (cell.x1 <= cell.x0 || cell.y1 <= cell.y0) continue;
      cells.push_back(cell);
      // Four corners are appended for each stored cell, so cell i owns corners 4 * i to 4 * i + 3.
      // The builders slice both the corner list and its mapped copy by that rule.
      corners.insert(corners.end(), {cv::Point2f(static_cast<float>(cell.x0), static_cast<float>(cell.y0)),
                                     cv::Point2f(static_cast<float>(cell.x1), static_cast<float>(cell.y0)),
                                     cv::Point2f(static_cast<float>(cell.x1), static_cast<float>(cell.y1)),
                                     cv::Point2f(static_cast<float>(cell.x0), static_cast<float>(cell.y1))});
    }
  }
}

// Builds the maps at calibration scale, for an image as wide as the calibration. A lower image is
// taken as the middle rows of the calibrated area: with a calibration height of 1000 and h = 800,
// c is 100, so rows 100..900 go through the model and 100 is then subtracted from both point sets.
// The cell lists must be empty on entry, which prepareMaps sees to.
int32_t buildFullWidth(RTransModel& model, int32_t w, int32_t h, int32_t* errorCount) {
  const int32_t c = h < model.calibrationHeight ? (model.calibrationHeight - h) / 2 : 0;
  const int32_t Cw = cellSizeFor(w), Ch = cellSizeFor(h);
  std::vector<CellRect> cells;
  std::vector<cv::Point2f> corners;
  tileRows(w, c, h, Cw, Ch, cells, corners);
  const std::vector<cv::Point2f> mapped = mapPoints(model, corners);
  Extremes e{0.0, 0.0, static_cast<double>(w), static_cast<double>(h)};
  std::vector<CellQuad> projected;
  for (size_t i = 0; i < cells.size(); ++i) {
    CellQuad q(corners.begin() + 4 * i, corners.begin() + 4 * i + 4);
    CellQuad p(mapped.begin() + 4 * i, mapped.begin() + 4 * i + 4);
    for (auto& pt : q) pt.y -= static_cast<float>(c);
    for (auto& pt : p) pt.y -= static_cast<float>(c);
    const CellRect& cell = cells[i];
    // Only outer corners of border cells count towards the margins. They are read here, before
    // checkCells may move them.
    if (cell.x0 == 0) e.minLeft = std::min({e.minLeft, static_cast<double>(p[0].x), static_cast<double>(p[3].x)});
    if (cell.y0 == c) e.minTop = std::min({e.minTop, static_cast<double>(p[0].y), static_cast<double>(p[1].y)});
    if (cell.x0 + Cw >= w) e.maxRight = std::max({e.maxRight, static_cast<double>(p[1].x), static_cast<double>(p[2].x)});
    if (cell.y0 - c + Ch >= h)
      e.maxBottom = std::max({e.maxBottom, static_cast<double>(p[2].y), static_cast<double>(p[3].y)});
    model.cellQuads.push_back(std::move(q));
    projected.push_back(std::move(p));
  }
  const int32_t rows = (h + Ch - 1) / Ch, cols = (w + Cw - 1) / Cw;
  // A non-zero cell size makes checkCells compare side lengths as well; with 0, 0 it tests only
  // the corner order. errorCount is written only in the first case, so the caller should
  // initialise it.
  if (model.cellCheck) {
    const int32_t errors = checkCells(projected, rows, cols, Cw, Ch, w, h);
    if (errorCount) *errorCount = errors;
  } else {
    checkCells(projected, rows, cols, 0, 0, w, h);
  }
  buildMatrices(model, projected);
  setMargins(model, e, 1.0, w, h);
  return 0;
}

// Chooses a cell size in calibration pixels whose scaled size divides the output side n if
// possible. For n = 500 and s = 0.5 the range is 23..32, 25 divides 500, and 25 / 0.5 gives 50. It
// falls back to 16 when the scaled range collapses to zero or n is smaller than its upper end.
int32_t scaledCellSize(int32_t n, double s) {
  const int32_t lo = nint(46.0 * s), hi = nint(64.0 * s);
  if (lo > 0 && hi > 0 && lo <= hi && n >= hi) return std::max(16, nint(pickCellSize(n, lo, hi) / s));
  return 16;
}

// Builds the maps for an image at another scale than the calibration: cells are laid out and
// projected in calibration pixels, then both point sets are multiplied by s. Returns 2 when the
// image is relatively taller than the calibration by 0.05 or more in scale.
int32_t buildScaled(RTransModel& model, int32_t w, int32_t h, int32_t* errorCount) {
  const double calW = model.calibrationWidth, calH = model.calibrationHeight;
  const double sx = w / calW, sy = h / calH;
  double s = 0.0;
  int32_t e = 0;
  // Nearly equal scales count as one and the larger is used. Otherwise the width sets the scale
  // and the height is centred: for a 1000 x 800 calibration and a 500 x 300 image, sx = 0.5 and sy
  // = 0.375, so s = 0.5, the image covers 600 calibration rows and e = 100.
  if (std::fabs(sx - sy) < 0.05) {
    s = std::max(sx, sy);
  } else if (sx > sy) {
    s = sx;
    e = truncToInt((calH - h / sx) / 2.0);
  } else {
    return 2;
  }
  const int32_t gw = std::min(model.calibrationWidth, nint(w / s));
  const int32_t gh = std::min(model.calibrationHeight, nint(h / s));
  const int32_t Bw = scaledCellSize(w, s), Bh = scaledCellSize(h, s);
  std::vector<CellRect> cells;
  std::vector<cv::Point2f> corners;
  tileRows(gw, e, gh, Bw, Bh, cells, corners);
  const std::vector<cv::Point2f> mapped = mapPoints(model, corners);
  Extremes ex{0.0, 0.0, static_cast<double>(gw), static_cast<double>(gh)};
  std::vector<CellQuad> projected;
  const float fs = static_cast<float>(s);
  for (size_t i = 0; i < cells.size(); ++i) {
    CellQuad q(corners.begin() + 4 * i, corners.begin() + 4 * i + 4);
    CellQuad p(mapped.begin() + 4 * i, mapped.begin() + 4 * i + 4);
    for (auto& pt : q) pt.y -= static_cast<float>(e);
    for (auto& pt : p) pt.y -= static_cast<float>(e);
    // Written as a negated conjunction so that a cell with NaN corners is dropped along with one
    // whose corners are out of order. The test comes before the extremes, which keeps such cells
    // out of the margins.
    if (!(p[0].x < p[1].x && p[3].x < p[2].x && p[0].y < p[3].y && p[1].y < p[2].y)) continue;
    const CellRect& cell = cells[i];
    if (cell.x0 == 0) ex.minLeft = std::min({ex.minLeft, static_cast<double>(p[0].x), static_cast<double>(p[3].x)});
    if (cell.y0 == e) ex.minTop = std::min({ex.minTop, static_cast<double>(p[0].y), static_cast<double>(p[1].y)});
    if (cell.x0 + Bw >= gw)
      ex.maxRight = std::max({ex.maxRight, static_cast<double>(p[1].x), static_cast<double>(p[2].x)});
    if (cell.y0 - e + Bh >= gh)
      ex.maxBottom = std::max({ex.maxBottom, static_cast<double>(p[2].y), static_cast<double>(p[3].y)});
    // Output corners are rounded to whole pixels, so neighbouring cells still meet exactly after
    // scaling. The projected corners keep their fractions, since they are the sampling positions.
    for (auto& pt : q) pt = cv::Point2f(static_cast<float>(nint(s * pt.x)), static_cast<float>(nint(s * pt.y)));
    for (auto& pt : p) pt *= fs;
    model.cellQuads.push_back(std::move(q));
    projected.push_back(std::move(p));
  }
  const int32_t rows = (gh + Bh - 1) / Bh, cols = (gw + Bw - 1) / Bw;
  if (model.cellCheck) {
    const int32_t errors = checkCells(projected, rows, cols, static_cast<int32_t>(Bw * s),
                                      static_cast<int32_t>(Bh * s), w, h);
    if (errorCount) *errorCount = errors;
  } else {
    checkCells(projected, rows, cols, 0, 0, w, h);
  }
  buildMatrices(model, projected);
  // The extremes were collected before scaling, so they go with gw and gh rather than w and h, and
  // s turns the overshoot into output pixels.
  setMargins(model, ex, s, gw, gh);
  return 0;
}

// Lattice corner k of cell (c, r): 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left.
cv::Point latticeCorner(int32_t c, int32_t r, int32_t k) {
  // Same corner order as tileRows; the numeric corner indices in checkCells and rebuildFrom depend
  // on it.
  static const int32_t kDx[4] = {0, 1, 1, 0}, kDy[4] = {0, 0, 1, 1};
  return cv::Point(c + kDx[k], r + kDy[k]);
}

// Returns -1 when the lattice point is not a corner of that cell, which is how rebuildFrom tells
// shared corners from the rest.
int32_t cornerIndexOf(int32_t c, int32_t r, cv::Point lattice) {
  for (int32_t k = 0; k < 4; ++k)
    if (latticeCorner(c, r, k) == lattice) return k;
  return -1;
}

// Tests each axis on its own, so a shift of exactly the limit, or one below it on both axes, does
// not count as moved.
bool movedMore(cv::Point2f a, cv::Point2f b, float limit) {
  return std::fabs(a.x - b.x) > limit || std::fabs(a.y - b.y) > limit;
}

// Rebuilds cell (c, r) from its neighbour (nc, nr): shared corners copied,
// the others extrapolated by one cell across the nearest shared corner.
void rebuildFrom(CellQuad& cell, int32_t c, int32_t r, const CellQuad& n, int32_t nc, int32_t nr) {
  std::vector<cv::Point> shared;
  for (int32_t k = 0; k < 4; ++k) {
    const int32_t nk = cornerIndexOf(nc, nr, latticeCorner(c, r, k));
    if (nk >= 0) {
      cell[k] = n[nk];
      shared.push_back(latticeCorner(c, r, k));
    }
  }
  for (int32_t k = 0; k < 4; ++k) {
    const cv::Point m = latticeCorner(c, r, k);
    if (cornerIndexOf(nc, nr, m) >= 0) continue;
    const cv::Point* a = nullptr;
    // With a side neighbour, the shared corner one lattice step away is used. A diagonal neighbour
    // shares a single corner, which then serves all three others.
    for (const auto& s : shared)
      if (std::abs(s.x - m.x) + std::abs(s.y - m.y) == 1 || shared.size() == 1) {
        a = &s;
        break;
      }
    if (a == nullptr) continue;
    const int32_t ai = cornerIndexOf(nc, nr, *a);
    const int32_t bi = cornerIndexOf(nc, nr, cv::Point(2 * a->x - m.x, 2 * a->y - m.y));
    if (ai < 0 || bi < 0) continue;
    // Linear extrapolation through the neighbour. For the top-left corner of a cell above its
    // neighbour, a is the neighbour's top-left and b its bottom-left: at y = 50 and y = 100 the
    // result is 2 * 50 - 100 = 0. A corner already within 6 pixels of the estimate keeps its
    // projected value.
    const cv::Point2f v = n[ai] * 2.0f - n[bi];
    if (movedMore(v, cell[k], 6.0f)) cell[k] = v;
  }
}

}  // namespace

// Sides below 64 use 16. Larger sides get the best fit from 46 to 64, for example 50 for n = 1000.
int32_t cellSizeFor(int32_t n) {
  if (n < 64) return 16;
  return std::max(16, pickCellSize(n, 46, 64));
}

void clearMaps(RTransModel& model) {
  model.cellQuads.clear();
  model.cellToLocal.clear();
  model.cellToOutput.clear();
}

// Returns 0 on success, 2 for a size that cannot be served and 4 when the model has no fit. Maps
// already present for the same size are reused before the fit is looked at, and errorCount then
// stays untouched. Any other size replaces the current maps.
int32_t prepareMaps(RTransModel& model, int32_t width, int32_t height, int32_t* errorCount) {
  if (width <= 0 || height <= 0) return 2;
  if (model.mapsPresent() && model.mapWidth == width && model.mapHeight == height) return 0;
  if (!model.fitted()) return 4;
  clearMaps(model);
  model.mapWidth = width;
  model.mapHeight = height;
  if (width == model.calibrationWidth) return buildFullWidth(model, width, height, errorCount);
  const int32_t r = buildScaled(model, width, height, errorCount);
  if (r != 0) clearMaps(model);
  return r;
}

// Without expected sizes, only left-to-right and top-to-bottom order matters. With them, each side
// must be within 10 percent: for a = 50, widths of 45 to 55 pass, which also implies the right
// order for positive sizes.
bool isQuadMalformed(const CellQuad& q, float a, float b) {
  if (q.size() != 4) return false;
  const bool disorder = q[0].x >= q[1].x || q[3].x >= q[2].x || q[0].y >= q[3].y || q[1].y >= q[2].y;
  if (a == 0.0f && b == 0.0f) return disorder;
  return std::fabs(q[1].x - q[0].x - a) > a / 10.0f || std::fabs(q[2].x - q[3].x - a) > a / 10.0f ||
         std::fabs(q[3].y - q[0].y - b) > b / 10.0f || std::fabs(q[2].y - q[1].y - b) > b / 10.0f;
}

// Repairs malformed projected cells in place and returns how many detections it made, not how many
// cells stay bad. The list must be a full grid stored row by row; any other count, as after
// buildScaled dropped a cell, is left unchanged with result 0.
int32_t checkCells(std::vector<CellQuad>& quads, int32_t rows, int32_t cols, int32_t cellW, int32_t cellH,
                   int32_t mapWidth, int32_t mapHeight) {
  if (rows < 1 || cols < 1 || quads.size() != static_cast<size_t>(rows) * cols) return 0;
  auto cell = [&](int32_t c, int32_t r) -> CellQuad& { return quads[static_cast<size_t>(r) * cols + c]; };
  auto expectedW = [&](int32_t c) -> float {
    // The last column may be cut, so its expected width is what remains: with 64-pixel cells and a
    // 500-pixel map, column 7 expects 500 - 448 = 52. The product is widened to 64 bits to avoid
    // overflow.
    if (cellW != 0 && static_cast<int64_t>(c + 1) * cellW > mapWidth) return static_cast<float>(mapWidth - c * cellW);
    return static_cast<float>(cellW);
  };
  auto expectedH = [&](int32_t r) -> float {
    if (cellH != 0 && static_cast<int64_t>(r + 1) * cellH > mapHeight) return static_cast<float>(mapHeight - r * cellH);
    return static_cast<float>(cellH);
  };
  auto malformed = [&](int32_t c, int32_t r) { return isQuadMalformed(cell(c, r), expectedW(c), expectedH(r)); };
  auto wellFormed = [&](int32_t c, int32_t r) {
    // The range test comes first because malformed indexes the list directly. It also lets callers
    // ask about neighbours outside the grid.
    return c >= 0 && r >= 0 && c < cols && r < rows && !malformed(c, r);
  };
  auto replaceIfMoved = [](cv::Point2f& corner, cv::Point2f v) {
    if (movedMore(corner, v, 1.0f)) corner = v;
  };
  int32_t errors = 0;
  // Inner cells go first so that border cells can later be rebuilt from repaired neighbours. Only
  // the two corners facing the middle row are corrected, from the cell on that side: below it in
  // the upper half, above it in the lower half.
  for (int32_t r = 1; r + 1 < rows; ++r) {
    for (int32_t c = 1; c + 1 < cols; ++c) {
      if (!malformed(c, r)) continue;
      ++errors;
      CellQuad& q = cell(c, r);
      if (r < rows / 2) {
        if (wellFormed(c, r + 1)) {
          replaceIfMoved(q[2], cell(c, r + 1)[1]);
          replaceIfMoved(q[3], cell(c, r + 1)[0]);
        } else {
          // Without a usable cell straight below, each bottom corner is taken from the diagonal
          // cell that shares it.
          if (wellFormed(c + 1, r + 1)) replaceIfMoved(q[2], cell(c + 1, r + 1)[0]);
          if (wellFormed(c - 1, r + 1)) replaceIfMoved(q[3], cell(c - 1, r + 1)[1]);
        }
      } else {
        if (wellFormed(c, r - 1)) {
          replaceIfMoved(q[1], cell(c, r - 1)[2]);
          replaceIfMoved(q[0], cell(c, r - 1)[3]);
        } else {
          if (wellFormed(c + 1, r - 1)) replaceIfMoved(q[1], cell(c + 1, r - 1)[3]);
          if (wellFormed(c - 1, r - 1)) replaceIfMoved(q[0], cell(c - 1, r - 1)[2]);
        }
      }
    }
  }
  // Border cells: from the inner neighbour, else its diagonals.
  auto repair = [&](int32_t c, int32_t r, std::initializer_list<cv::Point> order) {
    for (const cv::Point& d : order) {
      const int32_t nc = c + d.x, nr = r + d.y;
      // Checked again before each attempt, so a cell already mended by one diagonal is not rebuilt
      // from the other.
      if (!malformed(c, r)) return;
      if (!wellFormed(nc, nr)) continue;
      rebuildFrom(cell(c, r), c, r, cell(nc, nr), nc, nr);
    }
  };
  // A grid corner belongs to two borders and is tested for each. Once repaired it is skipped by
  // the later tests; if it stays malformed, it is counted again.
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < cols; ++c) {
      if (r == 0 && malformed(c, r)) {
        ++errors;
        if (wellFormed(c, r + 1)) {
          rebuildFrom(cell(c, r), c, r, cell(c, r + 1), c, r + 1);
        } else {
          if (c < cols - 1) repair(c, r, {cv::Point(1, 1)});
          if (c > 0) repair(c, r, {cv::Point(-1, 1)});
        }
      }
      if (r == rows - 1 && malformed(c, r)) {
        ++errors;
        if (wellFormed(c, r - 1)) {
          rebuildFrom(cell(c, r), c, r, cell(c, r - 1), c, r - 1);
        } else {
          if (c < cols - 1) repair(c, r, {cv::Point(1, -1)});
          if (c > 0) repair(c, r, {cv::Point(-1, -1)});
        }
      }
      if (c == 0 && malformed(c, r)) {
        ++errors;
        if (wellFormed(c + 1, r)) {
          rebuildFrom(cell(c, r), c, r, cell(c + 1, r), c + 1, r);
        } else {
          if (r < rows - 1) repair(c, r, {cv::Point(1, 1)});
          if (r > 0) repair(c, r, {cv::Point(1, -1)});
        }
      }
      if (c == cols - 1 && malformed(c, r)) {
        ++errors;
        if (wellFormed(c - 1, r)) {
          rebuildFrom(cell(c, r), c, r, cell(c - 1, r), c - 1, r);
        } else {
          if (r < rows - 1) repair(c, r, {cv::Point(-1, 1)});
          if (r > 0) repair(c, r, {cv::Point(-1, -1)});
        }
      }
    }
  }
  return errors;
}

// Derives the margins from the current cellToLocal matrices, so it also reflects changes such as
// those by composeMaps. Inverting a matrix leads from cell coordinates back to the projected
// position, and border corners landing outside the map widen the margins. Cells with an empty or
// singular matrix contribute nothing.
void recomputeCrop(RTransModel& model) {
  model.cropLeft = model.cropTop = model.cropRight = model.cropBottom = 0;
  if (!model.mapsPresent() || static_cast<int64_t>(model.mapWidth) * model.mapHeight == 0) return;
  const float eps = 1.1920929e-7f;
  const double w = model.mapWidth, h = model.mapHeight;
  Extremes e{0.0, 0.0, w, h};
  for (size_t i = 0; i < model.cellQuads.size(); ++i) {
    const CellQuad& q = model.cellQuads[i];
    if (model.cellToLocal[i].empty()) continue;
    cv::Mat inv;
    if (!cv::invert(model.cellToLocal[i], inv, cv::DECOMP_LU)) continue;
    const double dx = q[1].x - q[0].x, dy = q[2].y - q[0].y;
    auto back = [&](double x, double y) {
      const double* m = inv.ptr<double>(0);
      const double z = m[6] * x + m[7] * y + m[8];
      // A near-zero denominator has no finite projection; the input point is returned instead,
      // which avoids the division.
      if (std::fabs(z) < 2.220446049250313e-16) return cv::Point2d(x, y);
      return cv::Point2d((m[0] * x + m[1] * y + m[2]) / z, (m[3] * x + m[4] * y + m[5]) / z);
    };
    const bool leftB = q[0].x < eps, topB = q[0].y < eps;
    const bool rightB = q[1].x + eps >= w, bottomB = q[2].y + eps >= h;
    if (leftB) {
      e.minLeft = std::min(e.minLeft, back(0, 0).x);
      // Each left-edge cell supplies its top-left corner, and the cell below covers the shared
      // one. Only the last cell must add its bottom corner; the other three edges follow the same
      // pattern.
      if (bottomB) e.minLeft = std::min(e.minLeft, back(0, dy).x);
    }
    if (topB) {
      e.minTop = std::min(e.minTop, back(0, 0).y);
      if (rightB) e.minTop = std::min(e.minTop, back(dx, 0).y);
    }
    if (rightB) {
      e.maxRight = std::max(e.maxRight, back(dx, 0).x);
      if (bottomB) e.maxRight = std::max(e.maxRight, back(dx, dy).x);
    }
    if (bottomB) {
      e.maxBottom = std::max(e.maxBottom, back(0, dy).y);
      if (rightB) e.maxBottom = std::max(e.maxBottom, back(dx, dy).y);
    }
  }
  setMargins(model, e, 1.0, model.mapWidth, model.mapHeight);
}

// Enlarges the margins until the remaining area has the aspect ratio of the full image, so that
// stretching it back does not distort. For 1000 x 500 with left = 100, the remainder is 900 x 500;
// the height should be 450, so 25 goes to top and 25 to bottom. Margins never shrink, and all-zero
// margins or an empty remainder are left as they are.
void fitCropToAspect(int32_t w, int32_t h, int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) {
  if (left == 0 && top == 0 && right == 0 && bottom == 0) return;
  if (w <= 0 || h <= 0) return;
  const int32_t fw = w - right - left, fh = h - bottom - top;
  if (fw <= 0 || fh <= 0) return;
  const double aspect = static_cast<double>(h) / w;
  auto split = [](int32_t n, int32_t& a, int32_t& b) {
    const int32_t larger = n < 2 ? n : n - n / 2;
    const int32_t smaller = n < 2 ? 0 : n / 2;
    // The larger half goes to the smaller margin to even the two out; on a tie b gets it. For n =
    // 5 the parts are 3 and 2, for n = 1 they are 1 and 0.
    if (a < b) {
      a += larger;
      b += smaller;
    } else {
      b += larger;
      a += smaller;
    }
  };
  if (static_cast<double>(fh) / fw > aspect) {
    const int32_t n = fh - nint(fw * aspect);
    if (n > 0) split(n, top, bottom);
  } else {
    const int32_t n = fw - nint(fh / aspect);
    if (n > 0) split(n, left, right);
  }
}

// Removes the crop margins but keeps the image size. Negative margins count as 0.
void trimEdges(const RTransModel& model, const cv::Mat& in, cv::Mat& out) {
  const int32_t L = std::max(0, model.cropLeft), T = std::max(0, model.cropTop);
  const int32_t R = std::max(0, model.cropRight), B = std::max(0, model.cropBottom);
  if (L + R == 0 && T + B == 0) {
    in.copyTo(out);
    return;
  }
  if (L + R >= in.cols || T + B >= in.rows) {
    // Nothing valid would be left: keep the image as it is.
    in.copyTo(out);
    return;
  }
  const cv::Mat inner = in(cv::Rect(L, T, in.cols - R - L, in.rows - B - T));
  cv::Mat result;
  // Margins below 3 pixels are refilled by repeating the edge, which avoids resampling the image.
  // inner is a view into in, so BORDER_ISOLATED is needed: without it OpenCV would take the border
  // from the pixels just trimmed. Larger margins are closed by stretching. The separate result
  // allows in and out to be the same image.
  if (std::max({L, T, R, B}) < 3)
    cv::copyMakeBorder(inner, result, T, B, L, R, cv::BORDER_REPLICATE | cv::BORDER_ISOLATED);
  else
    cv::resize(inner, result, in.size(), 0, 0, cv::INTER_LINEAR);
  out = result;
}

// Copies cells and matrices only; map size and crop margins of the destination stay as they were.
// Matrices are cloned because assigning a cv::Mat shares its data. cellToOutput is left empty if
// the source has no complete set, and composeMaps then refuses this model as a source.
int32_t copyMaps(RTransModel& destination, const RTransModel& source) {
  if (source.cellQuads.empty() || source.cellToLocal.empty() || source.cellQuads.size() != source.cellToLocal.size())
    return 2;
  if (&destination == &source) return 0;
  clearMaps(destination);
  destination.cellQuads = source.cellQuads;
  for (const auto& m : source.cellToLocal) destination.cellToLocal.push_back(m.clone());
  if (source.cellToOutput.size() == source.cellQuads.size())
    for (const auto& m : source.cellToOutput) destination.cellToOutput.push_back(m.clone());
  return 0;
}

// Chains two corrections so that one resampling does both: a point passes through the source's
// cellToOutput first, then through the destination's cellToLocal, as the right-hand matrix applies
// first. Cells are paired by index, so both models must use the same grid; only the counts are
// compared.
int32_t composeMaps(RTransModel& destination, const RTransModel& source) {
  if (!destination.mapsPresent() || !source.mapsPresent()) return 2;
  const size_t n = destination.cellQuads.size();
  if (source.cellQuads.size() != n || destination.cellToLocal.size() != n || source.cellToOutput.size() != n) return 2;
  for (size_t i = 0; i < n; ++i) {
    const cv::Mat& a = destination.cellToLocal[i];
    const cv::Mat& b = source.cellToOutput[i];
    if (a.empty() || b.empty()) return 2;
    cv::Mat m = a * b;
    // A perspective matrix is defined only up to a factor, so dividing by the last element changes
    // no mapping and keeps values from drifting over repeated products.
    const double d = m.at<double>(2, 2);
    if (d != 0.0) m /= d;
    destination.cellToLocal[i] = m;
  }
  return 0;
}

}  // namespace calibration

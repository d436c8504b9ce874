// Map transformation: building from a node grid, per-quad matrices, scaling
// and point mapping.
#include "calibration/geometry/MapTransformation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "calibration/geometry/CalibrationLog.h"
#include "calibration/geometry/SaturatingCast.h"

namespace calibration {

namespace {

// Grid line positions of the corrected image along one axis.
std::vector<float> lineValues(int32_t first, int32_t last, double g, double startFraction, double endFraction,
                              int32_t limit) {
  // Two extra positions, one before `first` and one after `last`, enclose the whole lines. With
  // first 1, last 3, g 100, fractions 0.5 and 0.25 and a limit of 1000 the result is 0, 50, 150,
  // 250, 275.
  const int32_t n = (last - first) + 3;
  std::vector<float> v(static_cast<size_t>(std::max(n, 2)), 0.0f);
  v[1] = static_cast<float>(g * startFraction);
  float v0 = static_cast<float>(v[1] - g * startFraction);
  if (std::fabs(v0) < 0.0001f) v0 = 0.0f;
  v[0] = v0;
  for (int32_t m = 2; m + 1 < n; ++m) v[m] = static_cast<float>((m - 1) * g + v[1]);
  // The last cell is a partial one and may not pass the image size. With n of 2 there is no such
  // cell, and v[1] keeps its start value.
  if (n >= 3) v[n - 1] = static_cast<float>(std::min<double>(g * endFraction + v[n - 2], limit));
  return v;
}

std::array<int32_t, 4> formRect(int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t height) {
  // Turns rows counted downward into heights counted upward from the bottom edge. Rows 100 to 900
  // in an image of height 1000 give lo 100, d 800 and pad 100, hence top 900 and bottom 100. The
  // 64-bit type keeps the difference of two int32 values from overflowing.
  const int64_t lo = std::min(y0, y1);
  const int64_t d = std::llabs(static_cast<int64_t>(y1) - y0);
  const int64_t pad = std::max<int64_t>(lo + d, height) - lo - d;
  return {x0, truncToInt(static_cast<double>(pad + d)), std::max(x0, x1), truncToInt(static_cast<double>(pad))};
}

bool finite(const std::array<cv::Point2f, 4>& q) {
  for (const auto& p : q)
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  return true;
}

// Empty for corners that are not all finite numbers (the matrix library
// does not survive them) or when the solver refuses.
cv::Mat perspective(const std::array<cv::Point2f, 4>& from, const std::array<cv::Point2f, 4>& to) {
  if (!finite(from) || !finite(to)) return cv::Mat();
  try {
    return cv::getPerspectiveTransform(from.data(), to.data(), cv::DECOMP_LU);
  } catch (const cv::Exception&) {
    return cv::Mat();
  }
}

bool inQuad(const std::array<cv::Point2f, 4>& p, cv::Point2f q) {
  // Tests against the outer extent of the corners, not the slanted edges, so neighbouring tilted
  // quads can both accept a point. The limits are inclusive, which leaves no gap between cells
  // that share an edge.
  return q.x >= std::min(p[0].x, p[3].x) && q.y >= std::min(p[0].y, p[1].y) && q.x <= std::max(p[1].x, p[2].x) &&
         q.y <= std::max(p[2].y, p[3].y);
}

int32_t mapThrough(const std::vector<trQuad>& quads, cv::Point2f point, cv::Point2f& out, bool toReal) {
  // Every path returns 0. `out` is written only when a matrix exists and the point is finite, so a
  // caller who must notice the other cases has to preset it.
  if (quads.empty()) return 0;
  auto from = [&](const trQuad& q) -> const std::array<cv::Point2f, 4>& { return toReal ? q.vTarget : q.vReal; };
  size_t pick = quads.size();
  for (size_t i = 0; i < quads.size(); ++i) {
    if (inQuad(from(quads[i]), point)) {
      pick = i;
      break;
    }
  }
  if (pick == quads.size()) {
    // Distances that are not numbers never win: the first quad stays.
    pick = 0;
    double best = std::numeric_limits<double>::max();
    for (size_t i = 0; i < quads.size(); ++i) {
      const auto& p = from(quads[i]);
      const double mx = (p[0].x + p[1].x + p[2].x + p[3].x) * 0.25;
      const double my = (p[0].y + p[1].y + p[2].y + p[3].y) * 0.25;
      const double dist = std::hypot(point.x - mx, point.y - my);
      if (dist < best) {
        best = dist;
        pick = i;
      }
    }
  }
  const trQuad& q = quads[pick];
  // The matrix is solved anew from the corners: those in `matrices` lead to cell-local target
  // coordinates and exist only for quads inside the image, while this one works in full image
  // coordinates and in either direction.
  const cv::Mat m = toReal ? perspective(q.vTarget, q.vReal) : perspective(q.vReal, q.vTarget);
  if (m.empty() || !std::isfinite(point.x) || !std::isfinite(point.y)) return 0;
  std::vector<cv::Point2f> in{point}, res;
  cv::perspectiveTransform(in, res, m);
  out = res[0];
  return 0;
}

}  // namespace

int32_t CMapTransformation2::init(const NodeGrid& grid, float& gridStep, cv::Size size) {
  if (grid.count == 0) return 1;
  const int32_t C = grid.cols, R = grid.rows;
  const int32_t W = size.width, H = size.height;
  // All work goes into a copy that replaces this object at the end, so each early return leaves
  // the old map intact. The copy also brings along the settings cutRule and largestBorder.
  CMapTransformation2 map = *this;
  map.width = W;
  map.height = H;

  std::vector<uint8_t> marked(static_cast<size_t>(grid.count), 0);
  auto mark = [&](int32_t c, int32_t r) -> uint8_t& { return marked[static_cast<size_t>(r) * C + c]; };
  auto insideImage = [&](cv::Point2f p) { return p.x > 0.0f && p.x < W && p.y > 0.0f && p.y < H; };
  for (int32_t r = 0; r + 1 < R; ++r)
    for (int32_t c = 0; c + 1 < C; ++c)
      if (insideImage(grid.at(c, r)) || insideImage(grid.at(c + 1, r)) || insideImage(grid.at(c + 1, r + 1)) ||
          insideImage(grid.at(c, r + 1)))
        mark(c, r) = mark(c + 1, r) = mark(c + 1, r + 1) = mark(c, r + 1) = 1;

  // A border line: its marked nodes, none outside on its side.
  auto columnOk = [&](int32_t k, bool leftSide) {
    bool any = false;
    for (int32_t r = 0; r < R; ++r) {
      if (!mark(k, r)) continue;
      any = true;
      if (leftSide ? grid.at(k, r).x < 0.0f : grid.at(k, r).x >= W) return false;
    }
    return any;
  };
  auto rowOk = [&](int32_t k, bool topSide) {
    bool any = false;
    for (int32_t c = 0; c < C; ++c) {
      if (!mark(c, k)) continue;
      any = true;
      if (topSide ? grid.at(c, k).y < 0.0f : grid.at(c, k).y >= H) return false;
    }
    return any;
  };
  double u = 1000.0, t = 1000.0, o = 1000.0, h = 1000.0;
  int32_t left = 0, right = 0, top = 0, bottom = 0;
  // Starts at 1 because the fraction needs the line before it. A node at x 30 whose left neighbour
  // is at -70 gives 30 / 100 = 0.3; the smallest value over the marked rows is kept, so that no
  // row reaches past the image edge.
  for (int32_t k = 1; k < C; ++k) {
    if (!columnOk(k, true)) continue;
    left = k;
    for (int32_t r = 0; r < R; ++r)
      if (mark(k, r)) u = std::min(u, static_cast<double>(grid.at(k, r).x) / (grid.at(k, r).x - grid.at(k - 1, r).x));
    break;
  }
  for (int32_t k = C - 2; k >= 1; --k) {
    if (!columnOk(k, false)) continue;
    right = k;
    for (int32_t r = 0; r < R; ++r)
      if (mark(k, r))
        t = std::min(t, (W - static_cast<double>(grid.at(k, r).x)) / (grid.at(k + 1, r).x - grid.at(k, r).x));
    break;
  }
  for (int32_t k = 1; k < R; ++k) {
    if (!rowOk(k, true)) continue;
    top = k;
    for (int32_t c = 0; c < C; ++c)
      if (mark(c, k)) o = std::min(o, static_cast<double>(grid.at(c, k).y) / (grid.at(c, k).y - grid.at(c, k - 1).y));
    break;
  }
  for (int32_t k = R - 2; k >= 1; --k) {
    if (!rowOk(k, false)) continue;
    bottom = k;
    for (int32_t c = 0; c < C; ++c)
      if (mark(c, k))
        h = std::min(h, (H - static_cast<double>(grid.at(c, k).y)) / (grid.at(c, k + 1).y - grid.at(c, k).y));
    break;
  }

  const double Ex = t + u + (right - left), Ey = h + o + (bottom - top);
  const double sx = W / Ex, sy = H / Ey;
  double g = gridStep;
  if (g == 0.0 && cutRule) {
    // The larger scale fills the image on both axes; the axis with the smaller one then has
    // surplus cells, which are cut in equal halves from its two sides.
    g = std::max(sx, sy);
    const double ex = Ex - W / g;
    if (ex != 0.0) {
      const double half = ex / 2.0;
      // When the cut would use up the partial cell, the border line moves one node inward and the
      // fraction gains that whole cell. With u 0.3 and half 0.5, left grows by 1 and u becomes 1.3
      // - 0.5 = 0.8.
      if (u <= half) {
        ++left;
        u += 1.0;
      }
      if (t <= half) {
        --right;
        t += 1.0;
      }
      u -= half;
      t -= half;
    }
    const double ey = Ey - H / g;
    if (ey != 0.0) {
      const double half = static_cast<float>(ey / 2.0);
      if (o <= half) {
        ++top;
        o += 1.0;
      }
      if (h <= half) {
        --bottom;
        h += 1.0;
      }
      o -= half;
      h -= half;
    }
  } else if (g == 0.0) {
    g = std::min(sx, sy);
  }
  if (!cutRule) {
    // The limits apply after g has been chosen, so they shorten the border cells without changing
    // the step.
    u = std::min<double>(u, largestBorder.left);
    h = std::min<double>(h, largestBorder.bottom);
    t = std::min<double>(t, largestBorder.right);
    o = std::min<double>(o, largestBorder.top);
  }

  // The extended grid starts one node before the left and top lines: a line
  // that was not found would start it outside the grid.
  const int32_t NX = (right - left) + 3, NY = (bottom - top) + 3;
  if (left < 1 || top < 1 || NX < 2 || NY < 2 || !std::isfinite(g) || g <= 0.0) return 1;
  NodeGrid ext;
  if (ext.allocate(NX, NY) != 0) return 1;
  if (ext.copyBlock(grid, cv::Rect(left - 1, top - 1, NX, NY), cv::Rect(0, 0, NX, NY)) != 0) return 1;
  ext.scaleBorderCells(u, t, o, h, W, H);

  map.border = {static_cast<float>(u), static_cast<float>(h), static_cast<float>(t), static_cast<float>(o)};
  map.step = static_cast<float>(g);
  // X and Y have NX and NY entries, matching the columns and rows of ext: ext.at(c, r) is the
  // camera position of the corrected point (X[c], Y[r]). The quads below depend on this pairing.
  const std::vector<float> X = lineValues(left, right, g, u, t, W);
  const std::vector<float> Y = lineValues(top, bottom, g, o, h, H);
  map.correctedRect = formRect(truncToInt(X.front()), truncToInt(X.back()), truncToInt(Y.front()),
                               truncToInt(Y.back()), H);

  cv::Point2f pitch(0.0f, 0.0f);
  const int32_t cx = std::max(0, truncToInt(NX / 3.0 + 0.5));
  const int32_t cy = std::max(0, truncToInt(NY / 3.0 + 0.5));
  ext.measureSpacing(cv::Rect(cx, cy, cx, cy), pitch, nullptr, 0.85f, 0.9f);
  map.nodePitch = (pitch.x + pitch.y) * 0.5f;
  map.cameraRect = formRect(truncToInt(ext.minX()), truncToInt(ext.maxX()), truncToInt(ext.minY()),
                            truncToInt(ext.maxY()), H);

  map.quads.clear();
  map.quads.reserve(static_cast<size_t>(NX - 1) * (NY - 1));
  for (int32_t r = 0; r + 1 < NY; ++r) {
    for (int32_t c = 0; c + 1 < NX; ++c) {
      trQuad q;
      q.vTarget = {cv::Point2f(X[c], Y[r]), cv::Point2f(X[c + 1], Y[r]), cv::Point2f(X[c + 1], Y[r + 1]),
                   cv::Point2f(X[c], Y[r + 1])};
      q.vReal = {ext.at(c, r), ext.at(c + 1, r), ext.at(c + 1, r + 1), ext.at(c, r + 1)};
      map.quads.push_back(q);
    }
  }
  map.calcQuadTransforms();
  *this = std::move(map);
  gridStep = step;
  logInfo("CMapTransformation2::init  - END");
  return 0;
}

int32_t CMapTransformation2::calcQuadTransforms() {
  matrices.assign(quads.size(), cv::Mat());
  validQuads.clear();
  for (size_t i = 0; i < quads.size(); ++i) {
    const trQuad& q = quads[i];
    bool ok = true;
    // The test is negated so that a NaN coordinate fails it as well. One corner outside the image
    // is enough to leave the quad without a matrix.
    for (const auto* set : {&q.vReal, &q.vTarget})
      for (const auto& p : *set)
        if (!(p.x >= 0.0f && p.y >= 0.0f && p.x <= width && p.y <= height)) ok = false;
    if (!ok) continue;
    const float x0 = q.vTarget[0].x, y0 = q.vTarget[0].y;
    // Target coordinates are relative to the first whole pixel at or after the corner. For x0
    // 50.25 the truncation gives 51 and dx -0.75; for x0 50 it gives 50 and dx 0.
    const float dx = x0 - static_cast<float>(truncToInt(x0 + 0.999999));
    const float dy = y0 - static_cast<float>(truncToInt(y0 + 0.999999));
    const float w = q.vTarget[1].x - q.vTarget[0].x;
    const float h = q.vTarget[2].y - q.vTarget[0].y;
    const std::array<cv::Point2f, 4> dst{cv::Point2f(dx, dy), cv::Point2f(dx + w, dy), cv::Point2f(dx + w, dy + h),
                                         cv::Point2f(dx, dy + h)};
    matrices[i] = perspective(q.vReal, dst);
    if (matrices[i].empty()) continue;
    validQuads.push_back(static_cast<int32_t>(i));
  }
  return 0;
}

int32_t CMapTransformation2::scaled(double factor, CMapTransformation2& out) const {
  // Step, border fractions, node pitch and both rectangles keep their unscaled values; the size
  // and the quad corners change.
  out = *this;
  out.width = std::max(0, truncToInt(width * factor + 0.5));
  out.height = std::max(0, truncToInt(height * factor + 0.5));
  const float f = static_cast<float>(factor);
  for (auto& q : out.quads) {
    for (auto& p : q.vReal) p *= f;
    for (auto& p : q.vTarget) p *= f;
  }
  // The copied matrices belong to the old corners. Rebuilding also replaces the entries, whose
  // data cv::Mat copies would otherwise share with this object.
  out.calcQuadTransforms();
  return 0;
}

int32_t CMapTransformation2::pointToReal(cv::Point2f point, cv::Point2f& out) const {
  return mapThrough(quads, point, out, true);
}

int32_t CMapTransformation2::pointFromReal(cv::Point2f point, cv::Point2f& out) const {
  return mapThrough(quads, point, out, false);
}

int32_t findWorkModeKey(const std::vector<WorkModeKey>& keys, int32_t a, int32_t b, int32_t c, int32_t d) {
  // With -1 in c or d the last two numbers are ignored. The result 0 stands both for the first key
  // and for no match, also with an empty list, so the caller must check the size before indexing.
  if (c == -1 || d == -1) {
    int32_t found = 0;
    for (size_t i = 0; i < keys.size(); ++i)
      if (keys[i][0] == a && keys[i][1] == b) found = static_cast<int32_t>(i);
    return found;
  }
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == WorkModeKey{a, b, c, d}) return static_cast<int32_t>(i);
  return -1;
}

}  // namespace calibration

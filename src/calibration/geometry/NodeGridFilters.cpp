// Node grid cleaning: polynomial filtering, gap interpolation, completion of
// rows and columns, node spacing and the placement of the expected block.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "calibration/geometry/CalibrationLog.h"
#include "calibration/geometry/NodeGrid.h"
#include "dochelpers/numeric/polynomial_model.h"

namespace calibration {

namespace {

using FitPair = std::array<PolynomialModel, 2>;

// Three parallel vectors: t holds a node's index along the line, x and y its image position.
// Missing nodes are left out, so t may skip numbers.
struct LineSamples {
  std::vector<float> t, x, y;
};

// Fits x(t), y(t) of one line. An automatic degree (0) that can try no
// degree for want of samples leaves the pair unusable rather than holding
// another line's coefficients.
bool fitLine(FitPair& fit, const LineSamples& s, int32_t degree) {
  fit = FitPair{};
  if (FitCurvePair(fit, s.t, s.x, s.y, degree, degree, 0.0f) != 0) {
    fit = FitPair{};
    return false;
  }
  if (fit[0].coefficients.empty() || fit[1].coefficients.empty()) {
    fit = FitPair{};
    return false;
  }
  return true;
}

}  // namespace

// All fits are made from the grid as it came in and nodes are removed only afterwards, so one
// removal cannot sway the verdict on another node. When a present node's deciding line has no fit
// the result is 1, and nodes removed before it stay removed.
int32_t NodeGrid::filterByPolynomials(int32_t rowDegree, int32_t colDegree, cv::Point2f deviation) {
  auto isPresent = [&](int32_t c, int32_t r) { return at(c, r).x != kMissing && at(c, r).y != kMissing; };
  std::vector<FitPair> colFits(static_cast<size_t>(std::max(cols, 0)));
  std::vector<FitPair> rowFits(static_cast<size_t>(std::max(rows, 0)));
  for (int32_t c = 0; c < cols; ++c) {
    LineSamples s;
    for (int32_t r = 0; r < rows; ++r) {
      if (!isPresent(c, r)) continue;
      s.t.push_back(static_cast<float>(r));
      s.x.push_back(at(c, r).x);
      s.y.push_back(at(c, r).y);
    }
    // A polynomial of degree d has d + 1 coefficients, so degree 2 needs at least three nodes. A
    // shorter line keeps the default pair, the same state fitLine leaves after a failure.
    if (static_cast<int64_t>(s.t.size()) > colDegree) fitLine(colFits[c], s, colDegree);
  }
  for (int32_t r = 0; r < rows; ++r) {
    LineSamples s;
    for (int32_t c = 0; c < cols; ++c) {
      if (!isPresent(c, r)) continue;
      s.t.push_back(static_cast<float>(c));
      s.x.push_back(at(c, r).x);
      s.y.push_back(at(c, r).y);
    }
    if (static_cast<int64_t>(s.t.size()) > rowDegree) fitLine(rowFits[r], s, rowDegree);
  }
  int32_t removed = 0;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < cols; ++c) {
      if (!isPresent(c, r)) continue;
      const FitPair& colFit = colFits[c];
      const FitPair& rowFit = rowFits[r];
      // The line with the higher pointCount judges the node and a tie goes to the row: 9 for the
      // column against 7 picks the column, 7 against 7 the row.
      const bool useColumn = colFit[0].pointCount > rowFit[0].pointCount;
      const FitPair& fit = useColumn ? colFit : rowFit;
      if (!fit[0].fitted || !fit[1].fitted) return 1;
      const float t = static_cast<float>(useColumn ? r : c);
      float px = 0.0f, py = 0.0f;
      fit[0].Evaluate(t, &px);
      fit[1].Evaluate(t, &py);
      cv::Point2f& p = at(c, r);
      // Both axes must lie strictly within the deviation. Because this tests for keeping, a NaN
      // prediction removes the node too.
      if (std::fabs(p.x - px) < deviation.x && std::fabs(p.y - py) < deviation.y) continue;
      p = cv::Point2f(kMissing, kMissing);
      ++removed;
    }
  }
  logInfo("filtering: delete {} points", removed);
  return 0;
}

// Takes the nearest usable node on each side of (c, r) along (dc, dr) and interpolates linearly
// between them. out and span are written only when the result is 0.
int32_t interpolateAlongDirection(const NodeGrid& grid, int32_t c, int32_t r, int32_t maxDistance,
                                  int32_t dc, int32_t dr, cv::Point2f& out, int32_t& span) {
  if (maxDistance < 2) return 1;
  auto usable = [&](int32_t cc, int32_t rr) {
    return grid.inside(cc, rr) && grid.at(cc, rr).x != NodeGrid::kMissing && grid.at(cc, rr).y != NodeGrid::kMissing;
  };
  int32_t i = 0, j = 0;
  // Starting at 1 lets i == 0 mean "nothing found". Stopping short of maxDistance leaves at least
  // one step for the other side.
  for (int32_t k = 1; k < maxDistance; ++k) {
    if (usable(c + k * dc, r + k * dr)) {
      i = k;
      break;
    }
  }
  if (i == 0) return 1;
  for (int32_t k = 1; k < maxDistance; ++k) {
    if (usable(c - k * dc, r - k * dr)) {
      j = k;
      break;
    }
  }
  if (j == 0) return 1;
  const int32_t s = i + j;
  // Each side alone may reach maxDistance - 1, so the sum needs its own check: with maxDistance 4,
  // steps of 3 and 1 pass, 3 and 2 do not.
  if (s > maxDistance) return 1;
  const cv::Point2f f = grid.at(c + i * dc, r + i * dr);
  const cv::Point2f b = grid.at(c - j * dc, r - j * dr);
  // The share is the way from f towards b: with i = 1 and j = 3 it is 0.25, so the result stays
  // close to the nearer node f.
  const float share = static_cast<float>(i) / static_cast<float>(s);
  out = f + (b - f) * share;
  span = s;
  return 0;
}

// Gaps are filled in place, so a node made early in the pass can serve as a neighbour for later
// ones. Gaps left over may become fillable in a further call, which is why searchPoints repeats it
// until created is 0.
int32_t NodeGrid::approximateEachPoint(int32_t maxDistance, int32_t* created) {
  // Row, column and the two diagonals. Four entries cover all eight neighbours because
  // interpolateAlongDirection looks both ways.
  static const int32_t kDirections[4][2] = {{-1, 0}, {0, -1}, {-1, -1}, {-1, 1}};
  int32_t made = 0;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < cols; ++c) {
      if (at(c, r).x != kMissing && at(c, r).y != kMissing) continue;
      cv::Point2f found[4];
      double weight[4];
      int32_t n = 0;
      double total = 0.0;
      for (const auto& d : kDirections) {
        int32_t span = 0;
        if (interpolateAlongDirection(*this, c, r, maxDistance, d[0], d[1], found[n], span) != 0) continue;
        // A shorter span counts for more: spans 2 and 4 weigh 0.5 and 0.25, which is 2/3 and 1/3
        // after division by total. A span is at least 2, so the division is always defined.
        weight[n] = 1.0 / span;
        total += weight[n];
        ++n;
      }
      if (n == 0) continue;
      double x = 0.0, y = 0.0;
      for (int32_t k = 0; k < n; ++k) {
        x += found[k].x * (weight[k] / total);
        y += found[k].y * (weight[k] / total);
      }
      at(c, r) = cv::Point2f(static_cast<float>(x), static_cast<float>(y));
      ++made;
    }
  }
  logInfo("aproximate(each point): create {} points", made);
  if (created) *created = made;
  return 0;
}

// Completes the fullest line first, row or column, and repeats until every line has had its turn
// (0) or the best one left is below the threshold (1). Lines filled before a result of 1 stay
// filled.
int32_t NodeGrid::approximateAlongLines(int32_t rowDegree, int32_t colDegree, float threshold, bool propagate) {
  if (cols <= 0 || rows <= 0) return 1;
  // Ratios of the rows first, then of the columns.
  std::vector<float> ratio(static_cast<size_t>(rows + cols), 0.0f);
  for (int32_t r = 0; r < rows; ++r) {
    int32_t n = 0;
    for (int32_t c = 0; c < cols; ++c) n += present(c, r) ? 1 : 0;
    ratio[r] = static_cast<float>(n) / static_cast<float>(cols);
  }
  for (int32_t c = 0; c < cols; ++c) {
    int32_t n = 0;
    for (int32_t r = 0; r < rows; ++r) n += present(c, r) ? 1 : 0;
    ratio[rows + c] = static_cast<float>(n) / static_cast<float>(rows);
  }
  for (;;) {
    size_t best = 0;
    for (size_t k = 1; k < ratio.size(); ++k)
      if (ratio[k] > ratio[best]) best = k;
    // Treated lines carry -1 and untreated ones are never negative, so a negative maximum means no
    // line is left.
    if (ratio[best] < 0.0f) return 0;
    if (ratio[best] < threshold) return 1;
    const bool isRow = best < static_cast<size_t>(rows);
    const int32_t line = isRow ? static_cast<int32_t>(best) : static_cast<int32_t>(best) - rows;
    const int32_t length = isRow ? cols : rows;
    auto node = [&](int32_t k) -> cv::Point2f& { return isRow ? at(k, line) : at(line, k); };
    LineSamples s;
    std::vector<int32_t> missing;
    for (int32_t k = 0; k < length; ++k) {
      if (node(k).x != kMissing) {
        s.t.push_back(static_cast<float>(k));
        s.x.push_back(node(k).x);
        s.y.push_back(node(k).y);
      } else {
        missing.push_back(k);
      }
    }
    FitPair fit;
    // A line whose polynomials cannot be fitted keeps its gaps.
    if (!missing.empty() && fitLine(fit, s, isRow ? rowDegree : colDegree)) {
      for (int32_t k : missing) {
        float x = 0.0f, y = 0.0f;
        fit[0].Evaluate(static_cast<float>(k), &x);
        fit[1].Evaluate(static_cast<float>(k), &y);
        // Gaps beyond the outermost present nodes are filled as well, there by extrapolating the
        // polynomials.
        node(k) = cv::Point2f(x, y);
        if (propagate) {
          // A line already completed keeps its mark: raising it again could
          // bring it back as the best line, below the threshold, and end a
          // finished grid with a failure.
          if (isRow) {
            // Column ratios stand after the row ratios, hence the offset. One filled node is one
            // of the column's rows: with 10 rows a ratio of 0.4 rises to 0.5.
            float& cross = ratio[rows + k];
            if (cross >= 0.0f) cross += 1.0f / static_cast<float>(rows);
          } else {
            float& cross = ratio[k];
            if (cross >= 0.0f) cross += 1.0f / static_cast<float>(cols);
          }
        }
      }
    }
    // The mark is set even if the fit failed. Each turn thus retires one line, and the loop ends
    // after at most rows + cols turns.
    ratio[best] = -1.0f;
  }
}

// Each line contributes the stretch between its outermost present nodes, so gaps inside it do no
// harm. Rows give spacing.x, columns spacing.y; a sets the least mean number of steps, b the least
// length.
int32_t NodeGrid::measureSpacing(const cv::Rect& rect, cv::Point2f& spacing, float* angle, float a,
                                 float b) const {
  struct Segment {
    float length;
    int32_t steps;
    float angle;
  };
  auto segmentOf = [&](int32_t c0, int32_t r0, int32_t c1, int32_t r1) {
    const cv::Point2f s = at(c0, r0), e = at(c1, r1);
    const float dx = e.x - s.x, dy = e.y - s.y;
    // The larger difference is the run along the line, the other its sideways drift: dx = 300 and
    // dy = 30 give length 300 and atan(0.1). A drift of -30 gives the same angle, as its sign is
    // dropped.
    const float p = std::max(dx, dy);
    Segment seg;
    seg.length = p;
    seg.steps = std::max(std::abs(c1 - c0), std::abs(r1 - r0));
    seg.angle = std::atan(std::fabs(std::min(dx, dy)) / p);
    return seg;
  };
  const int32_t x0 = std::max(rect.x, 0), y0 = std::max(rect.y, 0);
  const int32_t x1 = std::min(rect.x + rect.width, cols), y1 = std::min(rect.y + rect.height, rows);
  std::vector<Segment> rowSegs, colSegs;
  for (int32_t r = y0; r < y1; ++r) {
    int32_t first = -1, last = -1;
    for (int32_t c = x0; c < x1; ++c) {
      if (!present(c, r)) continue;
      if (first < 0) first = c;
      last = c;
    }
    if (first >= 0 && last != first) rowSegs.push_back(segmentOf(first, r, last, r));
  }
  for (int32_t c = x0; c < x1; ++c) {
    int32_t first = -1, last = -1;
    for (int32_t r = y0; r < y1; ++r) {
      if (!present(c, r)) continue;
      if (first < 0) first = r;
      last = r;
    }
    if (first >= 0 && last != first) colSegs.push_back(segmentOf(c, first, c, last));
  }
  float result[2] = {0.0f, 0.0f};
  // The fractions are decimals of at most three places (0.85, 0.9, 0.5): the
  // bounds are reckoned in thousandths, so that n·a − 3 and n·b − 3 take the
  // decimals' values and not those of the floats' binary fractions (0.85f
  // is 0.85000002..., which put 20·a − 3 above 14).
  const int64_t aThousandths = std::llround(static_cast<double>(a) * 1000.0);
  const int64_t bThousandths = std::llround(static_cast<double>(b) * 1000.0);
  const std::vector<Segment>* lists[2] = {&rowSegs, &colSegs};
  const int32_t extent[2] = {rect.width, rect.height};
  for (int k = 0; k < 2; ++k) {
    const auto& segs = *lists[k];
    const int32_t n = extent[k];
    if (segs.empty()) return 1;
    // trunc(n·b − 3): integer division truncates toward zero as trunc does.
    // A bound below zero, taken as unsigned, exceeds every length.
    const auto bound = static_cast<uint32_t>(static_cast<int32_t>((n * bThousandths - 3000) / 1000));
    int32_t longOnes = 0;
    double totalLength = 0.0;
    int64_t totalSteps = 0;
    for (const auto& s : segs) {
      if (s.length > static_cast<float>(bound)) ++longOnes;
      totalLength += s.length;
      totalSteps += s.steps;
    }
    if (longOnes < 2) return 1;
    const int64_t meanSteps = totalSteps / static_cast<int64_t>(segs.size());
    // With n = 20 and a = 0.85 the bound is 20 * 850 - 3000 = 14000, so a mean of 14 steps passes
    // and 13 fails. The fixed minimum of 3 takes over for small blocks.
    if (meanSteps * 1000 < n * aThousandths - 3000 || meanSteps < 3) return 1;
    // Dividing the totals gives long lines more say than averaging each line's own quotient would:
    // 300 over 10 steps and 62 over 2 give 362 / 12, about 30.2.
    result[k] = static_cast<float>(totalLength / static_cast<double>(totalSteps));
    // Each direction's spacing is given as soon as it is measured.
    (k == 0 ? spacing.x : spacing.y) = result[k];
  }
  // The angle is an in-out value: it is looked for only if the caller passes it in as 0. Columns
  // are tried only if the rows leave it at 0.
  if (angle != nullptr && *angle == 0.0f) {
    for (int k = 0; k < 2 && *angle == 0.0f; ++k) {
      const auto& segs = *lists[k];
      const int32_t count = static_cast<int32_t>(segs.size());
      const int32_t mid = count / 2;
      const double need = 0.7 * extent[k];
      // Searches outwards from the middle line: 12 segments give mid 6 and the order 6, 5, 7. With
      // fewer than six segments the loop does not run and the angle stays as it was.
      for (int32_t i = 0; i < count / 6; ++i) {
        const int32_t pick[2] = {mid - i, mid + i};
        bool done = false;
        for (int32_t idx : pick) {
          if (idx < 0 || idx >= count) continue;
          if (segs[idx].steps > need) {
            *angle = segs[idx].angle;
            done = true;
            break;
          }
        }
        if (done) break;
      }
    }
  }
  return 0;
}

// Needs width <= cols and height <= rows, which searchPoints checks before calling. The column
// position comes from single column counts, the row position from sums over the whole height.
cv::Rect NodeGrid::placeBlockByCounts(int32_t width, int32_t height, int32_t alignment) const {
  std::vector<int32_t> colCount(static_cast<size_t>(cols), 0), rowCount(static_cast<size_t>(rows), 0);
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c)
      if (present(c, r)) {
        ++colCount[c];
        ++rowCount[r];
      }
  // For a height of 9 this is 6, so an edge column must hold at least 7 nodes.
  const int32_t need = (2 * height) / 3;
  int32_t x = 0;
  if (alignment == 2) {
    x = cols - width;
    // Scans from the right for the first well-filled column and makes it the block's last one. If
    // none qualifies, the block stays flush with the right edge.
    for (int32_t c = cols - width; c >= 0; --c) {
      if (colCount[c + width - 1] > need) {
        x = c;
        break;
      }
    }
  } else {
    for (int32_t c = 0; c <= cols - width; ++c) {
      if (colCount[c] > need) {
        x = c;
        break;
      }
    }
  }
  int32_t y = 0;
  int64_t bestSum = -1;
  for (int32_t r = 0; r <= rows - height; ++r) {
    int64_t sum = 0;
    for (int32_t k = 0; k < height; ++k) sum += rowCount[r + k];
    // With >= the lowest of several equally full positions in the image wins, as r grows
    // downwards.
    if (sum >= bestSum) {
      bestSum = sum;
      y = r;
    }
  }
  return cv::Rect(x, y, width, height);
}

cv::Rect NodeGrid::placeBlockByWeights(int32_t width, int32_t height) const {
  // The score below reads entry k + n - 2, which for n = 1 and k = 0 would lie before the start of
  // the vector.
  if (width < 2 || height < 2) return cv::Rect(0, 0, width, height);
  std::vector<double> p(static_cast<size_t>(cols), 0.0), q(static_cast<size_t>(rows), 0.0);
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c)
      if (present(c, r)) {
        const double w = weights[static_cast<size_t>(r) * cols + c];
        p[c] += w;
        q[r] += w;
      }
  // Dividing by the block's height turns a column's sum into a mean per expected node: nine nodes
  // of 0.9 in a block of height 9 give 0.9.
  for (auto& v : p) v /= height;
  for (auto& v : q) v /= width;
  auto best = [](const std::vector<double>& v, int32_t n) {
    int32_t at = 0;
    double bestScore = -1.0;
    for (int32_t k = 0; k + n <= static_cast<int32_t>(v.size()); ++k) {
      // A position scores by its first and last two lines, and only if the first exceeds 0.5. If
      // all positions score 0, the >= below leaves the last one chosen.
      const double score = v[k] > 0.5 ? v[k] + v[k + n - 1] + v[k + n - 2] : 0.0;
      if (score >= bestScore) {
        bestScore = score;
        at = k;
      }
    }
    return at;
  };
  return cv::Rect(best(p, width), best(q, height), width, height);
}

}  // namespace calibration

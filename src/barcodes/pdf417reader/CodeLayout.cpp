/*
 * Finds the rectangles of the cells in a code image by measuring brightness edges, columns first
 * and rows after. Both layouts size the rectangle list, let layoutColumns write x and width, and
 * then measure rows on the strips those columns cut out, once for each group of three columns. The
 * fast layout finds the top and bottom of a strip and divides the height evenly; the full one
 * votes for single row boundaries. The column helpers take a guess by reference and leave it as it
 * was when they find no edge, which layoutColumns reads as a miss.
 */
#include "barcodes/pdf417reader/CodeLayout.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "barcodes/BarcodeImageHelpers.h"
#include "barcodes/ScanLineAnalyzer.h"
#include "barcodes/WideLoads.h"
#include "common/log/function_scope.h"

namespace pdf417reader {

namespace {

// The 0 for an empty list doubles as "no result": refineColumnEdge keeps its old x when it gets
// one.
float meanOf(const std::vector<float>& v) {
  return v.empty() ? 0.f : std::accumulate(v.begin(), v.end(), 0.f) / float(v.size());
}

// Row-mean profile of the top band of a strip as an 8-bit one-column image.
cv::Mat rowProfile(const cv::Mat& band) {
  cv::Mat profile;
  barcodes::projectionProfileImage(band, true, profile);
  return profile;
}

// Strip's top edge (Algorithms: top edge of a column strip).
float refineRowEdge(const CodeGrid& grid, const cv::Mat& strip, float guess);

float topEdge(const CodeGrid& grid, const cv::Mat& strip) {
  const float h = grid.rowHeight;
  const int H = strip.rows;
  // In a strip of more than four rows only the top three are searched, so an edge further down
  // cannot pass for the top: with h = 10 and H = 200 the band is 30 pixels high.
  const int bandRows = H > 4 * h ? std::min(H, int(3 * h + 0.5f)) : H;
  float y = 1.f;
  if (bandRows > 0) {
    float e = 0.f;
    if (rowEdge(rowProfile(strip.rowRange(0, bandRows)), h, true, e) == 0) y = e;
  }
  // The top should lie within a row and a half. Beyond that the columns are measured one by one,
  // and if that is no better the strip is taken to begin at 1.
  if (y > 1.5f * h) {
    y = refineRowEdge(grid, strip, 0.f);
    if (y > 1.5f * h) y = 1.f;
  }
  return y;
}

float refineRowEdge(const CodeGrid& grid, const cv::Mat& strip, float guess) {
  const float h = grid.rowHeight;
  const int H = strip.rows, W = strip.cols;
  int top = 0, bottom = H;
  const bool small = guess <= int(0.75f * h + 0.5f);
  if (small) {
    guess = 1.f;
    bottom = std::min(H, int(3 * h + 0.5f));
  } else {
    const int s = int(guess - 0.5f * h - 0.5f);
    if (s < 0 || int(0.75f * h + guess + 0.5f) >= H) {
      top = std::max(0, s);
      bottom = H - 1;
    } else {
      top = s;
      bottom = std::min(H, s + int(1.25f * h + 0.5f));
    }
  }
  if (bottom - top < 3 || W <= 0) return guess;
  const cv::Mat band = strip.rowRange(top, bottom);
  // Spreads about fifty samples over the strip whatever its width: W = 200 gives a step of 4.
  // Where rounding leaves more columns than that, the loop ends at 51 kept edges.
  const int k = int(W / 50.0 + 0.5) > 1 ? int(W / 50.0 + 0.5) : 1;
  const bool profileMode = guess <= int(0.5f * h + 0.5f);
  std::vector<float> kept;
  // One analyser for every column, its lists' memory kept from one to the
  // next (each read sets them anew).
  barcodes::ScanLineAnalyzer analyser;
  analyser.gradientThreshold = grid.gradientThreshold > 0 ? grid.gradientThreshold : 20;
  for (int x = 0; x < W && kept.size() < 51; x += k) {
    const cv::Mat column = band.col(x).clone();
    float edge = -1.f;
    if (profileMode) {
      float e = 0.f;
      if (rowEdge(column, h, false, e) == 0) edge = e;
    } else {
      if (analyser.extractEdges(column, h, 0) == 0) {
        float best = 1e9f;
        for (float e : analyser.edgePositions) {
          if (std::fabs(e - 0.5f * h) < best) {
            best = std::fabs(e - 0.5f * h);
            edge = e;
          }
        }
      }
    }
    if (edge < 0) continue;
    if (guess > int(0.5f * h + 0.5f)) edge += float(top);
    // A guess of exactly 1 means that nothing is known about the position, so every edge found is
    // kept; the scatter test below does the sorting out.
    if (guess == 1.f || std::fabs(edge - guess) <= 0.75f * h) kept.push_back(edge);
  }
  if (kept.empty()) return guess;
  float mean = 0, deviation = 0;
  if (barcodes::meanAndStdDev(kept, &mean, &deviation) != 0) return guess;
  // With a scatter above 2 pixels the mean may have been pulled away by outliers, so the edges are
  // filtered around the guess instead. If none survives, the guess itself is the answer.
  const float centre = deviation > 2 ? guess : mean;
  const float tolerance = small ? 0.5f * h : 2.f;
  std::vector<float> rest;
  for (float e : kept) {
    if (std::fabs(e - centre) <= tolerance) rest.push_back(e);
  }
  return rest.empty() ? guess : meanOf(rest);
}

// End of the start pattern measured on the middle rows.
int startPatternEnd(const cv::Mat& image, float m, float& x) {
  const int W = image.cols, H = image.rows;
  if (x < 0 || x > W) return -6001;
  // Too little room for the pattern is no error: x stays as it came, which the caller sees as "not
  // found".
  if (19 * m + x > W) return 0;
  const int top = int(H / 2.0 - 0.2 * H), height = int(0.4 * H);
  const int width = std::min(W, int(19 * m));
  std::vector<float> taken;
  // One analyser for every row, its lists' memory kept from one to the next.
  barcodes::ScanLineAnalyzer analyser;
  for (int y = top; y < top + height && y < H; ++y) {
    if (y < 0) continue;
    if (analyser.extractEdges(image.row(y).colRange(0, width), m, 0) != 0) continue;
    const auto& e = analyser.edgePositions;
    if (e.size() < 8) continue;
    // The start pattern has eight elements and so nine edges. When the first edge seen lies two
    // modules or more in, the outer edge of the wide first bar was not seen and the end of the
    // pattern is the eighth edge. Otherwise it is the ninth, taken only if the span fits 17
    // modules: edges at 2 and 70 with m = 4 give 68 / 17 = 4.
    if (e[0] >= 2 * m) {
      taken.push_back(e[7]);
    } else if (e.size() >= 9 && std::fabs((e[8] - e[0]) / 17.f - m) < 0.5f) {
      taken.push_back(e[8]);
    }
  }
  if (!taken.empty()) x = meanOf(taken);
  return 0;
}

}  // namespace

int refineColumnEdge(const cv::Mat& image, float m, float& x, float& slope) {
  const int W = image.cols, H = image.rows;
  if (x < 0 || x > W) return -6001;
  // No room for the window right of x: x and slope are both left untouched, and 0 is returned all
  // the same.
  if (x + 6 * m > W) return 0;
  std::vector<float> samples;
  // The window is six modules wide and begins about two and a half before x, so x = 70 with m = 4
  // looks at columns 59 to 82.
  const int x0 = std::max(0, int(x - 2.5f * m - 0.5f));
  const int width = int(6 * m), height = int(0.3 * H);
  // The windows are bands of one width and height a little lower each
  // time: the column sums of a band of 8-bit pixels are slid from the last
  // one (its rows above the new band taken off, the new rows below added),
  // the same whole numbers, and made into the means the projection profile
  // makes of them (each sum times the reciprocal of the height, rounded).
  const bool slide = image.type() == CV_8UC1;
  std::vector<uint32_t> sums;
  int sumsTop = -1;
  std::vector<int32_t> p;
  for (int step = 0;; ++step) {
    const double f = 0.10 + 0.05 * step;
    if (f >= 0.7) break;
    const int top = int(H * f);
    if (width <= 1 || height <= 0 || x0 + width > W || top + height > H) continue;
    if (slide) {
      const auto addRows = [&](int from, int to, bool add) {
        for (int y = from; y < to; ++y) {
          const uint8_t* row = image.ptr<uint8_t>(y) + x0;
          uint32_t* sum = sums.data();
          int c = 0;
#if CV_SIMD128
          // Four columns at a time (the sums wrap alike in 32-bit lanes).
          for (; c + 4 <= width; c += 4) {
            const cv::v_uint32x4 pixels = barcodes::widenFour(row + c);
            cv::v_store(sum + c, add ? cv::v_load(sum + c) + pixels : cv::v_load(sum + c) - pixels);
          }
#endif
          if (add) {
            for (; c < width; ++c) sum[c] += row[c];
          } else {
            for (; c < width; ++c) sum[c] -= row[c];
          }
        }
      };
      if (sumsTop < 0) {
        sums.assign(size_t(width), 0);
        addRows(top, top + height, true);
      } else {
        // With H = 200 the bands are 60 rows high and the top moves from 20 to 30: rows 20 to 29
        // come off and rows 80 to 89 go on. The min and max keep this right for bands that do not
        // overlap.
        addRows(sumsTop, std::min(top, sumsTop + height), false);
        addRows(std::max(top, sumsTop + height), top + height, true);
      }
      sumsTop = top;
      const double reciprocal = 1.0 / height;
      p.resize(size_t(width));
      for (int c = 0; c < width; ++c) p[size_t(c)] = cvRound(double(sums[size_t(c)]) * reciprocal);
    } else if (!barcodes::projectionProfile(image(cv::Rect(x0, top, width, height)), false, p)) {
      continue;
    }
    const int iMax = int(std::max_element(p.begin(), p.end()) - p.begin());
    const int iMin = int(std::min_element(p.begin(), p.end()) - p.begin());
    // Only a fall from light to dark counts, so the brightest column must come before the darkest
    // and differ from it by more than 50 levels; other bands give no sample.
    if (!(iMax < iMin && p[size_t(iMax)] - p[size_t(iMin)] > 50)) continue;
    // The edge is the mean position of the steps weighted by their size, which gives fractions of
    // a pixel: for the profile 200, 200, 150, 50 it is (2 * 50 + 3 * 100) / 150 = 2.67.
    double num = 0, den = 0;
    for (int i = iMax + 1; i <= iMin; ++i) {
      const double d = std::abs(p[size_t(i)] - p[size_t(i) - 1]);
      num += i * d;
      den += d;
    }
    if (den <= 0) continue;
    const float edge = float(num / den) + float(x0);
    if (edge > 0) samples.push_back(edge);
  }
  if (samples.empty()) {
    slope = 0;
    return 0;
  }
  float mean = 0, deviation = 0;
  barcodes::meanAndStdDev(samples, &mean, &deviation);
  // Bands that disagree by more than a pixel may have hit different edges, so only samples within
  // 2 pixels of the incoming x count. If there are none the mean is 0 and x stays.
  if (deviation > 1 && x > 0) {
    std::vector<float> near;
    for (float s : samples) {
      if (std::fabs(s - x) <= 2) near.push_back(s);
    }
    mean = meanOf(near);
  }
  if (mean != 0) x = mean;
  slope = 0;
  const size_t n = samples.size();
  // The drift is the average shift from the first three samples to the last three, from upper to
  // lower bands. Less than a pixel is treated as noise and more than one and a half modules as a
  // wrong measurement; both become 0.
  if (n >= 8) {
    float s = 0;
    for (size_t j = 0; j < 3; ++j) s += samples[n - 3 + j] - samples[j];
    slope = s / 3.f;
    if (std::fabs(slope) < 1 || std::fabs(slope) > 1.5f * m) slope = 0;
  }
  return 0;
}

// The caller must have sized cellRects to rows * columns. Only x and width are written, and only
// after the checks have passed, so a failure leaves the rectangles as they were.
int layoutColumns(CodeGrid& grid, const cv::Mat& image) {
  const int columns = int(grid.columns);
  const float m = grid.moduleWidth;
  const int W = image.cols;
  grid.columnX.assign(size_t(columns), 0.f);
  grid.columnSlope.assign(size_t(columns), 0.f);
  if (columns == 0 || m <= 0) return kLayoutFailed;
  const bool fromRight = grid.guardLayout == 3;
  // The start pattern is 17 modules wide, the stop pattern 18 and a codeword 17. With m = 4 and W
  // = 400 the walk begins at 70 from the left, or at 258, the left edge of the last column, from
  // the right.
  float x = fromRight ? W - 18 * m - 17 * m - 2 : 17 * m + 2;
  std::vector<float> widths(size_t(columns), 0.f);
  std::vector<float> measured;
  int column = fromRight ? columns - 1 : 0;
  for (int done = 0; done < columns; ++done) {
    float slope = 0;
    if (done == 0) {
      const float guess = x;
      if (refineColumnEdge(image, m, x, slope) != 0) return kLayoutFailed;
      // An unchanged x means that no edge was found. The end of the start pattern is tried next,
      // then the search is repeated one module to the right and one to the left. The exact
      // comparison works because a miss does not write x.
      if (x == guess) {
        startPatternEnd(image, m, x);
        if (x == guess) {
          x = guess + m;
          refineColumnEdge(image, m, x, slope);
          if (x == guess + m) {
            x = guess - m;
            refineColumnEdge(image, m, x, slope);
          }
        }
      }
    } else if (fromRight) {
      refineColumnEdge(image, m, x, slope);
    }
    grid.columnX[size_t(column)] = std::max(x, 0.f);
    grid.columnSlope[size_t(column)] = slope;
    // The nominal 17 modules predict the next edge until two widths have been measured; then their
    // mean takes over and follows the real print.
    const float g = measured.size() >= 2 ? meanOf(measured) : 17 * m;
    float t;
    if (x + g >= W - 1) {
      t = float(W - 1);
    } else {
      t = x + g;
      float ignored = 0;
      if (refineColumnEdge(image, m, t, ignored) != 0) t = x + 17.5f * m;
    }
    const float meanBefore = meanOf(measured);
    widths[size_t(column)] = t - x;
    measured.push_back(t - x);
    // Going left, the next x is only predicted, from the last width at first and later from the
    // mean without it, and is refined at the start of the next turn. Going right, t has already
    // been refined and is used directly.
    if (fromRight) {
      x -= measured.size() < 3 ? measured.back() : meanBefore;
      --column;
    } else {
      x = t;
      ++column;
    }
  }
  const float mean = meanOf(measured);
  // A mean width more than four modules away from 17 shows that the walk followed wrong edges.
  if (std::fabs(mean - 17 * m) > 4 * m) return kLayoutFailed;
  const uint64_t rows = grid.rows;
  for (int i = 0; i < columns; ++i) {
    float left;
    int a;
    // Cells get a margin on both sides, wider in modules for small print. With m = 4 the cell
    // begins 3 pixels before the edge and a column of 68 becomes 76 wide; with m = 8 it begins 4
    // pixels before and gains 12.
    if (m < 6) {
      left = grid.columnX[size_t(i)] - 0.5f * grid.columnSlope[size_t(i)] - 0.75f * m;
      a = int(std::lround(widths[size_t(i)] + 2 * m));
    } else {
      left = grid.columnX[size_t(i)] - 0.5f * grid.columnSlope[size_t(i)] - 0.5f * m;
      a = int(std::lround(widths[size_t(i)] + 1.5f * m));
    }
    const int D = std::max(a, int(2 * m + mean + 0.5f));
    for (uint64_t j = 0; j < rows; ++j) {
      cv::Rect& r = grid.cellRects[size_t(j * grid.columns + uint64_t(i))];
      // Half the drift was taken off above and is given back row by row, so the measured x holds
      // for the middle row: a drift of 6 over 12 rows shifts row 0 by -3 and row 6 by 0, before
      // rounding.
      r.x = std::max(0, int(float(j) * grid.columnSlope[size_t(i)] / float(rows) + std::max(left, 0.f) - 0.5f));
      r.width = D;
      if (columns > 1 && i == columns - 1 && r.x + r.width >= W - 1) r.width = int(widths[size_t(i)]) - 1;
    }
  }
  return 0;
}

int rowEdge(const cv::Mat& profile, float length, bool falling, float& edge) {
  if (profile.empty() || (profile.rows != 1 && profile.cols != 1) || profile.total() <= 2) return -6001;
  const cv::Mat p = profile.isContinuous() ? profile : profile.clone();
  const uint8_t* v = p.ptr<uint8_t>(0);
  const int n = int(p.total());
  std::vector<int> d(size_t(n), 0);
  for (int i = 1; i + 1 < n; ++i) {
    // The difference spans two samples and stands at the one between them; changes below 15 levels
    // are treated as noise.
    d[size_t(i)] = v[i + 1] - v[i - 1];
    if (std::abs(d[size_t(i)]) < 15) d[size_t(i)] = 0;
  }
  for (int i = 0; i < n;) {
    const bool start = falling ? d[size_t(i)] < 0 : d[size_t(i)] != 0;
    if (!start) {
      ++i;
      continue;
    }
    const int sign = d[size_t(i)] < 0 ? -1 : 1;
    int end = i;
    while (end + 1 < n && d[size_t(end) + 1] * sign > 0) ++end;
    // The edge is the centre of gravity of one run of equal sign, so a blurred edge still gives
    // one position. The cap of two lengths keeps a long shading from dragging it away. For 200,
    // 200, 200, 100, 40, 40 the differences -100, -160, -60 at 2, 3, 4 give 2.875.
    const int from = std::max(0, i - 1), to = std::min(end, i + 2 * int(length));
    double num = 0, den = 0;
    for (int k = from; k <= to && k < n; ++k) {
      num += double(k) * d[size_t(k)];
      den += d[size_t(k)];
    }
    if (den != 0 && num / den > 0) {
      edge = float(num / den);
      return 0;
    }
    i = end + 1;
  }
  return -1;
}

bool rowBoundaries(const CodeGrid& grid, const cv::Mat& strip, std::vector<int>& out) {
  out.clear();
  const float h = grid.rowHeight;
  const uint64_t rows = grid.rows;
  if (strip.empty() || h <= 0) return false;
  cv::Mat blurred, derivative;
  barcodes::blurAlongRows5(strip, blurred);
  if (!barcodes::sobelMagnitude(blurred, derivative, false)) return false;
  std::vector<int32_t> p;
  if (!barcodes::projectionProfile(derivative, true, p)) return false;
  for (auto& v : p) {
    if (v <= 20) v = 0;
  }
  const int n = int(p.size());
  const int a = std::max(1, int(std::lround(h)));
  // Each window of one row height votes for its strongest line. A real boundary wins nearly every
  // window that contains it, while weak lines next to it get few votes or none.
  std::vector<int> votes(size_t(n), 0);
  for (int s = 0; s + a <= n; ++s) {
    const int best = int(std::max_element(p.begin() + s, p.begin() + s + a) - p.begin());
    if (p[size_t(best)] != 0) ++votes[size_t(best)];
  }
  int current = -1;
  for (int s = 0; s + a <= n; s += std::max(1, a / 2)) {
    const int best = int(std::max_element(votes.begin() + s, votes.begin() + s + a) - votes.begin());
    if (votes[size_t(best)] != 0) {
      current = best;
      break;
    }
  }
  // From here on at least one boundary is stored, which the reads of out.back() below rely on.
  if (current < 0) return false;
  std::vector<int> boundaryVotes;
  while (current < n && out.size() <= rows + 1) {
    // Each step goes one row height on and snaps to the line with the most votes within half a
    // row. Where there are no votes the expected position stands, so a faint boundary does not end
    // the walk.
    const int from = std::max(0, current - a / 2), to = std::min(n - 1, current + a / 2);
    const int best = int(std::max_element(votes.begin() + from, votes.begin() + to + 1) - votes.begin());
    if (votes[size_t(best)] != 0) current = best;
    out.push_back(current);
    boundaryVotes.push_back(votes[size_t(current)]);
    current += a;
    if (current + a / 2 > n) break;
  }
  if (grid.columns > 1 && out.size() > 2) {
    for (size_t i = 1; i < out.size();) {
      const int g = out[i] - out[i - 1];
      // With more boundaries than needed, two that are at most half a row apart are probably one.
      // The weaker goes if it has less than three quarters of the other's votes: of 12 and 8 the 8
      // is dropped, while 12 and 10 both stay. The index then stands still, since the gap there is
      // new.
      if (out.size() > rows + 1 && g <= int(std::lround(h / 2))) {
        const size_t drop = boundaryVotes[i] < 0.75 * boundaryVotes[i - 1] ? i
                            : boundaryVotes[i - 1] < 0.75 * boundaryVotes[i] ? i - 1
                                                                            : out.size();
        if (drop < out.size()) {
          out.erase(out.begin() + std::ptrdiff_t(drop));
          boundaryVotes.erase(boundaryVotes.begin() + std::ptrdiff_t(drop));
          continue;
        }
      }
      // A gap of about two rows hides a missed boundary: with h = 10, lines at 100 and 121 get one
      // at 110. Its 0 votes keep both lists in step.
      if (g > 1.5f * h && std::fabs(g - 2 * h) < 0.5f * h) {
        out.insert(out.begin() + std::ptrdiff_t(i), int(out[i - 1] + h));
        boundaryVotes.insert(boundaryVotes.begin() + std::ptrdiff_t(i), 0);
        i += 2;
        continue;
      }
      ++i;
    }
  }
  while (out.size() < rows && out.back() + h < strip.rows - 1) out.push_back(int(out.back() + h - 1));
  return true;
}

int clipRects(CodeGrid& grid, cv::Size size) {
  const int W = size.width, H = size.height;
  size_t empty = 0;
  for (cv::Rect& r : grid.cellRects) {
    // The position is clamped before the size, which is computed from it. With W = 100 a cell at
    // 90 of width 20 is cut to 9.
    r.x = std::clamp(r.x, 0, std::max(0, W - 2));
    if (r.x + r.width >= W - 1) r.width = W - 1 - r.x;
    r.y = std::clamp(r.y, 0, std::max(0, H - 1));
    if (r.y + r.height >= H) r.height = H - 1 - r.y;
    r.width = std::max(r.width, 0);
    r.height = std::max(r.height, 0);
    if (r.width == 0 || r.height == 0) ++empty;
  }
  // Some lost cells are tolerated: of 30 cells, 10 may be empty, but 11 fail the layout.
  return empty > grid.cellRects.size() / 3 ? -6001 : 0;
}

int fastLayout(CodeGrid& grid, const cv::Mat& image) {
  if (grid.rows == 0 || grid.columns == 0) return -6001;
  const int columns = int(grid.columns), rows = int(grid.rows);
  const int W = image.cols, H = image.rows;
  const float h = grid.rowHeight;
  grid.cellRects.assign(size_t(rows) * size_t(columns), cv::Rect());
  grid.columnX.clear();
  grid.columnSlope.clear();
  layoutColumns(grid, image);
  auto rect = [&](int row, int column) -> cv::Rect& { return grid.cellRects[size_t(row) * size_t(columns) + size_t(column)]; };
  for (int i = 0; i < columns; ++i) {
    const cv::Rect first = rect(0, i);
    // Must come before the strip is cut, as OpenCV throws on a region outside the image. The
    // skipped column keeps height 0 and so counts as empty in clipRects.
    if (first.x < 0 || first.width < 0 || first.x + first.width >= W) {
      common::log::function_scope scope("pdf417::readFromDetections");
      scope.log("Invalid border coordinates");
      continue;
    }
    const cv::Mat strip = image(cv::Rect(first.x, 0, first.width, H));
    float y0, y1;
    // Only the first column of a group of three is measured; the other two take their rows from
    // the left neighbour, so columns must be handled in ascending order.
    if (i % 3 != 0) {
      y0 = float(rect(0, i - 1).y);
      y1 = float(rect(rows - 1, i - 1).y + rect(rows - 1, i - 1).height);
    } else {
      y0 = topEdge(grid, strip);
      if (y0 > h) {
        y0 = refineRowEdge(grid, strip, 0.f);
        if (y0 > h && i > 0) y0 = float(rect(0, i - 1).y);
      }
      // The bottom edge is found as the top edge of the strip turned upside down, so b is a
      // distance from the lower border.
      cv::Mat flipped;
      cv::flip(strip, flipped, 0);
      float b = topEdge(grid, flipped);
      if (y0 > 1.5f * h) y0 = refineRowEdge(grid, strip, 0.f);
      if (b > 1.5f * h && i > 0) b = float(H - (rect(rows - 1, i - 1).y + rect(rows - 1, i - 1).height));
      y1 = float(H) - b;
    }
    // Tops at 2 and bottoms at 122 with 12 rows give a pitch of 10. Edges that crossed or nearly
    // met fall back to the nominal row height.
    float pitch = (y1 - y0) / float(rows);
    if (pitch < 1) pitch = h;
    int y = int(y0);
    for (int j = 0; j < rows; ++j) {
      cv::Rect& r = rect(j, i);
      if (i % 3 != 0) {
        r.y = rect(j, i - 1).y;
      } else {
        r.y = j == 0 ? int(y0) : int(float(y) + pitch + 0.5f);
      }
      y = r.y;
      r.height = int(pitch + 0.5f);
      if (float(j + 1) * h >= float(H)) break;
    }
  }
  // Levels each row across the columns: a top more than a pixel off the mean is set to the mean.
  // Tops of 40, 40 and 46 have the mean 42 and all become 42.
  for (int j = 0; j < rows; ++j) {
    int sum = 0;
    for (int i = 0; i < columns; ++i) sum += rect(j, i).y;
    const int mean = sum / columns;
    for (int i = 0; i < columns; ++i) {
      if (std::abs(rect(j, i).y - mean) > 1) rect(j, i).y = mean;
    }
  }
  return clipRects(grid, image.size()) == 0 ? 0 : -6001;
}

int fullLayout(CodeGrid& grid, const cv::Mat& image) {
  if (grid.rows == 0 || grid.columns == 0) return -1;
  const int columns = int(grid.columns), rows = int(grid.rows);
  const int W = image.cols, H = image.rows;
  const float h = grid.rowHeight;
  grid.cellRects.assign(size_t(rows) * size_t(columns), cv::Rect());
  layoutColumns(grid, image);
  // Rows are worked out in a copy whose y and height begin at 0, so a cell for which no boundary
  // is found ends up with height 0.
  std::vector<cv::Rect> copy(grid.cellRects.size());
  for (size_t k = 0; k < copy.size(); ++k) {
    copy[k].x = grid.cellRects[k].x;
    copy[k].width = std::max(0, grid.cellRects[k].width);
  }
  auto rect = [&](int row, int column) -> cv::Rect& { return copy[size_t(row) * size_t(columns) + size_t(column)]; };
  for (int j = 0; j < columns; ++j) {
    const cv::Rect first = rect(0, j);
    if (first.x < 0 || first.x + first.width > W - 1) continue;
    if (j % 3 != 0) {
      for (int r = 0; r < rows; ++r) {
        rect(r, j).y = rect(r, j - 1).y;
        rect(r, j).height = rect(r, j - 1).height;
      }
      continue;
    }
    int right = first.x + first.width;
    // The strip covers the whole group of up to three columns, so that a boundary faint in one
    // column can be carried by the others. With 8 columns the last group, from 6, ends at column
    // 7.
    if (columns > 1) {
      const int last = std::min(j + 2, columns - 1);
      right = rect(0, last).x + rect(0, last).width;
    }
    right = std::min(right, W - 1);
    if (right - first.x <= 0) continue;
    std::vector<int> boundaries;
    if (!rowBoundaries(grid, image(cv::Rect(first.x, 0, right - first.x, H)), boundaries)) continue;
    // If the first boundary fits the second row of the group to the left rather than its first,
    // the top one was missed and is taken from there: with h = 10 and rows at 5 and 15, a first
    // boundary at 16 gets 5 put before it.
    if (j > 0 && !boundaries.empty() && rows > 1) {
      const int y0 = rect(0, j - 1).y, y1 = rect(1, j - 1).y;
      if (std::abs(boundaries[0] - y0) > h / 2 && std::abs(boundaries[0] - y1) <= h / 2) {
        boundaries.insert(boundaries.begin(), y0);
      }
    }
    for (int r = 0; r < rows && r < int(boundaries.size()); ++r) {
      rect(r, j).y = boundaries[size_t(r)];
      rect(r, j).height = r + 1 < int(boundaries.size()) ? boundaries[size_t(r) + 1] - boundaries[size_t(r)] : int(h);
    }
  }
  grid.cellRects = copy;
  // Clipping, and with it the test for too many empty cells, runs only for levels 1 to 7; for
  // other levels the rectangles stay as measured.
  if (grid.errorCorrectionLevel >= 1 && grid.errorCorrectionLevel <= 7) {
    if (clipRects(grid, image.size()) != 0) return -1;
  }
  return 0;
}

}  // namespace pdf417reader

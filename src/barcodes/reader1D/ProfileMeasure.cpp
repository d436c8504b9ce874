// Profile measurement and the edge-count tests of the 1D reader.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "barcodes/BarcodeImageHelpers.h"
#include "barcodes/ScanLineAnalyzer.h"
#include "barcodes/reader1D/Detector1D.h"

namespace reader1D {

namespace {

// The analyser of the edge counts and profile measures, set for one line: a
// thread's own, kept from line to line so that its lists and gradient keep
// their memory (every extraction rebuilds them from the line alone).
barcodes::ScanLineAnalyzer& lineAnalyzer(int threshold) {
  thread_local barcodes::ScanLineAnalyzer a;
  a.polarityMode = 1;
  a.adaptiveThreshold = false;
  a.gradientThreshold = threshold;
  a.negativeRunLimit = 0;
  a.positiveRunLimit = 0;
  return a;
}

// The column is gathered into one run of samples (a line of one row, the
// same samples in the same order as the column's own copy), in a buffer of
// the thread's kept from column to column.
int edgeCountOfColumn(const cv::Mat& grey, int column, int threshold) {
  if (grey.type() != CV_8UC1 || column < 0 || column >= grey.cols) return countEdges(grey.col(column).clone(), threshold);
  thread_local std::vector<uint8_t> samples;
  const int rows = grey.rows;
  samples.resize(static_cast<size_t>(rows));
  const uint8_t* from = grey.ptr<uint8_t>(0) + column;
  const size_t step = grey.step[0];
  for (int y = 0; y < rows; ++y) samples[static_cast<size_t>(y)] = from[static_cast<size_t>(y) * step];
  return countEdges(cv::Mat(1, rows, CV_8UC1, samples.data()), threshold);
}

int edgeCountOfRow(const cv::Mat& grey, int row, int threshold) {
  return countEdges(grey.row(row), threshold);
}

}  // namespace

int countEdges(const cv::Mat& line, int threshold) {
  if (line.empty()) return 0;
  barcodes::ScanLineAnalyzer& a = lineAnalyzer(threshold);
  const cv::Mat continuous = line.isContinuous() ? line : line.clone();
  a.extractEdges(continuous, 0.0f, 0);
  return static_cast<int>(a.elementWidths.size());
}

bool measureProfileWidths(const std::vector<int32_t>& profile, double level, std::vector<uint64_t>& widths,
                          int& start, int& stop) {
  if (profile.empty() || level < 0.0 || level >= 1.0) return false;
  int threshold = static_cast<int>(level * 255.0);
  if (threshold < 1) threshold = 20;
  barcodes::ScanLineAnalyzer& a = lineAnalyzer(threshold);
  a.extractEdgesFromProfile(profile, 0.0f, 0);
  const std::vector<int32_t>& e = a.elementWidths;
  const int n = static_cast<int>(e.size());
  if (n < 7) return true;

  const int h = n / 2;
  int first = 1;
  for (int i = 1; i < h; ++i) {
    const int64_t g = std::max(e[i - 1], e[i]);
    int64_t m;
    if (i + 5 < n) m = 7LL * *std::min_element(e.begin() + i, e.begin() + i + 5);
    else m = 7LL * std::min(e[i - 1], e[i]);
    if (m < g) first = i;
  }
  int last = n - 1;
  for (int i = n - 1; i > h; --i) {
    const int64_t g = std::max(e[i - 1], e[i]);
    int64_t m;
    if (i >= 6) m = 7LL * *std::min_element(e.begin() + i - 5, e.begin() + i);
    else m = 7LL * std::min(e[i - 1], e[i]);
    if (m < g) last = i - 1;
  }
  if (last - first < 6) return false;

  const auto positionAt = [&a](int i) {
    if (a.edgePositions.empty()) return 0;
    const size_t k = std::min(static_cast<size_t>(i), a.edgePositions.size() - 1);
    return static_cast<int>(a.edgePositions[k]);
  };
  // An element ends at its edge position: the run starts where the element
  // before its first one ends.
  start = positionAt(first - 1);
  stop = positionAt(last);
  widths.assign(e.begin() + first, e.begin() + last + 1);
  // The elements' grey values, in a list of the thread's kept from run to run.
  thread_local std::vector<int32_t> v;
  v.clear();
  for (int i = first; i <= last; ++i)
    v.push_back(i < static_cast<int>(a.intervalValues.size()) ? a.intervalValues[i] : 0);

  // Two-level rounding of runs made of narrow and wide elements only.
  const uint64_t lo = *std::min_element(widths.begin(), widths.end());
  const uint64_t hi = *std::max_element(widths.begin(), widths.end());
  if (static_cast<double>(lo) * 2.5 > static_cast<double>(hi)) {
    std::vector<int32_t> even, odd;
    for (size_t j = 0; j < v.size(); ++j) (j % 2 == 0 ? even : odd).push_back(v[j]);
    int32_t meanA = 0, devA = 0, meanB = 0, devB = 0;
    if (barcodes::meanAndStdDevInt(even, &meanA, &devA) == 0 && barcodes::meanAndStdDevInt(odd, &meanB, &devB) == 0 &&
        devA > 20 && devB > 20) {
      const int32_t midA = (*std::max_element(even.begin(), even.end()) + *std::min_element(even.begin(), even.end())) / 2;
      const int32_t midB = (*std::max_element(odd.begin(), odd.end()) + *std::min_element(odd.begin(), odd.end())) / 2;
      for (size_t j = 0; j < widths.size(); ++j) {
        const uint64_t w = widths[j];
        if (static_cast<double>(lo) * 1.5 > static_cast<double>(w)) widths[j] = lo;
        else if (lo * 2 < w) widths[j] = hi;
        else if (j % 2 == 1) widths[j] = v[j] < midB ? lo : hi;
        else widths[j] = midA < v[j] ? lo : hi;
      }
    }
  }
  return true;
}

bool removeInkSpread(std::vector<uint64_t>& widths) {
  if (widths.size() < 7) return false;
  std::vector<uint64_t> bars, spaces;
  for (size_t i = 0; i < widths.size(); ++i) (i % 2 == 0 ? bars : spaces).push_back(widths[i]);
  const auto lowerQuartile = [](std::vector<uint64_t>& v) {
    const auto at = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 4);
    std::nth_element(v.begin(), at, v.end());
    return static_cast<int64_t>(*at);
  };
  const int64_t bar = lowerQuartile(bars);
  const int64_t space = lowerQuartile(spaces);
  const int64_t spread = (bar - space) / 2;
  if (std::llabs(bar - space) * 10 < std::max(bar, space)) return false;
  for (size_t i = 0; i < widths.size(); ++i) {
    const int64_t w = static_cast<int64_t>(widths[i]) + (i % 2 == 0 ? -spread : spread);
    if (w <= 0) return false;
  }
  for (size_t i = 0; i < widths.size(); ++i)
    widths[i] = static_cast<uint64_t>(static_cast<int64_t>(widths[i]) + (i % 2 == 0 ? -spread : spread));
  return true;
}

bool evenOutPerspective(std::vector<uint64_t>& widths) {
  const size_t n = widths.size();
  if (n < 15) return false;
  // Element centres along the line.
  std::vector<double> centre(n);
  double at = 0;
  for (size_t i = 0; i < n; ++i) {
    centre[i] = at + static_cast<double>(widths[i]) / 2;
    at += static_cast<double>(widths[i]);
  }
  if (at <= 0) return false;
  // Per class (bars, spaces): the narrowest of the five neighbours of the
  // class on each side stands for the local module; a straight line is
  // fitted to it along the line.
  constexpr size_t kReach = 10;
  static_assert(kReach % 2 == 0);
  // Along one class the neighbours are the entries up to kReach / 2 away on
  // each side (cut at the ends): the narrowest of each such window is taken
  // from the minima of blocks of one window's length, from the block's start
  // and from its end (a window lies in one block from its start or to its
  // end, or across the end of one block and the start of the next).
  constexpr size_t kSide = kReach / 2, kWindow = 2 * kSide + 1;
  std::vector<uint64_t> ofClass, fromStart, toEnd;
  double slope[2] = {0, 0}, offset[2] = {0, 0};
  for (size_t c = 0; c < 2; ++c) {
    ofClass.clear();
    for (size_t i = c; i < n; i += 2) ofClass.push_back(widths[i]);
    const size_t m = ofClass.size();
    fromStart.resize(m);
    toEnd.resize(m);
    for (size_t j = 0; j < m; ++j)
      fromStart[j] = j % kWindow == 0 ? ofClass[j] : std::min(fromStart[j - 1], ofClass[j]);
    for (size_t j = m; j-- > 0;)
      toEnd[j] = (j % kWindow == kWindow - 1 || j == m - 1) ? ofClass[j] : std::min(toEnd[j + 1], ofClass[j]);
    double sx = 0, sy = 0, sxx = 0, sxy = 0, count = 0;
    for (size_t i = c, j = 0; i < n; i += 2, ++j) {
      const size_t a = j >= kSide ? j - kSide : 0;
      const size_t b = std::min(m - 1, j + kSide);
      uint64_t narrow;
      if (a / kWindow != b / kWindow) narrow = std::min(toEnd[a], fromStart[b]);
      else if (a % kWindow == 0) narrow = fromStart[b];
      else narrow = toEnd[a];
      const double x = centre[i] / at, y = static_cast<double>(narrow);
      sx += x;
      sy += y;
      sxx += x * x;
      sxy += x * y;
      ++count;
    }
    const double d = count * sxx - sx * sx;
    if (count < 5 || d <= 0) return false;
    slope[c] = (count * sxy - sx * sy) / d;
    offset[c] = (sy - slope[c] * sx) / count;
  }
  // The local scale against the middle of the line, both classes together.
  const auto scale = [&](double x) {
    double sum = 0;
    for (size_t c = 0; c < 2; ++c) {
      const double middle = offset[c] + slope[c] * 0.5;
      if (middle <= 0) return 0.0;
      sum += (offset[c] + slope[c] * x) / middle;
    }
    return sum / 2;
  };
  const double first = scale(centre.front() / at), last = scale(centre.back() / at);
  if (first <= 0.1 || last <= 0.1) return false;
  if (std::max(first, last) < 1.4 * std::min(first, last)) return false;
  for (size_t i = 0; i < n; ++i)
    widths[i] = static_cast<uint64_t>(std::llround(static_cast<double>(widths[i]) / scale(centre[i] / at)));
  return true;
}

int moduleWidthFromProfile(const std::vector<int32_t>& profile, int& width) {
  if (profile.empty()) return -2;
  width = 0;
  std::vector<uint64_t> w;
  int start = 0, stop = 0;
  if (!measureProfileWidths(profile, 0.02, w, start, stop)) return -1;
  if (w.size() < 10) return 0;
  for (int round = 0; round < 5 && !w.empty(); ++round) {
    const uint64_t smallest = *std::min_element(w.begin(), w.end());
    const double t = 1.5 * static_cast<double>(smallest);
    uint64_t sum = 0;
    int count = 0;
    for (uint64_t x : w)
      if (static_cast<double>(x) <= t) {
        sum += x;
        ++count;
      }
    if (count > 4) {
      width = static_cast<int>(sum / static_cast<uint64_t>(count));
      return 0;
    }
    w.erase(std::min_element(w.begin(), w.end()));
  }
  return 0;
}

bool stripeTest(const cv::Mat& grey) {
  const int R = grey.rows, K = grey.cols;
  if (K > 500 && R > 50) {
    int best = 0;
    bool seen = false;
    for (int j = 1; j <= 7; ++j) {
      const int c = static_cast<int>(j * K * 0.125);
      cv::Mat column = R > 100 ? grey(cv::Rect(c, R / 2 - 25, 1, 50)).clone() : grey.col(c).clone();
      cv::GaussianBlur(column, column, cv::Size(1, 3), 0);
      best = std::max(best, countEdges(column, 25));
      if (best >= 7) {
        if (seen) return true;
        seen = true;
      }
    }
  }
  int best = 0;
  for (int i = 1; i <= 3; ++i) {
    best = std::max(best, edgeCountOfRow(grey, i * R / 4, 20));
    if (best >= 20) return false;
  }
  return true;
}

int barDirectionTest(const cv::Mat& grey) {
  const int R = grey.rows, K = grey.cols;
  if (R == 0 || K == 0) return 0;
  int a = 0;
  for (int i = 1; i <= 3; ++i) a = std::max(a, edgeCountOfColumn(grey, static_cast<int>(i * K * 0.25), 20));
  int best = 0;
  for (int j = 1; j <= 4; ++j) {
    const int c = edgeCountOfRow(grey, static_cast<int>(j * R * 0.2), 20);
    best = std::max(best, c);
    if (c > 4 && 2 * a < c && (a < 5 || c >= 3 * a)) return 1;
  }
  if (a >= 5) return 3 * best < a ? 2 : 0;
  return 0;
}

bool barsStandAcross(const cv::Mat& grey, bool alongRows) {
  const int bars = barDirectionTest(grey);
  return alongRows ? bars == 2 : bars == 1;
}

int crossDirectionTest(const cv::Mat& grey) {
  const int R = grey.rows, K = grey.cols;
  if (K < R) return 1;
  int x0 = 0, x1 = K;
  if (K > 100) {
    x0 = static_cast<int>(0.2 * K);
    x1 = static_cast<int>(0.8 * K);
    if (x1 - x0 < 90) {
      x0 = K / 2 - 45;
      x1 = K / 2 + 45;
    }
    if (x1 - x0 > 300) {
      x0 = K / 2 - 150;
      x1 = K / 2 + 150;
    }
  }
  int y0 = 0, y1 = R;
  if (R > 75 || K < R) {
    y0 = static_cast<int>(0.3 * R);
    y1 = static_cast<int>(0.6 * R);
    if (y1 - y0 > 19) {
      if (y1 - y0 >= 81) {
        y0 = R / 2 - 40;
        y1 = R / 2 + 40;
      }
    } else {
      y0 = 5;
      y1 = R - 5;
    }
  }
  if (!(x0 >= 0 && y0 >= 0 && x0 < x1 && y0 < y1 && x1 <= K && y1 <= R)) return -4;
  const cv::Mat region = grey(cv::Range(y0, y1), cv::Range(x0, x1)).clone();
  if (region.empty()) return -4;
  cv::Mat blurred(region.size(), region.type());
  cv::GaussianBlur(region, blurred, cv::Size(3, 7), 0);
  cv::Mat sharp(region.size(), region.type());
  if (!barcodes::sharpenImage(blurred, sharp)) sharp = blurred;

  const int W = sharp.cols;
  const int step = std::min(20, std::max(1, static_cast<int>(0.1 * W)));
  const int b = sharp.rows / 10;
  int u = 0;
  for (int c = static_cast<int>(0.2 * W); c < static_cast<int>(0.8 * W); c += step) {
    u = std::max(u, edgeCountOfColumn(sharp, c, 20));
    if (u >= b && (u > 2 || u > b)) return 2;
  }
  return 1;
}

}  // namespace reader1D

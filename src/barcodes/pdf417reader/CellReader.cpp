#include "barcodes/pdf417reader/CellReader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "barcodes/BarcodeImageHelpers.h"
#include "barcodes/WideLoads.h"

namespace pdf417reader {

namespace {

bool validFor(EdgeCode code, int cluster) { return code > 0 && codewordOfEdgeCode(code, cluster) >= 0; }

// The edge code of the first six values (four bits each, the first the
// highest), as makeEdgeCode packs them, or -1 when one is outside 0..15.
EdgeCode packValues(const int* e, size_t count) {
  if (count < 6) return -1;
  EdgeCode code = 0;
  for (int i = 0; i < 6; ++i) {
    if (static_cast<unsigned>(e[i]) > 15u) return -1;
    code = (code << 4) | e[i];
  }
  return code;
}

// Element widths from the edge positions, entry 0 the leading margin.
void recomputeWidths(barcodes::ScanLineAnalyzer& a) {
  a.elementWidths.clear();
  float previous = 0.f;
  for (float e : a.edgePositions) {
    a.elementWidths.push_back(int32_t(std::lround((e - previous) * 100.f)));
    previous = e;
  }
}

// Edge code of the runs of a 17-module pattern.
EdgeCode codeOfModules(const std::vector<int>& modules) {
  uint32_t pattern = 0;
  for (int b : modules) pattern = (pattern << 1) | uint32_t(b);
  return edgeCodeOfPattern(pattern);
}

bool patternInCluster(const std::vector<int>& modules, int cluster) {
  const EdgeCode code = codeOfModules(modules);
  if (code < 0) return false;
  uint32_t pattern = 0;
  for (int b : modules) pattern = (pattern << 1) | uint32_t(b);
  const int v = codewordOfEdgeCode(code, cluster);
  return v >= 0 && PDF_Bits::instance().patterns[size_t(cluster)][size_t(v)] == pattern;
}

void readBitPattern(CodeGrid& grid, CellReader& cell, int cluster) {
  auto& w = cell.analyser.elementWidths;
  if (w.size() < 8 || cluster < 0) return;
  std::vector<int> counts;
  if (moduleCounts(cell, grid.moduleWidth, counts) != 0) return;
  std::vector<int> modules;
  for (size_t i = 1; i < counts.size(); ++i) modules.insert(modules.end(), size_t(std::max(counts[i], 0)), i % 2 == 1 ? 1 : 0);
  while (!modules.empty() && modules.front() == 0) modules.erase(modules.begin());
  while (!modules.empty() && modules.back() == 1) modules.pop_back();
  if (modules.size() < 17) return;
  std::vector<std::vector<int>> kept;
  for (size_t p = 0; p + 17 <= modules.size(); ++p) {
    if (modules[p] != 1) continue;
    for (size_t k = 1; k <= 15; ++k) {
      const size_t at = p + k;
      if (modules[at - 1] == modules[at] && modules[at] == modules[at + 1]) continue;
      std::vector<int> trial(modules.begin() + std::ptrdiff_t(p), modules.begin() + std::ptrdiff_t(p + 17));
      trial[k] ^= 1;
      if (patternInCluster(trial, cluster)) {
        kept.push_back(trial);
        continue;
      }
      if (trial[15] == 0) {
        trial.insert(trial.begin(), 1);
        trial.pop_back();
        if (patternInCluster(trial, cluster)) kept.push_back(trial);
      }
    }
  }
  if (cell.candidates.size() == 1 && cell.candidates[0] == -1) cell.candidates.clear();
  for (const auto& pattern : kept) cell.candidates.push_back(codeOfModules(pattern));
}

void mergeSplitElements(CodeGrid& grid, CellReader& cell, int cluster) {
  const std::vector<int32_t> original = cell.analyser.elementWidths;
  const size_t n = original.size();
  if (n < 10) return;
  const float m = grid.moduleWidth;
  // Each trial is built in the analyser's own list (its memory kept).
  std::vector<int32_t>& merged = cell.analyser.elementWidths;
  for (size_t i = 1; i + 2 < n; ++i) {
    merged.assign(original.begin(), original.begin() + std::ptrdiff_t(i));
    merged.push_back(original[i] + original[i + 1] + original[i + 2]);
    merged.insert(merged.end(), original.begin() + std::ptrdiff_t(i + 3), original.end());
    addCandidate(cell, m, cluster);
    if (cell.candidates.empty() && m > 0) {
      // Module counts of the elements after the margin, summed in pairs.
      int e[6];
      size_t count = 0;
      int previous = 0;
      for (size_t k = 1; k < merged.size() && count < 6; ++k) {
        const int c = int(std::lround(merged[k] / (100.0 * m)));
        if (k >= 2) e[count++] = previous + c;
        previous = c;
      }
      const EdgeCode code = packValues(e, count);
      if (validFor(code, cluster)) cell.candidates.push_back(code);
    }
  }
  cell.analyser.elementWidths = original;
}

void tryModuleWidths(CodeGrid& grid, CellReader& cell, int cluster) {
  const auto& w = cell.analyser.elementWidths;
  const float m = grid.moduleWidth;
  if (w.size() < 9 || m <= 0) return;
  float x = m;
  std::vector<int> counts, residuals;
  int sum = 0;
  auto measure = [&] {
    counts.clear();
    residuals.clear();
    sum = 0;
    for (size_t i = 0; i < w.size(); ++i) {
      const int c = int(std::lround(w[i] / (100.0 * x)));
      counts.push_back(c);
      residuals.push_back(std::abs(w[i] - int(100.0 * x * c)));
      if (i >= 1 && i <= 8) sum += c;
    }
  };
  measure();
  // The smaller module sizes tried only change the sum of the first eight
  // counts until one brings it to 16: the counts and residuals are made
  // again for the size the search stops at alone.
  auto sumAt = [&](float size) {
    int total = 0;
    for (size_t i = 1; i < w.size() && i <= 8; ++i) total += int(std::lround(w[i] / (100.0 * size)));
    return total;
  };
  bool smaller = false;
  while (sum < 16 && x > 0.9f * m && counts.size() < 10) {
    x *= 0.99f;
    sum = sumAt(x);
    smaller = true;
  }
  if (smaller) measure();
  // The counts with the one at `changed` moved by `delta`, summed in pairs.
  auto tryCounts = [&](size_t changed, int delta) {
    int e[6];
    size_t count = 0;
    for (size_t k = 2; k < counts.size() && count < 6; ++k)
      e[count++] = counts[k - 1] + (k - 1 == changed ? delta : 0) + counts[k] + (k == changed ? delta : 0);
    const EdgeCode code = packValues(e, count);
    if (validFor(code, cluster)) cell.candidates.push_back(code);
  };
  std::vector<size_t> order;
  for (size_t i = 1; i < counts.size(); ++i) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return residuals[a] > residuals[b]; });
  if (sum == 16) {
    for (size_t i : order) {
      if (residuals[i] == 0) break;
      if (counts[i] > 8) continue;
      tryCounts(i, 1);
    }
  } else if (sum == 18) {
    for (size_t i : order) {
      if (residuals[i] <= 50) break;
      if (counts[i] < 2) continue;
      tryCounts(i, -1);
    }
  }
}

void repairFirstEdge(CodeGrid& grid, uint64_t column, uint64_t row, CellReader& cell, float tolerance) {
  auto& a = cell.analyser;
  if (a.edgePositions.empty()) return;
  const float m = grid.moduleWidth;
  const float e = float(std::lround(m < 6 ? 0.75f * m : 0.5f * m));
  const float f = a.edgePositions.front();
  if (std::fabs(f - e) <= tolerance) return;
  float h = 0.f;
  if (row > 0) {
    const CellReader* above = grid.cell(row - 1, column);
    if (above && !above->analyser.edgePositions.empty()) h = above->analyser.edgePositions.front();
  }
  const float first = h != 0.f ? h : e;
  if (f < 1.5f * m + e) {
    a.edgePositions.front() = first;
  } else {
    a.edgePositions.insert(a.edgePositions.begin(), {first, first + m});
    a.edgeStrengths.insert(a.edgeStrengths.begin(), {100, 100});
  }
  recomputeWidths(a);
}

void readLine(CodeGrid& grid, CellReader& cell, const cv::Mat& line, uint64_t column, uint64_t row, int cluster,
              float& estimate, bool& ok) {
  const float m = grid.moduleWidth;
  ok = cell.analyser.extractEdges(line, m, 0) == 0;
  if (!ok) return;
  repairFirstEdge(grid, column, row, cell, 2.0f);
  const auto& w = cell.analyser.elementWidths;
  if (estimate == 0.f) {
    if (w.size() >= 9) {
      float sum = 0;
      for (size_t i = 1; i <= 8; ++i) sum += float(w[i]);
      const float f = sum / 1700.f;
      estimate = (f >= 0.9f * m && f <= 1.1f * m) ? f : m;
    } else {
      estimate = m;
    }
  }
  addCandidate(cell, estimate, cluster);
}

void readDarkRows(CodeGrid& grid, CellReader& cell, int cluster, const cv::Mat& image, float estimate) {
  if (image.rows <= 6) return;
  if (cell.candidates.empty()) readBitPattern(grid, cell, cluster);
  if (cell.analyser.elementWidths.size() >= 10) mergeSplitElements(grid, cell, cluster);
  for (int y = 2; y <= image.rows - 5 && cell.candidates.size() < 10; ++y) {
    cv::Mat line(1, image.cols, CV_8U);
    const uint8_t* src = image.ptr<uint8_t>(y);
    for (int x = 0; x < image.cols; ++x) {
      const int a = std::min(x + 1, image.cols - 1), b = std::min(x + 2, image.cols - 1);
      line.at<uint8_t>(0, x) = std::min({src[x], src[a], src[b]});
    }
    if (image.cols >= 3) {
      line.at<uint8_t>(0, image.cols - 1) = line.at<uint8_t>(0, image.cols - 3);
      line.at<uint8_t>(0, image.cols - 2) = line.at<uint8_t>(0, image.cols - 3);
    }
    if (cell.analyser.extractEdges(line, estimate, 0) == 0) {
      addCandidate(cell, estimate, cluster);
      if (cell.candidates.empty()) readBitPattern(grid, cell, cluster);
    }
  }
}

}  // namespace

void CellReader::clear() {
  candidates.clear();
  confidences.clear();
  analyser.reset();
}

void CodeGrid::reset() {
  std::vector<CellReader> spare = std::move(cells.size() >= spareCells.size() ? cells : spareCells);
  *this = CodeGrid{};
  spareCells = std::move(spare);
}

void CodeGrid::freshCells(size_t count) {
  if (spareCells.size() > cells.size()) cells.swap(spareCells);
  for (CellReader& cell : cells) cell.clear();
  cells.resize(count);
}

CellReader* CodeGrid::cell(uint64_t row, uint64_t column) {
  const uint64_t index = row * columns + column;
  return column < columns && index < cells.size() ? &cells[size_t(index)] : nullptr;
}

int moduleCounts(const CellReader& cell, float x, std::vector<int>& counts) {
  counts.clear();
  if (cell.analyser.elementWidths.empty() || x <= 0) return -6001;
  for (int32_t w : cell.analyser.elementWidths) counts.push_back(int(std::lround(w / (100.0 * x))));
  return 0;
}

EdgeCode codeFromWidths(const std::vector<int32_t>& w, float x, int cluster) {
  const int b = int(100.f * x);
  if (b <= 0) return -1;
  int e[6];
  size_t count = 0;
  for (size_t i = 2; i < w.size() && count < 6; ++i) {
    const int s = w[i - 1] + w[i];
    // The remainder in 0..b-1 (b > 0): a negative one moved up by b, the
    // very value a second remainder of it plus b gives.
    int rest = s % b;
    if (rest < 0) rest += b;
    if (int(0.4 * b) < rest && rest < int(0.6 * b)) {
      e[count++] = int(double(w[i - 1]) / b + 0.5) + int(double(w[i]) / b + 0.5);
    } else {
      e[count++] = int(double(s) / b + 0.5);
    }
  }
  const EdgeCode code = packValues(e, count);
  return validFor(code, cluster) ? code : -1;
}

void addCandidate(CellReader& cell, float x, int cluster) {
  const auto& w = cell.analyser.elementWidths;
  const EdgeCode first = codeFromWidths(w, x, cluster);
  if (first != -1) cell.candidates.push_back(first);
  if (x <= 0) return;
  int e[6];
  size_t count = 0;
  for (size_t i = 2; i < w.size() && count < 6; ++i) e[count++] = int((w[i - 1] + w[i]) / (100.0 * x) + 0.55);
  const EdgeCode second = packValues(e, count);
  if (validFor(second, cluster) && second != first) cell.candidates.insert(cell.candidates.begin(), second);
}

EdgeCode codeByPlainRounding(CellReader& cell, float x, int cluster) {
  const auto& w = cell.analyser.elementWidths;
  if (w.size() < 6 || x <= 0) return -1;
  // The module counts of the elements after the margin (those of widths 1
  // to 7 are all the pairs read), summed in pairs.
  int e[6];
  size_t count = 0;
  int previous = int(std::lround(w[1] / (100.0 * x)));
  for (size_t k = 1; k + 1 < w.size() && k <= 6; ++k) {
    const int c = int(std::lround(w[k + 1] / (100.0 * x)));
    e[count++] = previous + c;
    previous = c;
  }
  const EdgeCode code = packValues(e, count);
  if (!validFor(code, cluster)) return -1;
  cell.candidates.push_back(code);
  return code;
}

void voteCandidates(CellReader& cell) {
  const size_t total = cell.candidates.size();
  if (total == 0) return;
  std::vector<std::pair<EdgeCode, int>> counts;  // in order of first appearance
  for (EdgeCode c : cell.candidates) {
    auto it = std::find_if(counts.begin(), counts.end(), [c](const auto& p) { return p.first == c; });
    if (it == counts.end()) {
      counts.emplace_back(c, 1);
    } else {
      ++it->second;
    }
  }
  int largest = 0;
  for (const auto& p : counts) largest = std::max(largest, p.second);
  const int threshold = total >= 51 ? int(std::lround(0.3 * largest)) : 1;
  std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  cell.candidates.clear();
  cell.confidences.clear();
  for (const auto& p : counts) {
    if (p.second < threshold) continue;
    cell.candidates.push_back(p.first);
    cell.confidences.push_back(float(p.second) / float(total));
  }
}

cv::Mat makeScanLine(const cv::Mat& image, int mode) {
  cv::Mat line;
  return makeScanLine(image, mode, line) ? line : cv::Mat();
}

bool makeScanLine(const cv::Mat& image, int mode, cv::Mat& line) {
  const int h = image.rows;
  if (image.empty() || image.type() != CV_8U) return false;
  if (mode != eRM_FullReading && mode != eRM_SecondFastReading && mode != eRM_FastReading && h > 6) {
    line.create(1, image.cols, CV_8U);
    for (int x = 0; x < image.cols; ++x) {
      uint8_t darkest = 255;
      for (int y = 1; y <= h - 2; ++y) darkest = std::min(darkest, image.at<uint8_t>(y, x));
      line.at<uint8_t>(0, x) = darkest;
    }
    return true;
  }
  if (mode == eRM_FastReading || h < 7) {
    image.row(h / 2).copyTo(line);
    return true;
  }
  // The middle rows of the cell smoothed down the columns by the 5-tap
  // binomial kernel (1 4 6 4 1) / 16 with mirrored borders, rounded to 8
  // bits as the image library's exact Gaussian blur of 1 x 5 rounds, then
  // averaged down each column and rounded. Only the rows averaged are
  // smoothed: a cell is read many times and this is its hottest path.
  const int top = int(h / 2.0 - 0.2 * h + 0.5);
  const int height = std::min(std::max(1, int(0.4 * h + 0.5)), h - top);
  if (top < 0 || height <= 0) return false;
  auto mirrored = [h](int y) { return y < 0 ? -y : y >= h ? 2 * (h - 1) - y : y; };
  // The column sums: on the stack for a cell.
  int32_t local[512];
  std::vector<int32_t> heap;
  if (image.cols > int(std::size(local))) heap.resize(size_t(image.cols));
  int32_t* const sums = image.cols > int(std::size(local)) ? heap.data() : local;
  std::fill(sums, sums + image.cols, 0);
  for (int y = top; y < top + height; ++y) {
    const uint8_t* r[5];
    for (int k = 0; k < 5; ++k) r[k] = image.ptr<uint8_t>(mirrored(y + k - 2));
    int x = 0;
#if CV_SIMD128
    // Eight columns at a time: the weighted sum is at most 16 x 255, in 16
    // bits; the rounded eighths added to the 32-bit sums.
    const cv::v_uint16x8 eight = cv::v_setall_u16(8);
    for (; x + 8 <= image.cols; x += 8) {
      const cv::v_uint16x8 a = cv::v_load_expand(r[0] + x), b = cv::v_load_expand(r[1] + x),
                           c = cv::v_load_expand(r[2] + x), d = cv::v_load_expand(r[3] + x),
                           e = cv::v_load_expand(r[4] + x);
      const cv::v_uint16x8 v = ((a + e) + ((b + d) << 2) + (c << 2) + (c << 1) + eight) >> 4;
      cv::v_uint32x4 low, high;
      cv::v_expand(v, low, high);
      int32_t* at = sums + x;
      cv::v_store(at, cv::v_load(at) + cv::v_reinterpret_as_s32(low));
      cv::v_store(at + 4, cv::v_load(at + 4) + cv::v_reinterpret_as_s32(high));
    }
#endif
    for (; x < image.cols; ++x) {
      const int v = r[0][x] + 4 * r[1][x] + 6 * r[2][x] + 4 * r[3][x] + r[4][x];
      sums[x] += (v + 8) >> 4;
    }
  }
  const double scale = 1.0 / height;
  line.create(1, image.cols, CV_8U);
  uint8_t* out = line.ptr<uint8_t>();
  int x = 0;
#if CV_SIMD128_64F
  // Eight columns at a time: each sum scaled in doubles and rounded as
  // cvRound rounds (to the nearest, in the processor's mode), the two
  // saturating packs holding it to the bytes as the clamp does.
  const cv::v_float64x2 factor = cv::v_setall_f64(scale);
  for (; x + 8 <= image.cols; x += 8) {
    const cv::v_int32x4 a = cv::v_load(sums + x), b = cv::v_load(sums + x + 4);
    const cv::v_int32x4 ra = cv::v_round(cv::v_cvt_f64(a) * factor, cv::v_cvt_f64_high(a) * factor);
    const cv::v_int32x4 rb = cv::v_round(cv::v_cvt_f64(b) * factor, cv::v_cvt_f64_high(b) * factor);
    cv::v_pack_u_store(out + x, cv::v_pack(ra, rb));
  }
#endif
  for (; x < image.cols; ++x) out[x] = uint8_t(std::clamp(cvRound(double(sums[x]) * scale), 0, 255));
  return true;
}

void normaliseLine(cv::Mat& line, bool keepEdges) {
  const int n = line.cols;
  if (n <= 20 || line.rows != 1) return;
  uint8_t* p = line.ptr<uint8_t>(0);
  // The line's sum in whole numbers: the sum of the samples in doubles is
  // a whole number far below 2^53 at every step, so the same mean.
  int64_t total = 0;
  for (int i = 0; i < n; ++i) total += p[i];
  const double mu = double(total) / n;
  auto sigmaOf = [&](int from, int to) {
    double s = 0;
    for (int i = from; i < to; ++i) s += (p[i] - mu) * (p[i] - mu);
    return int(std::sqrt(double(int(s / (to - from)))));
  };
  const int global = sigmaOf(0, n);
  if (global < 1) return;
  // The normalised samples, written beside the line (whose samples the
  // windows read ahead and behind) over a copy of it, as a window of no
  // deviation leaves the rest as it was: on the stack for a cell's line,
  // with the gain of each sample.
  constexpr int kLocal = 512;
  uint8_t local[kLocal];
  int32_t localGains[kLocal];
  std::vector<uint8_t> heap;
  std::vector<int32_t> heapGains;
  if (n > kLocal) {
    heap.resize(size_t(n));
    heapGains.resize(size_t(n));
  }
  uint8_t* const out = n > kLocal ? heap.data() : local;
  int32_t* const gainAt = n > kLocal ? heapGains.data() : localGains;
  std::copy(p, p + n, out);
  // The gain of each deviation, worked out once for all lines: a deviation
  // of bytes is at most 127 (the line's below, a window's the root of a
  // truncated variance of at most 127.5^2).
  static const auto gains = [] {
    std::array<std::array<int, 128>, 2> g{};
    for (int sigma = 1; sigma < 128; ++sigma) {
      g[0][size_t(sigma)] = int(std::sqrt(16000.0 / sigma) * 1024);
      g[1][size_t(sigma)] = int(std::sqrt(16000.0) / sigma * 1024);
    }
    return g;
  }();
  const std::array<int, 128>& gainOf = gains[keepEdges ? 1 : 0];
  auto gainFor = [&](int sigma) {
    return sigma < 128 ? gainOf[size_t(sigma)]
           : keepEdges ? int(std::sqrt(16000.0) / sigma * 1024)
                       : int(std::sqrt(16000.0 / sigma) * 1024);
  };
  // The deviation of the 20 samples around each point, slid along the line
  // in whole numbers: with M the line's sum, the squared distances to the
  // mean are (n p - M)^2 / n^2, so the window's variance truncated is the
  // window sum of (n p - M)^2 divided by 20 n^2.
  auto spread = [&](int i) {
    const int64_t d = int64_t(n) * p[i] - total;
    return d * d;
  };
  const int64_t divisor = 20 * int64_t(n) * n;
  int64_t window = 0;
  for (int i = 0; i < 20; ++i) window += spread(i);
  int last = global;
  // The window sums that give the last deviation: the truncated root of
  // window / divisor is `last` exactly for sums in [last^2, (last + 1)^2)
  // times the divisor (the quotients are far below 2^52, where the root in
  // doubles truncates to the whole-number root), so the quotient and the
  // root are only worked out again when the sum leaves them.
  int64_t lowest = 1, highest = 0;
  int end = n;  // the samples normalised: those before a window of no deviation
  const int first = gainFor(global);
  int lastGain = first;
  for (int i = 0; i < n; ++i) {
    if (i < 10) {
      gainAt[i] = first;
    } else if (i <= n - 12) {
      if (i > 10) window += spread(i + 9) - spread(i - 11);
      if (window < lowest || window >= highest) {
        last = int(std::sqrt(double(window / divisor)));
        lowest = int64_t(last) * last * divisor;
        highest = int64_t(last + 1) * (last + 1) * divisor;
        if (last >= 1) lastGain = gainFor(last);
      }
      if (last < 1) {
        end = i;
        break;
      }
      gainAt[i] = lastGain;
    } else {
      gainAt[i] = lastGain;
    }
  }
  // Each sample (p - mean) times its gain / 1024 + 128, truncated and held
  // to the bytes.
  int i = 0;
#if CV_SIMD128_64F
  // Eight at a time in doubles, the same operations on each sample (the
  // division by 1024 as the multiplication by its exact reciprocal, the
  // same result), truncated alike, held to the bytes by the packs.
  const cv::v_float64x2 mean = cv::v_setall_f64(mu), scale = cv::v_setall_f64(1.0 / 1024);
  const cv::v_float64x2 middle = cv::v_setall_f64(128);
  const auto four = [&](int at) {
    const cv::v_int32x4 samples = cv::v_reinterpret_as_s32(barcodes::widenFour(p + at));
    const cv::v_int32x4 g = cv::v_load(gainAt + at);
    const cv::v_float64x2 low = (cv::v_cvt_f64(samples) - mean) * cv::v_cvt_f64(g) * scale + middle;
    const cv::v_float64x2 high = (cv::v_cvt_f64_high(samples) - mean) * cv::v_cvt_f64_high(g) * scale + middle;
    return cv::v_combine_low(cv::v_trunc(low), cv::v_trunc(high));
  };
  for (; i + 8 <= end; i += 8) cv::v_pack_u_store(out + i, cv::v_pack(four(i), four(i + 4)));
#endif
  for (; i < end; ++i) out[i] = uint8_t(std::clamp(int((p[i] - mu) * gainAt[i] / 1024 + 128), 0, 255));
  std::copy(out, out + n, p);
}

int readCell(CodeGrid& grid, uint64_t column, uint64_t row, const cv::Mat& image, CellReader& cell,
             int cluster, int mode) {
  if (mode != eRM_FullReading && mode != eRM_SecondFastReading && mode != eRM_FastReading) mode = eRM_BadPrintReading;
  const bool fast = mode == eRM_FastReading;
  const bool badPrint = mode == eRM_BadPrintReading;
  auto& a = cell.analyser;
  if (fast || badPrint) a.reset();
  if (image.cols < 20 || image.rows < 4) {
    if (!fast) a.reset();
    return kCellTooSmall;
  }
  // A line is read with two thinnings in turn: its gradient is made once.
  a.reuseGradient = true;
  const float m = grid.moduleWidth;
  const int startThreshold = grid.gradientThreshold;
  std::vector<float> savedEdges;
  bool saved = false;
  bool voted = false;
  float estimate = 0.f;
  // The scan line depends on the cell and the mode only: made once for all
  // the passes.
  cv::Mat line;
  for (int pass = 0;; ++pass) {
    const int t = startThreshold - 5 * pass;
    if (t > 0) a.gradientThreshold = t;
    // a. the scan line of the cell
    if (pass == 0) {
      // In the grid's store of one row, its memory kept from cell to cell
      // (a row of a wider store is a line of its own samples).
      if (grid.lineStore.cols < image.cols) grid.lineStore.create(1, std::max(image.cols, 2 * grid.lineStore.cols), CV_8U);
      line = grid.lineStore.colRange(0, image.cols);
      if (!makeScanLine(image, mode, line)) return kCellTooSmall;
      normaliseLine(line, grid.keepEdges);
    }
    estimate = 0.f;
    bool ok = false;
    readLine(grid, cell, line, column, row, cluster, estimate, ok);
    // A line the analyser could not read leaves no estimate: the later
    // attempts on the cell take the grid's module width instead of 0.
    if (estimate == 0.f) estimate = m;
    // b.
    const bool found = !cell.candidates.empty();
    if (found) {
      savedEdges = a.edgePositions;
      saved = true;
      if (fast) break;
      if (pass == 0 && cell.candidates.size() == 1) cell.candidates.push_back(cell.candidates.front());
    }
    // c.
    if (fast && !found) {
      repairFirstEdge(grid, column, row, cell, 1.0f);
    }
    // d.
    if (cell.candidates.empty()) {
      if (codeByPlainRounding(cell, m, cluster) != -1 && fast) break;
      if (codeByPlainRounding(cell, estimate, cluster) != -1 && fast) break;
    }
    if (fast) break;
    // e.
    if (a.elementWidths.size() >= 10 && (!found || badPrint)) mergeSplitElements(grid, cell, cluster);
    // f.
    if (!found || badPrint || mode == eRM_FullReading) {
      if (a.extractEdges(line, estimate, 2) == 0) addCandidate(cell, estimate, cluster);
      if (a.extractEdges(line, estimate, 1) == 0) addCandidate(cell, estimate, cluster);
    }
    // g.
    if (badPrint) {
      readDarkRows(grid, cell, cluster, image, estimate);
      if (cell.candidates.size() >= 10 || t < 6) break;
      if (cell.candidates.empty()) continue;
      const size_t before = cell.candidates.size();
      voteCandidates(cell);
      // The cell ends here without a second vote, but the edges saved from
      // its read lines are still put back (as the final step does), so that
      // the cell below repairs its first edge from a read line, not from the
      // last darkest-row line.
      if (!cell.candidates.empty() && before / cell.candidates.size() > 4) {
        voted = true;
        break;
      }
      continue;
    }
    // h. row scan
    if (image.rows > 6 && cell.candidates.size() < 3) {
      for (int y = 2; cell.candidates.size() < 5 && y < image.rows - 2; ++y) {
        if (mode == eRM_FullReading && cell.candidates.size() > 2) break;
        const bool wasEmpty = cell.candidates.empty();
        bool rowOk = false;
        readLine(grid, cell, image.row(y), column, row, cluster, estimate, rowOk);
        const bool leftEmpty = cell.candidates.empty();
        if (!leftEmpty) {
          savedEdges = a.edgePositions;
          saved = true;
        }
        if (cell.candidates.size() < 10) {
          if (a.extractEdges(image.row(y), estimate, 2) == 0) addCandidate(cell, estimate, cluster);
          if (leftEmpty || cell.candidates.size() < 10) {
            if (a.extractEdges(image.row(y), estimate, 1) == 0) addCandidate(cell, estimate, cluster);
          }
        }
        if (wasEmpty && leftEmpty && cell.candidates.empty()) tryModuleWidths(grid, cell, cluster);
        if (cell.candidates.size() >= 10) break;
      }
    }
    // i.
    if (mode == eRM_FullReading && cell.candidates.empty() && t > 5) continue;
    break;
  }
  // Final step.
  if (!cell.candidates.empty() && !voted) {
    if (!fast) voteCandidates(cell);
    if (saved) a.edgePositions = savedEdges;
  } else if (voted && saved) {
    a.edgePositions = savedEdges;
  }
  return 0;
}

}  // namespace pdf417reader

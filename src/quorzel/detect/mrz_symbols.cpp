#include "quorzel/detect/mrz_symbols.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "quorzel/detect/mrz_primitives.h"

namespace quorzel::detect {

LineProfileTable& LineProfiles() {
  static LineProfileTable table{};
  return table;
}

void RemoveLine(TMRZ_Strings& strings, int32_t index) {
  if (index < 0 || index >= strings.Count) return;
  LineProfileTable& profiles = LineProfiles();
  for (int i = index; i + 1 < strings.Count && i + 1 < kMaxMrzStrings; ++i) {
    strings.Strings[i] = strings.Strings[i + 1];
    std::memcpy(profiles[i], profiles[i + 1], sizeof(profiles[i]));
  }
  --strings.Count;
}

namespace {

int32_t Width(const TRectI& r) { return r.right - r.left; }

// Mode (first highest bin) and mean of a histogram with bins offset by base.
void ModeMean(const std::vector<float>& bins, int32_t base, int32_t fallback, int32_t samples, int32_t* mode,
              float* mean) {
  if (samples == 0) {
    if (mode) *mode = fallback;
    if (mean) *mean = static_cast<float>(fallback);
    return;
  }
  size_t best = 0;
  double sum = 0;
  for (size_t i = 0; i < bins.size(); ++i) {
    if (bins[i] > bins[best]) best = i;
    sum += (i + 1.0) * bins[i];
  }
  if (mode) *mode = bins[best] > 0 ? static_cast<int32_t>(best) + base : fallback;
  // Bins are weighted from 1, so the mean lies one above the plain average.
  if (mean) *mean = static_cast<float>(sum / samples + base);
}

}  // namespace

bool GetStringSymbolStatistics(TMRZ_String line, int32_t h0, int32_t* widthMode, int32_t* gapMode,
                               int32_t* pitchMode, float* widthMean, float* gapMean, float* pitchMean) {
  int32_t n = line.CellCount > 0 ? (line.SymbolCount + line.CellCount) / 2 : line.SymbolCount;
  n = std::min(n, kMaxMrzSymbols);
  if (n <= 0) return false;
  const int32_t c = std::min(n - std::max(n / 5, 1), 40);
  bool result = true;
  const TRectI* s = line.Symbols;
  if (widthMode || widthMean) {
    const int32_t cap = 5 * h0 / 4;
    std::vector<float> bins(std::max(cap - 2, 1), 0.f);
    int32_t samples = 0;
    for (int i = 0; i < n; ++i) {
      const int32_t wd = Width(s[i]);
      if (wd > 2 && wd < cap) bins[wd - 3] += 1, ++samples;
    }
    ModeMean(bins, 3, 2 * h0 / 3, samples, widthMode, widthMean);
    result = samples >= c;
  }
  if (gapMode || gapMean) {
    const int32_t cap = 3 * h0 / 4;
    std::vector<float> bins(std::max(cap, 1), 0.f);
    int32_t samples = 0;
    for (int i = 1; i < n; ++i) {
      const int32_t gap = s[i].left - s[i - 1].right;
      if (gap > 0 && gap < cap) bins[gap - 1] += 1, ++samples;
    }
    ModeMean(bins, 1, h0 / 3, samples, gapMode, gapMean);
    if (result) result = samples >= c;
  }
  if (pitchMode || pitchMean) {
    const int32_t lo = 2 * h0 / 3, hi = 4 * h0 / 3;
    std::vector<float> bins(std::max(hi - lo + 1, 1), 0.f);
    int32_t samples = 0;
    for (int i = 1; i < n; ++i) {
      const int32_t pitch = (s[i].left + s[i].right) / 2 - (s[i - 1].left + s[i - 1].right) / 2;
      if (pitch >= lo && pitch < hi) bins[pitch - lo] += 1, ++samples;
    }
    ModeMean(bins, lo, h0, samples, pitchMode, pitchMean);
    if (result) result = samples >= c;
  }
  return result;
}

int32_t StatisticByImpulses(const IppiSize& size, TMRZ_Strings& strings) {
  const int n = std::clamp(strings.Count, 0, kMaxMrzStrings);
  strings.HasCellGrid = 0;
  for (int i = 0; i < n; ++i)
    if (strings.Strings[i].PitchScore <= kPitchScoreLimit) strings.HasCellGrid = 1;
  if (!strings.HasCellGrid) {
    for (int i = 0; i < n; ++i) std::fill(std::begin(strings.Strings[i].SymbolCells), std::end(strings.Strings[i].SymbolCells), TSymbolCell{});
    return 0;
  }
  int32_t status = 0;
  int32_t a = 0;
  for (int i = 0; i < n; ++i) {
    TMRZ_String& l = strings.Strings[i];
    for (auto& sc : l.SymbolCells) sc = TSymbolCell{-1, -1};
    if (l.Pitch == -1 || l.Pitch <= 0) continue;
    int32_t total = RoundEven(size.width / l.Pitch - 0.5);
    if (total > kMaxMrzSymbols) {
      // The cell array holds 64 cells: the rest of the grid is not laid.
      total = kMaxMrzSymbols;
      status = ippStsSizeErr;
    }
    l.CellTotal = std::max(total, 0);
    for (int d = 0; d < l.CellTotal; ++d)
      l.Cells[d] = TRectI{RoundEven(d * l.Pitch + l.Phase - 0.5), l.Rect.top,
                          RoundEven(d * l.Pitch + l.Phase + l.SymbolWidth + 0.5), l.Rect.bottom};
    if (l.CellTotal > 0) a = std::max(a, l.Cells[0].left);
  }
  for (int i = 0; i < n; ++i) {
    TMRZ_String& l = strings.Strings[i];
    if (l.Pitch == -1 || l.Pitch <= 0 || l.CellTotal <= 0) continue;
    if (l.Cells[0].right <= a) {
      for (int d = 0; d + 1 < l.CellTotal; ++d) l.Cells[d] = l.Cells[d + 1];
      --l.CellTotal;
    }
  }
  for (int i = 0; i < n; ++i) {
    TMRZ_String& l = strings.Strings[i];
    const int count = std::min(l.SymbolCount, kMaxMrzSymbols);
    int d = 0;
    for (int k = 0; k < count;) {
      if (d >= l.CellTotal) break;
      const TRectI& s = l.Symbols[k];
      const TRectI& cell = l.Cells[d];
      if (s.right - cell.left >= 2 && cell.right - s.left >= 2) {
        l.SymbolCells[k] = TSymbolCell{d, k};
        ++k;
      } else if (cell.left <= s.right) {
        ++d;
      } else {
        d = std::max(d - 1, 0);
        ++k;
      }
    }
    int runs = 0, last = -1;
    for (int k = 0; k < count; ++k) {
      const int cell = l.SymbolCells[k].cell;
      if (cell == -1) continue;
      if (runs == 0 || cell != last) ++runs, last = cell;
    }
    l.CellCount = runs;
  }
  return status;
}

void SymbDetector_DetectTopBottomSymbolEdges(const uint8_t* image, int32_t step, const IppiSize& size, int32_t h0,
                                             TMRZ_Strings& strings) {
  const int32_t W = size.width, H = size.height;
  const int32_t hl = RoundEven(1.1 * h0);
  const int n = std::clamp(strings.Count, 0, kMaxMrzStrings);
  for (int li = 0; li < n; ++li) {
    TMRZ_String& l = strings.Strings[li];
    l.SymbolCount = std::clamp(l.SymbolCount, 0, kMaxMrzSymbols);
    const int32_t we = (l.SymbolWidth > 0 && l.Pitch > 0) ? RoundEven((2 * l.SymbolWidth + l.Pitch) / 3) : 4 * h0 / 5;
    for (int k = 0; k < l.SymbolCount; ++k) {
      if (l.SymbolCells[k].cell == -1) continue;
      TRectI& s = l.Symbols[k];
      int32_t x = s.left - 2;
      if (k > 0) x = std::max(x, l.Symbols[k - 1].right + 6);
      int32_t width = s.right - s.left + 4;
      if (k + 1 < l.SymbolCount) {
        const TRectI& nx = l.Symbols[k + 1];
        if (nx.left - 6 < x + width) {
          const int32_t r = we - Width(nx);
          width = r < 0 ? (nx.left - x - 6) - r : nx.left - x - 6;
        }
      }
      width = std::min(width, W - x);
      if (width <= 0 || x < 0) continue;
      int32_t y = s.top, height = s.bottom - s.top;
      const int32_t e = (h0 - height) / 2;
      if (e > 0) y = std::max(y - e, 0), height += 2 * e;
      height = std::min(height, H - y);
      if (height <= 0 || y < 0) continue;
      double f;
      if (width < 11)
        f = 1;
      else if (width < 2 * h0 / 3)
        f = static_cast<double>(width - 10) / width + 1;
      else
        f = static_cast<double>(2 * h0 / 3 - 10) / width + 1;
      const float p = static_cast<float>(f * 2 * h0 / 3);
      const IppiRect box{x, y, width, height};
      int32_t l2 = 0, bw = 0, lo = 0, hi = 0;
      if (ippPercentileLevels2_8u_C1R(image, step, box, 0.2f, p, &l2, &bw, &lo, &hi) != 0) continue;
      const int32_t tau = std::clamp((2 * l2 + lo + static_cast<int32_t>(0.6 * bw)) / 3, 0, 255);
      l.Thresholds[k] = static_cast<uint8_t>(tau);
      IppiRect found{};
      if (ippSymbolBox_8u_C1R(image, step, box, static_cast<uint8_t>(tau), 2, &found, nullptr, we, hl) != 0)
        continue;
      if (Width(s) < 2 * p) {
        s.left = x + found.x - 1;
        s.right = s.left + found.width + 2;
        if (k + 1 < l.SymbolCount && s.right >= l.Symbols[k + 1].left) s.right = l.Symbols[k + 1].left - 1;
      }
      s.top += found.y;
      s.bottom = s.top + found.height;
    }
    if (l.SymbolCount > 0) {
      double sum = 0;
      for (int k = 0; k < l.SymbolCount; ++k) sum += l.Symbols[k].bottom - l.Symbols[k].top;
      l.SymbolHeight = static_cast<float>(sum / l.SymbolCount);
      l.Height = static_cast<int32_t>(l.SymbolHeight + 0.5f);
    }
  }
}

namespace {

// Longest run (stopping once it reaches k) of consecutive lines passing test.
template <class Test>
int32_t RunOfLines(const TMRZ_Strings& strings, int32_t k, Test test) {
  int32_t run = 0;
  for (int i = 0; i < strings.Count && i < kMaxMrzStrings; ++i) {
    if (test(strings.Strings[i])) {
      ++run;
    } else {
      if (run >= k) break;
      run = 0;
    }
  }
  return run;
}

}  // namespace

bool StringsIsText(int32_t k, int32_t s1, int32_t s2, int32_t h0, const TMRZ_Strings& strings) {
  const int n = std::min(strings.Count, kMaxMrzStrings);
  if (n <= k) return false;
  if (RunOfLines(strings, k, [&](const TMRZ_String& l) { return std::abs(l.SymbolCount - s1) < 5; }) < k &&
      RunOfLines(strings, k, [&](const TMRZ_String& l) { return std::abs(l.SymbolCount - s2) < 5; }) < k)
    return true;
  if (n > 3 && k == 3) {
    int32_t best = 0;
    for (int i = 0; i <= n - 3; ++i) {
      const double D = std::fabs(strings.Strings[i].Pair.LeftCentre - strings.Strings[i + 1].Pair.LeftCentre);
      int32_t run = 0, longest = 0;
      for (int j = 1; j < n; ++j) {
        const double dj = std::fabs(strings.Strings[j - 1].Pair.LeftCentre - strings.Strings[j].Pair.LeftCentre);
        if (std::fabs(dj - D) < 0.2 * D) {
          ++run;
        } else if (run < 3) {
          run = 0;
        }
        longest = std::max(longest, run);
      }
      best = std::max(best, longest);
    }
    if (best == 2) return false;
  }
  if (n > 1) {
    double m = 0, v = 0;
    for (int i = 0; i < n; ++i) m += strings.Strings[i].SymbolHeight;
    m /= n;
    for (int i = 0; i < n; ++i) v += std::fabs(strings.Strings[i].SymbolHeight - m);
    v /= n;
    if (std::fabs(h0 - m) > 0.3 * h0 && 0.2 * m > v) return true;
    const int32_t k2 = k == 3 ? 1 : k;
    if (RunOfLines(strings, k2, [&](const TMRZ_String& l) { return std::fabs(l.SymbolHeight - h0) < 0.3 * h0; }) <
        k2)
      return true;
  }
  return false;
}

bool DetectMRZFormatBySymbolCounts(TMRZ_Strings& strings, int32_t* symbolsPerLine) {
  const TMRZ_String* s = strings.Strings;
  if (strings.Count == 3) {
    const double c0 = s[0].SymbolCount, c1 = s[1].SymbolCount, c2 = s[2].SymbolCount;
    const double e30 = (std::fabs(c0 - 30) + std::fabs(c1 - 30) + std::fabs(c2 - 30)) / 3 +
                       (std::fabs(c0 - c1) + std::fabs(c1 - c2)) / 2;
    auto first = [&](double n) { return (std::fabs(c0 - n) + std::fabs(c1 - n)) / 2 + std::fabs(c0 - c1); };
    auto last = [&](double n) { return (std::fabs(c1 - n) + std::fabs(c2 - n)) / 2 + std::fabs(c1 - c2); };
    const double a36 = first(36), b36 = last(36), a44 = first(44), b44 = last(44);
    if (e30 < a36 && e30 < b36) {
      strings.Format = 0;
      if (symbolsPerLine) *symbolsPerLine = 30;
      return true;
    }
    const double m36 = std::min(a36, b36), m44 = std::min(a44, b44);
    bool dropFirst;
    if (m44 < m36) {
      strings.Format = 2;
      if (symbolsPerLine) *symbolsPerLine = 44;
      dropFirst = b44 < a44;
    } else {
      strings.Format = 1;
      if (symbolsPerLine) *symbolsPerLine = 36;
      dropFirst = b36 < a36;
    }
    if (dropFirst) RemoveLine(strings, 0);
    strings.Count = 2;
    return true;
  }
  if (strings.Count == 2) {
    const double c0 = s[0].SymbolCount, c1 = s[1].SymbolCount;
    const double e44 = (std::fabs(c0 - 44) + std::fabs(c1 - 44)) / 2 + std::fabs(c0 - c1);
    const double e36 = (std::fabs(c0 - 36) + std::fabs(c1 - 36)) / 2 + std::fabs(c0 - c1);
    strings.Format = e44 <= e36 ? 2 : 1;
    if (symbolsPerLine) *symbolsPerLine = e44 <= e36 ? 44 : 36;
    return true;
  }
  return false;
}

}  // namespace quorzel::detect

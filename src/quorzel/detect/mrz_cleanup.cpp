// Line removal, symbol clean-up and cell-grid corrections of the symbol
// detection.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "quorzel/detect/mrz_driver.h"
#include "quorzel/detect/mrz_primitives.h"
#include "quorzel/detect/mrz_stages.h"
#include "quorzel/detect/mrz_symbols.h"

namespace quorzel::detect {

namespace {

int32_t Height(const TRectI& r) { return r.bottom - r.top; }
int32_t Width(const TRectI& r) { return r.right - r.left; }
int32_t Cell(const TMRZ_String& l, int j) { return l.SymbolCells[j].cell; }

int32_t LongestRunOf(const TMRZ_String& l, int32_t H) {
  const int c = std::clamp(l.SymbolCount, 0, kMaxMrzSymbols);
  if (c < 2) return 0;
  bool open = true;
  int left = l.Symbols[0].left, right = l.Symbols[0].right, longest = 0;
  for (int j = 1; j < c; ++j) {
    const int gap = l.Symbols[j].left - l.Symbols[j - 1].right;
    if (!open) {
      if (gap < H) open = true, left = l.Symbols[j - 1].left, right = l.Symbols[j].right;
    } else if (gap > 2 * H || j == c - 1) {
      open = false;
      longest = std::max(longest, right - left);
    } else {
      right = l.Symbols[j].right;
    }
  }
  return longest;
}

// Inserts m blank entries at index j (later entries move up).
void OpenSlots(TMRZ_String& l, int j, int m) {
  for (int s = l.SymbolCount - 1; s >= j; --s) {
    l.Symbols[s + m] = l.Symbols[s];
    l.Thresholds[s + m] = l.Thresholds[s];
    l.SymbolCells[s + m] = TSymbolCell{l.SymbolCells[s].cell, l.SymbolCells[s].symbol + m};
  }
  l.SymbolCount += m;
}

}  // namespace

void RemoveNonMrzLines(DetectionState& st, TMRZ_Strings& strings) {
  const int32_t N = st.N, R = st.R, L = st.L, H = st.H, W = st.size.width;
  for (int i = 0; i < strings.Count; ++i) strings.Strings[i].LongestRun = LongestRunOf(strings.Strings[i], H);
  auto candidate = [&](bool countTest) {
    int pick = -1;
    for (int i = 0; i < strings.Count; ++i) {
      const TMRZ_String& l = strings.Strings[i];
      if (l.LongestRun >= W) continue;
      if (countTest && !(std::abs(l.SymbolCount - N) > 4 && std::abs(l.SymbolCount - R) > 4)) continue;
      if (pick < 0 || l.LongestRun < strings.Strings[pick].LongestRun) pick = i;
    }
    return pick;
  };
  for (int cand = candidate(true);
       cand >= 0 && ((L == 2 && strings.Count >= 2) || (L == 1 && strings.Count >= 1) || (L == 3 && strings.Count >= 2)) &&
       3 * strings.Strings[cand].LongestRun < 2 * H * N;
       cand = candidate(false))
    RemoveLine(strings, cand);
  while ((L == 2 && strings.Count > 2) || (L == 1 && strings.Count > 1) || (L == 3 && strings.Count > 3) ||
         (L == 3 && strings.Count == 2)) {
    const int last = strings.Count - 1;
    const TMRZ_String &a = strings.Strings[0], &b = strings.Strings[last];
    const int big = b.PitchScore > a.PitchScore ? last : 0;
    const int thin = b.SymbolWidth < a.SymbolWidth ? last : 0;
    const int wide = b.SymbolWidth > a.SymbolWidth ? last : 0;
    if (strings.Strings[big].PitchScore > kPitchScoreLimit)
      RemoveLine(strings, big);
    else if (strings.Strings[thin].SymbolWidth < H / 2)
      RemoveLine(strings, thin);
    else if (strings.Strings[wide].SymbolWidth > H)
      RemoveLine(strings, wide);
    else
      break;
  }
  int32_t Nn = N;
  if (st.F == 2 && L > 0) {
    int verdict = 0;
    for (int s = 0; s + L <= strings.Count; ++s) {
      int qualify = 0, found = 0;
      for (int i = s; i < s + L; ++i) {
        const int c = strings.Strings[i].SymbolCount;
        if (c == R) {
          found = 2;
          break;
        }
        if (c == N) {
          found = 1;
          break;
        }
        if (c >= R - 2) ++qualify;
      }
      if (found) verdict = found;
      if (!found && qualify == L) {
        verdict = 2;
        break;
      }
    }
    if (verdict == 2) Nn = R;
    if (verdict) strings.Format = verdict;
  }
  st.N = Nn;
  if (st.symbolsPerLine) *st.symbolsPerLine = st.N;
  while ((L == 2 && strings.Count > 2) || (L == 3 && strings.Count > 3) || (L == 3 && strings.Count == 2)) {
    int pick = -1, least = 100;
    for (int i = 0; i < strings.Count; ++i)
      if (strings.Strings[i].CellCount < least) least = strings.Strings[i].CellCount, pick = i;
    if (pick < 0 || least >= st.N - 2) break;
    RemoveLine(strings, pick);
  }
  strings.Complete = (strings.Count == L || (L == 3 && strings.Count == 1)) ? 1 : 0;
  for (int i = 0; i < strings.Count; ++i) {
    TMRZ_String& l = strings.Strings[i];
    l.HasExpectedCount = l.CellCount == st.N ? 1 : 0;
    if (!l.HasExpectedCount) strings.Complete = 0;
    l.LeadingShift = 0;
  }
  int holed = 0;
  for (int i = 0; i < strings.Count; ++i) {
    TMRZ_String& l = strings.Strings[i];
    const double limit = (strings.Count == 1 ? 3 : 5) * l.Pitch;
    int widest = 0;
    for (int j = 1; j < l.SymbolCount; ++j) widest = std::max(widest, l.Symbols[j].left - l.Symbols[j - 1].right);
    l.LineFlag = widest <= limit ? 0 : widest;
    if (l.LineFlag) ++holed;
  }
  if (holed == strings.Count) {
    strings.Count = 0;
  } else {
    for (int i = 0; i < strings.Count;)
      if (strings.Strings[i].LineFlag)
        RemoveLine(strings, i);
      else
        ++i;
  }
  int bad = 0;
  for (int i = 0; i < strings.Count; ++i) {
    TMRZ_String& l = strings.Strings[i];
    const int c = l.SymbolCount;
    const double limit = std::max(2 * (l.Pitch - l.SymbolWidth), l.SymbolWidth);
    int k = 0;
    for (int j = 1; j < c; ++j)
      if (l.Symbols[j].left - l.Symbols[j - 1].right > limit) k += (strings.Count == 1 && c != st.N) ? 2 : 1;
    if (k < 3 || (st.N - c < 4 && (strings.Count != 1 || std::abs(st.N - c) < 3)))
      l.LineFlag = (k < 1 || std::abs(c - st.N) < 2) ? 0 : 2;
    else
      l.LineFlag = 1;
    if (l.LineFlag != 1) {
      int odd = 0;
      for (int j = 0; j < c; ++j) {
        const int h = Height(l.Symbols[j]);
        if (h > 1.5 * H || h < 0.5 * H) ++odd;
      }
      if (odd > c / 3 || (l.LineFlag == 2 && odd >= c / 7)) l.LineFlag = 1;
    }
    if (l.LineFlag == 1) ++bad;
  }
  if (strings.Count - bad < 1 || (st.F != 0 && L == 2 && strings.Count - bad < 2)) {
    strings.Count = 0;
  } else {
    for (int i = 0; i < strings.Count;)
      if (strings.Strings[i].LineFlag == 1)
        RemoveLine(strings, i);
      else
        ++i;
  }
}

void CleanUpSymbols(const DetectionState& st, TMRZ_Strings& strings) {
  const int32_t N = st.N, H = st.H;
  for (int i = 0; i < strings.Count; ++i) {
    TMRZ_String& l = strings.Strings[i];
    if (l.SymbolCount < N) continue;
    if (l.PitchScore > kPitchScoreLimit) {
      const int e = l.SymbolCount - N + 1;
      for (int j = std::min(e, l.SymbolCount - 1); j >= 1; --j)
        if (l.Symbols[j].left - l.Symbols[j - 1].right > l.Pitch) {
          RemoveSymbols(l, 0, j);
          break;
        }
    } else {
      while (l.SymbolCount > 0 && Cell(l, 0) == -1 && l.SymbolCount >= N) RemoveSymbols(l, 0, 1);
      if (l.SymbolCount >= N - 1) {
        const int e = l.SymbolCount - N + 1;
        for (int j = std::min(e, l.SymbolCount - 1); j >= 1; --j) {
          if (Cell(l, j - 1) == -1 || Cell(l, j) == -1) continue;
          const int jump = Cell(l, j) - Cell(l, j - 1);
          if (jump > 2 || (e == 2 && jump == 2)) {
            RemoveSymbols(l, 0, j);
            l.CellCount -= j;
            break;
          }
        }
      }
    }
  }
  int Lmax = 0, Rmin = 99999;
  for (int i = 0; i < strings.Count; ++i) {
    const TMRZ_String& l = strings.Strings[i];
    if (l.SymbolCount < 1) continue;
    Lmax = std::max(Lmax, l.Symbols[0].left);
    Rmin = std::min(Rmin, l.Symbols[l.SymbolCount - 1].right);
  }
  for (int i = 0; i < strings.Count; ++i) {
    TMRZ_String& l = strings.Strings[i];
    const int c = l.SymbolCount;
    if (c < 1) continue;
    double sum = 0, all = 0;
    int n = 0;
    for (int j = 0; j < c; ++j) {
      const int h = Height(l.Symbols[j]);
      all += h;
      if (h >= 2.0 / 3 * H && h < 4.0 / 3 * H) sum += h, ++n;
    }
    l.SymbolHeight = static_cast<float>(n ? sum / n : all / c);
    l.Height = static_cast<int32_t>(l.SymbolHeight + 0.5f);
    auto plausible = [&](const TRectI& s) {
      const int h = Height(s);
      return h >= 0.9 * l.SymbolHeight && h < 1.2 * l.SymbolHeight;
    };
    double centre = 0;
    n = 0;
    for (int j = 0; j < c && n < 5; ++j)
      if (l.Symbols[j].left >= Lmax && plausible(l.Symbols[j])) centre += (l.Symbols[j].top + l.Symbols[j].bottom) / 2.0, ++n;
    l.CentreLeft = n ? RoundEven(centre / n) : (l.Symbols[0].top + l.Symbols[0].bottom) / 2;
    centre = 0;
    n = 0;
    for (int j = c - 1; j >= 0 && n < 5; --j)
      if (l.Symbols[j].right <= Rmin && plausible(l.Symbols[j]))
        centre += (l.Symbols[j].top + l.Symbols[j].bottom) / 2.0, ++n;
    l.CentreRight = n ? RoundEven(centre / n) : (l.Symbols[c - 1].top + l.Symbols[c - 1].bottom) / 2;
  }
  auto crosses = [](const TRectI& s, int y) { return !(y <= s.top || s.bottom <= y); };
  for (int i = 0; i < strings.Count; ++i) {
    TMRZ_String& l = strings.Strings[i];
    if (l.SymbolCount <= N) continue;
    for (int j = 0; j < l.SymbolCount - 1 && l.SymbolCount > N && N < l.SymbolCount - j;) {
      if (!crosses(l.Symbols[j], l.CentreLeft)) {
        const bool own = Cell(l, j + 1) - Cell(l, j) > 0 || j >= l.SymbolCount - 2;
        RemoveSymbols(l, j, 1);
        if (own) --l.CellCount;
      } else {
        ++j;
      }
    }
    // The last box is always examined; the walk to the left stops once it
    // reaches the nominal count, so a line with one surplus box loses it too.
    for (int j = l.SymbolCount - 1; N < l.SymbolCount && j >= 0;) {
      if (j < l.SymbolCount && !crosses(l.Symbols[j], l.CentreRight)) {
        const bool own = j < 1 || Cell(l, j) - Cell(l, j - 1) > 0;
        RemoveSymbols(l, j, 1);
        if (own) --l.CellCount;
      }
      if (--j <= N) break;
    }
  }
  for (int i = 0; i < strings.Count; ++i) {
    TMRZ_String& l = strings.Strings[i];
    const int c = l.SymbolCount;
    const float sh = l.SymbolHeight, q = sh / 4;
    float T = 0, B = 0;
    int n = 0, f = -1;
    for (int j = 0; j < c && n < 5; ++j) {
      const TRectI& s = l.Symbols[j];
      const int h = Height(s);
      if (sh - q < h && h < sh + q && s.bottom < l.CentreLeft + sh / 2 + q && s.top > l.CentreLeft - sh / 2 - q) {
        T += s.top, B += s.bottom, ++n;
        if (n == 5) f = j;
      }
    }
    if (n < 2) continue;
    T /= n, B /= n;
    if (n < 5) f = c - 1;
    for (int j = 0; j < c; ++j) {
      TRectI& s = l.Symbols[j];
      if (s.top >= T - q) {
        if (j > f && s.top < T + q) T = (3 * T + s.top) / 4;
      } else if (l.Height < Height(s)) {
        s.top = s.bottom - l.Height - 1;
        if (s.bottom <= s.top) s.top = s.bottom - 1;
      }
      if (s.bottom <= B + q) {
        if (j > f && s.bottom > B - q) B = (3 * B + s.bottom) / 4;
      } else if (l.Height < Height(s)) {
        s.bottom = s.top + l.Height + 1;
        if (s.bottom <= s.top) s.bottom = s.top + 1;
      }
    }
  }
}

namespace {

int FirstWithCell(const TMRZ_String& l, int N) {
  for (int j = 0; j < l.SymbolCount && N <= l.SymbolCount - j; ++j)
    if (Cell(l, j) != -1) return j;
  return -1;
}

}  // namespace

void CorrectByCellGrid(const DetectionState& st, TMRZ_Strings& strings) {
  const int32_t N = st.N;
  // 1. Surplus boxes without a cell.
  for (int i = 0; i < strings.Count; ++i) {
    TMRZ_String& l = strings.Strings[i];
    if (l.SymbolCount <= N) continue;
    const int f = FirstWithCell(l, N);
    if (f < 0) continue;
    for (int j = f + 1; j < l.SymbolCount;) {
      if (Cell(l, j) != -1) {
        ++j;
        continue;
      }
      int r = 0;
      while (j + r < l.SymbolCount && Cell(l, j + r) == -1) ++r;
      int removed = r;
      int from = j;
      if (l.SymbolCount - r < N) {
        removed = std::max(l.SymbolCount - N, 0);
        from = j + r - removed;
      }
      if (removed > 0) {
        RemoveSymbols(l, from, removed);
        l.CellCount -= removed;
      }
      j = std::max(j + 1, removed);
      if (removed == 0) j = j + r;
    }
  }
  // 2. Fragments of one character in one cell.
  for (int i = 0; i < strings.Count; ++i) {
    TMRZ_String& l = strings.Strings[i];
    if (l.SymbolCount + 2 <= N) continue;
    for (int j = 0; j < l.SymbolCount - 1 && N < l.SymbolCount + 2;) {
      if (Cell(l, j) != Cell(l, j + 1)) {
        ++j;
        continue;
      }
      const TRectI &a = l.Symbols[j], &b = l.Symbols[j + 1];
      TRectI u{a.left, std::min(a.top, b.top), b.right, std::max(a.bottom, b.bottom)};
      const int limit = l.Pitch > 0 ? RoundEven(1.4 * l.Pitch) : RoundEven(1.6 * l.SymbolWidth);
      if (Width(u) > limit) {
        ++j;
        continue;
      }
      if (l.SymbolCount <= N && !RecognizeAsOneSymbol(st.compareImage, 85, a, b, u)) {
        ++j;
        continue;
      }
      l.Symbols[j] = u;
      for (int s = j + 1; s + 1 < l.SymbolCount; ++s) {
        l.Symbols[s] = l.Symbols[s + 1];
        l.Thresholds[s] = l.Thresholds[s + 1];
        l.SymbolCells[s] = TSymbolCell{l.SymbolCells[s + 1].cell, l.SymbolCells[s + 1].symbol - 1};
      }
      --l.SymbolCount;
    }
  }
  SaveSymbolDebugImage(strings, "mrzRegion_IR_DetSymb_Union.bmp");
  // 3. Missed characters.
  for (int i = 0; i < strings.Count; ++i) {
    TMRZ_String& l = strings.Strings[i];
    if (l.SymbolCount - 2 >= N) continue;
    for (int j = 0; j <= l.SymbolCount - 3; ++j) {
      int m = Cell(l, j + 1) - Cell(l, j) - 1;
      const int rp = RoundEven(l.Pitch);
      const int g = (l.Symbols[j + 1].left - l.Symbols[j].right) / (l.Pitch <= 0 || rp == 0 ? 20 : rp);
      if (g < m) m = 0;
      if (m == 1 && l.SymbolCount < kMaxMrzSymbols) {
        TRectI X{l.Symbols[j].right + 2, l.Rect.top, l.Symbols[j + 1].left - 2, l.Rect.bottom};
        if (j > 0 && Height(l.Symbols[j - 1]) > 0.75 * l.Height) X.top = l.Symbols[j - 1].top, X.bottom = l.Symbols[j - 1].bottom;
        const TRectI& nx = l.Symbols[j + 1];
        if (Height(nx) > 0.75 * l.Height) {
          if (j == 0)
            X.top = nx.top, X.bottom = nx.bottom;
          else
            X.top = (X.top + nx.top) / 2, X.bottom = (X.bottom + nx.bottom) / 2;
        }
        const int d = RoundEven((Width(X) - l.SymbolWidth) / 2);
        if (d > 0) X.left += d, X.right -= d;
        const int cell = Cell(l, j) + 1;
        OpenSlots(l, j + 1, 1);
        l.Symbols[j + 1] = X;
        l.Thresholds[j + 1] = 0;
        l.SymbolCells[j + 1] = TSymbolCell{cell, j + 1};
        ++l.CellCount;
        ++j;
      } else if (m >= 2 && m <= 10 && l.SymbolCount + m <= kMaxMrzSymbols) {
        OpenSlots(l, j + 1, m);
        if (Width(l.Symbols[j]) > l.Pitch - 2) l.Symbols[j].right = l.Symbols[j].left + RoundEven(l.Pitch - 2.0);
        for (int p = 1; p <= m; ++p) {
          TRectI b = l.Symbols[j + p - 1];
          b.left += rp, b.right += rp;
          l.Symbols[j + p] = b;
          l.Thresholds[j + p] = 0;
          l.SymbolCells[j + p] = TSymbolCell{Cell(l, j + p - 1) + 1, j + p};
        }
        l.CellCount += m;
        if (j + m + 1 < l.SymbolCount) {
          TRectI& fol = l.Symbols[j + m + 1];
          const TRectI& ln = l.Symbols[j + m];
          if (fol.left <= ln.right && ln.right < fol.right && fol.right - ln.left > l.SymbolWidth)
            fol.left = ln.right + 1;
        }
        j += m;
      }
    }
  }
  // 4. Boxes holding several characters.
  for (int i = 0; i < strings.Count; ++i) {
    TMRZ_String& l = strings.Strings[i];
    const int cells = std::min(l.CellTotal, kMaxMrzSymbols);
    for (int j = l.SymbolCount - 1; j >= 0; --j) {
      const TRectI box = l.Symbols[j];
      if (!(Width(box) > 1.5 * l.SymbolWidth)) continue;
      int a = -1, b = -1;
      for (int c = 1; c <= 62 && c < cells; ++c) {
        const TRectI& cl = l.Cells[c];
        if ((cl.left <= box.left && box.left < cl.right - 1) || (cl.left > box.left && l.Cells[c - 1].right <= box.left)) {
          a = c;
          break;
        }
      }
      if (a < 0) continue;
      for (int c = a + 1; c <= 62 && c < cells; ++c) {
        const TRectI& cl = l.Cells[c];
        const bool nextStarts = c + 1 < cells && l.Cells[c + 1].left >= box.right;
        if ((cl.left + 1 < box.right && box.right <= cl.right) || (cl.right < box.right && nextStarts)) {
          b = c;
          break;
        }
      }
      if (b < 0) continue;
      const int k = std::min(b - a + 1, 65 - l.SymbolCount);
      if (k < 2) continue;
      const uint8_t threshold = l.Thresholds[j];
      OpenSlots(l, j + 1, k - 1);
      for (int p = j; p < j + k; ++p) {
        TRectI piece = box;
        const int cell = a + (p - j);
        piece.left = p == j ? box.left : l.Cells[cell].left;
        piece.right = p == j + k - 1 ? box.right : l.Cells[cell].right;
        l.Symbols[p] = piece;
        if (p > j) l.Thresholds[p] = threshold;
        l.SymbolCells[p] = TSymbolCell{cell, p};
      }
    }
  }
  // 5. Jumps in the grid.
  for (int i = 0; i < strings.Count; ++i) {
    TMRZ_String& l = strings.Strings[i];
    int f = FirstWithCell(l, N);
    if (f < 0 || l.SymbolCount < 1) continue;
    int a = Cell(l, f), last = l.SymbolCount - 1, b = Cell(l, last);
    bool cut = false;
    for (int k = f + 1; k < l.SymbolCount; ++k) {
      const TSymbolCell &p = l.SymbolCells[k - 1], &q = l.SymbolCells[k];
      if (p.cell == -1 || q.cell == -1 || q.cell - p.cell <= 1) continue;
      const int ps = std::clamp(p.symbol, 0, l.SymbolCount - 1), qs = std::clamp(q.symbol, 0, l.SymbolCount - 1);
      if (l.Symbols[qs].left - l.Symbols[ps].right < 0.75 * l.SymbolWidth) continue;
      if (l.SymbolCount - k < N - 2) {
        last = k - 1, b = Cell(l, k - 1), cut = true;
        break;
      }
      f = k, a = Cell(l, k);
    }
    if (b - a + 1 >= N && b != -1 && a != -1) {
      const int keep = last - f + 1;
      const bool endCut = last < l.SymbolCount - 1;
      RemoveSymbols(l, 0, f);
      l.SymbolCount = keep;
      l.CellCount -= f;
      if (endCut || cut) l.CellCount = keep;
    }
  }
  // 6. Alignment against a reference line.
  int ref = -1;
  for (int i = 0; i < strings.Count; ++i)
    if (strings.Strings[i].SymbolCount == N) {
      ref = i;
      break;
    }
  if (ref < 0) {
    for (int i = 0; i < strings.Count; ++i)
      if (strings.Strings[i].SymbolCount > N) {
        ref = i;
        break;
      }
    if (ref >= 0) {
      TMRZ_String& r = strings.Strings[ref];
      for (int i = 0; i < strings.Count; ++i) {
        if (i == ref) continue;
        const TMRZ_String& o = strings.Strings[i];
        if (o.SymbolCount < 1 || r.SymbolCount < 1) continue;
        if (Cell(o, 0) > Cell(r, 0) && o.Symbols[0].left - r.Symbols[0].left >= 0.75 * o.SymbolWidth) {
          int s = 0, distinct = 0, lastCell = INT_MIN;
          while (s < r.SymbolCount && Cell(r, s) < Cell(o, 0)) {
            if (Cell(r, s) != lastCell) ++distinct, lastCell = Cell(r, s);
            ++s;
          }
          if (r.SymbolCount - s >= N) {
            RemoveSymbols(r, 0, s);
            r.CellCount -= distinct;
          }
        } else {
          const int oc = Cell(o, o.SymbolCount - 1), rl = r.SymbolCount - 1;
          if (oc < Cell(r, rl) && r.Symbols[rl].right - o.Symbols[o.SymbolCount - 1].right >= 0.75 * o.SymbolWidth) {
            int s = 0, distinct = 0, lastCell = INT_MIN;
            while (s < r.SymbolCount && Cell(r, r.SymbolCount - 1 - s) > oc) {
              if (Cell(r, r.SymbolCount - 1 - s) != lastCell) ++distinct, lastCell = Cell(r, r.SymbolCount - 1 - s);
              ++s;
            }
            if (r.SymbolCount - s >= N) {
              r.SymbolCount -= s;
              r.CellCount -= distinct;
            }
          }
        }
      }
    } else {
      int most = -1;
      for (int i = 0; i < strings.Count; ++i)
        if (most < 0 || strings.Strings[i].SymbolCount > strings.Strings[most].SymbolCount) most = i;
      ref = most;
      if (ref >= 0 && strings.Strings[ref].SymbolCount > 0) {
        TMRZ_String& r = strings.Strings[ref];
        for (int i = 0; i < strings.Count; ++i) {
          if (i == ref || strings.Strings[i].SymbolCount < 1) continue;
          const int d = Cell(r, 0) - Cell(strings.Strings[i], 0);
          if (d > 0 && r.SymbolCount + d == N) {
            r.LeadingShift = d;
            break;
          }
        }
      }
    }
  }
  if (ref < 0 || strings.Strings[ref].LeadingShift != 0 || strings.Strings[ref].SymbolCount < 1) return;
  const TMRZ_String& r = strings.Strings[ref];
  const TRectI xr = r.Symbols[0];
  for (int i = 0; i < strings.Count; ++i) {
    if (i == ref) continue;
    TMRZ_String& o = strings.Strings[i];
    if (o.SymbolCount < 1) continue;
    const TRectI xi = o.Symbols[0];
    if (xr.left + r.SymbolWidth / 3 <= xi.right) {
      if (xr.right < xi.left) {
        int n = 0;
        for (int k = 1; k < r.SymbolCount && r.Symbols[k].right < xi.left; ++k) ++n;
        o.LeadingShift = -(1 + n);
      } else if (r.SymbolCount < o.SymbolCount) {
        o.SymbolCount = r.SymbolCount;
      }
    } else {
      int n = 0;
      while (n < o.SymbolCount && o.Symbols[n].right < xr.left) ++n;
      n = std::max(n, 1);
      RemoveSymbols(o, 0, n);
      o.CellCount -= n;
    }
  }
}

}  // namespace quorzel::detect

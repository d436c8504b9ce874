// Segmentation of one MRZ line into symbol boxes over its column signal.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "halvorex/ipp_call.h"
#include "quorzel/debug_log.h"
#include "quorzel/detect/mrz_primitives.h"
#include "quorzel/detect/mrz_symbols.h"

namespace quorzel::detect {

using ::halvorex::IppCall;

namespace {

struct SegmentWork {
  std::vector<double> mean, dev, C, S;
  std::vector<int32_t> contrast, levels;
  std::vector<uint8_t> mask;
  SegmentWork()
      : mean(kProfileLength), dev(kProfileLength), C(kProfileLength), S(kProfileLength), contrast(kProfileLength),
        levels(kProfileLength), mask(kSymbolPeriodMaskLength) {}
};

// The boxes of one run [start, c) cut at the lowest threshold that leaves no
// piece wider than 1.2 symbol heights.
void SplitRun(const double* P, int start, int c, int lineLeft, const TRectI& rect, int32_t h0,
              std::vector<TRectI>& boxes) {
  double mn = P[start + 1], mx = P[start + 1];
  if (c - start - 2 >= 1) {
    for (int k = start + 1; k <= c - 2; ++k) mn = std::min(mn, P[k]), mx = std::max(mx, P[k]);
  }
  double lo = 0.12, hi = 0.5;
  if (c - start - 2 >= 1) lo = mn + (mx - mn) / 10, hi = mx - (mx - mn) / 10;
  std::vector<TRectI> pieces;
  for (double t = lo; t < hi + 0.01; t += 0.01) {
    pieces.clear();
    bool inside = P[start] > t;
    int subStart = inside ? start : start + 1;
    bool ok = true;
    const bool top = t >= hi;
    for (int k = start + 1; k <= c; ++k) {
      if (inside && (P[k] <= t - t / 20 || k == c)) {
        inside = false;
        if (!top) {
          pieces.push_back(TRectI{lineLeft + subStart, rect.top, lineLeft + k - 1, rect.bottom});
          if (pieces.size() >= static_cast<size_t>(kMaxMrzSymbols)) break;
          if (k - subStart > 1.2 * h0) {
            ok = false;
            break;
          }
        } else {
          pieces.push_back(TRectI{lineLeft + subStart - 1, rect.top, lineLeft + k, rect.bottom});
          if (pieces.size() >= static_cast<size_t>(kMaxMrzSymbols)) break;
        }
      } else if (!inside && k < c && P[k] > t) {
        inside = true;
        subStart = k;
      }
    }
    if (top && !pieces.empty()) pieces.back().right = lineLeft + c;
    if (ok || top) {
      for (const auto& p : pieces)
        if (boxes.size() < static_cast<size_t>(kMaxMrzSymbols)) boxes.push_back(p);
      return;
    }
  }
}

}  // namespace

int32_t DetectSimbolsInMRZString(const uint8_t* image, int32_t step, const IppiSize& size, int32_t format,
                                 int32_t h0, double* profile, TMRZ_String& line) {
  LogDebugMessageTimed("  DetectSimbolsInMRZString()  -  Start");
  const int32_t E = format == 0 ? 30 : 36;
  TMRZ_String rec = line;
  int32_t w = std::min(rec.Rect.right - rec.Rect.left, size.width);
  int32_t h = std::min(rec.Rect.bottom - rec.Rect.top, size.height);
  // A line wider than the 2000-column work arrays answers the size error, as
  // the line stages do for images beyond their arrays; the record is left as
  // it was (no symbols), which is all the caller reads.
  if (w > kProfileLength) return ippStsSizeErr;
  if (!image || !profile || w < 3 || h < 1) return 0;
  int32_t x = std::max(rec.Rect.left, 0), y = std::max(rec.Rect.top, 0);
  if (y + h > size.height) y = size.height - h;
  if (x + w > size.width) x = size.width - w;
  static SegmentWork work;
  try {
    auto& mean = work.mean;
    auto& dev = work.dev;
    auto& C = work.C;
    auto& S = work.S;
    std::fill(mean.begin(), mean.end(), 0.0);
    std::fill(dev.begin(), dev.end(), 0.0);
    const IppiRect box{x, y, w, h};
    if (ippColumnStripMeanStdDev_8u_C1R(image, step, box, 1, mean.data(), dev.data()) != 0) return 0;
    std::fill(work.levels.begin(), work.levels.end(), 0);
    std::fill(work.contrast.begin(), work.contrast.end(), 0);
    std::fill(C.begin(), C.end(), 0.0);
    if (ippiGistProection_X_8u_C1R(image, step, box, 1, 95, 5, 3, work.levels.data(), work.contrast.data()) != 0)
      return 0;
    if (IppCall(HX_IPP(ippsFilterMedian_32s_I), work.contrast.data(), w, 5) != 0) return 0;
    if (IppCall(HX_IPP(ippsConvert_32s64f), work.contrast.data(), C.data(), w) != 0) return 0;
    std::fill(S.begin(), S.end(), 0.0);
    if (IppCall(HX_IPP(ippsMul_64f), dev.data(), C.data(), S.data(), w) != 0) return 0;
    if (IppCall(HX_IPP(ippsFilterMedian_64f_I), S.data(), w, 5) != 0) return 0;
    double* P = mean.data();
    const int m = w / 10;
    double mn = 0, mx = 0;
    int imn = 0, imx = 0;
    if (IppCall(HX_IPP(ippsMinMaxIndx_64f), S.data() + m, w - 2 * m, &mn, &imn, &mx, &imx) != 0) return 0;
    if (mx > mn) {
      for (int c = 0; c < w; ++c) P[c] = std::min((S[c] - mn) / (mx - mn), 1.0);
      if (mn > 0)
        for (int c = 0; c < w; ++c) P[c] = std::max(P[c], 0.0);
    }
    std::vector<int32_t> hist(1001, 0);
    int n = 0;
    for (int c = 0; c < w; ++c) {
      const int k = static_cast<int>(std::trunc(P[c] * 1000));
      if (k > 0 && k <= 1000) ++hist[k], ++n;
    }
    const int target = n > 10 ? n / 10 : w / 10;
    double level = mx;
    int sum = 0;
    for (int k = 1000; k >= 0; --k)
      if ((sum += hist[k]) >= target) {
        level = k / 1000.0;
        break;
      }
    if (level > 0.0001)
      for (int c = 0; c < w; ++c) P[c] = std::min(P[c] / level, 1.0);
    std::copy_n(P, w, profile);

    double T = 0.075;
    const int t0 = 75;
    std::fill(hist.begin(), hist.end(), 0);
    int nT = 0;
    for (int c = 0; c < w; ++c) {
      const int k = static_cast<int>(std::trunc(P[c] * 1000));
      if (k >= t0 && k <= 1000) ++hist[k], ++nT;
    }
    if (nT > w / 10) {
      sum = 0;
      for (int k = t0; k <= 1000; ++k)
        if ((sum += hist[k]) >= nT / 10) {
          T = k / 1000.0;
          break;
        }
    }

    const int L = rec.Rect.left;
    std::vector<TRectI> boxes;
    bool inSymbol = P[0] > T;
    int start = inSymbol ? 0 : 1;
    for (int c = 1; c < w && boxes.size() < static_cast<size_t>(kMaxMrzSymbols); ++c) {
      if (inSymbol) {
        if (P[c] > 0.9 * T && c != w - 1) continue;
        inSymbol = false;
        if (c - start > 1.2 * h0)
          SplitRun(P, start, c, L, rec.Rect, h0, boxes);
        else
          boxes.push_back(TRectI{L + start, rec.Rect.top, L + c - 1, rec.Rect.bottom});
      } else if (P[c] > T) {
        inSymbol = true;
        start = c;
      } else if (static_cast<int>(boxes.size()) >= E - 2 && L + c - boxes.back().right > 2 * h0) {
        break;
      }
    }
    const int count = static_cast<int>(boxes.size());
    rec.SymbolCount = count;
    std::copy(boxes.begin(), boxes.end(), rec.Symbols);

    // Widening of narrow boxes into the neighbouring columns.
    for (int i = 0; i < count; ++i) {
      TRectI& b = rec.Symbols[i];
      const int wd = b.right - b.left;
      int gapL, gapR;
      if (i > 0) {
        gapL = b.left - rec.Symbols[i - 1].right;
      } else {
        gapL = wd + 1;
        if (b.left < wd + 1) gapL = b.left - 1;
      }
      if (i + 1 < count) {
        gapR = rec.Symbols[i + 1].left - b.right;
      } else {
        gapR = wd + 1;
        if (b.right + wd + 1 > w) gapR = w - b.right;
      }
      if (!(wd < gapL || wd < gapR)) continue;
      const int s = b.left - L;
      const int gL = wd < gapL ? std::max(gapL - 6, 0) : 2;
      const int gR = wd < gapR ? std::max(gapR - 6, 0) : 2;
      auto live = [&](int c) { return c >= 0 && c < w && P[c] > 0.000001 && C[c] > 0.000001; };
      int extL = 0, extR = 0;
      while (extL < gL && live(s - 1 - extL)) ++extL;
      while (extR < gR && live(s + wd + 1 + extR)) ++extR;
      double sp = 0, sc = 0;
      int cnt = 0;
      for (int c = s - extL; c < s + wd + extR && c < w; ++c)
        if (c >= 0) sp += P[c], sc += C[c], ++cnt;
      if (cnt == 0) continue;
      const double mP = 0.25 * sp / cnt, mC = 0.25 * sc / cnt;
      for (int k = 0; k < extL; ++k) {
        const int c = s - 1 - k;
        if (!(P[c] > mP && C[c] > mC)) break;
        b.left = L + c;
      }
      for (int k = 0; k < extR; ++k) {
        const int c = s + wd + 1 + k;
        if (!(P[c] > mP && C[c] > mC)) break;
        b.right = L + c;
      }
    }

    // Pitch estimate.
    int32_t wM = 0, pM = 0;
    float wA = 0, pA = 0;
    const bool ok = GetStringSymbolStatistics(rec, h0, &wM, nullptr, &pM, &wA, nullptr, &pA);
    const int32_t mw = wM > RoundEven(wA) ? wM + 1 : RoundEven(wA);
    float lo = static_cast<float>(std::min<double>(pM, pA) - 1);
    float hi = static_cast<float>(std::max<double>(pM, pA) + 1);
    if (std::trunc(lo) - mw < 1) lo = static_cast<float>(mw + 1);
    if (hi - lo < 1) hi = lo + 1;
    rec.SymbolWidth = mw;
    rec.Pitch = (pM + pA) / 2.0;
    rec.Phase = -1;
    rec.PitchScore = 100.0;
    if (ok) {
      auto& mask = work.mask;
      std::fill(mask.begin(), mask.end(), 0);
      int narrow = 0;
      for (int i = 0; i < count; ++i) {
        TRectI& b = rec.Symbols[i];
        int wd = b.right - b.left;
        if (wd < 2) {
          if ((i == 0 && b.right - 2 >= 0) || (i > 0 && b.right - 2 > rec.Symbols[i - 1].right)) {
            b.left = b.right - 2;
            wd = 2;
          } else if ((i + 1 == count && b.right - wd + 2 < w) ||
                     (i + 1 < count && b.right - wd + 2 < rec.Symbols[i + 1].left)) {
            b.right = b.left + 2;
          }
        }
        if (wd <= mw + 2) {
          for (int c = std::max(b.left, 0); c < b.left + wd && c < kSymbolPeriodMaskLength; ++c) mask[c] = 1;
          ++narrow;
        }
      }
      rec.CellCount = narrow;
      const int nCand = RoundEven((hi - lo) / 0.1);
      if (narrow > count / 2 && nCand > 1 && nCand <= 64) {
        double pitches[128] = {}, scores[128] = {};
        int32_t phases[128] = {};
        if (FindSymbolPeriod(mask.data(), w, static_cast<float>(mw), lo, hi, 0.1f, pitches, scores, phases)) {
          int best = 0;
          for (int j = 1; j < nCand; ++j)
            if (scores[j] < scores[best]) best = j;
          if (scores[best] < (count * 3) / 2) {
            rec.Pitch = static_cast<float>(pitches[best]);
            rec.Phase = phases[best];
            rec.PitchScore = scores[best] / narrow;
          }
        }
      }
    }
    LogDebugMessageTimed("  DetectSimbolsInMRZString(" + std::to_string(count) + " symbols)  -  End");
    line = rec;
  } catch (...) {
    LogDebugMessageTimed("  TRY-EXCEPT in DetectSimbolsInMRZString()!");
  }
  return 0;
}

}  // namespace quorzel::detect

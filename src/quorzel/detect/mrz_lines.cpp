#include "quorzel/detect/mrz_lines.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>


#include "halvorex/ipp_call.h"
#include "halvorex/ippi_aply.h"
#include "halvorex/ippi_measures.h"
#include "quorzel/debug_log.h"
#include "quorzel/detect/mrz_primitives.h"

namespace quorzel::detect {

using ::halvorex::IppCall;

MrzDetectSettings& DetectSettings() {
  static MrzDetectSettings settings = [] {
    MrzDetectSettings s;
    for (int i = 0; i < 32; ++i) s.slantBins[i] = -3.1f + 0.2f * static_cast<float>(i);
    return s;
  }();
  return settings;
}

int32_t SetWorkingResolution(int32_t dpi) {
  if (dpi <= 86) return 1;
  MrzDetectSettings& s = DetectSettings();
  s.dpi = dpi;
  const double k = dpi / 25.4;
  auto px = [&](double mm) { return RoundEven(mm * k); };
  s.id1Width = px(85.6), s.id1Height = px(54.0);
  s.id2Width = px(105.0), s.id2Height = px(74.0);
  s.id3Width = px(125.0), s.id3Height = px(88.0);
  s.id3HeightThreshold = (s.id3Height + 3.0 * s.id2Height) / 4.0;
  s.id3WidthThreshold = (s.id3Width + 3.0 * s.id2Width) / 4.0;
  s.id2HeightThreshold = (s.id2Height + 3.0 * s.id1Height) / 4.0;
  s.id2WidthThreshold = (s.id2Width + 3.0 * s.id1Width) / 4.0;
  s.id1WidthLimit = RoundEven(s.id1Width - 9.0 * k);
  s.id1HeightLimit = RoundEven(s.id1Height - 9.0 * k);
  s.symbolHeight275 = static_cast<int32_t>(2.75 * k + 0.5);
  s.symbolHeight254 = static_cast<int32_t>(2.54 * k + 0.5);
  s.symbolHeight240 = static_cast<int32_t>(2.4 * k + 0.5);
  s.maxLineGap = RoundEven(s.maxStringsDistanceY * dpi / 254.0);
  return 0;
}

int32_t MmToPixels(double mm) { return RoundEven(mm * DetectSettings().dpi / 25.4); }

int32_t DocFormatBySize(int32_t width, int32_t height) {
  const MrzDetectSettings& s = DetectSettings();
  if (width <= 0) return 3;
  int32_t code;
  if (width > s.id3WidthThreshold)
    code = 2;
  else if (width > s.id2WidthThreshold)
    code = 1;
  else if (width > s.id1WidthLimit)
    code = 0;
  else if (width > s.id1HeightLimit)
    code = 10;
  else
    code = 1000;
  if (height <= 0) return code;
  switch (code) {
    case 0:
      return height >= s.id1HeightLimit && height < width ? 0 : 1000;
    case 1:
      return height > s.id2HeightThreshold && height < width ? 1 : 1000;
    case 2:
      return height > s.id3HeightThreshold ? 2 : 1000;
    case 10:
      return height >= s.id1WidthLimit && height > width ? 10 : 1000;
    default:
      return 1000;
  }
}

bool CopyMRZString(TMRZ_String& destination, const TMRZ_String& source) {
  destination = source;
  return true;
}

namespace {

struct Band {
  int32_t top = 0, bottom = 0, cls = 0;
  int32_t height() const { return bottom - top; }
};

void RemoveLine(TMRZ_Strings& strings, int32_t index) {
  for (int i = index; i + 1 < strings.Count; ++i) strings.Strings[i] = strings.Strings[i + 1];
  --strings.Count;
}

// The band profile Q of a strip; false when the strip has no text level.
int32_t StripProfile(const uint8_t* image, int32_t step, int32_t H, const IppiRect& strip, std::vector<double>& Q,
                     bool& found) {
  found = false;
  std::vector<double> M(kMaxMrzImageRows), D(kMaxMrzImageRows), Sd(kMaxMrzImageRows), P(kMaxMrzImageRows);
  std::vector<int32_t> S(kMaxMrzImageRows), hist(kMaxMrzImageRows);
  int32_t st = ::halvorex::ippStripMeanStdDev_8u_C1R(image, step, &strip, 1, M.data(), D.data());
  if (st != 0) return st;
  if ((st = IppCall(HX_IPP(ippsFilterMedian_64f_I), M.data(), H, 11)) != 0) return st;
  if ((st = IppCall(HX_IPP(ippsFilterMedian_64f_I), D.data(), H, 11)) != 0) return st;
  st = ippiGistProection_Y_8u_C1R(image, step, strip, 1, 90, 10, 5, hist.data(), S.data());
  if (st != 0) {
    // The message box of the original user interface becomes a log line.
    if (DetectSettings().showMessages)
      LogDebugMessageTimed("  Error Exesute ippiGistProection_Y_8u_C1R");
    return st;
  }
  if ((st = IppCall(HX_IPP(ippsFilterMedian_32s_I), S.data(), H, 11)) != 0) return st;
  if ((st = IppCall(HX_IPP(ippsConvert_32s64f), S.data(), Sd.data(), H)) != 0) return st;
  if ((st = IppCall(HX_IPP(ippsAddProduct_64f), D.data(), Sd.data(), P.data(), H)) != 0) return st;
  if ((st = IppCall(HX_IPP(ippsFilterMedian_64f_I), P.data(), H, 11)) != 0) return st;
  double mn = 0, mx = 0;
  int imn = 0, imx = 0;
  if ((st = IppCall(HX_IPP(ippsMinMaxIndx_64f), P.data(), H, &mn, &imn, &mx, &imx)) != 0) return st;
  if (mx > mn && (st = IppCall(HX_IPP(ippsNormalize_64f), P.data(), M.data(), H, mn, (mx - mn) / 100.0)) != 0)
    return st;
  std::fill(hist.begin(), hist.end(), 0);
  for (int y = 0; y < H; ++y) ++hist[std::clamp(RoundEven(M[y]), 0, kMaxMrzImageRows - 1)];
  int32_t L = 0;
  int64_t run = 0;
  for (int k = 100; k >= 0; --k)
    if ((run += hist[k]) > H / 20) {
      L = k;
      break;
    }
  if (L < 10) return 0;
  Q.assign(H, 0.0);
  if ((st = IppCall(HX_IPP(ippsThreshold_GT_64f), M.data(), Q.data(), H, static_cast<double>(L))) != 0) return st;
  found = true;
  return 0;
}

}  // namespace

int32_t DetectPartStringsInMRZImage(const uint8_t* image, int32_t step, const IppiSize& size, int32_t format,
                                    int32_t hb, int32_t x0, int32_t sw, TMRZ_Strings& strings) {
  strings.Count = 0;
  if (!image) return ippStsNullPtrErr;
  const int32_t W = size.width, H = size.height;
  if (H > kMaxMrzImageRows || H < 1) return ippStsSizeErr;
  if (x0 + sw > W) return 0;
  int32_t m = format == 0 ? 3 : 2;
  const IppiRect strip{x0, 0, sw, H};
  std::vector<double> Q;
  try {
    bool found = false;
    const int32_t st = StripProfile(image, step, H, strip, Q, found);
    if (st != 0 || !found) return st;
  } catch (...) {
    LogDebugMessageTimed("  TRY - EXCEPT!!! in DetectPartStringsInMRZImage(Preprocessing)...");
    return kMrzDetectException;
  }

  Band bands[kMaxMrzStrings];
  int n = 0, g = 0;
  try {
    double p = 0, qbar = 0;
    int r = 0;
    int32_t st = IppCall(HX_IPP(ippsMaxIndx_64f), Q.data(), H, &p, &r);
    if (st != 0) return st;
    if ((st = IppCall(HX_IPP(ippsMean_64f), Q.data(), std::max(H * 3 / 4, 1), &qbar)) != 0) return st;
    const double tmin = p / 10.0;
    while (p >= tmin && n < kMaxMrzStrings) {
      Band& nb = bands[n];
      nb = Band{r, r, 0};
      int t = RoundEven(p) - 1;
      while (t >= tmin && 1.25 * hb > nb.bottom - nb.top) {
        int top = nb.top, bottom = nb.bottom;
        while (top > 0 && Q[top - 1] > t) --top;
        while (bottom < H - 1 && Q[bottom + 1] > t) ++bottom;
        if (bottom - top >= 1.25 * hb && t <= RoundEven(0.9 * p)) break;
        nb.top = top, nb.bottom = bottom;
        --t;
      }
      for (int y = nb.top; y <= nb.bottom; ++y) Q[y] = 0;
      const int b = nb.height();
      if (!(0.1 * hb > b)) {
        nb.cls = 0.6 * hb > b ? -1 : (b > 1.3 * hb ? 1 : 0);
        if (nb.cls == 0) ++g;
        ++n;
        if (n >= m && g > 0 && qbar > p) break;
        Band& nw = bands[n - 1];
        int k = -1;
        for (int i = 0; i <= n - 2; ++i)
          if (bands[i].top == nw.bottom + 1 || bands[i].bottom == nw.top - 1) {
            k = i;
            break;
          }
        if (k >= 0) {
          Band& kb = bands[k];
          const bool kTaller = std::abs(kb.height()) >= std::abs(nw.height());
          if (nw.bottom + 1 == kb.top) {
            if (1.5 * hb >= kb.bottom - nw.top) {
              kb.top = nw.top;
              --n;
            } else if (kTaller) {
              kb.top += 1;
            } else {
              nw.bottom -= 1;
            }
          } else {
            if (1.5 * hb >= nw.bottom - kb.top) {
              kb.bottom = nw.bottom;
              --n;
            } else if (kTaller) {
              kb.bottom -= 1;
            } else {
              nw.top += 1;
            }
          }
          if (kb.height() >= 0.6 * hb && kb.cls != 0) {
            kb.cls = 0;
            ++g;
          }
        } else {
          const int bb = nw.height();
          if (0.6 * hb > bb) {
            if (nw.cls == 0) --g;
            nw.cls = -1;
          } else if (bb > 1.5 * hb) {
            if (nw.cls == 0) --g;
            nw.cls = 1;
          } else {
            if (nw.cls != 0) ++g;
            nw.cls = 0;
          }
        }
      }
      if ((st = IppCall(HX_IPP(ippsMaxIndx_64f), Q.data(), H, &p, &r)) != 0) return st;
      if (tmin > RoundEven(p) - 1) break;
    }
    // Output in increasing row order.
    bool used[kMaxMrzStrings] = {};
    for (int c = 0; c < n; ++c) {
      int best = -1;
      for (int i = 0; i < n; ++i)
        if (!used[i] && (best < 0 || bands[i].top < bands[best].top)) best = i;
      used[best] = true;
      TMRZ_String& line = strings.Strings[strings.Count++];
      line = TMRZ_String{};
      line.Rect = TRectI{0, bands[best].top, sw, bands[best].bottom};
      line.Height = bands[best].height();
      line.LineFlag = bands[best].cls;
    }
    if (g >= m || (m == 3 && n < 3 && g == 1)) {
      for (int cls : {-1, 1}) {
        while (strings.Count > m) {
          int pick = -1;
          for (int i = 0; i < strings.Count; ++i) {
            const TMRZ_String& l = strings.Strings[i];
            if (l.LineFlag != cls) continue;
            if (pick < 0 || (cls < 0 ? l.Height < strings.Strings[pick].Height
                                     : l.Height > strings.Strings[pick].Height))
              pick = i;
          }
          if (pick < 0) break;
          RemoveLine(strings, pick);
        }
      }
    }
  } catch (...) {
    LogDebugMessageTimed("  TRY - EXCEPT!!! in DetectPartStringsInMRZImage(Searching)...");
    return kMrzDetectException;
  }

  try {
    if (format != 0 && strings.Count < m) return 0;
    if (strings.Count == 0) return 0;
    if (format == 0 && strings.Count == 2) m = 1;
    const int32_t gapLimit = DetectSettings().maxLineGap;
    while (strings.Count > m) {
      int pick = -1;
      double worst = 0;
      for (int i = 0; i < strings.Count; ++i) {
        const int32_t h = strings.Strings[i].Rect.bottom - strings.Strings[i].Rect.top;
        double misfit = 0;
        if (h < 0.25 * hb)
          misfit = 0.25 * hb - h;
        else if (h > 2.0 * hb)
          misfit = h - 2.0 * hb;
        if (misfit > worst) worst = misfit, pick = i;
      }
      if (pick < 0) break;
      if (pick > 0 && pick + 1 < strings.Count &&
          strings.Strings[pick + 1].Rect.top - strings.Strings[pick - 1].Rect.bottom > gapLimit)
        break;
      RemoveLine(strings, pick);
    }
    for (int i = 0; i < strings.Count; ++i) {
      TMRZ_String& l = strings.Strings[i];
      l.Centre = static_cast<float>(l.Rect.top + l.Rect.bottom) / 2.0f;
      l.Height = l.Rect.bottom - l.Rect.top;
    }
  } catch (...) {
    LogDebugMessageTimed("  TRY - EXCEPT!!! in DetectPartStringsInMRZImage(Analysis)...");
    return kMrzDetectException;
  }
  return 0;
}

namespace {

void SaveStripDebugImage(const uint8_t* image, int32_t step, const IppiSize& size, const TMRZ_Strings& left,
                         int32_t x1, const TMRZ_Strings& right, int32_t x2) {
  const MrzDetectSettings& s = DetectSettings();
  if (!s.debugSaveImages || s.debugFolder.empty()) return;
  const int W = size.width, H = size.height;
  std::vector<uint8_t> copy(static_cast<size_t>(W) * H);
  for (int y = 0; y < H; ++y) std::copy_n(image + static_cast<ptrdiff_t>(y) * step, W, copy.data() + y * W);
  auto frame = [&](int l, int t, int r, int b) {
    l = std::clamp(l, 0, W - 1), r = std::clamp(r, 0, W - 1), t = std::clamp(t, 0, H - 1), b = std::clamp(b, 0, H - 1);
    for (int x = l; x <= r; ++x) copy[t * W + x] = copy[b * W + x] = 255;
    for (int y = t; y <= b; ++y) copy[y * W + l] = copy[y * W + r] = 255;
  };
  for (int i = 0; i < left.Count; ++i)
    frame(x1 + left.Strings[i].Rect.left, left.Strings[i].Rect.top, x1 + left.Strings[i].Rect.right - 1,
          left.Strings[i].Rect.bottom);
  for (int i = 0; i < right.Count; ++i)
    frame(x2 + right.Strings[i].Rect.left, right.Strings[i].Rect.top, x2 + right.Strings[i].Rect.right - 1,
          right.Strings[i].Rect.bottom);
  ::halvorex::SaveImageToBmpFile(copy.data(), W, &size, 8, s.debugFolder + "mrzRegion_StringRects_Detects.bmp");
}

}  // namespace

int32_t DetectStringsInMRZImage(const uint8_t* image, int32_t step, const IppiSize& size, int32_t format,
                                int32_t h0, TMRZ_Strings& strings) {
  strings.Count = 0;
  strings.Format = format;
  if (!image) return kMrzDetectArgument;
  const int32_t W = size.width, H = size.height;
  if (H > kMaxMrzImageRows) return ippStsSizeErr;
  if (W < 1 || H < 1 || step < W) return ippStsSizeErr;
  const int32_t sw = MmToPixels(20);
  int32_t m, x1, x2, d;
  if (format == 0) {
    m = 3, x1 = MmToPixels(10), x2 = MmToPixels(78) - sw;
    d = RoundEven(std::tan(2.0 * M_PI / 180.0) * (x2 - x1));
  } else {
    m = 2, x1 = MmToPixels(15), x2 = MmToPixels(95) - sw;
    d = RoundEven(std::tan(3.0 * M_PI / 180.0) * (x2 - x1));
  }
  if (W < x1 + sw || W < x2 + sw) return 0;

  static TMRZ_Strings left, right;  // module-level work lists
  int32_t st;
  try {
    st = DetectPartStringsInMRZImage(image, step, size, format, h0, x1, sw, left);
  } catch (...) {
    LogDebugMessageTimed(" TRY - EXCEPT!!! in DetectPartStringsInMRZImage(First)...");
    return kMrzDetectException;
  }
  if (st != 0) return st;
  try {
    st = DetectPartStringsInMRZImage(image, step, size, format, h0 * 3 / 4, x2, sw, right);
  } catch (...) {
    LogDebugMessageTimed(" TRY - EXCEPT!!! in DetectPartStringsInMRZImage(Second)...");
    return kMrzDetectException;
  }
  if (st != 0) return st;
  SaveStripDebugImage(image, step, size, left, x1, right, x2);

  std::vector<TMRZ_StringsPair> pairs;
  const float* bins = DetectSettings().slantBins;
  int32_t bestSum = 0;
  float rangeLow = bins[0], rangeHigh = bins[31];
  try {
    for (int i = 0; i < left.Count && pairs.size() < 20; ++i)
      for (int j = 0; j < right.Count && pairs.size() < 20; ++j) {
        const TMRZ_String& a = left.Strings[i];
        const TMRZ_String& b = right.Strings[j];
        if (!(b.Centre - d <= a.Centre && a.Centre <= b.Centre + d)) continue;
        TMRZ_StringsPair p;
        p.LeftTop = a.Rect.top, p.LeftBottom = a.Rect.bottom;
        p.RightTop = b.Rect.top, p.RightBottom = b.Rect.bottom;
        p.LeftIndex = i, p.RightIndex = j;
        p.LeftHeight = a.Height, p.RightHeight = b.Height;
        p.LeftCentre = a.Centre, p.RightCentre = b.Centre;
        p.Slope = (b.Centre - a.Centre) / static_cast<float>(x2 - x1);
        p.Angle = static_cast<float>(std::atan(p.Slope) * 180.0 / M_PI);
        pairs.push_back(p);
      }
    auto count = [&] { return static_cast<int32_t>(pairs.size()); };
    if (count() < m && format != 0) return kMrzDetectTooFewPairs;
    auto lowerM = [&] {
      if (format == 0 && count() < 3) m = 1;
    };
    auto lo = [](const TMRZ_StringsPair& p) { return std::min(p.LeftHeight, p.RightHeight); };
    auto hi = [](const TMRZ_StringsPair& p) { return std::max(p.LeftHeight, p.RightHeight); };
    lowerM();
    // Thin pairs.
    while (count() > (format == 0 ? 1 : m)) {
      int pick = -1;
      for (int i = 0; i < count(); ++i)
        if (pairs[i].LeftHeight <= h0 / 2 && pairs[i].RightHeight <= h0 / 2 &&
            (pick < 0 || lo(pairs[i]) < lo(pairs[pick])))
          pick = i;
      if (pick < 0) break;
      pairs.erase(pairs.begin() + pick);
    }
    lowerM();
    // Unequal pairs.
    while (count() > m) {
      int pick = -1;
      double ratio = 0;
      for (int i = 0; i < count(); ++i) {
        const TMRZ_StringsPair& p = pairs[i];
        if (!(lo(p) <= h0 / 2 || lo(p) >= h0 * 3 / 4 || hi(p) >= h0 * 3 / 2)) continue;
        const double r = hi(p) > 0 ? static_cast<double>(lo(p)) / hi(p) : 0.0;
        if (pick < 0 || r < ratio) pick = i, ratio = r;
      }
      if (pick < 0 || ratio >= 0.67) break;
      pairs.erase(pairs.begin() + pick);
    }
    lowerM();
    // Slant outliers among pairs sharing a band.
    while (count() > m) {
      bool removed = false;
      const int steps = count() - 2;
      for (int k = 1, s = 0; s < steps && k + 1 < count(); ++s) {
        const TMRZ_StringsPair &a = pairs[k - 1], &b = pairs[k], &c = pairs[k + 1];
        const bool sharesPrev = b.LeftTop == a.LeftTop || b.RightTop == a.RightTop;
        const bool sharesNext = b.LeftTop == c.LeftTop || b.RightTop == c.RightTop;
        if (sharesPrev && sharesNext &&
            std::fabs(c.Angle - a.Angle) < std::max(std::fabs(b.Angle - a.Angle), std::fabs(b.Angle - c.Angle))) {
          pairs.erase(pairs.begin() + k);
          removed = true;
        } else {
          ++k;
        }
        // A pass never takes the list below the pairs the format needs.
        if (count() <= m) break;
      }
      if (!removed) break;
    }
    lowerM();
    // Slant window over 0.2-degree bins.
    bool windowed = false;
    if (count() > m) {
      int binCount[31] = {};
      int binFirst[31], binLast[31];
      std::fill_n(binFirst, 31, 1 << 30);
      std::fill_n(binLast, 31, -1);
      for (int i = 0; i < count(); ++i)
        for (int j = 0; j < 31; ++j)
          if (bins[j] < pairs[i].Angle && pairs[i].Angle <= bins[j + 1]) {
            ++binCount[j];
            binFirst[j] = std::min(binFirst[j], i + 1);
            binLast[j] = std::max(binLast[j], i + 1);
            break;
          }
      struct Stats {
        int sum = 0, spread = 0, span = 0;
        double weighted = 0;
      };
      auto stats = [&](int s0) {
        Stats r;
        int first = 1 << 30, last = -1, firstBin = -1, lastBin = -1;
        double w = 0;
        for (int j = s0; j < s0 + 5; ++j) {
          if (!binCount[j]) continue;
          r.sum += binCount[j];
          first = std::min(first, binFirst[j]), last = std::max(last, binLast[j]);
          if (firstBin < 0) firstBin = j;
          lastBin = j;
          w += binCount[j] * static_cast<double>(bins[j]);
        }
        r.spread = r.sum ? last - first : 0;
        r.span = r.sum ? lastBin - firstBin : 0;
        r.weighted = r.sum ? w / r.sum : 0;
        return r;
      };
      Stats best = stats(0);
      bestSum = best.sum;
      if (best.sum >= m) rangeLow = bins[0], rangeHigh = bins[5], windowed = true;
      for (int s0 = 1; s0 <= 26; ++s0) {
        const Stats c = stats(s0);
        if (c.sum < m) continue;
        bool take = c.sum > bestSum;
        if (!take && c.sum == bestSum && windowed) {
          if (c.spread != best.spread)
            take = c.spread < best.spread;
          else if (c.span != best.span)
            take = c.span < best.span;
          else
            take = std::fabs(c.weighted) < std::fabs(best.weighted);
        }
        if (take) {
          best = c, bestSum = c.sum, windowed = true;
          rangeLow = bins[s0], rangeHigh = bins[s0 + 5];
        }
      }
    }
    if (!windowed || bestSum < m) {
      bestSum = count();
      rangeLow = bins[0], rangeHigh = bins[31];
    }
  } catch (...) {
    LogDebugMessageTimed(" TRY - EXCEPT!!! in DetectStringsInMRZImage(First Analysis)...");
    return kMrzDetectException;
  }

  try {
    const int32_t e = MmToPixels(1);
    const int32_t xr = W - e;
    double angleSum = 0;
    if (bestSum >= m) {
      const int used = std::min<int>(static_cast<int>(pairs.size()), kMaxMrzStrings);
      for (int i = 0; i < used; ++i) {
        TMRZ_StringsPair p = pairs[i];
        if (!(rangeLow - 0.2f < p.Angle && p.Angle <= rangeHigh + 0.2f)) continue;
        p.LeftStripX = x1, p.RightStripX = x2;
        p.LeftStripWidth = p.RightStripWidth = sw;
        const double c = p.LeftCentre - p.Slope * (x1 + sw / 2);
        const double yl = p.Slope * e + c, yr = p.Slope * xr + c;
        TMRZ_String& line = strings.Strings[strings.Count++];
        line = TMRZ_String{};
        line.Rect.left = e, line.Rect.right = xr;
        line.Rect.top = std::max(0, std::min(RoundEven(yl - p.LeftHeight / 2), RoundEven(yr - p.RightHeight / 2)));
        line.Rect.bottom =
            std::min(H, std::max(RoundEven(yl + p.LeftHeight / 2), RoundEven(yr + p.RightHeight / 2)));
        p.LeftCentre = static_cast<float>(yl), p.RightCentre = static_cast<float>(yr);
        line.Pair = p;
        line.Height = line.Rect.bottom - line.Rect.top;
        angleSum += p.Angle;
      }
    }
    strings.Angle = strings.Count ? static_cast<float>(angleSum / strings.Count) : 0.0f;
    auto gap = [&](int a) { return strings.Strings[a + 1].Rect.top - strings.Strings[a].Rect.bottom; };
    if (strings.Count > 1) {
      const int32_t g1 = gap(0);
      if (strings.Count > m) {
        const int32_t gm = gap(m - 1);
        if (gm > 2 * h0 && gm > 2 * g1)
          strings.Count = m;
        else if (strings.Count > 3 && gap(2) > 2 * h0 && gap(2) > 2 * g1)
          strings.Count = 3;
      } else {
        if (std::abs(g1) > 3 * h0)
          strings.Count = 1;
        else if (strings.Count > 2 && gap(1) > 2.5 * h0)
          strings.Count = 2;
      }
    }
    for (int i = 0; i < strings.Count; ++i) strings.Strings[i].Rect.top -= e, strings.Strings[i].Rect.bottom += e;
    if (strings.Count) {
      strings.Strings[0].Rect.top = std::max(strings.Strings[0].Rect.top, 0);
      strings.Strings[strings.Count - 1].Rect.bottom = std::min(strings.Strings[strings.Count - 1].Rect.bottom, H);
    }
    for (int i = 1; i < strings.Count; ++i) {
      const int32_t g = gap(i - 1);
      if (g < 1) {
        const int32_t dd = (-g) / 2 + 1;
        strings.Strings[i].Rect.top += dd;
        strings.Strings[i - 1].Rect.bottom -= dd;
      }
    }
  } catch (...) {
    LogDebugMessageTimed(" TRY - EXCEPT!!! in DetectStringsInMRZImage(Second Analysis)...");
    return kMrzDetectException;
  }
  if (format == 1 && (strings.Count == 3 || strings.Count == 4)) strings.Format = 31;
  return 0;
}

int32_t RotateMRZImagesByAngle(const uint8_t* imageA, int32_t stepA, const IppiSize& size, uint8_t* rotatedA,
                               int32_t rotatedStepA, const uint8_t* imageB, int32_t stepB, uint8_t* rotatedB,
                               int32_t rotatedStepB, int32_t h0, TMRZ_Strings& strings) {
  const IppiRect whole{0, 0, size.width, size.height};
  int32_t st = IppCall(HX_IPP(ippiRotateCenter_8u_C1R), imageA, size, stepA, whole, rotatedA, rotatedStepA, whole,
                       static_cast<double>(strings.Angle), 0.0, 0.0, static_cast<int>(IPPI_INTER_LINEAR));
  if (st != 0) return st;
  st = IppCall(HX_IPP(ippiRotateCenter_8u_C1R), imageB, size, stepB, whole, rotatedB, rotatedStepB, whole,
               static_cast<double>(strings.Angle), 0.0, 0.0, static_cast<int>(IPPI_INTER_LINEAR));
  if (st != 0) return st;
  const double e1 = MmToPixels(1), e2 = MmToPixels(2);
  const double xr = size.width - e2;
  const double t = std::tan(strings.Angle * M_PI / 180.0);
  const int n = std::clamp(strings.Count, 0, kMaxMrzStrings);
  for (int i = 0; i < n; ++i) {
    TMRZ_String& l = strings.Strings[i];
    l.Pair.RotatedCentre =
        static_cast<float>(((l.Pair.RightCentre - xr * t) + (l.Pair.LeftCentre - e2 * t)) / 2.0);
    const double a = (l.Pair.LeftHeight + l.Pair.RightHeight) / 2.0;
    const double half = a / 2.0 + std::max(0.0, (h0 - a) / 2.0) + e1;
    l.Rect.top = static_cast<int32_t>(std::trunc(l.Pair.RotatedCentre - half + 0.5));
    l.Rect.bottom = static_cast<int32_t>(std::trunc(l.Pair.RotatedCentre + half + 0.5));
  }
  for (int i = 0; i < n; ++i) {
    TMRZ_String& l = strings.Strings[i];
    if (i > 0) {
      TMRZ_String& prev = strings.Strings[i - 1];
      if (prev.Rect.bottom - l.Rect.top >= 0) {
        const int32_t d = (prev.Rect.bottom - l.Rect.top) / 2 + 2;
        prev.Rect.bottom -= d;
        l.Rect.top += d;
      }
    }
    l.Rect.top = std::max(l.Rect.top, 0);
    l.Rect.bottom = std::min(l.Rect.bottom, size.height);
  }
  return 0;
}

void SetUnrotatedLineCentres(TMRZ_Strings& strings) {
  for (int32_t i = 0; i < std::clamp(strings.Count, 0, kMaxMrzStrings); ++i) {
    TMRZ_String& l = strings.Strings[i];
    l.Pair.RotatedCentre = (l.Pair.LeftCentre + l.Pair.RightCentre) / 2.0f;
  }
}

uint8_t ClearBottomDarkBorder(uint8_t* image, int32_t step, const IppiSize& size, const TMRZ_Strings& strings) {
  if (!image || step < size.width || strings.Count <= 0) return 0;
  const TRectI& first = strings.Strings[0].Rect;
  if (first.top > 16 || first.bottom - 25 <= 0) return 0;
  double mean = 0;
  if (IppCall(HX_IPP(ippiMean_8u_C1R), image, step, size, &mean) != 0) return 0;
  const uint8_t v = static_cast<uint8_t>(RoundEven(mean));
  const uint8_t t = v / 3;
  const int lastRow = std::min(first.bottom - 25, size.height - 1);
  uint8_t result = 0;
  for (int x = 0; x < size.width; ++x) {
    if (image[x] >= t) continue;
    result = 1;
    for (int y = 0; y <= lastRow; ++y) {
      uint8_t& px = image[static_cast<ptrdiff_t>(y) * step + x];
      if (px < t) {
        px = v;
      } else {
        px = static_cast<uint8_t>((px + v) / 2);
        break;
      }
    }
  }
  return result;
}

}  // namespace quorzel::detect

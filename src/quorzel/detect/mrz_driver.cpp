#include "quorzel/detect/mrz_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "halvorex/ippi_aply.h"
#include "quorzel/debug_log.h"
#include "quorzel/detect/mrz_primitives.h"
#include "quorzel/detect/mrz_stages.h"
#include "quorzel/detect/mrz_symbols.h"
#include "quorzel/library_binding.h"
#include "results/records/comparison_records.h"

namespace quorzel::detect {

CurrentMrzImageRef& CurrentMrzImage() {
  static CurrentMrzImageRef image;
  return image;
}

MrzLimitFlags& LimitFlags() {
  static MrzLimitFlags flags;
  return flags;
}

void RemoveSymbols(TMRZ_String& line, int32_t j, int32_t k) {
  const int32_t count = std::clamp(line.SymbolCount, 0, kMaxMrzSymbols);
  if (j < 0 || k <= 0 || j >= count) return;
  k = std::min(k, count - j);
  for (int32_t i = j; i + k < count; ++i) {
    line.Symbols[i] = line.Symbols[i + k];
    line.SymbolCells[i] = line.SymbolCells[i + k];
    line.Thresholds[i] = line.Thresholds[i + k];
  }
  line.SymbolCount = count - k;
}

bool RecognizeAsOneSymbol(TRawImageContainer* image, int32_t percent, const TRectI& a, const TRectI& b,
                          TRectI& out) {
  out = TRectI{a.left, std::min(a.top, b.top), b.right, std::max(a.bottom, b.bottom)};
  using ProcessFn = int32_t (*)(int32_t, void*, void*);
  const auto process = reinterpret_cast<ProcessFn>(quorzel::dravlik::DRAVLIK_ProcessFunc);
  if (!process || !image) return false;
  mrz_compare::TOCR_WordSubField word{};
  word.wdSubField.sfFieldType = 220;
  std::strcpy(word.wdSubField.sfMask, "s");
  TAlphabets& parts = word.wdSubField.sfAlphabet;
  parts.Parts[0].apName = 'C';
  std::strcpy(parts.Parts[0].apValues, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  parts.Parts[1].apName = 'c';
  parts.Parts[2].apName = 'D';
  std::strcpy(parts.Parts[2].apValues, "0123456789");
  parts.Parts[3].apName = 'S';
  std::strcpy(parts.Parts[3].apValues, "<");
  const TRect region{out.left, out.top, out.right, out.bottom};
  word.wdRect = region;
  word.wdRecttLetter[0] = region;
  word.wdLetterCount = 1;
  word.wdSrcImage = image;
  mrz_compare::TWordCandidates result{};
  if (process(8051, &word, &result) != 0) return false;
  if (result.count != 1) return false;
  const auto& best = result.letters[0].slots[0];
  return best.code != '?' && best.probability > percent / 100.0f;
}

void SaveSymbolDebugImage(const TMRZ_Strings& strings, const char* fileName) {
  const MrzDetectSettings& s = DetectSettings();
  const CurrentMrzImageRef& img = CurrentMrzImage();
  if (!s.debugSaveImages || s.debugFolder.empty() || !img.pixels || img.size.width < 1 || img.size.height < 1)
    return;
  const int W = img.size.width, H = img.size.height;
  std::vector<uint8_t> copy(static_cast<size_t>(W) * H);
  for (int y = 0; y < H; ++y) std::copy_n(img.pixels + static_cast<ptrdiff_t>(y) * img.step, W, copy.data() + y * W);
  for (int i = 0; i < std::min(strings.Count, kMaxMrzStrings); ++i) {
    const TMRZ_String& l = strings.Strings[i];
    for (int k = 0; k < std::clamp(l.SymbolCount, 0, kMaxMrzSymbols); ++k) {
      const TRectI& b = l.Symbols[k];
      const int x0 = std::clamp(b.left, 0, W - 1), x1 = std::clamp(b.right, 0, W - 1);
      const int y0 = std::clamp(b.top, 0, H - 1), y1 = std::clamp(b.bottom, 0, H - 1);
      for (int x = x0; x <= x1; ++x) copy[y0 * W + x] = copy[y1 * W + x] = 255;
      for (int y = y0; y <= y1; ++y) copy[y * W + x0] = copy[y * W + x1] = 255;
    }
  }
  ::halvorex::SaveImageToBmpFile(copy.data(), W, &img.size, 8, s.debugFolder + fileName);
}

namespace {

int32_t Count(const TMRZ_Strings& s) { return std::clamp(s.Count, 0, kMaxMrzStrings); }
int32_t C(const TMRZ_Strings& s, int i) { return s.Strings[i].SymbolCount; }

// Per-line segmentation, cell grid and symbol edges.
void SegmentLines(const uint8_t* blackhat, int32_t blackhatStep, const uint8_t* infrared, int32_t infraredStep,
                  int32_t hint, DetectionState& st, TMRZ_Strings& strings) {
  const int32_t h0 = st.H;
  const IppiSize& size = st.size;
  for (auto& slot : LineProfiles()) std::fill(std::begin(slot), std::end(slot), 0.0);
  strings.Count = Count(strings);
  for (int i = 0; i < strings.Count;) {
    TMRZ_String& line = strings.Strings[i];
    try {
      DetectSimbolsInMRZString(blackhat, blackhatStep, size, hint, h0, LineProfiles()[i], line);
      if (line.SymbolCount < 29) {
        const int d = ((line.Rect.bottom - line.Rect.top) - h0) / 2;
        if (d > 0) {
          const TRectI kept = line.Rect;
          line.Rect.top += d, line.Rect.bottom -= d;
          DetectSimbolsInMRZString(blackhat, blackhatStep, size, hint, h0, LineProfiles()[i], line);
          line.Rect = kept;
        }
      }
    } catch (...) {
      LogDebugMessageTimed("  EXCEPTION in DetectSimbolsInMRZString #" + std::to_string(i) + "!");
    }
    if (line.SymbolCount < 20)
      RemoveLine(strings, i);
    else
      ++i;
  }
  LogDebugMessageTimed("  DetectSimbolsInMRZImage(Detection - End)");
  SaveSymbolDebugImage(strings, "mrzRegion_IR_DetSymb_1.bmp");

  LogDebugMessageTimed("  DetectSimbolsInMRZImage(StatisticByImpulses - Start)");
  StatisticByImpulses(size, strings);
  LogDebugMessageTimed("  DetectSimbolsInMRZImage(StatisticByImpulses - End)");
  LogDebugMessageTimed("  DetectSimbolsInMRZImage(SymbDetector_DetectTopBottomSymbolEdges - Start)");
  SymbDetector_DetectTopBottomSymbolEdges(infrared, infraredStep, size, h0, strings);
  LogDebugMessageTimed("  DetectSimbolsInMRZImage(SymbDetector_DetectTopBottomSymbolEdges - End)");
  SaveSymbolDebugImage(strings, "mrzRegion_IR_DetSymb_2.bmp");
}

}  // namespace

bool DecideFormatAndFilter(int32_t hint, DetectionState& st, TMRZ_Strings& strings) {
  const int32_t h0 = st.H;
  strings.Count = Count(strings);
  int32_t F = hint;
  const int n = strings.Count;
  if (hint == 1000) {
    if (n == 2) {
      const int a = std::abs(C(strings, 0) - 36) + std::abs(C(strings, 1) - 36);
      const int b = std::abs(C(strings, 0) - 44) + std::abs(C(strings, 1) - 44);
      F = a < b ? 1 : 2;
    } else if (n > 0) {
      auto best = [&](int count, int places) {
        int b[3] = {std::abs(C(strings, 0) - count), 1000, 1000};
        for (int i = 1; i < n; ++i) {
          const int d = std::abs(C(strings, i) - count);
          for (int p = 0; p < places; ++p)
            if (d < b[p]) {
              for (int q = places - 1; q > p; --q) b[q] = b[q - 1];
              b[p] = d;
              break;
            }
        }
        int sum = 0;
        for (int p = 0; p < places; ++p) sum += b[p];
        return sum / places;
      };
      const int D44 = best(44, 2), D36 = best(36, 2), D30 = best(30, 3);
      if (D44 <= D36 && D44 <= D30)
        F = 2;
      else if (D36 <= D44 && D36 <= D30)
        F = 1;
      else
        F = 0;
    } else {
      F = 0;
    }
  }
  if (strings.Format == 31 && strings.Count == 3) {
    const int c0 = C(strings, 0), c1 = C(strings, 1), c2 = C(strings, 2);
    const int s30 = std::abs(c0 - 30) + std::abs(c1 - 30) + std::abs(c2 - 30);
    const int s36a = std::abs(c0 - 36) + std::abs(c1 - 36), s36b = std::abs(c1 - 36) + std::abs(c2 - 36);
    const int s36 = std::min(s36a, s36b);
    if (s36 / 2 < s30 / 3) {
      F = 1;
      if (s36 < 3 && s36b > 10) strings.Count = 2;
    } else {
      F = 0;
    }
  }
  strings.Format = F;
  st.F = F;
  if (F == 0) {
    st.N = st.R = 30;
    st.L = std::min(strings.Count, 3);
  } else {
    st.N = 36;
    st.R = F == 1 ? 36 : 44;
    st.L = 2;
    if (F == 1 && strings.Count == 3) {
      int worst = 0;
      for (int i = 0; i < 3; ++i) worst = std::max(worst, std::abs(C(strings, i) - 38));
      if (worst < 2) st.N = st.R = 38, st.L = 3;
    }
  }
  if (F == 2 && strings.Count > 2) {
    auto bestPair = [&](int count, int& sum, int& mean) {
      int idx = 0;
      sum = 1 << 30;
      for (int i = 0; i + 1 < strings.Count; ++i) {
        const int s = std::abs(C(strings, i) - count) + std::abs(C(strings, i + 1) - count);
        if (s < sum) sum = s, idx = i;
      }
      mean = (C(strings, idx) + C(strings, idx + 1)) / 2;
      return idx;
    };
    int S36, M36, S44, M44;
    const int p36 = bestPair(36, S36, M36);
    const int p44 = bestPair(44, S44, M44);
    int pair, best;
    if (S36 < S44) {
      pair = p36, best = S36;
      if (M36 >= 31 && M36 <= 41)
        st.N = st.R = 36;
      else if (M36 < 31)
        st.N = 36, st.R = 44;
      else
        st.N = st.R = 44;
    } else {
      pair = p44, best = S44;
      st.N = st.R = 44;
    }
    if (best < 7) {
      for (int i = 0; i < strings.Count; ++i)
        if (i != pair && i != pair + 1 && std::abs(C(strings, i) - st.N) > 3) strings.Strings[i].SymbolCount = 0;
      for (int i = 0; i < strings.Count;)
        if (strings.Strings[i].SymbolCount == 0)
          RemoveLine(strings, i);
        else
          ++i;
    }
  }
  if (F == 0 && strings.Count > 1) {
    while (strings.Count > 1 && std::abs(C(strings, strings.Count - 1) - st.N) >= 7) --strings.Count;
    while (strings.Count > 1 && std::abs(C(strings, 0) - st.N) >= 7) RemoveLine(strings, 0);
    st.L = std::min(st.L, strings.Count);
  }
  if (st.symbolsPerLine) *st.symbolsPerLine = st.R;
  LogDebugMessageTimed("  DetectSimbolsInMRZImage(StringsIsText - Start)");
  if (StringsIsText(st.L, st.N, st.R, h0, strings)) {
    strings.Count = 0;
    return false;
  }
  LogDebugMessageTimed("  DetectSimbolsInMRZImage(StringsIsText - End)");

  const bool limited = (F == 0 && LimitFlags().id1) || (F == 1 && LimitFlags().id2) || (F == 2 && LimitFlags().id3);
  if (limited) return true;
  if (F == 0) {
    for (int i = 0; i < strings.Count;)
      if (std::abs(C(strings, i) - st.N) > 5 && std::abs(C(strings, i) - st.R) > 5)
        RemoveLine(strings, i);
      else
        ++i;
    return true;
  }
  int first = -1, last = -1;
  for (int i = 0; i < strings.Count; ++i)
    if (C(strings, i) < st.N - 4) {
      strings.Strings[i].SymbolCount = 0;
      if (first < 0)
        first = i;
      else
        last = i;
    }
  if (first < 0) return true;
  const int Cn = strings.Count;
  auto removeRange = [&](int a, int b) {
    for (int k = a; k <= b; ++k) RemoveLine(strings, a);
  };
  auto removeTwo = [&](int a, int b) {
    RemoveLine(strings, b);
    RemoveLine(strings, a);
  };
  if (first < 2) {
    if (last < 0) {
      if (Cn - first < 3)
        RemoveLine(strings, first);
      else
        removeRange(0, first);
    } else if (Cn - last < 3) {
      removeRange(0, last);
    } else if (Cn - (last - first) - 1 < 2) {
      removeTwo(first, last);
    } else {
      removeRange(first, last);
    }
  } else {
    if (last < 0) {
      if (Cn - first < 3)
        strings.Count = first;
      else
        RemoveLine(strings, first);
    } else if (Cn - last < 3) {
      strings.Count = first;
    } else if (Cn - (last - first) - 1 < 2) {
      removeTwo(first, last);
    } else {
      removeRange(first, last);
    }
  }
  return true;
}

// Missing leading characters, heights, spacing, alignment and reading order.
void FinalChecks(const uint8_t* infrared, int32_t infraredStep, const DetectionState& st, TMRZ_Strings& strings) {
  const MrzDetectSettings& settings = DetectSettings();
  strings.Count = Count(strings);
  for (int i = 0; i < strings.Count; ++i) {
    TMRZ_String& l = strings.Strings[i];
    if (l.SymbolCount < 1) continue;
    if (l.Pitch <= 0 && l.SymbolCount > 1) l.Pitch = l.Symbols[1].left - l.Symbols[0].left;
    if (l.SymbolWidth <= 0) l.SymbolWidth = l.Symbols[0].right - l.Symbols[0].left;
  }
  for (int i = 0; i < strings.Count; ++i) {
    TMRZ_String& l = strings.Strings[i];
    if (l.LeadingShift >= 0 || l.SymbolCount < 1) continue;
    const int m = -l.LeadingShift;
    const int left0 = l.Symbols[0].left;
    const int x = std::max(RoundEven(left0 - m * l.Pitch + 1.0), 0);
    const int y = static_cast<int>(std::trunc(l.CentreLeft - l.SymbolHeight / 2 + 0.5));
    const int width = RoundEven((m - 1) * l.Pitch + l.SymbolWidth);
    const int height = static_cast<int>(std::trunc(l.SymbolHeight + 0.5));
    if (x < 0 || y < 0 || width < 1 || height < 1 || x + width > st.size.width || y + height > st.size.height)
      continue;
    int32_t count = 0;
    if (CountPixelsInRange(infrared, infraredStep, IppiRect{x, y, width, height},
                           static_cast<uint8_t>(std::clamp(settings.brightPixelLevel, 0, 255)), 255, &count) != 0)
      continue;
    if (!(count > 0.1 * l.SymbolWidth * l.SymbolHeight)) continue;
    int k = 0;
    for (int p = 1; p <= m; ++p) {
      if (RoundEven(left0 - p * l.Pitch + 1.0) >= 1)
        ++k;
      else
        break;
    }
    k = std::min(k, kMaxMrzSymbols - l.SymbolCount);
    if (k <= 0) continue;
    for (int s = l.SymbolCount - 1; s >= 0; --s) {
      l.Symbols[s + k] = l.Symbols[s];
      l.Thresholds[s + k] = l.Thresholds[s];
    }
    for (int p = 1; p <= k; ++p) {
      const int left = RoundEven(left0 - p * l.Pitch + 1.0);
      l.Symbols[k - p] = TRectI{left, y, left + static_cast<int>(std::trunc(l.SymbolWidth)), y + height};
      l.Thresholds[k - p] = 0;
    }
    l.LeadingShift += k;
    l.SymbolCount += k;
  }
  // A line's height here is its Height (the rounded mean symbol height):
  // its rectangle carries a millimetre of margin on each side and would
  // exceed one and a half symbol heights on nearly every line.
  for (int i = strings.Count - 1; i >= 0; --i) {
    const TMRZ_String& l = strings.Strings[i];
    if (l.SymbolCount > 4 && (l.Height < l.SymbolHeight / 2 || l.Height > 1.5 * l.SymbolHeight))
      RemoveLine(strings, i);
  }
  strings.Count = std::min(strings.Count, st.L);
  while (strings.Count > 1 && strings.Strings[strings.Count - 1].Rect.top -
                                      strings.Strings[strings.Count - 2].Rect.bottom >
                                  settings.maxLineGap)
    --strings.Count;
  if (strings.Count > 1) {
    bool apart = false;
    for (int i = 1; i < strings.Count; ++i) {
      const TMRZ_String &a = strings.Strings[i - 1], &b = strings.Strings[i];
      const double p = (b.Pitch + a.Pitch) / 2;
      const int e = RoundEven(std::abs(b.SymbolCount - a.SymbolCount) * p);
      const int d = std::min(std::abs(a.Symbols[0].left - b.Symbols[0].left),
                             std::abs(a.Symbols[0].right - b.Symbols[0].right));
      if (d > 1.5 * e && d > p) apart = true;
    }
    if (apart || strings.Strings[0].SymbolCount < 20 || strings.Strings[1].SymbolCount < 20) strings.Count = 0;
  }
  if (strings.Count == 1 && strings.Strings[0].Rect.top > st.size.height / 2) strings.Count = 0;
  strings.Count = std::min(strings.Count, 3);
  auto swapLines = [&](int a, int b) {
    std::swap(strings.Strings[a], strings.Strings[b]);
    std::swap(LineProfiles()[a], LineProfiles()[b]);
  };
  if (strings.Count == 3)
    swapLines(0, 2);
  else if (strings.Count == 2)
    swapLines(0, 1);
  LogDebugMessageTimed("  DetectSimbolsInMRZImage() Result = " + std::to_string(strings.Count) + " strings");
  for (int i = 0; i < strings.Count; ++i)
    LogDebugMessageTimed("     String #" + std::to_string(i) + " = " + std::to_string(strings.Strings[i].SymbolCount) +
                         " symbols");
}

int32_t DetectSimbolsInMRZImage(const uint8_t* blackhat, int32_t blackhatStep, const uint8_t* infrared,
                                int32_t infraredStep, const IppiSize& size, TRawImageContainer* compareImage,
                                int32_t formatHint, int32_t h0, int32_t* symbolsPerLine, TMRZ_Strings& strings) {
  struct FinishImage {
    const TMRZ_Strings& s;
    ~FinishImage() { SaveSymbolDebugImage(s, "mrzRegion_IR_DetSymb_Finish.bmp"); }
  } finish{strings};
  if (formatHint != 0 && strings.Count <= 1) return 0;
  if (!blackhat || !infrared || size.width < 1 || size.height < 1) {
    strings.Count = 0;
    return 0;
  }
  DetectionState st;
  st.H = h0;
  st.size = size;
  st.compareImage = compareImage;
  st.symbolsPerLine = symbolsPerLine;
  SegmentLines(blackhat, blackhatStep, infrared, infraredStep, formatHint, st, strings);
  if (!DecideFormatAndFilter(formatHint, st, strings)) return 0;
  RemoveNonMrzLines(st, strings);
  CleanUpSymbols(st, strings);
  if (strings.HasCellGrid) CorrectByCellGrid(st, strings);
  FinalChecks(infrared, infraredStep, st, strings);
  return 0;
}

}  // namespace quorzel::detect

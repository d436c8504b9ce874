#include "quorzel/reader/correction.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "quorzel/debug_log.h"
#include "quorzel/detect/mrz_candidates.h"
#include "quorzel/formats/vocabulary.h"
#include "quorzel/image_levels.h"
#include "quorzel/reader/module_options.h"
#include "quorzel/reader/recognition.h"

namespace quorzel {

namespace {

constexpr float kReferenceLevel = 0.88f;
constexpr uint16_t kConflictMark = 99;

int32_t RoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }
char Code(const TSymbolCandidate& c) { return static_cast<char>(c.SymbolCode & 0xFF); }
char BestCode(const TSymbolResult& s) { return s.CandidatesCount > 0 ? Code(s.ListOfCandidates[0]) : '?'; }
int32_t BestProb(const TSymbolResult& s) {
  return s.CandidatesCount > 0 ? static_cast<int32_t>(s.ListOfCandidates[0].SymbolProbability) : 0;
}
int32_t Width(const TRect& r) { return r.right - r.left; }
int32_t Height(const TRect& r) { return r.bottom - r.top; }
bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void MakeSingle(TSymbolResult& s, char c) {
  s.CandidatesCount = 1;
  s.ListOfCandidates[0].SymbolCode = static_cast<uint8_t>(c);
}

bool HasChar(const TAlphabet_Part& part, char c) {
  return part.apValues[0] != 0 &&
         std::string(part.apValues, strnlen(part.apValues, sizeof part.apValues)).find(c) != std::string::npos;
}
bool PartEmpty(const TAlphabet_Part& part) { return part.apValues[0] == 0; }

struct Heights {
  std::array<int32_t, kHeightBins> letters{}, digits{};
  int32_t LetterCount = 0, DigitCount = 0;
  int32_t C_Hmax = -1, D_Hmin = -1;
  float C_HmaxF = -1, D_HminF = -1;

  // A height outside the bins is not entered, never written past them.
  void Count(const TSymbolResult& s, bool digit) {
    const int32_t h = Height(s.SymbolRect);
    if (h < 0 || h >= kHeightBins) return;
    if (digit)
      ++digits[static_cast<size_t>(h)], ++DigitCount;
    else
      ++letters[static_cast<size_t>(h)], ++LetterCount;
    CollectConflictReferences(s);
  }
  void Measure() {
    C_Hmax = D_Hmin = -1, C_HmaxF = D_HminF = -1;
    if (LetterCount <= 0 || DigitCount <= 0) return;
    int32_t ci = 0, di = 0;
    float cf = 0, df = 0;
    HistogramBinMean(letters.data(), 0, kHeightBins - 1, &ci, &cf);
    HistogramBinMean(digits.data(), 0, kHeightBins - 1, &di, &df);
    if (ci <= 0 || di <= 0 || std::abs(ci - di) < 1 || std::fabs(cf - df) < 0.5f) return;
    C_Hmax = ci, D_Hmin = di, C_HmaxF = cf, D_HminF = df;
  }
};

struct FieldPlace {
  int32_t line = 0, begin = 0, length = 0;
};

bool UsablePlace(const TField_Options& f, const TDocVisualExtendedField& field, FieldPlace& p) {
  if (!f.GetFieldPos(&p.line, &p.begin, &p.length)) return false;
  if (p.line < 0 || p.line >= field.StringsCount || !field.StringsResult) return false;
  const TStringResultSDK& l = field.StringsResult[p.line];
  return l.StringResult && p.begin >= 0 && p.length >= 0 && p.begin + p.length <= static_cast<int32_t>(l.SymbolsCount);
}

}  // namespace

int32_t ResetConflictCouples() {
  ModuleOptions& o = Options();
  for (int32_t i = 0; i < o.ConflictCoupleCount; ++i) {
    ConflictCouple& c = o.ConflictCouples[static_cast<size_t>(i)];
    c.FirstProb = c.SecondProb = c.FirstMargin = c.SecondMargin = 0;
  }
  return o.ConflictCoupleCount;
}

int32_t HistogramBinMean(const int32_t* counts, int32_t first, int32_t last, int32_t* mean, float* meanFloat) {
  if (mean) *mean = 0;
  if (meanFloat) *meanFloat = 0;
  if (!counts || !mean || !meanFloat) return -1;
  double S = 0, T = 0;
  for (int32_t i = first; i <= last; ++i) S += counts[i], T += static_cast<double>(counts[i]) * i;
  if (S <= 0) return -1;
  *meanFloat = static_cast<float>(T / S);
  *mean = RoundEven(T / S);
  return 0;
}

void CollectConflictReferences(const TSymbolResult& s) {
  ModuleOptions& o = Options();
  const char best = BestCode(s);
  const int32_t p = BestProb(s);
  const uint32_t n = std::min<uint32_t>(s.CandidatesCount, 4);
  for (int32_t i = 0; i < o.ConflictCoupleCount; ++i) {
    ConflictCouple& c = o.ConflictCouples[static_cast<size_t>(i)];
    auto offer = [&](char partner, float& prob, float& margin, int32_t* rect) {
      int32_t b = 0;
      for (uint32_t k = 1; k < n; ++k)
        if (Code(s.ListOfCandidates[k]) == partner) {
          b = static_cast<int32_t>(s.ListOfCandidates[k].SymbolProbability);
          break;
        }
      if (prob == 0 || (prob > 0 && p >= b + margin * 100)) {
        prob = p / 100.0f;
        margin = (p - b) / 100.0f;
        rect[0] = s.SymbolRect.left, rect[1] = s.SymbolRect.top, rect[2] = s.SymbolRect.right,
        rect[3] = s.SymbolRect.bottom;
      }
    };
    if (best == static_cast<char>(c.FirstChar))
      offer(static_cast<char>(c.SecondChar), c.FirstProb, c.FirstMargin, c.FirstRect);
    else if (best == static_cast<char>(c.SecondChar))
      offer(static_cast<char>(c.FirstChar), c.SecondProb, c.SecondMargin, c.SecondRect);
  }
}

int32_t SymbolInkHeight(const uint8_t* pixels, int32_t stride, IppiSize size, IppiRect box, float* height) {
  if (!pixels || !height) return -8;
  if (box.x < 0 || box.y < 0 || box.width < 1 || box.height < 1 || box.x + box.width > size.width ||
      box.y + box.height > size.height)
    return -6;
  int32_t range = 0, dark = 0, bright = 0;
  if (RectLevelRange(pixels, stride, box, 5, &range, &dark, &bright) != 0) return -2;
  const int32_t need = std::max(2, box.width / 8);
  double sum = 0;
  int32_t found = 0;
  for (double share : {0.35, 0.5, 0.65}) {
    const int32_t level = dark + static_cast<int32_t>(share * (bright - dark));
    int32_t first = -1, last = -1;
    for (int32_t y = 0; y < box.height; ++y) {
      const uint8_t* row = pixels + static_cast<size_t>(box.y + y) * stride + box.x;
      int32_t ink = 0;
      for (int32_t x = 0; x < box.width; ++x) ink += row[x] <= level;
      if (ink >= need) {
        if (first < 0) first = y;
        last = y;
      }
    }
    if (first >= 0) sum += last - first + 1, ++found;
  }
  if (found == 0) return -2;
  *height = static_cast<float>(sum / found);
  return 0;
}

namespace {

// The region's pixels stretched between its levels, as floats.
bool StretchedRegion(const uint8_t* pixels, int32_t stride, IppiRect r, int32_t darkPercent, int32_t brightPercent,
                     std::vector<float>& out) {
  const int32_t n = r.width * r.height;
  std::array<int32_t, 256> hist{};
  for (int32_t y = 0; y < r.height; ++y)
    for (int32_t x = 0; x < r.width; ++x) ++hist[pixels[static_cast<size_t>(r.y + y) * stride + r.x + x]];
  const int32_t nd = std::max(1, RoundEven(n * darkPercent / 100.0)),
                nb = std::max(1, RoundEven(n * brightPercent / 100.0));
  int32_t dark = 0, bright = 255, acc = 0;
  for (int32_t v = 0; v < 256; ++v)
    if ((acc += hist[static_cast<size_t>(v)]) >= nd) {
      dark = v;
      break;
    }
  acc = 0;
  for (int32_t v = 255; v >= 0; --v)
    if ((acc += hist[static_cast<size_t>(v)]) >= nb) {
      bright = v;
      break;
    }
  const double span = std::max(1, bright - dark);
  out.resize(static_cast<size_t>(n));
  for (int32_t y = 0; y < r.height; ++y)
    for (int32_t x = 0; x < r.width; ++x) {
      const double v = (pixels[static_cast<size_t>(r.y + y) * stride + r.x + x] - dark) / span;
      out[static_cast<size_t>(y * r.width + x)] = static_cast<float>(std::clamp(v, 0.0, 1.0) * 255.0);
    }
  return true;
}

bool Inside(const IppiRect& r, IppiSize size) {
  return r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0 && r.x + r.width <= size.width &&
         r.y + r.height <= size.height;
}

}  // namespace

int32_t ReferenceSimilarity(const uint8_t* pixels, int32_t stride, IppiSize size, IppiRect reference, IppiRect symbol,
                            IppiPoint* position, float* similarity) {
  if (!pixels || !similarity) return -8;
  if (!Inside(reference, size) || !Inside(symbol, size) || reference.width < symbol.width ||
      reference.height < symbol.height)
    return -2;
  const int32_t areaR = reference.width * reference.height, areaS = symbol.width * symbol.height;
  std::vector<float> ref, sym;
  StretchedRegion(pixels, stride, symbol, 5, 5, sym);
  StretchedRegion(pixels, stride, reference, 5, 5 + RoundEven(90.0 * (areaR - areaS) / areaR), ref);
  const IppiSize out{reference.width - symbol.width + 1, reference.height - symbol.height + 1};
  std::vector<float> corr(static_cast<size_t>(out.width * out.height));
  IppStatus st = CallIpp(ipp::ippiCrossCorrValid_Norm_32f_C1R, ref.data(), reference.width * 4,
                         IppiSize{reference.width, reference.height}, sym.data(), symbol.width * 4,
                         IppiSize{symbol.width, symbol.height}, corr.data(), out.width * 4);
  if (st != ippStsNoErr) return st;
  Ipp32f best = 0;
  int ix = 0, iy = 0;
  st = CallIpp(ipp::ippiMaxIndx_32f_C1R, corr.data(), out.width * 4, out, &best, &ix, &iy);
  if (st != ippStsNoErr) return st;
  *similarity = std::clamp(static_cast<float>(best), 0.0f, 1.0f);
  if (position) *position = IppiPoint{ix, iy};
  return 0;
}

int32_t CorrectConflictCouple(const uint8_t* pixels, int32_t stride, IppiSize size, TDocVisualExtendedField* field,
                              char a, float aProb, const int32_t aRect[4], char b, float bProb,
                              const int32_t bRect[4]) {
  if (!field || !pixels || !field->StringsResult) return 0;
  if (aProb < kReferenceLevel && bProb < kReferenceLevel) return 0;
  // Reference regions. Symbol rectangles already count the buffer's rows
  // (the region is stored bottom-up and every step reads it so), so the
  // regions take their rows as they are, never turned upside down.
  auto region = [&](const int32_t r[4], IppiRect& out) {
    int32_t x = std::max(r[0] - 2, 0), y = std::max(r[1] - 2, 0);
    int32_t w = std::min(r[2] - r[0] + 4, size.width - x), h = std::min(r[3] - r[1] + 4, size.height - y);
    out = IppiRect{x, y, w, h};
    return w > 3 && h > 10;
  };
  IppiRect ra{}, rb{};
  const bool useA = aProb >= kReferenceLevel && region(aRect, ra);
  const bool useB = bProb >= kReferenceLevel && region(bRect, rb);
  if (IsCapital(a) && IsCapital(b) && !(useA && useB)) return 0;
  if (!useA && !useB) return 0;
  for (int32_t i = 0; i < field->StringsCount; ++i) {
    TStringResultSDK& line = field->StringsResult[i];
    for (uint32_t j = 0; j < line.SymbolsCount && line.StringResult; ++j) {
      TSymbolResult& s = line.StringResult[j];
      const int32_t n = static_cast<int32_t>(std::min<uint32_t>(s.CandidatesCount, 4));
      int32_t posA = -1, posB = -1;
      for (int32_t k = 0; k < n; ++k) {
        if (Code(s.ListOfCandidates[k]) == a) posA = k;
        if (Code(s.ListOfCandidates[k]) == b) posB = k;
      }
      if (posA != 0 && posB != 0) continue;
      const int32_t pA = posA >= 0 ? static_cast<int32_t>(s.ListOfCandidates[posA].SymbolProbability) : 0;
      const int32_t pB = posB >= 0 ? static_cast<int32_t>(s.ListOfCandidates[posB].SymbolProbability) : 0;
      if (posA >= 0 && s.ListOfCandidates[posA].Reserved == kConflictMark && !useB) continue;
      if (posB >= 0 && s.ListOfCandidates[posB].Reserved == kConflictMark && !useA) continue;
      const char first = BestCode(s), other = posA == 0 ? b : a;
      if (s.CodeSymbolMask == 'C' && IsCapital(first) && !IsCapital(other)) continue;
      if (s.CodeSymbolMask == 'D' && !IsCapital(first) && IsCapital(other)) continue;
      const float v = std::max(pA, pB) / 100.0f;
      const TRect& r = s.SymbolRect;
      IppiRect sr{r.left, r.top, Width(r), Height(r)};
      for (IppiRect* ref : {&ra, &rb}) {
        if (ref->width < sr.width + 1) ref->width = std::min(sr.width + 1, size.width - ref->x);
        if (ref->height < sr.height + 1) ref->height = std::min(sr.height + 1, size.height - ref->y);
      }
      sr.width = std::min(sr.width, size.width - sr.x);
      sr.height = std::min(sr.height, size.height - sr.y);
      float sA = pA / 100.0f, sB = pB / 100.0f;
      if (useA && ReferenceSimilarity(pixels, stride, size, ra, sr, nullptr, &sA) != 0) continue;
      if (useB && ReferenceSimilarity(pixels, stride, size, rb, sr, nullptr, &sB) != 0) continue;
      IppiRect box{std::max(r.left - 2, 0), std::max(r.top - 2, 0), 0, 0};
      box.width = std::min(Width(r) + 4, size.width - box.x);
      box.height = std::min(Height(r) + 4, size.height - box.y);
      // The ink-height test needs both references (a missing one decides nothing).
      auto inkHeight = [&](float& H) { return useA && useB && SymbolInkHeight(pixels, stride, size, box, &H) == 0; };
      auto promote = [&](char win, int32_t posWin, float sWin, char lose, int32_t posLose, float sLose,
                         bool loseUsable) {
        // A winner absent from the candidates changes nothing.
        if (posWin < 0) return;
        const int32_t from = posWin;
        if (posWin > 0) {
          const TSymbolCandidate moved = s.ListOfCandidates[posWin];
          for (int32_t k = posWin; k > 0; --k) s.ListOfCandidates[k] = s.ListOfCandidates[k - 1];
          s.ListOfCandidates[0] = moved;
        }
        const uint32_t raised = static_cast<uint32_t>(std::clamp(RoundEven(sWin * 100.0), 0, 100));
        if (s.ListOfCandidates[0].SymbolProbability < raised) s.ListOfCandidates[0].SymbolProbability = raised;
        if (loseUsable) {
          const int32_t q = from == 0 ? posLose : from;
          if (q >= 0 && q < n && Code(s.ListOfCandidates[q]) == lose) {
            const uint32_t lowered = static_cast<uint32_t>(std::clamp(RoundEven(sLose * 100.0), 0, 100));
            if (s.ListOfCandidates[q].SymbolProbability > lowered) s.ListOfCandidates[q].SymbolProbability = lowered;
          }
        }
        s.ListOfCandidates[0].Reserved = kConflictMark;
        (void)win;
      };
      if ((sA >= v && sA > sB + 0.005f) || sA > sB + 0.05f) {
        float H = 0;
        if (sA > sB + 0.02f)
          promote(a, posA, sA, b, posB, sB, useB);
        else if (inkHeight(H) && H < ra.height + 0.5f && rb.height - H > 0.5f)
          promote(a, posA, sA, b, posB, sB, useB);
      } else if ((sB >= v && sB > sA + 0.005f) || sB > sA + 0.05f) {
        float H = 0;
        if (sB > sA + 0.02f)
          promote(b, posB, sB, a, posA, sA, useA);
        else if (inkHeight(H) && H - ra.height > 0.5f && rb.height < H + 0.5f)
          promote(b, posB, sB, a, posA, sA, useA);
      }
    }
  }
  return 0;
}

int32_t ResolveUnreadSymbols(TDocVisualExtendedField* field) {
  if (!field) return -5000;
  int32_t changed = 0;
  for (int32_t l = 0; l < field->StringsCount && field->StringsResult; ++l) {
    TStringResultSDK& line = field->StringsResult[l];
    for (uint32_t j = 0; j < line.SymbolsCount && line.StringResult; ++j) {
      TSymbolResult& s = line.StringResult[j];
      const uint32_t n = std::min<uint32_t>(s.CandidatesCount, 4);
      if (n > 0 && IsMrzCharacter(s.ListOfCandidates[0].SymbolCode)) continue;
      const uint32_t mark = n > 0 ? s.ListOfCandidates[0].SymbolProbability : 0;
      uint32_t kept = 0;
      for (uint32_t k = 0; k < n; ++k)
        if (IsMrzCharacter(s.ListOfCandidates[k].SymbolCode)) s.ListOfCandidates[kept++] = s.ListOfCandidates[k];
      if (kept == 0) {
        s.ListOfCandidates[0].SymbolCode = '<';
        s.ListOfCandidates[0].SymbolProbability = mark;
        kept = 1;
      }
      s.ListOfCandidates[0].SymbolProbability = std::min(s.ListOfCandidates[0].SymbolProbability, mark);
      s.CandidatesCount = kept;
      ++changed;
    }
  }
  return changed;
}

int32_t CorrectErrorsByFormat(const uint8_t* pixels, int32_t stride, IppiSize size, int32_t charSize,
                              TDocVisualExtendedField* field, TMRZ_Options* format) {
  ResetConflictCouples();
  if (!field || !format) return -5000;
  ModuleOptions& o = Options();
  try {
    Heights hs;
    format->ClearFieldsValidity();
    // Phase 1: classes, punctuation, fillers, sex, masks and height counts.
    for (NamedField& nf : format->ListFields) {
      TField_Options* f = nf.field.get();
      FieldPlace p;
      if (!f || !UsablePlace(*f, *field, p)) continue;
      TSymbolResult* sym = field->StringsResult[p.line].StringResult + p.begin;
      const int32_t t = f->TypeField;
      const std::string& mask = f->MaskField;
      for (int32_t k = 0; k < p.length && k < static_cast<int32_t>(mask.size()); ++k)
        sym[k].CodeSymbolMask = mask[static_cast<size_t>(k)] == 'C' ? 67 : mask[static_cast<size_t>(k)] == 'D' ? 68 : 0;
      const TAlphabet_Part& letters = f->FAlphabet[0];
      const TAlphabet_Part& digits = f->FAlphabet[2];
      const TAlphabet_Part& filler = f->FAlphabet[3];
      if (HasChar(filler, '.')) {
        for (int32_t k = 0; k < p.length; ++k)
          if (Height(sym[k].SymbolRect) < 0.45 * charSize && Width(sym[k].SymbolRect) <= 0.65 * charSize)
            MakeSingle(sym[k], '.');
      } else if (HasChar(filler, '\'')) {
        for (int32_t k = 0; k < p.length; ++k)
          if (Height(sym[k].SymbolRect) < 0.55 * charSize && Width(sym[k].SymbolRect) <= 0.5 * charSize)
            MakeSingle(sym[k], '\'');
      }
      auto weak = [&](const TSymbolResult& s) { return Height(s.SymbolRect) < 0.8 * charSize || BestProb(s) < 90; };
      if (t == 25 && o.CorrectOCRbyTypeMRZ) {
        int32_t run = 0;
        bool armed = false;
        for (int32_t k = 0; k < p.length; ++k) {
          if (armed && BestCode(sym[k]) != '<' && weak(sym[k])) MakeSingle(sym[k], '<');
          run = BestCode(sym[k]) == '<' ? run + 1 : 0;
          if (run >= 3) armed = true;
        }
      }
      if (t == 7 && o.CorrectOCRbyTypeMRZ) {
        int32_t lead = 0;
        while (lead < p.length && BestCode(sym[lead]) == '<') ++lead;
        if (lead >= 3 && lead < p.length)
          for (int32_t k = 0; k < p.length; ++k)
            if (BestCode(sym[k]) != '<' && weak(sym[k])) MakeSingle(sym[k], '<');
      }
      if (t == 12 && o.CorrectOCRbyTypeMRZ && p.length > 0) {
        TSymbolResult& s = sym[0];
        const char c = BestCode(s);
        if (!f->GetValidSelfAlphabet(std::string(1, c)) && c != '<') {
          const int32_t best = BestProb(s);
          for (uint32_t k = 1; k < std::min<uint32_t>(s.CandidatesCount, 4); ++k) {
            if (!(best - 10 < static_cast<int32_t>(s.ListOfCandidates[k].SymbolProbability))) break;
            const char ck = Code(s.ListOfCandidates[k]);
            if (f->GetValidSelfAlphabet(std::string(1, ck)) || ck == '<') {
              std::swap(s.ListOfCandidates[0], s.ListOfCandidates[k]);
              break;
            }
          }
        }
      }
      if (IsNumberFieldType(t) || IsDateFieldType(t)) f->foCorrectionResultByMaskAndAlphabet(field, 5);
      auto qualifies = [](const TSymbolResult& s) { return BestProb(s) > 88; };
      auto offer = [](TSymbolResult& s, bool towardsDigit) {
        const char c = BestCode(s);
        if (towardsDigit ? (c == 'O' || c == 'B' || c == 'S' || c == 'I')
                         : (c == '0' || c == '8' || c == '5' || c == '1'))
          detect::SwapLetterDigitCandidate(s, towardsDigit);
      };
      if (f->CheckDigit || IsDateFieldType(t)) {
        for (int32_t k = 0; k < p.length; ++k) {
          offer(sym[k], true);
          if (qualifies(sym[k]) && IsDigit(BestCode(sym[k]))) hs.Count(sym[k], true);
        }
      } else if (t == 25 || t == 26 || t == 8 || t == 9 || t == 10 || t == 12) {
        for (int32_t k = 0; k < p.length; ++k) {
          offer(sym[k], false);
          if (qualifies(sym[k]) && IsCapital(BestCode(sym[k]))) hs.Count(sym[k], false);
        }
      } else {
        for (int32_t k = 0; k < p.length && k < static_cast<int32_t>(mask.size()); ++k) {
          TSymbolResult& s = sym[k];
          const char m = mask[static_cast<size_t>(k)];
          if (m == 'D' || PartEmpty(letters)) {
            offer(s, true);
            if (qualifies(s) && IsDigit(BestCode(s))) hs.Count(s, true);
          } else if (m != 'C' && !PartEmpty(digits)) {
            const bool clear = BestProb(s) > 88 &&
                               (s.CandidatesCount == 1 ||
                                (s.CandidatesCount > 1 &&
                                 BestProb(s) >= static_cast<int32_t>(s.ListOfCandidates[1].SymbolProbability) + 6));
            if (!clear) continue;
            const char c = BestCode(s);
            if ((c >= '1' && c <= '9') || (c == '0' && s.CandidatesCount == 1))
              hs.Count(s, true);
            else if ((IsCapital(c) && c != 'O') || (c == 'O' && s.CandidatesCount == 1))
              hs.Count(s, false);
          } else {
            offer(s, false);
            if (qualifies(s) && IsCapital(BestCode(s))) hs.Count(s, false);
          }
        }
      }
      if (t == 2 || t == 3 || t == 5 || t == 7 || t == 36) f->foCorrectionResultByMaskAndAlphabet(field, 8);
    }
    // Phase 2: heights.
    hs.Measure();
    // Phase 3: '0' and 'O' by their heights.
    for (NamedField& nf : format->ListFields) {
      TField_Options* f = nf.field.get();
      int32_t line = 0, begin = 0, length = 0;
      if (!f || !f->GetFieldPos(&line, &begin, &length) || line < 0 || line >= field->StringsCount) continue;
      TStringResultSDK& l = field->StringsResult[line];
      if (!l.StringResult || begin < 0 || begin >= static_cast<int32_t>(l.SymbolsCount)) continue;
      length = std::min(length, static_cast<int32_t>(l.SymbolsCount) - begin);
      const bool both = !PartEmpty(f->FAlphabet[0]) && !PartEmpty(f->FAlphabet[2]);
      for (int32_t k = 0; k < length && k < static_cast<int32_t>(f->MaskField.size()); ++k) {
        if (f->MaskField[static_cast<size_t>(k)] != 's' && !both) continue;
        TSymbolResult& s = l.StringResult[begin + k];
        const char c = BestCode(s);
        if (BestProb(s) <= 88 || s.CandidatesCount <= 1 || (c != '0' && c != 'O')) continue;
        const float h = static_cast<float>(Height(s.SymbolRect));
        if (hs.D_Hmin >= 0 && h > hs.D_HminF + 0.5f) {
          if (c != '0') detect::SwapLetterDigitCandidate(s, true);
          hs.Count(s, true);
        } else if (hs.C_Hmax >= 0 && h < hs.C_HmaxF - 0.5f) {
          if (c != 'O') detect::SwapLetterDigitCandidate(s, false);
          hs.Count(s, false);
        }
      }
    }
    // Phase 4: heights again.
    hs.Measure();
    // Phase 5: the mean probability.
    double sum = 0;
    int32_t count = 0;
    for (int32_t i = 0; i < field->StringsCount; ++i) {
      const TStringResultSDK& l = field->StringsResult[i];
      for (uint32_t j = 0; j < l.SymbolsCount && l.StringResult; ++j)
        if (BestCode(l.StringResult[j]) != '<') sum += BestProb(l.StringResult[j]), ++count;
    }
    float P_MIDDLE = count > 0 ? static_cast<float>(sum * 0.01 / count) : 0.95f;
    if (P_MIDDLE > 0.95f) P_MIDDLE = 0.95f;
    // Phase 6: look-alike couples.
    if (o.Conflict_Symbols_Correction)
      for (int32_t i = 0; i < o.ConflictCoupleCount; ++i) {
        const ConflictCouple c = o.ConflictCouples[static_cast<size_t>(i)];
        CorrectConflictCouple(pixels, stride, size, field, static_cast<char>(c.FirstChar), c.FirstProb, c.FirstRect,
                              static_cast<char>(c.SecondChar), c.SecondProb, c.SecondRect);
      }
    // Phase 7: the format's corrections.
    if (o.CorrectOCRbyTypeMRZ) {
      for (NamedField& nf : format->ListFields) {
        const TField_Options* f = nf.field.get();
        if (!f) continue;
        const int32_t t = f->TypeField;
        if (IsDateFieldType(t) || f->CheckDigit || t == 101 || t == 102)
          f->foFieldSemanticCorrection(field, 'O', '0');
        else if (t == 0 || t == 1 || t == 8 || t == 9 || t == 25 || t == 26)
          f->foFieldSemanticCorrection(field, '0', 'O');
      }
      for (size_t i = 0; i < format->ListFields.size(); ++i) {
        const TField_Options* f = format->ListFields[i].field.get();
        if (!f) continue;
        if (f->IndxCheckDigitField == -1)
          f->foFieldCorrectionByHigh(field, P_MIDDLE, hs.C_HmaxF, hs.D_HminF);
        else if (!f->CheckDigit)
          format->moFieldNumberCorrection(field, static_cast<int32_t>(i), hs.C_Hmax, hs.D_Hmin);
        else if (f->TypeField != 44)
          f->foFieldCheckSumCorrectionByHigh(field, hs.C_Hmax, hs.D_Hmin);
      }
      for (size_t i = 0; i < format->ListFields.size(); ++i) {
        const TField_Options* f = format->ListFields[i].field.get();
        if (f && IsDateFieldType(f->TypeField)) format->moFieldDateCorrection(field, static_cast<int32_t>(i));
      }
      format->moFieldFinalCheckSumCorrection(field);
    }
    return 0;
  } catch (...) {
    if (o.SHOW_MESSAGES) LogDebugMessage("Try-Except: CorrectErrorsByFormat()");
    return -2;
  }
}

}  // namespace quorzel

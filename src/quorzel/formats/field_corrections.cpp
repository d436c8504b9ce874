// Corrections a field makes on its own symbols: candidates that fit the
// mask letter, look-alike characters by the field's meaning, and letters
// against digits by the printed height of the symbol.
#include <algorithm>
#include <cmath>
#include <string>

#include "quorzel/formats/correction_support.h"
#include "quorzel/formats/format_text.h"
#include "quorzel/formats/mrz_formats.h"

namespace quorzel {

namespace {

// Line, first column and length of the symbols a field corrects: its first
// part, cut to the line. False when there is nothing to correct.
bool Stretch(const TField_Options& f, const TDocVisualExtendedField* record, int32_t& line, int32_t& first,
             int32_t& length) {
  if (!record || !f.GetFieldPos(&line, &first, &length)) return false;
  if (line < 0 || line >= record->StringsCount || first < 0) return false;
  length = std::min(length, LineSymbolCount(record, line) - first);
  return length > 0;
}

// Four bounds the index into ListOfCandidates, whatever count the symbol carries.
uint32_t Counted(const TSymbolResult& s) { return std::min<uint32_t>(s.CandidatesCount, 4); }
char CharAt(const TSymbolResult& s, uint32_t k) { return static_cast<char>(s.ListOfCandidates[k].SymbolCode & 0xFF); }
// A candidate more probable than the first one wraps round to a huge gap: 80 against 85 gives
// 4294967291, so it fails the gap tests in CorrectByHeight.
uint32_t GapTo(const TSymbolResult& s, uint32_t k) {
  return s.ListOfCandidates[0].SymbolProbability - s.ListOfCandidates[k].SymbolProbability;  // unsigned
}
int32_t FirstIndexOf(const TSymbolResult& s, char c) {
  for (uint32_t k = 0; k < Counted(s); ++k)
    if (CharAt(s, k) == c) return static_cast<int32_t>(k);
  return -1;
}
// Unlike FirstIndexOf, compares the whole code and not its low byte, so a Cyrillic code is not
// taken for a Latin letter that shares that byte; of several matches the last one counts.
int32_t LastIndexOfCode(const TSymbolResult& s, char c) {
  int32_t found = -1;
  for (uint32_t k = 0; k < Counted(s); ++k)
    if (s.ListOfCandidates[k].SymbolCode == static_cast<unsigned char>(c)) found = static_cast<int32_t>(k);
  return found;
}
// Moves candidate k to the front; the ones before it move down one place.
void MoveToFront(TSymbolResult& s, uint32_t k) {
  const TSymbolCandidate moved = s.ListOfCandidates[k];
  for (uint32_t j = k; j > 0; --j) s.ListOfCandidates[j] = s.ListOfCandidates[j - 1];
  s.ListOfCandidates[0] = moved;
}
void SetChar(TSymbolCandidate& c, char ch) { c.SymbolCode = static_cast<unsigned char>(ch); }

// How one height rule reads the candidates.
struct HeightRules {
  bool checksum;     // the check-digit variant
  uint32_t min_prob;  // the ordinary variant: stop below this
};

// One line of the table: a symbol read as `from` with a fitting height becomes `to` when one of
// its other candidates is in `wanted`.
struct RuleRow {
  char from;
  bool letter_sized;  // else digit-sized
  bool widen_gap;
  bool gap_test;
  const char* wanted;
  char to;
};

constexpr RuleRow kRules[] = {
    {'0', true, false, false, "O", 'O'},  {'1', true, true, true, "I", 'I'},   {'2', true, true, true, "Z", 'Z'},
    {'5', true, false, true, "S", 'S'},   {'6', true, true, true, "G", 'G'},   {'8', true, false, true, "B", 'B'},
    {'B', false, false, true, "8", '8'},  {'C', false, false, true, "0O", '0'}, {'D', false, false, true, "0O", '0'},
    {'G', false, true, true, "6", '6'},   {'I', false, true, true, "1", '1'},  {'O', false, false, false, "0", '0'},
    {'S', false, false, true, "5", '5'},  {'Z', false, false, true, "2", '2'},
};

const RuleRow* RuleFor(char c) {
  for (const RuleRow& r : kRules)
    if (r.from == c) return &r;
  return nullptr;
}

// One position of a height correction: decides the corrected character and
// sets the symbol's class mark. `gap` persists over the field.
void CorrectByHeight(TSymbolResult& s, char& c, const HeightRules& rules, double L, double M, uint32_t& gap) {
  const double h = s.SymbolRect.bottom - s.SymbolRect.top;
  if (const RuleRow* r = RuleFor(c)) {
    const bool sized = r->letter_sized ? h <= L : h >= M;
    if (sized) {
      // Height alone widens the gap, even if no candidate is taken, and it stays 6 for the rest of
      // the field: after a letter-sized 1, a later 8 can accept a B 5 points behind, which the
      // starting gap of 3 refuses.
      if (r->widen_gap) gap = 6;
      const bool checksum_c = rules.checksum && r->from == 'C';
      for (uint32_t k = 1; k < Counted(s); ++k) {
        const uint32_t p = s.ListOfCandidates[k].SymbolProbability;
        if (checksum_c) {
          if (p <= 85) break;
        } else {
          // Stops instead of skipping: a weak candidate also ends the search for those after it.
          if (rules.checksum ? p <= 87 : p < rules.min_prob) break;
          if (r->gap_test && GapTo(s, k) > gap) break;
          if (r->from == 'C' && p <= 85) break;
        }
        if (std::string(r->wanted).find(CharAt(s, k)) != std::string::npos) {
          c = r->to;
          break;
        }
      }
    }
    // A tall C can become 0 without the loop above. The check-digit variant asks only for a second
    // candidate of any kind, the ordinary one for a 0 in second place less than 10 points behind.
    if (r->from == 'C' && c != '0') {
      if (rules.checksum) {
        if (h > M && Counted(s) >= 2) c = '0';
      } else if (h > M + 1 && Counted(s) >= 2 && CharAt(s, 1) == '0' && GapTo(s, 1) < 10) {
        c = '0';
      }
    }
  }
  // Judged on the corrected character with strict limits, while the rules above include the limit
  // itself: a 0 exactly L high may become O and still get mark 0.
  if (!IsDigitChar(c))
    s.CodeSymbolMask = h < L ? 'C' : 0;
  else
    s.CodeSymbolMask = h > M ? 'D' : 0;
}

// The shared frame of both height corrections: the stretch, the working
// mask, the rules per position and the write-back.
int32_t HeightCorrection(const TField_Options& f, TDocVisualExtendedField* record, const HeightRules& rules,
                         double C_Hmax, double D_Hmin, double margin, bool marks_adjust) {
  int32_t line = 0, first = 0, length = 0;
  if (!Stretch(f, record, line, first, length)) return 0;
  try {
    auto sym = [&](int32_t i) -> TSymbolResult& { return *SymbolAt(record, line, first + i); };
    const auto n = static_cast<size_t>(length);
    std::string text;
    for (int32_t i = 0; i < length; ++i) text += FirstChar(sym(i));
    std::string corrected = text;
    // Only positions marked s take part, and places beyond the mask count as s: "DD" over four
    // symbols becomes "DDss", so the first two keep their characters.
    std::string mask = f.MaskField.substr(0, std::min(f.MaskField.size(), n));
    mask.append(n - mask.size(), 's');
    uint32_t gap = 3;
    for (size_t i = 0; i < n; ++i) {
      if (mask[i] != 's') continue;
      TSymbolResult& s = sym(static_cast<int32_t>(i));
      // Tightens both limits by one for a symbol marked 99: letters must be one lower, digits one
      // higher, to be corrected.
      const double a = marks_adjust && s.ListOfCandidates[0].Reserved == 99 ? -1.0 : 0.0;
      CorrectByHeight(s, corrected[i], rules, C_Hmax + margin + a, D_Hmin - margin - a, gap);
    }
    if (corrected != text) {
      for (size_t i = 0; i < n; ++i) {
        TSymbolResult& s = sym(static_cast<int32_t>(i));
        if (mask[i] == 's' && (s.CodeSymbolMask == 'C' || s.CodeSymbolMask == 'D') && FirstChar(s) != corrected[i]) {
          PromoteCharacter(s, corrected[i]);
          text[i] = corrected[i];
        }
      }
      // Takes the corrections that got no class mark, such as a symbol exactly as high as its
      // limit.
      if (text != corrected)
        for (size_t i = 0; i < n; ++i)
          if (text[i] != corrected[i]) PromoteCharacter(sym(static_cast<int32_t>(i)), corrected[i]);
    }
    return 0;
  } catch (...) {
    return -2;
  }
}

}  // namespace

void TField_Options::foCorrectionResultByMaskAndAlphabet(TDocVisualExtendedField* PtrRecStrings,
                                                         int32_t DeltaProb) const {
  int32_t line = 0, first = 0, length = 0;
  if (!Stretch(*this, PtrRecStrings, line, first, length)) return;
  if (DeltaProb < 1) DeltaProb = 8;
  const auto delta = static_cast<uint32_t>(DeltaProb);
  auto in_any_alphabet = [&](char c) {
    for (int a = 0; a < 4; ++a)
      if (AlphabetText(a).find(c) != std::string::npos) return true;
    return false;
  };
  for (int32_t i = 0; i < length; ++i) {
    TSymbolResult& s = *SymbolAt(PtrRecStrings, line, first + i);
    const size_t j = static_cast<size_t>(i);
    const char m = j < MaskField.size() && MaskField[j] != '\0' ? MaskField[j] : 's';
    const uint32_t p0 = s.ListOfCandidates[0].SymbolProbability;
    // The test p0 >= delta keeps the unsigned subtraction below from wrapping.
    if (Counted(s) > 0 && p0 >= delta && foGetSymbolInAlphabetsExt(CharAt(s, 0), m) == -1) {
      const uint32_t T = p0 - delta;
      for (uint32_t k = 1; k < Counted(s); ++k) {
        // With p0 at 90 and delta 8, an allowed candidate at 83 passes the limit of 82, moves to
        // the front and gets 94.
        if (s.ListOfCandidates[k].SymbolProbability < T || foGetSymbolInAlphabetsExt(CharAt(s, k), m) == -1) continue;
        MoveToFront(s, k);
        s.ListOfCandidates[0].SymbolProbability = std::min<uint32_t>(p0 + delta / 2, 99);
        break;
      }
    }
    // Looked up after the promotion, which may have changed the order.
    const int32_t i0 = FirstIndexOf(s, '0'), iO = FirstIndexOf(s, 'O');
    // Only the codes change places, the probabilities stay: under C, 0 at 90 and O at 80 become O
    // at 90 and 0 at 80.
    if (m == 'C' && i0 >= 0 && (iO < 0 || iO > i0) && in_any_alphabet('O')) {
      if (iO >= 0) SetChar(s.ListOfCandidates[iO], '0');
      SetChar(s.ListOfCandidates[i0], 'O');
    } else if (m == 'D' && iO >= 0 && (i0 < 0 || i0 > iO) && in_any_alphabet('0')) {
      if (i0 >= 0) SetChar(s.ListOfCandidates[i0], 'O');
      SetChar(s.ListOfCandidates[iO], '0');
    }
  }
}

int32_t TField_Options::foFieldSemanticCorrection(TDocVisualExtendedField* PtrStringsResult, char DeleteSymbol,
                                                  char ValidSymbol) const {
  if (!PtrStringsResult || DeleteSymbol == '\0') return -1;
  int32_t line = 0, first = 0, length = 0;
  if (!Stretch(*this, PtrStringsResult, line, first, length)) return 0;
  for (int32_t i = 0; i < length; ++i) {
    TSymbolResult& s = *SymbolAt(PtrStringsResult, line, first + i);
    const int32_t d = LastIndexOfCode(s, DeleteSymbol), v = LastIndexOfCode(s, ValidSymbol);
    if (d < 0) continue;
    if (v < 0) {
      SetChar(s.ListOfCandidates[d], ValidSymbol);
      continue;
    }
    // Both readings are present, so the unwanted one is taken out and the rest close up: O 90, 0
    // 85, Q 60 without O becomes 0 85, Q 60.
    const uint32_t count = Counted(s);
    for (uint32_t k = static_cast<uint32_t>(d); k + 1 < count; ++k) s.ListOfCandidates[k] = s.ListOfCandidates[k + 1];
    s.ListOfCandidates[count - 1] = TSymbolCandidate{};
    s.CandidatesCount = count - 1;
  }
  return 0;
}

int32_t TField_Options::foFieldCorrectionByHigh(TDocVisualExtendedField* PtrStringsResult, float P_MIDDLE, float C_Hmax,
                                                float D_Hmin) const {
  if (C_Hmax == -1.0f || D_Hmin == -1.0f) return 0;
  const double D = static_cast<double>(D_Hmin) - static_cast<double>(C_Hmax);
  // Limits 20 and 25 differ by 5, so the margin is 1.25 and the limits move towards each other to
  // 21.25 and 23.75. A difference of 1 or less gives -1.5, which moves them apart, so that only
  // clearly low or high symbols are corrected.
  const double margin = D > 2 ? (D - 1) / 2 - 0.75 : (D > 1 ? 0.0 : -1.5);
  // A P_MIDDLE of 0.9 gives 79.2, rounded to 79; the floor of 0 keeps a negative value out of the
  // unsigned cast.
  const auto P = static_cast<uint32_t>(std::max(0.0, std::nearbyint(0.88 * 100.0 * static_cast<double>(P_MIDDLE))));
  return HeightCorrection(*this, PtrStringsResult, HeightRules{false, P}, C_Hmax, D_Hmin, margin, true);
}

int32_t TField_Options::foFieldCheckSumCorrectionByHigh(TDocVisualExtendedField* PtrStringsResult, int32_t C_Hmax,
                                                        int32_t D_Hmin) const {
  if (C_Hmax == -1 || D_Hmin == -1) return 0;
  // The zero is not read in this variant, which uses its own limits of 85 and 87; the heights come
  // without margin.
  return HeightCorrection(*this, PtrStringsResult, HeightRules{true, 0}, C_Hmax, D_Hmin, 0.0, false);
}

}  // namespace quorzel

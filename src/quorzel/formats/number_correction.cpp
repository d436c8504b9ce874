// Correction of a field's characters by its own check digit, from symbol
// heights and recognition candidates.
#include <algorithm>
#include <cmath>

#include "quorzel/formats/correction_support.h"
#include "quorzel/formats/format_text.h"
#include "quorzel/formats/mrz_formats.h"

namespace quorzel {

namespace {

int32_t Height(const TSymbolResult& s) { return s.SymbolRect.bottom - s.SymbolRect.top; }
uint32_t Count(const TSymbolResult& s) { return std::min<uint32_t>(s.CandidatesCount, 4); }
char CharOf(const TSymbolCandidate& c) { return static_cast<char>(c.SymbolCode & 0xFF); }
uint32_t Distance(const TSymbolResult& s, uint32_t k) {
  // A candidate more probable than the first wraps to a huge value, so the comparison with a gap
  // rejects it.
  return s.ListOfCandidates[0].SymbolProbability - s.ListOfCandidates[k].SymbolProbability;  // unsigned
}

// The first candidate from the second on that `wanted` accepts, scanning
// while probability >= 88 and the distance to the first is within `gap`.
template <typename Pred>
char ScanWithGap(const TSymbolResult& s, uint32_t gap, Pred wanted) {
  for (uint32_t k = 1; k < Count(s); ++k) {
    // The first candidate failing either limit ends the scan, so a match behind it is not found.
    // With gap 3 and a first probability of 95, 92 passes and 91 stops.
    if (s.ListOfCandidates[k].SymbolProbability < 88 || Distance(s, k) > gap) return '\0';
    if (wanted(CharOf(s.ListOfCandidates[k]))) return CharOf(s.ListOfCandidates[k]);
  }
  return '\0';
}

// The first candidate '0' among those of probability 86 or more.
bool HasZeroAtLeast86(const TSymbolResult& s) {
  // Weak candidates are skipped here instead of ending the scan, and the distance to the first
  // plays no part.
  for (uint32_t k = 1; k < Count(s); ++k)
    if (s.ListOfCandidates[k].SymbolProbability >= 86 && CharOf(s.ListOfCandidates[k]) == '0') return true;
  return false;
}

}  // namespace

// Builds two alternative texts from symbol heights, tests them and the reading against the check
// digit, then searches for one more substitution. Returns -1 for unusable indexes or an unusable
// check position, -2 on an exception, else 0 whether or not anything matched; the validity flags
// tell a match.
int32_t TMRZ_Options::moFieldNumberCorrection(TDocVisualExtendedField* PtrStringsResult, int32_t IndxFieldCorrection,
                                              int32_t C_Hmax, int32_t D_Hmin) {
  const auto count = static_cast<int32_t>(ListFields.size());
  if (!PtrStringsResult || IndxFieldCorrection < 0 || IndxFieldCorrection >= count) return -1;
  TField_Options& data = *ListFields[static_cast<size_t>(IndxFieldCorrection)].field;
  if (data.IndxCheckDigitField < 0 || data.IndxCheckDigitField >= count) return -1;
  TField_Options& check = *ListFields[static_cast<size_t>(data.IndxCheckDigitField)].field;
  if (check.CheckDigitStr < 1 || check.CheckDigitStr > PtrStringsResult->StringsCount) return -1;
  TSymbolResult* check_symbol = SymbolAt(PtrStringsResult, check.CheckDigitStr - 1, check.CheckDigitPos - 1);
  if (check.CheckDigitPos < 1 || !check_symbol) return -1;
  try {
    AcceptedChecks accepted = AcceptedCheckCharacters(*check_symbol);
    // A single accepted character marks the check field's content valid before any sum is
    // computed; a lone filler leaves nothing to verify.
    if (accepted.chars.size() == 1) {
      check.FieldContentIsValid = true;
      if (accepted.chars[0] == '<') return 0;
    }
    std::replace(accepted.chars.begin(), accepted.chars.end(), '<', '0');

    int32_t line = 0, begin = 0, length = 0;
    if (!check.GetFieldPosForCheckSum(&line, &begin, &length) || line >= PtrStringsResult->StringsCount) return 0;
    // sym() dereferences without a null test, so the length must not run past the symbols present
    // in the line.
    length = std::min(length, LineSymbolCount(PtrStringsResult, line) - begin);
    if (length <= 0) return 0;
    auto sym = [&](int32_t i) -> TSymbolResult& { return *SymbolAt(PtrStringsResult, line, begin + i); };
    const auto n = static_cast<size_t>(length);
    std::string rec;
    for (int32_t i = 0; i < length; ++i) rec += FirstChar(sym(i));
    std::string mask = data.MaskField;
    // 's' leaves a position open to letters and digits alike, so columns beyond the mask's end may
    // be corrected either way.
    if (mask.size() < n) mask.append(n - mask.size(), 's');
    // Two texts are kept because one glyph can have two plausible replacements, such as O and D
    // for a 0.
    std::string A = rec, B = rec;
    uint32_t gap = 3;

    auto satisfies = [&](const std::string& text) { return MatchAccepted(accepted, IcaoCheckChar(text)); };
    // Flags are only raised here, so a true left by an earlier call survives a failed match.
    auto set_flags = [&]() {
      data.FieldContentIsValid = data.CheckSumIsValid = true;
      check.FieldContentIsValid = check.CheckSumIsValid = true;
    };
    // Read afresh because the second pass may already have promoted symbols, after which rec no
    // longer describes them.
    auto current_text = [&]() {
      std::string t;
      for (int32_t i = 0; i < length; ++i) t += FirstChar(sym(i));
      return t;
    };
    auto promote_to = [&](const std::string& target, const std::string& from) {
      for (size_t i = 0; i < n; ++i)
        if (from[i] != target[i]) PromoteCharacter(sym(static_cast<int32_t>(i)), target[i]);
    };

    const bool heights_known = C_Hmax >= 0 && D_Hmin >= 0;
    // Without both heights the reading is tested as it stands; on a mismatch the search below
    // starts with A and B equal to it.
    if (!heights_known) {
      const int32_t m = satisfies(rec);
      if (m >= 0) {
        set_flags();
        CheckExchange(*check_symbol, accepted, m);
        return 0;
      }
    } else {
      // Keeps the two size classes apart, leaving a band that belongs to neither. With C_Hmax 30
      // and D_Hmin 35 the margin is 1: up to 31 is letter-sized, from 34 digit-sized, and 32 and
      // 33 change nothing.
      const auto margin = static_cast<int32_t>(std::floor((D_Hmin - C_Hmax) / 2.0)) - 1;
      for (size_t i = 0; i < n; ++i) {
        const char mc = mask[i];
        const char a = A[i];
        // Besides open positions, only those are examined where the character read contradicts the
        // mask.
        if (!(mc == 's' || (mc == 'C' && a < 'A') || (mc == 'D' && a >= 'A'))) continue;
        TSymbolResult& s = sym(static_cast<int32_t>(i));
        const int32_t h = Height(s);
        const bool letter_sized = h <= C_Hmax + margin, digit_sized = h >= D_Hmin - margin;
        auto both = [&](char to) { A[i] = B[i] = to; };
        auto rule = [&](bool size_ok, bool widen, char look, char to) {
          if (!size_ok) return;
          // The wider gap is set even when the scan then finds nothing, and it lasts for later
          // symbols and the final search.
          if (widen) gap = 6;
          if (ScanWithGap(s, gap, [&](char c) { return c == look; })) both(to);
        };
        switch (a) {
          case '0':
            // O goes to A and D to B; when only one is among the candidates, the other text keeps
            // the 0.
            if (letter_sized)
              for (uint32_t k = 1; k < Count(s) && s.ListOfCandidates[k].SymbolProbability >= 88; ++k) {
                if (CharOf(s.ListOfCandidates[k]) == 'O') A[i] = 'O';
                if (CharOf(s.ListOfCandidates[k]) == 'D') B[i] = 'D';
              }
            break;
          case '1': rule(letter_sized, true, 'I', 'I'); break;
          case '2': rule(letter_sized, true, 'Z', 'Z'); break;
          case '5': rule(letter_sized, false, 'S', 'S'); break;
          // G counts 16 and 6 counts 6 in the ICAO sum, so swapping them never changes the check
          // digit. Height and candidates alone decide this pair.
          case '6': rule(letter_sized, true, 'G', 'G'); break;
          case '8': rule(letter_sized, false, 'B', 'B'); break;
          case 'B': rule(digit_sized, false, '8', '8'); break;
          case 'G': rule(digit_sized, true, '6', '6'); break;
          case 'I': rule(digit_sized, true, '1', '1'); break;
          case 'S': rule(digit_sized, false, '5', '5'); break;
          case 'Z': rule(digit_sized, false, '2', '2'); break;
          case 'D':
            if (digit_sized && ScanWithGap(s, gap, [](char c) { return c == '0' || c == 'O'; })) both('0');
            break;
          case 'O':
            // Height alone is enough here; no candidate 0 is required.
            if (digit_sized) both('0');
            break;
          case 'C':
            if (digit_sized) {
              bool found = false;
              for (uint32_t k = 1; k < Count(s) && s.ListOfCandidates[k].SymbolProbability >= 86; ++k)
                if (CharOf(s.ListOfCandidates[k]) == '0' || CharOf(s.ListOfCandidates[k]) == 'O') {
                  both('0');
                  found = true;
                  break;
                }
              // Without a 0 or O candidate, a weak C still yields a 0 in B, and in A only when
              // strictly above the limit. With a limit of 34, height 34 changes B alone and 35
              // both.
              if (!found && s.CandidatesCount >= 2 && FirstProb(s) < 90) {
                B[i] = '0';
                if (h > D_Hmin - margin) A[i] = '0';
              }
            }
            break;
          default:
            break;
        }
        // The class uses the plain bounds without the margin. It gates the promotion below and
        // bars candidates of the other kind in the final search.
        const char after = A[i];
        if (IsDigitChar(after)) s.CodeSymbolMask = h >= D_Hmin ? 'D' : 0;
        else s.CodeSymbolMask = h <= C_Hmax ? 'C' : 0;
      }

      // Second pass.
      if (A != rec) {
        // These promotions happen before any check digit test, so they remain even if every trial
        // fails.
        for (size_t i = 0; i < n; ++i) {
          TSymbolResult& s = sym(static_cast<int32_t>(i));
          if (mask[i] == 's' && (s.CodeSymbolMask == 'C' || s.CodeSymbolMask == 'D') && FirstChar(s) != A[i])
            PromoteCharacter(s, A[i]);
        }
        for (size_t i = 0; i < n; ++i) {
          if (mask[i] != 's') continue;
          const TSymbolResult& s = sym(static_cast<int32_t>(i));
          if (A[i] == 'O' && HasZeroAtLeast86(s)) B[i] = '0';
          if (A[i] == 'D' && ScanWithGap(s, 3, [](char c) { return c == '0'; })) B[i] = '0';
        }
      } else {
        bool counted = false;
        for (size_t i = 0; i < n; ++i) {
          const TSymbolResult& s = sym(static_cast<int32_t>(i));
          if (mask[i] == 's') {
            if (s.ListOfCandidates[0].Reserved == 99) continue;
            if (A[i] == 'O' && HasZeroAtLeast86(s)) {
              A[i] = B[i] = '0';
              counted = true;
            } else if (A[i] == 'D' && ScanWithGap(s, 3, [](char c) { return c == '0'; })) {
              B[i] = '0';
            }
          } else if (mask[i] == 'C' && A[i] == 'O') {
            const char c = ScanWithGap(s, 3, [](char x) { return x == 'D' || x == 'Q'; });
            if (c == 'D') B[i] = 'D';
            if (c == 'Q') A[i] = 'Q';
          }
        }
        // When only Q replaced O, the original reading must be tried before the guess. With O7
        // read and Q7 guessed, the swap makes A O7 and rec Q7.
        if (A != rec && !counted) {
          std::swap(rec, A);
          if (B != rec && B != A) std::swap(rec, B);
        }
      }

      // Trials.
      int32_t m = -1;
      // The first text that satisfies the check wins, so the order A, B, rec sets the preference
      // among several that would.
      if (A != rec && (m = satisfies(A)) >= 0) {
        set_flags();
        promote_to(A, current_text());
        CheckExchange(*check_symbol, accepted, m);
        return 0;
      }
      if (B != rec && B != A && (m = satisfies(B)) >= 0) {
        set_flags();
        promote_to(B, current_text());
        CheckExchange(*check_symbol, accepted, m);
        return 0;
      }
      if ((m = satisfies(rec)) >= 0) {
        set_flags();
        CheckExchange(*check_symbol, accepted, m);
        // Symbols promoted by the second pass are brought back in line with rec, the text that
        // matched.
        promote_to(rec, current_text());
        return 0;
      }
    }

    // Search for one more substitution.
    std::vector<bool> tried(n, false);
    // Unread positions are never picked for substitution.
    for (size_t i = 0; i < n; ++i) tried[i] = A[i] == '?';
    while (true) {
      std::string Y = A, Z = B;
      int32_t pick = -1, lowest = 100;
      for (size_t i = 0; i < n; ++i) {
        if (tried[i]) continue;
        const int32_t p = FirstProb(sym(static_cast<int32_t>(i)));
        // Least certain symbols go first, the leftmost on a tie. A symbol at probability 100 is
        // never picked, as the comparison starts from 100.
        if (p < lowest) {
          lowest = p;
          pick = static_cast<int32_t>(i);
        }
      }
      if (pick < 0) break;
      const auto at = static_cast<size_t>(pick);
      tried[at] = true;
      // Too uncertain to substitute, but already marked as tried, so the loop still advances.
      if (lowest <= 75) continue;
      TSymbolResult& s = sym(pick);
      const std::string* solution = nullptr;
      int32_t matched = -1;
      for (uint32_t k = 1; k < Count(s) && !solution; ++k) {
        if (s.ListOfCandidates[k].SymbolProbability < 75 || Distance(s, k) > gap) break;
        const char c = CharOf(s.ListOfCandidates[k]);
        if (IsDigitChar(c) && s.CodeSymbolMask == 'C') continue;
        if (IsCapital(c) && s.CodeSymbolMask == 'D') continue;
        // Y and Z are copied anew from A and B each round, so a trial differs from them at this
        // position only.
        Y[at] = Z[at] = c;
        for (char acc : accepted.chars) {
          if (IcaoCheckChar(Y) == acc) solution = &Y;
          else if (Y != Z && IcaoCheckChar(Z) == acc) solution = &Z;
          if (solution) {
            matched = MatchAccepted(accepted, acc);
            break;
          }
        }
      }
      if (solution) {
        CheckExchange(*check_symbol, accepted, matched);
        // The solution also carries replacements made earlier in A or B, so more than one symbol
        // may change.
        promote_to(*solution, rec);
        set_flags();
        return 0;
      }
    }
    // Without a match the height-based text still goes into the symbols, but the check-sum flags
    // are not raised.
    if (A != rec) promote_to(A, rec);
    return 0;
  } catch (...) {
    // Symbols already promoted before the exception keep their new characters.
    return -2;
  }
}

}  // namespace quorzel

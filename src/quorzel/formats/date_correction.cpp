// Correction of a date field: impossible day and month digits are replaced
// by close candidates, then the check digit is brought into agreement.
#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "quorzel/formats/correction_support.h"
#include "quorzel/formats/format_text.h"
#include "quorzel/formats/mrz_formats.h"

namespace quorzel {

namespace {

uint32_t Counted(const TSymbolResult& s) { return std::min<uint32_t>(s.CandidatesCount, 4); }
char CharAt(const TSymbolResult& s, uint32_t k) { return static_cast<char>(s.ListOfCandidates[k].SymbolCode & 0xFF); }
uint32_t Prob(const TSymbolResult& s, uint32_t k) { return s.ListOfCandidates[k].SymbolProbability; }

// The first later candidate, among those of probability 88 or more within 3
// points of the first, whose character passes `test`: exchanged with the
// first candidate, its character answered. '\0' when none qualifies.
template <typename Test>
char ScanReplacement(TSymbolResult& s, Test test) {
  for (uint32_t k = 1; k < Counted(s); ++k) {
    if (Prob(s, k) < 88 || Prob(s, 0) - Prob(s, k) > 3) break;
    if (test(CharAt(s, k))) {
      std::swap(s.ListOfCandidates[0], s.ListOfCandidates[k]);
      return FirstChar(s);
    }
  }
  return '\0';
}

// Characters a check symbol may stand for: the first candidate's, then any
// later ones of probability above 85 not below the first's minus 3.
AcceptedChecks DateAcceptedChecks(const TSymbolResult& s) {
  AcceptedChecks a;
  a.chars += FirstChar(s);
  a.source.push_back(0);
  for (uint32_t k = 1; k < Counted(s); ++k) {
    if (Prob(s, k) <= 85 || Prob(s, 0) < 3 || Prob(s, k) < Prob(s, 0) - 3) break;
    a.chars += CharAt(s, k);
    a.source.push_back(k);
  }
  return a;
}

}  // namespace

int32_t TMRZ_Options::moFieldDateCorrection(TDocVisualExtendedField* PtrStringsResult, int32_t IndxFieldCorrection) {
  const auto count = static_cast<int32_t>(ListFields.size());
  if (!PtrStringsResult || IndxFieldCorrection < 0 || IndxFieldCorrection >= count) return -1;
  TField_Options* date = ListFields[static_cast<size_t>(IndxFieldCorrection)].field.get();
  int32_t line = 0, first = 0, length = 0;
  if (!date || !date->GetFieldPos(&line, &first, &length) || line < 0 || line >= PtrStringsResult->StringsCount ||
      first < 0)
    return -1;
  length = std::min(length, LineSymbolCount(PtrStringsResult, line) - first);
  if (length <= 0) return -1;
  try {
    auto sym = [&](int32_t i) -> TSymbolResult& { return *SymbolAt(PtrStringsResult, line, first + i); };
    const auto n = static_cast<size_t>(length);
    std::string mask = date->GetStringFieldByString(line + 1, LineMask(line));
    mask.resize(std::min(mask.size(), n));
    mask.append(n - mask.size(), 's');
    std::string W;
    for (int32_t i = 0; i < length; ++i) W += FirstChar(sym(i));
    // A date leaves out a year, month or day as two fillers; a filler beside
    // a digit in its pair is a zero read as a filler, which the check digit
    // cannot tell apart (both count 0): the pair's digits decide.
    if (n == 6)
      for (size_t i = 0; i < n; i += 2) {
        const bool a = W[i] == '<', b = W[i + 1] == '<';
        if (a == b || !(std::isdigit(static_cast<unsigned char>(a ? W[i + 1] : W[i])))) continue;
        const size_t k = a ? i : i + 1;
        TSymbolResult& s = sym(static_cast<int32_t>(k));
        s.ListOfCandidates[0].SymbolCode = '0';
        W[k] = '0';
      }
    std::string R = W;

    // Marks position i and scans its symbol for a character passing `test`.
    auto replace = [&](size_t i, auto test) {
      W[i] = '?';
      if (const char c = ScanReplacement(sym(static_cast<int32_t>(i)), test)) W[i] = c;
    };
    for (size_t i = 0; i < n; ++i) {
      TSymbolResult& s = sym(static_cast<int32_t>(i));
      if (W[i] == '<' && Prob(s, 0) > 90) continue;
      const char m = mask[i];
      if (m != 'D' && m != 'M') continue;
      const char top = m == 'D' ? '3' : '1';
      const bool tens = i + 1 < n && mask[i + 1] == m;
      const bool units = i > 0 && (i + 1 == n || mask[i + 1] != m);
      if (tens) {
        if (W[i] > top) replace(i, [&](char c) { return c <= top; });
        if (m == 'D' && W[i] == '3' && W[i + 1] > '1') replace(i, [](char c) { return c < '3'; });
        if (m == 'M' && W[i] == '1' && W[i + 1] > '2') replace(i, [](char c) { return c == '0'; });
      }
      if (units) {
        const char limit = m == 'D' ? '1' : '2';
        if (W[i - 1] == top && W[i] > limit) replace(i, [&](char c) { return c <= limit; });
      }
    }
    for (size_t i = 0; i < n; ++i)
      if (W[i] != '?') R[i] = W[i];
    date->FieldContentIsValid = W.find('?') == std::string::npos;

    const int32_t ci = date->IndxCheckDigitField;
    if (ci < 0 || ci >= count) return 0;
    TField_Options& check = *ListFields[static_cast<size_t>(ci)].field;
    if (check.CheckDigitStr == 0 || check.CheckDigitStr > PtrStringsResult->StringsCount || check.CheckDigitPos == 0)
      return 0;
    TSymbolResult* check_symbol = SymbolAt(PtrStringsResult, check.CheckDigitStr - 1, check.CheckDigitPos - 1);
    if (!check_symbol) return 0;
    AcceptedChecks accepted = DateAcceptedChecks(*check_symbol);
    if (accepted.chars.size() == 1) check.FieldContentIsValid = true;
    std::replace(accepted.chars.begin(), accepted.chars.end(), '<', '0');
    auto set_flags = [&] {
      date->FieldContentIsValid = date->CheckSumIsValid = true;
      check.FieldContentIsValid = check.CheckSumIsValid = true;
    };
    const int32_t matched = MatchAccepted(accepted, IcaoCheckChar(R));
    if (matched >= 0) {
      CheckExchange(*check_symbol, accepted, matched);
      set_flags();
      return 0;
    }

    std::vector<bool> tried(n, false);
    for (size_t i = 0; i < n; ++i) tried[i] = R[i] == '?';
    while (true) {
      int32_t pick = -1;
      for (size_t i = 0; i < n; ++i)
        if (!tried[i] && (pick < 0 || Prob(sym(static_cast<int32_t>(i)), 0) <
                                          Prob(sym(pick), 0)))
          pick = static_cast<int32_t>(i);
      if (pick < 0) return 0;
      const auto i = static_cast<size_t>(pick);
      tried[i] = true;
      TSymbolResult& s = sym(pick);
      if (Prob(s, 0) <= 85) continue;
      const bool odd = (i + 1) % 2 == 1;
      char upper = '9';
      if (mask[i] == 'D') upper = odd ? '3' : (i > 0 && R[i - 1] == '3' ? '1' : '9');
      if (mask[i] == 'M') upper = odd ? '1' : (i > 0 && R[i - 1] == '1' ? '2' : '9');
      std::string copy = R;
      for (uint32_t k = 1; k < Counted(s); ++k) {
        if (Prob(s, k) <= 85 || Prob(s, 0) - Prob(s, k) > 3) break;
        const char c = CharAt(s, k);
        if (c < '0' || c > upper) continue;
        copy[i] = c;
        if (IcaoCheckChar(copy) == accepted.chars[0]) {
          std::swap(s.ListOfCandidates[0], s.ListOfCandidates[k]);
          set_flags();
          return 0;
        }
      }
    }
  } catch (...) {
    return -2;
  }
}

}  // namespace quorzel

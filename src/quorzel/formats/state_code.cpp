// Repair of three-letter state codes read with look-alike digits.
#include <algorithm>
#include <array>
#include <string>
#include <vector>
#include <utility>

#include "quorzel/formats/format_text.h"
#include "quorzel/formats/mrz_formats.h"
#include "quorzel/formats/vocabulary.h"

namespace quorzel {

namespace {

char DigitToLetterA(char c) {
  switch (c) {
    case '0': case '9': return 'O';
    case '1': return 'I';
    case '2': case '7': return 'Z';
    case '3': case '8': return 'B';
    case '4': return 'A';
    case '5': return 'S';
    case '6': return 'G';
    default: return c;
  }
}

// Differs from DigitToLetterA only for '0', which can resemble both O and D.
char DigitToLetterB(char c) { return c == '0' ? 'D' : DigitToLetterA(c); }

}  // namespace

// Tries three rewritten codes, then the alternatives of the weakest symbol, and accepts only a
// result the country list knows. A code that is already known is left alone.
bool CorrectStateCodeBySymbols(TSymbolResult& s1, TSymbolResult& s2, TSymbolResult& s3) {
  TSymbolResult* s[3] = {&s1, &s2, &s3};
  std::string code;
  for (auto* x : s) code += FirstChar(*x);
  if (IsKnownCountry(code)) return false;
  std::string A = code, B = code, C = code;
  for (int i = 0; i < 3; ++i) {
    A[static_cast<size_t>(i)] = DigitToLetterA(code[static_cast<size_t>(i)]);
    B[static_cast<size_t>(i)] = DigitToLetterB(code[static_cast<size_t>(i)]);
    if (code[static_cast<size_t>(i)] <= '9') {
      const uint32_t first = s[i]->ListOfCandidates[0].SymbolProbability;
      for (uint32_t k = 1; k < std::min<uint32_t>(s[i]->CandidatesCount, 4); ++k) {
        const TSymbolCandidate& c = s[i]->ListOfCandidates[k];
        const char ch = static_cast<char>(c.SymbolCode & 0xFF);
        // The alternative may trail the first candidate by at most 5: against 90, 85 still counts.
        // Adding 5 on this side avoids unsigned wrap-around when the first is below 5.
        if (ch > '9' && c.SymbolProbability <= first && c.SymbolProbability + 5 >= first) {
          C[static_cast<size_t>(i)] = ch;
          break;
        }
      }
    }
  }
  const std::string* winner = nullptr;
  // The reader's own alternatives go before the fixed look-alike tables. For "0ZA", the first
  // table gives "OZA" and the second "DZA", which wins if only it is known.
  if (C != code && IsKnownCountry(C)) winner = &C;
  else if (A != code && A != C && IsKnownCountry(A)) winner = &A;
  else if (B != A && B != code && B != C && IsKnownCountry(B)) winner = &B;
  if (winner) {
    for (int i = 0; i < 3; ++i)
      if ((*winner)[static_cast<size_t>(i)] != code[static_cast<size_t>(i)])
        s[i]->ListOfCandidates[0].SymbolCode = static_cast<unsigned char>((*winner)[static_cast<size_t>(i)]);
    return true;
  }
  // The weakest symbol. A first candidate of 98 ties the starting bound and
  // is still taken when its lead is 3 or less; only above 98 is a symbol
  // never chosen.
  int32_t best = 98, margin = 100, chosen = -1;
  for (int i = 0; i < 3; ++i) {
    const int32_t p = FirstProb(*s[i]);
    // Lead over the second candidate; a symbol with no second one uses its full probability and so
    // looks certain.
    const int32_t d = s[i]->CandidatesCount > 1 ? p - static_cast<int32_t>(s[i]->ListOfCandidates[1].SymbolProbability) : p;
    if (p < best) {
      margin = d;
      // A symbol at 93 or more with a lead above 3 is trusted: 95 with a lead of 10 is passed
      // over, 95 with a lead of 2 can be chosen.
      if (!(d > 3 && p >= 93)) {
        chosen = i;
        best = p;
      }
    } else if (p == best) {
      if (d < margin && (d <= 3 || p < 93)) {
        chosen = i;
        best = p;
      }
    }
  }
  if (chosen < 0) return false;
  TSymbolResult& sym = *s[chosen];
  // Alternatives are tried in list order and digits skipped; the first that completes a known code
  // ends the search.
  for (uint32_t k = 1; k < std::min<uint32_t>(sym.CandidatesCount, 4); ++k) {
    const char ch = static_cast<char>(sym.ListOfCandidates[k].SymbolCode & 0xFF);
    if (ch <= '9') continue;
    C[static_cast<size_t>(chosen)] = ch;
    if (IsKnownCountry(C)) {
      std::swap(sym.ListOfCandidates[0], sym.ListOfCandidates[k]);
      --sym.CandidatesCount;
      return true;
    }
  }
  return false;
}

// Copies the known code of one field over the unknown code of the other. Nothing happens when both
// or neither are known.
bool FillUnknownStateCode(const std::array<TSymbolResult*, 3>& issuer, const std::array<TSymbolResult*, 3>& nationality) {
  std::string codes[2];
  for (int i = 0; i < 3; ++i) {
    codes[0] += FirstChar(*issuer[static_cast<size_t>(i)]);
    codes[1] += FirstChar(*nationality[static_cast<size_t>(i)]);
  }
  const bool known[2] = {IsKnownCountry(codes[0]), IsKnownCountry(codes[1])};
  if (known[0] == known[1]) return false;
  const int from = known[0] ? 0 : 1;
  int differ = 0;
  for (size_t i = 0; i < 3; ++i) differ += codes[0][i] != codes[1][i];
  // At least one character must already agree; codes that differ in all three places are taken as
  // different states.
  if (differ > 2) return false;
  const std::array<TSymbolResult*, 3>& target = from == 0 ? nationality : issuer;
  for (size_t i = 0; i < 3; ++i)
    if (codes[0][i] != codes[1][i]) {
      TSymbolResult& symbol = *target[i];
      uint32_t seen = 0;
      // The new character gets the probability the reader gave it as an alternative, or 0 if it
      // was not among them, so a borrowed character does not inherit the confidence of the one it
      // replaces.
      for (uint32_t k = 1; k < std::min<uint32_t>(symbol.CandidatesCount, 4); ++k)
        if (static_cast<char>(symbol.ListOfCandidates[k].SymbolCode & 0xFF) == codes[from][i])
          seen = std::max(seen, symbol.ListOfCandidates[k].SymbolProbability);
      symbol.ListOfCandidates[0].SymbolCode = static_cast<unsigned char>(codes[from][i]);
      symbol.ListOfCandidates[0].SymbolProbability = seen;
    }
  return true;
}

bool TMRZ_Options::moTryCorrectStateCode(TDocVisualExtendedField* pStringsResult) {
  if (!FiltrInvalidStateCodes || !pStringsResult || MRZ_Name == "ID3_Visa_AUS") return false;
  // In these formats the issuing state is not collected, so the cross-check at the end does not
  // run for them either.
  const bool nationality_only =
      MRZ_Name == "ID3_Visa_RUS" || MRZ_Name == "ID3_Pass_Saimaa_Canal_RUS" || MRZ_Name == "ID3_Visa_A_RUS";
  bool changed = false;
  // The issuing state's and the nationality's symbols, for the cross-check below.
  std::vector<std::array<TSymbolResult*, 3>> codes[2];
  for (const auto& nf : ListFields) {
    const TField_Options& f = *nf.field;
    if (f.TypeField != ft_Nationality_Code && (nationality_only || f.TypeField != ft_Issuing_State_Code)) continue;
    int32_t line = 0, begin = 0, length = 0;
    if (!f.GetFieldPos(&line, &begin, &length) || line >= pStringsResult->StringsCount || f.Unestimated == 1) continue;
    TSymbolResult* a = SymbolAt(pStringsResult, line, begin);
    TSymbolResult* b = SymbolAt(pStringsResult, line, begin + 1);
    TSymbolResult* c = SymbolAt(pStringsResult, line, begin + 2);
    if (!a || !b || !c) continue;
    // The call stands before the "||" so that it runs for every field, even after an earlier one
    // has changed.
    changed = CorrectStateCodeBySymbols(*a, *b, *c) || changed;
    // The stored pointers lead into the record itself, so the cross-check sees the repaired
    // symbols and writes straight to them.
    codes[f.TypeField == ft_Nationality_Code ? 1 : 0].push_back({a, b, c});
  }
  // Beyond the repair of each code on its own: with one issuing state and one
  // nationality, an unknown one takes the other's known code (the two are
  // most often the same).
  if (codes[0].size() == 1 && codes[1].size() == 1)
    changed = FillUnknownStateCode(codes[0][0], codes[1][0]) || changed;
  return changed;
}

}  // namespace quorzel

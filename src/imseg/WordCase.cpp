/*
 * Reorders the candidate lists of one word's symbols in place, so that the first candidates fit
 * together better. correctWordCase chooses the path by the class bits. On the case path
 * decideWordCase settles a case per symbol without touching the symbols, and applyDecision then
 * swaps candidates to match. applyRussianRules has to come last, since it reads the first
 * candidates those swaps leave behind.
 */
#include "imseg/WordCase.h"

#include <algorithm>
#include <cwctype>
#include <string>
#include <utility>

#include "common/locale/LcidLocale.h"
#include "common/text/StringUtils.h"

namespace imseg {
namespace {

constexpr uint32_t kSharpS = 0xDF;
// Ten capital vowels as the rule writes them, comma and space included.
const std::u16string kRussianVowels = u"\u0410, \u0423, \u041E, \u042B, \u0418, \u042D, \u042F, \u042E, \u0401, \u0415";

TSymbolCandidate& candidate(TSymbolResult& s, size_t index) { return s.ListOfCandidates[index > 3 ? 0 : index]; }
const TSymbolCandidate& candidate(const TSymbolResult& s, size_t index) {
  return s.ListOfCandidates[index > 3 ? 0 : index];
}
size_t candidateCount(const TSymbolResult& s) { return std::min<size_t>(s.CandidatesCount, 4); }

int32_t classOf(const SymbolsInfoByUnicode& table, uint32_t code) {
  return table.primaryFlags(static_cast<int32_t>(code));
}

// The old first candidate takes the freed slot, so the list keeps every entry but may no longer
// run by falling probability.
void moveToFront(TSymbolResult& s, size_t index) { std::swap(candidate(s, 0), candidate(s, index)); }

int64_t probability(const TSymbolResult& s, size_t index) { return candidate(s, index).SymbolProbability; }

// The numbers cross over: class 1 is a capital but case code 2, class 2 is small but case code 1.
int32_t caseOfClass(int32_t cls) {
  if (cls == 1) return kCapitalCase;
  if (cls == 2) return kSmallCase;
  return kNotALetter;
}

char16_t lowerForLcid(char16_t c, int32_t lcid) {
  return static_cast<char16_t>(towlower_l(static_cast<wint_t>(c), common::locale::CtypeLocaleForLcid(lcid)));
}

// The application step: symbols whose decided case differs from their first
// candidate's get a candidate of that case in front, when the first is not
// clearly better.
void applyDecision(const SymbolsInfoByUnicode& table, TSymbolResult* symbols, int32_t lcid,
                   const WordCaseDecision& decision) {
  for (size_t i = 0; i < decision.walked; ++i) {
    TSymbolResult& s = symbols[i];
    const int32_t decided = decision.decided[i];
    if (decided == decision.firstCase[i]) continue;
    const uint32_t first = candidate(s, 0).SymbolCode;
    if (first == kSharpS) continue;
    // The lead is measured over the second candidate, even if a later one gets moved: 90 against
    // 87 is close, 90 against 86 is not.
    const bool close = probability(s, 0) - probability(s, 1) < 4;
    const bool iOrL = (first == 'I' || first == 'l') && s.CandidatesCount > 1;
    if (!close && !iOrL) continue;
    const int32_t wanted = decided == kSmallCase ? 2 : decided == kCapitalCase ? 1 : 0;
    if (wanted == 0) continue;
    for (size_t k = 1; k < candidateCount(s); ++k) {
      const uint32_t code = candidate(s, k).SymbolCode;
      if (classOf(table, code) != wanted) continue;
      // For 1049 the candidate must be the other case of the same letter; a different letter of
      // the wanted case is passed over.
      if (lcid == 1049 && code <= 0xFFFF) {
        const auto c = static_cast<char16_t>(code);
        const char16_t other = wanted == 2 ? StringUtils::ToUpperForLcid(c, lcid) : lowerForLcid(c, lcid);
        if (other != first) continue;
      }
      moveToFront(s, k);
      break;
    }
  }
}

// A candidate among 1..3 with code `wanted`, at most 4 points below the
// first; moved to the front.
bool preferClose(TSymbolResult& s, uint32_t wanted) {
  for (size_t k = 1; k < candidateCount(s); ++k) {
    if (candidate(s, k).SymbolCode == wanted && probability(s, 0) - probability(s, k) <= 4) {
      moveToFront(s, k);
      return true;
    }
  }
  return false;
}

// Puts `i` in front at the first `shortI` that follows no listed vowel and has a close `i`
// candidate. Position 0 has no symbol before it and is not tested.
bool fixShortI(TSymbolResult* symbols, int32_t count, uint32_t shortI, uint32_t i) {
  for (int32_t t = 1; t < count; ++t) {
    if (candidate(symbols[t], 0).SymbolCode != shortI) continue;
    const uint32_t before = candidate(symbols[t - 1], 0).SymbolCode;
    if (before <= 0xFFFF && kRussianVowels.find(static_cast<char16_t>(before)) != std::u16string::npos) continue;
    if (preferClose(symbols[t], i)) return true;
  }
  return false;
}

}  // namespace

// Each symbol first votes from its own candidates, then clear votes settle undecided positions,
// and a word that still mixes cases is levelled by majority. Position 0 is treated apart, because
// a capital there is normal in a small-letter word.
WordCaseDecision decideWordCase(const SymbolsInfoByUnicode& table, const TSymbolResult* symbols, int32_t count) {
  WordCaseDecision d;
  const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
  d.firstCase.assign(n, kNotALetter);
  d.decided.assign(n, kNotALetter);
  int capitals = 0, smalls = 0, undecided = 0, clearlyCapital = 0, clearlySmall = 0;
  for (size_t i = 0; i < n; ++i) {
    const TSymbolResult& s = symbols[i];
    if (s.CandidatesCount == 0) {
      d.walked = i;
      return d;  // straight to the application step
    }
    const int32_t cls = classOf(table, candidate(s, 0).SymbolCode);
    d.firstCase[i] = (cls == 8 || cls == 0) ? kNotALetter : caseOfClass(cls);
    if (d.firstCase[i] == kNotALetter) {
      d.decided[i] = kNotALetter;
      continue;
    }
    int64_t c = 0, sm = 0;
    bool anyCapital = false, anySmall = false;
    for (size_t k = 0; k < candidateCount(s); ++k) {
      const int32_t kc = classOf(table, candidate(s, k).SymbolCode);
      if (kc == 1) {
        anyCapital = true;
        c = std::max(c, probability(s, k));
      } else if (kc == 2) {
        anySmall = true;
        sm = std::max(sm, probability(s, k));
      }
    }
    int32_t decided;
    if (anyCapital && !anySmall) {
      decided = kCapitalCase;
    } else if (anySmall && !anyCapital) {
      decided = kSmallCase;
    } else if (std::llabs(c - sm) < 4 || c < 1 || sm < 1) {
      // Both cases are present and too near to call: 60 against 57 stays undecided, 60 against 55
      // goes to the better one.
      decided = kUndecidedCase;
    } else {
      decided = sm < c ? kCapitalCase : kSmallCase;
    }
    d.decided[i] = decided;
    if (decided == kCapitalCase) ++capitals;
    if (decided == kSmallCase) ++smalls;
    if (decided == kUndecidedCase) ++undecided;
    // A case with no candidate counts as 0, so a symbol with only small candidates is clear from 6
    // points up.
    if (sm - c > 5) ++clearlySmall;
    if (i > 0 && c - sm > 5) ++clearlyCapital;
  }
  d.walked = n;
  if (n == 0) return d;

  // Undecided positions from 1 on resolved by the clear ones.
  auto resolveFromOne = [&](int32_t to) {
    for (size_t t = 1; t < n; ++t) {
      if (d.decided[t] != kUndecidedCase) continue;
      d.decided[t] = to;
      --undecided;
      (to == kCapitalCase ? capitals : smalls)++;
    }
  };
  bool wordUndecided = undecided > 0;
  if (undecided > 0 && clearlyCapital != 0 && clearlySmall == 0) {
    resolveFromOne(kCapitalCase);
    wordUndecided = d.decided[0] == kUndecidedCase;
  } else if (undecided > 0 && clearlySmall != 0 && clearlyCapital == 0) {
    resolveFromOne(kSmallCase);
    wordUndecided = d.decided[0] == kUndecidedCase;
  }
  if (wordUndecided) {
    const int letters = capitals + smalls + undecided;
    if (letters < 3) {
      // Too few letters for a vote, so each undecided one takes its first candidate's case, which
      // is a letter case since non-letters were never undecided.
      for (size_t t = 1; t < n; ++t) {
        if (d.decided[t] != kUndecidedCase) continue;
        d.decided[t] = d.firstCase[t];
        --undecided;
        if (d.firstCase[t] == kCapitalCase) ++capitals;
        if (d.firstCase[t] == kSmallCase) ++smalls;
      }
      wordUndecided = false;
    } else {
      resolveFromOne(clearlyCapital >= clearlySmall ? kCapitalCase : kSmallCase);
      wordUndecided = d.decided[0] == kUndecidedCase;
    }
  }

  if (!wordUndecided) {
    const int letters = capitals + smalls + undecided;
    bool capitalsAtWordStarts = true;
    for (size_t t = 0; t < n; ++t) {
      // A capital is in order at position 0 or right after a non-letter, so "Ab-Cd" passes and
      // "aBc" does not.
      if (d.decided[t] == kCapitalCase && t > 0 && d.decided[t - 1] != kNotALetter) capitalsAtWordStarts = false;
    }
    const bool allCapital = capitals == letters;
    const bool onlyFirstCapital = capitals == 1 && d.decided[0] == kCapitalCase;
    const bool noCapital = capitals == 0 && smalls > 0;
    if (allCapital || onlyFirstCapital || capitalsAtWordStarts || noCapital) return d;
  }

  const int32_t f = d.decided[0];
  // A capital first letter is left out of the vote: "AbCd" gives one capital against two small and
  // ends as "Abcd".
  const int nCapitals = capitals - (f == kCapitalCase ? 1 : 0);
  const int k = smalls;
  if (n < 3) {
    if (f == kCapitalCase) {
      d.apply = false;
      return d;
    }
    if (f == kSmallCase) {
      if (n > 1) d.decided[1] = kSmallCase;
      return d;
    }
  }
  int32_t wordCase = kNotALetter;
  if (nCapitals > k) {
    wordCase = kCapitalCase;
    d.decided[0] = kCapitalCase;
  } else if (nCapitals < k) {
    wordCase = kSmallCase;
  } else if (f == kCapitalCase) {
    // A tie follows the first letter: "AbC" has one capital against one small and becomes "ABC".
    wordCase = kCapitalCase;
  } else if (f == kSmallCase) {
    wordCase = kSmallCase;
  } else if (f == kUndecidedCase) {
    d.apply = false;
    return d;
  }
  if (wordCase == kNotALetter) return d;
  for (size_t t = 1; t < n; ++t) {
    // A letter right after a non-letter starts a new part and keeps its own case.
    if (d.decided[t] != kNotALetter && d.decided[t - 1] != kNotALetter) d.decided[t] = wordCase;
  }
  return d;
}

void preferDigitCandidates(const SymbolsInfoByUnicode& table, TSymbolResult* symbols, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    TSymbolResult& s = symbols[i];
    if (s.CandidatesCount == 0) continue;
    const uint32_t first = candidate(s, 0).SymbolCode;
    if (first == '!') continue;
    for (size_t k = 0; k < candidateCount(s); ++k) {
      if (classOf(table, candidate(s, k).SymbolCode) != 4) continue;
      // Only a class 8 symbol can hold its place here, with a lead above 3; a letter yields to the
      // digit however far ahead it is.
      const bool keep = classOf(table, first) == 8 && probability(s, 0) - probability(s, k) > 3;
      if (!keep && k != 0) moveToFront(s, k);
      break;
    }
  }
}

void applyRussianRules(const SymbolsInfoByUnicode& table, TSymbolResult* symbols, int32_t count, int32_t lcid) {
  // The test is on the code page, so other languages of page 1251 get these rules too.
  if (count <= 0 || GetCodePageForLcid(lcid) != 1251 || symbols[0].CandidatesCount == 0) return;
  int32_t last = count - 1;
  // One closing class 8 symbol is stepped over, so that the sign rule sees the symbol before it.
  if (count > 1 && classOf(table, candidate(symbols[last], 0).SymbolCode) == 8) --last;
  TSymbolResult& end = symbols[last];
  const uint32_t endCode = candidate(end, 0).SymbolCode;
  // A hard sign at the end gives way to a close soft sign. A successful swap ends the function, so
  // a call makes at most one.
  if (endCode == 0x042A && preferClose(end, 0x042C)) return;
  if (endCode == 0x044A && preferClose(end, 0x044C)) return;
  if (count < 2) return;
  if (fixShortI(symbols, count, 0x0419, 0x0418)) return;
  fixShortI(symbols, count, 0x0439, 0x0438);
}

void correctWordCase(const SymbolsInfoByUnicode& table, TSymbolResult* symbols, int32_t count, int32_t lcid,
                     int32_t bits, int32_t& mode) {
  mode = 0;
  if (count <= 0 || !symbols) return;
  if ((bits & 3) != 0 && (bits & 4) == 0) {
    // With only one letter case allowed there is nothing to decide, so just the Russian rules run.
    if ((bits & 3) == 3) {
      const WordCaseDecision decision = decideWordCase(table, symbols, count);
      if (decision.apply) applyDecision(table, symbols, lcid, decision);
    }
    applyRussianRules(table, symbols, count, lcid);
    mode = 1;
    return;
  }
  if ((bits & 7) == 4) {
    mode = 2;
    return;
  }
  if (count == 2) {
    const uint32_t a = candidate(symbols[0], 0).SymbolCode, b = candidate(symbols[1], 0).SymbolCode;
    const bool zeroOrO = a == '0' || a == 'O' || b == '0' || b == 'O';
    // "O7" qualifies, "OK" does not; the O gives way only if it has a digit candidate.
    if (zeroOrO && ((classOf(table, b) == 4 && a == 'O') || (classOf(table, a) == 4 && b == 'O')))
      preferDigitCandidates(table, symbols, 2);
  }
  applyRussianRules(table, symbols, count, lcid);
  mode = 0;
}

}  // namespace imseg

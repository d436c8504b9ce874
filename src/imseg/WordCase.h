// Case correction of one recognised word: without inventing symbols, another
// candidate is moved to the front where the word's letters disagree in case,
// where an "O" stands beside a digit in a two-symbol word, and where a
// Russian word breaks one of two spelling rules.
#pragma once

#include <cstdint>
#include <vector>

#include "imseg/SymbolTables.h"
#include "results/records/visual_field_records.h"

namespace imseg {

// Case codes of a symbol.
enum WordCaseCode : int32_t { kNotALetter = 0, kSmallCase = 1, kCapitalCase = 2, kUndecidedCase = 3 };

struct WordCaseDecision {
  std::vector<int32_t> firstCase;  // per symbol, the case of its first candidate
  std::vector<int32_t> decided;    // per symbol, the case decided for it
  // The symbols the application step looks at (the walk stops at a symbol
  // without candidates).
  size_t walked = 0;
  // False when the pass ends without changing anything.
  bool apply = true;
};

// `bits` is the OR of the symbol classes the word may hold. `mode` becomes 1
// when the case pass ran, 2 for a word of digits only, 0 otherwise.
void correctWordCase(const SymbolsInfoByUnicode& table, TSymbolResult* symbols, int32_t count, int32_t lcid,
                     int32_t bits, int32_t& mode);
WordCaseDecision decideWordCase(const SymbolsInfoByUnicode& table, const TSymbolResult* symbols, int32_t count);
void preferDigitCandidates(const SymbolsInfoByUnicode& table, TSymbolResult* symbols, int32_t count);
void applyRussianRules(const SymbolsInfoByUnicode& table, TSymbolResult* symbols, int32_t count, int32_t lcid);

}  // namespace imseg

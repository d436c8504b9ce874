// Small text helpers of the format units.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quorzel/mrz_records.h"

namespace quorzel {

// A decimal integer with an optional sign, blanks around it allowed;
// `fallback` for anything else or a value outside 32 bits.
int32_t StrToIntDef(std::string_view text, int32_t fallback);
std::string Trim(std::string_view text);
// Split at every separator; empty pieces dropped, blanks kept.
std::vector<std::string> SplitNonEmpty(std::string_view text, char separator);
// The text without its trailing run of `c`.
std::string TrimRightChar(const std::string& text, char c);

// The first-candidate characters (low 8 bits) of one line of a record; empty
// for a line the record does not have.
std::string LineText(const TDocVisualExtendedField* record, int32_t line);
// The symbol at a 0-based line and column, or null outside the record.
TSymbolResult* SymbolAt(const TDocVisualExtendedField* record, int32_t line, int32_t column);
int32_t LineSymbolCount(const TDocVisualExtendedField* record, int32_t line);
inline char FirstChar(const TSymbolResult& s) { return static_cast<char>(s.ListOfCandidates[0].SymbolCode & 0xFF); }
inline int32_t FirstProb(const TSymbolResult& s) { return static_cast<int32_t>(s.ListOfCandidates[0].SymbolProbability); }
inline bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }
inline bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }

// Today's date from the clock; a fixed date can stand in for it (tests).
struct CivilDate {
  int32_t year;
  int32_t month;
  int32_t day;
};
CivilDate Today();
void SetFixedToday(const CivilDate* date);  // null: the clock again

}  // namespace quorzel

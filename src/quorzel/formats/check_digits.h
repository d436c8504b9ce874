// The nine check-digit algorithms of the MRZ formats. Pure functions; a text
// outside an algorithm's accepted input gives 0 (or "0").
#pragma once

#include <cstdint>
#include <string>

namespace quorzel {

// 0: ICAO 9303, weights 7, 3, 1 over 1 to 105 characters.
int32_t CheckSumICAO9303(const std::string& text);
// 1: one or two letters and six characters, mod 11 ("0"-"9" or "A").
std::string CheckSumLetterPrefixMod11(const std::string& text);
// 2: odd positions by value, even positions by the complement table.
int32_t CheckSumAlternatingMod10(const std::string& text);
// 3: a 14-character number with its check digit and day of year.
std::string CheckSumDayOfYearNumber(const std::string& text);
// 4: as 2 with the doubling table.
int32_t CheckSumDoublingTableMod10(const std::string& text);
// 5: Luhn check digit to append.
int32_t CheckSumLuhn(const std::string& text);
// 6: Luhn over nine characters (or the last nine of 14) starting at 24.
int32_t CheckSumLuhnStart24(const std::string& text);
// 7: twelve digits, weighted mod 11 remainder (10 written "1").
std::string CheckSumWeightedMod11Remainder(const std::string& text);
// 8: eleven digits, 11 - weighted mod 11 ("1" to "11").
std::string CheckSumWeightedMod11Complement(const std::string& text);

// Algorithm `number` as text; "0" for numbers outside 0-8.
std::string CheckSumByAlgorithm(uint32_t number, const std::string& text);

}  // namespace quorzel

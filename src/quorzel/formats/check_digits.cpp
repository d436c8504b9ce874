/*
 * Computes check digits by summing character values under position weights or digit tables and
 * reducing the sum mod 10 or 11. CheckSumByAlgorithm picks the routine by number and gives its
 * result as text; TField_Options reaches it with its own algorithm number, after gathering the
 * field content from up to three strings. Nothing is kept between calls. Rejected input yields
 * zero, which can also be a computed digit, so the result alone does not tell the two apart.
 */
#include "quorzel/formats/check_digits.h"

#include "quorzel/formats/format_text.h"
#include "quorzel/formats/mrz_formats.h"

namespace quorzel {

namespace {

constexpr const char* kAlnum = "123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// Entry d is (10 - d) % 10, so 3 gives 7 and 0 stays 0.
constexpr int32_t kComplement[10] = {0, 9, 8, 7, 6, 5, 4, 3, 2, 1};
// Entry d is 2 * d with its digits added: 7 gives 14, then 5.
constexpr int32_t kDoubling[10] = {0, 2, 4, 6, 8, 1, 3, 5, 7, 9};
constexpr int32_t kWeights12[12] = {2, 7, 9, 1, 4, 6, 3, 5, 8, 2, 7, 9};
constexpr int32_t kWeights11[11] = {2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};

// '1' gives 1, 'A' 10 and 'Z' 35. Characters not in the table, '0' and '<' among them, count as 0.
int32_t AlnumValue(char c) {
  if (c == '\0') return 0;
  const char* at = std::char_traits<char>::find(kAlnum, 35, c);
  return at ? static_cast<int32_t>(at - kAlnum) + 1 : 0;
}

int32_t DigitValue(char c) { return IsDigitChar(c) ? c - '0' : 0; }

// With the complement table "123" gives 1 + 8 + 3 = 12, so 2. Non-digits add 0 but still take a
// position.
int32_t TableMod10(const std::string& text, const int32_t (&even)[10]) {
  if (text.empty()) return 0;
  int32_t sum = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const int32_t d = DigitValue(text[i]);
    sum += (i % 2 == 0) ? d : even[d];  // position i + 1: odd positions plain
  }
  return sum % 10;
}

// Counts from the right, because the check digit will stand after the last character, which is
// therefore doubled. "7992739871" sums to 67, and CheckSumLuhn makes 3 of it.
int32_t LuhnSum(const std::string& text) {
  int32_t sum = 0;
  const size_t n = text.size();
  for (size_t k = 0; k < n; ++k) {
    const int32_t d = DigitValue(text[n - 1 - k]);
    sum += (k % 2 == 0) ? kDoubling[d] : d;  // positions n, n-2, ... doubled
  }
  return sum;
}

}  // namespace

int32_t CheckSumICAO9303(const std::string& text) {
  if (text.empty() || text.size() > 105) return 0;
  static constexpr int32_t kWeights[3] = {7, 3, 1};
  int32_t sum = 0;
  // "AB2134<<<" gives 70 + 33 + 2 + 7 + 9 + 4 = 125, so 5. Fillers add nothing but move the weight
  // on.
  for (size_t i = 0; i < text.size(); ++i) sum += AlnumValue(text[i]) * kWeights[i % 3];
  return sum % 10;
}

std::string CheckSumLetterPrefixMod11(const std::string& text) {
  int32_t sum = 0;
  std::string body;
  if (text.size() == 7) {
    // With a single letter, the fixed 324 takes the place of the weighted first letter of the
    // longer form.
    sum = 324;
    body = text;
  } else if (text.size() == 8) {
    sum = 9 * AlnumValue(text[0]);
    body = text.substr(1);
  } else {
    return "0";
  }
  // Weights run from 8 down to 2. "A123456" gives 324 + 80 + 77 = 481, remainder 8, check "3".
  for (size_t i = 0; i < 7; ++i) sum += AlnumValue(body[i]) * static_cast<int32_t>(8 - i);
  const int32_t r = sum % 11;
  const int32_t check = r == 0 ? 0 : 11 - r;
  return check == 10 ? "A" : std::to_string(check);
}

int32_t CheckSumAlternatingMod10(const std::string& text) { return TableMod10(text, kComplement); }

std::string CheckSumDayOfYearNumber(const std::string& text) {
  // Characters 0-8 are the body, 9 its check digit, 10 any digit and 11-13 the day, 1 to 366. The
  // digit is returned only when all of these hold.
  if (text.size() != 14) return "0";
  const std::string digit = std::to_string(CheckSumAlternatingMod10(text.substr(0, 9)));
  if (text[9] != digit[0] || !IsDigitChar(text[10])) return "0";
  const int32_t day = StrToIntDef(text.substr(11, 3), 0);
  if (day < 1 || day > 366) return "0";
  return digit;
}

int32_t CheckSumDoublingTableMod10(const std::string& text) { return TableMod10(text, kDoubling); }

int32_t CheckSumLuhn(const std::string& text) {
  if (text.empty()) return 0;
  // The outer % 10 turns the 10 of a zero remainder into 0.
  return (10 - LuhnSum(text) % 10) % 10;
}

int32_t CheckSumLuhnStart24(const std::string& text) {
  std::string nine;
  if (text.size() == 9) nine = text;
  else if (text.size() == 14) nine = text.substr(5);
  else return 0;
  return (10 - (24 + LuhnSum(nine)) % 10) % 10;
}

std::string CheckSumWeightedMod11Remainder(const std::string& text) {
  if (text.size() != 12) return "0";
  int32_t sum = 0;
  for (size_t i = 0; i < 12; ++i) sum += DigitValue(text[i]) * kWeights12[i];
  const int32_t r = sum % 11;
  // Remainders 1 and 10 both come out as "1".
  return r == 10 ? "1" : std::to_string(r);
}

std::string CheckSumWeightedMod11Complement(const std::string& text) {
  if (text.size() != 11) return "0";
  int32_t sum = 0;
  for (size_t i = 0; i < 11; ++i) sum += DigitValue(text[i]) * kWeights11[i];
  // The result is never "0": remainder 0 gives "11" and remainder 1 gives "10", so the text can
  // have two characters.
  return std::to_string(11 - sum % 11);
}

std::string CheckSumByAlgorithm(uint32_t number, const std::string& text) {
  switch (number) {
    case 0: return std::to_string(CheckSumICAO9303(text));
    case 1: return CheckSumLetterPrefixMod11(text);
    case 2: return std::to_string(CheckSumAlternatingMod10(text));
    case 3: return CheckSumDayOfYearNumber(text);
    case 4: return std::to_string(CheckSumDoublingTableMod10(text));
    case 5: return std::to_string(CheckSumLuhn(text));
    case 6: return std::to_string(CheckSumLuhnStart24(text));
    case 7: return CheckSumWeightedMod11Remainder(text);
    case 8: return CheckSumWeightedMod11Complement(text);
    default: return "0";
  }
}

std::string TField_Options::Get_CheckSum(const std::string& aStr) const {
  return CheckSumByAlgorithm(CheckSum_Algorithm, aStr);
}

std::string TField_Options::GetCheckSumValue(const std::string& S1, const std::string& S2,
                                             const std::string& S3) const {
  std::string content;
  // Content that cannot be gathered gives "0" without running an algorithm.
  if (!GetFieldContentByStringsRes(content, S1, S2, S3)) return "0";
  return Get_CheckSum(content);
}

}  // namespace quorzel

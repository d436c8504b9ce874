// Small services shared by the steps and rules of the lexical analysis:
// field texts, mask functions, derived values, sex and year helpers, ages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lex/LexData.h"
#include "lex/LexDataJson.h"

namespace Lex {

// Id of the mask function that carries a field's lexical rule list.
inline constexpr int32_t kMaskFunctionLexRules = 21;

// The argument of the function in the mask's function block; empty when
// absent.
std::string getMaskFunctionArgument(const std::string& mask, int32_t functionId);
// The field's value as a wide text (read within Buf_Length): type 36 loses
// its spaces; other types have NULs made spaces and the ends trimmed.
// 1 when there is no value or only spaces and '<' fillers, else 0.
int32_t getNormalizedFieldText(const TDocVisualExtendedField& field, std::u16string& text);
// NULs become spaces, the ends are trimmed and runs of spaces become one.
void normalizeSpaces(std::u16string& text);
// The pieces between separators, empty ones kept; an empty text is one empty
// piece.
std::vector<std::string> splitAt(const std::string& text, char separator);
// Removes characters below 128 that are neither letters nor digits from
// both ends.
void trimNonAlphanumericEnds(std::string& text);
// Appends `newType` to each word list of the run (low-probability words,
// colour-marked words) that holds `sourceType`.
void registerDerivedType(LexDataMT& data, int32_t sourceType, int32_t newType);
// The leading decimal number of the text (0 without one): "M" for 1..12,
// "F" for 51..62, else empty.
std::string sexFromMonthCode(const std::string& text);
// A "YYY" year of a text as long as its mask becomes four digits (the two
// digits after the first year digit completed as for 1 January, looking back
// at most 101 years), the mask's "YYY" becoming "YYYY".
void expandThreeDigitYear(std::string& text, std::string& mask);
// The "EyesColor" text of the text upper-cased and trimmed of ASCII
// characters that are neither letters nor digits; empty when absent.
std::string translateEyesColor(const std::string& text, const LexDataJson& config);
inline std::string lookupEyesColor(const std::string& text, const LexDataJson& config) {
  return translateEyesColor(text, config);
}
// A value whose text is the completed years between the first dated value
// of the birth field and the first dated value of the second field (of the
// birth value's source when `sameSource`); empty text when either is missing.
LexFieldValue ageAtDate(const LexField& birth, const LexField& second, bool sameSource);
// The same up to today.
LexFieldValue ageToday(const LexField& birth);
// Completed years from the first day number to the second; -1 when either
// is no date or the second lies before the first.
int32_t completedYears(int64_t fromDay, int64_t toDay);

}  // namespace Lex

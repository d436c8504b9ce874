// Date fields read in Khmer or Hebrew turned into dates of the same field
// type without language.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "lex/LexData.h"
#include "lex/LexDataJson.h"

namespace Lex {

// Khmer digits become ASCII digits; the dates are checked against or added
// to the language-less field.
void convertKhmerDates(LexFieldTable& table, const LexDataJson& config, LexDataMT& data);
// Hebrew calendar dates written in words and letter numerals become
// Gregorian dates of the language-less field, or confirm its values.
void convertHebrewDates(LexFieldTable& table, const LexDataJson& config, LexDataMT& data);

std::map<std::u16string, int32_t> getHebrewMonthNumbers();
std::map<std::u16string, int32_t> getHebrewDayNumbers();
// A year written in Hebrew letters (5000 unless it starts with its
// thousands); false for an empty word or a character that is no letter.
bool parseHebrewYear(const std::u16string& word, int32_t& year);
// Julian day number of a Hebrew date (months from Nisan).
int64_t hebrewDayNumber(int32_t year, int32_t month, int32_t day);

// Verifies a date text and checks it against the values of the field type
// of the source's type, or (with `add`) appends it; the parsed day number,
// 0 when the text is no date.
int64_t addOrCheckDateValue(int32_t fieldType, LexFieldTable& table, const std::string& text,
                            const std::string& mask, LexFieldValue& source, LexDataMT& data, bool add);

}  // namespace Lex

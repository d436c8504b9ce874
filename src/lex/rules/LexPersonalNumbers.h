// Personal-number, card-number and check-character rules of the named
// check-rule frame: check characters, numbers tied to the holder's dates,
// the Luhn and modulus-11 families, birth numbers with date and sex, check
// letters, numbers checked by their check digit only, and European personal
// numbers with a birth date.
//
// Every handler works on one value of the run's working list; its verdict is
// a status (1 verified, 10 check character wrong, 12 failed check, 15 wrong
// form) and derived values (sex, date of birth, place of registration) are
// appended, never replacing one already there. No handler logs a number.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "lex/LexData.h"
#include "lex/run/LexCheckRules.h"

namespace Lex {

// Binds the handlers of this family in the frame's table by rule name.
void bindPersonalNumberRules(LexCheckRules& rules);

namespace pn {
// Shared pieces of the handlers.
bool allDigits(const std::u16string& text);
// Leading, then trailing characters below 128 that are neither ASCII
// letters nor digits removed (characters of 128 and above stay).
std::u16string trimmed(const std::u16string& text);
std::u16string without(const std::u16string& text, const std::u16string& characters);
// Digits i..j (1-based, inclusive) as a number; the text must hold them.
int64_t number(const std::u16string& text, size_t from, size_t to);
std::string utf8(const std::u16string& text);
// The derived-date check on the date-of-birth field (5); options: years
// only (with months) when `partial`.
int32_t birthDate(LexFieldList& list, LexFieldValue& value, LexDataMT& data, const std::u16string& text,
                  const std::string& mask, bool partial = false, bool months = false, bool add = true);
// The first value of the field of `word` with the value's container type.
LexFieldValue* companion(LexFieldList& list, int32_t word, const LexFieldValue& value);
int32_t yearOfDay(int64_t dayNumber);
}  // namespace pn

// Check characters.
void checkItaPN(LexFieldValue& value, LexDataMT& data);
void checkDigitBlr(LexFieldValue& value, LexDataMT& data);
void checkChnPN(LexFieldValue& value, LexDataMT& data);
void checkDigitChe(LexFieldValue& value, LexDataMT& data);
void checkAusMC(LexFieldValue& value, LexDataMT& data);

// Numbers tied to the holder's dates.
void checkPesel(LexFieldList& list, LexFieldValue& value, LexDataMT& data);
void checkAlbNmb(LexFieldList& list, LexFieldValue& value, LexDataMT& data);
void validChnAge(LexFieldList& list, LexFieldValue& value);

// Luhn family.
void checkLuhnNumber(LexFieldList& list, LexFieldValue& value, LexDataMT& data, int32_t requiredLength);
void checkSwePN(LexFieldList& list, LexFieldValue& value, LexDataMT& data);
void checkSwzPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data);
void checkZafPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data);
void checkPrtDN(LexFieldList& list, LexFieldValue& value, LexDataMT& data);

// Modulus 11.
void checkChlPN(LexFieldValue& value);
// The two check digits of nine digits; (-1, -1) for another form.
std::pair<int32_t, int32_t> braCheckDigits(const std::u16string& text);
void checkBraTN(LexFieldValue& value, LexDataMT& data);
void checkChnDN(LexFieldList& list, LexFieldValue& value, LexDataMT& data);
void checkIrnPN(LexFieldList& list, LexFieldValue& value, int32_t word, LexDataMT& data);
void checkPrtPN(LexFieldValue& value, LexDataMT& data);
void checkNamPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data);
void checkLvaPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data);
void checkKazPN(LexFieldValue& value, LexDataMT& data);
void checkIslPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data);

// Birth numbers.
int32_t ltuCheckDigit(const std::u16string& text);
void checkLtuNmb(LexFieldList& list, LexFieldValue& value, LexDataMT& data);
void checkBelPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data);
int32_t jmbgCheckDigit(const std::u16string& text);
void checkJmbg(LexFieldList& list, LexFieldValue& value, LexDataMT& data);
std::pair<std::string, std::u16string> bgrDateAndSex(const std::u16string& code, LexFieldValue& value);
void checkBgrPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data);
std::pair<std::string, std::u16string> czeDateAndSex(const std::u16string& text);
void checkCzePN(LexFieldList& list, LexFieldValue& value, LexDataMT& data);

// Check letters.
void checkEspPN(LexFieldValue& value, LexDataMT& data);
void checkZwePN(LexFieldList& list, LexFieldValue& value, LexDataMT& data, const Json::Value& root);
char16_t sgpCheckLetter(const std::u16string& digits, char16_t prefix);
void checkSgpPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data);
char16_t finCheckChar(const std::u16string& text);
void checkFinPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data);
std::u16string twnLetterToDigits(const std::u16string& text);
void checkTwnPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data);

// Check digits without dates.
bool verhoeffValid(const std::u16string& text);
void checkHrvPN(LexFieldValue& value, LexDataMT& data);
void checkIndPN(LexFieldValue& value, LexDataMT& data);
void checkThaPN(LexFieldValue& value, LexDataMT& data);
void checkNldPN(LexFieldValue& value, LexDataMT& data);
void checkTurPN(LexFieldValue& value, LexDataMT& data);
void checkEcuPN(LexFieldValue& value, LexDataMT& data);
void checkBhrPN(LexFieldValue& value, LexDataMT& data);
void checkUryPN(LexFieldValue& value, LexDataMT& data);
void checkSauPN(LexFieldList& list, LexFieldValue& value, int32_t word, LexDataMT& data);
void compAadhaarCode(LexFieldList& list, LexFieldValue& value);

// European personal numbers with a birth date.
int32_t weightedMod11Digit(const std::u16string& text, const std::vector<int32_t>& weights);
std::u16string sexFromRouDigit(int32_t firstDigit, int64_t dayNumber);
void checkNorPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data);
void checkEstPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data);
void checkRouPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data);
void checkYugPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data);

}  // namespace Lex

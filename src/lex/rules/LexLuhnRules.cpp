// Personal numbers whose check digit follows the Luhn scheme or a variant:
// Israeli and Dominican identity numbers, Swedish, Eswatini and South
// African personal numbers and the Portuguese citizen card number.
#include "lex/rules/LexPersonalNumbers.h"

namespace Lex {

namespace {
// Tests personal numbers and records the outcome in the value's status: 15 for a wrong length or
// wrong characters, 1 or 10 for a matching or failing check digit. The shape is settled first,
// because the indexing and substrings that follow rely on the length. Check digits are compared
// only while isProcessAuth is set. Three of the checks also pass their leading digits to
// pn::birthDate.
int32_t luhnDigit(const std::u16string& payload) { return luhnCheckDigit(payload, true); }
}  // namespace

void checkLuhnNumber(LexFieldList&, LexFieldValue& value, LexDataMT& data, int32_t requiredLength) {
  if (!data.isProcessAuth) return;
  const std::u16string& c = value.text;
  // The empty test matters when requiredLength is 0, as c.back() needs at least one character.
  if (!pn::allDigits(c) || static_cast<int32_t>(c.size()) != requiredLength || c.empty()) {
    setStatus(value.status, 15);
    return;
  }
  raiseStatus(value.status, luhnDigit(c.substr(0, c.size() - 1)) == ruleDigitValue(c.back()) ? 1 : 10);
}

void checkSwePN(LexFieldList& list, LexFieldValue& value, LexDataMT& data) {
  const std::u16string c = pn::without(value.text, u"-+");
  if ((c.size() != 10 && c.size() != 12) || !pn::allDigits(c)) {
    setStatus(value.status, 15);
    return;
  }
  if (data.isProcessAuth) {
    // The 12-digit form loses its two century digits, so both forms are checked over the same ten
    // digits.
    const std::u16string payload = c.size() == 10 ? c : c.substr(2);
    // The outer remainder turns 10 into 0: a sum of 40 gives 10 - 0 = 10, hence check digit 0.
    const int32_t check = (10 - luhnSum(payload.substr(0, 9)) % 10) % 10;
    raiseStatus(value.status, check == ruleDigitValue(payload[9]) ? 1 : 10);
  }
  if (c.size() == 10)
    pn::birthDate(list, value, data, c.substr(0, 6), "{YEAR_DD}{MONTH_DD}{DAY}", true, false);
  else
    pn::birthDate(list, value, data, c.substr(0, 8), "{YEAR}{MONTH_DD}{DAY}", true, false);
}

void checkSwzPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data) {
  if (!data.isProcessAuth) return;
  const std::u16string& c = value.text;
  if (c.size() != 13 || !pn::allDigits(c)) {
    setStatus(value.status, 15);
    return;
  }
  pn::birthDate(list, value, data, c.substr(0, 6), "{YEAR_DD}{MONTH_DD}{DAY}");
  raiseStatus(value.status, luhnDigit(c.substr(0, 12)) == ruleDigitValue(c[12]) ? 1 : 10);
}

void checkZafPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data) {
  std::u16string c = value.text;
  if (c.size() == 15) c = c.substr(2);
  if (c.size() != 13 || !pn::allDigits(c)) {
    setStatus(value.status, 15);
    return;
  }
  if ((c[10] != u'0' && c[10] != u'1') || (c[11] != u'8' && c[11] != u'9')) setStatus(value.status, 12);
  // A status of 12 skips the check digit, but birth date and sex are still handled below.
  if (value.status != 12 && data.isProcessAuth)
    raiseStatus(value.status, luhnDigit(c.substr(0, 12)) == ruleDigitValue(c[12]) ? 1 : 10);
  pn::birthDate(list, value, data, c.substr(0, 6), "{YEAR_DD}{MONTH_DD}{DAY}");
  const int64_t serial = pn::number(c, 7, 10);
  checkSexMF(list, serial <= 4999 ? u"F" : u"M", value);
}

void checkPrtDN(LexFieldList& list, LexFieldValue& value, LexDataMT& data) {
  if (!data.isProcessAuth) return;
  const std::u16string c = pn::without(value.text, u" ");
  if (c.size() != 12) {
    setStatus(value.status, 15);
    return;
  }
  int32_t total = 0;
  for (size_t i = 0; i < 12; ++i) {
    // Letters continue after the digits: 'A' (65) is worth 10, 'Z' (90) is worth 35.
    const int32_t worth = isRuleDigit(c[i]) ? ruleDigitValue(c[i]) : static_cast<int32_t>(c[i]) - 55;
    // Every second character, from the first, is doubled, less 9 from 5 upwards: 7 gives 5, 'A'
    // gives 11.
    if (i % 2 == 0)
      total += worth >= 5 ? 2 * worth - 9 : 2 * worth;
    else
      total += worth;
  }
  raiseStatus(value.status, total % 10 == 0 ? 1 : 10);
  // The civil identification number's check digit stands in position 9.
  if (LexFieldValue* civil = pn::companion(list, 7, value))
    raiseStatus(civil->status, isRuleDigit(c[8]) && ruleDigitValue(c[8]) == mod11DescendingDigit(civil->text) ? 1 : 10);
}

}  // namespace Lex

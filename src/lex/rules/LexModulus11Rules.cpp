// Personal and tax numbers whose check digit is a weighted sum modulo 11:
// Chile, Brazil, China, Iran, Portugal, Namibia, Latvia, Kazakhstan and
// Iceland.
#include "common/text/StringUtils.h"
#include "lex/rules/LexPersonalNumbers.h"

namespace Lex {

// Recomputes the check digits of personal and tax numbers from weighted digit sums modulo 11 and
// records the verdict in the value's status: 1 for agreement, 10 for a wrong check digit, 15 or 12
// for a text of the wrong shape. The shape is tested first, because the sums and fixed offsets
// need it. Most rules do the arithmetic only with isProcessAuth; some also derive the birth date
// from the number, and the Iranian rule hands its verdict on to a national-script twin.
void checkChlPN(LexFieldValue& value) {
  std::u16string c = value.text;
  if (c.size() != 8 && c.size() != 9) {
    setStatus(value.status, 15);
    return;
  }
  // An eight-character number lacks its leading zero; adding it lines the digits up with the eight
  // weights and puts the check character at index 8.
  if (c.size() == 8) c.insert(c.begin(), u'0');
  const std::u16string body = c.substr(0, 8);
  if (!pn::allDigits(body)) {
    setStatus(value.status, 12);
    return;
  }
  // The result runs from 1 to 11, so two values need a substitute: 11 becomes 0 and 10 becomes K.
  // For body 12345678 the sum is 138, the remainder 6, and the check digit 5.
  const int32_t a = 11 - weightedDigitSum(body, {3, 2, 7, 6, 5, 4, 3, 2}) % 11;
  const char16_t expected = a == 11 ? u'0' : a == 10 ? u'K' : static_cast<char16_t>(u'0' + a);
  raiseStatus(value.status, c[8] == expected ? 1 : 10);
}

// Both digits use ascending weights, 1-9 for the first and 0-8 for the second, which also takes in
// the first digit with weight 9. A remainder of 10 becomes 0. For 123456789 the sums are 285 and
// 240, which give 0 and 9. A malformed text gives -1 for both.
std::pair<int32_t, int32_t> braCheckDigits(const std::u16string& text) {
  if (text.size() != 9 || !pn::allDigits(text)) return {-1, -1};
  int32_t s1 = 0, s0 = 0;
  for (size_t i = 1; i <= 9; ++i) {
    s1 += static_cast<int32_t>(i) * ruleDigitValue(text[i - 1]);
    s0 += static_cast<int32_t>(i - 1) * ruleDigitValue(text[i - 1]);
  }
  const int32_t d1 = (s1 % 11) % 10;
  const int32_t d2 = ((s0 + 9 * d1) % 11) % 10;
  return {d1, d2};
}

void checkBraTN(LexFieldValue& value, LexDataMT& data) {
  if (!data.isProcessAuth) return;
  // Printed separators go first, so 123.456.789-09 is measured as 11 characters.
  const std::u16string c = pn::without(value.text, u".-");
  if (c.size() != 11) {
    setStatus(value.status, 15);
    return;
  }
  const auto digits = braCheckDigits(c.substr(0, 9));
  if (digits.first < 0) {
    setStatus(value.status, 12);
    return;
  }
  const bool agrees =
      c[9] == static_cast<char16_t>(u'0' + digits.first) && c[10] == static_cast<char16_t>(u'0' + digits.second);
  raiseStatus(value.status, agrees ? 1 : 10);
}

void checkChnDN(LexFieldList& list, LexFieldValue& value, LexDataMT& data) {
  const std::u16string& c = value.text;
  if (c.size() != 18 || !pn::allDigits(c.substr(0, 17))) {
    setStatus(value.status, 15);
    return;
  }
  if (data.isProcessAuth) {
    const int32_t s = weightedDigitSum(c.substr(0, 17), {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2});
    // Indexed by the remainder: seventeen ones sum to 100, remainder 1, so the last character must
    // be 0. Remainder 2 asks for a capital X, which is why just the first 17 characters have to be
    // digits.
    static const char16_t expected[11] = {u'1', u'0', u'X', u'9', u'8', u'7', u'6', u'5', u'4', u'3', u'2'};
    raiseStatus(value.status, c[17] == expected[s % 11] ? 1 : 10);
  }
  // The date is taken from positions 6-13 without isProcessAuth as well, and even when the check
  // character is wrong.
  pn::birthDate(list, value, data, c.substr(6, 8), "{YEAR}{MONTH_DD}{DAY}");
}

namespace {
std::u16string asciiDigits(const std::u16string& text) {
  std::u16string out = text;
  for (char16_t& ch : out) ch = StringUtils::ArabicDigitToAscii(ch);
  return out;
}

// The twin of a value in a national-script field: the value of the same
// type without LCID with the same source kind and source field.
bool hasTwinWithoutLcid(LexFieldList& list, const LexFieldValue& value, int32_t word) {
  LexField* plain = list.find(FieldTypeOfWord(word));
  if (!plain) return false;
  for (const LexFieldValue& other : plain->values)
    if (other.containerType == value.containerType && other.sourceField == value.sourceField) return true;
  return false;
}

// Hands a verdict on to the national-script twin of a value.
void passToNationalTwin(LexFieldList& list, const LexFieldValue& value, int32_t word, int32_t verdict) {
  if (!value.sourceField) return;
  // The language comes from the source field's own type word, as the value handed in carries none.
  const int32_t lcid = LcidOfWord(static_cast<int32_t>(value.sourceField->FieldType));
  if (lcid == 0) return;
  if (LexFieldValue* twin = pn::companion(list, MakeFieldTypeWord(FieldTypeOfWord(word), lcid), value))
    if (twin->sourceField == value.sourceField) raiseStatus(twin->status, verdict);
}
}  // namespace

void checkIrnPN(LexFieldList& list, LexFieldValue& value, int32_t word, LexDataMT& data) {
  if (!data.isProcessAuth) return;
  const int32_t lcid = LcidOfWord(word);
  std::u16string c = value.text;
  if (lcid != 0) {
    // When a plain value was read from the same source, that one is judged and passes its verdict
    // on, so this one is left alone.
    if (hasTwinWithoutLcid(list, value, word)) return;
    c = asciiDigits(c);
  }
  c = pn::without(pn::trimmed(c), u"- .");
  int32_t verdict = 15;
  if (c.size() == 10 && pn::allDigits(c)) {
    int32_t s = 0;
    // Weights run from 10 down to 2. For 123456789 the sum is 210 and the remainder 1; remainders
    // 0 and 1 are the check digit themselves, larger ones are taken from 11.
    for (size_t i = 1; i <= 9; ++i) s += static_cast<int32_t>(11 - i) * ruleDigitValue(c[i - 1]);
    const int32_t r = s % 11;
    verdict = (r < 2 ? r : 11 - r) == ruleDigitValue(c[9]) ? 1 : 10;
  }
  raiseStatus(value.status, verdict);
  if (lcid == 0) passToNationalTwin(list, value, word, verdict);
}

void checkPrtPN(LexFieldValue& value, LexDataMT& data) {
  if (!data.isProcessAuth) return;
  const std::u16string& c = value.text;
  if (c.size() == 9 && pn::allDigits(c)) {
    raiseStatus(value.status, mod11DescendingDigit(c.substr(0, 8)) == ruleDigitValue(c[8]) ? 1 : 10);
    return;
  }
  // A lone "X" is accepted as a text without a number and leaves the status unchanged.
  if (c != u"X") raiseStatus(value.status, 12);
}

void checkNamPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data) {
  if (!data.isProcessAuth) return;
  const std::u16string& c = value.text;
  if ((c.size() != 11 && c.size() != 13) || !pn::allDigits(c)) {
    setStatus(value.status, 15);
    return;
  }
  // The 13-digit form has two more digits in front, so the date and the weighted digits start at
  // index 2; the check digit is the last one in both forms.
  const size_t k = c.size() == 11 ? 0 : 2;
  pn::birthDate(list, value, data, c.substr(k, 6), "{YEAR_DD}{MONTH_DD}{DAY}");
  const int32_t r = weightedDigitSum(c.substr(k, 10), {11, 10, 9, 8, 7, 6, 5, 4, 3, 2}) % 11;
  int32_t check = r == 0 ? 0 : 11 - r;
  // Remainder 1 gives 10, which is no single digit, and 7 stands in for it.
  if (check == 10) check = 7;
  raiseStatus(value.status, check == ruleDigitValue(c.back()) ? 1 : 10);
}

void checkLvaPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data) {
  const std::u16string c = pn::without(value.text, u"-");
  if (c.size() != 11 || !pn::allDigits(c)) {
    setStatus(value.status, 15);
    return;
  }
  if (data.isProcessAuth) {
    const int32_t s = weightedDigitSum(c.substr(0, 10), {1, 6, 3, 7, 9, 10, 5, 8, 4, 2});
    // The sum is at most 9 * 55 = 495, so the difference stays positive and the remainder is never
    // negative. Ten ones give 1101 - 55 = 1046, remainder 1, so the check digit is 1.
    raiseStatus(value.status, ((1101 - s) % 11) % 10 == ruleDigitValue(c[10]) ? 1 : 10);
  }
  // Numbers beginning with 32 carry no date, as there is no day 32, so none is derived from them.
  if (c.compare(0, 2, u"32") != 0) pn::birthDate(list, value, data, c.substr(0, 6), "{DAY}{MONTH_DD}{YEAR_DD}");
}

void checkKazPN(LexFieldValue& value, LexDataMT& data) {
  if (!data.isProcessAuth) return;
  const std::u16string& c = value.text;
  if (c.size() != 12 || !pn::allDigits(c)) {
    setStatus(value.status, 15);
    return;
  }
  int32_t s1 = 0;
  for (size_t i = 1; i <= 11; ++i) s1 += static_cast<int32_t>(i) * ruleDigitValue(c[i - 1]);
  int32_t r = s1 % 11;
  // A remainder of 10 calls for a second round with the weights shifted by two; a second 10 counts
  // as 0. For 00000000010 the first sum is 10 and the second 1, so the check digit is 1.
  if (r == 10) {
    r = weightedDigitSum(c.substr(0, 11), {3, 4, 5, 6, 7, 8, 9, 10, 11, 1, 2}) % 11;
    if (r == 10) r = 0;
  }
  raiseStatus(value.status, r == ruleDigitValue(c[11]) ? 1 : 10);
}

void checkIslPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data) {
  const std::u16string c = pn::without(value.text, u"-");
  if (c.size() != 10 || !pn::allDigits(c)) {
    setStatus(value.status, 15);
    return;
  }
  if (data.isProcessAuth) {
    const int32_t r = weightedDigitSum(c.substr(0, 8), {3, 2, 7, 6, 5, 4, 3, 2}) % 11;
    // Remainder 1 gives 10, which no digit equals, so such a number gets status 10.
    const int32_t check = r == 0 ? 0 : 11 - r;
    raiseStatus(value.status, check == ruleDigitValue(c[8]) ? 1 : 10);
  }
  // The year has to be known before the last digit can be judged, since that digit marks the
  // century: 1985 asks for 9, 2003 for 0. A year outside 1900-2099 gives status 12 whatever the
  // digit is.
  const int32_t year = pn::yearOfDay(pn::birthDate(list, value, data, c.substr(0, 6), "{DAY}{MONTH_DD}{YEAR_DD}"));
  const char16_t expected = year >= 1900 && year <= 1999 ? u'9' : year >= 2000 && year <= 2099 ? u'0' : 0;
  if (expected == 0 || c[9] != expected) setStatus(value.status, 12);
}

}  // namespace Lex

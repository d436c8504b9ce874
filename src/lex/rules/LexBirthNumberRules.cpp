// Birth numbers that carry the holder's date of birth and sex besides a
// check digit: Lithuania, Belgium, North Macedonia and Bosnia and
// Herzegovina, Bulgaria and the Czech Republic.
#include "common/dates/DateUtils.h"
#include "common/text/UtfConvert.h"
#include "lex/LexRules.h"
#include "lex/rules/LexPersonalNumbers.h"

namespace Lex {

int32_t ltuCheckDigit(const std::u16string& text) {
  if (text.size() != 10) return -1;
  int32_t r1 = 0, r2 = 0;
  static const int32_t first[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 1};
  static const int32_t second[10] = {3, 4, 5, 6, 7, 8, 9, 1, 2, 3};
  for (size_t i = 0; i < 10; ++i) {
    r1 += first[i] * ruleDigitValue(text[i]);
    r2 += second[i] * ruleDigitValue(text[i]);
  }
  if (r1 % 11 != 10) return r1 % 11;
  return r2 % 11 == 10 ? 0 : r2 % 11;
}

void checkLtuNmb(LexFieldList& list, LexFieldValue& value, LexDataMT& data) {
  const std::u16string& c = value.text;
  if (c.size() != 11) {
    setStatus(value.status, 15);
    return;
  }
  bool failed = false;
  LexFieldValue* birth = pn::companion(list, 5, value);
  if (birth && birth->date > 0) {
    // The first digit follows the century of the birth (3 and 4 for 1900-1999,
    // 5 and 6 for 2000-2099, the odd one for a man): a 5 beside a birth in
    // 1985 is a mismatch (12), not a man born in that year.
    const int32_t code = 2 * (pn::yearOfDay(birth->date) / 100) - 34;
    const int32_t first = ruleDigitValue(c[0]);
    if (first != code && first != code - 1) {
      setStatus(value.status, 12);
      failed = true;
    } else {
      const std::u16string letter = first == code ? u"F" : u"M";
      if (LexFieldValue* sex = pn::companion(list, 12, value)) {
        if (sex->text == letter) {
          if (sex->status == 0) sex->status = 1;
        } else {
          setStatus(sex->status, 12);
          setStatus(value.status, 12);
        }
      } else {
        LexFieldList::addDerivedValue(list, 12, nullptr, value, letter, "{Sex_MF}");
      }
    }
  }
  // Only the length is checked above; a letter in the check position never
  // verifies the code, even where its value 0 would equal the check digit.
  if (!failed && data.isProcessAuth && value.status != 12)
    raiseStatus(value.status, ltuCheckDigit(c.substr(0, 10)) == ruleDigitValue(c[10]) && isRuleDigit(c[10]) ? 1 : 12);
  pn::birthDate(list, value, data, c.substr(1, 6), "{YEAR_DD}{MONTH_DD}{DAY}");
}

void checkBelPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data) {
  const std::u16string c = pn::without(value.text, u".-");
  if (c.size() != 11 || !pn::allDigits(c)) {
    setStatus(value.status, 15);
    return;
  }
  const int32_t day = pn::birthDate(list, value, data, c.substr(0, 6), "{YEAR_DD}{MONTH_DD}{DAY}");
  if (data.isProcessAuth) {
    int64_t n = pn::number(c, 1, 9);
    if (day > 2451544) n += 2000000000LL;
    const int64_t check = 97 - n % 97;
    raiseStatus(value.status, check == pn::number(c, 10, 11) ? 1 : 10);
  }
  if (value.status != 1) return;
  if (LexField* births = list.find(5))
    if (!births->values.empty() && births->values.back().status <= 0) births->values.back().status = 1;
  const int64_t serial = pn::number(c, 7, 9);
  checkSexMF(list, serial == 0 || serial == 999 ? u"X" : serial % 2 == 1 ? u"M" : u"F", value);
}

int32_t jmbgCheckDigit(const std::u16string& text) {
  if (text.size() != 12) return -1;
  int32_t s = 0;
  for (size_t i = 0; i < 6; ++i)
    s += static_cast<int32_t>(7 - i) * (ruleDigitValue(text[i]) + ruleDigitValue(text[i + 6]));
  const int32_t m = 11 - s % 11;
  return m >= 10 ? 0 : m;
}

void checkJmbg(LexFieldList& list, LexFieldValue& value, LexDataMT& data) {
  const std::u16string& c = value.text;
  if (c.size() != 13 || !pn::allDigits(c)) {
    setStatus(value.status, 15);
    return;
  }
  if (data.isProcessAuth) raiseStatus(value.status, jmbgCheckDigit(c.substr(0, 12)) == ruleDigitValue(c[12]) ? 1 : 10);
  std::string date = pn::utf8(c.substr(0, 7));
  std::string mask = "DDMMYYY";
  expandThreeDigitYear(date, mask);
  dateutils::PlaceholdersFromMask(mask);
  pn::birthDate(list, value, data, Utf8ToWStr(date), mask);
  checkSexMF(list, pn::number(c, 10, 12) < 500 ? u"M" : u"F", value);
}

std::pair<std::string, std::u16string> bgrDateAndSex(const std::u16string& code, LexFieldValue& value) {
  const std::u16string sex = isRuleDigit(code[8]) && ruleDigitValue(code[8]) % 2 == 1 ? u"F" : u"M";
  int64_t m = pn::number(code, 3, 4);
  if (m >= 41 && m <= 52)
    m -= 40;
  else if ((m < 1 || m > 12) && value.status == 1)
    value.status = 12;
  std::string date = pn::utf8(code.substr(0, 6));
  date[2] = static_cast<char>('0' + m / 10 % 10);
  date[3] = static_cast<char>('0' + m % 10);
  return {date, sex};
}

void checkBgrPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data) {
  const std::u16string& c = value.text;
  if (c.size() != 10 || !pn::allDigits(c)) {
    setStatus(value.status, 15);
    return;
  }
  if (data.isProcessAuth) {
    int32_t r = weightedDigitSum(c.substr(0, 9), {2, 4, 8, 5, 10, 9, 7, 3, 6}) % 11;
    if (r == 10) r = 0;
    raiseStatus(value.status, r == ruleDigitValue(c[9]) ? 1 : 10);
  }
  const auto dateAndSex = bgrDateAndSex(c, value);
  pn::birthDate(list, value, data, Utf8ToWStr(dateAndSex.first), "{YEAR_DD}{MONTH_DD}{DAY}");
  checkSexMF(list, dateAndSex.second, value);
}

std::pair<std::string, std::u16string> czeDateAndSex(const std::u16string& text) {
  int64_t m = pn::number(text, 3, 4);
  std::u16string sex = u"X";
  if (m >= 51 && m <= 62) {
    sex = u"F";
    m -= 50;
  } else if (m >= 1 && m <= 12) {
    sex = u"M";
  }
  std::string date = pn::utf8(text.substr(0, 6));
  if (date.size() >= 4) {
    date[2] = static_cast<char>('0' + m / 10 % 10);
    date[3] = static_cast<char>('0' + m % 10);
  }
  return {date, sex};
}

void checkCzePN(LexFieldList& list, LexFieldValue& value, LexDataMT& data) {
  const std::u16string c = pn::without(value.text, u"/");
  if (c.size() == 9) return;  // numbers issued without a check digit
  if (c.size() != 10 || !pn::allDigits(c)) {
    setStatus(value.status, 12);
    return;
  }
  if (data.isProcessAuth) {
    int64_t r = pn::number(c, 1, 9) % 11;
    if (r == 10) r = 0;
    raiseStatus(value.status, r == ruleDigitValue(c[9]) ? 1 : 10);
  }
  const auto dateAndSex = czeDateAndSex(c.substr(0, 6));
  pn::birthDate(list, value, data, Utf8ToWStr(dateAndSex.first), "{YEAR_DD}{MONTH_DD}{DAY}");
  checkSexMF(list, dateAndSex.second, value);
}

}  // namespace Lex

// European personal numbers carrying the holder's birth date: Norway,
// Estonia, Romania, and the master citizen number of Slovenia, Montenegro
// and Serbia.
#include <algorithm>

#include "common/dates/DateUtils.h"
#include "common/text/UtfConvert.h"
#include "lex/LexRules.h"
#include "lex/rules/LexPersonalNumbers.h"

namespace Lex {

namespace {
bool digitsOfLength(const std::u16string& text, size_t length) { return text.size() == length && pn::allDigits(text); }
int32_t centuryOf(int64_t dayNumber) { return dayNumber > 0 ? pn::yearOfDay(dayNumber) / 100 + 1 : 0; }
}  // namespace

int32_t weightedMod11Digit(const std::u16string& text, const std::vector<int32_t>& weights) {
  if (text.size() != weights.size()) return 11;
  if (!pn::allDigits(text)) return 0;
  int32_t s = 0;
  for (size_t i = 0; i < text.size(); ++i) s += ruleDigitValue(text[i]) * weights[i];
  const int32_t r = s % 11;
  return r == 0 ? 0 : 11 - r;
}

std::u16string sexFromRouDigit(int32_t firstDigit, int64_t dayNumber) {
  const int32_t century = centuryOf(dayNumber);
  if (century == 19 && (firstDigit == 3 || firstDigit == 4)) return firstDigit == 3 ? u"M" : u"F";
  if (century == 20 && (firstDigit == 1 || firstDigit == 2)) return firstDigit == 1 ? u"M" : u"F";
  if (century == 21 && (firstDigit == 5 || firstDigit == 6)) return firstDigit == 5 ? u"M" : u"F";
  if (firstDigit == 7) return u"M";
  if (firstDigit == 8) return u"F";
  return u"X";
}

void checkNorPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data) {
  const std::u16string c = pn::without(value.text, u" ");
  if (!digitsOfLength(c, 11)) {
    setStatus(value.status, 15);
    return;
  }
  if (data.isProcessAuth) {
    const int32_t k1 = weightedMod11Digit(c.substr(0, 9), {3, 7, 6, 1, 8, 9, 4, 5, 2});
    const int32_t k2 = weightedMod11Digit(c.substr(0, 10), {5, 4, 3, 2, 7, 6, 5, 4, 3, 2});
    raiseStatus(value.status, Utf8ToWStr(std::to_string(k1) + std::to_string(k2)) == c.substr(9) ? 1 : 10);
  }
  pn::birthDate(list, value, data, c.substr(0, 6), "{DAY}{MONTH_DD}{YEAR_DD}");
}

void checkEstPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data) {
  const std::u16string& c = value.text;
  if (!digitsOfLength(c, 11)) {
    setStatus(value.status, 15);
    return;
  }
  if (data.isProcessAuth) {
    int32_t check = weightedDigitSum(c.substr(0, 10), {1, 2, 3, 4, 5, 6, 7, 8, 9, 1}) % 11;
    if (check == 10) {
      check = weightedDigitSum(c.substr(0, 10), {3, 4, 5, 6, 7, 8, 9, 1, 2, 3}) % 11;
      if (check == 10) check = 0;
    }
    raiseStatus(value.status, check == ruleDigitValue(c[10]) ? 1 : 10);
  }
  const int32_t day = pn::birthDate(list, value, data, c.substr(1, 6), "{YEAR_DD}{MONTH_DD}{DAY}");
  const int32_t century = centuryOf(day), first = ruleDigitValue(c[0]);
  std::u16string sex = u"X";
  if (century == 19 && (first == 1 || first == 2)) sex = first == 1 ? u"M" : u"F";
  if (century == 20 && (first == 3 || first == 4)) sex = first == 3 ? u"M" : u"F";
  if (century == 21 && (first == 5 || first == 6)) sex = first == 5 ? u"M" : u"F";
  checkSexMF(list, sex, value);
}

void checkRouPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data) {
  const std::u16string& c = value.text;
  if (!digitsOfLength(c, 13)) {
    setStatus(value.status, 15);
    return;
  }
  if (data.isProcessAuth) {
    int32_t check = weightedDigitSum(c.substr(0, 12), {2, 7, 9, 1, 4, 6, 3, 5, 8, 2, 7, 9}) % 11;
    if (check == 10) check = 1;
    raiseStatus(value.status, check == ruleDigitValue(c[12]) ? 1 : 10);
    checkPersonalNumberCheckDigit(list, value, c.substr(12, 1));
  }
  const int32_t day = pn::birthDate(list, value, data, c.substr(1, 6), "{YEAR_DD}{MONTH_DD}{DAY}");
  checkSexMF(list, sexFromRouDigit(ruleDigitValue(c[0]), day), value);
}

void checkYugPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data) {
  if (value.text.size() < 13 || !pn::allDigits(value.text)) {
    setStatus(value.status, 15);
    return;
  }
  const std::u16string c = value.text.substr(0, 13);
  if (data.isProcessAuth) raiseStatus(value.status, jmbgCheckDigit(c.substr(0, 12)) == ruleDigitValue(c[12]) ? 1 : 10);
  std::string date = pn::utf8(c.substr(0, 7));
  std::string mask = "DDMMYYY";
  expandThreeDigitYear(date, mask);
  dateutils::PlaceholdersFromMask(mask);
  pn::birthDate(list, value, data, Utf8ToWStr(date), mask);
  if (std::find(value.rules.begin(), value.rules.end(), "CHECK_SRB_PN") != value.rules.end()) return;
  const int64_t v = pn::number(c, 10, 12);
  checkSexMF(list, v <= 499 ? u"M" : u"F", value);
}

}  // namespace Lex

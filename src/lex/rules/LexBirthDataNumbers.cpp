// Personal numbers that carry the holder's birth data: the Korean resident
// registration number, the numbers of the Emirates, Kuwait and Qatar, and
// the Mauritian identity number.
#include <vector>

#include "common/text/StringUtils.h"
#include "common/text/UtfConvert.h"
#include "lex/rules/LexNumberRules.h"

namespace Lex {

using namespace numberrules;

int32_t musCheckCharacter(const std::u16string& text) {
  if (text.size() < 14) return 10;
  const std::u16string u = StringUtils::ToUpperStringForLcid(text, 0);
  int32_t s = 14 * (static_cast<int32_t>(u[0]) - 55);
  for (size_t k = 2; k <= 13; ++k) s += ruleDigitValue(u[k - 1]) * (15 - static_cast<int32_t>(k));
  const int32_t r = ((s % 17) + 17) % 17;
  char16_t expected = u'0';
  if (r != 0) {
    const int32_t m = 17 - r;
    expected = static_cast<char16_t>(m >= 10 ? m + 55 : u'0' + m);
  }
  return expected == u[13] ? 1 : 10;
}

std::u16string korRegionName(const std::u16string& code) {
  const int32_t n = numberOf(code);
  if (n < 0) return {};
  struct Range {
    int32_t from, to;
    const char16_t* name;
  };
  static const Range kRegions[] = {
      {0, 8, u"Seoul"},
      {9, 12, u"Busan"},
      {13, 15, u"Incheon"},
      {16, 25, u"Gyeonggi Province"},
      {26, 34, u"Gangwon Province"},
      {35, 39, u"North Chungcheong Province"},
      {40, 40, u"Daejeon City"},
      {41, 43, u"South Chungcheong Province"},
      {45, 47, u"South Chungcheong Province"},
      {44, 44, u"Sejong City"},
      {96, 96, u"Sejong City"},
      {48, 54, u"North Jeolla Province"},
      {55, 55, u"Gwangju"},
      {66, 66, u"Gwangju"},
      {56, 65, u"South Jeolla Province"},
      {67, 69, u"Daegu"},
      {76, 76, u"Daegu"},
      {70, 75, u"North Gyeongsang Province"},
      {77, 81, u"North Gyeongsang Province"},
      {82, 84, u"South Gyeongsang Province"},
      {86, 89, u"South Gyeongsang Province"},
      {91, 92, u"South Gyeongsang Province"},
      {85, 85, u"Ulsan"},
      {90, 90, u"Ulsan"},
      {93, 95, u"Jeju Province"},
  };
  for (const Range& r : kRegions)
    if (n >= r.from && n <= r.to) return r.name;
  return {};
}

int32_t kwtCheckDigit(const std::string& text) {
  if (text.size() <= 10) return 10;
  static const int32_t kWeights[] = {2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
  int32_t s = 0;
  for (size_t i = 0; i < 11; ++i) {
    if (text[i] < '0' || text[i] > '9') return 10;
    s += (text[i] - '0') * kWeights[i];
  }
  return 11 - s % 11;
}

void checkArePN(LexFieldList& list, LexFieldValue& value, LexDataMT& data) {
  const std::u16string t = value.text;
  if (t.size() != 15 || !allDigits(t, 0, 15)) {
    setStatus(value.status, 15);
    return;
  }
  if (data.isProcessAuth)
    raiseStatus(value.status, luhnCheckDigit(t.substr(0, 14), true) == ruleDigitValue(t[14]) ? 1 : 10);
  derivedDate(list, value, data, t.substr(3, 4), "{YEAR}", true, false, false);
}

void checkMusPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data) {
  const std::u16string t = value.text;
  if (t.size() != 14 || !allDigits(t, 1, 13)) {
    setStatus(value.status, 15);
    return;
  }
  if (data.isProcessAuth) raiseStatus(value.status, musCheckCharacter(t));
  derivedDate(list, value, data, t.substr(1, 6), "{DAY}{MONTH_DD}{YEAR_DD}", true, false, false);
}

void checkKorPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data) {
  const std::u16string t = value.text;
  if (t.size() != 13) {
    setStatus(value.status, 15);
    return;
  }
  if (data.isProcessAuth) {
    const int32_t r = weightedDigitSum(t.substr(0, 12), {2, 3, 4, 5, 6, 7, 8, 9, 2, 3, 4, 5}) % 11;
    const int32_t c = (11 - r) % 10;
    // The number is not tested for digits; a letter in the check position
    // never verifies it.
    raiseStatus(value.status, isRuleDigit(t[12]) && c == ruleDigitValue(t[12]) ? 1 : 10);
  }
  const int32_t day = derivedDate(list, value, data, t.substr(0, 6), "{YEAR_DD}{MONTH_DD}{DAY}", false, false, true);
  const char16_t marker = t[6];
  const bool digit = marker >= u'0' && marker <= u'9';
  const std::u16string letter = digit && (marker - u'0') % 2 == 1 ? u"M" : u"F";
  const int32_t y = yearOfDay(day);
  int32_t century = 12;
  if (!digit || marker == u'0' || marker == u'9')
    century = y >= 1800 && y <= 1899 ? 1 : 12;
  else if (marker == u'3' || marker == u'4' || marker == u'7' || marker == u'8')
    century = y >= 2000 ? 1 : 12;
  else
    century = y >= 1900 && y <= 1999 ? 1 : 12;

  // A sex value the source already has is compared, not doubled: a second,
  // contradicting sex value of the same source would compete with the one
  // read from the document, while the comparison marks the disagreement on
  // that value itself.
  if (LexFieldValue* sex = firstOfKind(list, 12, value.containerType)) {
    raiseStatus(sex->status, sex->text == letter ? century : 12);
  } else {
    list.addDateValue(12, value.containerType, value.sourceField, letter, "{Sex_MF}", value.pageIndex,
                      value.mergeFlag, century, -1, 0);
  }
  if (century != 1) return;
  // A missing date-of-issue field counts as one without values; no empty
  // field is added to the list for the test.
  bool early = true;
  if (const LexField* issue = list.find(4))
    for (const LexFieldValue& v : issue->values)
      if (v.text.empty() || v.date < 1 || v.date > 2459123) early = false;
  if (!early) return;
  const std::u16string region = korRegionName(t.substr(7, 2));
  if (!region.empty()) LexFieldList::addDerivedValue(list, 6, value.sourceField, value, region, "{TEXT}");
}

void checkKwtPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data) {
  const std::u16string t = value.text;
  if (t.size() != 12 || !allDigits(t, 0, 12)) {
    setStatus(value.status, 15);
    return;
  }
  if (data.isProcessAuth) {
    raiseStatus(value.status, kwtCheckDigit(UncheckedWStrToUtf8(t)) == ruleDigitValue(t[11]) ? 1 : 10);
    checkPersonalNumberCheckDigit(list, value, t.substr(11, 1));
  }
  derivedDate(list, value, data, t.substr(1, 6), "{YEAR_DD}{MONTH_DD}{DAY}", false, false, true);
}

void checkQatPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data) {
  if (!data.isProcessAuth) return;
  const std::u16string t = value.text;
  if (t.size() != 11 || !allDigits(t, 0, 11)) {
    setStatus(value.status, 15);
    return;
  }
  const int32_t day = derivedDate(list, value, data, t.substr(1, 2), "{YEAR_DD}", true, false, false);
  if (value.status == 12) return;
  const int32_t y = yearOfDay(day);
  if (t[0] == u'2')
    setStatus(value.status, y >= 1900 && y <= 1999 ? 1 : 12);
  else if (t[0] == u'3')
    setStatus(value.status, y >= 2000 ? 1 : 12);
  else
    setStatus(value.status, 12);
}

}  // namespace Lex

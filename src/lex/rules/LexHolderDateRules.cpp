// Numbers tied to the holder's dates: the Polish personal number with its
// sex and date of birth, the Albanian decade-and-year prefix and the Chinese
// age-class mark.
#include <algorithm>
#include <ctime>

#include "common/dates/DateUtils.h"
#include "common/text/UtfConvert.h"
#include "lex/rules/LexPersonalNumbers.h"

namespace Lex {

void checkPesel(LexFieldList& list, LexFieldValue& value, LexDataMT& data) {
  const std::u16string c = pn::trimmed(value.text);
  if (c.size() != 11 || !pn::allDigits(c)) {
    setStatus(value.status, 15);
    return;
  }
  if (data.isProcessAuth) {
    const int32_t sum = weightedDigitSum(c.substr(0, 10), {1, 3, 7, 9, 1, 3, 7, 9, 1, 3});
    const int32_t check = sum % 10 == 0 ? 0 : 10 - sum % 10;
    if (check != ruleDigitValue(c[10]))
      setStatus(value.status, 10);
    else if (value.status <= 0)
      setStatus(value.status, 1);
  }
  const std::u16string sex = ruleDigitValue(c[9]) % 2 == 1 ? u"M" : u"F";
  // A source that already has a sex value gets it compared, not a second one
  // that would compete with the value read from the document.
  if (pn::companion(list, 12, value)) {
    checkSexMF(list, sex, value);
  } else {
    const int32_t kind = value.containerType, page = value.pageIndex;
    const uint8_t mergeFlag = value.mergeFlag;
    TDocVisualExtendedField* source = value.sourceField;
    LexField& field = list[LexField::findOrAdd(list, 12)];
    LexFieldValue& added = field.appendValue(kind, page, source);
    added.text = sex;
    added.date = -1;
    added.mask = "{Sex_MF}";
    added.mergeFlag = mergeFlag;
    added.generated = 0;
    added.status = 0;
    added.derived = 1;
  }
  std::u16string date = c.substr(0, 6);
  const int32_t month = static_cast<int32_t>(pn::number(c, 3, 4));
  if (month > 12) {
    const int32_t ordinary = month % 20;
    date[2] = static_cast<char16_t>(u'0' + ordinary / 10);
    date[3] = static_cast<char16_t>(u'0' + ordinary % 10);
  }
  pn::birthDate(list, value, data, date, "{YEAR_DD}{MONTH_DD}{DAY}");
}

void checkAlbNmb(LexFieldList& list, LexFieldValue& value, LexDataMT& data) {
  if (!data.isProcessAuth) return;
  const std::u16string c = pn::trimmed(value.text);
  if (c.size() != 10) return;
  LexFieldValue* birth = pn::companion(list, 5, value);
  if (!birth || birth->date < 1) return;
  const int32_t year = pn::yearOfDay(birth->date);
  const int32_t decade = year / 10;
  const char decadeChar =
      decade >= 190 ? static_cast<char>('A' + (decade - 190)) : static_cast<char>('0' + (decade - 180));
  const std::string prefix = std::string(1, decadeChar) + static_cast<char>('0' + year % 10);
  const bool agrees = pn::utf8(c).compare(0, 2, prefix) == 0;
  for (LexFieldValue* v : {&value, birth}) {
    if (!agrees)
      setStatus(v->status, 12);
    else if (v->status <= 0)
      setStatus(v->status, 1);
  }
}

void validChnAge(LexFieldList& list, LexFieldValue& value) {
  LexFieldValue* birth = pn::companion(list, 5, value);
  LexFieldValue* issue = pn::companion(list, 4, value);
  if (!birth || !issue || birth->date < 1 || issue->date < 1) return;
  const size_t stars = static_cast<size_t>(std::count(value.text.begin(), value.text.end(), u'*'));
  if (stars == 0) return;
  int32_t lowest = 0, highest = 0;
  if (stars == 1 && value.text[0] == u'*') {
    lowest = 11;
    highest = 17;
  } else if (stars == 3 && value.text.compare(0, 3, u"***") == 0) {
    lowest = 18;
    highest = 1 << 30;
  } else {
    raiseStatus(value.status, 12);
    return;
  }
  const std::tm born = dateutils::DaysToTm(static_cast<int32_t>(birth->date));
  const std::tm issued = dateutils::DaysToTm(static_cast<int32_t>(issue->date));
  int32_t age = issued.tm_year - born.tm_year;
  if (issued.tm_mon < born.tm_mon || (issued.tm_mon == born.tm_mon && issued.tm_mday < born.tm_mday)) --age;
  const int32_t verdict = age >= lowest && age <= highest ? 1 : 12;
  for (LexFieldValue* v : {&value, birth, issue}) raiseStatus(v->status, verdict);
}

}  // namespace Lex

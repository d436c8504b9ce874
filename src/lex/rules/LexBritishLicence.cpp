// The 16-character British driving-licence number against the holder's
// surname, initials, birth date and sex, and the titles stripped from the
// holder's names on the way.
#include <algorithm>
#include <cstring>
#include <vector>

#include "common/dates/DateUtils.h"
#include "common/text/UtfConvert.h"
#include "lex/LexRules.h"
#include "lex/rules/LexDateRules.h"
#include "lex/rules/LexNumberRules.h"

namespace Lex {

using namespace numberrules;

namespace {

struct TitleSex {
  const char16_t* title;
  const char16_t* sex;  // null: the title implies none
};
// In ascending order of the title text.
constexpr TitleSex kTitles[] = {
    {u"DR ", nullptr}, {u"LADY ", u"F"}, {u"MISS ", u"F"}, {u"MR ", u"M"},
    {u"MRS ", u"F"},   {u"MS ", u"F"},   {u"PROFF ", nullptr}, {u"REV ", nullptr},
};

}  // namespace

void stripTitle(LexFieldValue* sex, LexFieldValue* name, std::u16string& text) {
  for (const TitleSex& entry : kTitles) {
    const std::u16string title = entry.title;
    if (text.compare(0, title.size(), title) != 0) continue;
    text.erase(0, title.size());
    if (name) name->text = text;
    if (sex && entry.sex) raiseStatus(sex->status, sex->text == entry.sex ? 1 : 15);
    return;
  }
}

void stripNameTitles(LexFieldList& list, std::u16string& surname, std::u16string& givenNames, int32_t kind) {
  LexFieldValue* surnameValue = firstOfKind(list, 8, kind);
  LexFieldValue* givenValue = firstOfKind(list, 9, kind);
  LexFieldValue* sexValue = firstOfKind(list, 12, kind);
  surname = surnameValue ? surnameValue->text : std::u16string();
  givenNames = givenValue ? givenValue->text : std::u16string();
  if (!givenNames.empty())
    stripTitle(sexValue, givenValue, givenNames);
  else
    stripTitle(sexValue, surnameValue, surname);
}

void checkGbrPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data) {
  const std::u16string t = value.text;
  const size_t n = t.size();
  std::u16string sex;
  if (n == 16) {
    sex = Utf8ToWStr(sexFromMonthCode(UncheckedWStrToUtf8(t.substr(6, 2))));
    if (!sex.empty()) LexFieldList::addDerivedValue(list, 12, nullptr, value, sex, "{Sex_MF}");
  }
  std::u16string surname, given;
  stripNameTitles(list, surname, given, value.containerType);
  if (n < 16 || sex.empty()) {
    if (n != 8) raiseStatus(value.status, 15);
    return;
  }
  setStatus(value.status, 15);
  if (!surname.empty()) {
    std::u16string s;
    for (char16_t c : surname)
      if (c != u' ' && c != u'\'' && c != u'-') s += c;
    if (s.compare(0, 3, u"MAC") == 0) s.erase(1, 1);
    while (s.size() < 5) s += u'9';
    if (s.substr(0, 5) != t.substr(0, 5)) return;
  }
  const LexFieldValue* birth = firstOfKind(list, 5, value.containerType);
  if (!birth || !birth->sourceField) return;
  const TDocVisualExtendedField* source = birth->sourceField;
  if (!source->Buf_Text || source->Buf_Length <= 0 || !source->FieldMask) return;
  std::string text(source->Buf_Text, strnlen(source->Buf_Text, source->Buf_Length));
  std::string output;
  int32_t century = -1;
  int64_t day = -1;
  const int32_t lcid = static_cast<int32_t>(static_cast<uint32_t>(source->FieldType) >> 16);
  if (convertDate::verifyDate(text, source->FieldMask, 5, output, century, day, data, lcid, source) != 0 || day <= 0)
    return;
  const std::tm date = dateutils::DaysToTm(static_cast<int32_t>(day));
  const int32_t y = date.tm_year + 1900, m = date.tm_mon + 1, d = date.tm_mday;
  if (!isRuleDigit(t[5]) || ruleDigitValue(t[5]) != y % 100 / 10) return;
  std::u16string e{static_cast<char16_t>(u'0' + m / 10), static_cast<char16_t>(u'0' + m % 10)};
  if (sex == u"F") e[0] = static_cast<char16_t>(e[0] + 5);
  if (e != t.substr(6, 2)) return;
  const std::u16string dd{static_cast<char16_t>(u'0' + d / 10), static_cast<char16_t>(u'0' + d % 10)};
  if (dd != t.substr(8, 2)) return;
  if (!isRuleDigit(t[10]) || ruleDigitValue(t[10]) != y % 10) return;
  bool initials = false;
  if (!given.empty()) {
    std::replace(given.begin(), given.end(), u'^', u' ');
    std::vector<std::u16string> words;
    size_t start = 0;
    for (;;) {
      const size_t at = given.find(u' ', start);
      words.push_back(given.substr(start, at == std::u16string::npos ? std::u16string::npos : at - start));
      if (at == std::u16string::npos) break;
      start = at + 1;
    }
    // A missing word is written "9"; an empty word matches nothing.
    const auto initialMatches = [&](size_t k, char16_t written) {
      if (k >= words.size()) return written == u'9';
      return !words[k].empty() && words[k][0] == written;
    };
    initials = initialMatches(0, t[11]) && initialMatches(1, t[12]);
  } else {
    initials = t.substr(11, 2) == u"99";
  }
  if (initials && isRuleDigit(t[13])) setStatus(value.status, 1);
}

}  // namespace Lex

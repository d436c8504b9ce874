// Egyptian national number and marital status.
#include "lex/rules/LexEgyptianRules.h"
#include "lex/rules/LexRuleText.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "common/text/StringUtils.h"
#include "common/text/UtfConvert.h"
#include "lex/rules/LexNationalDates.h"

namespace Lex {
namespace {

bool marked(const LexFieldValue& value, const char* rule) {
  return std::find(value.rules.begin(), value.rules.end(), rule) != value.rules.end();
}

// Checks the sex values of the source's type (1 equal, 12 not), or appends
// the letter when there is none: checked (1) when the national number itself
// is checked, else unchecked (0).
void checkOrAddSex(LexFieldTable& table, const std::u16string& letter, const LexFieldValue& source) {
  if (LexField* sex = table.find(12)) {
    bool checked = false;
    for (LexFieldValue& value : sex->values) {
      if (value.containerType != source.containerType) continue;
      value.status = std::max(value.status, value.text == letter ? 1 : 12);
      checked = true;
    }
    if (checked) return;
  }
  table.addValueFrom(12, source.sourceField, source, letter, "{Sex_MF}");
  LexFieldValue& added = table.find(12)->values.back();
  added.generated = 1;
  added.status = source.status == 1 ? 1 : 0;
}

void readNationalNumber(LexFieldTable& table, LexDataMT& runContext, int32_t key, size_t index) {
  const int32_t plain = FieldTypeOfWord(key);
  LexFieldValue source = table.find(plain)->values[index];
  const auto setStatus = [&](int32_t status) { table.find(plain)->values[index].status = status; };
  const std::u16string number = trimToAlphanumerics(source.text);
  if (number.size() != 14) return setStatus(12);
  for (char16_t c : number)
    if (!StringUtils::IsDigitChar(static_cast<char>(c & 0xFF))) return setStatus(12);
  const std::string date = UncheckedWStrToUtf8(number.substr(1, 6));
  const int32_t before = source.status;
  const int64_t day = addOrCheckDateValue(5, table, date, "{YEAR_DD}{MONTH_DD}{DAY}", source, runContext, true);
  setStatus(source.status);
  if (source.status == before) {
    if (LexField* births = table.find(5)) {
      for (LexFieldValue& birth : births->values) {
        if (birth.containerType != source.containerType || birth.status == 0) continue;
        if (birth.status == 1) {
          if (LexField* national = table.find(MakeFieldTypeWord(5, LcidOfWord(key))))
            for (LexFieldValue& v : national->values)
              if (v.containerType == source.containerType) {
                v.status = 1;
                break;
              }
          continue;
        }
        LexFieldValue replaced;
        replaced.sourceField = birth.sourceField;
        replaced.containerType = birth.containerType;
        replaced.mergeFlag = birth.mergeFlag;
        replaced.pageIndex = birth.pageIndex;
        replaced.text = UncheckedUtf8ToWStr(date);
        replaced.date = day;
        replaced.mask = runContext.getDateFormat(false);
        birth = replaced;
      }
    }
  }
  const char16_t sexDigit = number[12];
  checkOrAddSex(table, (sexDigit - u'0') % 2 == 1 ? u"M" : u"F", source);
}

}  // namespace

void makeEgyptianDateOfBirth(LexFieldTable& table, LexDataMT& runContext) {
  for (int32_t key : getRuleFieldTypes(runContext, "MAKE_EGY_DOB")) {
    if (!table.find(key) || !table.find(FieldTypeOfWord(key))) continue;
    for (size_t i = 0; i < table.find(FieldTypeOfWord(key))->values.size(); ++i)
      if (marked(table.find(FieldTypeOfWord(key))->values[i], "MAKE_EGY_DOB"))
        readNationalNumber(table, runContext, key, i);
  }
}

void translitEgyptianMaritalStatus(LexFieldTable& table, LexDataMT& runContext) {
  static const std::map<std::u16string, std::u16string> kStatuses = {
      {u"\u0623\u0646\u0633\u0629", u"Single"},       {u"\u0627\u0646\u0633\u0629", u"Single"},
      {u"\u0639\u0632\u0628", u"Single"},             {u"\u0627\u0639\u0632\u0628", u"Single"},
      {u"\u0623\u0639\u0632\u0628", u"Single"},       {u"\u0639\u0627\u0632\u0628", u"Single"},
      {u"\u0623\u0639\u0632\u0628\u0629", u"Single"}, {u"\u0623\u0631\u0645\u0644", u"Widower"},
      {u"\u0623\u0631\u0645\u0644\u0629", u"Widower"}, {u"\u0627\u0631\u0645\u0644\u0647", u"Widow"},
      {u"\u0627\u0631\u0645\u0644\u0629", u"Widow"},  {u"\u0645\u0637\u0644\u0642", u"Divorced"},
      {u"\u0645\u0637\u0644\u0642\u0647", u"Divorced"}, {u"\u0645\u0637\u0644\u0642\u0629", u"Divorced"},
      {u"\u0645\u062a\u0632\u0648\u062c", u"Married"}, {u"\u0645\u062a\u0632\u0648\u062c\u0629", u"Married"}};
  for (int32_t key : getRuleFieldTypes(runContext, "TRANSLIT_EGY_MS")) {
    const int32_t plain = FieldTypeOfWord(key);
    if (LcidOfWord(key) == 0 || !table.find(key) || table.find(plain)) continue;
    const std::vector<LexFieldValue> values = table.find(key)->values;
    for (const LexFieldValue& value : values) {
      if (!marked(value, "TRANSLIT_EGY_MS") || value.text.empty()) continue;
      const auto english = kStatuses.find(value.text);
      if (english == kStatuses.end()) continue;
      table.addValueFrom(plain, value.sourceField, value, english->second, "{TEXT}");
      table.find(plain)->values.back().generated = 1;
      runContext.registerGeneratedType(key, plain);
    }
  }
}

}  // namespace Lex

// The lexical merge of one chip text-field container.
#include "LexChipRun.h"

#include <set>

#include "LexFixture.h"
#include "LexSubFields.h"
#include "common/dates/DateUtils.h"
#include "common/text/UtfConvert.h"

ChipMergeSummary MergeChipContainer(const TResultContainer* chip) {
  ChipMergeSummary summary;
  if (!chip || !chip->buffer) return summary;
  summary.resultType = chip->result_type;
  summary.sourceFields = reinterpret_cast<const TDocVisualExtendedInfo*>(chip->buffer)->nFields;
  CLex lex;
  lex.process(653, nullptr, lextest::kConfiguration, nullptr, nullptr);
  if (lex.process(205, nullptr, nullptr, nullptr, nullptr) != 0) return summary;
  TResultContainerList input{1, const_cast<TResultContainer*>(chip)};
  TResultContainerList* out = nullptr;
  summary.merged = lex.process(651, &input, nullptr, &out, nullptr) == lextest::kRunAnswer;
  std::set<int32_t> words;
  for (const LexField& field : lex.lastWorkingList()) {
    ++summary.fields;
    summary.oneFieldPerWord &= words.insert(field.fieldType).second;
    summary.oneChipValuePerField &= field.values.size() == 1 && field.values[0].containerType == 102;
    // Values the generation rules derived from DG1 values are no references.
    if (!field.values.empty() && !field.values[0].generated && field.values[0].sourceField &&
        field.values[0].sourceField->Origin.OriginDG == 1) {
      ++summary.fromDg1;
      summary.dg1AreReferences &= field.chipReference == 0;
    }
    const int32_t type = FieldTypeOfWord(field.fieldType);
    if ((type == 8 || type == 25) && !field.values.empty()) summary.surname = field.values[0].text;
  }
  return summary;
}

ChipSessionSummary MergeChipSession(const TResultContainer* chip, int year, int month, int day) {
  ChipSessionSummary summary;
  if (!chip || !chip->buffer) return summary;
  const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(chip->buffer);
  for (uint32_t i = 0; i < info->nFields; ++i)
    if (info->pArrayFields[i].wFieldType == 327 && info->pArrayFields[i].Buf_Text)
      summary.rawIssuer = Utf8ToWStr(info->pArrayFields[i].Buf_Text);
  lextest::LoadRuleSubFields();
  static int y, m, d;
  y = year, m = month, d = day;
  dateutils::setTodayClock([] {
    std::tm t{};
    t.tm_year = y - 1900, t.tm_mon = m - 1, t.tm_mday = d;
    return t;
  });
  CLex lex;
  lex.process(653, nullptr, lextest::kConfiguration, nullptr, nullptr);
  if (lex.process(205, nullptr, nullptr, nullptr, nullptr) != 0) return summary;
  lex.process(655, nullptr, R"({"processParam": {"dateFormat": "dd.mm.yyyy"}})", nullptr, nullptr);
  // A given name of Chinese characters that no code page covers, LCID 0.
  lextest::TextFields chinese(102, 0, {{9, "\xE4\xB8\xAD\xE6\x96\x87\xE5\x90\x8D\xE5\xAD\x97", "", 11}});
  lextest::Containers input;
  input.add(*chip).add(chinese.container());
  TResultContainerList* out = nullptr;
  summary.merged = lex.process(651, input.list(), nullptr, &out, nullptr) == lextest::kRunAnswer;
  summary.chineseDropped = true;
  for (const LexField& field : lex.lastWorkingList()) {
    const int32_t type = FieldTypeOfWord(field.fieldType);
    for (const LexFieldValue& value : field.values) {
      if (value.sourceField == &chinese.field(0)) summary.chineseDropped = false;
    }
    if (field.fieldType == 327) {
      summary.issuerValues = field.values.size();
      if (!field.values.empty()) summary.issuer = field.values[0].text;
    }
    if ((field.fieldType == 329 || field.fieldType == 330) && !field.values.empty()) {
      const LexFieldValue& v = field.values[0];
      (field.fieldType == 329 ? summary.validFrom : summary.validTo) = v.text;
      (field.fieldType == 329 ? summary.validFromDay : summary.validToDay) = v.date;
      summary.datesHaveNoSource &= v.sourceField == nullptr && v.containerType == 102;
    }
    // Values the generation rules derived from DG1 values are no references.
    if (!field.values.empty() && !field.values[0].generated && field.values[0].sourceField &&
        field.values[0].sourceField->Origin.OriginDG == 1) {
      ++summary.fromDg1;
      summary.dg1AreReferences &= field.chipReference == 0;
    }
  }
  dateutils::setTodayClock(nullptr);
  lextest::UnloadRuleSubFields();
  return summary;
}

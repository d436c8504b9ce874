// Age at issue (command 661).
#include "lex/LexAgeAtIssue.h"

#include <json/writer.h>

#include "common/log/function_scope.h"
#include "common/text/UtfConvert.h"
#include "lex/CLex.h"
#include "lex/LexRules.h"
#include "lex/run/LexConversion.h"
#include "results/result_container.h"

namespace Lex {

namespace {

TDocVisualExtendedField* firstOfWord(const TDocVisualExtendedInfo& info, uint32_t word) {
  for (uint32_t i = 0; i < info.nFields && info.pArrayFields; ++i)
    if (info.pArrayFields[i].FieldType == word) return &info.pArrayFields[i];
  return nullptr;
}

int32_t decimalOf(const std::u16string& text) {
  const std::string digits = UncheckedWStrToUtf8(text);
  return readLeadingInt(digits);
}

}  // namespace

void addDateValue(TDocVisualExtendedField* source, int32_t kind, int32_t pageIndex, LexDataMT& data,
                  LexField& field) {
  field.values.clear();
  if (!source || !source->Buf_Text || source->Buf_Length <= 0 || !source->FieldMask) return;
  std::u16string text;
  getNormalizedFieldText(*source, text);
  if (text.empty()) return;
  LexFieldValue value;
  value.sourceField = source;
  value.containerType = kind;
  value.text = text;
  value.date = -1;
  value.mask = source->FieldMask;
  value.pageIndex = pageIndex;
  field.values.push_back(std::move(value));
  process::loadField::fieldsConvertion::convertDate(field, data);
  if (field.values.empty() || field.values.front().date <= 0) field.values.clear();
}

int32_t ageAtIssue(CLex& module, const TResultContainerList* input) {
  common::log::function_scope fs_("Lex::ageAtIssue");
  if (!module.isInit()) module.init(input);
  LexDataMT& data = module.data();
  LexField birth;
  birth.fieldType = 5;
  LexField issue;
  issue.fieldType = 4;
  std::string sex;
  bool sexKnown = false;
  const std::set<int32_t>& supported = module.config().supportedContainerTypes;
  for (uint32_t c = 0; input && input->List && c < input->Count; ++c) {
    const TResultContainer& container = input->List[c];
    if (!supported.count(static_cast<int32_t>(container.result_type)) || !container.buffer) continue;
    const auto& info = *reinterpret_cast<const TDocVisualExtendedInfo*>(container.buffer);
    if (info.nFields == 0) continue;
    const int32_t kind = static_cast<int32_t>(container.result_type);
    const int32_t page = static_cast<int32_t>(container.page_idx);
    if (birth.values.empty()) addDateValue(firstOfWord(info, 5), kind, page, data, birth);
    if (issue.values.empty()) addDateValue(firstOfWord(info, 4), kind, page, data, issue);
    if (!sexKnown) {
      const TDocVisualExtendedField* f = firstOfWord(info, 12);
      if (f && f->Buf_Text && f->Buf_Text[0] != '\0') {
        sex = f->Buf_Text;
        sexKnown = true;
      }
    }
  }
  Json::Value answer(Json::objectValue);
  if (!birth.values.empty() && !issue.values.empty()) {
    const LexFieldValue atIssue = ageAtDate(birth, issue, false);
    if (!atIssue.text.empty()) answer["ageAtIssue"] = decimalOf(atIssue.text);
    const LexFieldValue today = ageToday(birth);
    if (!today.text.empty()) answer["age"] = decimalOf(today.text);
  }
  if (sexKnown) answer["sex"] = sex;
  if (!answer.empty()) {
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "   ";
    data.outputText = Json::writeString(writer, answer) + "\n";
  }
  return 0;
}

}  // namespace Lex

// The lexical merge of one chip text-field container.
#include "LexChipRun.h"

#include <set>

#include "LexFixture.h"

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
    if (!field.values.empty() && field.values[0].sourceField && field.values[0].sourceField->Origin.OriginDG == 1) {
      ++summary.fromDg1;
      summary.dg1AreReferences &= field.chipReference == 0;
    }
    const int32_t type = FieldTypeOfWord(field.fieldType);
    if ((type == 8 || type == 25) && !field.values.empty()) summary.surname = field.values[0].text;
  }
  return summary;
}

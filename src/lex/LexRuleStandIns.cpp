// The per-field rules of the merge whose tables the module does not have yet.
#include "lex/LexRuleStandIns.h"

#include <exception>

#include "common/log/function_scope.h"
#include "lex/rules/LexChipMerge.h"

namespace Lex {

int32_t frenchNameRule(const TDocVisualExtendedField&, LexFieldList&, const LexTextTable&) { return 1; }

int32_t chipFieldRule(TDocVisualExtendedField& field, LexFieldList& list, int32_t pageIndex, LexTextTable& texts,
                      std::u16string& text, const Json::Value& documentParameters, const LexDataJson& config,
                      LexDataMT& data) {
  try {
    return mergeChipField(field, list, pageIndex, texts, text, documentParameters, config, data) ? 1 : 0;
  } catch (const std::exception& error) {
    common::log::function_scope fs_("Lex::mergeChipField");
    fs_.log("Exception: {}", std::string(error.what()));
  }
  return 0;
}

int32_t licenceCategoryRule(const TDocVisualExtendedField&, LexFieldList&, const LexDataJson&, LexDataMT&, int32_t,
                            bool) {
  return 0;
}

bool colourVerdict(const TDocVisualExtendedField&, const Json::Value&, int32_t&) { return false; }

}  // namespace Lex

// The per-field rules the merge consults; a rule that fails leaves the field
// to the merge.
#include "lex/LexRuleStandIns.h"

#include <exception>

#include "common/log/function_scope.h"
#include "lex/rules/LexChipMerge.h"
#include "lex/rules/LexLicenceCategories.h"
#include "lex/rules/LexSpouseSurname.h"

namespace Lex {

int32_t frenchNameRule(TDocVisualExtendedField& field, LexFieldList& list, LexTextTable& texts) {
  try {
    return splitSpouseSurname(field, list, texts) == 0 ? 0 : 1;
  } catch (const std::exception& error) {
    common::log::function_scope fs_("Lex::splitSpouseSurname");
    fs_.log("Exception: {}", std::string(error.what()));
  }
  return 1;
}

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

int32_t licenceCategoryRule(const TDocVisualExtendedField& field, LexFieldList& list, const LexDataJson& config,
                            LexDataMT& data, int32_t pageIndex, bool lowProbability) {
  try {
    return parseCategoryDateLines(field, list, config, data, pageIndex, lowProbability) ? 1 : 0;
  } catch (const std::exception& error) {
    common::log::function_scope fs_("Lex::parseCategoryDateLines");
    fs_.log("Exception: {}", std::string(error.what()));
  }
  return 0;
}

}  // namespace Lex

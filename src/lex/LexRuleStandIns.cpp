// The per-field rules of the merge whose tables the module does not have yet.
#include "lex/LexRuleStandIns.h"

namespace Lex {

int32_t frenchNameRule(const TDocVisualExtendedField&, LexFieldList&, const LexTextTable&) { return 1; }

int32_t chipFieldRule(const TDocVisualExtendedField&, LexFieldList&, int32_t, const LexTextTable&,
                      const std::u16string&, const Json::Value&, const LexDataJson&, LexDataMT&) {
  return 0;
}

int32_t licenceCategoryRule(const TDocVisualExtendedField&, LexFieldList&, const LexDataJson&, LexDataMT&, int32_t,
                            bool) {
  return 0;
}

void checkMaskFixedCharacters(TDocVisualExtendedField&, std::u16string&) {}

bool colourVerdict(const TDocVisualExtendedField&, const Json::Value&, int32_t&) { return false; }

}  // namespace Lex

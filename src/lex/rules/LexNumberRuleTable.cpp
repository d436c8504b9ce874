// The handlers of the Mexican, Korean, Gulf, Mauritian and licence rules
// bound to their names in the named-rule table.
#include <cstring>

#include "lex/rules/LexNumberRules.h"

namespace Lex {

void bindNumberRules(LexCheckRules& rules) {
  using Handler = void (*)(LexFieldList&, LexFieldValue&, LexDataMT&);
  static const std::pair<const char*, Handler> kBindings[] = {
      {"CHECK_GBR_PN", checkGbrPN}, {"CHECK_KOR", checkKorPN},       {"CHECK_MEX_PN", checkMexPN},
      {"CHECK_MEX_VK", checkMexVK}, {"CHECK_ARE_PN", checkArePN},    {"CHECK_CAN_PN", checkCanPN},
      {"CHECK_MUS_PN", checkMusPN}, {"CHECK_KWT_PN", checkKwtPN},    {"CHECK_QAT_PN", checkQatPN},
      {"CHECK_USA_PN", checkUsaPN}, {"CHECK_USA_DD", checkUsaDD},
  };
  const auto& names = checkRuleNames();
  for (const auto& [name, handler] : kBindings)
    for (size_t r = 0; r < names.size(); ++r)
      if (std::strcmp(names[r], name) == 0) {
        const Handler bound = handler;
        rules.handlers[r] = [bound](LexCheckCall& call) { bound(call.list, call.value, call.data); };
      }
}

}  // namespace Lex

// Initials checked against the first letters of the visual surname and
// given names.
#include <algorithm>

#include "common/text/StringUtils.h"
#include "lex/rules/LexNumberRules.h"

namespace Lex {

void compInitials(LexFieldList& list, LexDataMT& data) {
  for (int32_t word : getTypeCustomParam(data, "COMP_INITIALS")) {
    if (!list.find(word)) continue;
    const LexFieldValue* surname = numberrules::firstOfKind(list, 8, 17);
    const LexFieldValue* given = numberrules::firstOfKind(list, 9, 17);
    if (!surname || !given || surname->text.empty() || given->text.empty()) return;
    const std::u16string s = StringUtils::ToUpperStringForLcid(surname->text, 0);
    const std::u16string g = StringUtils::ToUpperStringForLcid(given->text, 0);
    for (LexFieldValue& value : list.find(word)->values) {
      if (std::find(value.rules.begin(), value.rules.end(), "COMP_INITIALS") == value.rules.end()) continue;
      if (value.text.size() == 2 && value.text[0] == s[0] && value.text[1] == g[0]) {
        if (value.status <= 0) value.status = 1;
      } else {
        setStatus(value.status, 12);
      }
    }
  }
}

}  // namespace Lex

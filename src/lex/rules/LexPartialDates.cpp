// Values holding part of a date (a year, a month, a shortened year) found in
// the text of the full date they belong to, or of the values of the same
// field type.
#include <algorithm>

#include "lex/rules/LexNumberRules.h"

namespace Lex {

namespace {

bool carries(const LexFieldValue& value, const std::string& name) {
  return std::find(value.rules.begin(), value.rules.end(), name) != value.rules.end();
}

}  // namespace

void applyPartialDateRules(LexFieldList& list, LexDataMT& data) {
  for (const std::string name : {"COMP_YEAR", "COMP_MONTH", "COMP_PART_YEAR"}) {
    for (int32_t word : getTypeCustomParam(data, name)) {
      if (!list.find(word)) continue;
      const int32_t type = FieldTypeOfWord(word);
      const bool sameType = type != 667 && type != 671 && type != 668;
      const int32_t referenceWord = type == 668 ? 3 : sameType ? type : 5;
      if (!list.find(referenceWord)) continue;
      const size_t count = list.find(word)->values.size();
      for (size_t i = 0; i < count; ++i) {
        LexFieldValue& r = list.find(word)->values[i];
        if (!carries(r, name)) continue;
        LexField& reference = *list.find(referenceWord);
        for (size_t k = 0; k < reference.values.size(); ++k) {
          LexFieldValue& s = reference.values[k];
          std::u16string c;
          if (sameType) {
            if (carries(s, name)) continue;
            c = numberrules::sourceText(r);
            if (c.empty()) continue;
          } else {
            c = r.text;
          }
          // A match verifies both sides by raising them to 1, so a value keeps
          // any failure it already carries: marking the match in the lowest
          // status bit instead would turn a wrong check digit (10) into an
          // impossible date (11) and a failed check (12) into a disagreement
          // of one source (13), losing what the earlier check found.
          const bool match = !s.text.empty() && !c.empty() && s.text.find(c) != std::u16string::npos;
          raiseStatus(r.status, match ? 1 : 12);
          raiseStatus(s.status, match ? 1 : 12);
        }
      }
    }
  }
}

}  // namespace Lex

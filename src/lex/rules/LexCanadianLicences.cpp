// Canadian driving-licence numbers of five provinces against the holder's
// surname, given names and birth date. The province comes from the captions
// of the recognised Canadian documents.
#include "common/text/StringUtils.h"
#include "common/text/UtfConvert.h"
#include "lex/rules/LexNumberRules.h"

namespace Lex {

using namespace numberrules;

void checkCanPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data) {
  if (!data.isProcessAuth) return;
  const std::string province = captionName(
      data, "Canada", {"Manitoba", "Nova Scotia", "Ontario", "Quebec", "Newfoundland and Labrador"});
  if (province.empty()) return;
  int64_t counter = 0;
  if (province == "Nova Scotia" || province == "Manitoba") {
    const bool manitoba = province == "Manitoba";
    const std::u16string raw = sourceText(value);
    if (raw.empty()) return;
    const std::u16string t =
        Utf8ToWStr(StringUtils::RemoveRegexChars(UncheckedWStrToUtf8(raw), manitoba ? "*" : ""));
    if (t.size() < 12 || (!manitoba && t.size() == 12)) {
      setStatus(value.status, 12);
      return;
    }
    if (!manitoba) {
      compareNameSegment(list, value, 8, t.substr(0, 5), 0, counter, u' ', true);
      const size_t from = static_cast<size_t>(5 - std::min<int64_t>(counter, 5));
      derivedDate(list, value, data, t.substr(from, 6), "{DAY}{MONTH_DD}{YEAR_DD}", false, false, true);
      raiseStatus(value.status, 1);
      return;
    }
    compareNameSegment(list, value, 8, t.substr(0, 5), 0, counter, u'*', false);
    if (value.status != 12) compareNameSegment(list, value, 9, t.substr(5, 1), 0, counter, u' ', false);
    if (value.status == 12 || !list.find(9)) return;
    const LexFieldValue* given = firstOfKind(list, 9, value.containerType);
    const size_t space = given ? given->text.find(u' ') : std::u16string::npos;
    if (given && space != std::u16string::npos && space + 1 < given->text.size()) {
      compareNameSegment(list, value, 9, t.substr(6, 1), space + 1, counter, u' ', false);
      if (value.status == 12 && t[6] == u'*') setStatus(value.status, 1);
      return;
    }
    if (t[6] != u'*') raiseStatus(value.status, 12);
    return;
  }
  const std::u16string t = value.text;
  if (t.size() < 10) {
    setStatus(value.status, 12);
    return;
  }
  compareNameSegment(list, value, 8, t.substr(0, 1), 0, counter, u' ', false);
  if (province == "Ontario") return;
  if (province == "Quebec")
    derivedDate(list, value, data, t.substr(5, 6), "{DAY}{MONTH_DD}{YEAR_DD}", false, false, true);
  else
    derivedDate(list, value, data, t.substr(1, 6), "{YEAR_DD}{MONTH_DD}{DAY}", false, false, true);
  raiseStatus(value.status, 1);
}

}  // namespace Lex

/*
 * Rewrites the symbol codes of a recognised field in place, changing only their letter case.
 * ConvertFieldCase walks the lines and picks the case for each symbol, and Converted then maps the
 * symbol's candidate codes by the language looked up once for the field.
 */
#include "results/text_field_case.h"

#include <algorithm>

#include "common/locale/LcidLocale.h"
#include "common/text/StringUtils.h"
#include "results/records/visual_field_records.h"

namespace {

uint32_t Converted(uint32_t code, bool upper, int32_t lcid, locale_t lower) {
  if (code > 0xFFFF) return code;
  const auto c = static_cast<char16_t>(code);
  return upper ? StringUtils::ToUpperForLcid(c, lcid) : static_cast<char16_t>(towlower_l(c, lower));
}

}  // namespace

void ConvertFieldCase(TDocVisualExtendedField& field, int32_t mode) {
  if (mode < 1 || mode > 3 || field.StringsCount <= 0 || !field.StringsResult) return;
  const int32_t lcid = field.wLCID;
  const locale_t lower = common::locale::CtypeLocaleForLcid(lcid);
  for (int32_t s = 0; s < field.StringsCount; ++s) {
    TStringResultSDK& line = field.StringsResult[s];
    if (!line.StringResult) continue;
    uint32_t previous = 0;
    for (uint32_t i = 0; i < line.SymbolsCount; ++i) {
      TSymbolResult& symbol = line.StringResult[i];
      const uint32_t first = symbol.ListOfCandidates[0].SymbolCode;
      // In mode 3 "ab cd" becomes "Ab Cd"; the start of a line counts as the start of a word.
      const bool upper = mode == 1 || (mode == 3 && (i == 0 || previous == ' ' || previous == '^'));
      // The cap keeps the loop within the four candidate slots when the stored count is larger.
      const uint32_t count = std::min<uint32_t>(symbol.CandidatesCount, 4);
      for (uint32_t k = 0; k < count; ++k)
        symbol.ListOfCandidates[k].SymbolCode = Converted(symbol.ListOfCandidates[k].SymbolCode, upper, lcid, lower);
      previous = first;
    }
  }
}

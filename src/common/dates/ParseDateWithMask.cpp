// dateutils::ParseDateWithMask: the mask compiled by the field-mask compiler,
// its tokens' roles from the sub-field table.
#include <cstring>
#include <regex>

#include "common/dates/DateUtils.h"
#include "common/dates/MaskDateParser.h"
#include "dochelpers/masks/field_mask.h"
#include "results/sub_fields.h"

namespace dateutils {

int32_t ParseDateWithMask(const std::string& text, const std::string& mask, int32_t& day,
                          int32_t& month, int32_t& year, bool& fillerReplaced,
                          bool& monthDefaulted, int32_t lcid) {
  // The mask's tokens are captions of the sub-field table, loaded once.
  SubFieldsTable::Load(nullptr);
  DateSubField definition;
  auto subField = [&definition](int32_t index) -> const DateSubField* {
    if (index < 0 || static_cast<size_t>(index) >= SubFieldsTable::Count()) return nullptr;
    const TOCR_VisualSubField& entry = SubFieldsTable::Entries()[index];
    definition.role = static_cast<int32_t>(entry.sfFieldType & 0xFFFF);
    definition.lcid = static_cast<int32_t>(entry.sfFieldType >> 16);
    definition.alternatives.clear();
    for (uint32_t i = 0; entry.sfEnumList != nullptr && i < entry.sfEnumCount; ++i) {
      const char* value = entry.sfEnumList[i].text;
      definition.alternatives.emplace_back(value, strnlen(value, sizeof(entry.sfEnumList[i].text)));
    }
    return &definition;
  };
  try {
    return ParseDateWithTokens(text, mask, GetMaskTokenTable(mask), subField, day, month, year,
                               fillerReplaced, monthDefaulted, lcid);
  } catch (const std::regex_error&) {
    // A sub-field whose pattern does not compile, or a search too complex
    // for the regex engine: the text does not fit the mask.
    return kParseNoFit;
  }
}

}  // namespace dateutils

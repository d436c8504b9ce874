// Field-type and language filters; field texts as JSON.
#include "dochelpers/fields/field_filters.h"

#include <json/json.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Matches a recognised field's (type, LCID) pairs against filter lists, and writes field texts
// into a JSON object. The filter tests each list on its own and then combines the answers, while
// the JSON writer walks the record array without changing it. Neither keeps state, so they can be
// called in any order.
bool contains(const std::vector<int32_t>& list, int32_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

bool PassesFieldFilters(const std::vector<int32_t>& fieldTypes, const std::vector<int32_t>& lcids,
                        const std::vector<int32_t>& ignoredLcids,
                        const std::set<std::pair<int32_t, int32_t>>& fieldPairs) {
  // Type and language may be satisfied by different pairs: pairs (1, 10) and (2, 20) pass types
  // {1} with LCIDs {20}.
  const bool typeOk = fieldTypes.empty() || std::any_of(fieldPairs.begin(), fieldPairs.end(), [&](const auto& p) {
                        return contains(fieldTypes, p.first);
                      });
  const bool lcidOk = lcids.empty() || std::any_of(fieldPairs.begin(), fieldPairs.end(), [&](const auto& p) {
                        return contains(lcids, p.second);
                      });
  if (ignoredLcids.empty()) return typeOk && lcidOk;
  // One LCID outside the ignore list is enough: LCIDs 10 and 20 with ignore list {10} still pass
  // through 20.
  const bool someKept = std::any_of(fieldPairs.begin(), fieldPairs.end(),
                                    [&](const auto& p) { return !contains(ignoredLcids, p.second); });
  return someKept && typeOk && lcidOk;
}

int32_t FieldTextsToJson(const TDocVisualExtendedInfo& fields, Json::Value& out) {
  if (fields.pArrayFields == nullptr) return 0;
  for (uint32_t i = 0; i < fields.nFields; ++i) {
    const TDocVisualExtendedField& field = fields.pArrayFields[i];
    // Type 5, LCID 1033 and Reserved2 0 give the key "5-1033|0".
    const std::string key = std::to_string(field.wFieldType) + "-" + std::to_string(field.wLCID) + "|" +
                            std::to_string(field.Reserved2);
    std::string text;
    if (field.Buf_Text != nullptr) {
      // Buf_Length counts the terminator; never read past it.
      const size_t limit = field.Buf_Length > 0 ? static_cast<size_t>(field.Buf_Length) : 0;
      text.assign(field.Buf_Text, strnlen(field.Buf_Text, limit));
    }
    out[key] = text;
  }
  return 0;
}

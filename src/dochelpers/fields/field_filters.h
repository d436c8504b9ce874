// Small helpers around recognised text fields: the field-type and language
// filters of the processing parameters, and the field texts as JSON.
#pragma once

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "results/records/visual_field_records.h"

namespace Json {
class Value;
}

// Whether a field with these (field type, LCID) pairs passes the filters
// "fieldTypesFilter", "lcidFilter" and "lcidIgnoreFilter" (empty lists let
// everything through). With an ignore list, a field passes only when one of
// its LCIDs is not ignored; a field without pairs then never passes.
bool PassesFieldFilters(const std::vector<int32_t>& fieldTypes, const std::vector<int32_t>& lcids,
                        const std::vector<int32_t>& ignoredLcids,
                        const std::set<std::pair<int32_t, int32_t>>& fieldPairs);

// One member per field, "<type>-<lcid>|<Reserved2>" -> the field's text (empty
// without one); a later field with the same key replaces an earlier one.
// Returns 0.
int32_t FieldTextsToJson(const TDocVisualExtendedInfo& fields, Json::Value& out);

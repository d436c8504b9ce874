// JSON form of the lexical analysis' verified-field list.
#pragma once

#include <rapidjson/document.h>

#include "results/json/json_payload_table.h"
#include "results/records/verified_field_records.h"

rapidjson::Value ListVerifiedFieldsToJson(const TListVerifiedFields& list, JsonAllocator& allocator);
// False, reading nothing further, when "Count" is missing or not an
// unsigned 32-bit integer.
bool JsonToListVerifiedFields(const rapidjson::Value& value, TListVerifiedFields& list);
rapidjson::Value VerifiedFieldMapToJson(const TVerifiedFieldMap& entry, JsonAllocator& allocator);
bool JsonToVerifiedFieldMap(const rapidjson::Value& value, TVerifiedFieldMap& entry);

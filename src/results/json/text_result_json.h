// JSON form of the combined text result and its records.
#pragma once

#include <rapidjson/document.h>

#include "results/json/json_payload_table.h"
#include "results/records/text_result_records.h"

rapidjson::Value TextResultToJson(const TTextResult& result, JsonAllocator& allocator);
bool JsonToTextResult(const rapidjson::Value& value, TTextResult& result);
rapidjson::Value TextFieldToJson(const TTextField& field, JsonAllocator& allocator);
bool JsonToTextField(const rapidjson::Value& value, TTextField& field);
rapidjson::Value TextFieldValueToJson(const TTextFieldValue& value, JsonAllocator& allocator);
bool JsonToTextFieldValue(const rapidjson::Value& json, TTextFieldValue& value);
rapidjson::Value TextSymbolToJson(const TTextSymbol& symbol, JsonAllocator& allocator);
rapidjson::Value TextComparisonToJson(const TTextComparison& comparison, JsonAllocator& allocator);
rapidjson::Value TextSourceToJson(const TTextSource& source, JsonAllocator& allocator);
rapidjson::Value RFIDOriginToJson(const TRFIDOrigin& origin, JsonAllocator& allocator);
bool JsonToRFIDOrigin(const rapidjson::Value& value, TRFIDOrigin& origin);

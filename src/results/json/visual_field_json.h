// JSON form of text fields with their lines, symbols and candidates, and of
// the field list that carries them (the MRZ, visual-zone, barcode,
// magnetic-stripe and chip text results).
#pragma once

#include <rapidjson/document.h>

#include "results/json/json_payload_table.h"
#include "results/records/visual_field_records.h"

// With `chipOrigin` the field's place is written as the four chip-origin
// members instead of "FieldRect".
rapidjson::Value VisualFieldToJson(const TDocVisualExtendedField& field, JsonAllocator& allocator,
                                   bool chipOrigin);
// Fills a zero-filled field; false for a value that is not a non-empty object.
bool ReadVisualField(const rapidjson::Value& value, TDocVisualExtendedField& field);

rapidjson::Value StringToJson(const TStringResultSDK& line, JsonAllocator& allocator);
bool ReadString(const rapidjson::Value& value, TStringResultSDK& line);
rapidjson::Value SymbolToJson(const TSymbolResult& symbol, JsonAllocator& allocator);
bool ReadSymbol(const rapidjson::Value& value, TSymbolResult& symbol);

// "nFields", then "pArrayFields" (empty when the array is null).
rapidjson::Value DocVisualExtendedInfoToJson(const TDocVisualExtendedInfo& info, JsonAllocator& allocator,
                                             bool chipOrigin);
// Fields from "pArrayFields", or from "RFID_TEXT_DATA" when that is the
// array; false for a value that is not a non-empty object.
bool JsonToDocVisualExtendedInfo(const rapidjson::Value& value, TDocVisualExtendedInfo& info);

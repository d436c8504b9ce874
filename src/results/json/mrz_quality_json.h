// JSON form of the MRZ print-quality result (result type 7,
// "MRZTestQuality") with its per-line, per-field and per-symbol records.
#pragma once

#include <rapidjson/document.h>

#include "results/json/json_payload_table.h"
#include "results/records/mrz_quality_records.h"

rapidjson::Value DocMRZTestQualityToJson(const TDocMRZTestQuality& quality, JsonAllocator& allocator);
// Reads the members present into the record; at most StrCount (and three)
// lines. False, with no change, for a value that is not a non-empty object.
bool JsonToDocMRZTestQuality(const rapidjson::Value& value, TDocMRZTestQuality& quality);

rapidjson::Value MRZQualityStringToJson(const TMRZQualityString& line, JsonAllocator& allocator);
bool JsonToMRZQualityString(const rapidjson::Value& value, TMRZQualityString& line);
rapidjson::Value MRZQualityFieldToJson(const TMRZQualityField& field, JsonAllocator& allocator);
bool JsonToMRZQualityField(const rapidjson::Value& value, TMRZQualityField& field);
rapidjson::Value MRZQualitySymbolToJson(const TMRZQualitySymbol& symbol, JsonAllocator& allocator);
bool JsonToMRZQualitySymbol(const rapidjson::Value& value, TMRZQualitySymbol& symbol);
rapidjson::Value MRZQualityRectToJson(const TMRZQualityRect& rect, JsonAllocator& allocator);

// JSON form of the document description (result type 81: written under
// "TDocInfo", read from "DocInfo") and of the records it holds: field
// descriptions, fonts, preprocessing, photo parameters and alphabets. Every
// member travels under its own name.
#pragma once

#include <rapidjson/document.h>

#include "results/json/json_payload_table.h"
#include "results/records/doc_info_records.h"

rapidjson::Value DocInfoToJson(const TDocInfo& info, JsonAllocator& allocator);
rapidjson::Value DocFieldDescToJson(const TDocFieldDesc& field, JsonAllocator& allocator);
rapidjson::Value FieldFontToJson(const TFieldFont& font, JsonAllocator& allocator);
// The mirror member is written as "Mirror_flip" (and read from "mirror").
rapidjson::Value FieldPreprocParamsToJson(const TFieldPreprocParams& params, JsonAllocator& allocator);
rapidjson::Value PhotoFieldParamsToJson(const TPhotoFieldParams& params, JsonAllocator& allocator);

// The readers read nothing and leave the record for a value that is not a
// non-empty object; otherwise they zero-fill it first. Texts longer than
// their arrays are cut to fit.
//
// The field array holds one description per element of "m_pFields"; a field
// count beyond that is cut to it.
void JsonToDocInfo(const rapidjson::Value& value, TDocInfo& info);
void JsonToDocFieldDesc(const rapidjson::Value& value, TDocFieldDesc& field);
void JsonToFieldFont(const rapidjson::Value& value, TFieldFont& font);
void JsonToFieldPreprocParams(const rapidjson::Value& value, TFieldPreprocParams& params);
// False when it read nothing.
bool JsonToPhotoFieldParams(const rapidjson::Value& value, TPhotoFieldParams& params);
// The entries of the field-description object's "m_Alphabet" array that are
// non-empty objects, the first four of them, into the four parts in order;
// parts without an entry stay as they are.
void JsonToAlphabets(const rapidjson::Value& field, TAlphabets& alphabets);

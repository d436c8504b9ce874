// JSON form of the position results: the located document, barcode or MRZ
// (result types 85, 62, 61), the document on the live video picture (86)
// and the portrait photo on the document (99).
#pragma once

#include <rapidjson/document.h>

#include "results/json/json_payload_table.h"
#include "results/records/document_position_records.h"
#include "results/records/photo_position_records.h"
#include "results/records/video_document_position_records.h"

rapidjson::Value DocumentPositionToJson(const TDocumentPosition& position, JsonAllocator& allocator);
// Reads the members present into the record (others keep their value);
// false, with no change, for a value that is not a non-empty object.
bool JsonToDocumentPosition(const rapidjson::Value& value, TDocumentPosition& position);

// An array of exactly four {"x", "y"} objects of floating-point numbers.
rapidjson::Value FloatCornersToJson(const TFloatPoint (&corners)[4], JsonAllocator& allocator);
rapidjson::Value VideoDocumentPositionToJson(const TVideoDocumentPosition& position, JsonAllocator& allocator);
// Zero-fills the record, then reads it; true for a non-empty object.
bool JsonToVideoDocumentPosition(const rapidjson::Value& value, TVideoDocumentPosition& position);

rapidjson::Value PhotoPositionToJson(const TPhotoPosition& position, JsonAllocator& allocator);
// Zero-fills the record, then reads it; true for a non-empty object.
bool JsonToPhotoPosition(const rapidjson::Value& value, TPhotoPosition& position);

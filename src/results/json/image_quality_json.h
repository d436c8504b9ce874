// JSON form of the image-quality check list (result type 30,
// "ImageQualityCheckList").
#pragma once

#include <rapidjson/document.h>

#include "results/json/json_payload_table.h"
#include "results/records/image_quality_records.h"

// "List" has one element per entry, null for a null entry.
rapidjson::Value ImageQualityCheckListToJson(const TImageQualityCheckList& list, JsonAllocator& allocator);
// Fills a zero-filled list: the pointer array holds `Count` entries, the
// first of them read from the JSON array (a count far beyond the array is
// cut, see ListAllocationCount); entries beyond the array stay null.
bool JsonToImageQualityCheckList(const rapidjson::Value& value, TImageQualityCheckList& list);

rapidjson::Value ImageQualityCheckToJson(const TImageQualityCheck& check, JsonAllocator& allocator);
bool JsonToImageQualityCheck(const rapidjson::Value& value, TImageQualityCheck& check);

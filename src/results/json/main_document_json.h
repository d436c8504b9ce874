// JSON form of the main-document information (result type 98,
// "MainDocumentInfo").
#pragma once

#include <rapidjson/document.h>

#include "results/json/json_payload_table.h"
#include "results/records/main_document_records.h"

rapidjson::Value MainDocumentInfoToJson(const TMainDocumentInfo& info, JsonAllocator& allocator);
// The child list holds "ChildCount" entries, the first of them read from
// "ChildDocumentsList" (a count far beyond the array is cut, see
// ListAllocationCount); no array gives no list and a count of 0.
bool JsonToMainDocumentInfo(const rapidjson::Value& value, TMainDocumentInfo& info);

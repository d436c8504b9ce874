// JSON form of the status result (result type 33, "Status").
#pragma once

#include <rapidjson/document.h>

#include "results/json/json_payload_table.h"
#include "results/records/status_records.h"

rapidjson::Value StatusResultToJson(const TStatusResult& status, JsonAllocator& allocator);
rapidjson::Value OpticalStatusToJson(const TOpticalStatus& status, JsonAllocator& allocator);
// Also used by the chip results' JSON writer.
rapidjson::Value RFIDStatusToJson(const TRFIDStatus& status, JsonAllocator& allocator);

// For a non-empty object: the record becomes "not done" (2) in its five
// summary members and zero in its details, then the members present are read
// (statuses only from non-negative integers). Anything else leaves the record.
bool JsonToStatusResult(const rapidjson::Value& value, TStatusResult& status);
// For a non-empty object: every status becomes 2 and pagesCount 0, then the
// members present are read.
bool JsonToOpticalStatus(const rapidjson::Value& value, TOpticalStatus& status);

// A new zero-filled record.
TStatusResult* NewStatusResult();

// JSON form of database look-up answers (result types 28, 40 and 41, under
// "DatabaseCheck", "FaceDatabaseCheck" and "FingerprintDatabaseCheck").
#pragma once

#include <rapidjson/document.h>

#include "results/json/json_payload_table.h"
#include "results/records/database_check_records.h"

// "recordsJson" and "recordsXml" always (a null text as ""), "sqlRequest"
// only when not empty.
rapidjson::Value DatabaseCheckToJson(const TDatabaseCheckResult& result, JsonAllocator& allocator);
// Reads a zero-filled record; each text is a new copy, or null when missing
// or not a string.
bool JsonToDatabaseCheck(const rapidjson::Value& value, TDatabaseCheckResult& result);

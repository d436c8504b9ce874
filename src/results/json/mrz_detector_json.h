// JSON form of the MRZ detector result (result type 87,
// "ResultMRZDetector").
#pragma once

#include <rapidjson/document.h>

#include "results/json/json_payload_table.h"
#include "results/records/mrz_detector_records.h"

// The zone's corners keep their fractions; the rows' symbol corners are
// written as integers (truncated toward zero).
rapidjson::Value ResultMRZDetectorToJson(const TResultMRZDetector& result, JsonAllocator& allocator);
// False for a value that is not a non-empty object, and when "MRZRows" is no
// array (the members read before it stay).
bool JsonToResultMRZDetector(const rapidjson::Value& value, TResultMRZDetector& result);

rapidjson::Value MRZDetectorRowToJson(const TMRZDetectorRow& row, JsonAllocator& allocator);
bool JsonToMRZDetectorRow(const rapidjson::Value& value, TMRZDetectorRow& row);

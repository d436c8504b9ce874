// JSON form of graphic fields and their list, and the reader of the chip
// data records (original chip images and raw data groups), whose JSON the
// chip library writes.
#pragma once

#include <rapidjson/document.h>

#include "results/json/json_payload_table.h"
#include "results/records/chip_data_records.h"
#include "results/records/graphic_records.h"

rapidjson::Value DocGraphicsInfoToJson(const TDocGraphicsInfo& info, JsonAllocator& allocator);
// The list as the container reader reads it: "nFields" and "pArrayFields".
bool JsonToDocGraphicsInfo(const rapidjson::Value& value, TDocGraphicsInfo& info);
rapidjson::Value DocGraphicFieldToJson(const TDocGraphicField& field, JsonAllocator& allocator);
bool JsonToDocGraphicField(const rapidjson::Value& value, TDocGraphicField& field);

bool JsonToOriginalRFIDGraphicsInfo(const rapidjson::Value& value, TOriginalRFIDGraphicsInfo& info);
bool JsonToOriginalRFIDGraphicsField(const rapidjson::Value& value, TOriginalRFIDGraphicsField& field);
// A bare array of fields, or an object holding it under "pArrayFields" or
// "RFID_RAW_DATA"; false when neither form is there.
bool JsonToDocBinaryInfo(const rapidjson::Value& value, TDocBinaryInfo& info);
bool JsonToDocBinaryField(const rapidjson::Value& value, TDocBinaryField& field);

// JSON form of barcode results: the field list, each field, its data modules
// and its PDF417 layout.
#pragma once

#include <rapidjson/document.h>

#include "results/json/json_payload_table.h"
#include "results/records/barcode_records.h"

rapidjson::Value DocBarCodeInfoToJson(const TDocBarCodeInfo& info, JsonAllocator& allocator);
// The list as the container reader reads it: "nFields" and "pArrayFields".
bool JsonToDocBarCodeInfo(const rapidjson::Value& value, TDocBarCodeInfo& info);
rapidjson::Value DocBarCodeFieldToJson(const TDocBarCodeField& field, JsonAllocator& allocator);
bool ReadDocBarCodeField(const rapidjson::Value& value, TDocBarCodeField& field);
rapidjson::Value BarCodeModuleToJson(const TBarCodeModule& module, JsonAllocator& allocator);
bool ReadBarCodeModule(const rapidjson::Value& value, TBarCodeModule& module);
rapidjson::Value Pdf417InfoToJson(const TPDF417Info& info, JsonAllocator& allocator);
bool ReadPdf417Info(const rapidjson::Value& value, TPDF417Info& info);

// JSON form of the capture-device information (result type 82, "DeviceType").
#pragma once

#include <rapidjson/document.h>

#include "results/json/json_payload_table.h"
#include "results/records/device_type_records.h"

// The extension of the record is not carried.
rapidjson::Value DeviceTypeInfoToJson(const TDeviceTypeInfo& info, JsonAllocator& allocator);
// Reads the members present into the record; false, with no change, for a
// value that is not a non-empty object.
bool JsonToDeviceTypeInfo(const rapidjson::Value& value, TDeviceTypeInfo& info);

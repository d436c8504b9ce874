// JSON form of the reader description (result type 31, "DeviceInfo").
#pragma once

#include <rapidjson/document.h>

#include "results/json/json_payload_table.h"
#include "results/records/device_info_records.h"

// Texts only when set and not empty; "CameraGuid" only when not all zero.
rapidjson::Value DeviceInfoToJson(const TDeviceInfo& info, JsonAllocator& allocator);
// Fills a zero-filled record; false, with no change, for a value that is not
// a non-empty object.
bool JsonToDeviceInfo(const rapidjson::Value& value, TDeviceInfo& info);

// JSON form of the image-field result and its records.
#pragma once

#include <rapidjson/document.h>

#include "results/json/json_payload_table.h"
#include "results/records/image_result_records.h"

rapidjson::Value ImagesResultToJson(const TImagesResult& result, JsonAllocator& allocator);
// The result as the container reader reads it.
bool JsonToImagesResult(const rapidjson::Value& value, TImagesResult& result);
rapidjson::Value ImageFieldToJson(const TImageField& field, JsonAllocator& allocator);
bool JsonToImageField(const rapidjson::Value& value, TImageField& field);
rapidjson::Value ImageFieldValueToJson(const TImageFieldValue& value, JsonAllocator& allocator);
bool JsonToImageFieldValue(const rapidjson::Value& json, TImageFieldValue& value);

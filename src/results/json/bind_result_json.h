// JSON form of the binding result (result type 70, "BindResult").
#pragma once

#include <vector>

#include <rapidjson/document.h>

#include "results/json/json_payload_table.h"
#include "results/records/bind_records.h"

rapidjson::Value BindResultToJson(const TBindResult& result, JsonAllocator& allocator);
// "position" only for a layer with positions.
rapidjson::Value BindLayerToJson(const TBindLayer& layer, JsonAllocator& allocator);
rapidjson::Value BindPositionToJson(const TBindPosition& position, JsonAllocator& allocator);

// Reads a zero-filled result: one layer per element of "pArrayResults". A
// layer count beyond the layers read is cut to them, so that the count never
// promises more than the array holds.
bool JsonToBindResult(const rapidjson::Value& value, TBindResult& result);
// Reads a layer with its positions (none when its count is 0), the count cut
// in the same way.
bool JsonToBindLayer(const rapidjson::Value& value, TBindLayer& layer);
// Every element of the layer object's "position" array, in order.
std::vector<TBindPosition> ReadBindPositions(const rapidjson::Value& layer);

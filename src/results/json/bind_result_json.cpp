// The binding result in JSON.
#include "results/json/bind_result_json.h"

#include <algorithm>

#include "results/json/geometry_json.h"
#include "results/json/json_fields.h"
#include "results/json/json_payload_rows.h"
#include "results/record_memory.h"

using namespace results::json;

namespace {

// A count read from JSON, cut to the entries the array beside it holds.
int32_t CountWithin(int32_t count, size_t held) {
  return count > 0 && static_cast<size_t>(count) > held ? static_cast<int32_t>(held) : count;
}

}  // namespace

Value BindPositionToJson(const TBindPosition& position, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddI32(object, "shiftX", position.shiftX, allocator);
  AddI32(object, "shiftY", position.shiftY, allocator);
  AddDouble(object, "probability", position.probability, allocator);
  object.AddMember(Key("rect"), RectToJson(position.rect, allocator), allocator);
  return object;
}

Value BindLayerToJson(const TBindLayer& layer, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddI32(object, "shiftX", layer.shiftX, allocator);
  AddI32(object, "shiftY", layer.shiftY, allocator);
  AddI32(object, "countPosition", layer.countPosition, allocator);
  if (layer.countPosition != 0) {
    Value positions(rapidjson::kArrayType);
    const TBindPosition* entries = layer.position;
    for (int32_t i = 0; entries != nullptr && i < layer.countPosition; ++i)
      positions.PushBack(BindPositionToJson(entries[i], allocator), allocator);
    object.AddMember(Key("position"), positions, allocator);
  }
  return object;
}

Value BindResultToJson(const TBindResult& result, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddI32(object, "nLayers", result.nLayers, allocator);
  Value layers(rapidjson::kArrayType);
  const TBindLayer* entries = result.pArrayResults;
  for (int32_t i = 0; entries != nullptr && i < result.nLayers; ++i)
    layers.PushBack(BindLayerToJson(entries[i], allocator), allocator);
  object.AddMember(Key("pArrayResults"), layers, allocator);
  return object;
}

std::vector<TBindPosition> ReadBindPositions(const Value& layer) {
  std::vector<TBindPosition> positions;
  if (!IsFilledObject(layer)) return positions;
  const Value& array = Member(layer, "position");
  if (!array.IsArray()) return positions;
  positions.reserve(array.Size());
  for (const Value& element : array.GetArray()) {
    TBindPosition position{};
    ReadI32(element, "shiftX", position.shiftX);
    ReadI32(element, "shiftY", position.shiftY);
    ReadF32(element, "probability", position.probability);
    ReadRect(Member(element, "rect"), position.rect);
    positions.push_back(position);
  }
  return positions;
}

bool JsonToBindLayer(const Value& value, TBindLayer& layer) {
  if (!IsFilledObject(value)) return false;
  ReadI32(value, "shiftX", layer.shiftX);
  ReadI32(value, "shiftY", layer.shiftY);
  ReadI32(value, "countPosition", layer.countPosition);
  if (layer.countPosition == 0) return true;
  std::vector<TBindPosition> read = ReadBindPositions(value);
  TBindPosition* positions = results::NewArray<TBindPosition>(read.size());
  std::copy(read.begin(), read.end(), positions);
  layer.position = positions;
  layer.countPosition = CountWithin(layer.countPosition, read.size());
  return true;
}

bool JsonToBindResult(const Value& value, TBindResult& result) {
  ReadI32(value, "nLayers", result.nLayers);
  if (!IsFilledObject(value)) return false;
  const Value& layers = Member(value, "pArrayResults");
  result.pArrayResults = nullptr;
  if (layers.IsArray() && !layers.Empty()) {
    TBindLayer* entries = results::NewArray<TBindLayer>(layers.Size());
    for (rapidjson::SizeType i = 0; i < layers.Size(); ++i) JsonToBindLayer(layers[i], entries[i]);
    result.pArrayResults = entries;
  }
  result.nLayers = CountWithin(result.nLayers, results::ArrayCount(result.pArrayResults));
  return true;
}

void RegisterBindResultJson(JsonPayloadTable& table) {
  table.Add(RecordPayloadRow<TBindResult, BindResultToJson, JsonToBindResult>(70, "BindResult"));
}

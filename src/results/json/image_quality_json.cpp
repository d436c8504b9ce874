// Image-quality checks in JSON.
#include "results/json/image_quality_json.h"

#include "results/json/geometry_json.h"
#include "results/json/json_fields.h"
#include "results/json/json_payload_rows.h"
#include "results/record_memory.h"

using namespace results::json;

Value ImageQualityCheckToJson(const TImageQualityCheck& check, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddI32(object, "type", static_cast<int32_t>(check.type), allocator);
  AddI32(object, "result", check.result, allocator);
  AddI32(object, "featureType", static_cast<int32_t>(check.featureType), allocator);
  AddI32(object, "probability", check.probability, allocator);
  AddDouble(object, "mean", check.mean, allocator);
  AddDouble(object, "std_dev", check.std_dev, allocator);
  const TAreaArray* areas = check.areas;
  if (areas != nullptr) object.AddMember(Key("areas"), AreaArrayToJson(*areas, allocator), allocator);
  return object;
}

bool JsonToImageQualityCheck(const Value& value, TImageQualityCheck& check) {
  if (!IsFilledObject(value)) return false;
  ReadUInt32Member(value, "type", check.type);
  ReadUInt32Member(value, "featureType", check.featureType);
  uint32_t result = static_cast<uint32_t>(check.result);
  ReadUInt32Member(value, "result", result);
  check.result = static_cast<int32_t>(result);
  ReadF32(value, "mean", check.mean);
  ReadF32(value, "std_dev", check.std_dev);
  ReadI32(value, "probability", check.probability);
  check.areas = nullptr;
  const Value& areas = Member(value, "areas");
  if (!areas.IsNull()) {
    auto* read = new TAreaArray{};
    JsonToAreaArray(areas, *read);
    check.areas = read;
  }
  return true;
}

Value ImageQualityCheckListToJson(const TImageQualityCheckList& list, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddU32(object, "Count", list.Count, allocator);
  AddI32AsU64(object, "result", list.result, allocator);
  Value checks(rapidjson::kArrayType);
  TImageQualityCheck* const* entries = list.List;
  for (uint32_t i = 0; entries != nullptr && i < list.Count; ++i)
    checks.PushBack(entries[i] != nullptr ? ImageQualityCheckToJson(*entries[i], allocator) : Value(), allocator);
  object.AddMember(Key("List"), checks, allocator);
  return object;
}

bool JsonToImageQualityCheckList(const Value& value, TImageQualityCheckList& list) {
  if (!IsFilledObject(value)) {
    list.Count = 0;
    list.List = nullptr;
    return false;
  }
  ReadU32(value, "Count", list.Count);
  uint32_t result = static_cast<uint32_t>(list.result);
  ReadUInt32Member(value, "result", result);
  list.result = static_cast<int32_t>(result);
  const Value& checks = Member(value, "List");
  const size_t length = checks.IsArray() ? checks.Size() : 0;
  const uint32_t count = ListAllocationCount(list.Count, length);
  auto** entries = results::NewArray<TImageQualityCheck*>(count);
  for (size_t i = 0; i < length && i < count; ++i) {
    entries[i] = new TImageQualityCheck{};
    JsonToImageQualityCheck(checks[static_cast<rapidjson::SizeType>(i)], *entries[i]);
  }
  list.List = entries;
  list.Count = count;
  return true;
}

void RegisterImageQualityJson(JsonPayloadTable& table) {
  table.Add(RecordPayloadRow<TImageQualityCheckList, ImageQualityCheckListToJson, JsonToImageQualityCheckList>(
      30, "ImageQualityCheckList"));
}

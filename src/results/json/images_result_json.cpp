// The image-field result in JSON.
#include "results/json/images_result_json.h"

#include "results/json/geometry_json.h"
#include "results/json/json_fields.h"
#include "results/json/json_payload_rows.h"
#include "results/json/json_record_lists.h"
#include "results/json/text_result_json.h"

using namespace results::json;

namespace {

// The result types of the chip's containers: their images are placed by
// their chip origin instead of a rectangle.
bool IsChipResultType(uint32_t type) {
  return type == 48 || type == 101 || type == 102 || type == 103 || type == 104 || type == 105 || type == 109;
}

Value ImageSourceToJson(const TImageSource& source, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddText(object, "source", source.source != nullptr ? source.source : "", allocator);
  AddU32(object, "containerType", source.containerType, allocator);
  return object;
}

bool ReadImageSource(const Value& value, TImageSource& source) {
  source.source = ReadText(value, "source");
  ReadU32(value, "containerType", source.containerType);
  return true;
}

}  // namespace

Value ImageFieldValueToJson(const TImageFieldValue& value, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddTextIfSet(object, "value", value.value, allocator);
  AddTextIfSet(object, "originalValue", value.originalValue, allocator);
  AddTextIfSet(object, "source", value.source, allocator);
  AddU32(object, "containerType", value.containerType, allocator);
  AddU32(object, "pageIndex", value.pageIndex, allocator);
  AddU32(object, "lightIndex", value.lightIndex, allocator);
  const TRect& rect = value.fieldRect;
  if (rect.left != 0 || rect.top != 0 || rect.right != 0 || rect.bottom != 0) {
    if (IsChipResultType(value.containerType)) {
      object.AddMember(Key("rfidOrigin"), RFIDOriginToJson(value.rfidOrigin, allocator), allocator);
    } else {
      object.AddMember(Key("fieldRect"), RectToJson(rect, allocator), allocator);
    }
  }
  AddU32(object, "originalPageIndex", value.originalPageIndex, allocator);
  return object;
}

bool JsonToImageFieldValue(const Value& json, TImageFieldValue& value) {
  if (!IsFilledObject(json)) return false;
  value.value = ReadText(json, "value");
  value.originalValue = ReadText(json, "originalValue");
  value.source = ReadText(json, "source");
  ReadU32(json, "containerType", value.containerType);
  ReadU32(json, "pageIndex", value.pageIndex);
  ReadU32(json, "lightIndex", value.lightIndex);
  if (!ReadRect(Member(json, "fieldRect"), value.fieldRect))
    JsonToRFIDOrigin(Member(json, "rfidOrigin"), value.rfidOrigin);
  ReadU32(json, "originalPageIndex", value.originalPageIndex);
  return true;
}

Value ImageFieldToJson(const TImageField& field, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddU32(object, "fieldType", field.fieldType, allocator);
  AddTextIfSet(object, "fieldName", field.fieldName, allocator);
  object.AddMember(Key("valueList"), ListToJson(field.valueList, field.valueCount, ImageFieldValueToJson, allocator),
                   allocator);
  return object;
}

bool JsonToImageField(const Value& value, TImageField& field) {
  if (!IsFilledObject(value)) return false;
  // The graphic field type is a 32-bit member, written whole and read whole
  // as the graphic-field records read theirs; only the text result's 16-bit
  // field codes keep the low half of the number.
  ReadU32(value, "fieldType", field.fieldType);
  field.fieldName = ReadText(value, "fieldName");
  auto valueListRead = ReadList(value, "valueList", JsonToImageFieldValue);
  field.valueList = valueListRead.records;
  if (valueListRead.isArray) field.valueCount = valueListRead.count;
  return true;
}

Value ImagesResultToJson(const TImagesResult& result, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  object.AddMember(Key("fieldList"), ListToJson(result.fieldList, result.fieldCount, ImageFieldToJson, allocator),
                   allocator);
  object.AddMember(Key("availableSourceList"),
                   ListToJson(result.availableSourceList, result.availableSourceCount, ImageSourceToJson, allocator),
                   allocator);
  return object;
}

bool JsonToImagesResult(const Value& value, TImagesResult& result) {
  if (!IsFilledObject(value)) return false;
  auto fieldListRead = ReadList(value, "fieldList", JsonToImageField);
  result.fieldList = fieldListRead.records;
  if (fieldListRead.isArray) result.fieldCount = fieldListRead.count;
  auto availableSourceListRead = ReadList(value, "availableSourceList", ReadImageSource);
  result.availableSourceList = availableSourceListRead.records;
  if (availableSourceListRead.isArray) result.availableSourceCount = availableSourceListRead.count;
  return true;
}

void RegisterImagesResultJson(JsonPayloadTable& table) {
  table.Add(RecordPayloadRow<TImagesResult, ImagesResultToJson, JsonToImagesResult>(37, "Images"));
}

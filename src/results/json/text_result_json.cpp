// The text result in JSON. Inside the records a line break of a value is
// held as "^"; the JSON form carries a real line feed.
#include "results/json/text_result_json.h"

#include <string>

#include "results/json/geometry_json.h"
#include "results/json/json_fields.h"
#include "results/json/json_payload_rows.h"
#include "results/json/json_record_lists.h"

using namespace results::json;

namespace {

bool IsZero(const TRect& rect) { return rect.left == 0 && rect.top == 0 && rect.right == 0 && rect.bottom == 0; }

bool IsZero(const TRFIDOrigin& origin) {
  return origin.dg == 0 && origin.dgTag == 0 && origin.tagEntry == 0 && origin.entryView == 0;
}

// The value with every "^" as a line feed; the record keeps its "^".
void AddValueText(Value& object, const char* key, const char* text, JsonAllocator& allocator) {
  if (text == nullptr) return;
  std::string value(text);
  for (char& c : value)
    if (c == '^') c = '\n';
  AddText(object, key, value, allocator);
}

// A source text the record should always have; an empty one when it is null.
void AddSourceText(Value& object, const char* key, const char* text, JsonAllocator& allocator) {
  AddText(object, key, text != nullptr ? text : "", allocator);
}

bool ReadTextSymbol(const Value& value, TTextSymbol& symbol) {
  ReadU32(value, "code", symbol.code);
  ReadU32(value, "probability", symbol.probability);
  ReadRect(Member(value, "rect"), symbol.rect);
  return true;
}

bool ReadTextValidity(const Value& value, TTextValidity& validity) {
  validity.source = ReadText(value, "source");
  ReadU32(value, "status", validity.status);
  return true;
}

bool ReadTextComparison(const Value& value, TTextComparison& comparison) {
  comparison.sourceLeft = ReadText(value, "sourceLeft");
  comparison.sourceRight = ReadText(value, "sourceRight");
  ReadU32(value, "status", comparison.status);
  return true;
}

bool ReadTextSource(const Value& value, TTextSource& source) {
  source.source = ReadText(value, "source");
  ReadU32(value, "containerType", source.containerType);
  ReadU32(value, "validityStatus", source.validityStatus);
  return true;
}

}  // namespace

Value RFIDOriginToJson(const TRFIDOrigin& origin, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddI32(object, "dg", origin.dg, allocator);
  AddI32(object, "dgTag", origin.dgTag, allocator);
  AddI32(object, "tagEntry", origin.tagEntry, allocator);
  AddI32(object, "entryView", origin.entryView, allocator);
  return object;
}

bool JsonToRFIDOrigin(const Value& value, TRFIDOrigin& origin) {
  if (!IsFilledObject(value)) return false;
  ReadI32(value, "dg", origin.dg);
  ReadI32(value, "dgTag", origin.dgTag);
  ReadI32(value, "tagEntry", origin.tagEntry);
  ReadI32(value, "entryView", origin.entryView);
  return true;
}

Value TextSymbolToJson(const TTextSymbol& symbol, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddU32(object, "code", symbol.code, allocator);
  AddU32(object, "probability", symbol.probability, allocator);
  if (!IsZero(symbol.rect)) object.AddMember(Key("rect"), RectToJson(symbol.rect, allocator), allocator);
  return object;
}

Value TextComparisonToJson(const TTextComparison& comparison, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddSourceText(object, "sourceLeft", comparison.sourceLeft, allocator);
  AddSourceText(object, "sourceRight", comparison.sourceRight, allocator);
  AddU32(object, "status", comparison.status, allocator);
  return object;
}

Value TextSourceToJson(const TTextSource& source, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddTextIfSet(object, "source", source.source, allocator);
  AddU32(object, "containerType", source.containerType, allocator);
  AddU32(object, "validityStatus", source.validityStatus, allocator);
  return object;
}

Value TextFieldValueToJson(const TTextFieldValue& value, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddValueText(object, "value", value.value, allocator);
  AddValueText(object, "originalValue", value.originalValue, allocator);
  AddU32(object, "originalValidity", value.originalValidity, allocator);
  AddTextIfSet(object, "source", value.source, allocator);
  AddU32(object, "containerType", value.containerType, allocator);
  AddU32(object, "pageIndex", value.pageIndex, allocator);
  if (!IsZero(value.fieldRect)) object.AddMember(Key("fieldRect"), RectToJson(value.fieldRect, allocator), allocator);
  if (!IsZero(value.rfidOrigin))
    object.AddMember(Key("rfidOrigin"), RFIDOriginToJson(value.rfidOrigin, allocator), allocator);
  AddU32(object, "probability", value.probability, allocator);
  object.AddMember(Key("originalSymbols"),
                   ListToJson(value.originalSymbols, value.originalSymbolsCount, TextSymbolToJson, allocator),
                   allocator);
  return object;
}

bool JsonToTextFieldValue(const Value& json, TTextFieldValue& value) {
  if (!IsFilledObject(json)) return false;
  value.value = ReadText(json, "value");
  value.originalValue = ReadText(json, "originalValue");
  ReadU32(json, "originalValidity", value.originalValidity);
  value.source = ReadText(json, "source");
  ReadU32(json, "containerType", value.containerType);
  ReadU32(json, "pageIndex", value.pageIndex);
  ReadRect(Member(json, "fieldRect"), value.fieldRect);
  JsonToRFIDOrigin(Member(json, "rfidOrigin"), value.rfidOrigin);
  ReadU32(json, "probability", value.probability);
  auto originalSymbolsRead = ReadList(json, "originalSymbols", ReadTextSymbol);
  value.originalSymbols = originalSymbolsRead.records;
  if (originalSymbolsRead.isArray) value.originalSymbolsCount = originalSymbolsRead.count;
  return true;
}

Value TextFieldToJson(const TTextField& field, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddU32(object, "fieldType", field.fieldType, allocator);
  AddTextIfSet(object, "fieldName", field.fieldName, allocator);
  AddU32(object, "lcid", field.lcid, allocator);
  AddTextIfSet(object, "lcidName", field.lcidName, allocator);
  AddU32(object, "status", field.status, allocator);
  AddValueText(object, "value", field.value, allocator);
  object.AddMember(Key("valueList"), ListToJson(field.valueList, field.valueCount, TextFieldValueToJson, allocator),
                   allocator);
  AddU32(object, "validityStatus", field.validityStatus, allocator);
  Value validities(rapidjson::kArrayType);
  for (uint32_t i = 0; field.validityList != nullptr && i < field.validityCount; ++i) {
    Value entry(rapidjson::kObjectType);
    AddSourceText(entry, "source", field.validityList[i].source, allocator);
    AddU32(entry, "status", field.validityList[i].status, allocator);
    validities.PushBack(entry, allocator);
  }
  object.AddMember(Key("validityList"), validities, allocator);
  AddU32(object, "comparisonStatus", field.comparisonStatus, allocator);
  object.AddMember(Key("comparisonList"),
                   ListToJson(field.comparisonList, field.comparisonCount, TextComparisonToJson, allocator),
                   allocator);
  return object;
}

bool JsonToTextField(const Value& value, TTextField& field) {
  if (!IsFilledObject(value)) return false;
  ReadU16(value, "fieldType", field.fieldType);
  field.fieldName = ReadText(value, "fieldName");
  ReadU16(value, "lcid", field.lcid);
  field.lcidName = ReadText(value, "lcidName");
  ReadU32(value, "status", field.status);
  field.value = ReadText(value, "value");
  auto valueListRead = ReadList(value, "valueList", JsonToTextFieldValue);
  field.valueList = valueListRead.records;
  if (valueListRead.isArray) field.valueCount = valueListRead.count;
  ReadU32(value, "validityStatus", field.validityStatus);
  auto validityListRead = ReadList(value, "validityList", ReadTextValidity);
  field.validityList = validityListRead.records;
  if (validityListRead.isArray) field.validityCount = validityListRead.count;
  ReadU32(value, "comparisonStatus", field.comparisonStatus);
  auto comparisonListRead = ReadList(value, "comparisonList", ReadTextComparison);
  field.comparisonList = comparisonListRead.records;
  if (comparisonListRead.isArray) field.comparisonCount = comparisonListRead.count;
  return true;
}

Value TextResultToJson(const TTextResult& result, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddU32(object, "status", result.status, allocator);
  AddU32(object, "validityStatus", result.validityStatus, allocator);
  AddU32(object, "comparisonStatus", result.comparisonStatus, allocator);
  AddTextIfSet(object, "dateFormat", result.dateFormat, allocator);
  object.AddMember(Key("fieldList"), ListToJson(result.fieldList, result.fieldCount, TextFieldToJson, allocator),
                   allocator);
  object.AddMember(Key("availableSourceList"),
                   ListToJson(result.availableSourceList, result.availableSourceCount, TextSourceToJson, allocator),
                   allocator);
  return object;
}

bool JsonToTextResult(const Value& value, TTextResult& result) {
  if (!IsFilledObject(value)) return false;
  ReadU32(value, "status", result.status);
  ReadU32(value, "validityStatus", result.validityStatus);
  ReadU32(value, "comparisonStatus", result.comparisonStatus);
  result.dateFormat = ReadText(value, "dateFormat");
  auto fieldListRead = ReadList(value, "fieldList", JsonToTextField);
  result.fieldList = fieldListRead.records;
  if (fieldListRead.isArray) result.fieldCount = fieldListRead.count;
  auto availableSourceListRead = ReadList(value, "availableSourceList", ReadTextSource);
  result.availableSourceList = availableSourceListRead.records;
  if (availableSourceListRead.isArray) result.availableSourceCount = availableSourceListRead.count;
  return true;
}

void RegisterTextResultJson(JsonPayloadTable& table) {
  table.Add(RecordPayloadRow<TTextResult, TextResultToJson, JsonToTextResult>(36, "Text"));
}

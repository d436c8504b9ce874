// Verified-field lists in JSON.
#include "results/json/verified_fields_json.h"

#include "results/json/json_fields.h"
#include "results/json/json_payload_rows.h"
#include "results/record_memory.h"

using namespace results::json;

Value VerifiedFieldMapToJson(const TVerifiedFieldMap& entry, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddU32(object, "FieldType", entry.FieldType, allocator);
  AddU32(object, "wFieldType", entry.wFieldType, allocator);
  AddU32(object, "wLCID", entry.wLCID, allocator);
  AddTextIfSet(object, "Field_MRZ", entry.Field_MRZ, allocator);
  AddTextIfSet(object, "Field_RFID", entry.Field_RFID, allocator);
  AddTextIfSet(object, "Field_Visual", entry.Field_Visual, allocator);
  AddTextIfSet(object, "Field_Barcode", entry.Field_Barcode, allocator);
  Value matrix(rapidjson::kArrayType);
  for (uint8_t cell : entry.Matrix) matrix.PushBack(Value(static_cast<unsigned>(cell)), allocator);
  object.AddMember(Key("Matrix"), matrix, allocator);
  return object;
}

bool JsonToVerifiedFieldMap(const Value& value, TVerifiedFieldMap& entry) {
  if (!IsFilledObject(value)) return false;
  ReadU32(value, "FieldType", entry.FieldType);
  ReadU16(value, "wFieldType", entry.wFieldType);
  ReadU16(value, "wLCID", entry.wLCID);
  entry.Field_MRZ = ReadText(value, "Field_MRZ");
  entry.Field_RFID = ReadText(value, "Field_RFID");
  entry.Field_Visual = ReadText(value, "Field_Visual");
  entry.Field_Barcode = ReadText(value, "Field_Barcode");
  const Value& matrix = Member(value, "Matrix");
  if (matrix.IsArray()) {
    // An element that is no integer leaves its byte zero.
    for (rapidjson::SizeType i = 0; i < matrix.Size() && i < 10; ++i) {
      const Value& cell = matrix[i];
      if (cell.IsInt64()) entry.Matrix[i] = static_cast<uint8_t>(cell.GetInt64());
      else if (cell.IsUint64()) entry.Matrix[i] = static_cast<uint8_t>(cell.GetUint64());
    }
  }
  return true;
}

Value ListVerifiedFieldsToJson(const TListVerifiedFields& list, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddU32(object, "Count", list.Count, allocator);
  Value entries(rapidjson::kArrayType);
  for (uint32_t i = 0; list.pFieldMaps != nullptr && i < list.Count; ++i)
    entries.PushBack(VerifiedFieldMapToJson(list.pFieldMaps[i], allocator), allocator);
  object.AddMember(Key("pFieldMaps"), entries, allocator);
  AddTextIfSet(object, "pDateFormat", list.pDateFormat, allocator);
  return object;
}

bool JsonToListVerifiedFields(const Value& value, TListVerifiedFields& list) {
  if (!IsFilledObject(value)) return false;
  const Value& count = Member(value, "Count");
  if (!count.IsUint()) return false;
  list.Count = count.GetUint();
  const Value& entries = Member(value, "pFieldMaps");
  list.pFieldMaps = nullptr;
  if (entries.IsArray()) {
    uint32_t allocated = ListAllocationCount(list.Count, entries.Size());
    list.pFieldMaps = results::NewArray<TVerifiedFieldMap>(allocated);
    for (rapidjson::SizeType i = 0; i < entries.Size() && i < allocated; ++i)
      JsonToVerifiedFieldMap(entries[i], list.pFieldMaps[i]);
    list.Count = allocated;
  } else {
    // A count without its entries would send consumers past a null pointer.
    list.Count = 0;
  }
  list.Capacity = list.Count;
  list.pDateFormat = ReadText(value, "pDateFormat");
  return true;
}

void RegisterVerifiedFieldsJson(JsonPayloadTable& table) {
  for (uint32_t type : {15u, 22u}) {
    table.Add(RecordPayloadRow<TListVerifiedFields, ListVerifiedFieldsToJson, JsonToListVerifiedFields>(
        type, "ListVerifiedFields"));
  }
}

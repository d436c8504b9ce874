// Lists whose count is the length of their JSON array (the text, image-field
// and similar results): written from a pointer and a count, read into a new
// array with one record per element.
#pragma once

#include <cstdint>
#include <string_view>

#include <rapidjson/document.h>

#include "results/json/json_fields.h"
#include "results/record_memory.h"

namespace results::json {

// An array of `count` records; empty when the pointer is null.
template <class Record>
rapidjson::Value ListToJson(const Record* records, uint32_t count,
                            rapidjson::Value (*write)(const Record&, JsonAllocator&), JsonAllocator& allocator) {
  rapidjson::Value list(rapidjson::kArrayType);
  for (uint32_t i = 0; records != nullptr && i < count; ++i) list.PushBack(write(records[i], allocator), allocator);
  return list;
}

// A list read from its JSON array.
template <class Record>
struct ListRead {
  Record* records = nullptr;
  uint32_t count = 0;
  bool isArray = false;
};

// Reads a list member: when it is an array, an array of as many zero-filled
// records is allocated (none for length 0) and every element that is a
// non-empty object is read. The caller stores `records` as the list pointer
// (null when the member is missing or no array) and, for an array, `count`
// as the list's count; otherwise the count stays as it is. (The packed
// records' pointers may lie on 4-byte boundaries, so no reference to them is
// taken: the caller assigns.)
template <class Record>
ListRead<Record> ReadList(const rapidjson::Value& object, std::string_view name,
                          bool (*read)(const rapidjson::Value&, Record&)) {
  ListRead<Record> list;
  const rapidjson::Value& array = Member(object, name);
  if (!array.IsArray()) return list;
  list.isArray = true;
  list.count = array.Size();
  list.records = NewArray<Record>(array.Size());
  for (rapidjson::SizeType i = 0; i < array.Size(); ++i)
    if (IsFilledObject(array[i])) read(array[i], list.records[i]);
  return list;
}

// The "info" records that hold a field list as "nFields" and "pArrayFields".
template <class Info, class Field>
rapidjson::Value FieldsInfoToJson(const Info& info, rapidjson::Value (*write)(const Field&, JsonAllocator&),
                                  JsonAllocator& allocator) {
  rapidjson::Value object(rapidjson::kObjectType);
  AddU32(object, "nFields", info.nFields, allocator);
  const Field* fields = info.pArrayFields;
  object.AddMember(Key("pArrayFields"), ListToJson(fields, info.nFields, write, allocator), allocator);
  return object;
}

// Reads such a record: no array gives no fields (count 0, so that no
// consumer walks a null array by its count); otherwise the count is
// bounded by what the array can hold (ListAllocationCount) and every element
// within it is read into a new zero-filled array.
template <class Field, class Info>
bool ReadFieldsInfo(const rapidjson::Value& value, Info& info, bool (*read)(const rapidjson::Value&, Field&)) {
  if (!IsFilledObject(value)) return false;
  ReadU32(value, "nFields", info.nFields);
  const rapidjson::Value& fields = Member(value, "pArrayFields");
  info.pArrayFields = nullptr;
  if (!fields.IsArray()) {
    info.nFields = 0;
    return true;
  }
  const uint32_t count = ListAllocationCount(info.nFields, fields.Size());
  Field* array = NewArray<Field>(count);
  for (rapidjson::SizeType i = 0; i < fields.Size() && i < count; ++i) read(fields[i], array[i]);
  info.pArrayFields = array;
  info.nFields = count;
  return true;
}

}  // namespace results::json

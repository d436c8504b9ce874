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

}  // namespace results::json

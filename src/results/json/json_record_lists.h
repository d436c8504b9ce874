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

// Reads a list member: when it is an array, the count becomes its length, an
// array of that many zero-filled records is allocated (none for length 0)
// and every element that is a non-empty object is read. Otherwise the
// pointer becomes null and the count stays as it is.
template <class Record>
void ReadList(const rapidjson::Value& object, std::string_view name, Record*& records, uint32_t& count,
              bool (*read)(const rapidjson::Value&, Record&)) {
  const rapidjson::Value& list = Member(object, name);
  records = nullptr;
  if (!list.IsArray()) return;
  count = list.Size();
  records = NewArray<Record>(list.Size());
  for (rapidjson::SizeType i = 0; i < list.Size(); ++i)
    if (IsFilledObject(list[i])) read(list[i], records[i]);
}

}  // namespace results::json

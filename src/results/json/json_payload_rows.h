// Ready-made payload rows for the usual record family: one record allocated
// with `new`, written under the row's key by its writer and read by its
// reader from the first present read key (see json_payload_table.h).
#pragma once

#include <initializer_list>

#include <rapidjson/document.h>

#include "results/json/json_payload_table.h"

namespace results::json {

template <class Record, rapidjson::Value (*ToJson)(const Record&, JsonAllocator&)>
void WriteRecordPayload(const TResultContainer& container, const JsonPayloadRow& row, rapidjson::Value& object,
                        JsonAllocator& allocator) {
  object.AddMember(rapidjson::StringRef(row.writeKey),
                   ToJson(*reinterpret_cast<const Record*>(container.buffer), allocator), allocator);
}

// The record is allocated zero-filled whether or not its member is present;
// the answer is true whatever the record reader says.
template <class Record, bool (*FromJson)(const rapidjson::Value&, Record&)>
bool ReadRecordPayload(const rapidjson::Value& object, const JsonPayloadRow& row, TResultContainer& container,
                       common::container::RclHolder*) {
  auto* record = new Record();
  container.buffer = reinterpret_cast<uint8_t*>(record);
  if (const rapidjson::Value* member = row.FindReadMember(object)) FromJson(*member, *record);
  return true;
}

// A row for `resultType` written under `key` and read from `readKeys` (the
// write key when none are given). A null writer leaves the writing to a
// function the family sets on the row.
template <class Record, rapidjson::Value (*ToJson)(const Record&, JsonAllocator&),
          bool (*FromJson)(const rapidjson::Value&, Record&)>
JsonPayloadRow RecordPayloadRow(uint32_t resultType, const char* key,
                                std::initializer_list<const char*> readKeys = {}) {
  JsonPayloadRow row;
  row.resultType = resultType;
  row.writeKey = key;
  size_t i = 0;
  for (const char* readKey : readKeys)
    if (i < row.readKeys.size()) row.readKeys[i++] = readKey;
  if constexpr (ToJson != nullptr) row.write = &WriteRecordPayload<Record, ToJson>;
  row.read = &ReadRecordPayload<Record, FromJson>;
  return row;
}

}  // namespace results::json

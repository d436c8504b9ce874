// The JSON dispatch by result type: which member carries a container's
// payload and which functions write and read it.
//
// The container writer and reader (container_json.h) write and read the
// container header themselves and hand the payload to the row that the
// payload's record family registered for the container's result type. A
// result type without a row travels as its header only.
//
// How a record family plugs in
// ----------------------------
// 1. In the family's own file (for example results/json/status_json.cpp),
//    write the record's writer and reader, and one registration function
//    that adds a row per result type the family carries:
//
//      void RegisterStatusJson(JsonPayloadTable& table) {
//        table.Add(RecordPayloadRow<TStatusResult, StatusResultToJson, JsonToStatusResult>(
//            33, "Status"));
//      }
//
//    RecordPayloadRow (json_payload_rows.h) covers the usual case: a record
//    allocated with `new`, written under one key and read from the first
//    present of up to four keys (the write key when none is given). A family
//    with other needs fills a JsonPayloadRow with writer and reader functions
//    of its own (see candidates_json.cpp for the internal candidate list, or
//    image_payloads_json.cpp for images).
// 2. Add one line `TAVRIN_JSON_PAYLOAD_FAMILY(RegisterStatusJson)` to
//    results/json/json_payload_families.inc, and the family's source file to
//    the tavrin_results list in src/results/CMakeLists.txt.
// 3. Give the record's copy and release a row in the payload table of
//    results/container_payloads.cpp, so that holders can copy and free it.
//
// The table is built once, on first use, by calling every registration
// function in the order of the .inc file. A second row for the same result
// type is a programming error and throws std::logic_error at that first use.
#pragma once

#include <array>
#include <cstdint>

#include <rapidjson/document.h>

#include "results/result_container.h"

namespace common::container {
class RclHolder;
}

using JsonAllocator = rapidjson::Document::AllocatorType;

struct JsonPayloadRow;

// Adds the payload member(s) of a container whose buffer is set to `object`.
using JsonPayloadWriter = void (*)(const TResultContainer& container, const JsonPayloadRow& row,
                                   rapidjson::Value& object, JsonAllocator& allocator);
// Reads the payload from the container object into `container`, whose header
// is already read; the answer becomes the answer of JsonToContainer. The
// holder, when given, receives extra image pages and lends the processing
// parameters.
using JsonPayloadReader = bool (*)(const rapidjson::Value& object, const JsonPayloadRow& row,
                                   TResultContainer& container, common::container::RclHolder* holder);

struct JsonPayloadRow {
  uint32_t resultType = 0;
  // The member the writer adds (constant text, referenced, not copied).
  const char* writeKey = nullptr;
  // The members the reader looks for, first present wins; unused entries
  // null. All null means the write key.
  std::array<const char*, 4> readKeys{};
  // Null writer or reader: that direction carries the header only.
  JsonPayloadWriter write = nullptr;
  JsonPayloadReader read = nullptr;

  // The first of the read keys (or the write key) present in `object`, or
  // null when none is.
  const rapidjson::Value* FindReadMember(const rapidjson::Value& object) const;
};

class JsonPayloadTable {
 public:
  // Result types above this have no payload.
  static constexpr uint32_t kLastResultType = 121;

  // Registers the row of its result type; throws std::logic_error for a type
  // above kLastResultType or one already registered.
  void Add(const JsonPayloadRow& row);
  // The row of a result type, or null.
  const JsonPayloadRow* Find(uint32_t resultType) const;

 private:
  std::array<JsonPayloadRow, kLastResultType + 1> rows_{};
  std::array<bool, kLastResultType + 1> present_{};
};

// The process-wide table, built on first use from json_payload_families.inc.
const JsonPayloadTable& PayloadJsonTable();

// The payload table and its one-time construction from the family list.
#include "results/json/json_payload_table.h"

#include <stdexcept>
#include <string>

#include "results/json/json_members.h"

#define TAVRIN_JSON_PAYLOAD_FAMILY(registerFamily) void registerFamily(JsonPayloadTable& table);
#include "results/json/json_payload_families.inc"
#undef TAVRIN_JSON_PAYLOAD_FAMILY

const rapidjson::Value* JsonPayloadRow::FindReadMember(const rapidjson::Value& object) const {
  bool anyReadKey = false;
  for (const char* key : readKeys) {
    if (key == nullptr) continue;
    anyReadKey = true;
    const rapidjson::Value& member = JsonMemberOrNull(object, key);
    // A member whose value is null counts as missing.
    if (!member.IsNull()) return &member;
  }
  if (anyReadKey || writeKey == nullptr) return nullptr;
  const rapidjson::Value& member = JsonMemberOrNull(object, writeKey);
  return member.IsNull() ? nullptr : &member;
}

void JsonPayloadTable::Add(const JsonPayloadRow& row) {
  if (row.resultType > kLastResultType)
    throw std::logic_error("JSON payload row for result type " + std::to_string(row.resultType) +
                           " beyond the last one");
  if (present_[row.resultType])
    throw std::logic_error("JSON payload row for result type " + std::to_string(row.resultType) +
                           " registered twice");
  rows_[row.resultType] = row;
  present_[row.resultType] = true;
}

const JsonPayloadRow* JsonPayloadTable::Find(uint32_t resultType) const {
  if (resultType > kLastResultType || !present_[resultType]) return nullptr;
  return &rows_[resultType];
}

const JsonPayloadTable& PayloadJsonTable() {
  static const JsonPayloadTable table = [] {
    JsonPayloadTable built;
#define TAVRIN_JSON_PAYLOAD_FAMILY(registerFamily) registerFamily(built);
#include "results/json/json_payload_families.inc"
#undef TAVRIN_JSON_PAYLOAD_FAMILY
    return built;
  }();
  return table;
}

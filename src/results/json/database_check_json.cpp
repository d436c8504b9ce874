// Database look-up answers in JSON.
#include "results/json/database_check_json.h"

#include "results/json/json_fields.h"
#include "results/json/json_payload_rows.h"
#include "results/json/json_text.h"

using namespace results::json;

Value DatabaseCheckToJson(const TDatabaseCheckResult& result, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddU32(object, "recordsCount", result.recordsCount, allocator);
  AddCStringMember(object, "recordsJson", result.recordsJson, true, allocator);
  AddCStringMember(object, "sqlRequest", result.sqlRequest, false, allocator);
  AddCStringMember(object, "recordsXml", result.recordsXml, true, allocator);
  return object;
}

bool JsonToDatabaseCheck(const Value& value, TDatabaseCheckResult& result) {
  if (!IsFilledObject(value)) return false;
  ReadU32(value, "recordsCount", result.recordsCount);
  result.recordsJson = ReadText(value, "recordsJson");
  result.sqlRequest = ReadText(value, "sqlRequest");
  result.recordsXml = ReadText(value, "recordsXml");
  return true;
}

void RegisterDatabaseCheckJson(JsonPayloadTable& table) {
  table.Add(RecordPayloadRow<TDatabaseCheckResult, DatabaseCheckToJson, JsonToDatabaseCheck>(28, "DatabaseCheck"));
  table.Add(
      RecordPayloadRow<TDatabaseCheckResult, DatabaseCheckToJson, JsonToDatabaseCheck>(40, "FaceDatabaseCheck"));
  table.Add(RecordPayloadRow<TDatabaseCheckResult, DatabaseCheckToJson, JsonToDatabaseCheck>(
      41, "FingerprintDatabaseCheck"));
}

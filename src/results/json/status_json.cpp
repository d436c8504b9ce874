// The status result in JSON.
#include "results/json/status_json.h"

#include "results/json/json_fields.h"
#include "results/json/json_payload_rows.h"

using namespace results::json;

namespace {

constexpr int32_t kWasNotDone = 2;

// A status: a non-negative integer, its low 32 bits kept.
void ReadStatus(const Value& object, const char* key, int32_t& status) {
  uint32_t value = static_cast<uint32_t>(status);
  ReadUInt32Member(object, key, value);
  status = static_cast<int32_t>(value);
}

}  // namespace

Value OpticalStatusToJson(const TOpticalStatus& status, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddI32(object, "overallStatus", status.overallStatus, allocator);
  AddI32(object, "mrz", status.mrz, allocator);
  AddI32(object, "text", status.text, allocator);
  AddI32(object, "docType", status.docType, allocator);
  AddI32(object, "security", status.security, allocator);
  AddI32(object, "imageQA", status.imageQA, allocator);
  AddI32(object, "expiry", status.expiry, allocator);
  AddU32(object, "pagesCount", status.pagesCount, allocator);
  AddI32(object, "vds", status.vds, allocator);
  return object;
}

Value RFIDStatusToJson(const TRFIDStatus& status, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddI32(object, "PA", status.PA, allocator);
  AddI32(object, "CA", status.CA, allocator);
  AddI32(object, "AA", status.AA, allocator);
  AddI32(object, "TA", status.TA, allocator);
  AddI32(object, "BAC", status.BAC, allocator);
  AddI32(object, "PACE", status.PACE, allocator);
  AddI32(object, "overallStatus", status.overallStatus, allocator);
  return object;
}

Value StatusResultToJson(const TStatusResult& status, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddI32(object, "overallStatus", status.overallStatus, allocator);
  AddI32(object, "optical", status.optical, allocator);
  object.AddMember(Key("detailsOptical"), OpticalStatusToJson(status.detailsOptical, allocator), allocator);
  AddI32(object, "rfid", status.rfid, allocator);
  object.AddMember(Key("detailsRFID"), RFIDStatusToJson(status.detailsRFID, allocator), allocator);
  AddI32(object, "portrait", status.portrait, allocator);
  AddI32(object, "stopList", status.stopList, allocator);
  return object;
}

bool JsonToOpticalStatus(const Value& value, TOpticalStatus& status) {
  if (!IsFilledObject(value)) return false;
  status = TOpticalStatus{kWasNotDone, kWasNotDone, kWasNotDone, kWasNotDone, kWasNotDone,
                          kWasNotDone, kWasNotDone, 0,           kWasNotDone};
  ReadStatus(value, "overallStatus", status.overallStatus);
  ReadStatus(value, "mrz", status.mrz);
  ReadStatus(value, "text", status.text);
  ReadStatus(value, "docType", status.docType);
  ReadStatus(value, "security", status.security);
  ReadStatus(value, "imageQA", status.imageQA);
  ReadStatus(value, "expiry", status.expiry);
  ReadStatus(value, "vds", status.vds);
  ReadU32(value, "pagesCount", status.pagesCount);
  return true;
}

namespace {

void JsonToRFIDStatus(const Value& value, TRFIDStatus& status) {
  if (!IsFilledObject(value)) return;
  status = TRFIDStatus{kWasNotDone, kWasNotDone, kWasNotDone, kWasNotDone,
                       kWasNotDone, kWasNotDone, kWasNotDone};
  ReadStatus(value, "overallStatus", status.overallStatus);
  ReadStatus(value, "PA", status.PA);
  ReadStatus(value, "AA", status.AA);
  ReadStatus(value, "CA", status.CA);
  ReadStatus(value, "TA", status.TA);
  ReadStatus(value, "BAC", status.BAC);
  ReadStatus(value, "PACE", status.PACE);
}

}  // namespace

bool JsonToStatusResult(const Value& value, TStatusResult& status) {
  if (!IsFilledObject(value)) return false;
  status = TStatusResult{};
  status.overallStatus = kWasNotDone;
  status.optical = kWasNotDone;
  status.rfid = kWasNotDone;
  status.portrait = kWasNotDone;
  status.stopList = kWasNotDone;
  ReadStatus(value, "overallStatus", status.overallStatus);
  ReadStatus(value, "optical", status.optical);
  ReadStatus(value, "rfid", status.rfid);
  ReadStatus(value, "portrait", status.portrait);
  ReadStatus(value, "stopList", status.stopList);
  JsonToOpticalStatus(Member(value, "detailsOptical"), status.detailsOptical);
  JsonToRFIDStatus(Member(value, "detailsRFID"), status.detailsRFID);
  return true;
}

TStatusResult* NewStatusResult() { return new TStatusResult(); }

void RegisterStatusJson(JsonPayloadTable& table) {
  table.Add(RecordPayloadRow<TStatusResult, StatusResultToJson, JsonToStatusResult>(33, "Status"));
}

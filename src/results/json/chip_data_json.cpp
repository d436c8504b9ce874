// Readers of the chip data records, and the rows of the chip containers whose
// JSON the registered chip-results writer produces.
#include <climits>

#include "results/json/chip_json_writer.h"
#include "results/json/graphics_json.h"
#include "results/json/json_bytes.h"
#include "results/json/json_fields.h"
#include "results/json/json_record_lists.h"
#include "results/json/json_payload_rows.h"
#include "results/record_memory.h"

using namespace results::json;

bool JsonToOriginalRFIDGraphicsField(const Value& value, TOriginalRFIDGraphicsField& field) {
  if (!IsFilledObject(value)) return false;
  ReadI32(value, "FieldType", field.FieldType);
  ReadI32(value, "GraphicsType", field.GraphicsType);
  ReadI32(value, "RFID_OriginDG", field.RFID_OriginDG);
  ReadI32(value, "RFID_OriginDGTag", field.RFID_OriginDGTag);
  ReadI32(value, "RFID_OriginTagEntry", field.RFID_OriginTagEntry);
  ReadI32(value, "RFID_OriginEntryView", field.RFID_OriginEntryView);
  uint8_t* buffer = nullptr;
  uint32_t length = 0;
  JsonBase64ToBytes(Member(value, "Buffer"), buffer, length);
  field.Buffer = buffer;
  field.Buf_Length = length;
  return true;
}

bool JsonToOriginalRFIDGraphicsInfo(const Value& value, TOriginalRFIDGraphicsInfo& info) {
  return ReadFieldsInfo<TOriginalRFIDGraphicsField>(value, info, JsonToOriginalRFIDGraphicsField);
}

bool JsonToDocBinaryField(const Value& value, TDocBinaryField& field) {
  if (!IsFilledObject(value)) return false;
  int32_t type = static_cast<int32_t>(field.FieldType);
  ReadI32(value, "FieldType", type);
  field.FieldType = static_cast<uint32_t>(type);
  ReadFixedText(value, "FieldName", field.FieldName, MissingText::Empty);
  ReadU32(value, "Buf_Length", field.Buf_Length);
  uint8_t* buffer = nullptr;
  uint32_t length = 0;
  // "Data" replaces "Buffer" when both decode.
  for (const char* key : {"Buffer", "Data"}) {
    uint8_t* decoded = nullptr;
    uint32_t decodedLength = 0;
    if (!JsonBase64ToBytes(Member(value, key), decoded, decodedLength)) continue;
    results::DeleteBytes(buffer);
    buffer = decoded;
    length = decodedLength;
  }
  field.Buffer = buffer;
  field.Buf_Length = length;
  return true;
}

bool JsonToDocBinaryInfo(const Value& value, TDocBinaryInfo& info) {
  const Value* fields = nullptr;
  if (value.IsArray()) {
    fields = &value;
  } else if (IsFilledObject(value)) {
    fields = &Member(value, "pArrayFields");
    if (!fields->IsArray()) fields = &Member(value, "RFID_RAW_DATA");
  }
  if (fields == nullptr || !fields->IsArray()) return false;
  info.nFields = fields->Size();
  info.pArrayFields = results::NewArray<TDocBinaryField>(fields->Size());
  for (rapidjson::SizeType i = 0; i < fields->Size(); ++i) JsonToDocBinaryField((*fields)[i], info.pArrayFields[i]);
  return true;
}

namespace {

void WriteChipData(const TResultContainer& container, const JsonPayloadRow& row, Value& object,
                   JsonAllocator& allocator) {
  IChipResultsJsonWriter* writer = ChipResultsJsonWriter();
  if (writer == nullptr) return;
  Value data;
  writer->WriteSession(data, container, allocator, true);
  object.AddMember(Key(row.writeKey), data, allocator);
}

// Raw chip data: a record that cannot be read is dropped and fails the read.
bool ReadRawChipData(const Value& object, const JsonPayloadRow& row, TResultContainer& container,
                     common::container::RclHolder*) {
  auto* info = new TDocBinaryInfo{};
  container.buffer = reinterpret_cast<uint8_t*>(info);
  const Value* member = row.FindReadMember(object);
  if (member == nullptr || JsonToDocBinaryInfo(*member, *info)) return true;
  FreeDocBinaryInfo(info);
  container.buffer = nullptr;
  return false;
}

}  // namespace

void RegisterChipDataJson(JsonPayloadTable& table) {
  JsonPayloadRow raw;
  raw.resultType = 101;
  raw.writeKey = "TDocBinaryInfo";
  raw.readKeys = {"TDocBinaryInfo", "RFID_RAW_DATA", nullptr, nullptr};
  raw.write = &WriteChipData;
  raw.read = &ReadRawChipData;
  table.Add(raw);

  JsonPayloadRow binary;
  binary.resultType = 104;
  binary.writeKey = "TDocBinaryInfo";
  binary.write = &WriteChipData;
  table.Add(binary);

  JsonPayloadRow graphics =
      RecordPayloadRow<TOriginalRFIDGraphicsInfo, nullptr, JsonToOriginalRFIDGraphicsInfo>(
          105, "TOriginalRFIDGraphicsInfo", {"OriginalRFIDGraphicsInfo"});
  graphics.write = &WriteChipData;
  table.Add(graphics);
}

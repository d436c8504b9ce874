// Payloads that travel as bytes (Base64 text) or as a number held in the
// buffer field itself.
#include <cstdint>

#include "results/json/json_bytes.h"
#include "results/json/json_fields.h"
#include "results/record_memory.h"

using namespace results::json;

namespace {

void WriteBytes(const TResultContainer& container, const JsonPayloadRow& row, Value& object,
                JsonAllocator& allocator) {
  object.AddMember(Key(row.writeKey), BytesToJsonBase64(container.buffer, container.buf_length, allocator),
                   allocator);
}

bool ReadBytes(const Value& object, const JsonPayloadRow& row, TResultContainer& container,
               common::container::RclHolder*) {
  uint8_t* buffer = nullptr;
  uint32_t length = 0;
  if (const Value* member = row.FindReadMember(object)) JsonBase64ToBytes(*member, buffer, length);
  container.buffer = buffer;
  container.buf_length = length;
  return true;
}

// A JSON description: Base64 text, or the object itself as its compact text.
bool ReadBytesOrObject(const Value& object, const JsonPayloadRow& row, TResultContainer& container,
                       common::container::RclHolder*) {
  const Value* member = row.FindReadMember(object);
  if (member == nullptr) return true;
  uint8_t* buffer = nullptr;
  uint32_t length = 0;
  if (member->IsString()) {
    JsonBase64ToBytes(*member, buffer, length);
  } else if (member->IsObject()) {
    JsonObjectToBuffer(*member, buffer, length);
  }
  container.buffer = buffer;
  if (length != 0) container.buf_length = length;
  return true;
}

void WriteValue(const TResultContainer& container, const JsonPayloadRow& row, Value& object,
                JsonAllocator& allocator) {
  AddU32(object, row.writeKey, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(container.buffer)), allocator);
}

bool ReadValue(const Value& object, const JsonPayloadRow& row, TResultContainer& container,
               common::container::RclHolder*) {
  const Value* member = row.FindReadMember(object);
  if (member != nullptr && member->IsUint())
    container.buffer = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(member->GetUint()));
  return true;
}

JsonPayloadRow BytesRow(uint32_t resultType, const char* key) {
  JsonPayloadRow row;
  row.resultType = resultType;
  row.writeKey = key;
  row.write = &WriteBytes;
  row.read = &ReadBytes;
  return row;
}

}  // namespace

void RegisterBytePayloadsJson(JsonPayloadTable& table) {
  struct Entry {
    uint32_t type;
    const char* key;
  };
  static constexpr Entry kBytes[] = {
      {2, "FileImageData"},
      {27, "FileImageData"},
      {25, "MagneticStripeData"},
      {29, "FingerprintTemplateISOData"},
      {42, "DocLivenessBinaryData"},
      {46, "PDFImagesTextJson"},
      {47, "ProcessParams"},
      {48, "ByteArray"},
      {64, "ByteArray"},
      {109, "ByteArray"},
      {120, "ByteArray"},
      {49, "EncryptedRCL"},
      {52, "FieldsSplitInfo"},
      {71, "SamplePath"},
      {90, "DistCalibrationInfo"},
      {91, "ColorCalibrationInfo"},
      {110, "CheckImagesResult"},
      {111, "ImageInputParam"},
      {114, "metadata"},
  };
  for (const Entry& entry : kBytes) table.Add(BytesRow(entry.type, entry.key));

  for (auto [type, key] : {Entry{68, "DocumentJsonDesc"}, Entry{121, "MDLParsedResponse"}}) {
    JsonPayloadRow row = BytesRow(type, key);
    row.read = &ReadBytesOrObject;
    table.Add(row);
  }
  for (auto [type, key] : {Entry{76, "LexAnalysisDepth"}, Entry{83, "PreOrientation"}}) {
    JsonPayloadRow row;
    row.resultType = type;
    row.writeKey = key;
    row.write = &WriteValue;
    row.read = &ReadValue;
    table.Add(row);
  }
}

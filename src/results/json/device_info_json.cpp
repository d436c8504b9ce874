// The reader description in JSON.
#include "results/json/device_info_json.h"

#include "results/json/json_fields.h"
#include "results/json/json_payload_rows.h"
#include "results/text_values.h"

using namespace results::json;

namespace {

// The GUID's 16 bytes in standard order: the 32-bit and the two 16-bit parts
// most significant byte first, then the eight single bytes.
void GuidToBytes(const GUID& guid, uint8_t bytes[16]) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(guid.Data1 >> (24 - 8 * i));
  bytes[4] = static_cast<uint8_t>(guid.Data2 >> 8);
  bytes[5] = static_cast<uint8_t>(guid.Data2);
  bytes[6] = static_cast<uint8_t>(guid.Data3 >> 8);
  bytes[7] = static_cast<uint8_t>(guid.Data3);
  for (int i = 0; i < 8; ++i) bytes[8 + i] = guid.Data4[i];
}

GUID GuidFromBytes(const uint8_t bytes[16]) {
  GUID guid{};
  for (int i = 0; i < 4; ++i) guid.Data1 = guid.Data1 << 8 | bytes[i];
  guid.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  guid.Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
  for (int i = 0; i < 8; ++i) guid.Data4[i] = bytes[8 + i];
  return guid;
}

void AddNonEmptyText(Value& object, const char* key, const char* text, JsonAllocator& allocator) {
  if (text != nullptr && text[0] != 0) AddText(object, key, text, allocator);
}

void AddU64(Value& object, const char* key, uint64_t value, JsonAllocator& allocator) {
  object.AddMember(Key(key), Value(value), allocator);
}

uint64_t ReadU64(const Value& object, const char* key, uint64_t current) {
  const Value& member = Member(object, key);
  return member.IsUint64() ? member.GetUint64() : current;
}

}  // namespace

Value DeviceInfoToJson(const TDeviceInfo& info, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddU32(object, "DeviceType", info.DeviceType, allocator);
  AddU32(object, "Lights", info.Lights, allocator);
  AddU32(object, "SerialNumber", info.SerialNumber, allocator);
  AddU32(object, "Features", info.Features, allocator);
  AddU32(object, "DeviceCtrl", info.DeviceCtrl, allocator);
  AddNonEmptyText(object, "DirectShowName", info.DirectShowName, allocator);
  AddNonEmptyText(object, "SystemUID", info.SystemUID, allocator);
  AddNonEmptyText(object, "Name", info.Name, allocator);
  AddU32(object, "AvailableVideoModes", info.AvailableVideoModes, allocator);
  AddU64(object, "LabelSerialNumber", info.LabelSerialNumber, allocator);
  AddNonEmptyText(object, "LabelSerialNumberStr", info.LabelSerialNumberStr, allocator);
  AddU64(object, "CameraSerialNumber", info.CameraSerialNumber, allocator);
  uint8_t guid[16];
  GuidToBytes(info.CameraGuid, guid);
  bool anySet = false;
  for (uint8_t byte : guid) anySet = anySet || byte != 0;
  if (anySet) AddText(object, "CameraGuid", guidToString(guid), allocator);
  AddBool(object, "WillConnect", info.WillConnect != 0, allocator);
  return object;
}

bool JsonToDeviceInfo(const Value& value, TDeviceInfo& info) {
  if (!IsFilledObject(value)) return false;
  ReadU32(value, "DeviceType", info.DeviceType);
  ReadU32(value, "Lights", info.Lights);
  ReadU32(value, "SerialNumber", info.SerialNumber);
  ReadU32(value, "Features", info.Features);
  ReadU32(value, "DeviceCtrl", info.DeviceCtrl);
  info.DirectShowName = ReadText(value, "DirectShowName");
  info.SystemUID = ReadText(value, "SystemUID");
  info.Name = ReadText(value, "Name");
  ReadU32(value, "AvailableVideoModes", info.AvailableVideoModes);
  info.LabelSerialNumber = ReadU64(value, "LabelSerialNumber", info.LabelSerialNumber);
  info.LabelSerialNumberStr = ReadText(value, "LabelSerialNumberStr");
  info.CameraSerialNumber = ReadU64(value, "CameraSerialNumber", info.CameraSerialNumber);
  uint8_t guid[16] = {};
  const Value& text = Member(value, "CameraGuid");
  if (text.IsString()) guidFromString(std::string_view(text.GetString(), text.GetStringLength()), guid);
  info.CameraGuid = GuidFromBytes(guid);
  ReadBool8(value, "WillConnect", info.WillConnect);
  return true;
}

void RegisterDeviceInfoJson(JsonPayloadTable& table) {
  table.Add(RecordPayloadRow<TDeviceInfo, DeviceInfoToJson, JsonToDeviceInfo>(31, "DeviceInfo"));
}

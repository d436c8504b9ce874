// The capture-device information in JSON.
#include "results/json/device_type_json.h"

#include "results/json/json_fields.h"
#include "results/json/json_payload_rows.h"

using namespace results::json;

Value DeviceTypeInfoToJson(const TDeviceTypeInfo& info, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddU32(object, "devType", info.devType, allocator);
  AddU32(object, "cameraIndex", info.cameraIndex, allocator);
  AddU32(object, "bayerMatrix", info.bayerMatrix, allocator);
  AddU32(object, "flip", info.flip, allocator);
  AddU32(object, "resultLightType", info.resultLightType, allocator);
  AddU32(object, "devClass", info.devClass, allocator);
  AddU32(object, "execLightCompensation", info.execLightCompensation, allocator);
  AddU32(object, "execColorCompensation", info.execColorCompensation, allocator);
  AddU32(object, "execContrastEnhancement", info.execContrastEnhancement, allocator);
  AddU32(object, "execGrayFromColor", info.execGrayFromColor, allocator);
  AddU32(object, "lightOVDLevel", info.lightOVDLevel, allocator);
  AddU32(object, "devId", info.devId, allocator);
  AddBool(object, "uvBackgroundCompensated", info.uvBackgroundCompensated != 0, allocator);
  AddU32(object, "execGammaCorrection", info.execGammaCorrection, allocator);
  AddBool(object, "colorCalibrated", info.colorCalibrated != 0, allocator);
  AddU32(object, "calibrationVersion", info.calibrationVersion, allocator);
  return object;
}

bool JsonToDeviceTypeInfo(const Value& value, TDeviceTypeInfo& info) {
  if (!IsFilledObject(value)) return false;
  ReadU32(value, "devType", info.devType);
  ReadU32(value, "cameraIndex", info.cameraIndex);
  ReadU32(value, "bayerMatrix", info.bayerMatrix);
  ReadU32(value, "flip", info.flip);
  ReadU32(value, "resultLightType", info.resultLightType);
  ReadU32(value, "devClass", info.devClass);
  ReadU32(value, "execLightCompensation", info.execLightCompensation);
  ReadU32(value, "execColorCompensation", info.execColorCompensation);
  ReadU32(value, "execContrastEnhancement", info.execContrastEnhancement);
  ReadU32(value, "execGrayFromColor", info.execGrayFromColor);
  ReadU32(value, "lightOVDLevel", info.lightOVDLevel);
  ReadU32(value, "devId", info.devId);
  ReadBool8(value, "uvBackgroundCompensated", info.uvBackgroundCompensated);
  ReadU32(value, "execGammaCorrection", info.execGammaCorrection);
  ReadBool8(value, "colorCalibrated", info.colorCalibrated);
  ReadU32(value, "calibrationVersion", info.calibrationVersion);
  return true;
}

void RegisterDeviceTypeJson(JsonPayloadTable& table) {
  table.Add(RecordPayloadRow<TDeviceTypeInfo, DeviceTypeInfoToJson, JsonToDeviceTypeInfo>(82, "DeviceType"));
}

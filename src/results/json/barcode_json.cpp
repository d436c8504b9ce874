// Barcode fields, data modules and PDF417 layouts in JSON.
#include "results/json/barcode_json.h"

#include "results/json/geometry_json.h"
#include "results/json/json_bytes.h"
#include "results/json/json_fields.h"
#include "results/json/json_record_lists.h"
#include "results/json/json_payload_rows.h"
#include "results/record_memory.h"

using namespace results::json;

Value Pdf417InfoToJson(const TPDF417Info& info, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddI32(object, "bcColumn", info.bcColumn, allocator);
  AddI32(object, "bcRow", info.bcRow, allocator);
  AddI32(object, "bcErrorLevel", info.bcErrorLevel, allocator);
  AddDouble(object, "minX", info.minX, allocator);
  AddDouble(object, "minY", info.minY, allocator);
  AddDouble(object, "Angle", info.Angle, allocator);
  return object;
}

bool ReadPdf417Info(const Value& value, TPDF417Info& info) {
  if (!IsFilledObject(value)) return false;
  ReadI32(value, "bcColumn", info.bcColumn);
  ReadI32(value, "bcRow", info.bcRow);
  ReadI32(value, "bcErrorLevel", info.bcErrorLevel);
  ReadF32(value, "minX", info.minX);
  ReadF32(value, "minY", info.minY);
  ReadF32(value, "Angle", info.Angle);
  return true;
}

Value BarCodeModuleToJson(const TBarCodeModule& module, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddI32(object, "mType", module.mType, allocator);
  AddI32(object, "mLength", module.mLength, allocator);
  object.AddMember(Key("mData"),
                   BytesToJsonBase64(module.mData, module.mLength > 0 ? static_cast<uint32_t>(module.mLength) : 0,
                                     allocator),
                   allocator);
  AddI32(object, "mReserved1", module.mReserved1, allocator);
  AddI32(object, "mReserved2", module.mReserved2, allocator);
  return object;
}

bool ReadBarCodeModule(const Value& value, TBarCodeModule& module) {
  if (!IsFilledObject(value)) return false;
  module = TBarCodeModule{};
  ReadI32(value, "mType", module.mType);
  ReadI32(value, "mLength", module.mLength);
  uint8_t* data = nullptr;
  uint32_t length = 0;
  // The decoded data decides the length, whatever "mLength" said.
  if (!JsonBase64ToBytes(Member(value, "mData"), data, length) || length > INT32_MAX) {
    results::DeleteBytes(data);
    data = nullptr;
    length = 0;
  }
  module.mData = data;
  module.mLength = static_cast<int32_t>(length);
  ReadI32(value, "mReserved1", module.mReserved1);
  ReadI32(value, "mReserved2", module.mReserved2);
  return true;
}

Value DocBarCodeFieldToJson(const TDocBarCodeField& field, JsonAllocator& allocator) {
  Value object(rapidjson::kObjectType);
  AddI32(object, "bcCodeResult", field.bcCodeResult, allocator);
  AddI32(object, "bcType_DETECT", field.bcType_DETECT, allocator);
  object.AddMember(Key("bcROI_DETECT"), RectToJson(field.bcROI_DETECT, allocator), allocator);
  AddDouble(object, "bcAngle_DETECT", field.bcAngle_DETECT, allocator);
  AddI32(object, "bcType_DECODE", field.bcType_DECODE, allocator);
  AddI32(object, "bcCountModule", field.bcCountModule, allocator);
  Value modules(rapidjson::kArrayType);
  for (int32_t i = 0; field.bcDataModule != nullptr && i < field.bcCountModule; ++i)
    modules.PushBack(BarCodeModuleToJson(field.bcDataModule[i], allocator), allocator);
  object.AddMember(Key("bcDataModule"), modules, allocator);
  object.AddMember(Key("bcPDF417INFO"), Pdf417InfoToJson(field.bcPDF417INFO, allocator), allocator);
  AddI32(object, "bcTextFieldType", field.bcTextFieldType, allocator);
  AddI32(object, "bcTextDecoderTypes", field.bcTextDecoderTypes, allocator);
  if (field.bcFieldMask != nullptr && field.bcFieldMask[0] != 0)
    AddText(object, "bcFieldMask", field.bcFieldMask, allocator);
  return object;
}

bool ReadDocBarCodeField(const Value& value, TDocBarCodeField& field) {
  if (!IsFilledObject(value)) return false;
  field = TDocBarCodeField{};
  ReadI32(value, "bcCodeResult", field.bcCodeResult);
  ReadI32(value, "bcType_DETECT", field.bcType_DETECT);
  ReadRect(Member(value, "bcROI_DETECT"), field.bcROI_DETECT);
  ReadF32(value, "bcAngle_DETECT", field.bcAngle_DETECT);
  ReadI32(value, "bcType_DECODE", field.bcType_DECODE);
  ReadI32(value, "bcCountModule", field.bcCountModule);
  const Value& modules = Member(value, "bcDataModule");
  if (modules.IsArray()) {
    // The count is taken as unsigned: a negative one is no count to trust.
    uint32_t count = ListAllocationCount(static_cast<uint32_t>(field.bcCountModule), modules.Size());
    field.bcDataModule = results::NewArray<TBarCodeModule>(count);
    for (rapidjson::SizeType i = 0; i < modules.Size() && i < count; ++i)
      ReadBarCodeModule(modules[i], field.bcDataModule[i]);
    field.bcCountModule = static_cast<int32_t>(count);
  } else {
    // No module array: no modules, whatever the count said, so that the
    // count never names modules the field does not hold.
    field.bcCountModule = 0;
  }
  ReadPdf417Info(Member(value, "bcPDF417INFO"), field.bcPDF417INFO);
  ReadI32(value, "bcTextFieldType", field.bcTextFieldType);
  ReadI32(value, "bcTextDecoderTypes", field.bcTextDecoderTypes);
  field.bcFieldMask = ReadText(value, "bcFieldMask");
  return true;
}

Value DocBarCodeInfoToJson(const TDocBarCodeInfo& info, JsonAllocator& allocator) {
  return FieldsInfoToJson<TDocBarCodeInfo, TDocBarCodeField>(info, DocBarCodeFieldToJson, allocator);
}

bool JsonToDocBarCodeInfo(const Value& value, TDocBarCodeInfo& info) {
  return ReadFieldsInfo<TDocBarCodeField>(value, info, ReadDocBarCodeField);
}

void RegisterBarcodesJson(JsonPayloadTable& table) {
  table.Add(RecordPayloadRow<TDocBarCodeInfo, DocBarCodeInfoToJson, JsonToDocBarCodeInfo>(5, "DocBarCodeInfo"));
}

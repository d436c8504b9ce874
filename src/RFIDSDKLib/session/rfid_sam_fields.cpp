// Fields of the reader's SAM data object, through the shared decoder of
// container lists.
#include "RFIDSDKLib/session/rfid_sam_fields.h"

#include <cstring>
#include <string>

#include "RFIDSDKLib/files/rfid_file_parsers.h"
#include "RFIDSDKLib/results/rfid_session_records.h"
#include "RFIDSDKLib/results/rfid_chip_vocabulary.h"
#include "dochelpers/records/sam_data_containers.h"
#include "results/raw_image.h"
#include "results/records/graphic_records.h"
#include "results/records/visual_field_records.h"

namespace {

constexpr uint32_t kGraphics = 6;
constexpr uint32_t kTexts = 17;

// Grows the file's graphic-field array by one zeroed record (the file frees
// the array as bytes and each record's image blocks).
TDocGraphicField* AppendGraphicField(TRFIDDataFile& file) {
  if (file.DocFields_Graphics == nullptr) file.DocFields_Graphics = new TRFIDFieldArray<TDocGraphicField>{0, nullptr};
  auto* array = file.DocFields_Graphics;
  constexpr size_t kSize = sizeof(TDocGraphicField);
  auto* bytes = new uint8_t[(array->Count + 1) * kSize]();
  if (array->Fields != nullptr) std::memcpy(bytes, array->Fields, array->Count * kSize);
  delete[] reinterpret_cast<uint8_t*>(array->Fields);
  array->Fields = reinterpret_cast<TDocGraphicField*>(bytes);
  return &array->Fields[array->Count++];
}

}  // namespace

bool RFIDSam_IsFieldsObject(const uint8_t* id, uint32_t length) {
  return id != nullptr && length == 2 && id[0] == 0x30 && id[1] == 0x01;
}

void RFIDSam_AddFields(TRFIDDataFile& file, const uint8_t* bytes, uint32_t length) {
  common::container::RclHolder containers;
  if (!SAMData_DecodeContainers(bytes, length, containers)) return;
  const auto graphics = containers.findByType(kGraphics);
  if (!graphics.empty() && graphics.front()->buffer != nullptr) {
    const auto& info = *reinterpret_cast<const TDocGraphicsInfo*>(graphics.front()->buffer);
    for (uint32_t i = 0; i < info.nFields && info.pArrayFields != nullptr; ++i) {
      const TDocGraphicField& source = info.pArrayFields[i];
      TDocGraphicField* field = AppendGraphicField(file);
      std::memcpy(static_cast<void*>(field), &source, sizeof *field);
      field->image = TRawImageContainer{nullptr, nullptr};
      copyRawImage(source.image, field->image);
    }
  }
  for (const TResultContainer* c : containers.findByType(kTexts)) {
    if (c->buffer == nullptr) continue;
    const auto& info = *reinterpret_cast<const TDocVisualExtendedInfo*>(c->buffer);
    for (uint32_t i = 0; i < info.nFields && info.pArrayFields != nullptr; ++i) {
      const TDocVisualExtendedField& source = info.pArrayFields[i];
      TDocVisualExtendedField* field = RFIDFiles_AppendTextField(&file);
      field->CopyFrom(&source);
      const std::string name = RFIDUtils::FieldTypeIdentifier(source.wFieldType);  // empty when unnamed
      std::memset(field->FieldName, 0, sizeof field->FieldName);
      std::strncpy(field->FieldName, name.c_str(), sizeof field->FieldName - 1);
    }
  }
}

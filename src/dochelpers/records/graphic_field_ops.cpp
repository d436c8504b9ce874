// Graphic fields, graphic field lists and the device-type record.
#include "dochelpers/records/graphic_field_ops.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "dochelpers/records/record_helpers.h"
#include "procmgr/field_names.h"
#include "results/raw_image.h"
#include "results/record_memory.h"

namespace {

void setStandardName(DocGraphicField& field) {
  const std::string name = getGraphicFieldName(field.FieldType);
  const size_t n = std::min(name.size(), sizeof field.FieldName - 1);
  std::memcpy(field.FieldName, name.data(), n);
  field.FieldName[n] = '\0';
}

}  // namespace

PackedImageRecord& CopyPackedImageRecord(PackedImageRecord& destination, const PackedImageRecord& source) {
  if (&destination == &source) return destination;
  TDeviceTypeExtension* copy = source.extension != nullptr ? new TDeviceTypeExtension(*source.extension) : nullptr;
  FreePackedImageRecordExtension(destination);
  std::memcpy(&destination, &source, offsetof(TDeviceTypeInfo, extension));
  destination.extension = copy;
  destination.devId = source.devId;
  destination.uvBackgroundCompensated = source.uvBackgroundCompensated;
  destination.execGammaCorrection = source.execGammaCorrection;
  destination.colorCalibrated = source.colorCalibrated;
  destination.calibrationVersion = source.calibrationVersion;
  return destination;
}

void FreePackedImageRecordExtension(PackedImageRecord& record) {
  delete record.extension;
  record.extension = nullptr;
}

DocGraphicField& DocGraphicField_Init(DocGraphicField& field) {
  std::memset(&field, 0, sizeof field);
  return field;
}

void DocGraphicField_FreeImage(DocGraphicField& field) {
  // The header goes too when there are no pixels, or it would be lost.
  FreeRawImageBlocks(field.image);
}

int32_t DocGraphicField_SetImage(DocGraphicField& field, const TRawImageContainer& image, int32_t fieldType) {
  if (assignRawImage(field.image, image.bmi, image.bits) != 0) return 1;
  field.FieldType = fieldType;
  setStandardName(field);
  return 0;
}

int32_t DocGraphicField_CopyFrom(DocGraphicField& destination, const DocGraphicField& source) {
  // A field without an image copies as one without an image; only an image
  // whose pixels are missing cannot be copied.
  if (source.image.bmi == nullptr)
    DocGraphicField_FreeImage(destination);
  else if (assignRawImage(destination.image, source.image.bmi, source.image.bits) != 0)
    return 1;
  destination.FieldType = source.FieldType;
  destination.FieldRect = source.FieldRect;
  setStandardName(destination);
  return 0;
}

int32_t DocGraphicsInfo_Reserve(DocGraphicsInfo& list, int32_t capacity) {
  const uint32_t present = list.pArrayFields != nullptr ? list.nFields : 0;
  const size_t size = std::max<size_t>(present, capacity > 0 ? static_cast<size_t>(capacity) : 0);
  TDocGraphicField* grown = nullptr;
  try {
    grown = results::NewArray<TDocGraphicField>(size);
    for (uint32_t i = 0; i < present; ++i) DocGraphicField_CopyFrom(grown[i], list.pArrayFields[i]);
  } catch (const std::bad_alloc&) {
    // Nothing changes: the copies made so far go with the new array.
    for (size_t i = 0; i < results::ArrayCount(grown); ++i) DocGraphicField_FreeImage(grown[i]);
    results::DeleteArray(grown);
    return 1;
  }
  for (size_t i = 0; i < results::ArrayCount(list.pArrayFields); ++i) DocGraphicField_FreeImage(list.pArrayFields[i]);
  results::DeleteArray(list.pArrayFields);
  list.pArrayFields = grown;
  return 0;
}

// Barcode results: one field per barcode with its detection, decoding, data
// modules and PDF417 layout. Shared with host programs byte for byte, 4-byte
// packing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "results/records/geometry_records.h"

#pragma pack(push, 4)

struct TBarCodeModule {
  int32_t mType;
  int32_t mLength;
  uint8_t* mData;
  int32_t mReserved1;
  int32_t mReserved2;
};

struct TPDF417Info {
  int32_t bcColumn;
  int32_t bcRow;
  int32_t bcErrorLevel;
  float minX;
  float minY;
  float Angle;
};

struct TDocBarCodeField {
  int32_t bcCodeResult;
  int32_t bcType_DETECT;
  TRect bcROI_DETECT;
  float bcAngle_DETECT;
  int32_t bcType_DECODE;
  int32_t bcCountModule;
  TBarCodeModule* bcDataModule;
  TPDF417Info bcPDF417INFO;
  int32_t bcTextFieldType;
  int32_t bcTextDecoderTypes;
  char* bcFieldMask;
};

struct TDocBarCodeInfo {
  uint32_t nFields;
  TDocBarCodeField* pArrayFields;
};

#pragma pack(pop)

static_assert(sizeof(TBarCodeModule) == 24);
static_assert(sizeof(TPDF417Info) == 24);
static_assert(sizeof(TDocBarCodeField) == 84);
static_assert(offsetof(TDocBarCodeField, bcDataModule) == 36);
static_assert(sizeof(TDocBarCodeInfo) == 12);

// Frees each data module's data, the module array and the mask; zeroes the
// counts, the PDF417 information and the freed pointers. Returns the field.
TDocBarCodeField& freeDocBarCodeField(TDocBarCodeField& field);
// Releases the field's buffers and zeroes bcCountModule, bcDataModule and
// bcFieldMask; nothing for null.
void ClearDocBarCodeField(TDocBarCodeField* field);
// Replaces the field's modules by one module holding all decoded data in
// order. -1 and the field unchanged without modules to merge; -1 and the
// field left without modules when that data is empty or longer than 10000
// bytes.
int32_t MergeBarCodeModules(TDocBarCodeField& field, const TBarCodeModule* modules, size_t count);
// Deep copy of one field (data modules and mask included) into
// `destination`, whose own buffers are not released (pass a cleared field).
void copyDocBarCodeField(const TDocBarCodeField& source, TDocBarCodeField& destination);

// Deep copy of a barcode list into a new record; free with FreeDocBarCodeInfo.
TDocBarCodeInfo* CopyDocBarCodeInfo(const TDocBarCodeInfo& source);
// Deep copy of a list the host built with its own allocator: fields and
// modules are read by nFields and bcCountModule, never by our allocation
// header. Throws std::length_error for a count or length out of range, before
// anything is copied. Free the copy with FreeDocBarCodeInfo.
TDocBarCodeInfo* CopyHostDocBarCodeInfo(const TDocBarCodeInfo& source);
// Frees every field and the field array and sets the count to 0; the list
// record itself stays (null for null).
TDocBarCodeInfo* freeDocBarCodeInfo(TDocBarCodeInfo* info);
// freeDocBarCodeInfo, then deletes the list record.
void FreeDocBarCodeInfo(TDocBarCodeInfo* info);

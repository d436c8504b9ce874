// Data read from the chip as stored there: the original images and the raw
// data groups. Shared with host programs byte for byte, 4-byte packing.
//
// Ownership: a field owns its Buffer (results::NewBytes); the field array
// comes from results::NewArray.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 4)

struct TOriginalRFIDGraphicsField {
  int32_t FieldType;
  int32_t GraphicsType;
  int32_t RFID_OriginDG;
  int32_t RFID_OriginDGTag;
  int32_t RFID_OriginTagEntry;
  int32_t RFID_OriginEntryView;
  uint32_t Buf_Length;
  uint8_t* Buffer;
};

struct TOriginalRFIDGraphicsInfo {
  uint32_t nFields;
  TOriginalRFIDGraphicsField* pArrayFields;
};

struct TDocBinaryField {
  uint32_t FieldType;
  char FieldName[256];
  uint32_t Buf_Length;
  uint8_t* Buffer;
};

struct TDocBinaryInfo {
  uint32_t nFields;
  TDocBinaryField* pArrayFields;
};

#pragma pack(pop)

static_assert(sizeof(TOriginalRFIDGraphicsField) == 36);
static_assert(offsetof(TOriginalRFIDGraphicsField, Buffer) == 28);
static_assert(sizeof(TOriginalRFIDGraphicsInfo) == 12);
static_assert(sizeof(TDocBinaryField) == 272);
static_assert(offsetof(TDocBinaryField, Buffer) == 264);
static_assert(sizeof(TDocBinaryInfo) == 12);

TOriginalRFIDGraphicsInfo* CopyOriginalRFIDGraphicsInfo(const TOriginalRFIDGraphicsInfo& source);
void FreeOriginalRFIDGraphicsInfo(TOriginalRFIDGraphicsInfo* info);
TDocBinaryInfo* CopyDocBinaryInfo(const TDocBinaryInfo& source);
void FreeDocBinaryInfo(TDocBinaryInfo* info);

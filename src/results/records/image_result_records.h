// The image-field result: every graphic field of the document with its image
// from every source. Shared with host programs byte for byte, 4-byte packing.
//
// Ownership: every record owns its texts (results::NewText) and its arrays
// (results::NewArray, holding exactly their count of entries).
#pragma once

#include <cstddef>
#include <cstdint>

#include "results/records/geometry_records.h"
#include "results/records/text_result_records.h"

#pragma pack(push, 4)

struct TImageSource {
  char* source;
  uint32_t containerType;
};

struct TImageFieldValue {
  char* value;
  char* originalValue;
  char* source;
  uint32_t containerType;
  uint32_t pageIndex;
  uint32_t lightIndex;
  TRect fieldRect;
  TRFIDOrigin rfidOrigin;
  uint32_t originalPageIndex;
};

struct TImageField {
  uint32_t fieldType;
  char* fieldName;
  uint32_t valueCount;
  TImageFieldValue* valueList;
};

struct TImagesResult {
  uint32_t fieldCount;
  TImageField* fieldList;
  uint32_t availableSourceCount;
  TImageSource* availableSourceList;
};

#pragma pack(pop)

static_assert(sizeof(TImageSource) == 12);
static_assert(sizeof(TImageFieldValue) == 72);
static_assert(offsetof(TImageFieldValue, fieldRect) == 36);
static_assert(offsetof(TImageFieldValue, originalPageIndex) == 68);
static_assert(sizeof(TImageField) == 24);
static_assert(sizeof(TImagesResult) == 24);
static_assert(offsetof(TImagesResult, availableSourceList) == 16);

// Releases everything a field owns and zeroes it.
void ClearImageField(TImageField& field);

// Deep copy of a whole image-field result into a new record.
TImagesResult* CopyImagesResult(const TImagesResult& source);
// Releases everything the record owns and the record.
void FreeImagesResult(TImagesResult* result);

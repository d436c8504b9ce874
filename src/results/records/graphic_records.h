// Graphic fields cut from the page images (portrait, signature ...): the
// payload of the graphics, barcode-image, portrait, fingerprint and chip-image
// results. Shared with host programs byte for byte, 4-byte packing.
//
// Ownership: a field owns both blocks of its image (AllocBitmapInfo,
// AllocImageBits); the field array comes from results::NewArray.
#pragma once

#include <cstddef>
#include <cstdint>

#include "results/records/geometry_records.h"

#pragma pack(push, 4)

struct TDocGraphicField {
  int32_t FieldType;
  TRect FieldRect;
  char FieldName[256];
  TRawImageContainer image;
};

struct TDocGraphicsInfo {
  uint32_t nFields;
  TDocGraphicField* pArrayFields;
};

#pragma pack(pop)

static_assert(sizeof(TDocGraphicField) == 292);
static_assert(offsetof(TDocGraphicField, image) == 276);
static_assert(sizeof(TDocGraphicsInfo) == 12);

// Graphic field type of the portrait.
inline constexpr int32_t kGraphicFieldPortrait = 201;

// Deep copy of a list into a new record, holding only the fields whose image
// has both its header and its pixels (in their order; nFields their number).
TDocGraphicsInfo* CopyDocGraphicsInfo(const TDocGraphicsInfo& source);
// Releases the images of every allocated field, the array and the record.
void FreeDocGraphicsInfo(TDocGraphicsInfo* info);

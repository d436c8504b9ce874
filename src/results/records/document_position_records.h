// Where a document, barcode or MRZ lies on a page image (result types 85, 62
// and 61). Shared with host programs byte for byte, 4-byte packing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/wintypes.h"

#pragma pack(push, 4)

struct TDocumentPosition {
  int32_t docFormat;
  int32_t Width;
  int32_t Height;
  POINT Center;
  float Angle;
  POINT LeftTop;
  POINT LeftBottom;
  POINT RightTop;
  POINT RightBottom;
  int32_t Inverse;
  uint8_t PerspectiveTr;
  uint8_t ResultStatus;
  uint8_t Reserved[2];
  uint8_t ObjArea;
  uint8_t ObjIntAngleDev;
  int32_t Dpi;
};

#pragma pack(pop)

static_assert(offsetof(TDocumentPosition, Inverse) == 56);
static_assert(offsetof(TDocumentPosition, ObjArea) == 64);
static_assert(sizeof(TDocumentPosition) == 72);

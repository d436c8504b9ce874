// Where a document, barcode or MRZ lies on a page image (result types 85, 62
// and 61). Shared with host programs byte for byte, 4-byte packing. Hosts
// built against the earlier 72-byte record hand shorter buffers: readers take
// what the buffer holds and leave the rest zero (readDocumentPosition).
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
  // Pixels per metre from the pixel size and the document's physical size;
  // 0 while unknown. Not written by the JSON and XML forms.
  int32_t PhysicalDpi;
};

#pragma pack(pop)

// The document-location module's name for the record.
using TBoundsResult = TDocumentPosition;

static_assert(offsetof(TDocumentPosition, Inverse) == 56);
static_assert(offsetof(TDocumentPosition, ObjArea) == 64);
static_assert(offsetof(TDocumentPosition, PhysicalDpi) == 72);
static_assert(sizeof(TDocumentPosition) == 76);

// The bytes of a position buffer of `length` bytes as far as they go (a
// shorter buffer leaves the remaining fields zero); a null buffer gives an
// all-zero record.
inline TDocumentPosition readDocumentPosition(const void* buffer, size_t length) {
  TDocumentPosition out{};
  if (buffer == nullptr) return out;
  const size_t n = length < sizeof(out) ? length : sizeof(out);
  const auto* src = static_cast<const unsigned char*>(buffer);
  auto* dst = reinterpret_cast<unsigned char*>(&out);
  for (size_t i = 0; i < n; ++i) dst[i] = src[i];
  return out;
}

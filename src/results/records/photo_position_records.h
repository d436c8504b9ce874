// The portrait photo found on the document (result type 99): its rectangle,
// quadrangle and the search status. Shared with host programs byte for byte,
// 4-byte packing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "results/records/geometry_records.h"

#pragma pack(push, 4)

struct TPhotoPosition {
  TRect FieldRect;
  // Four groups of three values describing the photo's quadrangle, in the
  // order the photo search produces them.
  int32_t Quad[12];
  TRect Side_status;
  uint32_t Error_status;
  uint32_t Reserved2;
  uint32_t Reserved3;
};

#pragma pack(pop)

static_assert(offsetof(TPhotoPosition, Side_status) == 64);
static_assert(sizeof(TPhotoPosition) == 92);

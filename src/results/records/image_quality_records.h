// The input image quality result (result type 30): one entry per quality
// check made on an image. Shared with host programs byte for byte, 4-byte
// packing.
#pragma once

#include <cstdint>

#include "results/records/geometry_records.h"

#pragma pack(push, 4)

// One quality check: its type code (0 glares, 1 focus, ...), its outcome,
// the measured values and the image areas it concerns (may be null).
struct TImageQualityCheck {
  uint32_t type;
  int32_t result;
  uint32_t featureType;
  TAreaArray* areas;
  float mean;
  float std_dev;
  int32_t probability;
};

// The checks of one image; an entry of `List` may be null.
struct TImageQualityCheckList {
  uint32_t Count;
  int32_t result;
  TImageQualityCheck** List;
};

#pragma pack(pop)

static_assert(sizeof(TImageQualityCheck) == 32);
static_assert(sizeof(TImageQualityCheckList) == 16);

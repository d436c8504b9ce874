// The binding result (result type 70): for each layer of the document
// description, the offset by which the layer was found shifted on the image
// and the candidate positions that were considered. Field rectangles of a
// layer are moved by its offset before text is read. Shared with host
// programs byte for byte, 4-byte packing.
//
// Ownership: a result owns its layer array and every layer its position
// array (results::NewArray).
#pragma once

#include <cstddef>
#include <cstdint>

#include "results/records/geometry_records.h"

#pragma pack(push, 4)

// One candidate position of a layer.
struct TBindPosition {
  int32_t shiftX;
  int32_t shiftY;
  float probability;
  TRect rect;
};

struct TBindLayer {
  int32_t shiftX;
  int32_t shiftY;
  // Two words the binding keeps for itself; the JSON form does not carry them.
  uint32_t reserved1;
  uint32_t reserved2;
  int32_t countPosition;
  TBindPosition* position;
};

struct TBindResult {
  int32_t nLayers;
  TBindLayer* pArrayResults;
};

#pragma pack(pop)

static_assert(sizeof(TBindPosition) == 28);
static_assert(offsetof(TBindLayer, position) == 20);
static_assert(sizeof(TBindLayer) == 28);
static_assert(sizeof(TBindResult) == 12);

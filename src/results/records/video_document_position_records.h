// The document found on the live video picture (result type 86): its
// corners, angle, area and type. Shared with host programs byte for byte,
// 4-byte packing.
#pragma once

#include <cstdint>

#pragma pack(push, 4)

struct TFloatPoint {
  float x;
  float y;
};

struct TVideoDocumentPosition {
  TFloatPoint corners[4];
  float ugol;  // angle of the document
  float area;
  int32_t docType;
  float rezerv2;
};

#pragma pack(pop)

static_assert(sizeof(TFloatPoint) == 8);
static_assert(sizeof(TVideoDocumentPosition) == 48);

// Rectangles, point lists, area lists and image lists that recur inside the
// result records. Shared with host programs byte for byte, 4-byte packing.
#pragma once

#include <cstdint>

#include "platform/wintypes.h"
#include "results/result_container.h"

#pragma pack(push, 4)

// An integer rectangle in pixels.
struct TRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

// A floating-point rectangle.
struct TRectF {
  float left;
  float top;
  float right;
  float bottom;
};

// A counted list of points.
struct TPointArray {
  int32_t PointCount;
  POINT* PointsList;
};

// A counted list of areas: rectangle i and, optionally, polygon i.
struct TAreaArray {
  int32_t Count;
  TRect* List;
  TPointArray* Points;
};

// A counted list of raw images.
struct TRawImageList {
  int32_t Count;
  TRawImageContainer* Images;
};

#pragma pack(pop)

static_assert(sizeof(TRect) == 16);
static_assert(sizeof(TRectF) == 16);
static_assert(sizeof(TPointArray) == 12);
static_assert(sizeof(TAreaArray) == 20);
static_assert(sizeof(TRawImageList) == 12);

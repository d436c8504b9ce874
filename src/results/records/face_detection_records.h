// Faces found on the page images (result type 97) with their rectangles,
// landmarks and how well each matches the document's photo area. Shared with
// host programs byte for byte, 4-byte packing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/wintypes.h"
#include "results/records/geometry_records.h"

#pragma pack(push, 4)

struct TFaceDetectionItem {
  uint32_t LightType;
  int32_t Probability;
  TRect FaceRect;
  POINT Landmarks[5];
  int32_t CoincidenceToPhotoArea;
  TRect FieldRect;
  // The face's turn: 1 upright, 2 upside down, 4 and 8 a quarter turn.
  int32_t Orientation;
  int32_t GraphFieldNumber;
};

struct TFaceDetectionResult {
  int32_t Count;
  TFaceDetectionItem* Res;
  int32_t CountFalseDetection;
  int32_t Reserved1;
  int32_t Reserved2;
};

#pragma pack(pop)

static_assert(sizeof(TFaceDetectionItem) == 92);
static_assert(offsetof(TFaceDetectionItem, Orientation) == 84);
static_assert(sizeof(TFaceDetectionResult) == 24);

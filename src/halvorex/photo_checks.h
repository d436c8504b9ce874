// The checks of the holder's photo on a passport page: its corners, its
// size and its shape, read from the photo-position record of the input
// list, and the command that runs them for one group of document types.
#pragma once

#include <cstdint>

#include "platform/imageprim/ipp_types.h"
#include "quorzel/mrz_records.h"

namespace halvorex {

inline constexpr uint32_t kResultTypePhotoArea = 99;

#pragma pack(push, 1)
struct TPhotoCorner {
  int32_t X, Y, State;  // State 1 confirmed, 3 rejected, 0 and 2 unknown
};
// The photo position a host hands in (the buffer of a type-99 container).
struct TPhotoAreaInfo {
  TRect PhotoRect;
  TPhotoCorner Corners[4];  // top-left, top-right, bottom-right, bottom-left
  int32_t LeftEdgeState, TopEdgeState, RightEdgeState, BottomEdgeState;  // 1 found, 4 unusable
};
#pragma pack(pop)
static_assert(sizeof(TPhotoAreaInfo) == 80);

int32_t ImProc_AnalizePhotoSize(TResultContainerList* list, float widthMm, float heightMm, float toleranceMm,
                                TAuthenticityElement* element);
int32_t ImProc_AnalizePhotoShape(TResultContainerList* list, float toleranceMm, TAuthenticityElement* element);
int32_t ImProc_AnalizePhotoCorners(TResultContainerList* list, float radiusMm, float toleranceMm,
                                   TAuthenticityElement* element);

// The search band of one corner along one edge (0 left, 1 right, 2 top,
// 3 bottom) as {x, y, width, height}.
IppiRect GetCornerSearchBand(int32_t x, int32_t y, int32_t corner, int32_t orientation, int32_t length,
                             int32_t offset);
// The straight edges next to a corner: out (x, y), -1 where nothing is
// found.
int32_t FindPhotoCornerLines(const TRawImageContainer* image, int32_t x, int32_t y, int32_t corner, float bandMm,
                             float offsetMm, int32_t* outX, int32_t* outY);
// The radius of the rounded corner at (x, y); out -1 when no edge is
// accepted.
int32_t DetectPhotoCornerRadius(const TRawImageContainer* image, int32_t x, int32_t y, int32_t radius, int32_t corner,
                                float* measured);

// Group 1 of the photo command: corners, size and shape; *result is the
// module's photo result or null when no check gave a verdict.
int32_t RunPassportPhotoChecksA(TResultContainerList* list, void** result);

}  // namespace halvorex

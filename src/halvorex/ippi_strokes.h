// Stroke tracing (bright, roughly vertical strokes chained from row to row)
// and the search for a straight edge inside a rectangle.
#pragma once

#include <cstdint>

#include "platform/imageprim/ipp_types.h"
#include "quorzel/mrz_records.h"

namespace halvorex {

// Fills the caller's cleared area list (arrays from the record memory, the
// caller frees them); 0 also when nothing is found, -8 for a missing
// argument or step < width.
int32_t ippTraceStrokes_8u_C1R(const uint8_t* src, int32_t step, const IppiSize* size, int32_t highThreshold,
                               int32_t delta, TAreaArray* result);
// The column of a falling-then-rising edge of the column profile; false
// (column 0) when there is none. Images of fewer than 5 rows have none.
bool ippFindEdgeColumn_8u_C1R(const uint8_t* src, int32_t step, const IppiSize* size, int32_t minContrast,
                              int32_t* column);
// The position of a straight edge in the rectangle (top-down over a
// bottom-up image), seen from side 0 (right), 1 (left), 2 (bottom) or 3
// (top).
bool FindRegionEdge(const uint8_t* src, int32_t step, const IppiSize* imageSize, int32_t bits, const IppiRect* rect,
                    int32_t side, int32_t* position);

}  // namespace halvorex

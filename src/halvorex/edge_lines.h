// The line-thickness check of the frame pattern along an edge of the
// holder's photo.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "halvorex/photo_masks.h"
#include "quorzel/mrz_records.h"

namespace halvorex {

// Widths (pixels, at most 128) of the line across one segment {x1, y1, x2,
// y2} (top-down) of an 8-bit edge map, measured on the segment's block
// turned upright. 0 or the turn's status.
int32_t MeasureEdgeLineWidths(const ImageView& edges, const int32_t segment[4], const std::string& name,
                              std::vector<int32_t>& widths);

// Element 18 of an edge: the lines of the masks below and above the edge
// have the same thickness on the full-resolution 24-bit strip. 0, -5501,
// -5502 (a row without matches, or below 19685 pixels per metre), or a
// failing primitive's status.
int32_t CheckPhotoEdgeLines(const ImageView& strip, int32_t resolution, TMaskList* down, TMaskList* up, bool topEdge,
                            int32_t edgeRow, TAuthenticityElement* element);

}  // namespace halvorex

// The frame checks along one edge of the holder's photo and the photo
// command of the second passport group.
#pragma once

#include <cstdint>

#include "halvorex/photo_masks.h"
#include "quorzel/mrz_records.h"

namespace halvorex {

// Fills `result` with five elements (types 10, 11, 9, 12, 18) for the rows
// found on the edge strips (reference resolution). 0, -5501 for a missing
// list, -5504 for an unknown mask kind, -5505 when a mask cannot be loaded.
int32_t CheckPhotoEdgeMasks(const ImageView& white, const ImageView* infrared, const ImageView* full, TMaskList* down,
                            TMaskList* up, bool usable, bool topEdge, int32_t reference, int32_t resolution,
                            const IppiRect& stripRect, int32_t edgeRow, int32_t* rowDistance,
                            TAuthenticityCheckResult* result);

// Group 2 of the photo command: the size check and the frame checks of the
// top and the left edge.
int32_t RunPassportPhotoChecksB(TResultContainerList* list, void** result);

}  // namespace halvorex

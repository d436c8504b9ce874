// Document positions (85) of a holder: filters by the result status, point
// and adjacency tests, output sizes and resolutions, and whole-image
// positions for pages the locator found nothing on.
#pragma once

#include <cstdint>

#include "platform/wintypes.h"

namespace common::container {
class RclHolder;
}

namespace rclhelp {

using common::container::RclHolder;

// Removes every position record whose ResultStatus lacks the bit 2 (records
// without a buffer stay).
void removePositionsWithoutStatusFlag(RclHolder& holder);
// Removes every record of the page of the first position lacking the bit 2
// (nothing for page index -1).
void removePageOfPositionWithoutStatusFlag(RclHolder& holder);
// True when the point lies inside or on the border of any position.
bool isPointInDocument(RclHolder& holder, const POINT& point);
// True when two positions share one side: exactly two corners of the later
// one lie closer than `factor` x the larger Width to corners of the earlier.
bool hasAdjacentDocumentPositions(RclHolder& holder, float factor);
// Shrinks the output size of perspective-corrected positions to fit
// `maxWidth` x `maxHeight` (0: no bound), keeping their aspect. False when
// both bounds are 0 or less or the holder has no position.
bool limitDocumentOutputSize(RclHolder& holder, int32_t maxWidth, int32_t maxHeight);
// Per page with a chosen document: PhysicalDpi of its positions := quadrangle
// width / image width x image resolution.
void setPositionResolutionByImage(RclHolder& holder);
// For each page of `source` without a position: an owned whole-image
// position of its first sized image added to `destination`.
void addFullImagePositions(RclHolder& source, RclHolder& destination);

}  // namespace rclhelp

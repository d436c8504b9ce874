// Turning page images into images of the located document: in the same
// place (the input's own raw images are overwritten, commands 512 and 518),
// in a new place (new raw-image containers in an output holder, command
// 519), and the mapping of page points into the located document (524).
// Positions are in the matrix coordinates of the raw image's rows in buffer
// order.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core/types.hpp>

#include "results/rcl_holder.h"
#include "results/records/document_position_records.h"

namespace docloc {

// What the location operations read of the module.
struct PageLocationSettings {
  bool isNeedUpdateDPI = false;
  // 1, or 15 while page images of a double-page spread are generated.
  int32_t pageGenerationMode = 1;
};

// Commands 512 and 518: 0 or -20601.
int32_t locateInSamePlace(const PageLocationSettings& module, common::container::RclHolder& input);
// Warps every image of the result type in place to the position; 0 or
// -20601.
int32_t warpImagesInPlace(const PageLocationSettings& module, common::container::RclHolder& holder,
                          uint32_t resultType, const TBoundsResult& position);
// Command 519: one part per list index; always 0 (failed parts are logged).
int32_t locatePagesInNewPlace(const PageLocationSettings& module, common::container::RclHolder& input,
                              common::container::RclHolder& output);
// One part's positions: 0 or -20601.
int32_t locatePageInNewPlace(const PageLocationSettings& module, common::container::RclHolder& page,
                             common::container::RclHolder& output);
// New images of the result type for one position, with page index p; 0 or
// -20601.
int32_t locateInNewPlace(const PageLocationSettings& module, common::container::RclHolder& page,
                         common::container::RclHolder& output, uint32_t resultType, const TBoundsResult& position,
                         uint32_t pageIndex);
// The quadrangle cut into `count` strips along its first side and the
// opposite one; empty unless exactly four points are given.
std::vector<std::vector<cv::Point2f>> splitQuadIntoStrips(const std::vector<cv::Point2f>& corners, int32_t count);
// Command 524: the points of the point containers (60) into the located
// document, in place; 0 or -20601.
int32_t mapPointsIntoDocument(common::container::RclHolder& input);

// The position scaled from an image of w x h pixels to one of fw x fh.
TBoundsResult scalePositionToImage(const TBoundsResult& position, int32_t w, int32_t h, int32_t fw, int32_t fh);

}  // namespace docloc

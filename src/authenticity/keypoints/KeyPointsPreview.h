// Preview images of the key-point check for a teaching tool: the key points
// the check would detect in a pattern's page image, and the taught key
// points and cells of a pattern drawn on the page. Both draw into the page's
// raw image container of the input list; a failure leaves it unchanged.
#pragma once

#include <cstdint>

#include <json/value.h>

#include "authenticity/keypoints/KeyPointsManager.h"
#include "results/result_container.h"

namespace keypoints {

// The page image of the description's "light", preprocessed as the key-point
// check does (grey by "channel" for colour), with the FAST key points drawn
// (none for "mode" 10 or "templateMatching"); the page resolution goes to
// the manager. 0, or -1 without list, images, "light" or page, or for a
// colour page without a usable "channel".
int32_t drawPatternKeyPoints(CKeyPointsManager& manager, const TResultContainerList* list,
                             const Json::Value& description);
// The taught "detectorKeyPoints" (scaled from the description's
// "resolution" to the page's) and "cellInliersParams" drawn on the page
// image of "light". 0, or -1 without list, images, "light", page or the two
// taught members.
int32_t drawTaughtKeyPointsMap(CKeyPointsManager& manager, const TResultContainerList* list,
                               const Json::Value& description);

// Registers both drawers with the engine (each call on a manager of its own).
void RegisterKeyPointPreviews();

}  // namespace keypoints

// The key-point previews of PreProcess and GetKeypointsMap draw with the
// key-point part, which comes in a later library than the engine. That
// library registers its drawers here; without them the engine answers the
// preview as not available.
#pragma once

#include <cstdint>

#include <json/value.h>

struct TResultContainerList;

namespace patterns {

// (input list, pattern description) -> 0, or -1 as the drawer documents;
// the drawing goes into the page's raw image container of the list.
using KeyPointPreviewDrawer = int32_t (*)(const TResultContainerList* list, const Json::Value& description);

struct KeyPointPreviewDrawers {
  KeyPointPreviewDrawer patternKeyPoints = nullptr;  // the key points the check would detect
  KeyPointPreviewDrawer taughtKeyPointsMap = nullptr;  // the taught key points and cells
};

void SetKeyPointPreviewDrawers(const KeyPointPreviewDrawers& drawers);
KeyPointPreviewDrawers GetKeyPointPreviewDrawers();

}  // namespace patterns

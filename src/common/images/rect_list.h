// RectList: the glare areas of an image-quality result, so that a module can
// ask how much of a region (the photo area, say) lies under glare.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core/types.hpp>

struct TResultContainerList;
struct TImageQualityCheckList;

namespace common::images {

class RectList : public std::vector<cv::Rect> {
 public:
  // From the first image-quality container (result type 30) of the list;
  // 1 when the list is not empty afterwards. Without such a container: 0,
  // and the list stays as it was.
  int32_t FromResultList(const TResultContainerList* list);
  // Empties the list and fills it with the areas of the first glare check
  // that has any; 1 when it did.
  int32_t FromResult(const TImageQualityCheckList* result);
  // The area of `rect` under the list's rectangles: the overlaps summed,
  // less the pairwise overlaps of those overlaps.
  uint32_t IntersectionArea(const cv::Rect& rect) const;
};

}  // namespace common::images

#include "authenticity/keypoints/BadCellAreas.h"

#include "results/records/authenticity_records.h"

namespace keypoints {

int32_t addBadCellAreas(TAuthenticityImageElement& element, const std::vector<cv::Rect>& cells) {
  for (const cv::Rect& c : cells)
    AuthenticityElement::AddArea(element, TRect{c.x, c.y, c.x + c.width, c.y + c.height});
  if (element.AreaList == nullptr) return 0;
  int32_t count = 0;
  for (int32_t i = 0; i < element.AreaList->Count; ++i) {
    const TRect& r = element.AreaList->List[i];
    // Rectangles absorbed by a merge stay behind empty.
    if (r.right > r.left && r.bottom > r.top) ++count;
  }
  return count;
}

}  // namespace keypoints

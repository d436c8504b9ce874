// Glare rectangles of image-quality results.
#include "common/images/rect_list.h"

#include <cstdlib>

#include "results/records/image_quality_records.h"
#include "results/result_container.h"

namespace common::images {

namespace {

constexpr uint32_t kResultInputImageQuality = 30;
constexpr uint32_t kCheckImageGlares = 0;  // IQC_ImageGlares

}  // namespace

int32_t RectList::FromResultList(const TResultContainerList* list) {
  if (list == nullptr || list->List == nullptr) return 0;
  for (uint32_t i = 0; i < list->Count; ++i) {
    const TResultContainer& c = list->List[i];
    if (c.result_type != kResultInputImageQuality) continue;
    if (c.buffer == nullptr) return 0;
    return FromResult(reinterpret_cast<const TImageQualityCheckList*>(c.buffer));
  }
  return 0;
}

int32_t RectList::FromResult(const TImageQualityCheckList* result) {
  clear();
  if (result == nullptr || result->List == nullptr) return 0;
  for (uint32_t i = 0; i < result->Count; ++i) {
    const TImageQualityCheck* check = result->List[i];
    if (check == nullptr || check->type != kCheckImageGlares || check->areas == nullptr ||
        check->areas->Count <= 0 || check->areas->List == nullptr) {
      continue;
    }
    for (int32_t a = 0; a < check->areas->Count; ++a) {
      const TRect& r = check->areas->List[a];
      push_back(cv::Rect(r.left, r.top, std::abs(r.right - r.left), std::abs(r.bottom - r.top)));
    }
    return 1;
  }
  return 0;
}

uint32_t RectList::IntersectionArea(const cv::Rect& rect) const {
  std::vector<cv::Rect> kept;
  int64_t area = 0;
  for (const cv::Rect& r : *this) {
    const cv::Rect overlap = rect & r;
    if (overlap.empty()) continue;
    kept.push_back(overlap);
    area += static_cast<int64_t>(overlap.area());
  }
  for (size_t i = 0; i < kept.size(); ++i) {
    for (size_t j = i + 1; j < kept.size(); ++j) area -= (kept[i] & kept[j]).area();
  }
  return static_cast<uint32_t>(area);
}

}  // namespace common::images

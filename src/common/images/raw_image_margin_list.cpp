// Margin adjustment of every raw image of a container list, and owned raw
// image containers in holders.
#include <json/json.h>
#include <opencv2/core.hpp>

#include "common/images/image_lists.h"
#include "common/images/raw_image_geometry.h"
#include "results/image/mat_raw_image.h"
#include "results/rcl_holder.h"

namespace common::images {

void AddOwnedRawImage(common::container::RclHolder& holder, const TRawImageContainer& image,
                      uint32_t result_type, uint32_t light, uint32_t page_index) {
  if (image.bmi == nullptr) return;
  TResultContainer c{};
  c.result_type = result_type;
  c.light = light;
  c.buf_length = sizeof(TRawImageContainer);
  c.buffer = reinterpret_cast<uint8_t*>(new TRawImageContainer(image));
  c.page_idx = page_index;
  holder.addOwned(c);
}

int32_t ApplyMarginParamsToList(const Json::Value& params, TResultContainerList* input,
                                common::container::RclHolder& output) {
  const std::vector<TResultContainer*> images = ContainersOf(input, kResultRawImage);
  int32_t resolution = 0;
  for (TResultContainer* c : images) {
    const TRawImageContainer* raw = RawImageOf(*c);
    if (raw && raw->bmi && raw->bmi->bmiHeader.biWidth != 0 && raw->bmi->bmiHeader.biHeight != 0) {
      resolution = raw->bmi->bmiHeader.biXPelsPerMeter;
      break;
    }
  }
  if (input != nullptr && input->List != nullptr) {
    for (uint32_t i = 0; i < input->Count; ++i) {
      if (input->List[i].result_type != kResultRawImage) output.add(input->List[i]);
    }
  }
  for (TResultContainer* c : images) {
    const TRawImageContainer* raw = RawImageOf(*c);
    cv::Mat rows = raw ? matFromRawImage(*raw) : cv::Mat();
    if (rows.empty()) return 1;
    cv::Mat adjusted;
    ApplyMarginParams(params, rows, adjusted);
    AddOwnedRawImage(output, rawImageFromMat(adjusted, resolution, resolution), kResultRawImage,
                     c->light, c->page_idx);
  }
  return 0;
}

}  // namespace common::images

// Training samples as annotation files.
#include "dochelpers/records/voc_sample.h"

#include <cstring>
#include <string>

#include "results/result_types.h"

namespace {

const TResultContainer* firstOfType(const TResultContainerList& list, uint32_t type) {
  for (uint32_t i = 0; i < list.Count; ++i)
    if (list.List[i].result_type == type) return &list.List[i];
  return nullptr;
}

}  // namespace

void WriteVocAnnotationSample(common::container::RclHolder& holder, std::vector<VocBox>& boxes) {
  const TResultContainerList& list = holder.list();
  std::string sample;
  if (const TResultContainer* path = firstOfType(list, kSamplePathResultType);
      path != nullptr && path->buffer != nullptr)
    sample.assign(reinterpret_cast<const char*>(path->buffer),
                  strnlen(reinterpret_cast<const char*>(path->buffer), path->buf_length));

  int32_t width = 0, height = 0, channels = 0;
  if (const TResultContainer* raw = firstOfType(list, results::rt::RawImage); raw != nullptr) {
    const auto* image = reinterpret_cast<const TRawImageContainer*>(raw->buffer);
    if (image != nullptr && image->bmi != nullptr && image->bits != nullptr) {
      const BITMAPINFOHEADER& header = image->bmi->bmiHeader;
      width = header.biWidth;
      height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
      channels = header.biBitCount / 8;
    }
    // Bottom-up rows become top-down rows.
    for (VocBox& box : boxes) box.y = height - box.y - box.height;
  }
  WriteVocAnnotation(boxes, width, height, sample, channels);
  holder.clear();
  boxes.clear();
}

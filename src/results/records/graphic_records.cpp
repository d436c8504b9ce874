// Copy and release of the graphic-field records.
#include "results/records/graphic_records.h"

#include "results/raw_image.h"
#include "results/record_memory.h"

TDocGraphicsInfo* CopyDocGraphicsInfo(const TDocGraphicsInfo& source) {
  auto* copy = new TDocGraphicsInfo(source);
  copy->pArrayFields = nullptr;
  if (source.pArrayFields == nullptr || source.nFields == 0) return copy;
  // Only the fields that hold an image are kept, packed in their order: a
  // field whose image has no header or no pixels is no graphic result.
  uint32_t kept = 0;
  for (uint32_t i = 0; i < source.nFields; ++i)
    if (source.pArrayFields[i].image.bmi != nullptr && source.pArrayFields[i].image.bits != nullptr) ++kept;
  copy->nFields = kept;
  copy->pArrayFields = results::NewArray<TDocGraphicField>(kept);
  uint32_t k = 0;
  for (uint32_t i = 0; i < source.nFields; ++i) {
    const TDocGraphicField& from = source.pArrayFields[i];
    if (from.image.bmi == nullptr || from.image.bits == nullptr) continue;
    TDocGraphicField& to = copy->pArrayFields[k++];
    to = from;
    to.image = TRawImageContainer{nullptr, nullptr};
    copyRawImage(from.image, to.image);
  }
  return copy;
}

void FreeDocGraphicsInfo(TDocGraphicsInfo* info) {
  if (info == nullptr) return;
  for (size_t i = 0; i < results::ArrayCount(info->pArrayFields); ++i)
    FreeRawImageBlocks(info->pArrayFields[i].image);
  results::DeleteArray(info->pArrayFields);
  delete info;
}

// Copy and release of the graphic-field records.
#include "results/records/graphic_records.h"

#include "results/raw_image.h"
#include "results/record_memory.h"

TDocGraphicsInfo* CopyDocGraphicsInfo(const TDocGraphicsInfo& source) {
  auto* copy = new TDocGraphicsInfo(source);
  copy->pArrayFields = nullptr;
  if (source.pArrayFields == nullptr || source.nFields == 0) return copy;
  copy->pArrayFields = results::NewArray<TDocGraphicField>(source.nFields);
  for (uint32_t i = 0; i < source.nFields; ++i) {
    const TDocGraphicField& from = source.pArrayFields[i];
    TDocGraphicField& to = copy->pArrayFields[i];
    to = from;
    to.image = TRawImageContainer{nullptr, nullptr};
    if (from.image.bmi != nullptr) copyRawImage(from.image, to.image);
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

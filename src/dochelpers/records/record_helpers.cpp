// Copy, grow and release operations on plain result records.
#include "dochelpers/records/record_helpers.h"

#include <algorithm>
#include <cstring>

#include "results/raw_image.h"
#include "results/record_memory.h"

int32_t BarcodeInfoList_Reserve(TDocBarCodeInfo& list, uint32_t capacity) {
  const uint32_t present = list.pArrayFields != nullptr ? list.nFields : 0;
  capacity = std::max(capacity, present);
  TDocBarCodeField* grown = results::NewArray<TDocBarCodeField>(capacity);
  if (present > 0) std::memcpy(grown, list.pArrayFields, present * sizeof(TDocBarCodeField));
  results::DeleteArray(list.pArrayFields);
  list.pArrayFields = grown;
  return 0;
}

void BarcodeInfoList_Clear(TDocBarCodeInfo& list) {
  if (list.pArrayFields != nullptr) {
    const size_t allocated = results::ArrayCount(list.pArrayFields);
    for (size_t i = 0; i < allocated; ++i) freeDocBarCodeField(list.pArrayFields[i]);
    results::DeleteArray(list.pArrayFields);
  }
  list.pArrayFields = nullptr;
  list.nFields = 0;
}

int32_t assignRawImage(TRawImageContainer& image, const BITMAPINFO* header, const uint8_t* pixels) {
  if (header == nullptr) return 1;
  const size_t size = DibImageBytes(header->bmiHeader);
  if (size > 0 && pixels == nullptr) return 1;
  if (image.bmi == nullptr) image.bmi = AllocBitmapInfo();
  // The source may be this very image's header block.
  if (image.bmi != header) std::memcpy(image.bmi, header, sizeof(BITMAPINFO));
  uint8_t* copy = size > 0 ? AllocImageBits(size) : nullptr;
  if (size > 0) std::memcpy(copy, pixels, size);
  FreeImageBits(image.bits);
  image.bits = copy;
  return 0;
}

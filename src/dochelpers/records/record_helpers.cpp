// Grow and release operations on the barcode field list.
#include "dochelpers/records/record_helpers.h"

#include <algorithm>
#include <cstring>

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

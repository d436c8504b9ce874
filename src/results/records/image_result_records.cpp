// Copy and release of the image-field result records.
#include "results/records/image_result_records.h"

#include "results/record_memory.h"

namespace {

using results::DeleteArray;
using results::DeleteBytes;
using results::NewArray;
using results::NewText;

void ClearValue(TImageFieldValue& value) {
  DeleteBytes(value.value);
  DeleteBytes(value.originalValue);
  DeleteBytes(value.source);
  value = TImageFieldValue{};
}

void CopyFieldInto(const TImageField& source, TImageField& copy) {
  copy = source;
  copy.fieldName = NewText(source.fieldName);
  copy.valueList = nullptr;
  if (source.valueList == nullptr || source.valueCount == 0) return;
  copy.valueList = NewArray<TImageFieldValue>(source.valueCount);
  for (uint32_t i = 0; i < source.valueCount; ++i) {
    const TImageFieldValue& from = source.valueList[i];
    TImageFieldValue& to = copy.valueList[i];
    to = from;
    to.value = NewText(from.value);
    to.originalValue = NewText(from.originalValue);
    to.source = NewText(from.source);
  }
}

}  // namespace

void ClearImageField(TImageField& field) {
  DeleteBytes(field.fieldName);
  for (size_t i = 0; i < results::ArrayCount(field.valueList); ++i) ClearValue(field.valueList[i]);
  DeleteArray(field.valueList);
  field = TImageField{};
}

TImagesResult* CopyImagesResult(const TImagesResult& source) {
  auto* copy = new TImagesResult(source);
  copy->fieldList = nullptr;
  if (source.fieldList != nullptr && source.fieldCount != 0) {
    copy->fieldList = NewArray<TImageField>(source.fieldCount);
    for (uint32_t i = 0; i < source.fieldCount; ++i) CopyFieldInto(source.fieldList[i], copy->fieldList[i]);
  }
  copy->availableSourceList = nullptr;
  if (source.availableSourceList != nullptr && source.availableSourceCount != 0) {
    copy->availableSourceList = NewArray<TImageSource>(source.availableSourceCount);
    for (uint32_t i = 0; i < source.availableSourceCount; ++i) {
      copy->availableSourceList[i] = source.availableSourceList[i];
      copy->availableSourceList[i].source = NewText(source.availableSourceList[i].source);
    }
  }
  return copy;
}

void FreeImagesResult(TImagesResult* result) {
  if (result == nullptr) return;
  for (size_t i = 0; i < results::ArrayCount(result->fieldList); ++i) ClearImageField(result->fieldList[i]);
  DeleteArray(result->fieldList);
  for (size_t i = 0; i < results::ArrayCount(result->availableSourceList); ++i)
    DeleteBytes(result->availableSourceList[i].source);
  DeleteArray(result->availableSourceList);
  delete result;
}

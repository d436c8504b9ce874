// Copy and release of the text result records.
#include "results/records/text_result_records.h"

#include <cstring>

#include "results/record_memory.h"

namespace {

using results::DeleteArray;
using results::DeleteBytes;
using results::NewArray;
using results::NewText;

// A copy of `count` plain entries; null for none.
template <class T>
T* CopyPlain(const T* source, uint32_t count) {
  // With nothing to copy no array is made, so the copy's pointer is null even when the source
  // pairs a real pointer with a count of 0.
  if (source == nullptr || count == 0) return nullptr;
  T* copy = NewArray<T>(count);
  // Copying raw bytes suits only entries that own no memory. TTextSymbol qualifies: 3 symbols of
  // 24 bytes copy as 72 bytes.
  std::memcpy(copy, source, count * sizeof(T));
  return copy;
}

void CopyValueInto(const TTextFieldValue& source, TTextFieldValue& copy) {
  // The assignment takes the plain members over but also the source's pointers. Each owned pointer
  // must be replaced below, or both records would free the same memory.
  copy = source;
  copy.value = NewText(source.value);
  copy.originalValue = NewText(source.originalValue);
  copy.source = NewText(source.source);
  copy.originalSymbols = CopyPlain(source.originalSymbols, source.originalSymbolsCount);
}

void CopyFieldInto(const TTextField& source, TTextField& copy) {
  copy = source;
  copy.fieldName = NewText(source.fieldName);
  copy.lcidName = NewText(source.lcidName);
  copy.value = NewText(source.value);
  // Reset before the test, because a source with a count of 0 would otherwise leave its own array
  // pointer in the copy. The validity and comparison lists follow the same pattern.
  copy.valueList = nullptr;
  if (source.valueList != nullptr && source.valueCount != 0) {
    copy.valueList = NewArray<TTextFieldValue>(source.valueCount);
    for (uint32_t i = 0; i < source.valueCount; ++i) CopyValueInto(source.valueList[i], copy.valueList[i]);
  }
  copy.validityList = nullptr;
  if (source.validityList != nullptr && source.validityCount != 0) {
    copy.validityList = NewArray<TTextValidity>(source.validityCount);
    for (uint32_t i = 0; i < source.validityCount; ++i) {
      copy.validityList[i] = source.validityList[i];
      // The line above copied the source's text pointer along with the status, so the entry needs
      // its own text here.
      copy.validityList[i].source = NewText(source.validityList[i].source);
    }
  }
  copy.comparisonList = nullptr;
  if (source.comparisonList != nullptr && source.comparisonCount != 0) {
    copy.comparisonList = NewArray<TTextComparison>(source.comparisonCount);
    for (uint32_t i = 0; i < source.comparisonCount; ++i) {
      const TTextComparison& from = source.comparisonList[i];
      copy.comparisonList[i] = {NewText(from.sourceLeft), NewText(from.sourceRight), from.status};
    }
  }
}

}  // namespace

void ClearTextFieldValue(TTextFieldValue& value) {
  DeleteBytes(value.value);
  DeleteBytes(value.originalValue);
  DeleteBytes(value.source);
  // Symbols own nothing, so the array can go without visiting its entries.
  DeleteArray(value.originalSymbols);
  // Resetting the whole record drops the freed pointers together with their counts, leaving
  // nothing that refers to released memory.
  value = TTextFieldValue{};
}

void ClearTextField(TTextField& field) {
  DeleteBytes(field.fieldName);
  DeleteBytes(field.lcidName);
  DeleteBytes(field.value);
  // Arrays are visited as far as they were allocated, whatever the counts say.
  for (size_t i = 0; i < results::ArrayCount(field.valueList); ++i) ClearTextFieldValue(field.valueList[i]);
  // The array goes only after its entries are cleared, since the pointers to their texts are
  // stored inside it.
  DeleteArray(field.valueList);
  for (size_t i = 0; i < results::ArrayCount(field.validityList); ++i) DeleteBytes(field.validityList[i].source);
  DeleteArray(field.validityList);
  for (size_t i = 0; i < results::ArrayCount(field.comparisonList); ++i) {
    DeleteBytes(field.comparisonList[i].sourceLeft);
    DeleteBytes(field.comparisonList[i].sourceRight);
  }
  DeleteArray(field.comparisonList);
  field = TTextField{};
}

TTextResult* CopyTextResult(const TTextResult& source) {
  // Starts as a member-by-member copy, so the date format and both lists still point into the
  // source until they are replaced below. The plain new here pairs with the delete in
  // FreeTextResult.
  auto* copy = new TTextResult(source);
  copy->dateFormat = NewText(source.dateFormat);
  copy->fieldList = nullptr;
  if (source.fieldList != nullptr && source.fieldCount != 0) {
    copy->fieldList = NewArray<TTextField>(source.fieldCount);
    for (uint32_t i = 0; i < source.fieldCount; ++i) CopyFieldInto(source.fieldList[i], copy->fieldList[i]);
  }
  copy->availableSourceList = nullptr;
  if (source.availableSourceList != nullptr && source.availableSourceCount != 0) {
    copy->availableSourceList = NewArray<TTextSource>(source.availableSourceCount);
    for (uint32_t i = 0; i < source.availableSourceCount; ++i) {
      copy->availableSourceList[i] = source.availableSourceList[i];
      copy->availableSourceList[i].source = NewText(source.availableSourceList[i].source);
    }
  }
  return copy;
}

void FreeTextResult(TTextResult* result) {
  if (result == nullptr) return;
  DeleteBytes(result->dateFormat);
  // The bound comes from the array's allocation and not from fieldCount, so the list must have
  // been made by results::NewArray, as CopyTextResult does.
  for (size_t i = 0; i < results::ArrayCount(result->fieldList); ++i) ClearTextField(result->fieldList[i]);
  DeleteArray(result->fieldList);
  for (size_t i = 0; i < results::ArrayCount(result->availableSourceList); ++i)
    DeleteBytes(result->availableSourceList[i].source);
  DeleteArray(result->availableSourceList);
  delete result;
}

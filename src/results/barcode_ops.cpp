// Operations on barcode fields and the release and copy of barcode lists.
#include <algorithm>
#include <cstring>

#include "results/record_memory.h"
#include "results/records/barcode_records.h"

using results::ArrayCount;
using results::DeleteArray;
using results::DeleteBytes;
using results::NewArray;

namespace {

// Releases every allocated module, whatever the field's count says.
void FreeModules(TBarCodeModule* modules) {
  size_t n = ArrayCount(modules);
  for (size_t i = 0; i < n; ++i) DeleteBytes(modules[i].mData);
  DeleteArray(modules);
}

void CopyField(TDocBarCodeField& to, const TDocBarCodeField& from) {
  to = from;
  to.bcDataModule = nullptr;
  to.bcFieldMask = results::NewText(from.bcFieldMask);
  size_t count = ArrayCount(from.bcDataModule);
  if (count == 0) return;
  to.bcDataModule = NewArray<TBarCodeModule>(count);
  for (size_t i = 0; i < count; ++i) {
    const TBarCodeModule& m = from.bcDataModule[i];
    to.bcDataModule[i] = m;
    to.bcDataModule[i].mData =
        m.mLength > 0 ? results::NewBytes(m.mData, static_cast<size_t>(m.mLength)) : nullptr;
  }
}

}  // namespace

TDocBarCodeField& freeDocBarCodeField(TDocBarCodeField& field) {
  FreeModules(field.bcDataModule);
  DeleteBytes(field.bcFieldMask);
  field.bcDataModule = nullptr;
  field.bcFieldMask = nullptr;
  field.bcCountModule = 0;
  field.bcPDF417INFO = TPDF417Info{};
  return field;
}

void ClearDocBarCodeField(TDocBarCodeField* field) {
  if (!field) return;
  FreeModules(field->bcDataModule);
  DeleteBytes(field->bcFieldMask);
  field->bcCountModule = 0;
  field->bcDataModule = nullptr;
  field->bcFieldMask = nullptr;
}

int32_t MergeBarCodeModules(TDocBarCodeField& field, const TBarCodeModule* modules, size_t count) {
  if (!modules || count == 0) return -1;
  int64_t total = 0;
  for (size_t i = 0; i < count; ++i)
    if (modules[i].mLength > 0 && modules[i].mData) total += modules[i].mLength;
  // The merged data is built before the old modules go: `modules` may be the
  // field's own.
  uint8_t* data = nullptr;
  if (total > 0 && total <= 10000) {
    data = new uint8_t[static_cast<size_t>(total) + 1]();
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) {
      if (modules[i].mLength <= 0 || !modules[i].mData) continue;
      std::memcpy(data + at, modules[i].mData, static_cast<size_t>(modules[i].mLength));
      at += static_cast<size_t>(modules[i].mLength);
    }
  }
  // An empty or oversized total is refused with the field as it was.
  if (data == nullptr) return -1;
  field.bcCountModule = 0;
  FreeModules(field.bcDataModule);
  field.bcDataModule = nullptr;
  field.bcDataModule = NewArray<TBarCodeModule>(1);
  field.bcCountModule = 1;
  field.bcDataModule[0].mLength = static_cast<int32_t>(total);
  field.bcDataModule[0].mData = data;
  return 0;
}

void copyDocBarCodeField(const TDocBarCodeField& source, TDocBarCodeField& destination) {
  CopyField(destination, source);
}

TDocBarCodeInfo* CopyDocBarCodeInfo(const TDocBarCodeInfo& source) {
  auto* copy = new TDocBarCodeInfo();
  copy->nFields = source.nFields;
  size_t count = ArrayCount(source.pArrayFields);
  if (count == 0) return copy;
  copy->pArrayFields = NewArray<TDocBarCodeField>(count);
  for (size_t i = 0; i < count; ++i) CopyField(copy->pArrayFields[i], source.pArrayFields[i]);
  return copy;
}

TDocBarCodeInfo* freeDocBarCodeInfo(TDocBarCodeInfo* info) {
  if (!info) return nullptr;
  size_t count = ArrayCount(info->pArrayFields);
  for (size_t i = 0; i < count; ++i) freeDocBarCodeField(info->pArrayFields[i]);
  DeleteArray(info->pArrayFields);
  info->pArrayFields = nullptr;
  info->nFields = 0;
  return info;
}

void FreeDocBarCodeInfo(TDocBarCodeInfo* info) {
  if (!info) return;
  freeDocBarCodeInfo(info);
  delete info;
}

// Copy of barcode lists that the host allocated itself.
#include <stdexcept>

#include "results/record_memory.h"
#include "results/records/barcode_records.h"

namespace {

// Far beyond any real barcode; a larger count is a broken record.
constexpr uint32_t kMaxHostFields = 1000;
constexpr int32_t kMaxHostModules = 10000;
constexpr int32_t kMaxHostModuleBytes = 1 << 24;

size_t ModuleCount(const TDocBarCodeField& field) {
  return field.bcDataModule && field.bcCountModule > 0 ? static_cast<size_t>(field.bcCountModule) : 0;
}

void CheckHostField(const TDocBarCodeField& field) {
  if (field.bcDataModule && field.bcCountModule > kMaxHostModules)
    throw std::length_error("host barcode module count out of range");
  for (size_t i = 0; i < ModuleCount(field); ++i)
    if (field.bcDataModule[i].mLength > kMaxHostModuleBytes)
      throw std::length_error("host barcode module length out of range");
}

void CopyHostField(TDocBarCodeField& to, const TDocBarCodeField& from) {
  to = from;
  to.bcDataModule = nullptr;
  to.bcFieldMask = nullptr;
  const size_t count = ModuleCount(from);
  to.bcCountModule = static_cast<int32_t>(count);
  to.bcFieldMask = results::NewText(from.bcFieldMask);
  if (count == 0) return;
  to.bcDataModule = results::NewArray<TBarCodeModule>(count);
  for (size_t i = 0; i < count; ++i) {
    const TBarCodeModule& m = from.bcDataModule[i];
    to.bcDataModule[i] = m;
    to.bcDataModule[i].mData =
        m.mLength > 0 ? results::NewBytes(m.mData, static_cast<size_t>(m.mLength)) : nullptr;
    if (!to.bcDataModule[i].mData) to.bcDataModule[i].mLength = 0;
  }
}

}  // namespace

TDocBarCodeInfo* CopyHostDocBarCodeInfo(const TDocBarCodeInfo& source) {
  const uint32_t count = source.pArrayFields ? source.nFields : 0;
  if (count > kMaxHostFields) throw std::length_error("host barcode field count out of range");
  for (uint32_t i = 0; i < count; ++i) CheckHostField(source.pArrayFields[i]);

  auto* copy = new TDocBarCodeInfo();
  if (count == 0) return copy;
  try {
    copy->pArrayFields = results::NewArray<TDocBarCodeField>(count);
    copy->nFields = count;
    for (uint32_t i = 0; i < count; ++i) CopyHostField(copy->pArrayFields[i], source.pArrayFields[i]);
  } catch (...) {
    FreeDocBarCodeInfo(copy);
    throw;
  }
  return copy;
}

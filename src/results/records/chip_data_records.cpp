// Copy and release of the chip data records.
#include "results/records/chip_data_records.h"

#include "results/record_memory.h"

namespace {

// Copies a list of fields that each own one byte buffer.
template <class Info, class Field>
Info* CopyBufferFields(const Info& source) {
  auto* copy = new Info(source);
  copy->pArrayFields = nullptr;
  if (source.pArrayFields == nullptr || source.nFields == 0) return copy;
  copy->pArrayFields = results::NewArray<Field>(source.nFields);
  for (uint32_t i = 0; i < source.nFields; ++i) {
    const Field& from = source.pArrayFields[i];
    Field& to = copy->pArrayFields[i];
    to = from;
    to.Buffer = results::NewBytes(from.Buffer, from.Buf_Length);
    if (to.Buffer == nullptr) to.Buf_Length = 0;
  }
  return copy;
}

template <class Info>
void FreeBufferFields(Info* info) {
  if (info == nullptr) return;
  for (size_t i = 0; i < results::ArrayCount(info->pArrayFields); ++i)
    results::DeleteBytes(info->pArrayFields[i].Buffer);
  results::DeleteArray(info->pArrayFields);
  delete info;
}

}  // namespace

TOriginalRFIDGraphicsInfo* CopyOriginalRFIDGraphicsInfo(const TOriginalRFIDGraphicsInfo& source) {
  return CopyBufferFields<TOriginalRFIDGraphicsInfo, TOriginalRFIDGraphicsField>(source);
}

void FreeOriginalRFIDGraphicsInfo(TOriginalRFIDGraphicsInfo* info) { FreeBufferFields(info); }

TDocBinaryInfo* CopyDocBinaryInfo(const TDocBinaryInfo& source) {
  return CopyBufferFields<TDocBinaryInfo, TDocBinaryField>(source);
}

void FreeDocBinaryInfo(TDocBinaryInfo* info) { FreeBufferFields(info); }

// Operations on in-memory text-field lists and their release.
#include <algorithm>
#include <cstring>

#include "results/record_memory.h"
#include "results/records/visual_field_records.h"

using results::ArrayCount;
using results::DeleteArray;
using results::NewArray;

namespace {

// Clear has to come first: it frees the buffers the field owns, and the memset would otherwise
// wipe their only pointers. The memset then zeroes the members that Clear leaves alone, such as
// the type and Buf_Length.
void ZeroField(TDocVisualExtendedField& field) {
  field.Clear();
  std::memset(static_cast<void*>(&field), 0, sizeof field);
}

}  // namespace

void FreeVisualFieldArray(TDocVisualExtendedField* fields) {
  // The count comes from the allocation and not from nFields, so slots beyond the used ones
  // release their buffers too.
  size_t count = ArrayCount(fields);
  for (size_t i = 0; i < count; ++i) fields[i].Clear();
  DeleteArray(fields);
}

void TDocVisualExtendedInfo::Clear() {
  FreeVisualFieldArray(pArrayFields);
  pArrayFields = nullptr;
  nFields = 0;
  nCapacity = 0;
}

int32_t TDocVisualExtendedInfo::Reset(uint32_t count) {
  Clear();
  pArrayFields = NewArray<TDocVisualExtendedField>(count);
  if (count != 0 && !pArrayFields) return 1;
  nFields = nCapacity = count;
  return 0;
}

// The new array is allocated before the old one is touched, so a failure returns 1 with the list
// unchanged. A capacity below nFields cuts the list: five fields and a capacity of 3 keep the
// first three. Field pointers handed out earlier are invalid afterwards.
int32_t TDocVisualExtendedInfo::Reserve(uint32_t capacity) {
  TDocVisualExtendedField* fields = NewArray<TDocVisualExtendedField>(capacity);
  if (capacity != 0 && !fields) return 1;
  uint32_t keep = std::min(nFields, capacity);
  if (!pArrayFields) keep = 0;
  for (uint32_t i = 0; i < keep; ++i) fields[i].CopyFrom(&pArrayFields[i]);
  FreeVisualFieldArray(pArrayFields);
  pArrayFields = fields;
  nFields = keep;
  nCapacity = capacity;
  return 0;
}

// Keeps the array and nCapacity, so later AddField calls can reuse the slots without allocating.
int32_t TDocVisualExtendedInfo::ClearFields() {
  size_t used = std::min<size_t>(nFields, ArrayCount(pArrayFields));
  for (size_t i = 0; i < used; ++i) ZeroField(pArrayFields[i]);
  nFields = 0;
  return 0;
}

TDocVisualExtendedField* TDocVisualExtendedInfo::AddField() {
  // A list read from elsewhere may carry fields without a capacity: the
  // allocated array is what counts.
  uint32_t allocated = static_cast<uint32_t>(ArrayCount(pArrayFields));
  if (nFields >= allocated) {
    // Taking the largest of the three counts covers lists whose members disagree: nCapacity 0 with
    // three fields in three slots grows to 6, and an empty list grows to 1.
    uint32_t capacity = std::max({nCapacity, nFields, allocated});
    if (Reserve(capacity ? capacity * 2 : 1) != 0) return nullptr;
  }
  TDocVisualExtendedField& field = pArrayFields[nFields++];
  ZeroField(field);
  return &field;
}

// An empty value adds no field, so null means either that or a failed allocation. The mask is set
// after SetValue, which wipes the whole field.
TDocVisualExtendedField* TDocVisualExtendedInfo::AddTextField(const std::string& value,
                                                              uint16_t lcid, uint32_t fieldType,
                                                              const std::string& mask) {
  if (value.empty()) return nullptr;
  TDocVisualExtendedField* field = AddField();
  if (!field) return nullptr;
  field->SetValue(value, lcid, fieldType);
  if (!mask.empty()) field->SetFieldMask(mask.c_str());
  return field;
}

int32_t TDocVisualExtendedInfo::RemoveField(int32_t index) {
  if (index < 0 || static_cast<uint32_t>(index) >= nFields || !pArrayFields) return 1;
  // Each later field moves down one slot as a deep copy, which leaves the last slot a duplicate to
  // be zeroed. Removing index 1 from A, B, C, D gives A, C, D.
  for (uint32_t i = static_cast<uint32_t>(index); i + 1 < nFields; ++i)
    pArrayFields[i].CopyFrom(&pArrayFields[i + 1]);
  ZeroField(pArrayFields[nFields - 1]);
  --nFields;
  return 0;
}

TDocVisualExtendedField* TDocVisualExtendedInfo::GetField(int32_t index) const {
  if (nFields == 0 || !pArrayFields || index < 0 || static_cast<uint32_t>(index) >= nFields)
    return nullptr;
  return &pArrayFields[index];
}

TDocVisualExtendedField* TDocVisualExtendedInfo::GetFieldOrFirst(int32_t index) const {
  TDocVisualExtendedField* field = GetField(index);
  // The fallback is the start of the array, which can be non-null even when nFields is 0.
  return field ? field : pArrayFields;
}

TDocVisualExtendedField* TDocVisualExtendedInfo::FindField(uint32_t fieldType) const {
  int32_t index = IndexOfField(fieldType);
  // An index of 0 or more implies an array, because IndexOfField returns -1 without one.
  return index < 0 ? nullptr : &pArrayFields[index];
}

TDocVisualExtendedField* TDocVisualExtendedInfo::FindFieldWithReserved3(uint32_t fieldType,
                                                                        uint32_t reserved3) const {
  if (!pArrayFields) return nullptr;
  for (uint32_t i = 0; i < nFields; ++i)
    if (pArrayFields[i].FieldType == fieldType && pArrayFields[i].Reserved3 == reserved3)
      return &pArrayFields[i];
  return nullptr;
}

int32_t TDocVisualExtendedInfo::IndexOfField(uint32_t fieldType) const {
  if (!pArrayFields) return -1;
  for (uint32_t i = 0; i < nFields; ++i)
    if (pArrayFields[i].FieldType == fieldType) return static_cast<int32_t>(i);
  return -1;
}

TDocVisualExtendedInfo* CopyDocVisualExtendedInfo(const TDocVisualExtendedInfo& source) {
  auto* copy = new TDocVisualExtendedInfo();
  copy->nFields = source.nFields;
  if (source.pArrayFields && source.nFields) {
    copy->pArrayFields = NewArray<TDocVisualExtendedField>(source.nFields);
    copy->nCapacity = source.nFields;
    // Copies no more fields than the source has really allocated, even if its nFields claims more.
    size_t count = std::min<size_t>(source.nFields, ArrayCount(source.pArrayFields));
    for (size_t i = 0; i < count; ++i)
      copy->pArrayFields[i].CopyFrom(&source.pArrayFields[i]);
  }
  return copy;
}

// Counterpart of CopyDocVisualExtendedInfo: the fields are released before the list object itself.
void FreeDocVisualExtendedInfo(TDocVisualExtendedInfo* info) {
  if (!info) return;
  info->Clear();
  delete info;
}

// Field values by source and the verified-field list.
#include "results/field_source_values.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "results/record_memory.h"

using results::ArrayCount;
using results::DeleteArray;
using results::DeleteBytes;
using results::NewArray;

namespace {

// The four text members in a fixed order. The record is packed to 4 bytes, so
// the pointers may be misaligned: they are only read and written as members
// of the record (which the compiler does with unaligned accesses), never
// through a char** to them.
enum Source { kMrz, kRfid, kVisual, kBarcode, kSourceCount };

char* GetText(const TVerifiedFieldMap& map, int source) {
  switch (source) {
    case kMrz:
      return map.Field_MRZ;
    case kRfid:
      return map.Field_RFID;
    case kVisual:
      return map.Field_Visual;
    case kBarcode:
      return map.Field_Barcode;
    default:
      return nullptr;
  }
}

void SetText(TVerifiedFieldMap& map, int source, char* text) {
  switch (source) {
    case kMrz:
      map.Field_MRZ = text;
      break;
    case kRfid:
      map.Field_RFID = text;
      break;
    case kVisual:
      map.Field_Visual = text;
      break;
    case kBarcode:
      map.Field_Barcode = text;
      break;
    default:
      break;
  }
}

// The source of a result type; kSourceCount for any other type.
int SourceOf(uint32_t resultType) {
  switch (resultType) {
    case 3:
      return kMrz;
    case 17:
      return kVisual;
    case 18:
      return kBarcode;
    case 102:
      return kRfid;
    default:
      return kSourceCount;
  }
}

void FreeMapTexts(TVerifiedFieldMap& map) {
  for (int i = 0; i < kSourceCount; ++i) {
    DeleteBytes(GetText(map, i));
    SetText(map, i, nullptr);
  }
}

// A zeroed block of the text's length + 2 holding the text.
char* CopyVerifiedText(const char* text) {
  size_t length = std::strlen(text);
  auto* copy = new char[length + 2]();
  std::memcpy(copy, text, length);
  return copy;
}

}  // namespace

void VerifiedFieldMapCopy(TVerifiedFieldMap& destination, const TVerifiedFieldMap& source) {
  if (&destination == &source) return;
  destination.FieldType = source.FieldType;
  std::memcpy(destination.Matrix, source.Matrix, sizeof destination.Matrix);
  for (int i = 0; i < kSourceCount; ++i) {
    const char* from = GetText(source, i);
    if (!from) continue;
    char* copy = CopyVerifiedText(from);
    DeleteBytes(GetText(destination, i));
    SetText(destination, i, copy);
  }
}

void VerifiedFieldMapSwap(TVerifiedFieldMap& a, TVerifiedFieldMap& b) { std::swap(a, b); }

int32_t VerifiedFieldsReserve(TListVerifiedFields& list, uint64_t count) {
  // Read by value: std::max takes references, and Capacity lies on a 4-byte
  // boundary in the packed record.
  const uint64_t capacity = list.Capacity;
  const uint64_t allocated = std::max<uint64_t>(capacity, ArrayCount(list.pFieldMaps));
  if (allocated >= count) return 0;
  TVerifiedFieldMap* maps = NewArray<TVerifiedFieldMap>(static_cast<size_t>(count));
  size_t keep = std::min<size_t>(list.pFieldMaps ? list.Count : 0, ArrayCount(list.pFieldMaps));
  for (size_t i = 0; i < keep; ++i) VerifiedFieldMapSwap(maps[i], list.pFieldMaps[i]);
  // Entries not carried over still own their texts (a refilling list sets
  // Count to 0 before it grows): they go with the old array.
  for (size_t i = keep; i < ArrayCount(list.pFieldMaps); ++i) FreeMapTexts(list.pFieldMaps[i]);
  DeleteArray(list.pFieldMaps);
  list.pFieldMaps = maps;
  list.Capacity = count;
  DeleteBytes(list.pDateFormat);
  list.pDateFormat = nullptr;
  return 0;
}

void VerifiedFieldsFree(TListVerifiedFields& list) {
  size_t allocated = ArrayCount(list.pFieldMaps);
  for (size_t i = 0; i < allocated; ++i) FreeMapTexts(list.pFieldMaps[i]);
  DeleteArray(list.pFieldMaps);
  DeleteBytes(list.pDateFormat);
  list.pFieldMaps = nullptr;
  list.pDateFormat = nullptr;
}

TListVerifiedFields* CopyListVerifiedFields(const TListVerifiedFields& source) {
  auto* copy = new TListVerifiedFields();
  copy->Count = source.Count;
  if (source.pFieldMaps && source.Count) {
    copy->pFieldMaps = NewArray<TVerifiedFieldMap>(source.Count);
    copy->Capacity = source.Count;
    size_t count = std::min<size_t>(source.Count, ArrayCount(source.pFieldMaps));
    for (size_t i = 0; i < count; ++i) VerifiedFieldMapCopy(copy->pFieldMaps[i], source.pFieldMaps[i]);
  }
  copy->pDateFormat = results::NewText(source.pDateFormat);
  return copy;
}

void FreeListVerifiedFields(TListVerifiedFields* list) {
  if (!list) return;
  VerifiedFieldsFree(*list);
  delete list;
}

FieldSourceValues::FieldSourceValues(uint32_t fieldType) { map.FieldType = fieldType; }

FieldSourceValues::FieldSourceValues(const FieldSourceValues& other)
    : extraFlag(other.extraFlag) {
  VerifiedFieldMapCopy(map, other.map);
  std::memcpy(sourceFlags, other.sourceFlags, sizeof sourceFlags);
}

FieldSourceValues& FieldSourceValues::operator=(const FieldSourceValues& other) {
  if (this == &other) return *this;
  FreeMapTexts(map);
  VerifiedFieldMapCopy(map, other.map);
  std::memcpy(sourceFlags, other.sourceFlags, sizeof sourceFlags);
  extraFlag = other.extraFlag;
  return *this;
}

FieldSourceValues::~FieldSourceValues() { FreeMapTexts(map); }

int32_t FieldSourceValues::SetValue(uint32_t resultType, const void* bytes, size_t length) {
  if (length == 0) return 1;
  int source = SourceOf(resultType);
  if (source == kSourceCount || !bytes) return 0;
  auto* copy = new char[length + 1];
  std::memcpy(copy, bytes, length);
  copy[length] = 0;
  DeleteBytes(GetText(map, source));
  SetText(map, source, copy);
  return 0;
}

std::string FieldSourceValues::GetValue(uint32_t resultType) const {
  const char* text = GetText(map, SourceOf(resultType));
  if (!text) return {};
  return std::string(text);
}

FieldSourceValues& FieldSourceValuesList::FindOrAdd(uint32_t fieldType) {
  if ((fieldType & 0xFFFF) != 50) {
    for (FieldSourceValues& entry : entries_)
      if (entry.map.FieldType == fieldType) return entry;
  }
  return entries_.emplace_back(fieldType);
}

int32_t FieldSourceValuesList::ToListVerifiedFields(TListVerifiedFields& list,
                                                    const std::string& dateFormat) const {
  list.Count = 0;
  VerifiedFieldsReserve(list, entries_.size());
  list.Count = static_cast<uint32_t>(entries_.size());
  for (size_t i = 0; i < entries_.size(); ++i) {
    // Copies go into emptied entries, so no text of an earlier filling stays.
    FreeMapTexts(list.pFieldMaps[i]);
    list.pFieldMaps[i] = TVerifiedFieldMap{};
    VerifiedFieldMapCopy(list.pFieldMaps[i], entries_[i].map);
  }
  if (!dateFormat.empty()) {
    char* copy = results::NewText(dateFormat);
    DeleteBytes(list.pDateFormat);
    list.pDateFormat = copy;
  }
  return 0;
}

// Operations of the pointer list. Every change replaces the array by one of
// the new size: the list keeps no spare capacity.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "common/images/dib.h"
#include "results/record_memory.h"
#include "results/result_container.h"

using results::DeleteArray;
using results::NewArray;

namespace {

bool IsViewedImageType(uint32_t type) { return type == 1 || type == 16 || type == 24; }

// A new array of Count + 1 entries holding the old ones.
TResultContainer** Grown(const TResultContainerPointersList& list) {
  TResultContainer** grown = NewArray<TResultContainer*>(static_cast<size_t>(list.Count) + 1);
  if (list.List && list.Count) std::memcpy(grown, list.List, list.Count * sizeof *grown);
  return grown;
}

void Append(TResultContainerPointersList& list, TResultContainer** grown,
            TResultContainer* record) {
  grown[list.Count] = record;
  DeleteArray(list.List);
  list.List = grown;
  ++list.Count;
}

}  // namespace

void TResultContainerPointersList::Clear() {
  if (!Borrowed && List) {
    for (uint32_t i = 0; i < Count; ++i) {
      TResultContainer* c = List[i];
      if (!c) continue;
      if (IsViewedImageType(c->result_type)) {
        delete reinterpret_cast<TRawImageContainer*>(c->buffer);
        c->buffer = nullptr;
        c->buf_length = 0;
      } else if (c->result_type == 2) {
        results::DeleteBytes(c->XML_buffer);
        c->XML_buffer = nullptr;
        c->XML_length = 0;
        results::DeleteBytes(c->buffer);
        c->buffer = nullptr;
        c->buf_length = 0;
      }
      delete c;
      List[i] = nullptr;
    }
  }
  DeleteArray(List);
  List = nullptr;
  Count = 0;
  Borrowed = 0;
}

void TResultContainerPointersList::Add(TResultContainer* container) {
  if (!container) return;
  TResultContainer** grown = Grown(*this);
  if (Borrowed) {
    Append(*this, grown, container);
    return;
  }
  std::unique_ptr<TResultContainer> record;
  try {
    record = std::make_unique<TResultContainer>(*container);
  } catch (...) {
    DeleteArray(grown);
    throw;
  }
  Append(*this, grown, record.release());
}

void TResultContainerPointersList::AddNew(uint32_t resultType, uint32_t bufLength, uint32_t light,
                                          void* buffer, uint32_t pageIndex) {
  if (!buffer) return;
  TResultContainer** grown = Grown(*this);
  TResultContainer* record = nullptr;
  try {
    record = new TResultContainer{};
  } catch (...) {
    DeleteArray(grown);
    throw;
  }
  record->result_type = resultType;
  record->light = light;
  record->buf_length = bufLength;
  record->buffer = static_cast<uint8_t*>(buffer);
  record->page_idx = pageIndex;
  Append(*this, grown, record);
}

void TResultContainerPointersList::AddDib(uint32_t light, BITMAPINFO* bmi, uint8_t* bits,
                                          const char16_t* name, uint32_t resultType,
                                          uint32_t pageIndex, bool withName) {
  auto image = std::make_unique<TRawImageContainer>(TRawImageContainer{bmi, bits});
  auto record = std::make_unique<TResultContainer>();
  TResultContainer** grown = Grown(*this);
  record->result_type = resultType;
  record->light = light;
  record->buf_length = 16;
  record->buffer = reinterpret_cast<uint8_t*>(image.release());
  record->page_idx = pageIndex;
  if (withName && name) {
    size_t units = std::char_traits<char16_t>::length(name);
    record->XML_buffer = reinterpret_cast<uint8_t*>(const_cast<char16_t*>(name));
    record->XML_length = static_cast<uint32_t>((units + 1) * 2);
  }
  Append(*this, grown, record.release());
}

void TResultContainerPointersList::AddDib(uint32_t light, TDib& dib, uint32_t resultType,
                                          uint32_t pageIndex, bool withName) {
  // The image's name is the bitmap's second text, its file name.
  AddDib(light, dib.header, dib.bits, dib.file_name.c_str(), resultType, pageIndex, withName);
}

void TResultContainerPointersList::RemoveAt(uint32_t index) {
  if (!List || index >= Count) return;
  TResultContainer** kept = NewArray<TResultContainer*>(static_cast<size_t>(Count) - 1);
  for (uint32_t i = 0, j = 0; i < Count; ++i)
    if (i != index) kept[j++] = List[i];
  // A borrowed list never frees what it only points at.
  if (!Borrowed) delete List[index];
  DeleteArray(List);
  List = kept;
  --Count;
}

void TResultContainerPointersList::RemoveType(uint32_t resultType) {
  if (!List) return;
  uint32_t keep = 0;
  for (uint32_t i = 0; i < Count; ++i)
    if (List[i] && List[i]->result_type != resultType) ++keep;
  if (keep == Count) return;
  TResultContainer** kept = NewArray<TResultContainer*>(keep);
  for (uint32_t i = 0, j = 0; i < Count; ++i) {
    if (List[i] && List[i]->result_type != resultType)
      kept[j++] = List[i];
    else if (!Borrowed)  // as in RemoveAt: a view frees nothing of its owner's
      delete List[i];
  }
  DeleteArray(List);
  List = kept;
  Count = keep;
}

void TResultContainerPointersList::AssignFiltered(const TResultContainerPointersList& source,
                                                  const uint32_t* excluded, size_t excludedCount) {
  // Taken first: the source may be this list itself.
  std::vector<TResultContainer*> entries;
  if (source.List) entries.assign(source.List, source.List + source.Count);
  Clear();
  Borrowed = 1;
  for (TResultContainer* c : entries) {
    if (!c) continue;
    if (excluded && std::find(excluded, excluded + excludedCount, c->result_type) !=
                        excluded + excludedCount)
      continue;
    Add(c);
  }
}

// Clone and free of single containers, flat lists and holder additions.
#include "results/result_container.h"

#include <cstring>
#include <memory>

#include "results/container_copy.h"
#include "results/rcl_holder.h"
#include "results/record_memory.h"

namespace {

// CloneResultContainer and FreeResultContainer both branch on this test. They must agree on every
// type, or a clone's shared bitmap blocks would be released as if the clone owned them.
bool IsViewedImageType(uint32_t type) { return type == 1 || type == 16 || type == 24; }

// These types store their value in the pointer field itself, so a null buffer or a length of 0 can
// still be data.
bool IsValueType(uint32_t type) { return type == 94 || type == 95 || type == 75 || type == 76; }

TResultContainer MakeRecord(uint32_t resultType, void* buffer, uint32_t bufLength,
                            uint32_t pageIndex) {
  TResultContainer record{};
  record.result_type = resultType;
  // A length of 0 would make MakeResultContainerList skip a record that does have a buffer.
  record.buf_length = bufLength == 0 ? 8 : bufLength;
  record.buffer = static_cast<uint8_t*>(buffer);
  record.page_idx = pageIndex;
  return record;
}

}  // namespace

TResultContainer* CloneResultContainer(const TResultContainer* source, uint32_t pageIndex) {
  if (!source) return nullptr;
  auto clone = std::make_unique<TResultContainer>();
  if (!IsViewedImageType(source->result_type))
    return makeResultContainerCopy(source, pageIndex, clone.release());

  // Images share their bitmap blocks: only the small raw-image record and
  // the XML text are the clone's own.
  clone->result_type = source->result_type;
  clone->light = source->light;
  clone->list_idx = source->list_idx;
  // The reserved page 255 survives cloning: cloned for page 2, a container of page 0 becomes page
  // 2, while one of page 255 stays 255.
  clone->page_idx = source->page_idx == 255 ? 255 : pageIndex;
  // Copied even without XML text, because the field may then carry the exposure.
  clone->XML_length = source->XML_length;
  clone->buf_length = source->buf_length;
  if (source->buffer) {
    // The new record holds the same two pointers as the source's, so the bitmap blocks must
    // outlive the clone.
    clone->buffer = reinterpret_cast<uint8_t*>(
        new TRawImageContainer(*reinterpret_cast<const TRawImageContainer*>(source->buffer)));
  }
  if (source->XML_length != 0 && source->XML_buffer) {
    // One zeroed byte follows the text: a length of 5 allocates 6. Widening before the addition
    // keeps the largest 32-bit length from wrapping to 0.
    clone->XML_buffer = new uint8_t[static_cast<size_t>(source->XML_length) + 1]();
    std::memcpy(clone->XML_buffer, source->XML_buffer, source->XML_length);
  }
  return clone.release();
}

TResultContainer* FreeResultContainer(TResultContainer* container) {
  if (!container) return nullptr;
  if (IsViewedImageType(container->result_type)) {
    if (container->buffer) {
      auto* image = reinterpret_cast<TRawImageContainer*>(container->buffer);
      // The blocks belong to the source image, so they are detached and only the small record is
      // deleted.
      image->bmi = nullptr;
      image->bits = nullptr;
      delete image;
    }
    results::DeleteBytes(container->XML_buffer);
    *container = TResultContainer{};
  } else {
    releaseContainerBuffer(container);
  }
  delete container;
  // Returning null lets a caller free and reset its pointer in one assignment.
  return nullptr;
}

TResultContainerList* MakeResultContainerList(const TResultContainerPointersList& pointers) {
  auto* list = new TResultContainerList{0, nullptr};
  if (!pointers.List) return list;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < pointers.Count; ++i) {
    const TResultContainer* c = pointers.List[i];
    if (c && ((c->buf_length != 0 && c->buffer) || IsValueType(c->result_type))) ++kept;
  }
  // One allocation of the final size instead of one per record.
  list->List = results::NewArray<TResultContainer>(kept);
  // The test here must stay identical to the counting pass, which sized the array. Of four
  // pointers, one null and one to an ordinary record of length 0, two are kept and exactly two
  // slots are filled.
  for (uint32_t i = 0; i < pointers.Count; ++i) {
    const TResultContainer* c = pointers.List[i];
    if (c && ((c->buf_length != 0 && c->buffer) || IsValueType(c->result_type)))
      list->List[list->Count++] = *c;
  }
  return list;
}

void FreeFlatResultContainerList(TResultContainerList* list) {
  if (!list) return;
  results::DeleteArray(list->List);
  delete list;
}

TResultContainer* TResultContainerList::At(const TResultContainerList* list, uint32_t index) {
  if (!list || !list->List || index >= list->Count) return nullptr;
  return &list->List[index];
}

TResultContainer* TResultContainerList::Find(const TResultContainerList* list, uint32_t resultType,
                                             int32_t light, int32_t pageIndex) {
  if (!list || !list->List) return nullptr;
  for (uint32_t i = 0; i < list->Count; ++i) {
    TResultContainer& c = list->List[i];
    if (c.result_type != resultType) continue;
    // Only the low 28 bits of the stored light are compared, so a light of 0x10000006 is found
    // when 6 is asked for.
    if (light != -1 && (c.light & 0x0FFFFFFF) != static_cast<uint32_t>(light)) continue;
    if (pageIndex != -1 && c.page_idx != static_cast<uint32_t>(pageIndex)) continue;
    return &c;
  }
  return nullptr;
}

TResultContainer* TResultContainerList::Add(common::container::RclHolder& holder,
                                            uint32_t resultType, void* buffer, uint32_t bufLength,
                                            uint32_t pageIndex) {
  return holder.add(MakeRecord(resultType, buffer, bufLength, pageIndex));
}

void TResultContainerList::AddDocumentJson(common::container::RclHolder& holder,
                                           const Json::Value* document, int32_t pageIndex) {
  TResultContainer record{};
  record.result_type = 63;
  record.buf_length = 40;
  // The record's pointer field is not const, hence the cast. This local record only carries the
  // pointer to the copy step and owns nothing.
  record.buffer = reinterpret_cast<uint8_t*>(const_cast<Json::Value*>(document));
  record.page_idx = static_cast<uint32_t>(pageIndex);
  TResultContainer copy{};
  copyResultContainer(&record, static_cast<uint32_t>(pageIndex), &copy);
  try {
    // Once this succeeds the holder owns the copy's buffer, so it is released here only when
    // adding throws.
    holder.addOwned(copy);
  } catch (...) {
    releaseContainerBuffer(&copy);
    throw;
  }
}

void TResultContainerList::AddResult(common::container::RclHolder& holder, uint32_t resultType,
                                     void* buffer, uint32_t bufLength, uint32_t pageIndex) {
  // This record merely borrows the caller's buffer. The release below therefore touches the copy
  // alone, and the caller keeps its buffer whether or not adding succeeds.
  TResultContainer record = MakeRecord(resultType, buffer, bufLength, pageIndex);
  TResultContainer copy{};
  copyResultContainer(&record, pageIndex, &copy);
  try {
    holder.addOwned(copy);
  } catch (...) {
    releaseContainerBuffer(&copy);
    throw;
  }
}

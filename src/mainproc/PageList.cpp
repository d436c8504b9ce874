/*
 * Keeps an ordered list of result containers in which every entry carries a kind that decides what
 * is freed with it. The Add methods append an entry and return its container; the Find methods
 * hand out the same pointers, which stay valid while the list grows but end with the entry's
 * removal, Clear or the destructor. Flat lays the entries out as one contiguous array for code
 * that expects a container list, and SyncFromFlat brings selected fields back from it.
 */
#include "mainproc/PageList.h"

#include <cstring>
#include <memory>

#include "api/ResultListOps.h"
#include "common/images/dib.h"
#include "results/record_memory.h"
#include "common/log/logger.h"
#include <exception>

namespace lumtar {

namespace {
bool IsImageType(uint32_t type) { return type == 1 || type == 16 || type == 24 || type == 66; }
}  // namespace

PageList::~PageList() { Clear(); }

void PageList::Release(Entry& entry) {
  TResultContainer* c = entry.container;
  if (!c) return;
  switch (entry.kind) {
    case Kind::View:
      // Frees the small header and bits structure only. The pixels belong to the bitmap the view
      // was made from.
      delete reinterpret_cast<TRawImageContainer*>(c->buffer);
      delete c;
      break;
    case Kind::Owned:
      lumtar40::FreeStoredContainer(c);
      break;
    case Kind::Reference:
    case Kind::Value:
      // The buffer is left alone: for a reference it belongs to the source container, and for a
      // value it is a number, not an address.
      delete c;
      break;
  }
  entry.container = nullptr;
}

TResultContainer* PageList::AddImage(uint32_t light, TDib& dib, int32_t page, uint32_t resultType) {
  // Only the pointers of the bitmap are stored, so it must outlive the entry and must not
  // reallocate its pixels meanwhile.
  auto image = std::make_unique<TRawImageContainer>(TRawImageContainer{dib.header, dib.bits});
  auto c = std::make_unique<TResultContainer>();
  c->result_type = resultType;
  c->light = light;
  c->buf_length = sizeof(TRawImageContainer);
  c->buffer = reinterpret_cast<uint8_t*>(image.release());
  c->page_idx = static_cast<uint32_t>(page);
  entries_.push_back({c.get(), Kind::View});
  return c.release();
}

TResultContainer* PageList::AddCopy(const TResultContainer* container, int32_t page) {
  if (!container) return nullptr;
  // A page of -2 keeps the container's own page; any other value, -1 included, replaces it.
  const uint32_t target = page == -2 ? container->page_idx : static_cast<uint32_t>(page);
  TResultContainer* copy = nullptr;
  try {
    // Images get their own pixels; other records the result model's copy.
    copy = IsImageType(container->result_type) ? lumtar40::CloneWithOwnImages(container, target)
                                                     : CloneResultContainer(container, target);
  } catch (const std::exception& e) {
    // A failed copy is logged and reported as null, and the list stays unchanged.
    common::log::get_logger()->log("PageList", common::log::level::Error, "can't copy result type {}: {}",
                                   container->result_type, e.what());
  }
  if (!copy) return nullptr;
  copy->page_idx = target;
  entries_.push_back({copy, Kind::Owned});
  return copy;
}

TResultContainer* PageList::AddReference(const TResultContainer* container) {
  if (!container) return nullptr;
  auto* c = new TResultContainer(*container);
  // The data buffer is shared with the source, which must outlive this entry; the XML is not
  // passed on.
  c->XML_buffer = nullptr;
  c->XML_length = 0;
  entries_.push_back({c, Kind::Reference});
  return c;
}

TResultContainer* PageList::AddValue(uint32_t resultType, uint32_t value, int32_t page) {
  auto* c = new TResultContainer{};
  c->result_type = resultType;
  c->buf_length = 4;
  c->buffer = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(value));
  c->page_idx = static_cast<uint32_t>(page);
  entries_.push_back({c, Kind::Value});
  return c;
}

TResultContainer* PageList::AddRecord(uint32_t resultType, const void* record, uint32_t length, int32_t page) {
  TResultContainer source{};
  source.result_type = resultType;
  source.buf_length = length;
  source.buffer = static_cast<uint8_t*>(const_cast<void*>(record));
  source.page_idx = static_cast<uint32_t>(page);
  // The temporary container only describes the caller's record. Since AddCopy makes a copy, the
  // record may go away afterwards.
  return AddCopy(&source, page);
}

void PageList::AddCopiesOf(const TResultContainerList* output, int32_t page) {
  if (!output || !output->List) return;
  for (uint32_t i = 0; i < output->Count; ++i) AddCopy(&output->List[i], page);
}

TResultContainer* PageList::Find(uint32_t resultType) const {
  for (const Entry& e : entries_)
    if (e.container && e.container->result_type == resultType) return e.container;
  return nullptr;
}

TResultContainer* PageList::FindLast(uint32_t resultType) const {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
    if (it->container && it->container->result_type == resultType) return it->container;
  return nullptr;
}

std::vector<TResultContainer*> PageList::FindAll(uint32_t resultType) const {
  std::vector<TResultContainer*> found;
  for (const Entry& e : entries_)
    if (e.container && e.container->result_type == resultType) found.push_back(e.container);
  return found;
}

// The kept entries stay in order. Pointers obtained earlier to removed containers are no longer
// valid.
size_t PageList::RemoveIf(const std::function<bool(const TResultContainer&)>& pick) {
  size_t removed = 0;
  std::vector<Entry> kept;
  for (Entry& e : entries_) {
    if (e.container && pick(*e.container)) {
      Release(e);
      ++removed;
    } else {
      kept.push_back(e);
    }
  }
  entries_.swap(kept);
  return removed;
}

size_t PageList::RemoveType(uint32_t resultType) {
  return RemoveIf([resultType](const TResultContainer& c) { return c.result_type == resultType; });
}

void PageList::Clear() {
  for (Entry& e : entries_) Release(e);
  entries_.clear();
  flat_.clear();
  flatList_ = {0, nullptr};
}

const TResultContainerList* PageList::Flat() {
  // Rebuilt on every call, so an array returned before is no longer valid. The copies are shallow
  // and share their buffers with the entries.
  flat_.clear();
  for (const Entry& e : entries_)
    if (e.container) flat_.push_back(*e.container);
  flatList_.Count = static_cast<uint32_t>(flat_.size());
  flatList_.List = flat_.empty() ? nullptr : flat_.data();
  return &flatList_;
}

void PageList::SyncFromFlat() {
  size_t j = 0;
  for (Entry& e : entries_) {
    if (!e.container) continue;
    if (j >= flat_.size()) break;
    // Entries and array are matched by position alone, so nothing may be added or removed between
    // Flat and this call: dropping the first of three entries would give the second one the first
    // one's page. Only light, page and list index are taken back.
    const TResultContainer& f = flat_[j++];
    e.container->light = f.light;
    e.container->page_idx = f.page_idx;
    e.container->list_idx = f.list_idx;
  }
}

}  // namespace lumtar

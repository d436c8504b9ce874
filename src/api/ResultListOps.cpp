#include "api/ResultListOps.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "api/ResultQueries.h"
#include "results/container_copy.h"
#include "results/record_memory.h"

namespace lumtar40 {

namespace {

bool IsViewedImageType(uint32_t type) { return type == 1 || type == 16 || type == 24; }

// Image records of stored containers that own their bitmap blocks (copies
// of host images); every other stored image shares its blocks with the
// reader or processing that made it.
std::mutex g_ownedMutex;
std::unordered_set<const void*>& OwnedImages() {
  static std::unordered_set<const void*> owned;
  return owned;
}

bool TakeOwnedImage(const void* buffer) {
  if (!buffer) return false;
  std::lock_guard<std::mutex> lock(g_ownedMutex);
  return OwnedImages().erase(buffer) != 0;
}

void ReplaceArray(TResultContainerPointersList& list, std::vector<TResultContainer*>& kept) {
  TResultContainer** array = results::NewArray<TResultContainer*>(kept.size());
  if (!kept.empty()) std::memcpy(array, kept.data(), kept.size() * sizeof(TResultContainer*));
  results::DeleteArray(list.List);
  list.List = array;
  list.Count = static_cast<uint32_t>(kept.size());
}

}  // namespace

void AppendOwned(TResultContainerPointersList& list, TResultContainer* container) {
  if (!container) return;
  TResultContainer** grown = results::NewArray<TResultContainer*>(static_cast<size_t>(list.Count) + 1);
  if (list.List && list.Count) std::memcpy(grown, list.List, list.Count * sizeof(TResultContainer*));
  grown[list.Count] = container;
  results::DeleteArray(list.List);
  list.List = grown;
  ++list.Count;
}

int AddContainerCopy(TResultContainerPointersList* list, const TResultContainer* container) {
  if (!list || !container) return 0;
  TResultContainer* copy = CloneResultContainer(container, container->page_idx);
  if (!copy) return 0;
  AppendOwned(*list, copy);
  return 1;
}

TResultContainer* CloneWithOwnImages(const TResultContainer* source, uint32_t pageIndex) {
  if (!source) return nullptr;
  auto* copy = makeHostResultContainerCopy(source, pageIndex);
  if (IsViewedImageType(source->result_type) && copy && copy->buffer) {
    std::lock_guard<std::mutex> lock(g_ownedMutex);
    OwnedImages().insert(copy->buffer);
  }
  return copy;
}

void FreeStoredContainer(TResultContainer* container) {
  if (!container) return;
  // The host's raw-image answer may hold this result's bytes: it is cleared
  // first, so that it never points at freed memory.
  ForgetRawImageResultOf(*container);
  if (IsViewedImageType(container->result_type) && TakeOwnedImage(container->buffer)) {
    releaseContainerBuffer(container);
    delete container;
    return;
  }
  FreeResultContainer(container);
}

int32_t RemoveContainersIf(TResultContainerPointersList& list, const ContainerPredicate& match) {
  if (!list.List || list.Count == 0) return 0;
  std::vector<TResultContainer*> kept;
  std::vector<TResultContainer*> removed;
  kept.reserve(list.Count);
  for (uint32_t i = 0; i < list.Count; ++i) {
    TResultContainer* c = list.List[i];
    if (!c) continue;
    (match(*c) ? removed : kept).push_back(c);
  }
  if (removed.empty()) return 0;
  ReplaceArray(list, kept);
  if (!list.Borrowed)
    for (TResultContainer* c : removed) FreeStoredContainer(c);
  return static_cast<int32_t>(removed.size());
}

int32_t KeepPage(TResultContainerPointersList& list, int32_t page) {
  return RemoveContainersIf(list, [page](const TResultContainer& c) {
    return static_cast<int32_t>(c.page_idx) != page;
  });
}

int32_t KeepType(TResultContainerPointersList& list, uint32_t resultType) {
  return RemoveContainersIf(list, [resultType](const TResultContainer& c) { return c.result_type != resultType; });
}

void FreeAll(TResultContainerPointersList& list) {
  if (list.List && !list.Borrowed)
    for (uint32_t i = 0; i < list.Count; ++i) FreeStoredContainer(list.List[i]);
  results::DeleteArray(list.List);
  list.List = nullptr;
  list.Count = 0;
}

int32_t RemoveTypeFromList(TResultContainerPointersList& list, uint32_t resultType) {
  return RemoveContainersIf(list, [resultType](const TResultContainer& c) { return c.result_type == resultType; });
}

int32_t RemoveTypeAndPage(TResultContainerPointersList& list, uint32_t resultType, int32_t page) {
  return RemoveContainersIf(list, [resultType, page](const TResultContainer& c) {
    return c.result_type == resultType && static_cast<int32_t>(c.page_idx) == page;
  });
}

TResultContainer* FindOfType(const TResultContainerPointersList& list, uint32_t resultType) {
  for (uint32_t i = 0; list.List && i < list.Count; ++i)
    if (list.List[i] && list.List[i]->result_type == resultType) return list.List[i];
  return nullptr;
}

void* FindBufferOfType(const TResultContainerPointersList& list, uint32_t resultType) {
  TResultContainer* c = FindOfType(list, resultType);
  return c ? c->buffer : nullptr;
}

void DropText(TResultContainer& container) {
  // Raw images without text carry their exposure in XML_length.
  if (!container.XML_buffer) return;
  results::DeleteBytes(container.XML_buffer);
  container.XML_buffer = nullptr;
  container.XML_length = 0;
}

void SetText(TResultContainer& container, const void* text, size_t length) {
  auto* copy = new uint8_t[length + 1];
  if (length) std::memcpy(copy, text, length);
  copy[length] = 0;
  DropText(container);
  container.XML_buffer = copy;
  container.XML_length = static_cast<uint32_t>(length);
}

}  // namespace lumtar40

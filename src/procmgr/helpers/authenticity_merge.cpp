#include "procmgr/helpers/authenticity_merge.h"

#include <map>
#include <memory>
#include <vector>

#include "common/log/logger.h"
#include "results/container_copy.h"
#include "results/rcl_holder.h"

namespace rclhelp {
namespace {

using common::container::RclHolder;

constexpr int32_t kFingerprintComparison = 0x100000;
constexpr int32_t kLiveness = 0x200000;
constexpr int32_t kPhotoEmbedType = 512;
constexpr int32_t kPortraitComparison = 0x8000;
constexpr int32_t kBarcodeFormatCheck = 0x10000;

struct Entry {
  int32_t result = 0;
  std::vector<void*> elements;
};

const TAuthenticityImageElement* ident(void* e) { return static_cast<const TAuthenticityImageElement*>(e); }
const TAuthenticityElement* feature(void* e) { return static_cast<const TAuthenticityElement*>(e); }

bool duplicateOnLoad(int32_t type, void* a, void* b) {
  if (a == nullptr || b == nullptr) return false;
  if (type == kFingerprintComparison || type == kLiveness)
    return ident(a)->ElementType == ident(b)->ElementType && ident(a)->ElementID == ident(b)->ElementID &&
           ident(a)->ElementResult == ident(b)->ElementResult;
  if (type == kPhotoEmbedType)
    return feature(a)->ElementType == feature(b)->ElementType && feature(a)->ElementResult == feature(b)->ElementResult;
  return false;
}

void load(std::map<int32_t, Entry>& table, const TAuthenticityCheckResult& check) {
  Entry& entry = table[check.Type];
  entry.result = check.Result;
  for (int32_t i = 0; check.List && i < check.Count; ++i) {
    void* element = check.List[i];
    bool duplicate = false;
    for (void* held : entry.elements)
      if (duplicateOnLoad(check.Type, held, element)) {
        duplicate = true;
        break;
      }
    if (!duplicate) entry.elements.push_back(element);
  }
}

uint16_t elementResult(int32_t type, void* e) {
  return type == kLiveness ? ident(e)->ElementResult : feature(e)->ElementResult;
}

bool sameFeature(int32_t type, void* a, void* b) {
  if (a == nullptr || b == nullptr) return false;
  if (type == kLiveness) return ident(a)->ElementType == ident(b)->ElementType && ident(a)->ElementID == ident(b)->ElementID;
  return feature(a)->ElementType == feature(b)->ElementType;
}

void reduce(int32_t type, std::vector<void*>& elements) {
  for (size_t k = 0; k + 1 < elements.size(); ++k) {
    size_t j = k + 1;
    while (j < elements.size()) {
      if (!sameFeature(type, elements[k], elements[j])) {
        ++j;
        continue;
      }
      if (elementResult(type, elements[k]) != 0) {
        const uint16_t later = elementResult(type, elements[j]);
        if (later == 0 || later == 2) elements[k] = elements[j];
      }
      elements.erase(elements.begin() + std::ptrdiff_t(j));
    }
  }
}

// An owned deep copy of a check-list container for the holder.
void addOwnedCopy(RclHolder& holder, TAuthenticityCheckList* list, uint32_t type, uint32_t page) {
  TResultContainer record{};
  record.result_type = type;
  record.buf_length = 12;
  record.buffer = reinterpret_cast<uint8_t*>(list);
  // The list is built here over plain arrays: copied by its own counts.
  std::unique_ptr<TResultContainer> copy(makeHostResultContainerCopy(&record, page));
  holder.addOwned(*copy);
}

}  // namespace

void mergeAuthenticityResults(RclHolder& holder, const TAuthenticityCheckList* checks, uint32_t resultType,
                              uint32_t pageIndex) {
  if (checks == nullptr || checks->Count <= 0 || checks->List == nullptr) return;
  std::vector<TResultContainer> empty;
  for (TResultContainer* c : holder.findByTypeAndPage(resultType, pageIndex))
    if (c->buffer == nullptr) empty.push_back(*c);
  holder.removeRecords(empty);
  const auto existing = holder.findByTypeAndPage(resultType, pageIndex);
  if (existing.empty()) {
    addOwnedCopy(holder, const_cast<TAuthenticityCheckList*>(checks), resultType, pageIndex);
    return;
  }
  const TResultContainer held = *existing.front();
  if (!holder.isOwned(held)) {
    common::log::get_logger()->log("rclhelp", common::log::level::Info,
                                   "mergeAuthenticityResults: container in p_objInOut is used by reference!!!");
    return;
  }
  std::map<int32_t, Entry> table;
  const auto* heldList = reinterpret_cast<const TAuthenticityCheckList*>(held.buffer);
  for (int32_t i = 0; heldList->List && i < heldList->Count; ++i)
    if (heldList->List[i]) load(table, *heldList->List[i]);
  if (resultType == 34) {
    auto it = table.find(kPortraitComparison);
    if (it != table.end()) it->second.elements.clear();
  }
  for (int32_t i = 0; i < checks->Count; ++i) {
    const TAuthenticityCheckResult* check = checks->List[i];
    if (check == nullptr) continue;
    if (check->Type == kBarcodeFormatCheck) {
      auto it = table.find(kBarcodeFormatCheck);
      if (it != table.end()) it->second.elements.clear();
    }
    load(table, *check);
  }
  std::vector<TAuthenticityCheckResult> merged(table.size());
  std::vector<TAuthenticityCheckResult*> pointers;
  size_t n = 0;
  for (auto& [type, entry] : table) {
    if (type == kLiveness || type == kPhotoEmbedType) reduce(type, entry.elements);
    TAuthenticityCheckResult& check = merged[n++];
    check.Type = type;
    check.Result = entry.result;
    check.Count = int32_t(entry.elements.size());
    check.List = entry.elements.empty() ? nullptr : entry.elements.data();
    if (check.Count > 0) check.UpdateResult();
    pointers.push_back(&check);
  }
  TAuthenticityCheckList list{int32_t(pointers.size()), pointers.data()};
  RclHolder temporary;
  addOwnedCopy(temporary, &list, resultType, held.page_idx);
  holder.remove(held);
  temporary.moveAllTo(holder);
}

void mergeAuthenticityResultsFromList(RclHolder& holder, const TResultContainerList* list) {
  if (list == nullptr || list->List == nullptr) return;
  // The records first: the merge appends to the holder, never to the list.
  std::vector<TResultContainer> records(list->List, list->List + list->Count);
  for (const TResultContainer& c : records)
    if (c.result_type == 20 || c.result_type == 34 || c.result_type == 39) mergeAuthenticityContainer(holder, c);
}

void mergeAuthenticityContainer(RclHolder& holder, const TResultContainer& container) {
  if (container.buffer == nullptr) return;
  mergeAuthenticityResults(holder, reinterpret_cast<const TAuthenticityCheckList*>(container.buffer),
                           container.result_type, container.page_idx);
}

}  // namespace rclhelp

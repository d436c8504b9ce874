/*
 * Merges deliveries of authenticity checks into the container that the holder keeps for a result
 * type and page. Held checks are loaded first and delivered ones after them into a table keyed by
 * check type, which drops repeats and lets some deliveries replace what was held. The table is
 * then written out as a temporary list, deep-copied and swapped in for the old container. Until
 * that copy exists the elements are borrowed from the old container and from the caller's list, so
 * neither may be released earlier.
 */
#include "procmgr/helpers/authenticity_merge.h"

#include <map>
#include <vector>

#include "common/log/logger.h"
#include "results/container_copy.h"
#include "results/rcl_holder.h"
#include "results/record_memory.h"

namespace rclhelp {

namespace {

constexpr std::string_view kTag = "AuthenticityMerge";

constexpr uint32_t kAuthenticity = 20;
constexpr uint32_t kPortraitComparison = 34;
constexpr uint32_t kFingerprintComparison = 39;

constexpr uint32_t kPhotoEmbedType = 512;
constexpr uint32_t kPortraitCheck = 0x8000;
constexpr uint32_t kBarcodeFormat = 0x10000;
constexpr uint32_t kFingerprintCheck = 0x100000;
constexpr uint32_t kLivenessCheck = 0x200000;

// Working state of one check type. The element pointers are borrowed and stay untyped, because the
// check type decides which element record they point at.
struct Entry {
  int32_t result = 0;
  std::vector<void*> elements;
};

using Table = std::map<uint32_t, Entry>;

const TAuthenticityImageElement* ident(const void* e) { return static_cast<const TAuthenticityImageElement*>(e); }
const TAuthenticityElement* feature(const void* e) { return static_cast<const TAuthenticityElement*>(e); }

// Tells whether an element repeats one already held. Only fingerprint, liveness and photo
// embedding checks are compared; elements of other types count as distinct and are all kept. The
// result is part of the comparison, so the same feature with a different outcome gets through here
// and is left to reduce.
bool isDuplicate(uint32_t type, const void* a, const void* b) {
  if (!a || !b) return false;
  if (type == kFingerprintCheck || type == kLivenessCheck)
    return ident(a)->ElementType == ident(b)->ElementType && ident(a)->ElementID == ident(b)->ElementID &&
           ident(a)->ElementResult == ident(b)->ElementResult;
  if (type == kPhotoEmbedType)
    return feature(a)->ElementType == feature(b)->ElementType &&
           feature(a)->ElementResult == feature(b)->ElementResult;
  return false;
}

// Same feature whatever its outcome, which is what reduce needs to bring differing results
// together. A null element matches nothing, so resultOf is not reached with one.
bool isSameFeature(uint32_t type, const void* a, const void* b) {
  if (!a || !b) return false;
  if (type == kLivenessCheck)
    return ident(a)->ElementType == ident(b)->ElementType && ident(a)->ElementID == ident(b)->ElementID;
  return feature(a)->ElementType == feature(b)->ElementType;
}

uint16_t resultOf(uint32_t type, const void* e) {
  return type == kLivenessCheck ? ident(e)->ElementResult : feature(e)->ElementResult;
}

void loadCheck(Table& table, const TAuthenticityCheckResult& check) {
  const auto type = static_cast<uint32_t>(check.Type);
  Entry& entry = table[type];
  // The latest load sets the result. It is what the merged check reports when it ends up without
  // elements; otherwise buildShallow calls UpdateResult once the elements are in place.
  entry.result = check.Result;
  if (!check.List) return;
  for (int32_t i = 0; i < check.Count; ++i) {
    void* element = check.List[i];
    bool duplicate = false;
    for (void* held : entry.elements)
      if (isDuplicate(type, held, element)) {
        duplicate = true;
        break;
      }
    if (!duplicate) entry.elements.push_back(element);
  }
}

void loadList(Table& table, const TAuthenticityCheckList& list, bool fromDelivery) {
  if (!list.List) return;
  for (int32_t i = 0; i < list.Count; ++i) {
    const TAuthenticityCheckResult* check = list.List[i];
    if (!check) continue;
    // Delivered barcode format elements replace the held ones instead of joining them. The held
    // container is loaded with fromDelivery false, so its own elements survive that first pass.
    if (fromDelivery && static_cast<uint32_t>(check->Type) == kBarcodeFormat) {
      auto found = table.find(kBarcodeFormat);
      if (found != table.end()) found->second.elements.clear();
    }
    loadCheck(table, *check);
  }
}

// A failed element beats every other, a not-done one beats a passed one, and
// between two not-done elements the later one stays, at the earlier place.
void reduce(uint32_t type, std::vector<void*>& elements) {
  for (size_t k = 0; k + 1 < elements.size(); ++k) {
    for (size_t j = k + 1; j < elements.size();) {
      if (!isSameFeature(type, elements[k], elements[j])) {
        ++j;
        continue;
      }
      const uint16_t later = resultOf(type, elements[j]);
      // Here 0 is failed and 2 is not done. With results 1, 2, 0 for one feature, the 2 replaces
      // the 1, then the 0 replaces the 2, and one failed element remains at the first place. A
      // held 0 is not replaced.
      if (resultOf(type, elements[k]) != 0 && (later == 0 || later == 2)) elements[k] = elements[j];
      // The erase moves the next element into place j, so j must not advance in this branch.
      elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(j));
    }
  }
}

// A check list whose checks point at the table's elements; only the list and
// the checks are allocated here (freeShallow releases them).
TAuthenticityCheckList buildShallow(Table& table) {
  TAuthenticityCheckList list{0, nullptr};
  list.List = results::NewArray<TAuthenticityCheckResult*>(table.size());
  // The map iterates in ascending key order, which gives the merged container its order of check
  // types.
  for (auto& [type, entry] : table) {
    if (type == kLivenessCheck || type == kPhotoEmbedType) reduce(type, entry.elements);
    auto* check = new TAuthenticityCheckResult{};
    check->Type = static_cast<int32_t>(type);
    check->Result = entry.result;
    check->Count = static_cast<int32_t>(entry.elements.size());
    check->List = results::NewArray<void*>(entry.elements.size());
    for (size_t i = 0; i < entry.elements.size(); ++i) check->List[i] = entry.elements[i];
    if (check->Count > 0) check->UpdateResult();
    list.List[list.Count++] = check;
  }
  return list;
}

// Releases the arrays and check records of buildShallow but not the elements, which still belong
// to the old container or the caller.
void freeShallow(TAuthenticityCheckList& list) {
  for (int32_t i = 0; i < list.Count; ++i) {
    results::DeleteArray(list.List[i]->List);
    delete list.List[i];
  }
  results::DeleteArray(list.List);
  list = TAuthenticityCheckList{0, nullptr};
}

// Wraps a check list in a record without copying it. The record borrows the list, so it serves
// only as the source of a deep copy and must not be handed to a holder as owned.
TResultContainer checkListRecord(uint32_t resultType, const TAuthenticityCheckList* checks, uint32_t pageIndex) {
  TResultContainer record{};
  record.result_type = resultType;
  record.buf_length = sizeof(TAuthenticityCheckList);
  record.buffer = reinterpret_cast<uint8_t*>(const_cast<TAuthenticityCheckList*>(checks));
  record.page_idx = pageIndex;
  return record;
}

// An owned deep copy of the record, added to the holder.
void addOwnedCopy(RclHolder& holder, const TResultContainer& record) {
  TResultContainer copy{};
  copyResultContainer(&record, record.page_idx, &copy);
  copy.page_idx = record.page_idx;
  // The holder takes over the buffer only when addOwned succeeds; if it throws, the copy is still
  // ours to release.
  try {
    holder.addOwned(copy);
  } catch (...) {
    releaseContainerBuffer(&copy);
    throw;
  }
}

// The last record of the holder.
TResultContainer* lastRecord(RclHolder& holder) {
  TResultContainerList& list = holder.list();
  return list.Count > 0 ? &list.List[list.Count - 1] : nullptr;
}

}  // namespace

void mergeAuthenticityResults(RclHolder& holder, const TAuthenticityCheckList* checks, uint32_t resultType,
                              uint32_t pageIndex) {
  if (!checks || checks->Count <= 0 || !checks->List) return;

  // Records without a buffer go first, so that the container picked below has a check list to
  // read. They are copied out before the removal because the found pointers refer to records of
  // the list being changed.
  std::vector<TResultContainer> empty;
  for (TResultContainer* c : holder.findByTypeAndPage(resultType, pageIndex))
    if (!c->buffer) empty.push_back(*c);
  for (const TResultContainer& c : empty) holder.remove(c);

  std::vector<TResultContainer*> found = holder.findByTypeAndPage(resultType, pageIndex);
  if (found.empty()) {
    addOwnedCopy(holder, checkListRecord(resultType, checks, pageIndex));
    return;
  }

  TResultContainer* existing = found.front();
  if (!holder.isOwned(*existing)) {
    // Dropping the delivery here would lose a failed check; the referenced
    // container is replaced by an owned copy and merged like any other.
    common::log::get_logger()->log(kTag, common::log::level::Info,
                                   "mergeAuthenticityResults: container in p_objInOut is used by reference!!!");
    // The copy is made before the reference is removed, and it passes through a temporary holder
    // that keeps ownership meanwhile. The old pointer is stale after the removal, so the record is
    // fetched again from the end of the list, where the move puts it.
    RclHolder owned;
    owned.addCopy(*existing);
    holder.remove(TResultContainer(*existing));
    owned.moveAllTo(holder);
    existing = lastRecord(holder);
    if (!existing || !existing->buffer) return;
  }

  Table table;
  loadList(table, *reinterpret_cast<const TAuthenticityCheckList*>(existing->buffer), false);
  // For portrait comparison the held portrait elements are dropped before the delivery is loaded,
  // so a new comparison takes the place of the earlier one. The table entry itself stays.
  if (resultType == kPortraitComparison) {
    auto portrait = table.find(kPortraitCheck);
    if (portrait != table.end()) portrait->second.elements.clear();
  }
  loadList(table, *checks, true);

  TAuthenticityCheckList merged = buildShallow(table);
  // The deep copy must be complete before the old container is removed, since the merged list
  // still points at elements inside it. If copying throws, the shallow list is released and the
  // holder keeps its old container.
  RclHolder fresh;
  try {
    addOwnedCopy(fresh, checkListRecord(resultType, &merged, existing->page_idx));
  } catch (...) {
    freeShallow(merged);
    throw;
  }
  freeShallow(merged);
  holder.remove(TResultContainer(*existing));
  fresh.moveAllTo(holder);
}

void mergeAuthenticityResultsFromList(RclHolder& holder, const TResultContainerList* list) {
  if (!list || !list->List) return;
  for (uint32_t i = 0; i < list->Count; ++i) {
    const TResultContainer& c = list->List[i];
    if (c.result_type != kAuthenticity && c.result_type != kPortraitComparison &&
        c.result_type != kFingerprintComparison)
      continue;
    mergeAuthenticityContainer(holder, &c);
  }
}

void mergeAuthenticityContainer(RclHolder& holder, const TResultContainer* container) {
  if (!container || !container->buffer) return;
  mergeAuthenticityResults(holder, reinterpret_cast<const TAuthenticityCheckList*>(container->buffer),
                           container->result_type, container->page_idx);
}

}  // namespace rclhelp

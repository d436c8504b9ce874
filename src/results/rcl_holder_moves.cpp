// Holder operations over several records: the other constructors, the add
// family, removes by kind, moves of records and ownership between holders,
// the finds by light, page and list index, XML of every record and the
// splitters.
#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "results/container_copy.h"
#include "results/json/container_list_json.h"
#include "results/rcl_holder.h"
#include "results/xml/xml_serializer.h"

namespace common::container {

namespace {

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kHolderHandOver = 43;
constexpr uint32_t kLightMask = 0x0FFFFFFF;
constexpr uint32_t kNoPage = 255;

bool identical(const TResultContainer& a, const TResultContainer& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

struct RecordHash {
  size_t operator()(const TResultContainer& c) const {
    size_t h = std::hash<const void*>()(c.buffer);
    h = h * 31 + c.result_type;
    h = h * 31 + c.light;
    h = h * 31 + c.page_idx;
    h = h * 31 + c.list_idx;
    return h * 31 + std::hash<const void*>()(c.XML_buffer);
  }
};

struct RecordEqual {
  bool operator()(const TResultContainer& a, const TResultContainer& b) const { return identical(a, b); }
};

uint32_t exposureOf(const TResultContainer& c) { return c.XML_buffer == nullptr ? c.XML_length : 0; }

bool contains(const std::vector<uint32_t>& types, uint32_t type) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

// Chip results keep the XML the chip reader writes for them.
bool isChipResult(uint32_t type) {
  switch (type) {
    case 48: case 101: case 102: case 103: case 104: case 105: case 109:
      return true;
    default:
      return false;
  }
}

}  // namespace

RclHolder::RclHolder(const RclHolder& other) : RclHolder() { addReferencesFrom(other); }

RclHolder::RclHolder(const TResultContainerList* list) : RclHolder() { addReferencesFromList(list); }

RclHolder::RclHolder(const std::vector<TResultContainer*>& containers) : RclHolder() {
  addReferences(containers);
}

int64_t RclHolder::indexOf(const TResultContainer& container) const {
  for (size_t i = 0; i < records_.size(); ++i)
    if (identical(records_[i], container)) return static_cast<int64_t>(i);
  return -1;
}

void RclHolder::addCopy(const TResultContainer& container) {
  TResultContainer copy{};
  copyResultContainer(&container, container.page_idx, &copy);
  addOwned(copy);
}

void RclHolder::addCopies(const std::vector<TResultContainer*>& containers) {
  for (const TResultContainer* c : containers)
    if (c != nullptr) addCopy(*c);
}

void RclHolder::addReferences(const std::vector<TResultContainer*>& containers) {
  records_.reserve(records_.size() + containers.size());
  for (const TResultContainer* c : containers)
    if (c != nullptr) add(*c);
}

void RclHolder::addReferencesFrom(const RclHolder& other) {
  const std::vector<TResultContainer> records = other.records_;  // `other` may be this holder
  records_.reserve(records_.size() + records.size());
  for (const TResultContainer& c : records) add(c);
}

void RclHolder::addReferencesFromPointersList(const TResultContainerPointersList* list) {
  if (list == nullptr || list->List == nullptr) return;
  for (uint32_t i = 0; i < list->Count; ++i)
    if (list->List[i] != nullptr) add(*list->List[i]);
}

void RclHolder::addReferencesFromRecords(const std::vector<TResultContainer>& records) {
  records_.reserve(records_.size() + records.size());
  for (const TResultContainer& c : records) add(c);
}

void RclHolder::addMissingFromList(const TResultContainerList* list) {
  if (list == nullptr || list->List == nullptr) return;
  for (uint32_t i = 0; i < list->Count; ++i) {
    const TResultContainer& c = list->List[i];
    const bool held = std::any_of(records_.begin(), records_.end(), [&](const TResultContainer& r) {
      return r.result_type == c.result_type && r.light == c.light && r.list_idx == c.list_idx &&
             r.page_idx == c.page_idx && exposureOf(r) == exposureOf(c);
    });
    if (!held) add(c);
  }
}

void RclHolder::addReferencesOfPage(const TResultContainerList* list, uint32_t pageIndex) {
  clear();
  if (list == nullptr || list->List == nullptr) return;
  for (uint32_t i = 0; i < list->Count; ++i)
    if (list->List[i].page_idx == pageIndex) add(list->List[i]);
}

bool RclHolder::loadJson(const std::string& text) {
  clear();
  bool loaded = false;
  try {
    loaded = JsonToContainerList(text, *this);
  } catch (const std::exception&) {
    loaded = false;
  }
  if (!loaded) clear();
  return loaded;
}

TResultContainer* RclHolder::addHolderContainer(RclHolder* other) {
  TResultContainer record{};
  record.result_type = kHolderHandOver;
  record.buf_length = 8;
  record.buffer = reinterpret_cast<uint8_t*>(other);
  return add(record);
}

void RclHolder::removeRecords(const std::vector<TResultContainer>& records) {
  for (const TResultContainer& c : records) remove(c);
}

void RclHolder::removeContainers(const std::vector<TResultContainer*>& containers) {
  std::vector<TResultContainer> records;
  records.reserve(containers.size());
  for (const TResultContainer* c : containers)
    if (c != nullptr) records.push_back(*c);
  removeRecords(records);
}

void RclHolder::removeByTypes(const std::vector<uint32_t>& resultTypes) { removeContainers(findByTypes(resultTypes)); }

void RclHolder::removeByTypeAndLight(uint32_t resultType, uint32_t light) {
  removeContainers(findByTypeAndLight(resultType, light));
}

void RclHolder::removeOtherTypes(const std::vector<uint32_t>& keep) {
  std::vector<TResultContainer*> others;
  for (TResultContainer& r : records_)
    if (!contains(keep, r.result_type)) others.push_back(&r);
  removeContainers(others);
}

void RclHolder::moveIndicesTo(RclHolder& destination, const std::vector<size_t>& indices) {
  if (&destination == this) return;
  // The destination's records by their bytes (first position of each), and
  // its owned positions, so that the step stays linear.
  std::unordered_map<TResultContainer, size_t, RecordHash, RecordEqual> positions;
  positions.reserve(destination.records_.size() + indices.size());
  for (size_t i = 0; i < destination.records_.size(); ++i) positions.emplace(destination.records_[i], i);
  std::unordered_set<size_t> destinationOwned(destination.owned_.begin(), destination.owned_.end());
  const std::unordered_set<size_t> ownedHere(owned_.begin(), owned_.end());
  std::vector<char> moved(records_.size(), 0);
  for (size_t index : indices) {
    moved[index] = 1;
    const TResultContainer& record = records_[index];
    auto found = positions.find(record);
    // A record the destination owns already keeps that owner; this holder
    // lets it go without releasing it.
    if (found != positions.end() && destinationOwned.count(found->second) != 0) continue;
    size_t position;
    if (found == positions.end()) {
      destination.records_.push_back(record);
      position = destination.records_.size() - 1;
      positions.emplace(record, position);
    } else {
      position = found->second;
    }
    if (ownedHere.count(index) != 0) {
      destination.owned_.push_back(position);
      destinationOwned.insert(position);
    }
  }
  destination.xmlTexts_.insert(destination.xmlTexts_.end(), xmlTexts_.begin(), xmlTexts_.end());
  destination.refresh();
  // The moved records leave in one pass; their ownership went with them.
  std::vector<size_t> renumbered(records_.size(), 0);
  size_t kept = 0;
  for (size_t i = 0; i < records_.size(); ++i) {
    if (moved[i]) continue;
    renumbered[i] = kept;
    records_[kept++] = records_[i];
  }
  records_.resize(kept);
  std::vector<size_t> owned;
  for (size_t index : owned_)
    if (!moved[index]) owned.push_back(renumbered[index]);
  owned_ = std::move(owned);
  refresh();
}

void RclHolder::moveAllTo(RclHolder& destination) {
  if (&destination == this) return;
  std::vector<size_t> all(records_.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  moveIndicesTo(destination, all);
  records_.clear();
  owned_.clear();
  xmlTexts_.clear();
  refresh();
}

void RclHolder::moveContainerTo(RclHolder& destination, const TResultContainer& container) {
  const TResultContainer target = container;
  std::vector<size_t> indices;
  for (size_t i = 0; i < records_.size(); ++i)
    if (identical(records_[i], target)) indices.push_back(i);
  moveIndicesTo(destination, indices);
}

void RclHolder::moveTypesTo(RclHolder& destination, const std::vector<uint32_t>& resultTypes) {
  std::vector<size_t> indices;
  for (size_t i = 0; i < records_.size(); ++i)
    if (contains(resultTypes, records_[i].result_type)) indices.push_back(i);
  moveIndicesTo(destination, indices);
}

void RclHolder::transferOwnershipTo(RclHolder& destination) {
  if (&destination == this) return;
  RclHolder temporary;
  moveAllTo(temporary);
  addReferencesFrom(temporary);
  temporary.moveAllTo(destination);
}

void RclHolder::makeAllOwned() {
  std::vector<TResultContainer> referenced;
  for (size_t i = 0; i < records_.size(); ++i)
    if (std::find(owned_.begin(), owned_.end(), i) == owned_.end()) referenced.push_back(records_[i]);
  for (const TResultContainer& record : referenced) {
    addCopy(record);
    remove(record);
  }
}

std::vector<TResultContainer*> RclHolder::getAll() { return findByType(-1); }

std::vector<TResultContainer*> RclHolder::findByTypeAndPage(int64_t resultType, uint32_t pageIndex) {
  std::vector<TResultContainer*> found;
  for (TResultContainer* r : findByType(resultType))
    if (r->page_idx == pageIndex) found.push_back(r);
  return found;
}

std::vector<TResultContainer*> RclHolder::findByTypeLightAndPage(int64_t resultType, int64_t pageIndex,
                                                                 uint32_t light) {
  std::vector<TResultContainer*> found;
  for (TResultContainer& r : records_) {
    if (resultType != -1 && r.result_type != resultType) continue;
    if ((r.light & kLightMask) != light) continue;
    if (pageIndex == -1 || r.page_idx == static_cast<uint32_t>(pageIndex) || r.page_idx == UINT32_MAX)
      found.push_back(&r);
  }
  return found;
}

std::vector<TResultContainer*> RclHolder::findByTypeLightPageAndListIndex(int64_t resultType, uint32_t pageIndex,
                                                                          uint32_t light, uint32_t listIndex) {
  std::vector<TResultContainer*> found;
  for (TResultContainer& r : records_)
    if ((resultType == -1 || r.result_type == resultType) && (r.light & kLightMask) == light &&
        r.page_idx == pageIndex && r.list_idx == listIndex)
      found.push_back(&r);
  return found;
}

std::vector<TResultContainer*> RclHolder::findRawImagesByLightAndListIndex(uint32_t light, uint32_t listIndex) {
  std::vector<TResultContainer*> found;
  for (TResultContainer& r : records_)
    if (r.result_type == kRawImage && (r.light & kLightMask) == light && r.list_idx == listIndex)
      found.push_back(&r);
  return found;
}

bool RclHolder::hasType(int64_t resultType) const {
  if (resultType == -1) return !records_.empty();
  return std::any_of(records_.begin(), records_.end(),
                     [&](const TResultContainer& r) { return r.result_type == resultType; });
}

bool RclHolder::hasRawImageOfLight(uint32_t light) const {
  return std::any_of(records_.begin(), records_.end(), [&](const TResultContainer& r) {
    return r.result_type == kRawImage && (r.light & kLightMask) == light;
  });
}

std::vector<TResultContainer> RclHolder::copyContainerRecords() const { return records_; }

void RclHolder::setPageIndex(uint32_t pageIndex) {
  for (TResultContainer& r : records_) r.page_idx = pageIndex;
}

void RclHolder::serializeAll(ISerialize& serializer) {
  for (size_t i = 0; i < records_.size(); ++i) {
    TResultContainer& record = records_[i];
    if (isChipResult(record.result_type)) continue;
    if (std::find(owned_.begin(), owned_.end(), i) != owned_.end()) {
      serializer.Serialize(&record);
      continue;
    }
    auto text = std::make_shared<std::vector<uint8_t>>();
    serializer.SerializeToBuffer(&record, *text);
    if (text->empty()) continue;
    xmlTexts_.push_back(text);
    record.XML_buffer = text->data();
    record.XML_length = static_cast<uint32_t>(text->size() - 1);
  }
}

std::vector<std::shared_ptr<RclHolder>> splitRclByPagesOfList(const RclHolder& holder) {
  return splitRclByPages(holder, getPageIndicesOfList(holder.list()));
}

std::vector<std::shared_ptr<RclHolder>> splitRclByListIndex(const RclHolder& holder) {
  const TResultContainerList& list = holder.list();
  std::set<uint32_t> indices;
  for (uint32_t i = 0; i < list.Count; ++i) indices.insert(list.List[i].list_idx);
  std::vector<std::shared_ptr<RclHolder>> parts;
  for (uint32_t index : indices) {
    auto part = std::make_shared<RclHolder>();
    for (uint32_t i = 0; i < list.Count; ++i)
      if (list.List[i].list_idx == index) part->add(list.List[i]);
    parts.push_back(part);
  }
  return parts;
}

std::vector<std::shared_ptr<RclHolder>> splitRclByResultTypes(const RclHolder& holder,
                                                              const std::vector<uint32_t>& resultTypes) {
  auto chosen = std::make_shared<RclHolder>();
  auto others = std::make_shared<RclHolder>();
  const TResultContainerList& list = holder.list();
  for (uint32_t i = 0; i < list.Count; ++i)
    (contains(resultTypes, list.List[i].result_type) ? chosen : others)->add(list.List[i]);
  return {chosen, others};
}

}  // namespace common::container

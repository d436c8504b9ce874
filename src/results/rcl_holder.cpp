// The result-container holder.
#include "results/rcl_holder.h"

#include <algorithm>
#include <cstring>

#include "results/container_copy.h"

namespace common::container {

RclHolder::RclHolder() = default;

RclHolder::~RclHolder() { clear(); }

void RclHolder::refresh() {
  list_.Count = static_cast<uint32_t>(records_.size());
  list_.List = records_.empty() ? nullptr : records_.data();
}

TResultContainer* RclHolder::add(const TResultContainer& container) {
  records_.push_back(container);
  refresh();
  return &records_.back();
}

TResultContainer* RclHolder::addAuthenticityCheckList(TAuthenticityCheckList* list) {
  TResultContainer c{};
  c.result_type = 20;
  c.light = 0;
  c.buf_length = 8;
  c.buffer = reinterpret_cast<uint8_t*>(list);
  return add(c);
}

TResultContainer* RclHolder::addOwned(const TResultContainer& container) {
  owned_.reserve(owned_.size() + 1);
  records_.push_back(container);
  owned_.push_back(records_.size() - 1);
  refresh();
  return &records_.back();
}

void RclHolder::addReferencesFromList(const TResultContainerList* list) {
  if (list == nullptr || list->List == nullptr) return;
  records_.reserve(records_.size() + list->Count);
  for (uint32_t i = 0; i < list->Count; ++i) add(list->List[i]);
}

void RclHolder::addCopiesFromList(const TResultContainerList* list) {
  if (list == nullptr || list->List == nullptr) return;
  for (uint32_t i = 0; i < list->Count; ++i) {
    TResultContainer copy{};
    copyResultContainer(&list->List[i], list->List[i].page_idx, &copy);  // may throw
    addOwned(copy);
  }
}

void RclHolder::clear() {
  for (size_t index : owned_)
    if (index < records_.size()) releaseContainerBuffer(&records_[index]);
  records_.clear();
  owned_.clear();
  xmlTexts_.clear();
  refresh();
}

bool RclHolder::isOwned(const TResultContainer& container) const {
  for (size_t i = 0; i < records_.size(); ++i) {
    if (std::memcmp(&records_[i], &container, sizeof container) != 0) continue;
    return std::find(owned_.begin(), owned_.end(), i) != owned_.end();
  }
  return false;
}

TResultContainer* RclHolder::AddContainer(uint32_t resultType, void* buffer, uint32_t length) {
  TResultContainer record{};
  record.result_type = resultType;
  record.buf_length = length == 0 ? 8 : length;
  record.buffer = static_cast<uint8_t*>(buffer);
  return add(record);
}

TResultContainer* RclHolder::AddProcessParams(void* address, uint32_t pageIndex) {
  TResultContainer record{};
  record.result_type = 51;
  record.buf_length = 8;
  record.buffer = static_cast<uint8_t*>(address);
  record.page_idx = pageIndex;
  return add(record);
}

}  // namespace common::container

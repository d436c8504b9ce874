// Removing and finding records of a holder, and splitting a list by pages.
#include <algorithm>
#include <cstring>
#include <set>

#include "results/container_copy.h"
#include "results/rcl_holder.h"

namespace common::container {

namespace {

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kNoPage = 255;
constexpr uint32_t kLightMask = 0x0FFFFFFF;

const TRawImageContainer* ImageWithPixels(const TResultContainer& container) {
  if (container.result_type != kRawImage || container.buffer == nullptr) return nullptr;
  const auto* image = reinterpret_cast<const TRawImageContainer*>(container.buffer);
  return image->bmi != nullptr && image->bits != nullptr ? image : nullptr;
}

}  // namespace

void RclHolder::remove(const TResultContainer& container) {
  const TResultContainer target = container;  // may point into records_
  for (size_t i = 0; i < records_.size(); ++i) {
    if (std::memcmp(&records_[i], &target, sizeof target) != 0) continue;
    auto owned = std::find(owned_.begin(), owned_.end(), i);
    if (owned != owned_.end()) {
      releaseContainerBuffer(&records_[i]);
      owned_.erase(owned);
    }
    records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(i));
    for (size_t& index : owned_)
      if (index > i) --index;
    refresh();
    return;
  }
}

TResultContainer* RclHolder::replace(const TResultContainer& held, const TResultContainer& owned) {
  const TResultContainer target = held;  // may point into records_
  const int64_t found = indexOf(target);
  if (found < 0) return nullptr;
  const auto index = static_cast<size_t>(found);
  owned_.reserve(owned_.size() + 1);
  auto wasOwned = std::find(owned_.begin(), owned_.end(), index);
  if (wasOwned != owned_.end())
    releaseContainerBuffer(&records_[index]);
  else
    owned_.push_back(index);
  records_[index] = owned;
  return &records_[index];
}

void RclHolder::removeByType(uint32_t resultType) {
  for (size_t i = records_.size(); i-- > 0;) {
    if (records_[i].result_type != resultType) continue;
    auto owned = std::find(owned_.begin(), owned_.end(), i);
    if (owned != owned_.end()) {
      releaseContainerBuffer(&records_[i]);
      owned_.erase(owned);
    }
    records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(i));
    for (size_t& index : owned_)
      if (index > i) --index;
  }
  refresh();
}

std::vector<TResultContainer*> RclHolder::findByType(int64_t resultType) {
  std::vector<TResultContainer*> found;
  for (TResultContainer& record : records_)
    if (resultType == -1 || record.result_type == resultType) found.push_back(&record);
  return found;
}

std::vector<TResultContainer*> RclHolder::findByPage(uint32_t pageIndex) {
  std::vector<TResultContainer*> found;
  for (TResultContainer& record : records_)
    if (record.page_idx == pageIndex) found.push_back(&record);
  return found;
}

std::vector<TResultContainer*> RclHolder::findByTypes(const std::vector<uint32_t>& resultTypes) {
  std::vector<TResultContainer*> found;
  for (TResultContainer& record : records_)
    if (std::find(resultTypes.begin(), resultTypes.end(), record.result_type) != resultTypes.end())
      found.push_back(&record);
  return found;
}

std::vector<TResultContainer*> RclHolder::findByTypeAndLight(uint32_t resultType, uint32_t light) {
  std::vector<TResultContainer*> found;
  for (TResultContainer& record : records_)
    if (record.result_type == resultType && (record.light & kLightMask) == light) found.push_back(&record);
  return found;
}

std::vector<TResultContainer*> RclHolder::findByTypeAndLights(uint32_t resultType,
                                                              const std::vector<uint32_t>& lights) {
  std::vector<TResultContainer*> found;
  for (uint32_t light : lights)
    for (TResultContainer& record : records_)
      if (record.result_type == resultType && record.light == light) found.push_back(&record);
  return found;
}

bool RclHolder::haveEqualImageSizes() const {
  const BITMAPINFOHEADER* first = nullptr;
  for (const TResultContainer& record : records_) {
    const TRawImageContainer* image = ImageWithPixels(record);
    if (image == nullptr) continue;
    const BITMAPINFOHEADER& header = image->bmi->bmiHeader;
    if (first == nullptr) {
      if (header.biWidth == 0) continue;  // passed over until a size is fixed
      first = &header;
    } else if (header.biWidth != first->biWidth || header.biHeight != first->biHeight) {
      return false;
    }
  }
  return true;
}

std::vector<uint32_t> getPageIndicesOfList(const TResultContainerList& list) {
  std::set<uint32_t> pages;
  for (uint32_t i = 0; list.List != nullptr && i < list.Count; ++i)
    if (list.List[i].page_idx != kNoPage) pages.insert(list.List[i].page_idx);
  return {pages.begin(), pages.end()};
}

std::vector<uint32_t> getPageIndices(const std::vector<TResultContainer*>& containers) {
  std::set<uint32_t> pages;
  for (const TResultContainer* container : containers)
    if (container != nullptr && container->page_idx != kNoPage) pages.insert(container->page_idx);
  return {pages.begin(), pages.end()};
}

std::vector<std::shared_ptr<RclHolder>> splitRclByPages(const RclHolder& holder,
                                                        const std::vector<uint32_t>& pageIndices) {
  std::vector<std::shared_ptr<RclHolder>> pages;
  const TResultContainerList& list = holder.list();
  for (uint32_t page : pageIndices) {
    auto pageHolder = std::make_shared<RclHolder>();
    for (uint32_t i = 0; i < list.Count; ++i)
      if (list.List[i].page_idx == page) pageHolder->add(list.List[i]);
    if (pageHolder->list().Count != 0) pages.push_back(pageHolder);
  }
  return pages;
}

std::vector<TResultContainer*> dropXmlLengthOnlyContainers(const std::vector<TResultContainer*>& containers) {
  std::vector<TResultContainer*> kept;
  for (TResultContainer* container : containers)
    if (container->XML_buffer != nullptr || container->XML_length == 0) kept.push_back(container);
  return kept;
}

}  // namespace common::container

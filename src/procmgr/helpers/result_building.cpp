/*
 * Adds derived records to a holder and folds new results into the ones it already has. The merging
 * functions share one pattern: gather pointers to old and new items in a shallow list on the
 * stack, deep-copy that list into an owned record, free only the temporary array, then put the
 * copy in place of the old record. The main-document functions work in sequence: the list is
 * created with no pages, pages are filled in from the chosen candidates, and the entries left over
 * can be read out. Page renumbering rewrites both the containers and those entries, so the two
 * stay in step.
 */
#include "procmgr/helpers/result_building.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include <opencv2/imgproc.hpp>

#include "procmgr/container_queries.h"
#include "procmgr/helpers/light_helpers.h"
#include "procmgr/helpers/raw_image_helpers.h"
#include "results/container_copy.h"
#include "results/image/mat_raw_image.h"
#include "results/rcl_holder.h"
#include "results/record_memory.h"
#include "results/records/candidate_records.h"
#include "results/records/graphic_records.h"
#include "results/records/main_document_records.h"

namespace rclhelp {

namespace {

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kChosenCandidate = 9;
constexpr uint32_t kEosImage = 23;
constexpr uint32_t kImageQuality = 30;
constexpr uint32_t kMainDocument = 98;
constexpr uint32_t kWhiteFull = 6;
constexpr uint32_t kWhiteGray = 0x2000000;
// Comparisons through this mask ignore the top four bits of a light, so 0x10000006 and 0x00000006
// count as the same light.
constexpr uint32_t kLightMask = 0x0FFFFFFF;

// Deep-copies a container, keeping its page index. The caller has to pass the copy on to a holder
// with addOwned, as nothing here releases it. The source may point at stack memory, which the
// merging functions rely on.
TResultContainer ownedCopy(const TResultContainer& source) {
  TResultContainer copy{};
  copyResultContainer(&source, source.page_idx, &copy);
  return copy;
}

// Reduces a list to one result: a single 0 decides at once, otherwise one 1 is enough for 1, and 2
// is left when neither occurs. Results 2, 1, 2 give 1; 1, 0 give 0; an empty list gives 2. Null
// entries and checks of type 0 do not count.
int32_t worstOf(const TImageQualityCheckList& list) {
  bool passed = false;
  for (uint32_t i = 0; list.List != nullptr && i < list.Count; ++i) {
    const TImageQualityCheck* check = list.List[i];
    if (check == nullptr || check->type == 0) continue;
    if (check->result == 0) return 0;
    if (check->result == 1) passed = true;
  }
  return passed ? 1 : 2;
}

}  // namespace

void mergeGraphicsFromList(RclHolder& holder, const TResultContainerList* list) {
  if (list == nullptr) return;
  // Containers are merged one by one, so two of the list that share type, light, page and list
  // index also merge with each other: the earlier is by then a held record, and the later one's
  // fields win where they overlap.
  for (uint32_t type : {6u, 38u, 32u, 35u, 19u})
    for (TResultContainer* c : findContainersInList(list, type)) mergeGraphicsContainer(holder, *c, type);
}

namespace {

// Merges `incoming` (a copy: the source may live in the holder) into the
// first of the held records, or adds a copy of it when none is held.
void mergeGraphicsInto(RclHolder& holder, const TResultContainer& incoming, const std::vector<TResultContainer*>& held) {
  if (held.empty()) {
    holder.addOwned(ownedCopy(incoming));
    return;
  }
  // Taken by value, because the record is still needed as a template and as the argument of remove
  // while the holder's list changes.
  const TResultContainer old = *held.front();
  if (old.buffer == nullptr) {
    holder.remove(old);
    holder.addOwned(ownedCopy(incoming));
    return;
  }
  // Both callers return early on a null buffer, so the incoming one can be read without a check
  // here.
  const auto& fresh = *reinterpret_cast<const TDocGraphicsInfo*>(incoming.buffer);
  const auto& kept = *reinterpret_cast<const TDocGraphicsInfo*>(old.buffer);
  std::vector<const TDocGraphicField*> fields;
  for (uint32_t i = 0; fresh.pArrayFields != nullptr && i < fresh.nFields; ++i) fields.push_back(&fresh.pArrayFields[i]);
  // A held field is dropped only if a new field has the same type and also overlaps it. With two
  // new fields and three held ones, one of them covered, the merged record has four: the two new
  // first, then the two remaining held ones in their old order. A held field of another type in
  // the same place stays.
  for (uint32_t i = 0; kept.pArrayFields != nullptr && i < kept.nFields; ++i) {
    const TDocGraphicField& field = kept.pArrayFields[i];
    bool covered = false;
    for (uint32_t j = 0; fresh.pArrayFields != nullptr && j < fresh.nFields && !covered; ++j)
      covered = fresh.pArrayFields[j].FieldType == field.FieldType &&
                isRectOverlapping(fresh.pArrayFields[j].FieldRect, field.FieldRect, 0.5);
    if (!covered) fields.push_back(&field);
  }
  // A shallow list over the fields, deep-copied into the new record.
  TDocGraphicsInfo merged{static_cast<uint32_t>(fields.size()), results::NewArray<TDocGraphicField>(fields.size())};
  for (size_t i = 0; i < fields.size(); ++i) merged.pArrayFields[i] = *fields[i];
  // Starting from the held container keeps its light, page and list index; only the buffer is
  // exchanged.
  TResultContainer source = old;
  source.buffer = reinterpret_cast<uint8_t*>(&merged);
  // The deep copy must come before the removal: the shallow fields still point to data of the held
  // record, which the holder may release when it is removed.
  const TResultContainer copy = ownedCopy(source);
  results::DeleteArray(merged.pArrayFields);  // the fields' images belong to their records
  holder.remove(old);
  holder.addOwned(copy);
}

}  // namespace

void mergeGraphicsContainer(RclHolder& holder, const TResultContainer& container, uint32_t resultType) {
  if (container.buffer == nullptr) return;
  const TResultContainer incoming = container;  // the source may live in the holder
  std::vector<TResultContainer*> held;
  for (TResultContainer* c : holder.findByType(resultType))
    if ((c->light & kLightMask) == (incoming.light & kLightMask) && c->page_idx == incoming.page_idx &&
        c->list_idx == incoming.list_idx)
      held.push_back(c);
  mergeGraphicsInto(holder, incoming, held);
}

void mergeGraphicsResults(RclHolder& holder, const TResultContainer& container, uint32_t resultType) {
  if (container.buffer == nullptr) return;
  const TResultContainer incoming = container;
  mergeGraphicsInto(holder, incoming, holder.findByType(resultType));
}

namespace {

// The checks of the records `find` gives, then the new ones, merged into the
// first of those records (one added when there is none), and that list's
// result recomputed.
void mergeImageQualityChecks(const std::vector<TImageQualityCheck*>& checks, RclHolder& holder, uint32_t page,
                             const std::function<std::vector<TResultContainer*>()>& find) {
  if (checks.empty()) return;
  std::vector<TImageQualityCheck*> all;
  const auto held = find();
  // Checks are collected from every record found, not just the first. With held lists of 2 and 1
  // checks and 3 new ones, the first record ends up with 6, while the second stays in the holder
  // with its own 1.
  for (const TResultContainer* c : held) {
    const auto* list = reinterpret_cast<const TImageQualityCheckList*>(c->buffer);
    if (list == nullptr || list->List == nullptr) continue;
    for (uint32_t i = 0; i < list->Count; ++i) all.push_back(list->List[i]);
  }
  all.insert(all.end(), checks.begin(), checks.end());
  // Only the pointer array is allocated here; the checks still belong to their records or to the
  // caller. ownedCopy duplicates them, after which the array alone is freed.
  TImageQualityCheckList shallow{static_cast<uint32_t>(all.size()), 0, results::NewArray<TImageQualityCheck*>(all.size())};
  std::copy(all.begin(), all.end(), shallow.List);
  TResultContainer source{};
  source.result_type = kImageQuality;
  source.buf_length = 8;
  // This page reaches the holder only when a record is added or replaced. If the first held record
  // is owned, just its list header changes and it keeps its own page index.
  source.page_idx = page;
  source.buffer = reinterpret_cast<uint8_t*>(&shallow);
  RclHolder temporary;
  temporary.addOwned(ownedCopy(source));
  results::DeleteArray(shallow.List);

  if (held.empty()) {
    temporary.moveAllTo(holder);
  } else if (holder.isOwned(*held.front()) && held.front()->buffer != nullptr) {
    // Exchange the list headers: the holder's record carries the merged copy,
    // the temporary holder releases the previous list.
    auto* mine = reinterpret_cast<TImageQualityCheckList*>(held.front()->buffer);
    auto* theirs = reinterpret_cast<TImageQualityCheckList*>(temporary.list().List[0].buffer);
    std::swap(mine->Count, theirs->Count);
    std::swap(mine->result, theirs->result);
    std::swap(mine->List, theirs->List);
  } else {
    // A referenced (or empty) record: its list belongs to another owner and
    // stays untouched; the holder gets the owned merged copy in its place.
    holder.remove(*held.front());
    temporary.moveAllTo(holder);
  }
  // Searched again because the branches above may have added or removed records, which leaves the
  // pointers in held unreliable. The result is recomputed on the record that now comes first.
  const auto first = find();
  if (!first.empty() && first.front()->buffer != nullptr) {
    auto* list = reinterpret_cast<TImageQualityCheckList*>(first.front()->buffer);
    list->result = worstOf(*list);
  }
}

}  // namespace

void addImageQualityChecks(const std::vector<TImageQualityCheck*>& checks, RclHolder& holder, uint32_t page) {
  mergeImageQualityChecks(checks, holder, page, [&holder] { return holder.findByType(kImageQuality); });
}

void addImageQualityChecksOfPage(const std::vector<TImageQualityCheck*>& checks, RclHolder& holder,
                                 uint32_t page) {
  mergeImageQualityChecks(checks, holder, page,
                          [&holder, page] { return holder.findByTypeAndPage(kImageQuality, page); });
}

void addMainDocumentInfo(const std::vector<int32_t>& ids, RclHolder& holder) {
  if (ids.empty()) return;
  // The record lives on the stack with only its array on the heap. The holder receives a deep
  // copy, so the array is freed at the end.
  TMainDocumentInfo info{0, static_cast<uint32_t>(ids.size()), results::NewArray<TChildDocument>(ids.size())};
  for (size_t i = 0; i < ids.size(); ++i)
    info.ChildDocumentsList[i] = {static_cast<uint32_t>(ids[i]), 0xFFFFFFFFu};
  TResultContainer source{};
  source.result_type = kMainDocument;
  source.buf_length = 8;
  source.buffer = reinterpret_cast<uint8_t*>(&info);
  holder.addOwned(ownedCopy(source));
  results::DeleteArray(info.ChildDocumentsList);
}

void updateMainDocumentInfoPages(const TResultContainerList* info, const TResultContainerList* results) {
  const TResultContainer* c = findContainerInList(info, kMainDocument);
  if (c == nullptr || c->buffer == nullptr) return;
  auto* main = reinterpret_cast<TMainDocumentInfo*>(c->buffer);
  const auto chosen = findContainersInList(results, kChosenCandidate);
  for (uint32_t i = 0; main->ChildDocumentsList != nullptr && i < main->ChildCount; ++i) {
    TChildDocument& entry = main->ChildDocumentsList[i];
    // The entry is reset first, so a page from an earlier call does not survive when no candidate
    // matches any more. The list is changed in place through the container's buffer, even though
    // it is passed as const.
    entry.Processed = 0xFFFFFFFFu;
    for (const TResultContainer* r : chosen) {
      if (r->buffer == nullptr) continue;
      if (static_cast<uint32_t>(reinterpret_cast<const TOneCandidate*>(r->buffer)->ID) == entry.ID) {
        entry.Processed = r->page_idx;
        break;
      }
    }
  }
}

void renumberPagesByChosenDocument(RclHolder& holder) {
  TResultContainerList& list = holder.list();
  const std::vector<uint32_t> pages = common::container::getPageIndicesOfList(list);
  // Pages whose first chosen candidate names a document come first, each
  // group in its old order.
  std::vector<uint32_t> order;
  std::vector<uint32_t> rest;
  for (uint32_t page : pages) {
    int32_t id = 0;
    for (uint32_t i = 0; i < list.Count; ++i) {
      const TResultContainer& c = list.List[i];
      if (c.result_type != kChosenCandidate || c.page_idx != page) continue;
      // The first chosen candidate of the page settles the matter: if it has no buffer, the
      // identifier stays 0 and later candidates are not consulted.
      if (c.buffer != nullptr) id = reinterpret_cast<const TOneCandidate*>(c.buffer)->ID;
      break;
    }
    (id != 0 ? order : rest).push_back(page);
  }
  order.insert(order.end(), rest.begin(), rest.end());
  // Maps an old page number to its new one; a number not among the collected pages is returned
  // unchanged. Each value may pass through it only once, since a second pass would treat a new
  // number as an old one.
  auto renumbered = [&](uint32_t page) {
    const auto it = std::find(order.begin(), order.end(), page);
    return it == order.end() ? page : static_cast<uint32_t>(it - order.begin());
  };
  for (uint32_t i = 0; i < list.Count; ++i) {
    TResultContainer& c = list.List[i];
    if (c.result_type == kMainDocument && c.buffer != nullptr) {
      auto* main = reinterpret_cast<TMainDocumentInfo*>(c.buffer);
      for (uint32_t k = 0; main->ChildDocumentsList != nullptr && k < main->ChildCount; ++k) {
        uint32_t& entry = main->ChildDocumentsList[k].Processed;
        if (entry != 0xFFFFFFFFu) entry = renumbered(entry);
      }
    }
  }
  for (uint32_t i = 0; i < list.Count; ++i) {
    TResultContainer& c = list.List[i];
    if (c.page_idx != 255) c.page_idx = renumbered(c.page_idx);
  }
}

// Reads the 0xFFFFFFFF mark that addMainDocumentInfo sets and updateMainDocumentInfoPages replaces
// on a match. An empty result can mean that each entry has a page or that there is no list at all.
std::vector<int32_t> getMainDocumentIdsWithoutPage(const TResultContainerList* info) {
  std::vector<int32_t> ids;
  const TResultContainer* c = findContainerInList(info, kMainDocument);
  if (c == nullptr || c->buffer == nullptr) return ids;
  const auto* main = reinterpret_cast<const TMainDocumentInfo*>(c->buffer);
  for (uint32_t i = 0; main->ChildDocumentsList != nullptr && i < main->ChildCount; ++i)
    if (main->ChildDocumentsList[i].Processed == 0xFFFFFFFFu)
      ids.push_back(static_cast<int32_t>(main->ChildDocumentsList[i].ID));
  return ids;
}

void addWhiteGrayImages(RclHolder& holder) {
  for (const auto& page : common::container::splitRclByPagesOfList(holder)) {
    bool hasGray = false;
    for (TResultContainer* c : page->findByType(kRawImage)) hasGray |= (c->light & kLightMask) == kWhiteGray;
    if (hasGray) continue;
    const TRawImageContainer* white = findRawImageByLight(&page->list(), kWhiteFull, false, false, false, false);
    if (white == nullptr || white->bits == nullptr || white->bmi == nullptr) continue;
    const cv::Mat source = matFromRawImage(*white);
    if (source.empty()) continue;
    TRawImageContainer* gray = createRawImageForOverwrite(source.cols, source.rows, 1);
    gray->bmi->bmiHeader.biXPelsPerMeter = white->bmi->bmiHeader.biXPelsPerMeter;
    gray->bmi->bmiHeader.biYPelsPerMeter = white->bmi->bmiHeader.biYPelsPerMeter;
    // This matrix lies over the new record's own pixels. It already has the size and
    // single-channel type of the conversion's result, so OpenCV fills it in place; a mismatch
    // would make it allocate elsewhere and leave the record unwritten.
    cv::Mat target = matFromRawImage(*gray);
    if (source.channels() == 3)
      cv::cvtColor(source, target, cv::COLOR_BGR2GRAY);
    else if (source.channels() == 4)
      cv::cvtColor(source, target, cv::COLOR_BGRA2GRAY);
    else
      source.copyTo(target);  // already one channel: the grey image is a copy
    const uint32_t pageIndex = static_cast<uint32_t>(getFirstPageIndexOfList(&page->list()));
    const auto pageImages = page->findByType(kRawImage);
    TResultContainer record{};
    record.result_type = kRawImage;
    record.light = kWhiteGray;
    record.buf_length = 8;
    record.page_idx = pageIndex;
    // The new image joins the list index of the page's first raw image.
    record.list_idx = pageImages.empty() ? 0 : pageImages.front()->list_idx;
    record.buffer = reinterpret_cast<uint8_t*>(gray);
    holder.addOwned(record);
  }
}

void addResizedImagesOfSize(std::pair<int32_t, int32_t> size, RclHolder& holder) {
  const std::vector<uint32_t> lights = getLightGroup(kWhiteFull);
  // One image of the requested size under any light of the group is enough to stop. The height is
  // compared without its sign, as a DIB stores top-down images with a negative height.
  for (TResultContainer* c : holder.findByTypeAndLights(kRawImage, lights)) {
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(c->buffer);
    if (raw != nullptr && raw->bmi != nullptr && raw->bmi->bmiHeader.biWidth == size.first &&
        std::abs(raw->bmi->bmiHeader.biHeight) == size.second)
      return;
  }
  // cv::resize throws on an empty target size, so such a request ends here.
  if (size.first <= 0 || size.second <= 0) return;
  // The records are collected first and added after the loop, so the holder's list does not change
  // while pointers obtained from it are in use.
  std::vector<TResultContainer> added;
  for (TResultContainer* c : holder.findByTypeAndLights(kEosImage, lights)) {
    if (c->buffer == nullptr) continue;
    const auto& source = *reinterpret_cast<const TRawImageContainer*>(c->buffer);
    const cv::Mat image = matFromRawImage(source);
    if (image.empty()) continue;  // no pixels to resize
    cv::Mat resized;
    cv::resize(image, resized, cv::Size(size.first, size.second), 0, 0, cv::INTER_LINEAR);
    auto* raw = new TRawImageContainer(
        rawImageFromMat(resized, source.bmi->bmiHeader.biXPelsPerMeter, source.bmi->bmiHeader.biYPelsPerMeter));
    TResultContainer record{};
    record.result_type = kRawImage;
    record.light = c->light;
    record.buf_length = 8;
    record.list_idx = c->list_idx;
    record.page_idx = c->page_idx;
    record.buffer = reinterpret_cast<uint8_t*>(raw);
    added.push_back(record);
  }
  for (const TResultContainer& record : added) holder.addOwned(record);
}

}  // namespace rclhelp

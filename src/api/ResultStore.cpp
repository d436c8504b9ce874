// The result store of the main object: stored results (owned copies), the
// safe view without chip results, and the image results; page assignment,
// adding, merging, removing, flushing and finding.
#include <chrono>
#include <cstring>
#include <exception>

#include "api/ApiCodes.h"
#include "api/LibraryState.h"
#include "api/Lumtar40.h"
#include "api/ResultListOps.h"
#include "common/log/function_scope.h"
#include "mainproc/FunctionalLibraries.h"
#include "modularity/ModuleOrchestrator.h"
#include "platform/guid.h"
#include "procmgr/helpers/authenticity_merge.h"
#include "results/container_copy.h"
#include "results/rcl_holder.h"
#include "results/record_memory.h"
#include "results/records/authenticity_records.h"
#include "results/records/device_type_records.h"
#include "results/records/visual_field_records.h"

namespace {

using lumtar40::rtype::Authenticity;

constexpr uint32_t kNoPage = 0xFFFFFFFFu;
constexpr uint32_t kPortraitComparison = 34;
constexpr uint32_t kFingerprintComparison = 39;
constexpr uint32_t kWholeDocument = 255;
constexpr int32_t kFlightNumberField = 355;
constexpr int32_t kModulesNewDocument = 12205;

void LogCopyFailure(const TResultContainer& c, const char* what) {
  common::log::get_logger()->log("Lumtar40", common::log::level::Error,
                                 "can't store a copy of result type {}: {}", c.result_type, what);
}

// Empties a borrowed view without giving up its borrowing.
void EmptyView(TResultContainerPointersList& view) {
  results::DeleteArray(view.List);
  view.List = nullptr;
  view.Count = 0;
  view.Borrowed = 1;
}

int64_t NowTicks() {
  using namespace std::chrono;
  return duration_cast<duration<int64_t, std::ratio<1, 10000000>>>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

void Lumtar40::RebuildSafeResults() {
  std::lock_guard<std::recursive_mutex> lock(resultsMutex_);
  safeResults_.AssignFiltered(results_, lumtar40::kChipResultTypes.data(), lumtar40::kChipResultTypes.size());
}

int32_t Lumtar40::AddResult(const TResultContainer* container, bool forceCurrentPage) {
  if (!container) return 0;
  std::lock_guard<std::recursive_mutex> lock(resultsMutex_);
  const uint32_t page = (container->page_idx == kNoPage || forceCurrentPage)
                            ? static_cast<uint32_t>(currentPage_)
                            : container->page_idx;
  StoreCopy(*container, page, &CloneResultContainer);
  return 0;
}

int32_t Lumtar40::AddExternalResult(const TResultContainer* container) {
  if (!container) return 0;
  std::lock_guard<std::recursive_mutex> lock(resultsMutex_);
  // The host keeps its container: images are copied, not shared, and its
  // records' arrays are read by their own counts.
  StoreCopy(*container, static_cast<uint32_t>(currentPage_), &lumtar40::CloneWithOwnImages);
  return 0;
}

int32_t Lumtar40::AddHostResult(const TResultContainer* container) {
  if (!container) return 0;
  std::lock_guard<std::recursive_mutex> lock(resultsMutex_);
  const uint32_t page = container->page_idx == kNoPage ? static_cast<uint32_t>(currentPage_) : container->page_idx;
  StoreCopy(*container, page, &lumtar40::CloneWithOwnImages);
  return 0;
}

void Lumtar40::StoreCopy(const TResultContainer& container, uint32_t page,
                         TResultContainer* (*clone)(const TResultContainer*, uint32_t)) {
  EmptyView(safeResults_);
  TResultContainer* copy = nullptr;
  try {
    copy = clone(&container, page);
  } catch (const std::exception& e) {
    LogCopyFailure(container, e.what());
  }
  if (copy) {
    lumtar40::RemoveContainersIf(results_, [copy](const TResultContainer& c) {
      return c.result_type == copy->result_type && c.page_idx == copy->page_idx && c.list_idx == copy->list_idx;
    });
    lumtar40::AppendOwned(results_, copy);
  }
  RebuildSafeResults();
}

int32_t Lumtar40::AddOrMergeResult(const TResultContainer* container) {
  if (!container) return 0;
  std::lock_guard<std::recursive_mutex> lock(resultsMutex_);
  AddOrMergeOnPage(*container, static_cast<uint32_t>(currentPage_), false);
  return 0;
}

int32_t Lumtar40::MergeAuthenticityOnOwnPage(const TResultContainer* container) {
  if (!container) return 0;
  const uint32_t type = container->result_type;
  if (type != Authenticity && type != kPortraitComparison && type != kFingerprintComparison) return 0;
  std::lock_guard<std::recursive_mutex> lock(resultsMutex_);
  // A check made for one page belongs to that page's verdict, whichever page
  // is current when it arrives.
  AddOrMergeOnPage(*container, container->page_idx, true);
  return 0;
}

void Lumtar40::AddOrMergeOnPage(const TResultContainer& container, uint32_t page, bool anyCheckList) {
  EmptyView(safeResults_);
  TResultContainer* stored = nullptr;
  for (uint32_t i = 0; results_.List && i < results_.Count && !stored; ++i) {
    TResultContainer* c = results_.List[i];
    if (c && c->result_type == container.result_type && c->page_idx == page) stored = c;
  }
  const bool mergeable = anyCheckList || container.result_type == Authenticity;
  try {
    if (!stored) {
      if (TResultContainer* copy = CloneResultContainer(&container, page)) lumtar40::AppendOwned(results_, copy);
    } else if (mergeable && stored->buffer && container.buffer) {
      MergeAuthenticityChecks(*stored, container);
    }
  } catch (const std::exception& e) {
    LogCopyFailure(container, e.what());
  }
  RebuildSafeResults();
}

void Lumtar40::MergeAuthenticityChecks(TResultContainer& stored, const TResultContainer& added) {
  const auto* source = reinterpret_cast<const TAuthenticityCheckList*>(added.buffer);
  if (!source || source->Count <= 0 || !source->List) return;
  // The checks merge check type by check type: a check of a type already
  // stored takes the new elements instead of standing in the list twice.
  // The merge works on an owned copy of the stored checks; the stored record
  // takes the merged list only once it is complete.
  TResultContainer current = stored;
  current.XML_buffer = nullptr;
  current.XML_length = 0;
  common::container::RclHolder holder;
  holder.addCopy(current);
  rclhelp::mergeAuthenticityResults(holder, source, stored.result_type, stored.page_idx);
  std::vector<TResultContainer*> merged = holder.findByTypeAndPage(stored.result_type, stored.page_idx);
  if (merged.empty() || !merged.front()->buffer) return;
  TResultContainer copy{};
  copyResultContainer(merged.front(), stored.page_idx, &copy);
  TResultContainer old = current;
  releaseContainerBuffer(&old);
  stored.buffer = copy.buffer;
  stored.buf_length = copy.buf_length;
  // A text made before shows the checks without the merged ones: the next
  // query makes it again.
  lumtar40::DropText(stored);
}

int32_t Lumtar40::AddToImageResultsList(const TResultContainer* container) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::AddToImageResultsList");
  if (!container) return 0;
  std::lock_guard<std::recursive_mutex> lock(imageResultsMutex_);
  const uint32_t page = container->page_idx == kNoPage ? static_cast<uint32_t>(currentPage_) : container->page_idx;
  try {
    if (TResultContainer* copy = CloneResultContainer(container, page)) lumtar40::AppendOwned(imageResults_, copy);
  } catch (const std::exception& e) {
    LogCopyFailure(*container, e.what());
  }
  return 0;
}

int32_t Lumtar40::RemoveResultsOfType(uint32_t resultType) {
  std::lock_guard<std::recursive_mutex> lock(resultsMutex_);
  // The host's view points at the stored containers: it is emptied before
  // they are freed and made again from what stays, so a read of it before
  // the next addition never reaches a freed container.
  EmptyView(safeResults_);
  const int32_t removed = lumtar40::RemoveTypeFromList(results_, resultType);
  RebuildSafeResults();
  return removed;
}

int32_t Lumtar40::RemoveResultsOfTypeAndPage(uint32_t resultType, int32_t page) {
  std::lock_guard<std::recursive_mutex> lock(resultsMutex_);
  EmptyView(safeResults_);
  const int32_t removed = lumtar40::RemoveTypeAndPage(results_, resultType, page);
  RebuildSafeResults();
  return removed;
}

int32_t Lumtar40::RemoveResultsOfPage(int32_t page) {
  std::lock_guard<std::recursive_mutex> lock(resultsMutex_);
  EmptyView(safeResults_);
  const int32_t removed = lumtar40::RemoveContainersIf(
      results_, [page](const TResultContainer& c) { return static_cast<int32_t>(c.page_idx) == page; });
  RebuildSafeResults();
  return removed;
}

int32_t Lumtar40::RemoveImageResultsOfType(uint32_t resultType) {
  std::lock_guard<std::recursive_mutex> lock(imageResultsMutex_);
  return lumtar40::RemoveTypeFromList(imageResults_, resultType);
}

int32_t Lumtar40::RemoveImageResultsOfPage(int32_t page) {
  std::lock_guard<std::recursive_mutex> lock(imageResultsMutex_);
  return lumtar40::RemoveContainersIf(
      imageResults_, [page](const TResultContainer& c) { return static_cast<int32_t>(c.page_idx) == page; });
}

void Lumtar40::FlushResultsList(bool keepCurrentPage) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::FlushResultsList");
  if (!multiPageInProgress_) {
    if (!keepCurrentPage) ClearChipAndComparisonResults();
    fs_.log("---------------------- Lumtar40::FlushResultsList() ---------------------- start");
    {
      std::lock_guard<std::recursive_mutex> lock(resultsMutex_);
      if (keepCurrentPage) {
        lumtar40::KeepPage(results_, currentPage_);
      } else {
        EmptyView(safeResults_);
        lumtar40::FreeAll(results_);
      }
    }
    {
      std::lock_guard<std::recursive_mutex> lock(imageResultsMutex_);
      if (keepCurrentPage) {
        lumtar40::KeepPage(imageResults_, currentPage_);
      } else {
        lumtar40::FreeAll(imageResults_);
      }
    }
    fs_.log("---------------------- Lumtar40::FlushResultsList() ---------------------- end");
  }
  // The video results go only when nobody is using them right now.
  std::unique_lock<std::recursive_mutex> video(videoInputMutex_, std::try_to_lock);
  if (video.owns_lock()) lumtar40::FreeAll(videoResults_);
}

void Lumtar40::ClearChipAndComparisonResults() {
  std::lock_guard<std::recursive_mutex> lock(resultsMutex_);
  EmptyView(safeResults_);
  for (uint32_t type : {35u, 32u, 38u, 34u}) lumtar40::RemoveTypeFromList(results_, type);
  for (uint32_t type : lumtar40::kChipResultTypes) lumtar40::RemoveTypeFromList(results_, type);
  RebuildSafeResults();
}

int32_t Lumtar40::UpdateCurrentResultIndexes(int32_t newPage, bool keepLastPage) {
  if (multiPageInProgress_ || currentPage_ != -1) return currentPage_;
  {
    std::lock_guard<std::recursive_mutex> lock(resultsMutex_);
    for (uint32_t i = 0; results_.List && i < results_.Count; ++i)
      if (results_.List[i] && results_.List[i]->page_idx == kNoPage)
        results_.List[i]->page_idx = static_cast<uint32_t>(newPage);
    if (currentReader_)
      for (auto& image : currentReader_->currentImages.items)
        if (image && image->page == -1) image->page = newPage;
  }
  if (!keepLastPage) lastAssignedPage_ = newPage;
  currentPage_ = newPage;
  if (newPage == 0 && currentReader_) currentReader_->previousImages.Clear();
  return currentPage_;
}

TResultContainer* Lumtar40::FindResultByType(uint32_t resultType) {
  for (uint32_t i = 0; results_.List && i < results_.Count; ++i) {
    TResultContainer* c = results_.List[i];
    if (c && c->result_type == resultType && static_cast<int32_t>(c->page_idx) == currentPage_) return c;
  }
  return nullptr;
}

void* Lumtar40::FindResultBuffer(uint32_t resultType) {
  TResultContainer* c = FindResultByType(resultType);
  return c ? c->buffer : nullptr;
}

bool Lumtar40::HasResultType(uint32_t resultType) { return FindResultBuffer(resultType) != nullptr; }

TResultContainer* Lumtar40::FindResultByTypeAndIndex(uint32_t resultType, uint32_t n) {
  uint32_t seen = 0;
  for (uint32_t i = 0; results_.List && i < results_.Count; ++i) {
    TResultContainer* c = results_.List[i];
    if (!c || c->result_type != resultType) continue;
    if (seen++ == n) return c;
  }
  return nullptr;
}

TResultContainer* Lumtar40::FindResultByTypeAndPage(uint32_t resultType, int32_t page) {
  for (uint32_t i = 0; results_.List && i < results_.Count; ++i) {
    TResultContainer* c = results_.List[i];
    if (c && c->result_type == resultType && static_cast<int32_t>(c->page_idx) == page) return c;
  }
  return nullptr;
}

TResultContainer* Lumtar40::FindDocumentPosition(uint32_t n) {
  uint32_t seen = 0;
  for (uint32_t i = 0; results_.List && i < results_.Count; ++i) {
    TResultContainer* c = results_.List[i];
    if (!c || c->result_type != lumtar40::rtype::DocumentPosition || static_cast<int32_t>(c->page_idx) != currentPage_)
      continue;
    if (seen++ == n) return c;
  }
  return nullptr;
}

uint32_t Lumtar40::CountResultsOfType(uint32_t resultType) {
  uint32_t count = 0;
  for (uint32_t i = 0; results_.List && i < results_.Count; ++i)
    if (results_.List[i] && results_.List[i]->result_type == resultType) ++count;
  return count;
}

bool Lumtar40::HasFlightNumberBarcode() {
  auto* info = static_cast<const TDocVisualExtendedInfo*>(FindResultBuffer(lumtar40::rtype::BarCodes_TextData));
  if (!info || !info->pArrayFields) return false;
  for (uint32_t i = 0; i < info->nFields; ++i)
    if (info->pArrayFields[i].wFieldType == kFlightNumberField) return true;
  return false;
}

void Lumtar40::AddDeviceTypeResult(TReaderDevice* reader, int32_t readerPage, int32_t page) {
  if (!reader) return;
  if (FindResultByTypeAndPage(lumtar40::rtype::Internal_DeviceType, page)) return;
  TDeviceTypeInfo record{};
  record.devType = reader->deviceType;
  record.cameraIndex = static_cast<uint32_t>(readerPage);
  record.execColorCompensation =
      (reader->GetDeviceFlags() & reader_feature::kColourCompensation) != 0 && lumtar::Wrappers().color.IsActive();
  TResultContainer container{};
  container.result_type = lumtar40::rtype::Internal_DeviceType;
  container.buf_length = 8;
  container.buffer = reinterpret_cast<uint8_t*>(&record);
  container.page_idx = static_cast<uint32_t>(page);
  AddResult(&container, false);
}

void Lumtar40::AddForcedDeviceTypeResult(uint32_t deviceType, int32_t page, bool colourCompensation) {
  TDeviceTypeInfo record{};
  record.devType = deviceType;
  record.execColorCompensation = colourCompensation ? 1 : 0;
  TResultContainer container{};
  container.result_type = lumtar40::rtype::Internal_DeviceType;
  container.buf_length = 8;
  container.buffer = reinterpret_cast<uint8_t*>(&record);
  container.page_idx = static_cast<uint32_t>(page);
  AddResult(&container, false);
}

void Lumtar40::NewDocumentId(uint32_t flags) {
  documentFlags_ = flags;
  documentLights_ = requestedLights_;
  documentStart_ = documentUpdate_ = NowTicks();
  const GUID guid = platform::CreateGuid();
  // RFC 4122 byte order: the first three groups big-endian.
  documentId_[0] = static_cast<uint8_t>(guid.Data1 >> 24);
  documentId_[1] = static_cast<uint8_t>(guid.Data1 >> 16);
  documentId_[2] = static_cast<uint8_t>(guid.Data1 >> 8);
  documentId_[3] = static_cast<uint8_t>(guid.Data1);
  documentId_[4] = static_cast<uint8_t>(guid.Data2 >> 8);
  documentId_[5] = static_cast<uint8_t>(guid.Data2);
  documentId_[6] = static_cast<uint8_t>(guid.Data3 >> 8);
  documentId_[7] = static_cast<uint8_t>(guid.Data3);
  std::memcpy(documentId_ + 8, guid.Data4, 8);
  if (currentReader_ && (currentReader_->GetDeviceFlags() & reader_feature::kDisplay) != 0)
    currentReader_->NewDocument();
  DropResultTexts();
}

void Lumtar40::DropResultTexts() {
  std::lock_guard<std::recursive_mutex> lock(resultsMutex_);
  for (uint32_t i = 0; results_.List && i < results_.Count; ++i)
    if (results_.List[i]) lumtar40::DropText(*results_.List[i]);
}

void Lumtar40::ResetForNewPage(bool moveImages) {
  common::modularity::ModuleOrchestrator::Instance().Call(kModulesNewDocument, nullptr, nullptr, nullptr, nullptr);
  lumtar::FunctionalLibraries& w = lumtar::Wrappers();
  w.visualOcr.ResetState();
  if (w.mrzReader.IsActive()) {
    w.mrzReader.state = 2;
    w.mrzReader.pageFlag = false;
    w.mrzReader.FreeKeepLoaded();
  }
  w.faceLocator.ClearLastFace();
  if (currentReader_ && moveImages) {
    std::lock_guard<std::recursive_mutex> lock(imagesMutex_);
    currentReader_->currentImages.MoveTo(currentReader_->previousImages, currentPage_);
  }
  RemoveResultsOfType(lumtar40::rtype::Images);
}

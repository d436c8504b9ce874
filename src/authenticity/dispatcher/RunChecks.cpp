// Running the requested checks of one page, on a pool of worker threads
// where allowed, and gathering their results into one set of authenticity
// containers.
#include <algorithm>
#include <exception>
#include <string>

#include "authenticity/dispatcher/CAuthenticityLib.h"
#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "common/threads/RequestScope.h"
#include "common/threads/TaskThreadPool.h"
#include "modularity/ModuleOrchestrator.h"
#include "modularity/RequestPages.h"
#include "procmgr/helpers/authenticity_helpers.h"
#include "procmgr/helpers/authenticity_merge.h"
#include "procmgr/json_utils.h"
#include "results/records/authenticity_records.h"

using common::container::RclHolder;
namespace lvl = common::log::level;

namespace {

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kAuthenticity = 20;
constexpr uint32_t kPortraitComparison = 34;
constexpr uint32_t kFingerprintComparison = 39;

// A barcode already read from the request's "barcodeData" leaves nothing for
// the barcode format check to do.
bool requestHasBarcodeData(const char* json) {
  const Json::Value request = rclhelp::jsonFromCString(json);
  if (!request.isObject() || request.empty()) return false;
  const Json::Value& data = request["barcodeData"];
  if (!data.isArray()) return false;
  for (const Json::Value& item : data) {
    const Json::Value& text = item.isObject() ? item["data"] : Json::Value::nullSingleton();
    if (text.isString() && !text.asString().empty()) return true;
  }
  return false;
}

// Adds to the holder an owned authenticity container of the result type
// whose list holds one check of no elements.
void addStatusOnlyContainer(RclHolder& holder, uint32_t resultType, int32_t result, uint32_t pageIndex) {
  TAuthenticityCheckResult check{static_cast<int32_t>(authenticity::kTypeStatusOnly), result, 0, nullptr};
  TAuthenticityCheckList list{0, nullptr};
  list.Add(&check);
  TResultContainer c{};
  c.result_type = resultType;
  c.buf_length = sizeof(TAuthenticityCheckList);
  c.buffer = reinterpret_cast<uint8_t*>(&list);
  c.page_idx = pageIndex;
  // The copy owns its records; the list array here is ours to free.
  try {
    holder.addCopy(c);
  } catch (...) {
    list.Clear();
    throw;
  }
  list.Clear();
}

}  // namespace

bool CAuthenticityLib::runChecks(RclHolder& page, const char* json, CAuthenticityData& data) {
  const std::multimap<int, int32_t> commandTable = authenticity::buildCommandTable();
  if (severalThreads_ && !pool_) pool_ = std::make_unique<TaskThreadPool>(0);
  std::array<std::vector<int32_t>, authenticity::kCheckIndexCount> slots;
  const TResultContainerList* input = &page.list();
  bool barcodeDataChecked = false;
  bool barcodeDataPresent = false;
  for (int index = 0; index < authenticity::kCheckIndexCount; ++index) {
    const uint64_t type = authenticity::signExtendType(checkTable_.at(index));
    if ((type & data.requestedMask) == 0) continue;
    if (index == authenticity::kBarcodeFormatIndex) {
      if (!barcodeDataChecked) {
        barcodeDataPresent = requestHasBarcodeData(json);
        barcodeDataChecked = true;
      }
      if (barcodeDataPresent) continue;
    }
    slots[index] = authenticity::commandsOfCheckIndex(commandTable, index);
    if (severalThreads_ && index != authenticity::kSecurityTextIndex) {
      pool_->submit([this, index, &slots, input, json, &data] { runCheckIndex(index, slots[index], input, json, data); });
    } else {
      runCheckIndex(index, slots[index], input, json, data);
    }
  }
  if (severalThreads_) pool_->waitForTasks();

  uint32_t pageIndex = 0xFFFFFFFFu;
  for (TResultContainer* c : page.findByType(kRawImage)) pageIndex = std::min(pageIndex, c->page_idx);
  if (pageIndex == 0xFFFFFFFFu) pageIndex = 0;
  bool delivered = false;
  for (RclHolder& h : data.checkResults) {
    delivered = delivered || h.list().Count != 0;
    h.setPageIndex(pageIndex);
  }
  collectResults(data);
  return delivered;
}

void CAuthenticityLib::runCheckIndex(int index, const std::vector<int32_t>& commands, const TResultContainerList* input,
                                     const char* json, CAuthenticityData& data) {
  RclHolder& holder = data.checkResults[static_cast<size_t>(index)];
  holder.clear();
  // The page may be a host request's (the processing road hands its pages
  // on): on this thread, which may be a worker, it goes to the checks that
  // may take such pages only.
  const common::threads::RequestScope::Declare word(common::modularity::TakesRequestPages);
  for (int32_t command : commands) {
    // A failure while copying one command's output loses that output only:
    // it is logged, and the page goes on with the other commands and
    // indices.
    try {
      TResultContainerList* output = nullptr;
      orchestrator_.Call(command, input, json, &output, nullptr);
      if (output) holder.addCopiesFromList(output);
    } catch (const std::exception& e) {
      common::log::get_logger()->log("AuthenticityLib::runCheckIndex", lvl::Error,
                                     "check index {} command {} failed: {}", index, command, e.what());
    } catch (...) {
      common::log::get_logger()->log("AuthenticityLib::runCheckIndex", lvl::Error,
                                     "check index {} command {} failed", index, command);
    }
  }
}

void CAuthenticityLib::collectResults(CAuthenticityData& data) {
  data.result.clear();
  const bool statusOnly = (data.requestedMask & authenticity::kStatusOnlyBits) != 0;
  RclHolder temporary;
  RclHolder& target = statusOnly ? temporary : data.result;
  for (RclHolder& h : data.checkResults) {
    if (h.list().Count == 0) continue;
    rclhelp::mergeAuthenticityResultsFromList(target, &h.list());
    h.clear();
  }
  if (statusOnly && temporary.list().Count != 0) {
    for (uint32_t resultType : {kAuthenticity, kPortraitComparison, kFingerprintComparison}) {
      const std::vector<TResultContainer*> found = temporary.findByType(resultType);
      if (found.empty()) continue;
      int32_t summary = 2;
      for (TResultContainer* c : found) {
        const auto* list = reinterpret_cast<const TAuthenticityCheckList*>(c->buffer);
        if (list == nullptr || list->List == nullptr) continue;
        // A check whose elements decided nothing carries -1: it takes no
        // part, so the summary stays one of the three check results.
        for (int32_t i = 0; i < list->Count; ++i)
          if (list->List[i] && list->List[i]->Result >= 0) summary = std::min(summary, list->List[i]->Result);
      }
      addStatusOnlyContainer(data.result, resultType, summary, found.back()->page_idx);
    }
  }
  if (data.result.list().Count != 0) rclhelp::sortAuthenticityResults(data.result);
}

// The summary results of the main object over its stored results: the
// Images result (37) and the overall Status (33).
#include <mutex>
#include <string>

#include <json/value.h>

#include "api/LibraryOptions.h"
#include "api/LibraryState.h"
#include "api/Lumtar40.h"
#include "api/ProcessingOptions.h"
#include "common/log/function_scope.h"
#include "procmgr/ProcessParams.h"
#include "procmgr/images_result.h"
#include "procmgr/overall_status.h"
#include "results/rcl_holder.h"
#include "results/records/status_records.h"

namespace {

// Both methods follow one pattern under resultsMutex_: they wrap the stored results as references
// in a holder, let a helper compute the summary, drop the stored summary of that type and add the
// new one for the current page. The computing has to come before the removal, since the holder
// only refers to the stored containers.
constexpr uint32_t kStatus = 33;
constexpr uint32_t kImages = 37;

}  // namespace

void Lumtar40::ReplaceResultContainers() {
  common::log::function_scope fs_("Lumtar40::ReplaceResultContainers");
  std::lock_guard<std::recursive_mutex> lock(resultsMutex_);
  std::lock_guard<std::recursive_mutex> images(imageResultsMutex_);
  common::container::RclHolder input;
  input.addReferencesFromPointersList(&results_);
  input.addReferencesFromPointersList(&imageResults_);
  common::container::RclHolder output;
  rclhelp::applyJpegImageSizeMax(Json::Value(), input, output);
  const std::vector<TResultContainer*> made = output.findByType(kImages);
  // Leaving before the removal keeps the stored Images result when no new one was made.
  if (made.empty()) return;
  RemoveResultsOfType(kImages);
  TResultContainer record = *made.front();
  record.page_idx = static_cast<uint32_t>(currentPage_);
  AddResult(&record, true);
}

void Lumtar40::RebuildStatusResult() {
  common::log::function_scope fs_("Lumtar40::RebuildStatusResult");
  std::lock_guard<std::recursive_mutex> lock(resultsMutex_);
  common::container::RclHolder holder;
  holder.addReferencesFromPointersList(&results_);
  ProcessParams params;
  params.parse(lumtar40::StoredProcessParams());
  params.scenarioFlags = lumtar40::State().processingFlags.load();
  params.updateScenarioFlags();
  // Exclusions are masked out last, so updateScenarioFlags cannot bring them back: 0x85 with 0x4
  // excluded becomes 0x81.
  params.scenarioFlags &= ~lumtar40::Options().excludedCapabilities.load();
  TStatusResult record{};
  status::generateStatus(holder, params, record);
  RemoveResultsOfType(kStatus);
  TResultContainer container{};
  container.result_type = kStatus;
  container.buf_length = sizeof(TStatusResult);
  // Points at the local record, which is valid only until this method returns.
  container.buffer = reinterpret_cast<uint8_t*>(&record);
  container.page_idx = static_cast<uint32_t>(currentPage_);
  AddResult(&container, true);
}

// The portrait graphical analysis: the document's portraits compared with
// each other and with the live or external portraits the host hands in,
// through the face service or the own face verification library, and the
// comparison results merged into the result store. Also the main library's
// face-service client.
#include <algorithm>
#include <cctype>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>

#include "api/ApiCodes.h"
#include "api/Commands.h"
#include "api/FaceService.h"
#include "api/LibraryOptions.h"
#include "api/LibraryState.h"
#include "api/Lumtar40.h"
#include "api/ResultListOps.h"
#include "common/log/function_scope.h"
#include "mainproc/FunctionalLibraries.h"
#include "modularity/StartupGlobals.h"
#include "procmgr/face/ExtPortrait.h"
#include "procmgr/helpers/authenticity_merge.h"
#include "procmgr/json_utils.h"
#include "results/container_copy.h"
#include "results/rcl_holder.h"
#include "results/record_memory.h"
#include "results/records/authenticity_records.h"
#include "results/records/visual_field_records.h"
#include "results/text_values.h"

namespace lumtar40 {

namespace {

constexpr uint32_t kMrz = 3;
constexpr uint32_t kAuthenticity = 20;
constexpr uint32_t kLivePortrait = 32;
constexpr uint32_t kPortraitComparison = 34;
constexpr uint32_t kExtPortrait = 35;
constexpr uint32_t kImages = 37;
constexpr uint32_t kFaceDatabaseCheck = 40;
constexpr uint32_t kProcessParamsType = 51;
constexpr uint32_t kWholeDocument = 255;
constexpr int32_t kPortraitCheck = 0x8000;
constexpr uint32_t kFaceCapability = 0x4000;
constexpr uint32_t kLiveCapability = 0x400000;
constexpr uint16_t kDateOfExpiry = 3;
constexpr uint16_t kDateOfBirth = 5;
constexpr int32_t kServiceOnly = 1;
constexpr int32_t kNeverService = 2;

constexpr uint32_t kTakenTypes[] = {6, 32, 35, 64, 101, 102, 103, 104};
constexpr uint32_t kInputTypes[] = {6, 9, 15, 19, 32, 35, 36, 63, 64, 68, 101, 102, 103, 104};

bool OneOf(uint32_t type, const uint32_t* begin, const uint32_t* end) { return std::find(begin, end, type) != end; }

// The year of a date text: its first two characters as a number; false when
// the text is not longer than two characters or they are not digits.
bool TwoDigitYear(const std::string& text, int32_t& year) {
  if (text.size() <= 2 || !std::isdigit(static_cast<unsigned char>(text[0])) ||
      !std::isdigit(static_cast<unsigned char>(text[1])))
    return false;
  year = (text[0] - '0') * 10 + (text[1] - '0');
  return true;
}

std::string FieldValue(const TDocVisualExtendedInfo* info, uint16_t type) {
  for (uint32_t i = 0; info && info->pArrayFields && i < info->nFields; ++i) {
    const TDocVisualExtendedField& field = info->pArrayFields[i];
    if (field.wFieldType != type || !field.Buf_Text || field.Buf_Length <= 0) continue;
    return std::string(field.Buf_Text, strnlen(field.Buf_Text, static_cast<size_t>(field.Buf_Length)));
  }
  return {};
}

// The stored containers of the type, in store order.
std::vector<TResultContainer*> StoredOfType(Lumtar40& object, uint32_t type) {
  std::vector<TResultContainer*> found;
  std::lock_guard<std::recursive_mutex> lock(object.ResultsMutex());
  const TResultContainerPointersList& list = object.Results();
  for (uint32_t i = 0; list.List && i < list.Count; ++i)
    if (list.List[i] && list.List[i]->result_type == type) found.push_back(list.List[i]);
  return found;
}

void DeliverStored(Lumtar40& object, uint32_t type) {
  for (TResultContainer* stored : StoredOfType(object, type)) object.ResultReceivingFunction(stored, nullptr, nullptr);
}

void StoreOfType(Lumtar40& object, common::container::RclHolder& output, uint32_t type) {
  for (TResultContainer* c : output.findByType(type)) object.AddResult(c, true);
}

}  // namespace

TExtPortrait& FaceService() { return common::modularity::StartupExtPortrait(); }

void ConfigureFaceService(const std::string& settingsText) {
  const Json::Value settings = rclhelp::jsonFromStdString(settingsText);
  FaceService().Configure(settings, true);
}

bool FaceServiceEnabled() { return !ExtPortraitSettings().empty() && FaceService().isConfigured(); }

bool ProbeFaceService() { return !ExtPortraitSettings().empty() && FaceService().Ping(); }

namespace commands {

int32_t PortraitGraphicalAnalyze(CommandCall& c) {
  if (!c.object) return err::NotInitialized;
  return c.object->PortraitGraphicalAnalyze(reinterpret_cast<const TResultContainerList*>(c.p));
}

}  // namespace commands

}  // namespace lumtar40

int32_t Lumtar40::PortraitGraphicalAnalyze(const TResultContainerList* hostContainers) {
  using namespace lumtar40;
  common::log::function_scope scope("Lumtar40::PortraitGraphicalAnalyze");
  common::log::function_scope_guard guard(scope);

  std::vector<const TResultContainer*> taken;
  bool live = false, external = false;
  for (uint32_t i = 0; hostContainers && hostContainers->List && i < hostContainers->Count; ++i) {
    const TResultContainer& c = hostContainers->List[i];
    live = live || c.result_type == kLivePortrait;
    external = external || c.result_type == kExtPortrait;
    if (OneOf(c.result_type, std::begin(kTakenTypes), std::end(kTakenTypes))) taken.push_back(&c);
  }
  const bool portraitGiven = live || external;
  RemoveResultsOfType(kPortraitComparison);
  RemoveResultsOfType(kImages);

  TExtPortrait& service = FaceService();
  const bool serviceConfigured = FaceServiceEnabled();
  const int32_t mode = service.modeCode();
  lumtar::FunctionalLibraries& wrappers = lumtar::Wrappers();
  const bool ownLibrary = wrappers.faceVerificator.IsActive();

  int32_t answer = err::NoError;
  if (!currentReader_ || connectedReaders_.empty()) {
    answer = err::NoActiveDevice;
  } else if ((State().capabilities.load() & kFaceCapability) == 0) {
    answer = err::NotOffered;
  } else if (!ownLibrary && !serviceConfigured) {
    answer = err::NotOffered;
  } else if (mode == kServiceOnly && !serviceConfigured) {
    answer = err::NotOffered;
  }
  const bool serviceRoute = serviceConfigured && mode != kNeverService;

  // A child's document is not compared by the own library: a holder under
  // ten years of age at expiry (two-digit years, a century added when the
  // expiry year is the smaller).
  if (answer == err::NoError && !serviceRoute) {
    std::string birth, expiry;
    {
      std::lock_guard<std::recursive_mutex> lock(resultsMutex_);
      const std::vector<TResultContainer*> stored = StoredOfType(*this, kMrz);
      const auto* mrz =
          stored.empty() ? nullptr : reinterpret_cast<const TDocVisualExtendedInfo*>(stored.front()->buffer);
      birth = FieldValue(mrz, kDateOfBirth);
      expiry = FieldValue(mrz, kDateOfExpiry);
    }
    int32_t birthYear = 0, expiryYear = 0;
    if (TwoDigitYear(birth, birthYear) && TwoDigitYear(expiry, expiryYear)) {
      if (expiryYear < birthYear) expiryYear += 100;
      if (expiryYear - birthYear < 10) {
        scope.log("a child's document: no comparison");
        answer = err::NotOffered;
      }
    }
  }
  if (answer != err::NoError) {
    scope.set_result(answer);
    return answer;
  }

  common::container::RclHolder input, output;
  // The first check of the first authenticity container of the output.
  const TAuthenticityCheckResult* portraitCheck = nullptr;
  int32_t verifierCode = 0;
  {
    std::lock_guard<std::mutex> portrait(portraitMutex_);
    for (const TResultContainer* c : taken) {
      RemoveResultsOfType(c->result_type);
      AddExternalResult(c);
    }
    {
      std::lock_guard<std::recursive_mutex> lock(resultsMutex_);
      for (uint32_t i = 0; results_.List && i < results_.Count; ++i) {
        const TResultContainer* c = results_.List[i];
        if (!c || !OneOf(c->result_type, std::begin(kInputTypes), std::end(kInputTypes))) continue;
        if (currentPage_ == -1 && static_cast<int32_t>(c->page_idx) != -1) continue;
        input.addCopy(*c);
      }
    }
    if (TResultContainer* device = currentReader_->DeviceInfoContainer()) input.addCopy(*device);

    if (serviceRoute) {
      uint32_t deviceFlags = 0, secondFlags = 0;
      bool liveCamera = (State().capabilities.load() & kLiveCapability) != 0;
      for (const auto& reader : readers_) {
        if (!reader) continue;
        deviceFlags |= reader->GetDeviceFlags();
        secondFlags |= reader->GetPowerFlags();
        // The live flag comes from the readers' feature words (their video
        // bits 0x4 and 0x8), not from the power flags, which hold no 0x8.
        if (reader->GetDeviceFlags() & 0xC) liveCamera = true;
      }
      Json::Value params = rclhelp::jsonFromStdString(StoredProcessParams());
      if (!params.isObject()) params = Json::Value(Json::objectValue);
      params["tag"] = guidToString(documentId_);
      input.AddProcessParams(&params, currentPage_ < 0 ? 0 : static_cast<uint32_t>(currentPage_));
      const bool secondPortraitField = ((secondFlags >> 24) & 0x80) != 0;
      const bool preferImageBlock = (deviceFlags & (1u << 21)) != 0;
      verifierCode = service.Verify(input, output, preferImageBlock, liveCamera, secondPortraitField);
      input.removeByType(kProcessParamsType);
    } else if (ownLibrary) {
      verifierCode = wrappers.faceVerificator.Verify(&input.list(), output);
    }

    if (output.list().Count > 0) {
      for (TResultContainer* c : output.findByType(kAuthenticity)) {
        const auto* checks = reinterpret_cast<const TAuthenticityCheckList*>(c->buffer);
        if (checks && checks->List && checks->Count > 0) portraitCheck = checks->List[0];
        break;
      }
      for (uint32_t type : {kPortraitComparison, kFaceDatabaseCheck}) {
        StoreOfType(*this, output, type);
        DeliverStored(*this, type);
      }
    }
  }
  if (verifierCode != 0 && mode != kServiceOnly) portraitCheck = nullptr;

  if (portraitCheck && portraitCheck->Count > 0) {
    TResultContainer* stored = nullptr;
    {
      std::lock_guard<std::recursive_mutex> lock(resultsMutex_);
      for (TResultContainer* c : StoredOfType(*this, kAuthenticity))
        if (c->list_idx == kWholeDocument) {
          stored = c;
          break;
        }
      if (stored) {
        scope.log("add to existing container");
        ReplacePortraitCheck(*stored, *portraitCheck);
      } else {
        scope.log("add new container");
        RemoveContainersIf(results_, [](const TResultContainer& c) {
          return c.result_type == kAuthenticity && c.list_idx == kWholeDocument;
        });
        TAuthenticityCheckList one{0, nullptr};
        one.List = results::NewArray<TAuthenticityCheckResult*>(1);
        one.List[one.Count++] = const_cast<TAuthenticityCheckResult*>(portraitCheck);
        TResultContainer record{};
        record.result_type = kAuthenticity;
        record.buf_length = sizeof(TAuthenticityCheckList);
        record.buffer = reinterpret_cast<uint8_t*>(&one);
        record.list_idx = kWholeDocument;
        record.page_idx = static_cast<uint32_t>(currentPage_);
        TResultContainer* copy = nullptr;
        try {
          copy = CloneResultContainer(&record, record.page_idx);
        } catch (const std::exception& e) {
          scope.log(common::log::level::Error, "the portrait check could not be stored: {}", e.what());
        }
        results::DeleteArray(one.List);
        if (copy) {
          copy->list_idx = kWholeDocument;
          AppendOwned(results_, copy);
          stored = copy;
        }
        RebuildSafeResults();
      }
    }
    if (stored) ResultReceivingFunction(stored, nullptr, nullptr);
  }

  if (portraitGiven && CountResultsOfType(kPortraitComparison) == 0) {
    common::container::RclHolder empty;
    service.GenerateEmptyResult(input, empty);
    StoreOfType(*this, empty, kPortraitComparison);
    DeliverStored(*this, kPortraitComparison);
  }
  scope.set_result(answer);
  return answer;
}

void Lumtar40::ReplacePortraitCheck(TResultContainer& stored, const TAuthenticityCheckResult& check) {
  using namespace lumtar40;
  const auto* current = reinterpret_cast<const TAuthenticityCheckList*>(stored.buffer);
  // The stored checks without the portrait check, then the new one merged
  // in: a second comparison replaces the first instead of adding to it.
  TAuthenticityCheckList others{0, nullptr};
  const int32_t count = current && current->List ? current->Count : 0;
  others.List = results::NewArray<TAuthenticityCheckResult*>(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i)
    if (current->List[i] && current->List[i]->Type != kPortraitCheck) others.List[others.Count++] = current->List[i];
  TAuthenticityCheckList added{0, nullptr};
  added.List = results::NewArray<TAuthenticityCheckResult*>(1);
  added.List[added.Count++] = const_cast<TAuthenticityCheckResult*>(&check);

  common::container::RclHolder holder;
  try {
    TResultContainer record = stored;
    record.buffer = reinterpret_cast<uint8_t*>(&others);
    record.buf_length = sizeof(TAuthenticityCheckList);
    record.XML_buffer = nullptr;
    record.XML_length = 0;
    if (others.Count > 0) holder.addCopy(record);
    rclhelp::mergeAuthenticityResults(holder, &added, kAuthenticity, stored.page_idx);
  } catch (const std::exception& e) {
    common::log::get_logger()->log("Lumtar40::PortraitGraphicalAnalyze", common::log::level::Error,
                                   "the portrait check could not be merged: {}", e.what());
  }
  results::DeleteArray(others.List);
  results::DeleteArray(added.List);
  std::vector<TResultContainer*> merged = holder.findByTypeAndPage(kAuthenticity, stored.page_idx);
  if (merged.empty() || !merged.front()->buffer) return;
  TResultContainer copy{};
  copyResultContainer(merged.front(), stored.page_idx, &copy);
  TResultContainer old = stored;
  old.XML_buffer = nullptr;
  old.XML_length = 0;
  releaseContainerBuffer(&old);
  stored.buffer = copy.buffer;
  stored.buf_length = copy.buf_length;
  DropText(stored);
  RebuildSafeResults();
}

// The overall status of a result list.
#include "procmgr/overall_status.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include <json/json.h>

#include "RFIDSDKLib/rfid_records.h"
#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "common/resources/DataFiles.h"
#include "procmgr/chip_status.h"
#include "procmgr/container_queries.h"
#include "procmgr/document_descriptions.h"
#include "procmgr/helpers/authenticity_helpers.h"
#include "procmgr/helpers/chip_data_helpers.h"
#include "procmgr/helpers/description_helpers.h"
#include "results/container_copy.h"
#include "results/rcl_holder.h"
#include "results/records/authenticity_records.h"
#include "results/records/candidate_records.h"
#include "results/records/chip_data_records.h"
#include "results/records/database_check_records.h"
#include "results/records/image_quality_records.h"
#include "results/records/mrz_quality_records.h"
#include "results/records/verified_field_records.h"
#include "results/records/visual_field_records.h"

namespace status {
namespace {

constexpr uint32_t kMrzOcrExtended = 3;
constexpr uint32_t kMrzTestQuality = 7;
constexpr uint32_t kChosenCandidate = 9;
constexpr uint32_t kLexicalAnalyze = 15;
constexpr uint32_t kAuthenticity = 20;
constexpr uint32_t kDatabaseCheck = 28;
constexpr uint32_t kImageQuality = 30;
constexpr uint32_t kStatus = 33;
constexpr uint32_t kPortraitComparison = 34;
constexpr uint32_t kFaceDatabaseCheck = 40;
constexpr uint32_t kFingerprintDatabaseCheck = 41;
constexpr uint32_t kRfidSession = 48;
constexpr uint32_t kCandidateInfo = 72;
constexpr uint32_t kRfidBinaryData = 104;

constexpr int32_t kCheckLiveness = 0x200000;
constexpr int32_t kCheckPhotoEmbedType = 512;

constexpr uint32_t kSceneDocType = 0x20;
constexpr uint32_t kSceneSealCheck = 0x80000;
constexpr int32_t kOptionRespectImageQuality = 19;
constexpr int32_t kOptionCheckVds = 25;
constexpr int32_t kOptionRespectStopList = 26;
constexpr int32_t kOptionRequestContainsPdf = 30;
constexpr int32_t kOptionStrictImageQuality = 32;

void logLine(int32_t level, const std::string& text) {
  common::log::get_logger()->log("status", level, "{}", text);
}

template <typename T>
const T* bufferOf(const TResultContainer& container) {
  return reinterpret_cast<const T*>(container.buffer);
}

// The combination of the check results of an authenticity check list; for
// an Authenticity (20) container a liveness or photo-embedding check not done
// leaves the verdict not done.
int32_t checkListStatus(const TResultContainer& container) {
  const auto* list = bufferOf<TAuthenticityCheckList>(container);
  if (list == nullptr) return 2;
  std::vector<int32_t> values;
  for (int32_t i = 0; i < list->Count && list->List != nullptr; ++i)
    if (list->List[i] != nullptr) values.push_back(list->List[i]->Result);
  int32_t value = combineStatus(values);
  if (value != 0 && container.result_type == kAuthenticity) {
    for (int32_t i = 0; i < list->Count && list->List != nullptr; ++i) {
      const TAuthenticityCheckResult* check = list->List[i];
      if (check != nullptr && (check->Type == kCheckLiveness || check->Type == kCheckPhotoEmbedType) &&
          check->Result == 2)
        value = 2;
    }
  }
  return value;
}

bool hasDocumentId(RclHolder& holder) {
  const std::vector<int32_t> ids = rclhelp::getChosenDocumentIds(holder);
  return !ids.empty() && ids.front() != 0;
}

}  // namespace

int32_t combineStatus(const std::vector<int32_t>& values) {
  int32_t result = 2;
  for (int32_t v : values) {
    if (v == 0) return 0;
    if (v == 1) result = 1;
  }
  return result;
}

int32_t getVerifiedFieldStatus(const TVerifiedFieldMap& field) {
  bool seenCorrect = false, comparedCorrect = false;
  for (int index : {3, 0, 1, 2}) {
    if (field.Matrix[index] == 2) return 0;
    if (field.Matrix[index] == 1) seenCorrect = true;
  }
  for (int index = 4; index <= 9; ++index) {
    if (field.Matrix[index] == 4) return 0;
    if (field.Matrix[index] == 3) comparedCorrect = true;
  }
  return comparedCorrect || seenCorrect ? 1 : 2;
}

int32_t getResultTypeStatus(RclHolder& holder, uint32_t resultType, uint32_t requiredType, ContainerRule rule) {
  const std::vector<TResultContainer*> containers = rclhelp::findContainersInList(&holder.list(), resultType);
  if (containers.empty()) return 2;
  std::vector<int32_t> values;
  for (const TResultContainer* container : containers) {
    const int32_t value = rule(holder, *container);
    if (requiredType != 0 && value != 0) {
      bool present = false;
      for (const TResultContainer* other : rclhelp::findContainersInList(&holder.list(), requiredType))
        if (other->page_idx == container->page_idx && other->buffer != nullptr) present = true;
      if (!present) continue;
    }
    values.push_back(value);
  }
  return combineStatus(values);
}

int32_t mrzRule(RclHolder& holder, const TResultContainer& container) {
  const auto* info = bufferOf<TDocVisualExtendedInfo>(container);
  if (info == nullptr || info->pArrayFields == nullptr) return 2;
  const TDocVisualExtendedField* strings = nullptr;
  for (uint32_t i = 0; i < info->nFields && strings == nullptr; ++i)
    if (info->pArrayFields[i].FieldType == 51) strings = &info->pArrayFields[i];
  if (strings == nullptr) return 2;
  if (!rclhelp::findContainersByTypeAndPage(&holder.list(), kMrzTestQuality, container.page_idx).empty())
    return getMrzQualityStatus(holder, container.page_idx);
  return strings->Validity == 1 ? 1 : 0;
}

int32_t textRule(RclHolder&, const TResultContainer& container) {
  const auto* list = bufferOf<TListVerifiedFields>(container);
  if (list == nullptr) return 2;
  std::vector<int32_t> values;
  for (uint32_t i = 0; i < list->Count && list->pFieldMaps != nullptr; ++i)
    values.push_back(getVerifiedFieldStatus(list->pFieldMaps[i]));
  return combineStatus(values);
}

int32_t checkListRule(RclHolder&, const TResultContainer& container) { return checkListStatus(container); }

int32_t imageQualityRule(RclHolder&, const TResultContainer& container) {
  const auto* list = bufferOf<TImageQualityCheckList>(container);
  return list == nullptr ? 2 : list->result;
}

int32_t expiryRule(RclHolder&, const TResultContainer& container) {
  const auto* list = bufferOf<TListVerifiedFields>(container);
  if (list == nullptr) return 2;
  int32_t result = 2;
  for (uint32_t type : {3u, 339u}) {
    for (uint32_t i = 0; i < list->Count && list->pFieldMaps != nullptr; ++i) {
      if (list->pFieldMaps[i].FieldType != type) continue;
      const int32_t value = getVerifiedFieldStatus(list->pFieldMaps[i]);
      if (value == 0) return 0;
      result = std::min(result, value);
      break;
    }
  }
  return result;
}

int32_t mrzExpiryRule(RclHolder&, const TResultContainer& container) {
  const auto* info = bufferOf<TDocVisualExtendedInfo>(container);
  if (info == nullptr || info->pArrayFields == nullptr) return 2;
  const TDocVisualExtendedField* expiry = nullptr;
  for (uint32_t i = 0; i < info->nFields; ++i)
    if (info->pArrayFields[i].FieldType == 3) expiry = &info->pArrayFields[i];
  if (expiry == nullptr) return 2;
  return expiry->Validity == 0 ? 2 : expiry->Validity == 1 ? 1 : 0;
}

int32_t stopListRule(RclHolder&, const TResultContainer& container) {
  const auto* check = bufferOf<TDatabaseCheckResult>(container);
  if (check == nullptr) return 2;
  return check->recordsCount == 0 ? 1 : 0;
}

int32_t mrzQualityRule(RclHolder&, const TResultContainer& container) {
  const auto* quality = bufferOf<TDocMRZTestQuality>(container);
  if (quality == nullptr) return 1;
  if (quality->CHECK_SUMS == 0 || quality->TEXTUAL_FILLING == 0) return 0;
  if (quality->CHECK_SUMS == 2 && quality->TEXTUAL_FILLING == 2) return 2;
  return 1;
}

int32_t getMrzQualityStatus(RclHolder& holder, uint32_t pageIndex) {
  RclHolder page(rclhelp::findContainersByTypeAndPage(&holder.list(), kMrzTestQuality, pageIndex));
  return getResultTypeStatus(page, kMrzTestQuality, 0, mrzQualityRule);
}

std::vector<int32_t> docTypeCheckedIds() {
  std::string text;
  readConfigFileText(nullptr, "db.json", text);
  std::vector<int32_t> ids;
  Json::Value root;
  if (text.empty() || parseJsonBuffer(text.data(), text.size(), root) != 0 || !root.isObject())
    return ids;
  const Json::Value& list = std::as_const(root)["docTypeCheckedIds"];
  if (!list.isArray()) return ids;
  for (const Json::Value& id : list)
    if (id.isInt()) ids.push_back(id.asInt());
  return ids;
}

int32_t getDocTypeStatus(RclHolder& holder, const ProcessParams& params) {
  if ((params.scenarioFlags & kSceneDocType) == 0) return 2;
  for (const TOneCandidate* candidate : rclhelp::getChosenCandidates(&holder.list()))
    if (candidate != nullptr && candidate->ZelmIDList != nullptr && candidate->ZelmIDList->isDeprecated != 0) return 0;
  const std::vector<int32_t> ids = rclhelp::getChosenDocumentIds(holder);
  const int32_t first = ids.empty() ? 0 : ids.front();
  if (first != 0) {
    const std::vector<int32_t> checked = docTypeCheckedIds();
    if (std::find(checked.begin(), checked.end(), first) != checked.end()) {
      logLine(common::log::level::Info,
              "document type " + std::to_string(first) + " counted as checked by the database's list");
      return 1;
    }
  }
  if (first == 0) return 0;

  const TResultContainer* chosen = rclhelp::findContainerInList(&holder.list(), kChosenCandidate);
  const std::vector<TOneCandidate*> candidates = rclhelp::getChosenCandidates(&holder.list());
  if (chosen != nullptr && !candidates.empty() && candidates.front() != nullptr &&
      candidates.front()->ZelmIDList != nullptr && candidates.front()->ZelmIDList->dFormat == 0) {
    RclHolder page0(holder.findByPage(0));
    const std::vector<int32_t> pageIds = rclhelp::getChosenDocumentIds(page0);
    const int32_t pageId = pageIds.empty() ? 0 : pageIds.front();
    if (pageId != 0) {
      Json::Value description;
      getDocumentDescriptionJsonById(pageId, description);
      std::vector<int32_t> children;
      rclhelp::getChildDocumentIds(description, children);
      if (children.empty()) return 1;
    }
  }

  const bool pdf = params.isOptionEnabled(kOptionRequestContainsPdf);
  if (!pdf) {
    for (const auto& part : common::container::splitRclByListIndex(holder)) {
      part->removeByType(kCandidateInfo);
      if (part->list().Count > 0 && !hasDocumentId(*part)) return 0;
    }
  }
  for (const auto& part : common::container::splitRclByPages(holder, common::container::getPageIndicesOfList(holder.list()))) {
    if (part->list().Count == 0 || part->list().List[0].page_idx > 100) continue;
    if (!hasDocumentId(*part)) return 0;
    if (pdf) return 1;
  }
  return 1;
}

namespace {

// The verdict of one seal record of the chip data.
int32_t sealStatus(const uint8_t* record, size_t signatureAt, size_t notificationsAt, size_t chainAt,
                   const std::vector<uint32_t>& sensitive) {
  int32_t signature = 0;
  std::memcpy(&signature, record + signatureAt, sizeof signature);
  const RFIDList* notifications = nullptr;
  const RFIDList* chain = nullptr;
  std::memcpy(&notifications, record + notificationsAt, sizeof notifications);
  std::memcpy(&chain, record + chainAt, sizeof chain);
  // A seal's signer is trusted as a chip's is: a trust finding fails it
  // whatever the code lists say.
  if (HasTrustFailure(notifications)) return 0;
  int32_t value = IsChipStatusClean(signature == 1 ? 1 : 0, notifications, sensitive);
  return applyCertificateChainRule(value, chain, sensitive);
}

}  // namespace

int32_t getVdsStatus(RclHolder& holder, const ProcessParams& params) {
  if ((params.scenarioFlags & kSceneSealCheck) == 0 && !params.isOptionEnabled(kOptionCheckVds)) return 2;
  const TResultContainer* binary = rclhelp::findContainerInList(&holder.list(), kRfidBinaryData);
  if (binary != nullptr && binary->buffer != nullptr) {
    const auto* info = bufferOf<TDocBinaryInfo>(*binary);
    const std::vector<uint32_t> sensitive = ChipStatusSensitiveCodesSnapshot();
    const uint8_t* vds = nullptr;
    const uint8_t* vdsNc = nullptr;
    for (uint32_t i = 0; i < info->nFields && info->pArrayFields != nullptr; ++i) {
      const TDocBinaryField& field = info->pArrayFields[i];
      if (vds == nullptr && field.FieldType == 900 && field.Buf_Length == 352) vds = field.Buffer;
      if (vdsNc == nullptr && field.FieldType == 901 && field.Buf_Length == 372) vdsNc = field.Buffer;
    }
    std::vector<int32_t> values;
    if (vds != nullptr) values.push_back(sealStatus(vds, 280, 296, 304, sensitive));
    if (vdsNc != nullptr) values.push_back(sealStatus(vdsNc, 236, 252, 260, sensitive));
    const int32_t value = combineStatus(values);
    if (value != 2) return value;
  }
  const TResultContainer* previous = rclhelp::findContainerInList(&holder.list(), kStatus);
  if (previous == nullptr || previous->buffer == nullptr) return 2;
  return bufferOf<TStatusResult>(*previous)->detailsOptical.vds;
}

int32_t getStopListStatus(RclHolder& holder) {
  return combineStatus({getResultTypeStatus(holder, kDatabaseCheck, 0, stopListRule),
                        getResultTypeStatus(holder, kFaceDatabaseCheck, 0, stopListRule),
                        getResultTypeStatus(holder, kFingerprintDatabaseCheck, 0, stopListRule)});
}

void combineOpticalStatus(TOpticalStatus& optical, const std::map<int32_t, bool>& options) {
  auto enabled = [&](int32_t code) {
    const auto it = options.find(code);
    return it != options.end() && it->second;
  };
  std::vector<int32_t> values{optical.mrz, optical.text, optical.docType, optical.security, optical.expiry,
                              optical.vds};
  if (enabled(kOptionStrictImageQuality) || enabled(kOptionRespectImageQuality)) values.push_back(optical.imageQA);
  optical.overallStatus = combineStatus(values);
}

void OpticalStatusGenerator(RclHolder& holder, const ProcessParams& params, TOpticalStatus& optical) {
  optical.mrz = getResultTypeStatus(holder, kMrzOcrExtended, 0, mrzRule);
  optical.text = getResultTypeStatus(holder, kLexicalAnalyze, 0, textRule);
  optical.docType = getDocTypeStatus(holder, params);
  optical.security = getResultTypeStatus(holder, kAuthenticity, kChosenCandidate, checkListRule);
  optical.imageQA = getResultTypeStatus(holder, kImageQuality, 0, imageQualityRule);
  optical.expiry = getResultTypeStatus(holder, kLexicalAnalyze, 0, expiryRule);
  if (optical.expiry == 2) optical.expiry = getResultTypeStatus(holder, kMrzOcrExtended, 0, mrzExpiryRule);
  optical.vds = getVdsStatus(holder, params);
  optical.pagesCount = static_cast<uint32_t>(common::container::getPageIndicesOfList(holder.list()).size());
  combineOpticalStatus(optical, params.options);
}

void adjustOverallStatus(RclHolder& holder, const ProcessParams& params, TStatusResult& record) {
  bool corrected = false;
  if (params.isOptionEnabled(kOptionRespectStopList) && record.stopList == 0) {
    record.overallStatus = 0;
    corrected = true;
  } else if (record.portrait == 0) {
    record.overallStatus = 0;
    corrected = true;
  }
  if (!corrected && record.overallStatus != 0) {
    const TRFIDStatus& chip = record.detailsRFID;
    if (combineStatus({chip.AA, chip.BAC, chip.CA, chip.TA, chip.PA, chip.PACE}) != 2 && chip.PA == 2)
      record.overallStatus = 2;
  }
  for (const auto& page : common::container::splitRclByPagesOfList(holder)) {
    for (int32_t type : {kCheckLiveness, kCheckPhotoEmbedType}) {
      const TAuthenticityCheckResult* check = rclhelp::findAuthenticityCheck(&page->list(), type);
      if (check == nullptr || check->Result != 2) continue;
      if (record.detailsOptical.security == 1) record.detailsOptical.security = 2;
      if (record.overallStatus == 1) record.overallStatus = 2;
    }
  }
}

void markTextUnfinished(TStatusResult& record) {
  for (int32_t* verdict : {&record.detailsOptical.text, &record.detailsOptical.overallStatus, &record.optical,
                           &record.overallStatus})
    if (*verdict == 1) *verdict = 2;
}

namespace {

void setAll(TStatusResult& record) {
  int32_t* members = reinterpret_cast<int32_t*>(&record);
  for (size_t i = 0; i < sizeof(TStatusResult) / sizeof(int32_t); ++i) members[i] = 2;
  record.detailsOptical.pagesCount = 0;
}

TRFIDStatus notDoneChip() { return TRFIDStatus{2, 2, 2, 2, 2, 2, 2}; }

// The message of the exception in flight, empty for one that is neither a
// standard exception nor a text.
std::string currentExceptionText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (const char* text) {
    return text != nullptr ? text : "";
  } catch (const std::string& text) {
    return text;
  } catch (...) {
    return {};
  }
}

void logException(const char* section) {
  const std::string text = currentExceptionText();
  logLine(common::log::level::Error,
          std::string("EXCEPTION in ") + section + (text.empty() ? std::string(".") : ": " + text));
}

}  // namespace

void generateStatus(RclHolder& holder, const ProcessParams& params, TStatusResult& record) {
  common::log::function_scope scope("status::generateStatus");
  setAll(record);
  try {
    TOpticalStatus optical{2, 2, 2, 2, 2, 2, 2, 0, 2};
    OpticalStatusGenerator(holder, params, optical);
    record.detailsOptical = optical;
    record.optical = optical.overallStatus;
  } catch (...) {
    logException("OpticalStatusGenerator");
  }

  TRFIDStatus chip = notDoneChip();
  bool chipDone = true;
  const TRFID_Session_Access* session = rclhelp::getRfidSessionData(&holder.list());
  const TResultContainer* sessionContainer = rclhelp::findContainerInList(&holder.list(), kRfidSession);
  const TOneCandidate* candidate = nullptr;
  const std::vector<TOneCandidate*> candidates = rclhelp::getChosenCandidates(&holder.list());
  if (!candidates.empty()) candidate = candidates.front();
  if (sessionContainer != nullptr && candidate != nullptr && candidate->RFID_Presence != 0 && session == nullptr) {
    chip.overallStatus = 0;  // a chip was expected and none was read
  } else if (session != nullptr) {
    try {
      RfidStatusGenerator(session, &chip);
    } catch (...) {
      logException("RfidStatusGenerator");
      chipDone = false;
    }
  }
  if (chipDone) {
    record.detailsRFID = chip;
    record.rfid = chip.overallStatus;
  }

  try {
    record.portrait = getResultTypeStatus(holder, kPortraitComparison, 0, checkListRule);
    record.stopList = getStopListStatus(holder);
  } catch (...) {
    logException("portrait/stoplist");
  }
  record.overallStatus = combineStatus({record.optical, record.rfid});
  adjustOverallStatus(holder, params, record);
}

void addStatusResult(RclHolder& holder, const ProcessParams& params, RclHolder& output) {
  TStatusResult record{};
  generateStatus(holder, params, record);
  output.removeByType(kStatus);
  TResultContainer container{};
  container.result_type = kStatus;
  container.buf_length = sizeof(TStatusResult);
  container.buffer = reinterpret_cast<uint8_t*>(&record);
  TResultContainer copy{};
  copyResultContainer(&container, 0, &copy);
  output.addOwned(copy);
}

}  // namespace status

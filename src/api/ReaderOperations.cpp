// Small operations of the main object on its readers: document sensors,
// reading complete, the choice of the reader that serves a document, the
// output format of the results' text forms and a few getters and setters.
#include "api/ApiCodes.h"
#include "api/LibraryState.h"
#include "api/Lumtar40.h"
#include "api/ResultListOps.h"
#include "common/log/function_scope.h"
#include "mainproc/FunctionalLibraries.h"

namespace {

constexpr int32_t kReadingCompleteCommand = 51;
constexpr uint32_t kCompanionSensorBit = 0x1000000;

bool IsRawImageType(uint32_t type) { return type == 1 || type == 16 || type == 24; }

}  // namespace

// Sets the sensors of every connected reader and remembers the state in sensorState_, so a
// repeated request sends the readers nothing. A request to enable first completes the running
// reading, even when the sensors then turn out to be on already; only a current reader marked
// companion in dual-reader mode skips that step.
void Lumtar40::EnableSensor(bool enable, bool force) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::EnableSensor");
  const bool companionCurrent = dualReader && currentReader_ && currentReader_->companion;
  if (enable && !companionCurrent) {
    fs_.log("calling ReadingComplete()");
    if (currentReader_) ReadingComplete();
  }
  if (enable == sensorState_) return;
  // Disabling always passes. Enabling is refused only for a companion reader in dual mode whose
  // optionWord lacks the bit, and force overrides that. A refusal leaves sensorState_ as it was,
  // so a later call is judged afresh.
  const bool allowed = !enable || !dualReader || !currentReader_ || !currentReader_->companion ||
                       (currentReader_->optionWord & kCompanionSensorBit) != 0 || force;
  if (!allowed) return;
  sensorState_ = enable;
  fs_.log("{} sensors", enable ? "enabling" : "disabling");
  for (TReaderDevice* reader : connectedReaders_) reader->EnableSensor(enable);
}

void Lumtar40::ReadingComplete() {
  if (!currentReader_) return;
  int32_t value = 0;
  currentReader_->ExecuteControlCommand(kReadingCompleteCommand, &value);
}

// Prefers ledOwner_, then the first connected reader that reports a document or carries
// selectionMark. When neither exists the current reader stays.
void Lumtar40::SelectDocumentReader() {
  if (connectedReaders_.empty()) return;
  TReaderDevice* chosen = nullptr;
  // Searching the connected list, rather than taking ledOwner_ directly, ignores an owner that is
  // no longer connected.
  for (TReaderDevice* reader : connectedReaders_)
    if (reader == ledOwner_) chosen = reader;
  if (!chosen) {
    for (TReaderDevice* reader : connectedReaders_) {
      if (reader->IsDocumentPresent() || reader->selectionMark) {
        chosen = reader;
        break;
      }
    }
  }
  if (!chosen || chosen == currentReader_) return;
  RemoveResultsOfType(lumtar40::rtype::Internal_DeviceType);
  currentReader_ = chosen;
  // The index counts positions in readers_, which can differ from those in connectedReaders_.
  for (size_t i = 0; i < readers_.size(); ++i)
    if (readers_[i].get() == chosen) currentReaderIndex_ = static_cast<int32_t>(i);
}

void Lumtar40::ApplyReaderLogFlag() {
  const bool on = lumtar40::State().readerLogFlag;
  for (TReaderDevice* reader : connectedReaders_) reader->SetDeviceLog(on);
}

void Lumtar40::ReloadVideodetectionParams() {
  for (TReaderDevice* reader : connectedReaders_) reader->SetVideodetectionParams(true);
}

void Lumtar40::SetOutputFormat(uint32_t format) {
  // Masking comes before the comparison, so a call that differs only in bits outside FormatBits
  // drops no text.
  format &= lumtar40::out::FormatBits;
  if (format != outputFormat_) {
    common::log::get_logger()->log("Lumtar40", common::log::level::Info,
                                   "SetOutputFormat: cleanup all XML/JSON buffers.");
    {
      std::lock_guard<std::recursive_mutex> lock(resultsMutex_);
      for (uint32_t i = 0; results_.List && i < results_.Count; ++i) {
        TResultContainer* c = results_.List[i];
        // The document-check reports are themselves text, not a cached form.
        if (c && c->result_type != lumtar40::rtype::BSI_XML && c->result_type != lumtar40::rtype::BSI_XML_v2)
          lumtar40::DropText(*c);
      }
    }
    {
      // The two store locks are taken one after the other, not nested, so this method sets up no
      // lock order between them.
      std::lock_guard<std::recursive_mutex> lock(imageResultsMutex_);
      for (uint32_t i = 0; imageResults_.List && i < imageResults_.Count; ++i) {
        TResultContainer* c = imageResults_.List[i];
        if (c && !IsRawImageType(c->result_type)) lumtar40::DropText(*c);
      }
    }
    // These containers are reached through the readers and not through the two stores, so they
    // need their own pass.
    for (TReaderDevice* reader : connectedReaders_)
      if (TResultContainer* info = reader->DeviceInfoContainer()) lumtar40::DropText(*info);
  }
  outputFormat_ = format;
}

uint32_t Lumtar40::GetDatabaseVersion() {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::GetDatabaseVersion");
  TVisualOCR& ocr = lumtar::Wrappers().visualOcr;
  if (ocr.IsActive()) {
    fs_.log("VisualOCR is loaded");
    return ocr.GetDatabaseVersion();
  }
  fs_.log(common::log::level::Warning, "VisualOCR is not loaded");
  return 0;
}

void Lumtar40::SetRequiredOcrFields(const TRequiredOcrFields* fields) {
  requiredFieldTypes_.clear();
  hasRequiredFields_ = false;
  requiredFields_ = TRequiredOcrFields{0, nullptr};
  if (!fields || !fields->FieldTypes) return;
  requiredFieldTypes_.assign(fields->FieldTypes, fields->FieldTypes + fields->Count);
  // requiredFields_ points into requiredFieldTypes_, so the vector must not change without this
  // pointer being set again. A null argument or null FieldTypes leaves the list empty and the flag
  // false.
  requiredFields_ = TRequiredOcrFields{fields->Count, requiredFieldTypes_.data()};
  hasRequiredFields_ = true;
}

int32_t Lumtar40::ClearPreprocessedLights() {
  preprocessedLights_ = 0;
  return 1;
}

int32_t Lumtar40::GetReaderPageIndex() {
  int32_t page = currentPage_;
  if (!currentReader_) return page;
  // A page without an entry is returned unchanged: with the single pair 0 to 2, page 0 gives 2 and
  // page 1 gives 1.
  for (const auto& [ownPage, readerPage] : currentReader_->pageTable)
    if (ownPage == currentPage_) page = readerPage;
  return page;
}

// Status and lifecycle answers of the default scenario's processing steps.
#include "procmgr/steps/Steps.h"

#include "common/log/logger.h"
#include "modularity/ModuleOrchestrator.h"

namespace processmanagerdefault {
namespace {

using namespace scenario_flags;

bool available(int32_t command) { return common::modularity::isModuleCommandAvailable(command); }
bool has(const ProcessParams& params, uint32_t bits) { return (params.scenarioFlags & bits) != 0; }

// Result types the steps look for.
constexpr uint32_t kMrzOcrExtended = 3;
constexpr uint32_t kChosenDocumentTypeCandidate = 9;
constexpr uint32_t kOcrLexicalAnalyze = 15;
constexpr uint32_t kVisualOcrExtended = 17;
constexpr uint32_t kBarCodesTextData = 18;
constexpr uint32_t kDatabaseCheck = 28;
constexpr uint32_t kInputImageQuality = 30;
constexpr uint32_t kInternalBindResult = 70;
constexpr uint32_t kInternalFaceDetection = 97;
constexpr uint32_t kInternalPhotoPosition = 99;

}  // namespace

bool TCommandStep::init(const TResultContainerList*, const char*) {
  initialized_ = available(command_);
  return initialized_;
}

bool TImageQuality::isFinished(const ProcessParams& params) const {
  return !initialized_ || !has(params, kImageQa) || done_;
}
bool TImageQuality::needsProcessing(const ProcessParams& params, const TResultContainerList* input) const {
  return initialized_ && has(params, kImageQa) && absentFromInput(input, kInputImageQuality);
}

void TDocBoundLocator::reset() {
  done_ = false;
  found_ = false;
  located_ = false;
}
void TDocBoundLocator::startNewPage() {
  reset();
  pageDone_ = false;
  own_.clear();
}
void TDocBoundLocator::startNewDocument() {
  startNewPage();
  own_.clear();
}
bool TDocBoundLocator::isFinished(const ProcessParams& params) const {
  return !initialized_ || ((!has(params, kDetect) || done_) && (!has(params, kLocate) || located_));
}
bool TDocBoundLocator::needsProcessing(const ProcessParams& params, const TResultContainerList*) const {
  return initialized_ && has(params, kDetect | kLocate);
}

void TMrzDetector::reset() { done_ = pageDone_ = pageHolds(kMrzOcrExtended); }
void TMrzDetector::startNewPage() { unconfident_ = false; }
bool TMrzDetector::isFinished(const ProcessParams& params) const {
  return !initialized_ || !has(params, kMrz) || done_;
}
bool TMrzDetector::needsProcessing(const ProcessParams& params, const TResultContainerList*) const {
  return initialized_ && has(params, kMrz) && !isDone();
}

bool TLex::isFinished(const ProcessParams& params) const {
  return !initialized_ || (!has(params, kMrz | kOcr | kBarcode) && !params.doLex) || done_;
}
bool TLex::needsProcessing(const ProcessParams& params, const TResultContainerList* input) const {
  return initialized_ && (has(params, kMrz | kOcr | kBarcode) || params.doLex || params.isOptionEnabled(7)) &&
         absentFromInput(input, kOcrLexicalAnalyze);
}

bool TRecPass::init(const TResultContainerList*, const char*) {
  if (!initialized_) initialized_ = available(2501) && available(2700);
  return initialized_;
}
void TRecPass::reset() {
  done_ = false;
  found_ = false;
  candidates_.clear();
}
void TRecPass::startNewPage() {
  reset();
  pageDone_ = false;
  reset();
  perPage_.clear();
  descriptions_.clear();
  candidates_.clear();
}
bool TRecPass::isFinished(const ProcessParams&) const { return done_; }
bool TRecPass::needsProcessing(const ProcessParams& params, const TResultContainerList* input) const {
  return initialized_ && has(params, kDocType) && absentFromInput(input, kChosenDocumentTypeCandidate);
}

bool TBind::isFinished(const ProcessParams& params) const {
  return !initialized_ || !has(params, kDocType) || done_;
}
bool TBind::needsProcessing(const ProcessParams& params, const TResultContainerList* input) const {
  return initialized_ && has(params, kDocType) && absentFromInput(input, kInternalBindResult);
}

bool TImSegger::isFinished(const ProcessParams& params) const {
  if (!initialized_ || !has(params, kOcr)) return true;
  if (done_) return true;
  if (pageHolder_ == nullptr || pageHolder_->list().Count == 0) return true;
  const TResultContainer* candidate = TResultContainerList::Find(&pageHolder_->list(), kChosenDocumentTypeCandidate);
  return candidate == nullptr || candidate->buffer == nullptr;
}
bool TImSegger::needsProcessing(const ProcessParams& params, const TResultContainerList* input) const {
  return initialized_ && has(params, kOcr) && absentFromInput(input, kVisualOcrExtended);
}

bool TExtBarcodeReader::init(const TResultContainerList*, const char*) {
  initialized_ = true;
  return true;
}
bool TExtBarcodeReader::isFinished(const ProcessParams& params) const {
  return !initialized_ || !has(params, kBarcode) || done_;
}
bool TExtBarcodeReader::needsProcessing(const ProcessParams& params, const TResultContainerList*) const {
  return initialized_ && has(params, kBarcode);
}

void TBarcodesMT::startNewPage() {
  reset();
  pageDone_ = false;
  done_ = false;
  counter_ = 3;
}
bool TBarcodesMT::isFinished(const ProcessParams& params) const {
  return !initialized_ || !has(params, kBarcode) || done_;
}
bool TBarcodesMT::needsProcessing(const ProcessParams& params, const TResultContainerList*) const {
  return initialized_ && has(params, kBarcode) && !done_;
}

bool TCodeConverter::isFinished(const ProcessParams& params) const {
  return !initialized_ || !has(params, kBarcode) || done_;
}
bool TCodeConverter::needsProcessing(const ProcessParams& params, const TResultContainerList* input) const {
  return initialized_ && has(params, kBarcode) && absentFromInput(input, kBarCodesTextData);
}

bool TGraphicFieldCropper::isFinished(const ProcessParams&) const { return done_; }
bool TGraphicFieldCropper::needsProcessing(const ProcessParams& params, const TResultContainerList*) const {
  return initialized_ && has(params, kGraphics);
}

bool TCanDetector::init(const TResultContainerList*, const char*) {
  initialized_ = true;
  return true;
}
void TCanDetector::reset() { done_ = pageDone_ = pageHolds(kMrzOcrExtended); }
bool TCanDetector::isFinished(const ProcessParams& params) const {
  return !initialized_ || !params.doDetectCan || done_;
}
bool TCanDetector::needsProcessing(const ProcessParams& params, const TResultContainerList*) const {
  return initialized_ && params.doDetectCan && !pageDone_;
}

bool TId3Rus::isFinished(const ProcessParams&) const { return !initialized_ || done_; }
bool TId3Rus::needsProcessing(const ProcessParams&, const TResultContainerList*) const { return initialized_; }

bool TAuthenticity::init(const TResultContainerList*, const char*) {
  initialized_ = available(13500);
  remainingRetries_ = retryBudget_;
  done_ = false;
  return initialized_;
}
void TAuthenticity::startNewPage() {
  if (!initialized_) return;
  TResultContainerList* output = nullptr;
  char* text = nullptr;
  common::modularity::ModuleOrchestrator::Instance().Call(13502, nullptr, nullptr, &output, &text);
  remainingRetries_ = retryBudget_;
  done_ = false;
}
bool TAuthenticity::isFinished(const ProcessParams& params) const {
  return !initialized_ || !has(params, kAuthenticity) || done_;
}
bool TAuthenticity::needsProcessing(const ProcessParams& params, const TResultContainerList*) const {
  return initialized_ && has(params, kAuthenticity) && !done_;
}

bool TExtPortraitProcessor::isFinished(const ProcessParams&) const { return !initialized_ || done_; }

void TAuthHoloCheckOnFace::startNewPage() {
  requiredLights_ = {6};
  result_ = Json::Value();
  checkStatus_ = 0;
}
void TAuthHoloCheckOnFace::startNewDocument() { TAuthHoloCheckOnFace::startNewPage(); }
bool TAuthHoloCheckOnFace::isFinished(const ProcessParams&) const { return done_; }
bool TAuthHoloCheckOnFace::needsProcessing(const ProcessParams&, const TResultContainerList*) const { return true; }

bool TFaceDetector::isFinished(const ProcessParams&) const { return done_; }
bool TFaceDetector::needsProcessing(const ProcessParams&, const TResultContainerList* input) const {
  return initialized_ && (input == nullptr || TResultContainerList::Find(input, kInternalFaceDetection) == nullptr);
}

bool TFieldPosCorrector::isFinished(const ProcessParams& params) const {
  return !initialized_ || !has(params, kAuthenticity) || done_;
}
bool TFieldPosCorrector::needsProcessing(const ProcessParams& params, const TResultContainerList* input) const {
  return initialized_ && has(params, kAuthenticity) && absentFromInput(input, kInternalPhotoPosition);
}

bool TBlacklist::init(const TResultContainerList* input, const char* json) {
  initialized_ = false;
  if (available(14200)) {
    TResultContainerList* output = nullptr;
    char* text = nullptr;
    initialized_ = common::modularity::ModuleOrchestrator::Instance().Call(14200, input, json, &output, &text) == 0;
  }
  return true;
}
void TBlacklist::reset() { done_ = pageDone_ = pageHolds(kDatabaseCheck); }
bool TBlacklist::isFinished(const ProcessParams&) const { return !initialized_ || done_; }
bool TBlacklist::needsProcessing(const ProcessParams&, const TResultContainerList*) const {
  return initialized_ && !pageDone_;
}

std::vector<std::unique_ptr<TSDKProcessingClass>> makeDefaultSteps() {
  std::vector<std::unique_ptr<TSDKProcessingClass>> steps;
  steps.push_back(std::make_unique<TImageQuality>());
  steps.push_back(std::make_unique<TDocBoundLocator>());
  steps.push_back(std::make_unique<TMrzDetector>());
  steps.push_back(std::make_unique<TLex>());
  steps.push_back(std::make_unique<TRecPass>());
  steps.push_back(std::make_unique<TBind>());
  steps.push_back(std::make_unique<TImSegger>());
  steps.push_back(std::make_unique<TExtBarcodeReader>());
  steps.push_back(std::make_unique<TBarcodesMT>());
  steps.push_back(std::make_unique<TCodeConverter>());
  steps.push_back(std::make_unique<TGraphicFieldCropper>());
  steps.push_back(std::make_unique<TRFID>());
  steps.push_back(std::make_unique<TCanDetector>());
  steps.push_back(std::make_unique<TId3Rus>());
  steps.push_back(std::make_unique<TAuthenticity>());
  steps.push_back(std::make_unique<TExtPortraitProcessor>());
  steps.push_back(std::make_unique<TAuthHoloCheckOnFace>());
  steps.push_back(std::make_unique<TFaceDetector>());
  steps.push_back(std::make_unique<TFieldPosCorrector>());
  steps.push_back(std::make_unique<TBlacklist>());
  return steps;
}

}  // namespace processmanagerdefault

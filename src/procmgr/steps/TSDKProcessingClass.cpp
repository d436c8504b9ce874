// The base of the processing steps.
#include "procmgr/steps/TSDKProcessingClass.h"

#include "common/log/function_scope.h"
#include "modularity/ModuleOrchestrator.h"

namespace processmanagerdefault {

TSDKProcessingClass::~TSDKProcessingClass() {
  initialized_ = false;
  TSDKProcessingClass::reset();
  related_.clear();
}

void TSDKProcessingClass::clearResult() {
  reset();
  moduleResult_ = 0;
}

void TSDKProcessingClass::free() {
  initialized_ = false;
  reset();
}

void TSDKProcessingClass::reset() {
  done_ = false;
  found_ = false;
}

void TSDKProcessingClass::startNewPage() {
  reset();
  pageDone_ = false;
}

void TSDKProcessingClass::startNewDocument() { startNewPage(); }

int TSDKProcessingClass::Process(int32_t command, const TResultContainerList* input,
                                 common::container::RclHolder& output, const std::string& json) {
  moduleResult_ = 1;
  TAVRIN_FUNCTION_SCOPE_NAMED("TSDKProcessingClass::Process()");
  TResultContainerList* outputList = nullptr;
  char* outputText = nullptr;
  moduleResult_ = common::modularity::ModuleOrchestrator::Instance().Call(
      command, input, json.empty() ? nullptr : json.c_str(), &outputList, &outputText);
  // The returned list and text stay the module's until its next call.
  if (outputList != nullptr) output.addCopiesFromList(outputList);
  return moduleResult_;
}

void TSDKProcessingClass::clearDoneFlags() {
  done_ = false;
  pageDone_ = false;
}

bool TSDKProcessingClass::absentFromInput(const TResultContainerList* input, uint32_t resultType) {
  if (input == nullptr || input->Count == 0) return true;
  const TResultContainer* first = TResultContainerList::Find(input, resultType);
  return first == nullptr || first->buffer == nullptr;
}

bool TSDKProcessingClass::pageHolds(uint32_t resultType) const {
  if (pageHolder_ == nullptr) return false;
  return TResultContainerList::Find(&pageHolder_->list(), resultType) != nullptr;
}

}  // namespace processmanagerdefault

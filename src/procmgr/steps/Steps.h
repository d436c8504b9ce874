// The processing steps of the default scenario: their status and lifecycle
// answers. Each step's processing operation is added beside it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "procmgr/steps/TSDKProcessingClass.h"

namespace processmanagerdefault {

// Initialised when its module answers `command`.
class TCommandStep : public TSDKProcessingClass {
 public:
  bool init(const TResultContainerList* input, const char* json) override;

 protected:
  explicit TCommandStep(int32_t command) : command_(command) {}
  int32_t command_;
};

class TImageQuality : public TCommandStep {
 public:
  TImageQuality() : TCommandStep(107) {}
  int getStepType() const override { return 12; }
  bool isFinished(const ProcessParams& params) const override;
  bool needsProcessing(const ProcessParams& params, const TResultContainerList* input) const override;
};

class TDocBoundLocator : public TCommandStep {
 public:
  TDocBoundLocator() : TCommandStep(514) {}
  int getStepType() const override { return 5; }
  bool isPageDone() const override { return located_; }
  void reset() override;
  void startNewPage() override;
  void startNewDocument() override;
  bool isFinished(const ProcessParams& params) const override;
  bool needsProcessing(const ProcessParams& params, const TResultContainerList* input) const override;
  bool isLocated() const { return located_; }
  common::container::RclHolder& ownHolder() { return own_; }

 protected:
  bool located_ = false;
  common::container::RclHolder own_;
};

class TMrzDetector : public TCommandStep {
 public:
  TMrzDetector() : TCommandStep(2400) {}
  int getStepType() const override { return 1; }
  bool isPageDone() const override { return pageDone_; }
  void reset() override;
  void startNewPage() override;
  bool isFinished(const ProcessParams& params) const override;
  bool needsProcessing(const ProcessParams& params, const TResultContainerList* input) const override;
  bool isUnconfident() const { return unconfident_; }

 protected:
  bool unconfident_ = false;
};

class TLex : public TCommandStep {
 public:
  TLex() : TCommandStep(650) {}
  bool isFinished(const ProcessParams& params) const override;
  bool needsProcessing(const ProcessParams& params, const TResultContainerList* input) const override;
};

class TRecPass : public TSDKProcessingClass {
 public:
  int getStepType() const override { return 6; }
  bool isPageDone() const override { return pageDone_; }
  bool init(const TResultContainerList* input, const char* json) override;
  void reset() override;
  void startNewPage() override;
  bool isFinished(const ProcessParams& params) const override;
  bool needsProcessing(const ProcessParams& params, const TResultContainerList* input) const override;
  common::container::RclHolder& candidates() { return candidates_; }

 protected:
  common::container::RclHolder candidates_;
  std::map<uint32_t, std::unique_ptr<common::container::RclHolder>> perPage_;
};

class TBind : public TCommandStep {
 public:
  TBind() : TCommandStep(1301) {}
  int getStepType() const override { return 7; }
  bool isFinished(const ProcessParams& params) const override;
  bool needsProcessing(const ProcessParams& params, const TResultContainerList* input) const override;
};

class TImSegger : public TCommandStep {
 public:
  TImSegger() : TCommandStep(302) {}
  int getStepType() const override { return 8; }
  bool isPageDone() const override { return pageDone_; }
  bool isFinished(const ProcessParams& params) const override;
  bool needsProcessing(const ProcessParams& params, const TResultContainerList* input) const override;
};

class TExtBarcodeReader : public TSDKProcessingClass {
 public:
  int getStepType() const override { return 2; }
  bool init(const TResultContainerList* input, const char* json) override;
  bool isFinished(const ProcessParams& params) const override;
  bool needsProcessing(const ProcessParams& params, const TResultContainerList* input) const override;
};

class TBarcodesMT : public TCommandStep {
 public:
  TBarcodesMT() : TCommandStep(2280) {}
  int getStepType() const override { return 4; }
  bool isPageDone() const override { return pageDone_; }
  void reset() override {}
  void startNewPage() override;
  bool isFinished(const ProcessParams& params) const override;
  bool needsProcessing(const ProcessParams& params, const TResultContainerList* input) const override;
  int32_t counter() const { return counter_; }

 protected:
  int32_t counter_ = 3;
};

class TCodeConverter : public TCommandStep {
 public:
  TCodeConverter() : TCommandStep(1100) {}
  void reset() override {}
  void startNewPage() override { done_ = false; }
  bool isFinished(const ProcessParams& params) const override;
  bool needsProcessing(const ProcessParams& params, const TResultContainerList* input) const override;
};

class TGraphicFieldCropper : public TCommandStep {
 public:
  TGraphicFieldCropper() : TCommandStep(13401) {}
  int getStepType() const override { return 10; }
  bool isFinished(const ProcessParams& params) const override;
  bool needsProcessing(const ProcessParams& params, const TResultContainerList* input) const override;
};

class TRFID : public TCommandStep {
 public:
  TRFID() : TCommandStep(12501) {}
  int getStepType() const override { return 13; }
  bool isFinished(const ProcessParams&) const override { return true; }
  bool needsProcessing(const ProcessParams&, const TResultContainerList*) const override { return true; }
};

class TCanDetector : public TSDKProcessingClass {
 public:
  int getStepType() const override { return 9; }
  bool isPageDone() const override { return pageDone_; }
  bool init(const TResultContainerList* input, const char* json) override;
  void reset() override;
  bool isFinished(const ProcessParams& params) const override;
  bool needsProcessing(const ProcessParams& params, const TResultContainerList* input) const override;
};

class TId3Rus : public TCommandStep {
 public:
  TId3Rus() : TCommandStep(12700) {}
  int getStepType() const override { return 14; }
  bool isFinished(const ProcessParams& params) const override;
  bool needsProcessing(const ProcessParams& params, const TResultContainerList* input) const override;
};

class TAuthenticity : public TSDKProcessingClass {
 public:
  int getStepType() const override { return 15; }
  bool init(const TResultContainerList* input, const char* json) override;
  void reset() override {}
  void startNewPage() override;
  bool isFinished(const ProcessParams& params) const override;
  bool needsProcessing(const ProcessParams& params, const TResultContainerList* input) const override;
  std::vector<uint32_t> getRequiredLights() const override { return {6, 128}; }
  int32_t remainingRetries() const { return remainingRetries_; }

 protected:
  int32_t retryBudget_ = 0;
  int32_t remainingRetries_ = 0;
};

class TExtPortraitProcessor : public TSDKProcessingClass {
 public:
  int getStepType() const override { return 16; }
  // The face-service set-up is not available yet: the step stays
  // uninitialised.
  bool init(const TResultContainerList* input, const char* json) override;
  bool isFinished(const ProcessParams& params) const override;
  bool needsProcessing(const ProcessParams& params, const TResultContainerList* input) const override;
};

class TAuthHoloCheckOnFace : public TCommandStep {
 public:
  TAuthHoloCheckOnFace() : TCommandStep(13503) {}
  int getStepType() const override { return 17; }
  void startNewPage() override;
  void startNewDocument() override;
  bool isFinished(const ProcessParams& params) const override;
  bool needsProcessing(const ProcessParams& params, const TResultContainerList* input) const override;
  std::vector<uint32_t> getRequiredLights() const override { return requiredLights_; }
  int32_t checkStatus() const { return checkStatus_; }
  const Json::Value& resultJson() const { return result_; }

 protected:
  std::vector<uint32_t> requiredLights_{6};
  Json::Value result_;
  int32_t checkStatus_ = 0;
};

class TFaceDetector : public TCommandStep {
 public:
  TFaceDetector() : TCommandStep(401) {}
  bool isFinished(const ProcessParams& params) const override;
  bool needsProcessing(const ProcessParams& params, const TResultContainerList* input) const override;
};

class TFieldPosCorrector : public TCommandStep {
 public:
  TFieldPosCorrector() : TCommandStep(1501) {}
  int getStepType() const override { return 18; }
  bool isFinished(const ProcessParams& params) const override;
  bool needsProcessing(const ProcessParams& params, const TResultContainerList* input) const override;
};

class TBlacklist : public TSDKProcessingClass {
 public:
  bool isPageDone() const override { return pageDone_; }
  // Initialised when the stop-list module accepts the input and parameters;
  // answers true either way.
  bool init(const TResultContainerList* input, const char* json) override;
  void reset() override;
  bool isFinished(const ProcessParams& params) const override;
  bool needsProcessing(const ProcessParams& params, const TResultContainerList* input) const override;
};

// One object of every step class, in the pipeline's list order.
std::vector<std::unique_ptr<TSDKProcessingClass>> makeDefaultSteps();

}  // namespace processmanagerdefault

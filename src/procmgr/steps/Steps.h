// The processing steps of the default scenario: their status and lifecycle
// answers. Each step's processing operation is added beside it.
#pragma once

#include "procmgr/mrz_result_names.h"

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
  // Locates the document (511, 523, 525 or 526 by request and scenario) and
  // keeps copies of the positions found.
  int FindDocumentLocation(int32_t request, int32_t scenario, common::container::RclHolder& input,
                           common::container::RclHolder& output, std::string& json);
  // Crops the images to the document (519), the positions widened by
  // `border` of their diagonals or set to `width` x `height` first; 0 when
  // cropped, 2 otherwise.
  int cropDocument(common::container::RclHolder& input, common::container::RclHolder& output, float border,
                   int32_t& width, int32_t& height);
  bool needsCrop(const ProcessParams& params, const TResultContainerList* input) const;
  void setLocated(bool located) { located_ = located; }
  // Moves the detected faces by the locator's point transform (524); false
  // when they were moved.
  bool transformFacePositions(common::container::RclHolder& holder);
  // Moves the rectangles of the MRZ text by the point transform, page by page.
  void transformMrzRects(common::container::RclHolder& holder);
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
  // Reads the MRZ page by page until one page yields MRZ text; 2 for an empty
  // input, 0 otherwise.
  static int ReadMrzWithDetector(TMrzDetector& step, int32_t request, common::container::RclHolder& input,
                                 common::container::RclHolder& output);
  // Reads the card access number of each page until one yields it; 0 when
  // read, 2 otherwise.
  static int ReadCanWithDetector(TSDKProcessingClass& step, const TResultContainerList* input,
                                 common::container::RclHolder& output);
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
  int Process(const TResultContainerList* input, common::container::RclHolder& output, const std::string& json);
  void setFullAuth(bool fullAuth) { fullAuth_ = fullAuth; }
  TLex() : TCommandStep(650) {}
  bool isFinished(const ProcessParams& params) const override;
  bool needsProcessing(const ProcessParams& params, const TResultContainerList* input) const override;

 protected:
  bool fullAuth_ = false;
};

class TRecPass : public TSDKProcessingClass {
 public:
  // Recognises the document type (2504 or 2505) or takes the preset
  // candidates, then hands every chosen document its description; 13 when no
  // document type was chosen, 0 otherwise.
  int Recognize(int32_t request, const TResultContainerList* input, const std::string& json,
                common::container::RclHolder& output);
  int setPresetCandidates(common::container::RclHolder& holder);
  void clearPresetCandidates() { candidates_.clear(); }
  int presetDocumentId(int32_t documentId, uint32_t pageIndex);
  const std::map<uint32_t, Json::Value>& descriptions() const { return descriptions_; }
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
  std::map<uint32_t, Json::Value> descriptions_;
};

class TBind : public TCommandStep {
 public:
  int Process(const TResultContainerList* input, common::container::RclHolder& output, const std::string& json);
  TBind() : TCommandStep(1301) {}
  int getStepType() const override { return 7; }
  bool isFinished(const ProcessParams& params) const override;
  bool needsProcessing(const ProcessParams& params, const TResultContainerList* input) const override;
};

class TImSegger : public TCommandStep {
 public:
  int Process(int32_t request, const TResultContainerList* input, common::container::RclHolder& output,
              std::string& json);
  TImSegger() : TCommandStep(302) {}
  int getStepType() const override { return 8; }
  bool isPageDone() const override { return pageDone_; }
  bool isFinished(const ProcessParams& params) const override;
  bool needsProcessing(const ProcessParams& params, const TResultContainerList* input) const override;
};

class TExtBarcodeReader : public TSDKProcessingClass {
 public:
  // Takes the request's own barcode containers into the results (copied by
  // their own counts), equal barcodes once; 0, or 2 for a missing list or a
  // single empty barcode container.
  int Process(const TResultContainerList* barcodes, common::container::RclHolder& output);
  int getStepType() const override { return 2; }
  bool init(const TResultContainerList* input, const char* json) override;
  bool isFinished(const ProcessParams& params) const override;
  bool needsProcessing(const ProcessParams& params, const TResultContainerList* input) const override;
};

class TBarcodesMT : public TCommandStep {
 public:
  int Process(int32_t request, const TResultContainerList* input, common::container::RclHolder& output,
              const std::string& json);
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
  int Process(const TResultContainerList* input, const std::string& json, common::container::RclHolder& output);
  TCodeConverter() : TCommandStep(1100) {}
  void reset() override {}
  void startNewPage() override { done_ = false; }
  bool isFinished(const ProcessParams& params) const override;
  bool needsProcessing(const ProcessParams& params, const TResultContainerList* input) const override;
};

class TGraphicFieldCropper : public TCommandStep {
 public:
  int Process(const TResultContainerList* input, const std::string& json, common::container::RclHolder& output);
  // Cuts the largest detected face out of the white image as a live
  // portrait; 0 when one was added, 2 otherwise.
  int CropDetectedPortrait(const TResultContainerList* input, common::container::RclHolder& output);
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
  int Process(const TResultContainerList* input, common::container::RclHolder& output, std::string& text,
              bool multiFrame);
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
  int Process(const TResultContainerList* input, common::container::RclHolder& output);
  TFieldPosCorrector() : TCommandStep(1501) {}
  int getStepType() const override { return 18; }
  bool isFinished(const ProcessParams& params) const override;
  bool needsProcessing(const ProcessParams& params, const TResultContainerList* input) const override;
};

class TBlacklist : public TSDKProcessingClass {
 public:
  int Process(const TResultContainerList* input, common::container::RclHolder& output, const std::string& json);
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

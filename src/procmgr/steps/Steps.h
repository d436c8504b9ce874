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

#include <opencv2/core/types.hpp>

#include "procmgr/face/ExtPortrait.h"
#include "procmgr/steps/QualityChecker.h"
#include "procmgr/steps/TSDKProcessingClass.h"
#include "results/records/document_position_records.h"
#include "results/records/image_quality_records.h"

namespace processmanagerdefault {

// Initialised when its module answers `command`.
class TCommandStep : public TSDKProcessingClass {
 public:
  bool init(const TResultContainerList* input, const char* json) override;

 protected:
  explicit TCommandStep(int32_t command) : command_(command) {}
  int32_t command_;
};

// The answer of one check of the image-quality module: the module's code and
// the verdict found in its output (2 when none).
struct ModuleCheckResult {
  int32_t cmdResult = 0;
  int32_t checkResult = 2;
};

// The existing checks with each new check replacing the first of its type,
// new types appended; either side alone when the other is empty.
std::vector<TImageQualityCheck*> mergeChecksByType(const std::vector<TImageQualityCheck*>& existing,
                                                   const std::vector<TImageQualityCheck*>& added);

class TImageQuality : public TCommandStep {
 public:
  TImageQuality() : TCommandStep(107) {}
  int getStepType() const override { return 12; }
  bool isFinished(const ProcessParams& params) const override;
  bool needsProcessing(const ProcessParams& params, const TResultContainerList* input) const override;

  // Module checks (focus, glares, the registration stamp when `stamp`) of
  // every page with an image; owned copies of the verdicts go to `output`.
  int32_t runFrameChecks(const TResultContainerList* input, common::container::RclHolder& output,
                         const std::string& json, bool stamp);
  ModuleCheckResult doModuleChecks(common::container::RclHolder& input, common::container::RclHolder& output,
                                   const std::string& json, bool stamp);
  ModuleCheckResult runModuleCheck(common::container::RclHolder& input, common::container::RclHolder& collected,
                                   const std::string& json, int32_t command, uint32_t checkType);
  ModuleCheckResult CheckFocus(common::container::RclHolder& input, common::container::RclHolder& collected,
                               const std::string& json);
  ModuleCheckResult CheckGlares(common::container::RclHolder& input, common::container::RclHolder& collected,
                                const std::string& json);
  ModuleCheckResult CheckRegistrationStamp(common::container::RclHolder& input,
                                           common::container::RclHolder& collected, const std::string& json);
  // Throws std::runtime_error for a container that is not of type 30.
  static bool hasChecks(const TResultContainer& container);
  int32_t overallResult(common::container::RclHolder& holder) const;
  void collectCheckResults(common::container::RclHolder& collected, common::container::RclHolder& output);
  void updateGlaresBetterChecks(common::container::RclHolder& input, common::container::RclHolder& output,
                                double imgMarginPart, double maxGlaringPart);

  // Brightness, portrait, bounds, perspective and resolution of every page
  // with an image and a document position, merged into the page's verdicts.
  void doFrameChecks(const Json::Value& request, common::container::RclHolder& holder);
  TImageQualityCheck checkBrightness(const Json::Value& request);
  TImageQualityCheck checkPortrait(common::container::RclHolder& page);
  TImageQualityCheck checkBounds(const Json::Value& request, const TDocumentPosition& position,
                                 uint32_t listIndex);
  TImageQualityCheck checkPerspective(const Json::Value& request, const TDocumentPosition& position);
  TImageQualityCheck checkDpi(const Json::Value& request, const TDocumentPosition& position);
  static bool isPortraitExpected(common::container::RclHolder& page);
  static bool isFaceInPortraitArea(common::container::RclHolder& page, const cv::Rect& portrait);
  void mergePageChecks(common::container::RclHolder& checks, common::container::RclHolder& target,
                       uint32_t page);

  // Occlusion of the portrait area and the occlusion masks, per page.
  void addImageQaDocOcclusionResult(const Json::Value& request, common::container::RclHolder& input,
                                    common::container::RclHolder& output);
  // Colour and moire checks per page that passed the focus check.
  void addImageQaExtendedResult(const Json::Value& request, common::container::RclHolder& holder);
  // Moire, colour and electronic-device checks of one page.
  void addImageQaDocLivenessResults(const Json::Value& request, common::container::RclHolder& holder);
  // Share of every uncropped image covered by documents; decides per image
  // whether the electronic-device check may run.
  void approveDocumentArea(common::container::RclHolder& holder, const Json::Value& request);
  // 0 when the image shows two separate documents or pages, else 2.
  int32_t getDocumentSideStatus(common::container::RclHolder& holder, uint32_t listIndex);

  bool glaresExpected() const { return glaresExpected_; }
  const std::map<uint32_t, bool>& documentAreaApproved() const { return documentAreaApproved_; }
  TQualityChecker& qualityChecker() { return qualityChecker_; }

 protected:
  TQualityChecker qualityChecker_;
  std::map<uint32_t, bool> documentAreaApproved_;
  bool glaresExpected_ = false;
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
  // input, 0 otherwise. With `unlocated` the pages are whole pictures read
  // before their document is located: an MRZ in their upper half says
  // nothing of the document's turn, so the results are not turned.
  static int ReadMrzWithDetector(TMrzDetector& step, int32_t request, common::container::RclHolder& input,
                                 common::container::RclHolder& output, bool unlocated = false);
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
  // Runs the authenticity dispatcher on the page's white and ultraviolet
  // images: 1 without a usable image, 0 when the step is done, else the
  // dispatcher's code (a retry is left for the next frame).
  int Process(const TResultContainerList* input, const std::string& json, common::container::RclHolder& output);
  void setRetryBudget(int32_t budget) { retryBudget_ = budget; }

 protected:
  int32_t retryBudget_ = 0;
  int32_t remainingRetries_ = 0;
};

// Portrait comparison by the outside face service. Its settings come from
// the request's "processParam"."faceApi", the TAVRIN_FACEAPI_* environment
// variables and defaults; a request's "faceApi" overrides them for one call.
class TExtPortraitProcessor : public TSDKProcessingClass {
 public:
  int getStepType() const override { return 16; }
  // Initialised when the face-service client is configured and ready; false
  // (with an error logged) when an integer setting's variable is no number.
  bool init(const TResultContainerList* input, const char* json) override;
  bool isFinished(const ProcessParams& params) const override;
  // The request's "useFaceApi", else TAVRIN_USEFACEAPI ("1", "on", "true").
  bool needsProcessing(const ProcessParams& params, const TResultContainerList* input) const override;
  // 0 when no comparison is wanted, 1 when the step is not set up, 2 without
  // input, else the answer of the client's comparison.
  int Process(const TResultContainerList* input, const Json::Value& request, common::container::RclHolder& output);

  TExtPortrait& faceService() { return faceService_; }
  const Json::Value& faceApiSettings() const { return faceApiSettings_; }
  // The address used when nothing else configures one.
  std::string defaultUrl = TExtPortrait::kDefaultUrl;

 private:
  TExtPortrait faceService_;
  Json::Value faceApiSettings_;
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
  // One video frame of the hologram and liveness check: 2 after an error of
  // the module's algorithm, else 0.
  int process(const TResultContainerList* input, common::container::RclHolder& output, const Json::Value& request);
  // The hologram check of a prepared patch; 0.
  int processPatch(const TResultContainerList* input, const std::string& json, common::container::RclHolder& output);

 protected:
  std::vector<uint32_t> requiredLights_{6};
  Json::Value result_;
  int32_t checkStatus_ = 0;
};

// The face detections of a page: from the request's "faceMetadata" boxes or
// from the face-detection module (command 401).
class TFaceDetector : public TCommandStep {
 public:
  TFaceDetector() : TCommandStep(401) {}
  bool isFinished(const ProcessParams& params) const override;
  bool needsProcessing(const ProcessParams& params, const TResultContainerList* input) const override;
  // Face detections from the request's boxes on an image of `width` x
  // `height`; returns the done flag (false when the request has no
  // "faceMetadata" array).
  bool addFacesFromMetadata(int32_t width, int32_t height, const Json::Value& request,
                            const TResultContainerList* input, common::container::RclHolder& output,
                            uint32_t pageIndex);
  // The module's detection; its code, 4 when the step is not initialised.
  int Detect(const TResultContainerList* input, common::container::RclHolder& output);
  // Done when the holder has a face-detection (97) container.
  bool updateDone(common::container::RclHolder& holder);
  // Removes the face detections of a holder whose containers lie on more
  // than one page.
  static void dropMultiPageDetections(common::container::RclHolder& holder);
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

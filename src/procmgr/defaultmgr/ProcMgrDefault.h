// The default scenario manager: the module that answers 12200-12219, 12500
// and 205/206/210/211. It owns the twenty processing steps and the result
// holders that carry results from frame to page to document, runs one frame
// (or one still image) through the steps, and generates the handed-back
// result with its status JSON.
//
// The object starts no thread and takes no lock: the processing manager
// serialises the calls.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>
#include <utility>

#include <json/value.h>

#include "modularity/ModuleProcessFunction.h"
#include "procmgr/ProcessParams.h"
#include "procmgr/imagemanipulation/IntegralImage.h"
#include "procmgr/scenario/Bookkeeping.h"
#include "procmgr/scenario/Completion.h"
#include "procmgr/steps/Steps.h"
#include "results/rcl_holder.h"
#include "results/records/document_position_records.h"

namespace procmgrdefault {

// The result types of an MRZ read: text, print quality, detector output,
// and the two positions.
inline const std::vector<uint32_t> kMrzTypes = {3, 7, 87, 66, 61};

using common::container::RclHolder;

// Command codes of this module.
namespace cmd {
inline constexpr int32_t kModulesInit = 205;
inline constexpr int32_t kModulesFree = 206;
inline constexpr int32_t kPopulatePackage = 210;
inline constexpr int32_t kPopulateRclFromPackage = 211;
inline constexpr int32_t kProcessFrame = 12201;
inline constexpr int32_t kProcessFrameAsIs = 12202;
inline constexpr int32_t kInit = 12203;
inline constexpr int32_t kProcessImage = 12204;
inline constexpr int32_t kStartNewDocument = 12205;
inline constexpr int32_t kUnhandled = 12206;
inline constexpr int32_t kStartNewPage = 12209;
inline constexpr int32_t kFree = 12210;
inline constexpr int32_t kRestartPage = 12212;
inline constexpr int32_t kProcessPortrait = 12213;
inline constexpr int32_t kIsProcessFinished = 12214;
inline constexpr int32_t kGetInfo = 12215;
inline constexpr int32_t kGenerateResults = 12217;
inline constexpr int32_t kMdlEngageDevice = 12218;
inline constexpr int32_t kMdlRetrieveData = 12219;
inline constexpr int32_t kProcessRfid = 12500;
}  // namespace cmd

// Readiness of a result ("ProcessingFinished").
inline constexpr int32_t kNotReady = 0;
inline constexpr int32_t kReady = 1;
inline constexpr int32_t kReadyByTimeout = 2;

// The request of one processing command, alive for one call.
struct FrameRequest {
  int32_t received = 0;  // the command as received
  int32_t command = 0;   // after the still-image switch
  RclHolder holder;      // references the caller's containers
  Json::Value request;
  std::string text;  // the request written compactly
  ProcessParams params;
  TResultContainerList** output = nullptr;
  char** outputText = nullptr;
  // The documents of a mobile driving-licence server retrieval: the
  // reader's answer text, handed on as the command's answer.
  std::string serverAnswer;
  void rewrite();
  Json::Value& processParam() { return request["processParam"]; }
};

class ProcMgrDefault : public moduleprocessgl::IProcessFunction {
  // Built first: the typed step references below point into it.
  scenario::StepList steps_;

 public:
  ProcMgrDefault();
  ~ProcMgrDefault() override;

  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  // Resets bounding a frame, a page and a document, and the free routine.
  void resetFrame();
  void resetPage(bool keepPageIndex);
  void resetDocument();
  void freeAll();
  void StartNewDocument();
  void init(const TResultContainerList* input, const char* json);
  // Step input: references to the request's containers (when given), then to
  // the frame holder's that it lacks.
  void rebuildStepInput(RclHolder& stepInput, const TResultContainerList* request);
  // Scenario flag bits stay set only for initialised steps.
  void trimScenarioFlags(ProcessParams& params);
  // 0 not located, 1 located but not sharp, 2 sharp, 4 type recognised.
  int32_t getProcessStep();

  // Frame pipeline of 12201, 12202 and 12204; `finished` receives the frame's
  // finished value for result generation; `direct` is set when a direct
  // scenario answered without result generation.
  int runFramePipeline(FrameRequest& r, bool& finished, bool& direct);
  void updateWorkDpi(const Json::Value& request, RclHolder& source, bool dropSource);
  int32_t getInfo(const TResultContainerList* input);
  // Applies the captured-image sorter's verdict to the holder.
  void filterCapturedImages(RclHolder& holder, const Json::Value* processParam);

  // Result generation and its helpers.
  void generateResult(int32_t command, Json::Value& request, ProcessParams& params, bool finished,
                      std::string& outputText, TResultContainerList** output);
  void compressFinishImages();
  // The XML form of every handed-back container (processParam.xmlResults).
  void makeFinishXmlForms(const Json::Value& request);
  static void estimateResolutionFromDocFormat(RclHolder& holder);
  int32_t countExpectedPages();
  void recordPairPages(bool doublePageSpread);
  void checkNoMrzPage();
  int32_t buildStatistics(RclHolder& holder, Json::Value& statistics);

  // Liveness and the electronic-device check.
  void initDocLivenessParams(RclHolder& request, Json::Value& processParam, ProcessParams& params, int32_t& flag);
  void runLivenessCheck(const Json::Value& request, RclHolder& requestHolder);
  void runCheckElectronicDevice(const Json::Value& request, RclHolder& frame, RclHolder& setAside);
  int32_t getOverallElectronicDeviceStatus(RclHolder& page, const Json::Value& livenessParams);
  // Torch sets cropped with the white image's position.
  int cropImagesFromTorch(RclHolder& input, RclHolder& output, Json::Value& conditions,
                          const Json::Value& imageInputParam);

  // The scenarios that answer without the frame pipeline (Id3Rus, Ipi,
  // FaceMatch, FaceSearch): their module's answer as the frame's answer.
  int runDirectScenario(FrameRequest& r, int32_t currentCommand, bool notStill);
  // Package commands (210, 211) and the driving-licence engagement (12218).
  int cmdPopulatePackage(const TResultContainerList* input);
  int cmdPopulateRclFromPackage(const TResultContainerList* input, const Json::Value& request);
  int cmdMdlrEngageDevice(const char* json, char** outputText);

  // Read-outs for the host side, the benchmark and tests.
  RclHolder& frameHolder() { return frame_; }
  RclHolder& pageHolder() { return page_; }
  RclHolder& outputHolder() { return output_; }
  RclHolder& finishHolder() { return finish_; }
  RclHolder& pageImageHolder() { return pageImage_; }
  RclHolder& fullResultHolder() { return fullResult_; }
  int32_t pageIndex() const { return pageIndex_; }
  int32_t frameIndex() const { return frameIndex_; }
  int32_t chipPage() const { return chipPage_; }
  int32_t scenarioCode() const { return scenario_; }
  bool processingFinished() const { return processingFinished_; }
  bool resultGenerated() const { return resultGenerated_ != 0; }
  const std::string& outputText() const { return outputJson_; }
  const std::vector<int32_t>& documentIds() const { return documentIds_; }
  std::vector<int32_t>& expectedDocuments() { return expectedDocuments_; }
  std::vector<int32_t>& fieldTypeFilter() { return fieldTypeFilter_; }
  bool noMrzPage() const { return noMrzPage_ != 0; }
  void setMrzLocated(bool on) { mrzLocated_ = on ? 1 : 0; }
  void setForcedFinish(bool on) { forcedFinish_ = on ? 1 : 0; }
  void setFrameFocus(bool on) { frameFocus_ = on ? 1 : 0; }
  void setScenarioCode(int32_t code) { scenario_ = code; }
  void setPageIndex(int32_t index) { pageIndex_ = index; }
  ProcessTimers& timers() { return timers_; }
  const scenario::StepList& steps() const { return steps_; }
  // The twenty steps in the step order.
  processmanagerdefault::TSDKProcessingClass& step(size_t index) { return *steps_[index]; }
  const ResultTypeLists& typeLists() const { return lists_; }

  processmanagerdefault::TImageQuality& imageQuality;
  processmanagerdefault::TDocBoundLocator& locator;
  processmanagerdefault::TMrzDetector& mrzDetector;
  processmanagerdefault::TLex& lex;
  processmanagerdefault::TRecPass& recPass;
  processmanagerdefault::TBind& bind;
  processmanagerdefault::TImSegger& imSegger;
  processmanagerdefault::TExtBarcodeReader& extBarcodeReader;
  processmanagerdefault::TBarcodesMT& barcodes;
  processmanagerdefault::TCodeConverter& codeConverter;
  processmanagerdefault::TGraphicFieldCropper& graphicFieldCropper;
  processmanagerdefault::TRFID& rfid;
  processmanagerdefault::TCanDetector& canDetector;
  processmanagerdefault::TId3Rus& id3Rus;
  processmanagerdefault::TAuthenticity& authenticity;
  processmanagerdefault::TExtPortraitProcessor& extPortrait;
  processmanagerdefault::TAuthHoloCheckOnFace& holoCheck;
  processmanagerdefault::TFaceDetector& faceDetector;
  processmanagerdefault::TFieldPosCorrector& fieldPosCorrector;
  processmanagerdefault::TBlacklist& blacklist;

 private:
  bool prepare(FrameRequest& r);
  int processPortrait(FrameRequest& r);
  int generateFromContainers(FrameRequest& r);
  int processRfid(FrameRequest& r);
  int mdlRetrieve(FrameRequest& r, const TResultContainerList* input, const char* json);
  void answer(FrameRequest& r, bool finished);
  // processParam.returnGeometryFrames: the liveness video's whole frames
  // join the handed-back containers.
  void returnGeometryFrames(FrameRequest& r);
  bool isFinishedNow(const ProcessParams& params, bool respectTimeouts) const;
  bool checkVds();
  void updateImagesPerPage(FrameRequest& r, bool qualityChecks);
  // A liveness video frame is recognised with the page's chosen documents,
  // placed on the frame's first image.
  void handOverPageCandidates(RclHolder& stepInput);
  // After a command: what the module's holders still reference of the
  // caller's list (`input`) or of the call's own holder (`call`: the request
  // record, the copies made for the call) becomes their own (see the .cpp).
  void keepOwnContainers(const TResultContainerList* input, RclHolder& call);
  // Removes the records from one of the module's holders, and with them
  // the references its other holders keep to the buffers it owned there:
  // the page references the page images, and after the hand-over what it
  // handed to the document holder; the results reference the document's.
  void release(RclHolder& holder, const std::vector<TResultContainer*>& records);
  void releaseAll(RclHolder& holder);
  // The page's hand-over to the document (see the .cpp of result
  // generation): the document's copies of what the page handed it before
  // and holds no more leave it first.
  void handPageToDocument(const Json::Value& processParam);
  // The holders that carry records from one command to the next, in the
  // order in which the first to reference a buffer owns it.
  std::array<RclHolder*, 7> lastingHolders() {
    return {&pageImage_, &page_, &output_, &frame_, &setAside_, &finish_, &fullResult_};
  }
  void removeFromOutput(const std::vector<uint32_t>& types) { release(output_, output_.findByTypes(types)); }
  void clearOutput() { releaseAll(output_); }

  RclHolder frame_;
  RclHolder page_;
  RclHolder output_;
  RclHolder fullResult_;
  RclHolder finish_;
  RclHolder pageImage_;
  RclHolder torch_;
  RclHolder setAside_;
  std::string outputJson_;
  int32_t pageIndex_ = 0;
  int32_t frameIndex_ = 0;
  uint8_t mrzLocated_ = 0;
  uint8_t noMrzPage_ = 0;
  uint8_t frameFocus_ = 1;
  std::vector<int32_t> documentIds_;
  std::vector<int32_t> expectedDocuments_;
  uint8_t resultGenerated_ = 0;
  std::string stepText_;
  std::vector<int32_t> fieldTypeFilter_;
  int32_t chipPage_ = 0;
  uint8_t chipPagePossible_ = 0;
  int32_t scenario_ = 0;
  ResultTypeLists lists_;
  ProcessTimers timers_;
  int32_t forcedFinish_ = 0;
  int32_t hologramSeen_ = 0;
  std::string documentList_;
  int32_t processStep_ = 0;
  bool processingFinished_ = false;
  // Set while the text step runs: a finish query it makes that answers
  // "timed out" stops its reading, so the frame's text lacks the fields it
  // had not read yet (textCutShort_, cleared with the frame).
  bool readingText_ = false;
  bool textCutShort_ = false;
  // Set once result generation has put the frame's results into the page
  // (cleared with the frame): a later command that runs no frame of its own
  // (one after the processing finished, one without scenario flags, a
  // waiting torch frame, the results from containers, the driving-licence
  // retrieval) finds them there, and the page hands them to the document
  // only once.
  bool frameInPage_ = false;
  // The buffers of the page's results that the document holds, as the
  // page's last hand-over left them (emptied with the page and the
  // document; a buffer the document lets go leaves it too).
  std::set<const uint8_t*> pageInDocument_;
  // The buffers of the uncropped images the page's location put into the
  // document (kept the same way).
  std::set<const uint8_t*> pageUncroppedInDocument_;
  int32_t locatedFrames_ = 0;
  bool mrzSeen_ = false;
  bool manualCrop_ = false;
  bool documentLocated_ = false;
  std::string chipInputHash_;
  Json::Value conditions_;
  // The glare-free picture of the page (processParam.integralImage).
  IntegralImageState integral_;
};

// The holder's images re-encoded within processParam.jpegImageSizeMax: its
// Images result is replaced by the rebuilt one.
void replaceImagesResult(const Json::Value& request, RclHolder& holder);
// Liveness switches of processParam settled by the request's filters; true
// when at least one liveness check stays on.
bool checkLivenessAuthFilters(RclHolder& holder, Json::Value& processParam);
// Two barcode results name the same barcode.
bool isSameBarcode(const TResultContainer& a, const TResultContainer& b);
// Page-index alignment of liveness data and of barcodes with positions.
void alignLivenessDataPages(RclHolder& holder);
void alignBarcodePages(RclHolder& holder);
// The rendered PDF page's text goes with the first page that was located.
void alignPdfPages(RclHolder& holder);
// Every document position of the holder marked to be cut with a perspective
// transform; answers each position with the mark it had.
std::vector<std::pair<TDocumentPosition*, uint8_t>> markPositionsForCut(RclHolder& holder);
// The marks answered by markPositionsForCut given back to the positions the
// holder still has.
void restorePositionMarks(RclHolder& holder, const std::vector<std::pair<TDocumentPosition*, uint8_t>>& marks);
// The source pictures a page is cut again from, referenced into the page:
// those of the page's list index and, for each of the page's lights they
// lack, the pictures of that light under other list indices. Each other list
// index gets a copy of the page's first position, since the crop command
// pairs positions and pictures by list index.
void addPageSourceImages(RclHolder& page, RclHolder& source, uint32_t listIndex, const std::vector<uint32_t>& lights);
// false when the file was written, true otherwise (nothing to write, or a
// failed write, which is logged).
bool saveContainerToSessionLog(ProcMgrDefault& object, const Json::Value& json, RclHolder& holder,
                               const std::string& fileName, uint32_t resultType);
// Pixels per metre of a resolution in dots per inch, in single precision.
int32_t dpiToPpm(int32_t dpi);

}  // namespace procmgrdefault

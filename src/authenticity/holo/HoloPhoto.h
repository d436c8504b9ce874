// The hologram and liveness module: follows one document page over video
// frames and decides whether its optically variable elements (holograms,
// OVI, multiple laser images, dynamic prints), the range of tilt shown to
// the camera and the portrait behave like those of a genuine document. The
// proving frames are collected into a document-liveness package that the
// host can hand back for a re-check.
//
// Commands: 205 (read "auth/HoloPhotoParams.json"), 206, 12205, 12209
// (reset to the first frame), 13503 (one video frame; the output text names
// the lights wanted next), 13504 (database folder), 211 (package of a
// reprocessing request into a holder), 13505 and 13506 (re-check of a
// package, as a container or a folder), 13507 (the package's whole frames as
// page images). One caller at a time; the output list and text stay owned by
// the module until its next call.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core/mat.hpp>

#include "authenticity/holo/DocLivenessPack.h"
#include "authenticity/holo/HoloElementChecks.h"
#include "modularity/ModuleProcessFunction.h"
#include "results/rcl_holder.h"
#include "results/records/authenticity_records.h"
#include "results/records/graphic_records.h"

namespace common::modularity {
class ModuleOrchestrator;
}

// Kind of check a document-liveness element gets.
enum class LivenessElementKind : int32_t {
  HoloColorChange = 1,
  HoloShape = 2,
  Ovi = 3,
  Mli = 4,
  FloatingHolo = 5,
  OviLowSaturated = 6,
  Dynaprint = 7,
  Geometry = 8,
};

// Thresholds read by command 205.
struct HoloPhotoParams {
  float photoComparisonProbThresh = 0.82f;
  float elementShapeProbThresh = 0.70f;
  float holoElemShapeProbThresh = 0.95f;
  float holoElemAbsentProbThresh = 0.30f;
  int32_t oviHueMinRange = 12;
  float docAngleMinRange = 8.0f;
  // Documents whose hologram-shape network gives weak evidence: a present
  // score above 0.7 is lifted just above the presence threshold (each lift
  // is logged). Read from "weakHoloShapeDocuments".
  std::vector<int32_t> weakHoloShapeDocuments{-897229769, -879223199};
};

// Rectangle on the page image matrix (rows as stored).
struct HoloRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
  bool operator==(const HoloRect&) const = default;
};

namespace holo {
class LivenessChecks;
// The portrait match score: the larger absolute extreme of the normalised
// correlation coefficient of the reference (grey) over the current image
// (grey); 0 when either is empty or the current one is smaller.
double portraitMatchScore(const cv::Mat& reference, const cv::Mat& current);
}  // namespace holo

class CHoloPhoto : public moduleprocessgl::IProcessFunction {
 public:
  // Other modules are called through the library's orchestrator.
  CHoloPhoto();
  // Other modules are called through `orchestrator`, which must outlive the
  // module.
  explicit CHoloPhoto(common::modularity::ModuleOrchestrator& orchestrator);
  ~CHoloPhoto() override;

  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  // --- commands ---
  void loadParams();
  int32_t reset();
  int32_t processFrame(const TResultContainerList* input, const char* json, TResultContainerList** output,
                       char** outputText);
  int32_t reprocessPackage(const TResultContainerList* input);
  int32_t checkDocLivenessPatch(const TResultContainerList* input, const char* json, TResultContainerList** output);
  int32_t checkDocLivenessFolder(const char* json);
  int32_t extractFrames(const TResultContainerList* input);

  // --- frame checks ---
  int32_t checkWhiteImg(common::container::RclHolder& holder, TResultContainerList** output);
  bool checkWhitePortrait(common::container::RclHolder& holder);
  // Portrait area (left, top, right, bottom) in/out; face (x, y, w, h) out.
  int32_t findFaceInPortrait(common::container::RclHolder& holder, TRect& portraitArea, HoloRect& face);
  int32_t comparePortraits(const cv::Mat& reference, const cv::Mat& current);
  int32_t checkPortraits(common::container::RclHolder& holder, TResultContainerList** output);
  int32_t checkHologramOnPhoto(common::container::RclHolder& holder, TResultContainerList** output);
  int32_t trackDocumentAngle(common::container::RclHolder& holder);

  // --- element areas ---
  int32_t loadDocLivenessRects(common::container::RclHolder& holder);
  void loadHoloModel();

  // --- results ---
  int32_t fillOutRes(TResultContainerList** output);
  int32_t initHoloEstim(common::container::RclHolder& holder, int32_t element);
  int32_t checkByHoloEstim(common::container::RclHolder& holder, int32_t element, TAuthenticityImageElement& record);
  void filterColorChangeRects();
  void makeFaceGraphics(const TRect& rect);

  // --- helpers ---
  void setUnfinishedDiagnose(uint16_t diagnose);
  int32_t loadImageByLight(common::container::RclHolder& holder, cv::Mat& target, uint32_t light);

  // --- state (read by tests and the package re-check) ---
  const HoloPhotoParams& params() const { return params_; }
  HoloPhotoParams& mutableParams() { return params_; }
  const std::vector<TAuthenticityImageElement>& elements() const { return m_elements; }
  const std::map<int32_t, HoloRect>& elementRects() const { return m_elementRects; }
  const std::map<int32_t, LivenessElementKind>& elementKinds() const { return m_elementKinds; }
  const std::map<int32_t, bool>& elementFinished() const { return m_elementFinished; }
  const DocLivenessPack& docLivenessPack() const { return m_docLivenessPack; }
  DocLivenessPack& docLivenessPack() { return m_docLivenessPack; }
  common::container::RclHolder& results() { return m_results; }
  const std::string& resultJson() const { return m_resultJson; }
  int32_t angleMin() const { return m_angleMin; }
  int32_t angleMax() const { return m_angleMax; }
  int32_t angleCurrent() const { return m_angleCurrent; }
  bool firstFrameDone() const { return m_firstFrameDone; }
  bool portraitMode() const { return m_portraitMode; }
  bool docOutsideFrame() const { return docOutsideFrame_; }
  int32_t docId() const { return m_docId; }
  const HoloRect& portraitRect() const { return m_portraitRect; }
  const cv::Mat& referencePortrait() const { return m_referencePortrait; }
  const TDocGraphicsInfo* livenessGraphics() const { return m_livenessGraphics.get(); }
  holo::ElementCheckers& checkers() { return *checkers_; }
  // Replaces the element checks (a test stand-in, or the full checks).
  void setCheckers(std::unique_ptr<holo::ElementCheckers> checkers);
  // Test and re-check access to request state.
  void setRequestFlags(bool lastFrame, bool checkHologram, bool checkLiveness);
  void setMakeDataForPackage(const nlohmann::json& value) { m_makeDataForPackage = value; }
  void setLivenessParams(const nlohmann::json& value) { m_livenessParams = value; }
  void setPortraitRect(const HoloRect& rect) { m_portraitRect = rect; }
  void setWhiteImage(const cv::Mat& image) { m_whiteImage = image; }
  void setComparePortrait(bool value) { m_comparePortrait = value; }
  std::map<int32_t, HoloRect>& mutableElementRects() { return m_elementRects; }
  std::map<int32_t, LivenessElementKind>& mutableElementKinds() { return m_elementKinds; }
  std::vector<TAuthenticityImageElement>& mutableElements() { return m_elements; }
  int32_t imageResolution() const { return m_imageResolution; }

  // --- state shared with the element checks ---
  std::map<int32_t, std::pair<int32_t, cv::Mat>>& elementReferences() { return m_elementReferences; }
  std::set<int32_t>& holoAbsentAngles() { return m_holoAbsentAngles; }
  std::set<int32_t>& holoPresentAngles() { return m_holoPresentAngles; }
  const cv::Mat& holoImage() const { return m_holoImage; }
  const cv::Mat& whiteImage() const { return m_whiteImage; }
  const nlohmann::json& makeDataForPackage() const { return m_makeDataForPackage; }
  bool lastFrame() const { return lastFrame_; }
  void setDocId(int32_t id) { m_docId = id; }
  void setImageResolution(int32_t resolution) { m_imageResolution = resolution; }
  void setAngleCurrent(int32_t angle) { m_angleCurrent = angle; }
  void setHoloImage(const cv::Mat& image) { m_holoImage = image; }
  void setFrameState(bool firstFrameDone, bool portraitMode) {
    m_firstFrameDone = firstFrameDone;
    m_portraitMode = portraitMode;
  }

 private:
  // The element checks read and write the module's frame state.
  friend class holo::LivenessChecks;
  int callModule(int command, const TResultContainerList* input, const char* json, TResultContainerList** output);
  void freeElements();
  void ensureElementRecords();
  void finishPackage(const TResultContainerList* input, const nlohmann::json& request);
  // Lends the estimation module the element's hologram series and its entry
  // of the current frame in the package (commands 2669 and 2670).
  void lendPackageToHoloEstim(int32_t element);
  // The same for the element lent last, after the package was cleared.
  void relendPackageToHoloEstim();
  // Makes the estimation module drop the lent series and entry (reset 2653)
  // when a new white frame clears the package.
  void takePackageBackFromHoloEstim();
  void setOutputPageIndex(const TResultContainerList* input, const nlohmann::json& request);
  void addWantedLightJson(const std::set<uint32_t>& lights, common::container::RclHolder& holder);
  int32_t chooseAnimationCode(common::container::RclHolder& holder);
  bool packageForceCapture() const;
  bool livenessFlag(const char* key) const;
  void setAllUnfinished186();
  void resetPortraitState();

  common::modularity::ModuleOrchestrator* orchestrator_ = nullptr;
  HoloPhotoParams params_;

  int32_t m_imageResolution = 0;
  bool m_glareCheckPending = true;
  bool m_firstFrameDone = false;
  bool m_portraitMode = false;
  common::container::RclHolder m_results;
  std::vector<TAuthenticityImageElement> m_elements;
  cv::Mat m_referencePortrait;
  cv::Mat m_whiteImage;
  cv::Mat m_holoImage;
  int32_t m_docId = 0;
  int32_t m_hologramTiltType = 2;
  int32_t m_holoSourceDocId = 0;
  int32_t m_authSourceDocId = 0;
  bool lastFrame_ = false;
  bool docOutsideFrame_ = false;
  bool checkHologram_ = false;
  bool checkLiveness_ = false;
  bool forceHologramCapture_ = false;
  nlohmann::json m_livenessParams;
  bool m_hasPortraitField = false;
  HoloRect m_portraitRect;
  std::string m_resultJson;
  std::map<int32_t, HoloRect> m_elementRects;
  std::map<int32_t, bool> m_elementFinished;
  std::map<int32_t, LivenessElementKind> m_elementKinds;
  std::map<int32_t, nlohmann::json> m_elementParams;
  std::map<int32_t, std::pair<int32_t, cv::Mat>> m_elementReferences;
  std::set<int32_t> m_holoAbsentAngles;
  std::set<int32_t> m_holoPresentAngles;
  std::shared_ptr<TDocGraphicsInfo> m_livenessGraphics;
  int32_t m_angleMin = 90;
  int32_t m_angleMax = -90;
  int32_t m_angleCurrent = 0;
  int32_t m_animationCode = 0;
  DocLivenessPack m_docLivenessPack;
  nlohmann::json m_makeDataForPackage;
  // The element whose package series and frame entry the estimation module
  // holds pointers to (-1: none); they are lent again when the package is
  // cleared under them.
  int32_t m_holoEstimLentElement = -1;
  bool m_comparePortrait = false;
  std::unique_ptr<holo::ElementCheckers> checkers_;
};

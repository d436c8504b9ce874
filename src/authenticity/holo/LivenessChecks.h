// The element checks of the hologram and liveness module as they run on
// video frames: hologram shape and floating holograms through the module's
// hologram network slot, optically variable ink by its hue range, and
// dynamic prints by their references. The multiple laser image check and
// the package re-check stay those of the base class (not available).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "authenticity/holo/Dynaprint.h"
#include "authenticity/holo/HoloDetectorNN.h"
#include "authenticity/holo/HoloElementChecks.h"
#include "authenticity/holo/MliChecker.h"
#include "authenticity/holo/OviColor.h"
#include "common/log/function_scope.h"

class CHoloPhoto;

namespace holo {

class LivenessChecks : public ElementCheckers {
 public:
  // The module must outlive the checks (it owns them).
  explicit LivenessChecks(CHoloPhoto& module);

  bool initDetector(const std::string& path, int32_t docId) override;
  bool detectorReady() const override { return detector_.ready(); }
  void resetDetector() override { detector_.reset(); }

  int32_t checkHoloShape(common::container::RclHolder& holder, int32_t element, const cv::Mat& image,
                         TAuthenticityImageElement& record) override;
  int32_t checkFloatingHolo(int32_t element, const cv::Mat& image, TAuthenticityImageElement& record) override;
  int32_t initOviElement(common::container::RclHolder& holder, int32_t element, const cv::Mat& image,
                         TAuthenticityImageElement& record) override;
  int32_t checkOviElement(common::container::RclHolder& holder, int32_t element, const cv::Mat& image,
                          TAuthenticityImageElement& record) override;
  int32_t checkDynaprint(common::container::RclHolder& holder, const cv::Mat& image, int32_t resolution,
                         const cv::Rect& rect, const nlohmann::json& description,
                         TAuthenticityImageElement& record) override;
  bool loadDynaprintReferences(int32_t docId, const TResultContainerList* list,
                               const nlohmann::json& description) override;
  bool hasDynaprintReferences() const override { return !dynaprint_.pictures().empty(); }
  void clearDynaprintReferences() override { dynaprint_.clear(); }
  void resetDocument() override;
  int32_t checkMliFrame(common::container::RclHolder& holder, nlohmann::json& description,
                        TAuthenticityImageElement& record, bool lastFrame, const nlohmann::json& makeDataForPackage,
                        DocLivenessPack& pack) override;
  int32_t loadMliTextFields(const TResultContainerList* list, const nlohmann::json& description) override;
  CMLIChecker& mliChecker() { return mli_; }
  void attachElementImages(int32_t element, TAuthenticityImageElement& record) override;
  // LightIndex 6; the element's reference crop as EtalonImage when the
  // record has none; `image` (when not empty) as Image.
  void attachElementImages(int32_t element, const cv::Mat& image, TAuthenticityImageElement& record);
  // Records an ink area crop (frame row order) in the package, with where
  // the element lies inside it.
  void addOviAreaToPatch(const cv::Mat& crop, const cv::Rect& area, cv::Size frame, int32_t element,
                         nlohmann::json* entry);

  // The re-check of a stored package: one record per stored element (kinds
  // switched off by "livenessParams" dropped); 0, or -1 when no element
  // remains.
  int32_t runPatchCheck(common::container::RclHolder& holder, DocLivenessPack& pack,
                        std::vector<TAuthenticityImageElement>& records) override;
  // Drops the elements whose kind is switched off by the parameters ("checkHolo",
  // "checkOVI", "checkMLI", "checkGeometry"; absent keys count as true).
  // Floating holograms and dynamic prints have no flag: they are kept.
  static void filterObjectsByLivenessParams(std::map<int32_t, int32_t>& objects, const nlohmann::json& params);
  // 0; 2 without a "frameIndx".
  int32_t runPatchGeometry(DocLivenessPack& pack, TAuthenticityImageElement& record);
  // 0; 2 without a document type; -2 without a network.
  int32_t runPatchHoloShape(common::container::RclHolder& holder, DocLivenessPack& pack, int32_t element,
                            TAuthenticityImageElement& record);
  // 0; -1 when the package holds no ink crops.
  int32_t runPatchOVI(common::container::RclHolder& holder, DocLivenessPack& pack, TAuthenticityImageElement& record);

  HoloPhoto::DetectorNN& detector() { return detector_; }
  HoloPhoto::Dynaprint& dynaprint() { return dynaprint_; }
  std::map<int32_t, OviState>& oviStates() { return oviStates_; }
  std::map<int32_t, int32_t>& oviPrevHue() { return oviPrevHue_; }
  std::map<int32_t, int32_t>& oviBigDiffCount() { return oviBigDiffCount_; }
  // The hue of one frame under the ink rules: widens the element's range
  // and counts jumps; true when the element is confirmed by it.
  bool addOviHue(int32_t element, int32_t hue, int32_t& before, int32_t& after, bool& jumped);

 private:
  nlohmann::json* frameEntry(int32_t element, bool wanted);
  void runPatchColorChange(common::container::RclHolder& holder, DocLivenessPack& pack, int32_t element,
                           TAuthenticityImageElement& record);
  bool ensureNetwork(common::log::function_scope& fs);

  CHoloPhoto& module_;
  HoloPhoto::DetectorNN detector_;
  HoloPhoto::Dynaprint dynaprint_;
  CMLIChecker mli_;
  std::map<int32_t, OviState> oviStates_;
  std::map<int32_t, int32_t> oviPrevHue_;
  std::map<int32_t, int32_t> oviBigDiffCount_;
};

// The frame-row rectangle as the upright Area of an element record, written
// only when valid (left, top >= 0, right, bottom > 0).
void setUprightArea(TAuthenticityImageElement& record, const cv::Rect& rect, int32_t frameRows);
// {"x", "y", "width", "height"}.
nlohmann::json rectJson(const cv::Rect& rect);
// The horizontal resolution of the first raw image with a non-zero size; 0
// when there is none.
int32_t firstRawImageResolution(const TResultContainerList* list);

}  // namespace holo

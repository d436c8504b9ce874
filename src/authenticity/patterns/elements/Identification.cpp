// The identification of a page: every pattern check of the engine in its
// fixed order, their gates, the result slots they fill and what the Process
// command hands out.
#include "authenticity/patterns/elements/Identification.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include <json/value.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/checks/common/LightImages.h"
#include "authenticity/keypoints/KeyPointsManager.h"
#include "authenticity/patterns/CPatterns.h"
#include "authenticity/patterns/IdentificationStage.h"
#include "authenticity/patterns/MaskLumData.h"
#include "authenticity/patterns/PatternImages.h"
#include "authenticity/patterns/PatternMasks.h"
#include "authenticity/patterns/elements/TextLuminiscence.h"
#include "common/log/function_scope.h"
#include "dochelpers/imageops/RawImages.h"
#include "results/raw_image.h"
#include "results/record_copies.h"
#include "results/records/authenticity_records.h"
#include "results/records/bind_records.h"
#include "results/result_container.h"

namespace patterns {
namespace {

constexpr uint32_t kResultRawImageType = 1;
constexpr uint32_t kResultBindResult = 70;
constexpr uint32_t kUvLightCode = 128;
constexpr uint32_t kLightBits = 0x0FFFFFFF;
constexpr int32_t kCheckPattern = 4;
// Both places below that take a slot from engine.elements compare elementCount with this first,
// since the slot is addressed by that count.
constexpr int32_t kSlotCount = 16;

// Checks convertibility first because asBool throws on a string or an array. A number or null
// converts, so a null member reads as false whatever the fallback, while the string "true" gives
// the fallback.
bool BoolMember(const Json::Value& object, const char* key, bool fallback) {
  if (!object.isObject() || !object.isMember(key)) return fallback;
  const Json::Value& v = object[key];
  return v.isConvertibleTo(Json::booleanValue) ? v.asBool() : fallback;
}

int32_t HorizontalResolution(const TRawImageContainer* raw) {
  return raw != nullptr && raw->bmi != nullptr ? raw->bmi->bmiHeader.biXPelsPerMeter : 0;
}

cv::Point ResolutionPair(const TRawImageContainer* raw) {
  if (raw == nullptr || raw->bmi == nullptr) return {0, 0};
  return {raw->bmi->bmiHeader.biXPelsPerMeter, raw->bmi->bmiHeader.biYPelsPerMeter};
}

// The bind layers as the key-point walk reads them: per layer its own offset
// (the binding's answer for the layer, which every other reader of the bind
// result moves by) with the probability of its first position (no entry
// without positions).
std::vector<std::vector<cv::Point3f>> BindLayersOf(const TBindResult* bind) {
  std::vector<std::vector<cv::Point3f>> layers;
  if (bind == nullptr || bind->pArrayResults == nullptr || bind->nLayers <= 0) return layers;
  // Sized to the full layer count up front, so an entry keeps its layer's index even when layers
  // before it have no positions and stay empty.
  layers.resize(static_cast<size_t>(bind->nLayers));
  for (int32_t i = 0; i < bind->nLayers; ++i) {
    const TBindLayer& layer = bind->pArrayResults[i];
    if (layer.position == nullptr || layer.countPosition <= 0) continue;
    layers[static_cast<size_t>(i)].emplace_back(static_cast<float>(layer.shiftX), static_cast<float>(layer.shiftY),
                                                layer.position[0].probability);
  }
  return layers;
}

// Runs the stages over the state held in CPatterns: paper check, key-point patterns, unique
// patterns, UV checks, contact chip. The key-point manager lives as long as the stage, so its
// settings are handed over anew on every run.
class EngineIdentification final : public IdentificationStage {
 public:
  int32_t identify(CPatterns& engine, const TResultContainerList* input, TAuthenticityCheckResult** out) override;
  void reset() override { manager_.reset(); }
  keypoints::CKeyPointsManager& manager() { return manager_; }

 private:
  void takeBindResult(CPatterns& engine, const TResultContainerList* input);
  void handSettings(CPatterns& engine);
  int32_t uvStage(CPatterns& engine, const TResultContainerList* input, common::log::function_scope& log);
  void addSymbolAreaElements(CPatterns& engine, const TResultContainerList* input, const cv::Mat& uv,
                             int32_t resolution);

  keypoints::CKeyPointsManager manager_;
};

// Must run before handSettings, which derives the manager's bind layers from the copy made here.
// Without a bind container engine.bindResult is left as it was.
void EngineIdentification::takeBindResult(CPatterns& engine, const TResultContainerList* input) {
  const TResultContainer* bind = TResultContainerList::Find(input, kResultBindResult);
  // The buffer holds the record whatever the length says: the binding gives
  // the record's size, a record held by pointer 8, a host's list read from
  // JSON 0 when the host leaves the length out.
  if (bind == nullptr || bind->buffer == nullptr) return;
  // The engine keeps its own copy, so the caller's containers may go first.
  engine.bindResult = std::unique_ptr<TBindResult, void (*)(TBindResult*)>(
      CopyBindResult(*reinterpret_cast<const TBindResult*>(bind->buffer)), FreeBindResult);
}

void EngineIdentification::handSettings(CPatterns& engine) {
  manager_.m_wholePageLumFound = engine.wholePageLumFound;
  manager_.m_bindLayers = BindLayersOf(engine.bindResult.get());
  manager_.m_docWholePageLum = engine.wholePageLumFlag;
  manager_.m_torchMode = engine.uvTorchPresent;
  manager_.m_lenientMode = engine.deviceInFixedSet || engine.safeMode;
  manager_.m_safeMode = engine.safeMode;
  // A null value replaces the settings when safe mode is off, so those of an earlier run do not
  // linger in the manager.
  manager_.m_safeModeSettings = engine.safeMode ? engine.safeModeSettings : Json::Value();
  manager_.m_securityRects = engine.securityRects;
}

void EngineIdentification::addSymbolAreaElements(CPatterns& engine, const TResultContainerList* input,
                                                 const cv::Mat& uv, int32_t resolution) {
  // Safe mode blocks this check unless its settings name it explicitly; a missing key counts as
  // no.
  const bool allowed = !engine.safeMode || BoolMember(engine.safeModeSettings, "Patterns_textFieldsLum", false);
  if (!allowed || engine.uvTorchPresent || engine.uvDullPaper[9] <= 0) return;
  common::log::function_scope log("Patterns: Symbol areas");
  cv::Mat mask;
  {
    // The mask is shared, so it is cloned under the lock, and the inner block releases the lock
    // before the search starts.
    auto locked = LockMaskLumData();
    mask = locked->m_maskLum.clone();
  }
  // The division is done in integers before the cast: 11811 pixels per metre become 11.0 pixels
  // per millimetre, not 11.8.
  CTextLuminiscence text(uv.clone(), static_cast<double>(resolution / 1000), engine.elements.data(),
                         engine.elementCount);
  std::vector<cv::Rect> rects;
  text.findLuminescentSymbolAreas(input, mask, rects);
  for (cv::Rect r : rects) {
    if (engine.elementCount >= kSlotCount) break;
    TAuthenticityImageElement& slot = engine.elements[static_cast<size_t>(engine.elementCount)];
    engine.fillFalseLuminescenceElement(r, uv.size(), slot);
    slot.ElementID = 0;
    if (!engine.uvWorkImage.empty()) {
      // The uncompensated page shows the symbols as the reader saw them.
      const int32_t h = slot.Area.bottom - slot.Area.top;
      const int32_t w = slot.Area.right - slot.Area.left;
      const int32_t rows = engine.uvWorkImage.rows;
      // Turns the area, whose rows count from the lower edge, into a top-down cut. With 1000 rows,
      // top = 200 and h = 50 it starts at row 750. For top = 980 the maximum becomes 1030 and the
      // start is 0, so it never goes negative.
      const cv::Rect cutRect(slot.Area.left, std::max(rows, slot.Area.top + h) - h - slot.Area.top, w, h);
      const cv::Rect inside = cutRect & cv::Rect(0, 0, engine.uvWorkImage.cols, rows);
      cv::Mat etalon;
      const TRawImageContainer* raw = engine.uvImageRef;
      const int32_t hw = raw != nullptr && raw->bmi != nullptr ? raw->bmi->bmiHeader.biWidth : 0;
      // A bitmap stored top-down has a negative height. The reference is stretched to the UV
      // image's size so that the same cut addresses both pictures.
      const int32_t hh = raw != nullptr && raw->bmi != nullptr ? std::abs(raw->bmi->bmiHeader.biHeight) : 0;
      if (!engine.etalonShowImage.empty() && hw > 0 && hh > 0) {
        cv::Mat e;
        cv::resize(engine.etalonShowImage, e, cv::Size(hw, hh));
        const cv::Rect in = cutRect & cv::Rect(0, 0, e.cols, e.rows);
        if (in.area() > 0) etalon = e(in).clone();
      }
      // The pair is attached only when both cuts have content; the element is reported either way.
      if (inside.area() > 0 && !etalon.empty()) {
        SetResultImagePair(etalon, engine.uvWorkImage(inside).clone(), ResolutionPair(raw), &slot);
      }
    }
    log.log("False luminescence in symbols areas");
    engine.appendElement(&slot);
    ++engine.elementCount;
  }
}

// Uses the UV image already known to the engine, or else the first raw image in the list with the
// UV light code. Having none is no error and ends the stage with 0; -1 means that an image was
// there but could not be copied.
int32_t EngineIdentification::uvStage(CPatterns& engine, const TResultContainerList* input,
                                      common::log::function_scope& log) {
  cv::Mat uvMatrix;
  if (engine.uvImageRef != nullptr) {
    if (matCopyFromRawImage(engine.uvImageRef, uvMatrix) != 0) return -1;
  } else if (input != nullptr) {
    for (uint32_t i = 0; i < input->Count; ++i) {
      TResultContainer& c = input->List[i];
      if (c.result_type != kResultRawImageType || (c.light & kLightBits) != kUvLightCode || c.buffer == nullptr) continue;
      // This pointer borrows the caller's buffer, so it is valid only while the input list lives.
      // It also tells identify, at the end, that a UV image was seen.
      engine.uvImageRef = reinterpret_cast<TRawImageContainer*>(c.buffer);
      if (matCopyFromRawImage(engine.uvImageRef, uvMatrix) != 0) return -1;
      break;
    }
  }
  if (engine.patternCheck.Count == 0) engine.elementsPresent = false;
  if (engine.uvImageRef == nullptr) return 0;
  const int32_t resolution = HorizontalResolution(engine.uvImageRef);
  // A separate copy, because uvMatrix itself is passed to the watermark check and the symbol
  // search afterwards needs the page unchanged.
  const cv::Mat uv = uvMatrix.clone();
  // Cleared first, so that a portrait from an earlier page cannot remain when this one yields
  // none.
  engine.portraitRect = cv::Rect();
  GetGraphicFieldRect(input, engine.portraitRect);
  cv::Mat dark;
  GetWhiteIrDarkMask(input, dark);
  const cv::Mat& lumSource = engine.uvWorkImage.empty() ? uv : engine.uvWorkImage;
  // A failure here is only logged; the watermark and symbol checks still run.
  if (engine.checkFalseLuminescence(lumSource, dark, resolution, log) != 0)
    log.log("check False Luminescence  finished with error");
  const auto blank = engine.description.find(99);
  if (blank != engine.description.end() && BoolMember(blank->second, "checkFalseWatermarks", false))
    engine.checkFalseWatermarks(input, uvMatrix, resolution);
  addSymbolAreaElements(engine, input, uv, resolution);
  return 0;
}

int32_t EngineIdentification::identify(CPatterns& engine, const TResultContainerList* input,
                                       TAuthenticityCheckResult** out) {
  common::log::function_scope log("Patterns: Identification");
  engine.resetIdentificationResults();
  engine.elementsPresent = true;
  TAuthenticityCheckResult& check = engine.patternCheck;
  if (engine.description.empty()) {
    log.log("Patterns description empty. Exit");
    if (out != nullptr) *out = nullptr;
    return kPatternsFailed;
  }
  // This failure hands out the check record even with no elements in it, whereas a failure of the
  // key-point stage hands out null when the record is empty.
  if (engine.checkDullPaper(input) != 0) {
    log.log("Patterns checkDullPaper check error. Exit");
    check.UpdateResult();
    if (out != nullptr) *out = &check;
    return kPatternsMissingInput;
  }
  takeBindResult(engine, input);
  handSettings(engine);
  // Checks that safe mode leaves out report nothing; the log says why.
  if (engine.safeMode) log.log("Safe mode on: checks not allowed by its settings are skipped");
  std::vector<TAuthenticityImageElement*> found;
  // Only -2 stops the run. After other return values the remaining checks go on with whatever was
  // found.
  if (manager_.checkPatterns(input, found) == -2) {
    log.log("Patterns check internal error empty. Exit");
    check.UpdateResult();
    if (out != nullptr) *out = check.Count > 0 ? &check : nullptr;
    return kPatternsMissingInput;
  }
  if (!found.empty()) {
    log.log("Patterns fixed elements check finish. Results count {}: ", found.size());
    for (TAuthenticityImageElement* e : found) engine.appendElement(e);
  }
  // This is the value returned at the end; the UV and chip stages add elements but do not change
  // it.
  const int32_t r = engine.checkUniquePatterns(input, false);
  const auto blank = engine.description.find(99);
  // The UV stage needs the flag in description entry 99, and is skipped when the whole page was
  // already found to glow.
  const bool uvGate = blank != engine.description.end() && BoolMember(blank->second, "checkFalseLum", false) &&
                      !engine.wholePageLumFound;
  if (uvGate && uvStage(engine, input, log) != 0) return kPatternsMissingData;
  if (!engine.chipField.isNull() && !engine.chipField.empty()) {
    if (engine.elementCount >= kSlotCount) {
      log.log("Contact chip not checked: no free result slot");
    } else {
      common::container::RclHolder holder;
      holder.addReferencesFromList(input);
      TAuthenticityImageElement& slot = engine.elements[static_cast<size_t>(engine.elementCount)];
      engine.chipClassifier.verifyContactChip(holder, engine.chipField, slot);
      // A diagnose of 0 means the classifier had nothing to report: the slot is not counted and
      // stays free for the next use.
      if (slot.ElementDiagnose != 0) {
        engine.appendElement(&slot);
        ++engine.elementCount;
      }
      holder.clear();
    }
  }
  log.log("Identification finish, results count {}: ", check.Count);
  check.Type = kCheckPattern;
  // Runs after the last append, so that the overall result takes in the UV and chip elements too.
  check.UpdateResult();
  TAuthenticityCheckResult* handed = check.Count > 0 ? &check : nullptr;
  // A lone element with result 2 is withheld when no UV image was seen, the description has more
  // than one entry and the diagnose is not 5. The caller then gets null, although the record still
  // holds the element and the return value stays the same.
  if (check.Count == 1 && check.List[0] != nullptr) {
    const TAuthenticityImageElement* only = static_cast<const TAuthenticityImageElement*>(check.List[0]);
    if (only->ElementResult == 2 && engine.uvImageRef == nullptr && engine.description.size() > 1 &&
        only->ElementDiagnose != 5)
      handed = nullptr;
  }
  if (out != nullptr) *out = handed;
  return r;
}

std::unique_ptr<IdentificationStage> MakeEngineIdentification() { return std::make_unique<EngineIdentification>(); }

}  // namespace

void RegisterPatternIdentification() { SetIdentificationStageMaker(&MakeEngineIdentification); }

// Gives null when the engine has no stage or one of another kind. The manager is a member of the
// stage, so the pointer must not be kept beyond the stage's life.
keypoints::CKeyPointsManager* PatternKeyPointsManager(CPatterns& engine) {
  auto* stage = dynamic_cast<EngineIdentification*>(engine.stage());
  return stage != nullptr ? &stage->manager() : nullptr;
}

}  // namespace patterns

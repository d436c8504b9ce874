// One frame (or one still image) through the processing steps, from the
// set-up to the authenticity and liveness stage.
#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "common/log/function_scope.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/container_helpers.h"
#include "procmgr/container_queries.h"
#include "procmgr/defaultmgr/ProcMgrDefault.h"
#include "procmgr/helpers/authenticity_helpers.h"
#include "procmgr/helpers/authenticity_merge.h"
#include "procmgr/helpers/description_helpers.h"
#include "procmgr/helpers/document_positions.h"
#include "procmgr/helpers/format_helpers.h"
#include "procmgr/helpers/geometry_helpers.h"
#include "procmgr/helpers/result_building.h"
#include "procmgr/helpers/result_logging.h"
#include "procmgr/json_utils.h"
#include "procmgr/position_helpers.h"
#include "procmgr/scenario/AuthParams.h"
#include "procmgr/scenario/Scenario.h"
#include "procmgr/imagemanipulation/IntegralImage.h"
#include "procmgr/steps/AuthenticityOps.h"
#include "procmgr/steps/PageCorrections.h"
#include "procmgr/steps/StepSupport.h"
#include "results/image/mat_raw_image.h"
#include "results/records/graphic_records.h"
#include "results/records/barcode_records.h"

namespace procmgrdefault {

namespace lvl = common::log::level;
using namespace processmanagerdefault;

namespace {

const std::vector<uint32_t> kChipTypes = {101, 102, 103, 104, 105, 48, 109};

bool hasPositionFlagged(RclHolder& holder, uint8_t flag) {
  return !rclhelp::getDocumentPositions(holder, flag).empty();
}

std::pair<int32_t, int32_t> frameSize(RclHolder& holder) {
  for (auto* c : holder.findByType(1)) {
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(c->buffer);
    if (raw == nullptr || raw->bmi == nullptr) continue;
    const int32_t w = raw->bmi->bmiHeader.biWidth;
    const int32_t h = std::abs(raw->bmi->bmiHeader.biHeight);
    if (w != 0 && h != 0) return {w, h};
  }
  return {0, 0};
}

// Pixels per metre of the kept integral picture: it shows the document of
// the frame's white crop (the first White_Full image, the one the update
// reads), registered onto the kept picture's size.
std::pair<int32_t, int32_t> integralImageResolution(RclHolder& crop, const cv::Mat& image) {
  for (auto* c : crop.findByType(1)) {
    if (c->light != 6) continue;
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(c->buffer);
    if (raw == nullptr || raw->bmi == nullptr) break;
    const auto& h = raw->bmi->bmiHeader;
    const int64_t w = h.biWidth, ht = std::abs(h.biHeight);
    if (w == 0 || ht == 0) break;
    return {static_cast<int32_t>(h.biXPelsPerMeter * int64_t{image.cols} / w),
            static_cast<int32_t>(h.biYPelsPerMeter * int64_t{image.rows} / ht)};
  }
  return {0, 0};
}

}  // namespace

std::vector<std::pair<TDocumentPosition*, uint8_t>> markPositionsForCut(RclHolder& holder) {
  std::vector<std::pair<TDocumentPosition*, uint8_t>> marks;
  for (TDocumentPosition* p : rclhelp::getDocumentPositions(holder)) {
    marks.emplace_back(p, p->PerspectiveTr);
    p->PerspectiveTr = 1;
  }
  return marks;
}

void restorePositionMarks(RclHolder& holder, const std::vector<std::pair<TDocumentPosition*, uint8_t>>& marks) {
  // Only positions still held get their mark back; a position the module
  // calls replaced keeps the mark it came with.
  for (TDocumentPosition* p : rclhelp::getDocumentPositions(holder))
    for (const auto& [position, mark] : marks)
      if (position == p) p->PerspectiveTr = mark;
}

bool isSameBarcode(const TResultContainer& a, const TResultContainer& b) {
  const auto* x = reinterpret_cast<const TDocBarCodeInfo*>(a.buffer);
  const auto* y = reinterpret_cast<const TDocBarCodeInfo*>(b.buffer);
  if (x == nullptr || y == nullptr || x->nFields == 0 || x->nFields != y->nFields) return false;
  const TDocBarCodeField& f = x->pArrayFields[0];
  const TDocBarCodeField& g = y->pArrayFields[0];
  if (f.bcType_DECODE != g.bcType_DECODE) return false;
  if (f.bcCountModule == 0 || g.bcCountModule == 0 || f.bcDataModule == nullptr || g.bcDataModule == nullptr) return false;
  return f.bcDataModule[0].mLength == g.bcDataModule[0].mLength;
}

void alignLivenessDataPages(RclHolder& holder) {
  if (!holder.hasType(42)) return;
  for (const auto& group : common::container::splitRclByListIndex(holder)) {
    const auto data = group->findByType(42);
    if (data.empty()) continue;
    const auto raws = group->findByType(1);
    const uint32_t listIndex = data.front()->list_idx;
    if (raws.empty()) {
      std::vector<TResultContainer*> drop;
      for (auto* c : holder.findByType(42))
        if (c->list_idx == listIndex) drop.push_back(c);
      holder.removeContainers(drop);
      continue;
    }
    if (raws.front()->page_idx == data.front()->page_idx) continue;
    for (auto* c : holder.findByType(42))
      if (c->list_idx == listIndex) c->page_idx = raws.front()->page_idx;
  }
}

void alignBarcodePages(RclHolder& holder) {
  if (common::container::getPageIndicesOfList(holder.list()).size() != 1) return;
  const auto positions = holder.findByType(85);
  if (positions.empty() || !holder.hasType(5)) return;
  const uint32_t page = positions.front()->page_idx;
  for (auto* c : holder.findByType(5)) c->page_idx = page;
}

void alignPdfPages(RclHolder& holder) {
  if (!holder.hasType(46)) return;
  for (auto* c : holder.findByType(85)) {
    if (c->buffer == nullptr) continue;
    for (auto* pdf : holder.findByType(46)) pdf->page_idx = c->page_idx;
    return;
  }
}

void ProcMgrDefault::handOverPageCandidates(RclHolder& stepInput) {
  const auto chosen = page_.findByType(9);
  if (chosen.empty()) return;
  const TResultContainer image = *stepInput.findByType(1).front();
  RclHolder candidates;
  candidates.addCopies(chosen);
  for (auto* c : candidates.getAll()) {
    c->page_idx = image.page_idx;
    c->list_idx = image.list_idx;
  }
  recPass.setPresetCandidates(candidates);
}

bool ProcMgrDefault::checkVds() {
  if (!common::modularity::isModuleCommandAvailable(12519)) return false;
  RclHolder input;
  input.addReferencesFromList(&page_.list());
  input.addMissingFromList(&frame_.list());
  bool seal = false;
  for (auto* c : input.findByType(5))
    if (c->buffer != nullptr && rclhelp::hasVdsNcBarcode(reinterpret_cast<const TDocBarCodeInfo*>(c->buffer))) seal = true;
  if (!seal) return false;
  const auto answer = support::callModule(12519, &input.list(), nullptr, false);
  if (answer.code != 0 || answer.list == nullptr) return false;
  removeFromOutput(kChipTypes);
  for (uint32_t i = 0; i < answer.list->Count; ++i) {
    const TResultContainer& c = answer.list->List[i];
    if (c.result_type != 104) continue;
    if (c.buffer == nullptr || c.buf_length < 4 || *reinterpret_cast<const int32_t*>(c.buffer) == 0) return false;
    // A copy, not a reference: the chip module's list is its own only until
    // its next command, and the output holder keeps the document's results.
    output_.addCopy(c);
    return true;
  }
  return false;
}

int ProcMgrDefault::runFramePipeline(FrameRequest& r, bool& finished, bool& direct) {
  TAVRIN_FUNCTION_SCOPE_NAMED("ProcMgrDefault::runFramePipeline");
  Json::Value& pp = r.request["processParam"];
  ProcessParams& params = r.params;
  const bool still = r.command == cmd::kProcessImage;
  bool video = !still;
  bool handled = false;
  int result = 0;
  RclHolder stepInput;
  RclHolder sourceImages;
  RclHolder portrait;
  startOverallTimer(timers_);

  // Still frames of a full-authenticity torch set that is not complete wait.
  if (still && scenario_ == 15 && torch_.list().Count + r.holder.list().Count < 4) {
    for (auto* c : r.holder.findByType(1))
      if (c->XML_buffer == nullptr && c->XML_length == 1) return 0;
  }
  fs_.log(lvl::Info, "request json: {}", r.text.substr(0, 2000));
  fs_.log(lvl::Info, "current page index: {}, frame index: {}", pageIndex_, frameIndex_);
  ++frameIndex_;

  int32_t livenessRequested = 0;
  initDocLivenessParams(r.holder, pp, params, livenessRequested);
  const bool livenessVideo = livenessRequested != 0 && r.holder.hasRawImageOfLight(0x4000006);
  bool qualityChecks = !livenessVideo;

  if (scenario_ == 14 || scenario_ == 19 || scenario_ == 20 || scenario_ == 21) {
    direct = true;
    return runDirectScenario(r, r.command, r.command != cmd::kProcessImage);
  }
  if (pp.isMember("forceDocFormat") && !frame_.hasType(95)) {
    rclhelp::setDocFormat(r.holder, std::as_const(pp)["forceDocFormat"].asInt());
  }
  r.rewrite();
  if ((params.scenarioFlags == 0 && !params.doLex) || processingFinished_) return 3;

  resetFrame();
  if (still) {
    // The request's chip data went into the document as it came (the
    // request preparation): through the frame and the page it would reach
    // the document a second time. The steps still read it from the request.
    for (auto* c : r.holder.getAll())
      if (c->result_type != 1 && c->result_type != 16 &&
          std::find(kChipTypes.begin(), kChipTypes.end(), c->result_type) == kChipTypes.end())
        frame_.add(*c);
  } else {
    for (uint32_t type : {35u, 32u}) {
      if (!r.holder.hasType(type)) continue;
      removeFromOutput({type});
      output_.addCopies(r.holder.findByType(type));
      r.holder.removeByType(type);
    }
    // Only a frame that brings image input parameters replaces the
    // document's: a later frame without them keeps those of an earlier one.
    if (r.holder.hasType(111)) {
      removeFromOutput({111});
      output_.addCopies(r.holder.findByType(111));
    }
  }
  recPass.clearPresetCandidates();
  // A number the database writes unsigned names its document too.
  if (const auto forced = rclhelp::jsonToNamedDocumentId(std::as_const(pp)["forceDocID"]))
    recPass.presetDocumentId(*forced, static_cast<uint32_t>(pageIndex_));
  const auto size = frameSize(r.holder);
  if ((params.scenarioFlags & scenario_flags::kDetect) == 0) {
    rclhelp::addWhiteGrayImages(r.holder);
  }
  if ((params.scenarioFlags & scenario_flags::kFaceDetection) != 0 && !r.holder.hasType(97) && still) {
    // The module detects the faces of a still image that the host sent no
    // boxes for, also without one-shot identification: the portrait checks
    // and the live-portrait crop read its detections.
    rebuildStepInput(stepInput, &r.holder.list());
    if (!faceDetector.addFacesFromMetadata(size.first, size.second, r.request, &stepInput.list(), frame_,
                                           static_cast<uint32_t>(pageIndex_)) &&
        faceDetector.needsProcessing(params, &stepInput.list()))
      faceDetector.Detect(&stepInput.list(), frame_);
  }
  bool laterPage = false;
  {
    const int32_t known = rclhelp::getFirstChosenDocumentId(output_);
    if (known != 0 && known != 643060834 && expectedDocuments_.empty() && scenario_ != 12 && pageIndex_ > 0 &&
        !rclhelp::getProcessParamsFromList(&r.holder.list()).empty())
      laterPage = true;
  }
  std::vector<int32_t> expected = documentIds_;
  if (expected.empty()) expected = expectedDocuments_;
  if (expected.empty()) expected = params.documentIdList;
  if (!expected.empty() && scenario_ != 1 && scenario_ != 7 && scenario_ != 6 && scenario_ != 8) {
    rclhelp::addMainDocumentInfo(expected, frame_);
    if (!mrzDetector.isDone() && !rclhelp::hasMrzByDescription(expected, true)) mrzDetector.setDone(true);
  }
  rebuildStepInput(stepInput, &r.holder.list());
  if (extBarcodeReader.needsProcessing(params, &r.holder.list())) {
    if (extBarcodeReader.Process(&r.holder.list(), frame_) == 0) rebuildStepInput(stepInput, &r.holder.list());
  }
  if (livenessRequested == 0) holoCheck.setDone(true);
  if (!rclhelp::jsonMemberAsBool(pp, "mrzDetect", true) || livenessVideo || mrzSeen_ || noMrzPage_ != 0 || mrzDetector.isPageDone())
    mrzDetector.setDone(true);
  if (livenessVideo) startTimer(timers_, kTimerLiveness);

  // The detected portrait for a one-shot identification.
  if (!isFinishedNow(params, false) && r.received == cmd::kProcessImage && !r.holder.hasType(32) &&
      params.isOptionEnabled(28) && params.isOptionEnabled(27)) {
    rebuildStepInput(stepInput, &r.holder.list());
    graphicFieldCropper.CropDetectedPortrait(&stepInput.list(), portrait);
  }

  // A still page is read for its MRZ before its document is located, as a
  // host's page is on the library's own road: the location then takes the
  // MRZ into account (the document grown to hold all of it, its format and
  // its turn), the crop carries the MRZ's rectangles into the document's
  // geometry, and an MRZ that a wrong outline would cut away stays read.
  // When the whole page yields no MRZ, the document's crop is read as before.
  // The scenarios content with the MRZ or the location alone (MrzOrLocate,
  // MrzOrOcr, MrzOrBarcodeOrOcr) read the MRZ beside the location as they
  // did: read first, the MRZ would end them before the location.
  if (still && scenario_ != 7 && scenario_ != 9 && scenario_ != 10 &&
      (params.scenarioFlags & scenario_flags::kMrz) != 0 && !mrzDetector.isDone() &&
      !output_.hasType(3) && !frame_.hasType(3) && (params.processParamDisable & scenario_flags::kMrz) == 0 &&
      !isFinishedNow(params, false) && locator.needsProcessing(params, &stepInput.list()) &&
      !stepInput.hasType(85)) {
    rebuildStepInput(stepInput, &r.holder.list());
    TMrzDetector::ReadMrzWithDetector(mrzDetector, r.command, stepInput, frame_, true);
    r.holder.removeByTypes(kMrzTypes);
    if (!frame_.hasType(3)) {
      frame_.removeByTypes(kMrzTypes);
      mrzDetector.clearDoneFlags();
    }
    rebuildStepInput(stepInput, &r.holder.list());
  }

  // Document location.
  if (isFinishedNow(params, false)) {
    updateWorkDpi(r.request, r.holder, false);
  } else if (locator.needsProcessing(params, &stepInput.list())) {
    rebuildStepInput(stepInput, &r.holder.list());
    if (stepInput.hasType(85)) {
      locator.setDone(true);
    } else {
      if (livenessVideo) {
        // The series count belongs to the request's own location settings
        // (its top-level "boundsParam"), which the locator's series reads;
        // the side filter is a processing parameter of the locator.
        Json::Value& bounds = r.request["boundsParam"];
        if (!bounds.isObject()) bounds = Json::Value(Json::objectValue);
        bounds["processImageCountMax"] = 0;
        pp["doublePageSpread"] = true;
        if (!pp.isMember("distFromBorderMax")) pp["distFromBorderMax"] = -0.1;
        if (rclhelp::jsonValueByPath(pp, "boundsParam|distFromBorderMax").isNull())
          rclhelp::jsonObjectMember(pp, "boundsParam")["kSideFilterMin"] = 0.45;
        r.rewrite();
      }
      result = locator.FindDocumentLocation(r.command, scenario_, stepInput, frame_, r.text);
      // The picture the page was found in goes to the document in place of
      // the one an earlier frame of the page left there: added beside it,
      // every located frame or still image of the page would leave one more.
      const auto uncropped = frame_.findByType(16);
      if (!uncropped.empty()) {
        std::vector<TResultContainer*> earlier;
        for (TResultContainer* c : output_.findByType(16))
          if (const uint8_t* buffer = c->buffer; pageUncroppedInDocument_.count(buffer) != 0) earlier.push_back(c);
        release(output_, earlier);
        std::set<const uint8_t*> before;
        // A record's pointer sits at a 4-byte place: it is read out before use.
        for (const TResultContainer* c : output_.getAll())
          if (const uint8_t* buffer = c->buffer; buffer != nullptr) before.insert(buffer);
        output_.addCopies(uncropped);
        pageUncroppedInDocument_.clear();
        for (const TResultContainer* c : output_.findByType(16))
          if (const uint8_t* buffer = c->buffer; before.count(buffer) == 0) pageUncroppedInDocument_.insert(buffer);
      }
      if (scenario_ == 8 && hasPositionFlagged(frame_, 2)) rclhelp::removePositionsWithoutStatusFlag(frame_);
      if (result == 0) {
        alignPdfPages(frame_);
        if (!rclhelp::hasValidDeviceType(frame_)) updateWorkDpi(r.request, r.holder, true);
      }
      // A type chosen while locating ends MRZ searching only when that type
      // carries no MRZ: the MRZ of a type that has one is still to be read.
      if (frame_.hasType(9) && !rclhelp::hasMrzByDescription({rclhelp::getFirstChosenDocumentId(frame_)}, true))
        mrzDetector.setDone(true);
    }
  } else {
    updateWorkDpi(r.request, r.holder, false);
  }
  if (scenario_ == 1 || !hasPositionFlagged(frame_, 8) || livenessVideo) {
    const uint32_t page = frame_.findByType(9).empty() ? 0 : frame_.findByType(9).front()->page_idx;
    for (auto* c : frame_.findByType(97)) c->page_idx = page;
  } else {
    TFaceDetector::dropMultiPageDetections(frame_);
    TFaceDetector::dropMultiPageDetections(page_);
  }
  rebuildStepInput(stepInput, &r.holder.list());
  frameFocus_ = 1;

  // Crop.
  if (locator.isDone() && params.isOptionEnabled(15)) {
    handled = true;
    manualCrop_ = true;
    rclhelp::logRclContents(fs_, frame_);
  } else {
    const bool finishedNow = isFinishedNow(params, false);
    if (!finishedNow && !mrzDetector.needsProcessing(params, &stepInput.list()) &&
        !recPass.needsProcessing(params, &stepInput.list()) && !imSegger.needsProcessing(params, &stepInput.list()) &&
        !barcodes.needsProcessing(params, &stepInput.list())) {
      frame_.removeByTypeAndLight(1, 0x2000000);
      rebuildStepInput(stepInput, &r.holder.list());
    }
    // A page whose type was recognised while locating comes back cut: the
    // output resolution step put its crops in the frame and marked it
    // located. Cutting those crops again by the scene's corners would lose
    // the page.
    const bool cutWhileLocating = locator.isLocated() && frame_.hasType(1);
    if (locator.needsCrop(params, &stepInput.list()) && !documentLocated_ && !cutWhileLocating) {
      fs_.log(lvl::Info, "boundLocator.NeedCrop");
      RclHolder crop;
      if (torch_.list().Count == 0) {
        int32_t w = 0, h = 0;
        locator.cropDocument(stepInput, crop, 0.0f, w, h);
        if (rclhelp::jsonMemberAsBool(pp, "integralImage", false)) {
          crop.addReferencesFromList(&page_.list());
          if (updateIntegralImage(crop, integral_) == 0 && !integral_.image.empty()) {
            const auto raws = crop.findByType(1);
            const uint32_t page = raws.empty() ? 0 : raws.front()->page_idx;
            // The kept picture takes the crop's resolution, which the later
            // steps measure the document by.
            const auto [xppm, yppm] = integralImageResolution(crop, integral_.image);
            crop.removeByType(1);
            auto* raw = new TRawImageContainer(rawImageFromMat(integral_.image, xppm, yppm));
            TResultContainer c{};
            c.result_type = 1;
            c.light = 6;
            c.buf_length = sizeof(TRawImageContainer);
            c.buffer = reinterpret_cast<uint8_t*>(raw);
            c.page_idx = page;
            crop.addOwned(c);
          }
        }
      } else {
        r.holder.addReferencesFromList(&torch_.list());
        rebuildStepInput(stepInput, &r.holder.list());
        stepInput.removeByTypeAndLight(1, 0x2000000);
        stepInput.removeByTypes({16, 114});
        cropImagesFromTorch(stepInput, crop, conditions_, std::as_const(pp)["imageInputParam"]);
        if (r.received == cmd::kProcessFrame && pageIndex_ == 0) frame_.removeByType(98);
      }
      rclhelp::addWhiteGrayImages(crop);
      sourceImages.addReferences(r.holder.findByType(1));
      if (crop.hasType(85)) frame_.removeByType(85);
      RclHolder moved;
      moved.addCopies(crop.findByTypes({1, 85}));
      moved.transferOwnershipTo(frame_);
      alignLivenessDataPages(frame_);
      alignBarcodePages(frame_);
      documentLocated_ = locator.isLocated();
      rebuildStepInput(stepInput, &r.holder.list());
    }
    rclhelp::logRclContents(fs_, frame_);
    handled = false;
    if (frame_.hasType(85)) estimateResolutionFromDocFormat(frame_);
  }

  // Image quality and focus.
  if (qualityChecks && !handled && locator.needsCrop(params, &stepInput.list())) {
    startFirstDetectTimer(timers_);
    imageQuality.runFrameChecks(&stepInput.list(), frame_, r.text, scenario_ == 16);
    if (scenario_ == 16 && !rclhelp::jsonMemberAsBool(pp, "returnUncroppedImage", false)) {
      stepInput.removeByType(16);
      r.holder.removeByType(16);
    }
    if (!params.isOptionEnabled(11)) {
      frameFocus_ = rclhelp::isImageFocusPassed(frame_) ? 1 : 0;
      if (frameFocus_ == 0) {
        locator.ownHolder().clear();
        locator.setLocated(false);
        documentLocated_ = false;
        frame_.removeByType(9);
        fs_.log(lvl::Info, "imageQualityResult: block candidate by focus status");
        handled = true;
      }
    }
    rebuildStepInput(stepInput, &r.holder.list());
  }
  if (locator.isLocated() && scenario_ != 1 && hasPositionFlagged(frame_, 8)) ++locatedFrames_;

  // MRZ and CAN.
  const bool mrzFlag = (params.scenarioFlags & scenario_flags::kMrz) != 0;
  if ((mrzFlag && (mrzSeen_ || livenessVideo || mrzDetector.isPageDone())) ||
      (params.processParamDisable & scenario_flags::kMrz) != 0)
    mrzDetector.setDone(true);
  if (mrzFlag && !(video && frame_.hasType(3)) && !output_.hasType(3) && !mrzDetector.isDone()) {
    const bool skip = !locator.isLocated() && locator.needsProcessing(params, &stepInput.list()) &&
                      scenario_ != 7 && scenario_ != 9 && scenario_ != 10;
    if (!skip) {
      result = TMrzDetector::ReadMrzWithDetector(mrzDetector, r.command, stepInput, frame_);
      r.holder.removeByTypes(kMrzTypes);
      rebuildStepInput(stepInput, &r.holder.list());
      if (video && scenario_ == 8 && !mrzDetector.isPageDone()) mrzDetector.clearDoneFlags();
      if (!mrzDetector.isPageDone() && !canDetector.isPageDone() && params.doDetectCan &&
          rclhelp::getDocFormat(frame_, {3, 8, 9, 85, 95}) == 0) {
        TMrzDetector::ReadCanWithDetector(canDetector, &stepInput.list(), frame_);
        if (canDetector.isPageDone()) mrzDetector.setDone(true);
      }
      const int32_t limit = scenario_ == 8 ? 5 : 2;
      const bool keepRequired = scenario_ == 8 && (!params.isOptionEnabled(9) || (pageIndex_ > 0 && !output_.hasType(3)));
      if (!mrzDetector.isDone() && locatedFrames_ >= limit &&
          rclhelp::getDocFormat(frame_, {3, 8, 9, 85, 95}) != 2 && !keepRequired)
        mrzDetector.setDone(true);
    }
  }
  {
    const int32_t format = rclhelp::getDocFormat(frame_, {3, 8});
    if (format != 3) rclhelp::setDocFormat(frame_, format);
  }
  if (video && scenario_ == 8 && hasPositionFlagged(frame_, 2) && !params.isOptionEnabled(14)) {
    // Only the page of the first position without the flag 2 goes, as the
    // container helper defines it, not every such page.
    rclhelp::removePageOfPositionWithoutStatusFlag(frame_);
    releaseAll(pageImage_);
  }
  if (still && params.isOptionEnabled(23)) filterCapturedImages(frame_, &pp);

  // Document type and binding.
  rebuildStepInput(stepInput, &r.holder.list());
  bool recognised = false;
  if ((!handled || rclhelp::getFirstChosenDocumentId(frame_) != 0) && !isFinishedNow(params, false) &&
      (params.scenarioFlags & scenario_flags::kDocType) != 0 &&
      (locator.isLocated() || documentLocated_ || !params.doExtendProcessingMode) && !params.stopOnMrz &&
      mrzDetector.isDone() && !laterPage) {
    if (!stepInput.hasType(3) && page_.hasType(3)) {
      const uint32_t first = stepInput.list().Count != 0 ? stepInput.list().List[0].page_idx : 0;
      RclHolder mrz;
      mrz.addCopies(page_.findByType(3));
      for (auto* c : mrz.getAll()) c->page_idx = first;
      mrz.transferOwnershipTo(stepInput);
    }
    if (livenessVideo && stepInput.hasType(1)) handOverPageCandidates(stepInput);
    const int recognition = recPass.Recognize(r.command, &stepInput.list(), r.text, frame_);
    recognised = recPass.isFound();
    result = recognition;
    // The recognised type gives the page its physical size: its positions
    // are marked for cutting so that the output resolution step sizes and
    // cuts them from the source images, then each gets its own mark back.
    // A page cut from a torch set is left as it is: its ultraviolet picture
    // is the difference of two shots, which a new cut from the source shots
    // would replace by a raw one.
    if (frame_.hasType(85) && (scenario_ == 1 || !hasPositionFlagged(frame_, 8)) &&
        !rclhelp::hasValidDeviceType(frame_) && !frame_.hasType(46) && torch_.list().Count == 0) {
      const auto marks = markPositionsForCut(frame_);
      updateWorkDpi(r.request, sourceImages, false);
      restorePositionMarks(frame_, marks);
    }
    frame_.removeByType(98);
    // Pages beside a recognised one that show a document of their own but no
    // recognised type or MRZ: their positions are kept aside for the
    // electronic-device check, their images leave the frame.
    for (const auto& group : common::container::splitRclByListIndex(frame_)) {
      if (!group->hasType(9)) continue;
      for (uint32_t page : common::container::getPageIndicesOfList(group->list())) {
        if (group->findByTypeAndPage(85, page).empty() || !group->findByTypeAndPage(9, page).empty() ||
            !group->findByTypeAndPage(3, page).empty())
          continue;
        setAside_.addCopies(group->findByTypeAndPage(85, page));
        std::vector<TResultContainer*> drop;
        for (auto* c : frame_.findByPage(page))
          if (c->result_type == 85 || c->result_type == 1 || c->result_type == 30) drop.push_back(c);
        frame_.removeContainers(drop);
      }
    }
    if (frame_.hasType(5) || page_.hasType(5)) {
      r.holder.removeByType(5);
      auto description = frame_.findByTypes({63, 68});
      if (!description.empty()) {
        const uint32_t page = description.front()->page_idx;
        for (auto* c : frame_.findByType(5)) c->page_idx = page;
        for (auto* c : page_.findByType(5)) c->page_idx = page;
      }
    }
    if (recognition == 0 && bind.isInitialized()) {
      startTimer(timers_, kTimerFirstDocType);
      rebuildStepInput(stepInput, &r.holder.list());
      bind.Process(&stepInput.list(), frame_, stepText_);
      if (still && rclhelp::jsonMemberAsBool(pp, "updateDpiByBind", false)) updateImagesAndDpiByBindResult(&bind, frame_);
    }
    rebuildStepInput(stepInput, &r.holder.list());
  }

  // A portrait outside the document is the holder's own live portrait.
  for (auto* c : portrait.findByType(32)) {
    const auto* graphics = reinterpret_cast<const TDocGraphicsInfo*>(c->buffer);
    if (graphics == nullptr || graphics->nFields == 0 || graphics->pArrayFields == nullptr) continue;
    const TRect& rect = graphics->pArrayFields[0].FieldRect;
    const POINT centre{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    if (!rclhelp::isPointInDocument(stepInput, centre)) {
      // It replaces the document's live portrait, as a frame's own live
      // portrait does: moved in beside it, each still image of the holder
      // would leave one more.
      removeFromOutput({32});
      portrait.transferOwnershipTo(output_);
      portrait.clear();
    }
    break;
  }
  rclhelp::updateDocumentPositionResolution(frame_);

  // Text.
  const int32_t pageFormat = rclhelp::getChosenDocumentFormat(&page_.list());
  // A type the locator chose on this frame counts as recognised here: the
  // frame keeps its own document.
  if (!recognised && pageFormat == 0 && page_.hasType(9) && !frame_.hasType(9)) {
    handled = true;
    frame_.clear();
  } else if (r.received == cmd::kProcessFrame && !handled && params.isOptionEnabled(10) && recPass.isPageDone() &&
             scenario_ == 15) {
    params.setOption(12, true);
    handled = true;
  } else if (!handled && !isFinishedNow(params, false)) {
    // A still image is read also when it was not located (it may be the
    // document already), and a type the locator chose counts as recognised.
    if (imSegger.needsProcessing(params, &stepInput.list()) && (locator.isLocated() || documentLocated_ || !video) &&
        (recognised || !params.doExtendProcessingMode || frame_.hasType(9))) {
      readingText_ = true;
      result = imSegger.Process(r.command, &stepInput.list(), frame_, r.text);
      readingText_ = false;
      rebuildStepInput(stepInput, &r.holder.list());
    }
  }

  // Barcodes.
  if (scenario_ == 25 && params.isOptionEnabled(9) && (pageIndex_ == 0 || output_.hasType(5)) &&
      locatedFrames_ >= 3 && !barcodes.isDone()) {
    fs_.log(lvl::Info, "maySkipBarcodeReading: true");
    barcodes.setDone(true);
  }
  if (!handled && barcodes.needsProcessing(params, &stepInput.list()) &&
      ((scenario_ != 13 && scenario_ != 15 && scenario_ != 25) || still || recognised ||
       (scenario_ == 25 && locator.isPageDone()))) {
    if (!isFinishedNow(params, false)) {
      // The frame's barcodes (a scanner's among them, put there by the
      // external reader) go to the barcode module as owned copies: the frame
      // loses them before the module writes its own, and the copies stay
      // alive until the module has read them and they have been compared.
      const auto inputBarcodes = stepInput.findByType(5);
      const auto frameBarcodes = frame_.findByType(5);
      RclHolder kept;
      kept.addCopies(frameBarcodes);
      // The first barcode of the step input: the copy of a frame barcode,
      // else the request's own container, which the request keeps.
      const bool hadInputBarcodes = !inputBarcodes.empty();
      TResultContainer firstInput = hadInputBarcodes ? *inputBarcodes.front() : TResultContainer{};
      for (size_t i = 0; hadInputBarcodes && i < frameBarcodes.size(); ++i) {
        if (frameBarcodes[i]->buffer == firstInput.buffer) {
          firstInput = kept.list().List[i];
          break;
        }
      }
      frame_.removeByTypes({5, 19, 18});
      rebuildStepInput(stepInput, &r.holder.list());
      RclHolder barcodeHolder;
      barcodeHolder.addReferencesFrom(kept);
      barcodeHolder.addReferencesFromList(&stepInput.list());
      barcodeHolder.addMissingFromList(&page_.list());
      result = barcodes.Process(r.command, &barcodeHolder.list(), frame_, r.text);
      if (hadInputBarcodes && barcodes.isPageDone() && barcodes.isDone() && frame_.hasType(5)) {
        const TResultContainer* firstFrame = frame_.findByType(5).front();
        if (firstInput.page_idx == firstFrame->page_idx || isSameBarcode(firstInput, *firstFrame)) {
          for (auto* c : r.holder.findByType(5)) {
            if (c->buffer == firstInput.buffer) {
              r.holder.remove(*c);
              break;
            }
          }
        }
      }
      rebuildStepInput(stepInput, &r.holder.list());
      if (video && scenario_ == 25 && !barcodes.isPageDone()) barcodes.clearDoneFlags();
    }
    if (codeConverter.needsProcessing(params, &stepInput.list()) || !codeConverter.isFinished(params)) {
      const std::string copy = r.text;
      codeConverter.Process(&stepInput.list(), copy, frame_);
      if (page_.hasType(20)) {
        for (auto* c : frame_.findByType(20)) rclhelp::mergeAuthenticityContainer(page_, c);
      }
      rebuildStepInput(stepInput, &r.holder.list());
    }
  }

  // A new document on the page.
  if (frame_.hasType(9) && !page_.hasType(9)) {
    page_.clear();
    releaseAll(pageImage_);
  }
  if (frame_.hasType(3) && page_.hasType(3)) {
    const uint32_t pageMrz = page_.findByType(3).front()->page_idx;
    if (pageMrz != frame_.findByType(3).front()->page_idx) {
      release(pageImage_, pageImage_.findByPage(pageMrz));
      page_.removeContainers(page_.findByPage(pageMrz));
    }
  }
  if (params.isOptionEnabled(25)) checkVds();

  // Page images.
  updateImagesPerPage(r, qualityChecks);

  // Finish state.
  const bool onlyTextLeft = r.received == cmd::kProcessFrame &&
                            scenario::onlyPartsMissing({18, 17, 15}, scenario_, params, steps_);
  finished = rclhelp::isProcMgrFinished();
  if (r.received == cmd::kProcessFrame && finished && !onlyTextLeft && livenessRequested != 0 &&
      scenario::onlyPartsMissing({8, 18, 17, 15}, scenario_, params, steps_)) {
    startTimer(timers_, kTimerLiveness);
    finished = rclhelp::isProcMgrFinished();
    imSegger.setDone(true);
  }

  // Photo position and graphics.
  if ((params.scenarioFlags & scenario_flags::kAuthenticity) != 0) {
    rebuildStepInput(stepInput, &page_.list());
    if (fieldPosCorrector.needsProcessing(params, &stepInput.list()) && (still || finished || onlyTextLeft)) {
      stepInput.removeByType(99);
      fieldPosCorrector.Process(&stepInput.list(), frame_);
    }
  }
  if ((params.scenarioFlags & scenario_flags::kGraphics) != 0) {
    const bool finishTest = isFinishedNow(params, false);
    // The face lists go first: the step input refers to the page's
    // containers, and a list removed after it was built would leave the
    // input pointing at freed records.
    if (qualityChecks) {
      page_.removeByType(97);
      frame_.removeByType(97);
    }
    rebuildStepInput(stepInput, &page_.list());
    if (graphicFieldCropper.needsProcessing(params, &stepInput.list()) &&
        (finishTest || still || finished || onlyTextLeft)) {
      // No faces are detected again on the page's images for the cropper: it
      // cuts the portrait where the description places it, and a page that
      // shows no face (a card's back) keeps the default portrait zone.
      stepInput.removeByTypes({1, 70});
      stepInput.addReferencesFromList(&pageImage_.list());
      graphicFieldCropper.Process(&stepInput.list(), r.text, frame_);
    }
  }
  if (std::as_const(r.request)["test"].isObject() &&
      rclhelp::jsonMemberAsBool(std::as_const(r.request)["test"], "isLastFrame", false)) {
    forceTimeout(timers_);
    finished = true;
  }

  // Authenticity filters, liveness and authenticity.
  bool authDue = !handled && scenario_ == 15 && !authenticity.isDone() && (still || onlyTextLeft);
  if (authDue || livenessRequested != 0) {
    RclHolder filter;
    filter.addReferencesFromList(&page_.list());
    filter.addMissingFromList(&frame_.list());
    if (rclhelp::jsonMemberAsBool(pp, "checkAuth", true) && pp.isMember("checkAuthFilter") &&
        !checkAuthParamFilter(filter, std::as_const(pp)["checkAuthFilter"])) {
      pp["checkAuth"] = false;
      pp["processAuth"] = 0;
      params.setProcessAuth(0);
      livenessRequested = 0;
      holoCheck.setDone(true);
      authenticity.setDone(true);
      fs_.log(lvl::Info, "All authenticity checks disabled by checkAuthFilter");
      authDue = false;
    }
    if (livenessRequested != 0 && !checkLivenessAuthFilters(filter, pp)) {
      livenessRequested = 0;
      if (std::as_const(pp)["processAuth"].isIntegral())
        pp["processAuth"] =
            static_cast<Json::UInt64>(std::as_const(pp)["processAuth"].asUInt64() & ~uint64_t{0x200000});
      params.setProcessAuth(params.processAuth & ~uint64_t{0x200000});
      pp["authParams"]["checkLiveness"] = false;
      params.setOption(29, false);
    }
    r.rewrite();
    if (livenessRequested != 0 && (onlyTextLeft || finished || livenessVideo ||
                                   rclhelp::jsonMemberAsBool(pp, "forceHologramCapture", false) || frame_.hasType(42))) {
      if (frame_.hasType(42)) {
        // Liveness data brought by the request (a collected package) is
        // checked again as a patch; the video frame run is for live frames.
        RclHolder liveInput;
        liveInput.addReferencesFromList(&page_.list());
        liveInput.addMissingFromList(&frame_.list());
        holoCheck.processPatch(&liveInput.list(), r.text, frame_);
      } else {
        runLivenessCheck(r.request, r.holder);
      }
    }
  }
  if (authDue) {
    if (livenessRequested != 0 && !pp.empty()) {
      fs_.log(lvl::Info, "frame auth status: {}, page auth status: {}", rclhelp::getDAuthenticity(frame_),
              rclhelp::getDAuthenticity(page_));
      runCheckElectronicDevice(r.request, frame_, setAside_);
    }
    if (rclhelp::jsonMemberAsBool(conditions_, "unsuitableConditions", false) || rclhelp::jsonMemberAsBool(conditions_, "lightBackground", false) ||
        rclhelp::jsonMemberAsBool(conditions_, "whiteUVBadDiff", false)) {
      // The ultraviolet check is answered by the conditions that prevented it.
      addUnsuitableConditionsResult(conditions_, frame_);
      authenticity.setDone(true);
      rebuildStepInput(stepInput, &r.holder.list());
    } else {
      RclHolder authInput;
      authInput.addReferencesFromList(&frame_.list());
      authInput.addMissingFromList(&page_.list());
      if (!authInput.hasType(114)) authInput.addReferences(r.holder.findByType(114));
      imageQuality.addImageQaDocOcclusionResult(r.request, authInput, frame_);
      if (authenticity.needsProcessing(params, &authInput.list())) {
        // The infrared reading is for the authenticity step: it replaces the
        // MRZ of the authenticity input (the frame's and the page's
        // containers, by reference), which that step reads. The page keeps
        // the MRZ it reports. Replacing the page's records instead would free
        // containers the input refers to, and the frame's MRZ, which the
        // input takes first, would still hide the new one from the step.
        updateMrzFromIr(authInput, r.text, mrzDetector);
        result = authenticity.Process(&authInput.list(), r.text, page_);
        if (rclhelp::jsonMemberAsBool(conditions_, "dullPaperDetected", false)) markDullPaper(page_);
      }
    }
  } else {
    rebuildStepInput(stepInput, &r.holder.list());
  }
  // Any "manualCrop" lets the flip routine decide, and it flips only when the
  // option map holds manualCrop. The map takes a boolean only, as the manual
  // crop itself and every other reading of that switch do: a request with
  // "manualCrop": 1 made no manual crop, so it has nothing to flip.
  if (pp.isMember("manualCrop") && params.doFlipYAxis && size.second != 0)
    flipDocumentPositionsY(stepInput, size.first, size.second, params);
  return result;
}

void ProcMgrDefault::updateImagesPerPage(FrameRequest& r, bool qualityChecks) {
  TAVRIN_FUNCTION_SCOPE_NAMED("ProcMgrDefault::updateImagesPerPage");
  const int32_t newStep = getProcessStep();
  if (qualityChecks && newStep >= processStep_) {
    fs_.log(lvl::Info, "processStep: {}, processStepNew: {}", processStep_, newStep);
    const int32_t previous = processStep_;
    processStep_ = newStep;
    release(pageImage_, pageImage_.findByType(16));
    if (r.command == cmd::kProcessFrame && previous < 4 && newStep == 4) {
      fs_.log(lvl::Info, "reset m_resultPageImage");
      releaseAll(pageImage_);
    }
    pageImage_.addReferences(r.holder.findByType(16));
    if (!frame_.hasType(1)) frame_.addReferences(r.holder.findByType(1));
    for (uint32_t page : common::container::getPageIndices(frame_.findByType(1))) {
      if (!pageImage_.findByTypeAndPage(9, page).empty() && frame_.findByTypeAndPage(9, page).empty()) continue;
      std::vector<TResultContainer*> old;
      for (auto* c : pageImage_.findByPage(page))
        if ((c->result_type == 1 && c->light != 0x2000000) || c->result_type == 70) old.push_back(c);
      release(pageImage_, old);
      // The records by value: each move or removal shifts the frame's
      // records, so pointers taken before would name their neighbours.
      std::vector<TResultContainer> moving;
      for (auto* c : frame_.findByPage(page))
        if ((c->result_type == 1 && c->light != 0x2000000) || c->result_type == 70) moving.push_back(*c);
      for (const TResultContainer& c : moving) {
        fs_.log(lvl::Info, "Update image for current page");
        if (frame_.isOwned(c)) {
          frame_.moveContainerTo(pageImage_, c);
        } else {
          pageImage_.addCopy(c);
          frame_.remove(c);
        }
      }
    }
    if (r.command == cmd::kProcessFrame &&
        common::container::getPageIndicesOfList(pageImage_.list()).size() >= 2 && frame_.findByTypeAndPage(85, 0).empty()) {
      release(pageImage_, pageImage_.findByTypeAndPage(1, 0));
      if (pageImage_.list().Count == 0) fs_.log(lvl::Info, "m_resultPageImage empty after filter");
    }
  } else {
    fs_.log(lvl::Info, "Skip update image for current page");
  }
  const auto uncropped = pageImage_.findByType(16);
  const auto raws = pageImage_.findByType(1);
  if (uncropped.size() == 1 && !raws.empty()) uncropped.front()->page_idx = raws.front()->page_idx;
  if (pageImage_.list().Count == 0) {
    if ((r.params.scenarioFlags & scenario_flags::kImages) != 0 && !frame_.hasType(1))
      frame_.addCopies(r.holder.findByType(1));
  } else {
    if (qualityChecks) {
      frame_.removeByTypes({70, 1, 16});
      page_.removeByTypes({70, 1, 16});
      page_.addReferencesFromList(&pageImage_.list());
    }
    fs_.log(lvl::Info, "add {} images from m_resultPageImage to m_resultPageCL", pageImage_.list().Count);
  }
}

}  // namespace procmgrdefault

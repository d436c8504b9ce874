// Document liveness parameters and filters, the hologram liveness run, the
// screen verdict of a page, torch-set cropping, captured-image filtering and
// the output resolution of the frame images.
#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <utility>

#include "common/log/function_scope.h"
#include "procmgr/imagemanipulation/Lightness.h"
#include "procmgr/imagemanipulation/UvDiff.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/container_helpers.h"
#include "procmgr/container_queries.h"
#include "procmgr/defaultmgr/ProcMgrDefault.h"
#include "procmgr/helpers/authenticity_merge.h"
#include "procmgr/helpers/description_helpers.h"
#include "procmgr/helpers/format_helpers.h"
#include "procmgr/helpers/document_positions.h"
#include "procmgr/helpers/result_building.h"
#include "procmgr/json_utils.h"
#include "procmgr/position_helpers.h"
#include "procmgr/scenario/AuthParams.h"
#include "procmgr/scenario/Scenario.h"
#include "procmgr/steps/StepSupport.h"
#include "results/records/authenticity_records.h"
#include "results/records/candidate_records.h"

namespace procmgrdefault {

namespace lvl = common::log::level;
using namespace processmanagerdefault;

namespace {

constexpr uint32_t kWhiteGray = 0x2000000;

Json::Value livenessSet(bool x) {
  Json::Value v(Json::objectValue);
  v["checkOVI"] = x;
  v["checkMLI"] = x;
  v["checkHolo"] = x;
  v["checkDynaprint"] = x;
  v["checkGeometry"] = x;
  v["checkED"] = true;
  v["deepAnalysis"] = true;
  return v;
}

int32_t checkResultOfContainer(const TResultContainer& c, uint32_t checkType) {
  const auto* list = reinterpret_cast<const TImageQualityCheckList*>(c.buffer);
  for (uint32_t i = 0; list != nullptr && list->List != nullptr && i < list->Count; ++i)
    if (list->List[i] != nullptr && list->List[i]->type == checkType) return list->List[i]->result;
  return 2;
}

// A crop is a new picture without the shot's exposure index: the k-th crop
// of a light and list takes the exposure of the k-th shot of that light and
// list, so that the torch shots stay apart from the white one.
void keepExposures(RclHolder& shots, RclHolder& crops) {
  std::map<std::pair<uint32_t, uint32_t>, size_t> used;
  for (auto* crop : crops.findByType(1)) {
    if (crop->XML_buffer != nullptr) continue;
    size_t& k = used[{crop->light, crop->list_idx}];
    size_t seen = 0;
    for (auto* shot : shots.findByType(1)) {
      if (shot->light != crop->light || shot->list_idx != crop->list_idx) continue;
      if (seen++ != k) continue;
      if (shot->XML_buffer == nullptr) crop->XML_length = shot->XML_length;
      break;
    }
    ++k;
  }
}

}  // namespace

bool checkLivenessAuthFilters(RclHolder& holder, Json::Value& processParam) {
  TAVRIN_FUNCTION_SCOPE_NAMED("checkLivenessAuthFilters");
  if (!rclhelp::jsonMemberAsBool(processParam, "checkAuth", true)) {
    fs_.log(lvl::Info, "checkLiveness disabled by checkAuth");
    return false;
  }
  // A mistyped member reads as an absent one, as every processing parameter.
  const Json::Value& read = processParam;
  if (!read.isObject() || !read["authParams"].isObject()) return true;
  Json::Value& authParams = processParam["authParams"];
  if (authParams.isMember("checkLivenessFilter"))
    authParams["checkLiveness"] = checkAuthParamFilter(holder, std::as_const(authParams)["checkLivenessFilter"]);
  if (!rclhelp::jsonMemberAsBool(authParams, "checkLiveness", true)) {
    fs_.log(lvl::Info, "checkLiveness disabled by filterss");
    return false;
  }
  if (!read["authParams"]["livenessParams"].isObject()) return true;
  Json::Value& liveness = authParams["livenessParams"];
  bool answer = false;
  for (const char* name : {"checkOVI", "checkMLI", "checkDynaprint", "checkGeometry", "checkHolo", "checkED",
                           "deepAnalysis", "checkBlackAndWhiteCopy"}) {
    if (!rclhelp::jsonMemberAsBool(liveness, name, true)) continue;
    const std::string filter = std::string(name) + "Filter";
    if (liveness.isMember(filter)) {
      const bool pass = checkAuthParamFilter(holder, std::as_const(liveness)[filter]);
      liveness[name] = pass;
      if (pass) {
        fs_.log(lvl::Info, "{} approved by filter", name);
        answer = true;
      } else {
        fs_.log(lvl::Info, "{} disabled by filter", name);
      }
    } else {
      answer = true;
    }
  }
  return answer;
}

void ProcMgrDefault::initDocLivenessParams(RclHolder& request, Json::Value& pp, ProcessParams& params,
                                           int32_t& flag) {
  TAVRIN_FUNCTION_SCOPE_NAMED("ProcMgrDefault::initDocLivenessParams");
  flag = 0;
  if (!pp.isObject()) pp = Json::Value(Json::objectValue);
  const std::string original =
      std::as_const(pp)["scenarioOriginal"].isString() ? std::as_const(pp)["scenarioOriginal"].asString() : "";
  if (scenario_ != 15 && original == "CreditCard") {
    holoCheck.setDone(true);
    fs_.log(lvl::Info, "CreditCard scenario. Liveness disabled");
    return;
  }
  if (scenario_ != 15) {
    const Json::Value& package = rclhelp::jsonValueByPath(pp, "backendProcessing|makeDataForPackage");
    if (!package.isNull()) {
      if (rclhelp::jsonMemberAsBool(package, "forceCapture", false)) {
        fs_.log(lvl::Info, "forceCapture mode enabled");
        Json::Value set(Json::objectValue);
        set["checkOVI"] = true;
        set["checkMLI"] = true;
        set["checkHolo"] = true;
        set["checkDynaprint"] = true;
        set["checkGeometry"] = true;
        set["checkED"] = false;
        set["deepAnalysis"] = false;
        Json::Value authParams(Json::objectValue);
        authParams["livenessParams"] = set;
        pp["authParams"] = authParams;
        pp["returnUncroppedImage"] = true;
        flag = 1;
        params.setOption(29, true);
      } else {
        flag = 0;
      }
    }
    if (rclhelp::jsonMemberAsBool(pp, "checkHologram", false)) {
      if (rclhelp::jsonValueByPath(pp, "authParams|livenessParams").isNull()) {
        fs_.log(lvl::Info, "checkHologram mode enabled");
        Json::Value set(Json::objectValue);
        set["checkOVI"] = false;
        set["checkMLI"] = false;
        set["checkDynaprint"] = false;
        set["checkGeometry"] = false;
        set["checkHolo"] = true;
        set["checkED"] = false;
        set["deepAnalysis"] = false;
        Json::Value authParams(Json::objectValue);
        authParams["livenessParams"] = set;
        pp["authParams"] = authParams;
      }
      flag = 1;
      params.setOption(29, true);
    }
    return;
  }
  if (pp.isMember("checkHologram")) pp["checkHologram"] = false;
  if (!rclhelp::jsonMemberAsBool(pp, "checkAuth", true)) {
    fs_.log(lvl::Info, "checkAuth disable all checks");
    return;
  }
  bool still = rclhelp::jsonMemberAsBool(pp, "singleImageProcess", false);
  const bool livenessData = request.hasType(42);
  if (livenessData) still = false;
  const bool x = !still;
  if (pp.isMember("authParams") && std::as_const(pp)["authParams"].isObject()) {
    Json::Value& a = pp["authParams"];
    flag = (livenessData || rclhelp::jsonMemberAsBool(a, "checkLiveness", true)) ? 1 : 0;
    if (flag == 1 && !a.isMember("livenessParams")) {
      fs_.log(lvl::Info, "default liveness params for FullAuth, livenessParams absent");
      a["livenessParams"] = livenessSet(x);
      a["checkLiveness"] = true;
    }
    if (!still && a.isMember("livenessParams")) {
      flag = 0;
      for (const char* name :
           {"checkOVI", "checkMLI", "checkHolo", "checkDynaprint", "checkED", "deepAnalysis", "checkGeometry"})
        if (rclhelp::jsonMemberAsBool(std::as_const(a)["livenessParams"], name, true)) flag = 1;
      a["checkLiveness"] = flag == 1;
    }
  } else {
    fs_.log(lvl::Info, "default liveness params for FullAuth");
    if (pp.isMember("processAuth") && std::as_const(pp)["processAuth"].isIntegral() &&
        (std::as_const(pp)["processAuth"].asUInt64() & 0x280000u) == 0) {
      flag = 0;
      return;
    }
    Json::Value authParams(Json::objectValue);
    authParams["livenessParams"] = livenessSet(x);
    authParams["checkLiveness"] = true;
    pp["authParams"] = authParams;
    flag = 1;
  }
  if (pp.isMember("authParams"))
    params.setOption(29, rclhelp::jsonMemberAsBool(std::as_const(pp)["authParams"], "checkLiveness", true));
  fs_.log(lvl::Info, "checkLiveness: {}", flag);
}

void ProcMgrDefault::runLivenessCheck(const Json::Value& request, RclHolder& requestHolder) {
  TAVRIN_FUNCTION_SCOPE_NAMED("ProcMgrDefault::runLivenessCheck");
  if (holoCheck.isDone()) {
    fs_.log(lvl::Info, "Check already finished");
    return;
  }
  const Json::Value& pp = request["processParam"];
  const int32_t frameProfile = rclhelp::getDAuthenticity(frame_);
  const int32_t pageProfile = rclhelp::getDAuthenticity(page_);
  fs_.log(lvl::Info, "frame auth status: {}, page auth status: {}", frameProfile, pageProfile);
  const bool e = ((frameProfile | pageProfile) & 0x280000) != 0;
  Json::Value params(Json::objectValue);
  if (pp.isMember("checkHologram")) params["checkHologram"] = rclhelp::jsonMemberAsBool(pp, "checkHologram", false) && e;
  params["forceHologramCapture"] = rclhelp::jsonMemberAsBool(pp, "forceHologramCapture", false);
  const Json::Value& package = rclhelp::jsonValueByPath(pp, "backendProcessing|makeDataForPackage");
  if (!package.isNull()) params["makeDataForPackage"] = package;
  if (pp.isMember("sessionLogFolder")) params["sessionLogFolder"] = pp["sessionLogFolder"];
  bool checkLiveness = false;
  if (pp.isMember("authParams")) checkLiveness = rclhelp::jsonMemberAsBool(pp["authParams"], "checkLiveness", false);
  params["checkLiveness"] = checkLiveness && e;
  const Json::Value& livenessParams = rclhelp::jsonValueByPath(pp, "authParams|livenessParams");
  if (!livenessParams.isNull()) params["livenessParams"] = livenessParams;
  params["scenario"] = scenario::getScenarioName(scenario_);
  const bool forceCapture = rclhelp::jsonMemberAsBool(package, "forceCapture", false);
  if (!rclhelp::jsonMemberAsBool(params, "checkLiveness", false) && !rclhelp::jsonMemberAsBool(params, "checkHologram", false) &&
      !rclhelp::jsonMemberAsBool(params, "forceHologramCapture", false) && !forceCapture) {
    holoCheck.setDone(true);
    return;
  }
  if (isTimedOut(timers_)) {
    fs_.log(lvl::Info, "It's last frame - need stop by timer");
    params["lastFrame"] = true;
    if (!e && forceCapture && holoCheck.checkStatus() == 0) {
      holoCheck.setDone(true);
      return;
    }
  }
  RclHolder input;
  input.addCopiesFromList(&frame_.list());
  if (!input.hasType(1)) input.addReferences(pageImage_.findByType(1));
  if (!input.hasType(16)) input.addReferences(requestHolder.findByType(16));
  if (!input.hasType(16)) input.addReferences(pageImage_.findByType(16));
  for (uint32_t type : {63u, 97u, 30u, 70u})
    if (!input.hasType(type)) input.addReferences(page_.findByType(type));
  if (input.hasRawImageOfLight(0x4000006)) startTimer(timers_, kTimerLiveness);
  if (!rclhelp::jsonMemberAsBool(params, "lastFrame", false) && rclhelp::jsonMemberAsBool(pp, "forceHologramCapture", false))
    fs_.log(lvl::Info, "Force Hologram Capture mode");
  Json::Value stepRequest(Json::objectValue);
  stepRequest["processParam"] = params;
  if (holoCheck.process(&input.list(), page_, params) == 2) {
    fs_.log(lvl::Info, "holoCheckOnFace finish with error. Force finish document process");
    forcedFinish_ = 1;
    holoCheck.setDone(true);
  }
  if (pageImage_.list().Count != 0) frame_.removeByTypes({70, 1, 16});
  input.clear();
}

void ProcMgrDefault::runCheckElectronicDevice(const Json::Value& request, RclHolder& frame, RclHolder& setAside) {
  TAVRIN_FUNCTION_SCOPE_NAMED("ProcMgrDefault::runCheckElectronicDevice");
  RclHolder input;
  input.addReferencesFromList(&frame.list());
  input.addMissingFromList(&pageImage_.list());
  input.addMissingFromList(&setAside.list());
  const int32_t deviceType = rclhelp::getDeviceType(&input.list());
  if (input.hasType(82) && deviceType != -1) {
    fs_.log(lvl::Info, "deviceType = {}. Electronic device check disabled for devices", deviceType);
    return;
  }
  int32_t documentId = 0;
  for (auto* c : input.findByType(9))
    if (c->buffer != nullptr) {
      documentId = reinterpret_cast<const TOneCandidate*>(c->buffer)->ID;
      break;
    }
  if (documentId == 0) {
    fs_.log(lvl::Warning, "Electronic device check disabled for unknown docs");
    return;
  }
  const Json::Value& pp = request["processParam"];
  const bool strict = rclhelp::jsonMemberAsBool(pp, "strictSecurityChecks", false);
  const Json::Value& liveness = rclhelp::jsonValueByPath(pp, "authParams|livenessParams");
  const bool checkED = rclhelp::jsonMemberAsBool(liveness, "checkED", true);
  const bool checkBW = rclhelp::jsonMemberAsBool(liveness, "checkBlackAndWhiteCopy", true);
  if (!checkED && !checkBW) {
    fs_.log(lvl::Info, "Electronic device check and colornedd check disabled by authParams");
    return;
  }
  imageQuality.approveDocumentArea(input, request);
  std::vector<TResultContainer*> uncropped;
  for (auto* c : input.findByType(16))
    if (c->light == 6 && (c->XML_buffer != nullptr || c->XML_length == 0)) uncropped.push_back(c);
  for (const auto& page : common::container::splitRclByPagesOfList(input)) {
    const auto whites = page->findByTypeAndLight(1, 6);
    if (whites.empty()) continue;
    const uint32_t listIndex = whites.front()->list_idx;
    const uint32_t pageIndex = whites.front()->page_idx;
    if (!page->hasType(16))
      for (auto* c : uncropped)
        if (c->list_idx == listIndex) page->add(*c);
    TAuthenticityImageElement device{};
    device.ElementType = 40;
    device.LightIndex = 6;
    device.ElementResult = 2;
    device.ElementDiagnose = 0;
    if (!request.isNull() && request.isMember("metadata")) {
      fs_.log(lvl::Info, "run check metadata");
      imageQuality.qualityChecker().checkMetadata(request, device);
    }
    int32_t colour = 2;
    RclHolder sameList;
    for (auto* c : input.getAll())
      if (c->list_idx == listIndex) sameList.add(*c);
    // Two pages are told by the image-quality checker's routine, the one the
    // other liveness checks here share: besides the pair-page rule it reads
    // the first position's format and the image's common-side metadata, so
    // the two sides of an ID-1 or ID-2 card on one image count as two pages.
    if (imageQuality.getDocumentSideStatus(sameList, listIndex) == 0) {
      fs_.log(lvl::Info, "Two pages on image detected");
      device.ElementResult = 0;
      device.ElementDiagnose = 240;
    } else if (device.ElementResult != 0) {
      imageQuality.addImageQaDocLivenessResults(request, *page);
      const auto checks = page->findByType(30);
      colour = checks.empty() ? 2 : checkResultOfContainer(*checks.front(), 3);
      const int32_t verdict = checkED ? getOverallElectronicDeviceStatus(*page, liveness) : 2;
      if (checkED && verdict == 0) {
        fs_.log(lvl::Warning, "docLivenessIQResult = ch_Check_Error");
        device.ElementResult = 0;
        device.ElementDiagnose = 240;
      } else if (checkED && verdict == 1) {
        fs_.log(lvl::Info, "docLivenessIQResult = ch_Check_OK");
        device.ElementResult = 1;
        device.ElementDiagnose = 1;
      } else {
        fs_.log(checkED ? lvl::Error : lvl::Info, "docLivenessIQResult = ch_Check_WasNotDone");
        device.ElementResult = strict ? 0 : 2;
        device.ElementDiagnose = 2;
      }
    }
    TAuthenticityImageElement copy{};
    copy.ElementType = 53;
    copy.LightIndex = 6;
    copy.ElementResult = colour != 0 ? 1 : 0;
    copy.ElementDiagnose = colour != 0 ? 1 : 239;
    TAuthenticityCheckResult check{};
    check.Type = 0x200000;
    check.Result = 2;
    std::vector<void*> elements;
    if (checkED) elements.push_back(&device);
    if (checkBW && colour != 2) elements.push_back(&copy);
    if (elements.empty()) continue;
    check.Reserve(static_cast<int32_t>(elements.size()));
    for (void* e : elements) check.List[check.Count++] = e;
    check.UpdateResult();
    // The list is copied by its arrays' recorded counts: its array is made
    // by the record allocator, never a local.
    TAuthenticityCheckList list{0, nullptr};
    list.Add(&check);
    rclhelp::mergeAuthenticityResults(frame, &list, 20, pageIndex);
    list.Clear();
    check.Clear();
  }
  input.clear();
}

int32_t ProcMgrDefault::getOverallElectronicDeviceStatus(RclHolder& page, const Json::Value& livenessParams) {
  TAVRIN_FUNCTION_SCOPE_NAMED("ProcMgrDefault::getOverallElectronicDeviceStatus");
  const auto containers = page.findByType(30);
  if (containers.empty()) return 2;
  int32_t device = 2, screen = 2;
  const uint32_t pageIndex = containers.front()->page_idx;
  for (auto* c : containers) {
    if (c->buffer == nullptr) continue;
    device = checkResultOfContainer(*c, 100);
    if (device == 2) fs_.log(lvl::Error, "Additional liveness image quality check result is unavailable for page {}", pageIndex);
    screen = checkResultOfContainer(*c, 6);
    if (screen == 2)
      fs_.log(lvl::Info,
              "Additional liveness image quality check result is unavailable for page {} (screen capture check "
              "wasn't done).",
              pageIndex);
    if (device != 2 || screen != 2) {
      fs_.log(lvl::Info, "Additional liveness image quality check result was found for page {}", pageIndex);
      break;
    }
  }
  const bool checkED = rclhelp::jsonMemberAsBool(livenessParams, "checkED", true);
  const bool checkMoire = rclhelp::jsonMemberAsBool(livenessParams, "checkMoire", true);
  if ((checkED && device == 0) || (checkMoire && screen == 0)) return 0;
  if ((checkED && device == 2) || (checkMoire && screen == 2)) return 2;
  return 1;
}

int ProcMgrDefault::cropImagesFromTorch(RclHolder& input, RclHolder& output, Json::Value& conditions,
                                        const Json::Value& imageInputParam) {
  TAVRIN_FUNCTION_SCOPE_NAMED("ProcMgrDefault::cropImagesFromTorch");
  if (!conditions.isObject()) conditions = Json::Value(Json::objectValue);
  // The test compares the picture around the located document with the
  // document itself: it needs the input's positions beside its pictures.
  if (imagemanipulation::isLightBackground(input)) conditions["lightBackground"] = true;
  auto groups = common::container::splitRclByListIndex(input);
  std::vector<std::shared_ptr<RclHolder>> sets;
  std::vector<uint32_t> indices;
  for (const auto& g : groups) indices.push_back(g->list().Count != 0 ? g->list().List[0].list_idx : 0);
  for (size_t i = 0; i < groups.size(); ++i) {
    bool torchOfOther = false;
    for (size_t j = 0; j < groups.size(); ++j)
      if (indices[i] >= 1000 && indices[j] == indices[i] - 1000) torchOfOther = true;
    if (torchOfOther) continue;
    auto set = std::make_shared<RclHolder>();
    set->addReferencesFromList(&groups[i]->list());
    for (size_t j = 0; j < groups.size(); ++j)
      if (indices[j] == indices[i] + 1000) set->addReferencesFromList(&groups[j]->list());
    sets.push_back(set);
  }
  int code = 0;
  for (const auto& set : sets) {
    RclHolder white, infrared, torch;
    for (auto* c : set->findByType(1)) {
      const bool isWhite = c->light == 6 && (c->XML_buffer != nullptr || c->XML_length == 0);
      if (isWhite) white.add(*c);
      else torch.add(*c);
      if (c->light == 24) infrared.add(*c);
    }
    if (white.list().Count == 0) continue;
    const uint32_t w = white.list().List[0].list_idx;
    for (auto* c : set->findByType(85))
      if (c->list_idx == w) white.add(*c);
    const auto whitePositions = white.findByType(85);
    if (whitePositions.size() != 1) {
      fs_.log(lvl::Info, "detections for page 0: {} != 1", whitePositions.size());
      return 1;
    }
    RclHolder crops;
    int32_t width = 0, height = 0;
    int cropCode = locator.cropDocument(white, crops, 0.0f, width, height);
    if (cropCode != 0) fs_.log(lvl::Info, "bounds error return code: {}", cropCode);
    const TResultContainer whiteRecord = *whitePositions.front();
    const auto* o = reinterpret_cast<const TDocumentPosition*>(whiteRecord.buffer);
    const TResultContainer* nearest = nullptr;
    double best = 0;
    for (auto* c : set->findByType(85)) {
      if (c->buffer == whiteRecord.buffer || c->buffer == nullptr) continue;
      const auto* p = reinterpret_cast<const TDocumentPosition*>(c->buffer);
      const double d = std::hypot(double(p->Center.x) - o->Center.x, double(p->Center.y) - o->Center.y);
      if (nearest == nullptr || d < best) {
        nearest = c;
        best = d;
      }
    }
    RclHolder torchPosition;
    torchPosition.addCopy(nearest != nullptr ? *nearest : whiteRecord);
    auto* p = reinterpret_cast<TDocumentPosition*>(torchPosition.list().List[0].buffer);
    p->Width = o->Width;
    p->Height = o->Height;
    p->Dpi = o->Dpi;
    if (isHalfTurned(rclhelp::getPositionCorners(*o), rclhelp::getPositionCorners(*p))) {
      std::swap(p->LeftBottom, p->RightTop);
      std::swap(p->RightBottom, p->LeftTop);
    }
    RclHolder torchInput;
    torchInput.addReferencesFromList(&torch.list());
    torchInput.addCopy(whiteRecord);
    torchInput.addCopy(torchPosition.list().List[0]);
    // Only the torch images' own position is used for their crop.
    torchInput.removeContainers({torchInput.findByType(85).front()});
    RclHolder torchCrops;
    constexpr float kBorder = 0.3f;
    int32_t tw = 0, th = 0;
    cropCode = locator.cropDocument(torchInput, torchCrops, kBorder, tw, th);
    if (cropCode != 0) fs_.log(lvl::Info, "bounds error return code: {}", cropCode);
    keepExposures(torch, torchCrops);
    torchCrops.transferOwnershipTo(crops);
    fs_.log(lvl::Info, "actual addBorder value: {:.3f}", kBorder);
    for (auto* c : crops.getAll()) {
      c->page_idx = 0;
      c->list_idx = 0;
    }
    crops.removeByType(85);
    RclHolder result;
    code = imagemanipulation::replaceUVByDiff(crops, result, kBorder, imageInputParam);
    if (!result.hasRawImageOfLight(24) && infrared.list().Count != 0) {
      // Each infrared picture is cut by the position of its own list: the
      // white one's, or the torch shot's (corners named as the white's).
      RclHolder irInput;
      irInput.addReferencesFromList(&infrared.list());
      irInput.addCopy(whiteRecord);
      if (torchPosition.list().List[0].list_idx != whiteRecord.list_idx) irInput.addCopy(torchPosition.list().List[0]);
      RclHolder irCrops;
      int32_t iw = 0, ih = 0;
      locator.cropDocument(irInput, irCrops, 0.0f, iw, ih);
      result.addCopies(irCrops.findByType(1));
    }
    if (code == 2) {
      fs_.log(lvl::Info, "There are bad light conditions - too dark");
      conditions["unsuitableConditions"] = true;
    } else if (code == 4) {
      fs_.log(lvl::Info, "Weak difference between white and Uv images");
      conditions["whiteUVBadDiff"] = true;
    } else if (code == 3) {
      fs_.log(lvl::Info, "There are bad light conditions - too dark");
      conditions["dullPaperDetected"] = true;
    }
    fs_.log(lvl::Info, "UV Diff Images process finish");
    result.makeAllOwned();
    for (auto* c : result.getAll()) {
      c->page_idx = w;
      c->list_idx = w;
    }
    result.transferOwnershipTo(output);
  }
  return code;
}

void ProcMgrDefault::filterCapturedImages(RclHolder& holder, const Json::Value* processParam) {
  TAVRIN_FUNCTION_SCOPE_NAMED("filterCapturedImages");
  std::string text;
  if (processParam != nullptr) text = rclhelp::jsonToCompactString(*processParam);
  const auto answer = support::callModule(14502, &holder.list(), text.empty() ? nullptr : text.c_str());
  if (answer.text == nullptr) return;
  if (answer.list != nullptr) holder.addCopiesFromList(answer.list);
  const Json::Value verdict = rclhelp::jsonFromCString(answer.text);
  if (!verdict.isObject()) return;
  const auto rejected = [&](uint32_t light) {
    const std::string key = std::to_string(light);
    if (!verdict.isMember(key) || !verdict[key].isArray()) return false;
    for (const auto& n : verdict[key])
      if (n.isNumeric() && n.asDouble() != 0) return true;
    return false;
  };
  const auto candidates = holder.findByType(1);
  if (rejected(6)) {
    holder.removeContainers(candidates);
    return;
  }
  bool reread = false;
  std::vector<TResultContainer*> drop;
  for (auto* c : candidates) {
    if (!rejected(c->light)) continue;
    drop.push_back(c);
    if (c->light == 24) reread = true;
  }
  holder.removeContainers(drop);
  if (!reread) return;
  holder.removeByTypes({3, 7, 87, 66, 61});
  RclHolder again;
  mrzDetector.clearDoneFlags();
  TMrzDetector::ReadMrzWithDetector(mrzDetector, cmd::kProcessImage, holder, again);
  again.makeAllOwned();
  again.transferOwnershipTo(holder);
}

void addPageSourceImages(RclHolder& page, RclHolder& source, uint32_t listIndex, const std::vector<uint32_t>& lights) {
  std::vector<TResultContainer*> own, others;
  for (auto* c : source.findByType(1)) (c->list_idx == listIndex ? own : others).push_back(c);
  page.addReferences(own);
  const auto positions = page.findByType(85);
  if (positions.empty()) return;
  const TResultContainer first = *positions.front();
  std::vector<uint32_t> lists;
  for (uint32_t light : lights) {
    const bool held = std::any_of(own.begin(), own.end(), [&](const TResultContainer* c) { return c->light == light; });
    if (held) continue;
    for (auto* c : others) {
      if (c->light != light) continue;
      page.add(*c);
      if (std::find(lists.begin(), lists.end(), c->list_idx) == lists.end()) lists.push_back(c->list_idx);
    }
  }
  for (uint32_t list : lists) {
    page.addCopy(first);
    page.list().List[page.list().Count - 1].list_idx = list;
  }
}

void ProcMgrDefault::updateWorkDpi(const Json::Value& request, RclHolder& source, bool dropSource) {
  TAVRIN_FUNCTION_SCOPE_NAMED("ProcMgrDefault::updateWorkDpi");
  const Json::Value pp = request["processParam"];
  const int32_t dpiMax = pp["imageDpiOutMax"].isInt() ? pp["imageDpiOutMax"].asInt() : -1;
  const int32_t dpiMin = pp["imageDpiOutMin"].isInt() ? pp["imageDpiOutMin"].asInt() : -1;
  const int32_t ppmMax = dpiMax < 1 ? INT_MAX : dpiToPpm(dpiMax);
  const int32_t ppmMin = dpiMin < 1 ? 0 : dpiToPpm(dpiMin);
  const int32_t lower = std::min(ppmMax, ppmMin);
  const int32_t maxWidth = pp["imageOutputMaxWidth"].isInt() ? pp["imageOutputMaxWidth"].asInt() : 0;
  const int32_t maxHeight = pp["imageOutputMaxHeight"].isInt() ? pp["imageOutputMaxHeight"].asInt() : 0;
  const bool bySize = std::max(maxWidth, maxHeight) >= 1;
  const auto resize = [&](RclHolder& holder) {
    if (bySize) return rclhelp::limitDocumentOutputSize(holder, maxWidth, maxHeight);
    return rclhelp::setDocumentOutputSizeByResolution(holder, lower, ppmMax, 1024, 1920) != 0;
  };
  if (!frame_.hasType(1) && frame_.hasType(85)) {
    resize(frame_);
    return;
  }
  RclHolder recrop;
  std::vector<uint32_t> changedPages, greyPages;
  for (const auto& page : common::container::splitRclByPagesOfList(frame_)) {
    if (!page->hasType(85)) {
      if (!bySize) continue;
      rclhelp::addFullImagePositions(source, *page);
    }
    const auto positions = page->findByType(85);
    if (positions.empty()) continue;
    const uint32_t p = positions.front()->page_idx;
    const uint32_t l = positions.front()->list_idx;
    if (!page->hasType(51)) page->addReferences(source.findByType(51));
    if (!resize(*page)) continue;
    // The page is cut again in every light it shows; its grey copy of the
    // white picture is made again from the new white crop.
    std::vector<uint32_t> lights;
    bool grey = false;
    for (auto* c : page->findByType(1)) {
      if (c->light == kWhiteGray)
        grey = true;
      else if (std::find(lights.begin(), lights.end(), c->light) == lights.end())
        lights.push_back(c->light);
    }
    page->removeByType(1);
    addPageSourceImages(*page, source, l, lights);
    for (auto* c : page->getAll()) c->page_idx = p;
    const auto answer = support::callModule(519, &page->list(), nullptr, false);
    if (answer.code != 0 || answer.list == nullptr) continue;
    const uint32_t before = recrop.list().Count;
    recrop.addCopiesFromList(answer.list);
    // Each crop follows the position it was cut by; a position of known
    // physical size was cut at its own resolution.
    const bool device = rclhelp::hasValidDeviceType(*page);
    int32_t resolution = 0;
    bool cut = false;
    for (uint32_t i = before; i < recrop.list().Count; ++i) {
      TResultContainer& c = recrop.list().List[i];
      if (c.result_type == 85 && c.buffer != nullptr) {
        resolution = reinterpret_cast<const TDocumentPosition*>(c.buffer)->Dpi;
        continue;
      }
      if (c.result_type != 1 || c.buffer == nullptr) continue;
      cut = true;
      // Pictures of a light cut under another list index join the page's.
      c.list_idx = l;
      auto* raw = reinterpret_cast<TRawImageContainer*>(c.buffer);
      if (resolution > 0 && !device && raw->bmi != nullptr)
        raw->bmi->bmiHeader.biXPelsPerMeter = raw->bmi->bmiHeader.biYPelsPerMeter = resolution;
    }
    recrop.removeByType(85);
    // A page the crop gave no picture for keeps the pictures it has.
    if (!cut) continue;
    changedPages.push_back(p);
    if (grey) greyPages.push_back(p);
  }
  if (recrop.list().Count != 0) {
    for (uint32_t p : greyPages) {
      RclHolder part;
      part.addReferences(recrop.findByTypeAndPage(1, p));
      rclhelp::addWhiteGrayImages(part);
      part.moveAllTo(recrop);
    }
    for (uint32_t p : changedPages) frame_.removeContainers(frame_.findByTypeAndPage(1, p));
    // The crops are this holder's own copies: moved, not copied again.
    recrop.moveAllTo(frame_);
    support::callModule(524, &frame_.list(), nullptr, false);
  }
  if (dropSource) source.removeByType(1);
  recPass.setPresetCandidates(frame_);
  if (!(common::modularity::isModuleCommandAvailable(cmd::kIsProcessFinished) &&
        support::callModule(cmd::kIsProcessFinished, nullptr, nullptr, false).code != 0))
    locator.setLocated(true);
}

}  // namespace procmgrdefault

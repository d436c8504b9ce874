#include "procmgr/manager/ScenarioParams.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <utility>

#include "common/log/function_scope.h"
#include "common/resources/DataFiles.h"
#include "procmgr/helpers/format_helpers.h"
#include "procmgr/json_utils.h"
#include "procmgr/scenario/Scenario.h"

namespace procmgr {

namespace {
constexpr uint32_t kRawImage = 1, kPdfImagesText = 46, kOriginalResolution = 75, kDeviceType = 82;
constexpr uint32_t kWhiteHolo = 0x4000006;
constexpr int32_t kOcr = 4, kDocType = 5, kMrzOrOcr = 9, kMrzOrBarcodeOrOcr = 10, kLocateVisualAndMrzOrOcr = 11,
                  kFullProcess = 13, kId3Rus = 14, kFullAuth = 15, kRusStamp = 16, kOcrFree = 17, kIpi = 19,
                  kBorderStamp = 22, kDtc = 27, kRfid = 28;

bool boolOf(const Json::Value& object, const char* key, bool fallback) {
  if (!object.isObject() || !object.isMember(key) || !object[key].isBool()) return fallback;
  return object[key].asBool();
}
int64_t intOf(const Json::Value& object, const char* key, int64_t fallback) {
  if (!object.isObject() || !object.isMember(key) || !object[key].isInt64()) return fallback;
  return object[key].asInt64();
}

// The first int of the first device-type container with a buffer; 0 when
// there is none. The record is whole whatever its length (8 where the main
// library stores it, 0 from a host's JSON list).
int32_t deviceTypeOf(RclHolder& holder) {
  for (TResultContainer* c : holder.findByType(kDeviceType)) {
    if (c->buffer == nullptr) continue;
    int32_t value = 0;
    std::memcpy(&value, c->buffer, sizeof(value));
    return value;
  }
  return 0;
}

struct ImageInfo {
  int32_t width = 0, height = 0, ppm = 0;
};
ImageInfo firstImage(RclHolder& holder) {
  for (TResultContainer* c : holder.findByType(kRawImage)) {
    const auto* image = reinterpret_cast<const TRawImageContainer*>(c->buffer);
    if (image == nullptr || image->bmi == nullptr) continue;
    const auto& h = image->bmi->bmiHeader;
    if (h.biWidth != 0 && h.biHeight != 0) return {h.biWidth, std::abs(h.biHeight), h.biXPelsPerMeter};
  }
  return {};
}
}  // namespace

void setBoundsParams(int32_t command, Json::Value& request) {
  const Json::Value& param = std::as_const(request)["processParam"];
  Json::Value& bounds = request["boundsParam"];
  if (!bounds.isObject()) bounds = Json::Value(Json::objectValue);
  if (boolOf(param, "multiDocOnImage", false)) bounds["checkVariants"] = "multiDocs";
  if (boolOf(param, "doublePageSpread", false)) {
    if (command == 12101) {
      bounds["checkVariants"] = "basicOneBig,readyForBestProb,id3x2Series,id3x2One,id3x2Split2Series,basic";
    } else if (command == 12104) {
      bounds["checkVariants"] =
          "full,fullSplit2,basicOneBig,readyForBestProb,basicOne,id1x2Best,id3x2Best,basic,id3x2,id1x2,"
          "readyForBestProb,id3x2Split2,mrz";
      bounds["processMode"] = "BoundsMode_NoDPI_PerspectiveSlowServer";
    }
  } else if (command == 12104) {
    bounds["checkVariants"] = boolOf(param, "fastDocDetect", true) ? "full,basicOneBig,basicOne,readyForBestProb,mrz"
                                                                   : "full,basicOneBig,readyForBestProb,basic,mrz";
    bounds["processMode"] = "BoundsMode_NoDPI_PerspectiveSlowServer";
  }
  if (bounds.empty()) request.removeMember("boundsParam");
}

int32_t prepareScenarioParams(int32_t command, RclHolder& input, Json::Value& request) {
  if (command != 12101 && command != 12104) return 0;
  if (!request.isObject()) request = Json::Value(Json::objectValue);
  Json::Value& p = request["processParam"];
  if (!p.isObject()) p = Json::Value(Json::objectValue);
  if (p.isMember("scenarioOriginal")) p["scenarioOriginal"] = "";
  if (boolOf(p, "doublePageSpread", false) && boolOf(p, "integralImage", false)) p["integralImage"] = false;
  int32_t m = scenario::getRequestScenario(request);
  const bool authLiveness = boolOf(std::as_const(p)["authParams"], "checkLiveness", false);
  if ((boolOf(p, "checkHologram", false) || authLiveness) && m != kDocType && m != kOcr && m != kFullProcess &&
      m != kFullAuth) {
    if (!std::as_const(p)["authParams"].isObject()) p["authParams"] = Json::Value(Json::objectValue);
    p["authParams"]["checkLiveness"] = false;
  }
  if ((p.isMember("imageQa") && !boolOf(std::as_const(p)["imageQa"], "focusCheck", true)) ||
      boolOf(p, "disableFocusCheck", false)) {
    if (!std::as_const(p)["imageQa"].isObject()) p["imageQa"] = Json::Value(Json::objectValue);
    p["imageQa"]["colornessCheck"] = false;
  }
  setDefaultTimeouts(request, m, command);
  if (m != kIpi) checkImageResolution(input);
  if (!p.isMember("imageDpiOutMax"))
    p["imageDpiOutMax"] =
        std::as_const(p)["scenario"].isString() && std::as_const(p)["scenario"].asString() == "FullAuth" ? 1000 : 300;
  p["imageDpiOutMin"] = static_cast<Json::Int64>(std::max<int64_t>(intOf(p, "imageDpiOutMin", 200), 100));
  if (command == 12104) {
    p["disableFocusingCheck"] = true;
    if (m == kId3Rus) {
      p["scenario"] = scenario::getScenarioName(kOcr);
      m = kOcr;
    }
  }
  if (input.hasType(kPdfImagesText)) {
    p["alreadyCropped"] = true;
    if (!std::as_const(request)["recpassParam"].isObject()) request["recpassParam"] = Json::Value(Json::objectValue);
    request["recpassParam"]["lockImageProportion"] = true;
    p["documentAttributeFilter"] = "1";
  }
  switch (m) {
    case kOcr: case kDocType: case kMrzOrOcr: case kMrzOrBarcodeOrOcr: case kLocateVisualAndMrzOrOcr:
    case kFullProcess: case kFullAuth: {
      const int32_t device = deviceTypeOf(input);
      const bool isDevice = device != 0 && device != -1 && device != 0x10000004;
      if (!isDevice && !boolOf(p, "uvTorchPresent", false) && !boolOf(p, "manualCrop", false) &&
          !boolOf(p, "detectByNN", true))
        setBoundsParams(command, request);
      break;
    }
    case kRusStamp:
      p["forceDocID"] = 353160962;
      p["noGraphics"] = true;
      p["mrzDetect"] = false;
      p["disableFocusingCheck"] = true;
      break;
    case kOcrFree: {
      p["alreadyCropped"] = true;
      p["forceDocID"] = 1;
      p["mrzDetect"] = false;
      p["disableFocusingCheck"] = true;
      Json::Value& imSeg = rclhelp::jsonObjectMember(request, "imSegParam");
      Json::Value& series = rclhelp::jsonObjectMember(imSeg, "seriesProcess");
      series["minTextLenForResult"] = 5;
      series["necessaryFieldType"] = Json::Value(Json::arrayValue);
      series["necessaryFieldType"].append(50);
      series["confirmResultCount"] = 4;
      series["minProbThresholdDnn"] = 101;
      break;
    }
    case kBorderStamp:
      p["documentIdList"] = Json::Value(Json::arrayValue);
      p["documentIdList"].append(static_cast<Json::Int64>(1141119942));
      p["disableFocusingCheck"] = true;
      p["mrzDetect"] = false;
      p["noGraphics"] = true;
      break;
    case kDtc: case kRfid:
      p["doLex"] = true;
      break;
    default:
      break;
  }
  if (boolOf(p, "manualCrop", false)) p["multipageProcessing"] = false;
  const bool liveness = boolOf(std::as_const(p)["authParams"], "checkLiveness", false);
  if ((boolOf(p, "checkHologram", false) || (command != 12104 && liveness)) &&
      input.findByTypeAndLight(kRawImage, kWhiteHolo).empty())
    p["perspectiveAngle"] = 15;
  if (p.isMember("imageQa") && std::as_const(p)["imageQa"].isObject()) {
    Json::Value& qa = p["imageQa"];
    const Json::Value expected = std::as_const(qa)["expectedPass"];
    if (expected.isArray()) {
      for (const Json::Value& name : expected) {
        const std::string key = name.isString() ? name.asString() : name.toStyledString();
        if (key.empty()) continue;
        if (!qa.isMember(key) || std::as_const(qa)[key].isBool()) qa[key] = true;
      }
    }
  }
  return 0;
}

void setDefaultTimeouts(Json::Value& request, int32_t scenarioId, int32_t command) {
  Json::Value& p = request["processParam"];
  if (!p.isObject()) p = Json::Value(Json::objectValue);
  int64_t t = intOf(p, "timeout", -1), d = intOf(p, "timeoutFromFirstDetect", -1), c = intOf(p, "timeoutFromFirstDocType", -1);
  const bool zero = command == 12104 && t == -1 && d == -1 && c == -1 ? true : boolOf(p, "uvTorchPresent", false);
  if (zero) t = d = c = 0;
  const double f = scenarioId == kFullAuth ? 1.5 : 1.0;
  const auto scaled = [f](double v) { return static_cast<int64_t>(v * f); };
  if (t == -1) t = std::max({scaled(20000), d, c});
  if (d == -1) {
    d = t > 0 && t < scaled(5000) ? t : scaled(5000);
    if (c != -1 && d < c) d = c;
  }
  if (c == -1) c = scaled(3000);
  p["timeout"] = static_cast<Json::Int64>(t);
  p["timeoutFromFirstDetect"] = static_cast<Json::Int64>(d);
  p["timeoutFromFirstDocType"] = static_cast<Json::Int64>(std::min(d, c));
  p["timeoutLiveness"] = static_cast<Json::Int64>(intOf(p, "timeoutLiveness", 10000));
}

bool isA4PageAtResolution(int32_t width, int32_t height, int32_t ppm) {
  if (ppm <= 0 || width <= 0 || height <= 0) return false;
  const double w = width * 1000.0 / ppm, h = height * 1000.0 / ppm;
  const auto near = [](double value, double target) { return std::fabs(value - target) <= target * 0.03; };
  return (near(w, 297) && near(h, 210)) || (near(w, 210) && near(h, 297));
}

void checkImageResolution(RclHolder& holder) {
  // Images from a reader (a device type, or a device ID the image mark
  // carries) keep the resolution the reader wrote.
  if (rclhelp::hasValidDeviceType(holder)) return;
  const ImageInfo image = firstImage(holder);
  bool marked = false;
  std::vector<TResultContainer> aside;
  for (const auto& page : common::container::splitRclByPagesOfList(holder)) {
    if (image.ppm > 3900) {
      TResultContainer c{};
      c.result_type = kOriginalResolution;
      c.buffer = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(image.ppm));
      const auto pages = common::container::getPageIndicesOfList(page->list());
      c.page_idx = pages.empty() ? 0 : pages.front();
      aside.push_back(c);
    }
    if (image.ppm < 3937 || !isA4PageAtResolution(image.width, image.height, image.ppm)) marked = true;
  }
  if (!marked) return;
  for (TResultContainer* c : holder.findByType(kRawImage)) {
    auto* raw = reinterpret_cast<TRawImageContainer*>(c->buffer);
    if (raw == nullptr || raw->bmi == nullptr) continue;
    raw->bmi->bmiHeader.biXPelsPerMeter = 0;
    raw->bmi->bmiHeader.biYPelsPerMeter = 0;
  }
  // The value sits in the buffer field itself: nothing to own.
  for (const TResultContainer& c : aside) holder.add(c);
}

void applyConfigDefaults(const Json::Value& config, Json::Value& request) {
  if (!config.isObject() || config.empty()) return;
  if (!request.isObject()) request = Json::Value(Json::objectValue);
  Json::Value& p = request["processParam"];
  if (!p.isObject()) p = Json::Value(Json::objectValue);
  for (const char* key : {"lcidLoadWhileInit", "lcidLoadAfterInitInBackground"})
    if (!p.isMember(key) && config.isMember(key)) p[key] = config[key];
  if (config.isMember("ConfigUpdate.json")) setConfigUpdate(config["ConfigUpdate.json"]);
}

const Json::Value* chooseScenarioEntry(const Json::Value& config, const std::string& scenario) {
  if (!config.isObject() || !config["scenario"].isArray()) return nullptr;
  const Json::Value* chosen = nullptr;
  for (const Json::Value& entry : config["scenario"]) {
    if (!entry.isObject()) continue;
    const std::string name = entry["name"].isString() ? entry["name"].asString() : std::string();
    if (name == scenario) return &entry;
    if (name == "all") chosen = &entry;
  }
  return chosen;
}

int32_t verifyServicePeer(const Json::Value& config) {
  return boolOf(config, "verifyServicePeer", true) ? 1 : 0;
}

}  // namespace procmgr

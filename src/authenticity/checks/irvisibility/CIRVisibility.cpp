/*
 * Decides for each described element of a page whether it behaves under infrared light as its
 * flags demand, and joins the answers into one check. The elements come from command 703 or from
 * the description JSON; command 700 then runs checkVisibility, which loads images and side data
 * through setInputData and passes each element to checkElement. That picks a measure by element
 * type and flags, and applyVerdict turns irVerdict and colourVerdict into results. The vectors
 * elements, elementNumbers, elementLayers and elementResults share one index. The check list
 * points into elementResults, so that vector must not be resized once results are appended.
 */
#include "authenticity/checks/irvisibility/CIRVisibility.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <opencv2/core.hpp>

#include "authenticity/checks/common/LightImages.h"
#include "common/resources/DataFiles.h"
#include "common/config/TavrinConfig.h"
#include "common/log/function_scope.h"
#include "common/text/StringUtils.h"
#include "dochelpers/fields/rel_rect.h"
#include "results/records/candidate_records.h"
#include "dochelpers/imageops/RawImages.h"
#include "procmgr/ProcessParams.h"
#include "procmgr/container_helpers.h"
#include "procmgr/helpers/authenticity_helpers.h"
#include "procmgr/json_utils.h"
#include "results/records/bind_records.h"
#include "results/records/device_type_records.h"
#include "results/records/face_detection_records.h"

using common::container::RclHolder;

namespace {

constexpr int32_t kNoInput = -7501;
constexpr int32_t kBadData = -7502;
constexpr int32_t kDarkIr = -7509;
constexpr int32_t kCheckType = 32;
constexpr int32_t kMaxElements = 50;
constexpr int32_t kAuthSafeModeOption = 21;
constexpr uint32_t kChosenCandidate = 9;

// Takes integers and booleans, the latter as 1 or 0; a missing key, a string or a fraction such as
// 3.5 gives the fallback. The value passed in must be an object or null, as JsonCpp requires for a
// lookup by key.
int32_t intOf(const Json::Value& v, const char* key, int32_t fallback) {
  const Json::Value& m = v[key];
  if (m.isInt()) return m.asInt();
  if (m.isUInt()) return static_cast<int32_t>(m.asUInt());
  if (m.isBool()) return m.asBool() ? 1 : 0;
  return fallback;
}

// A missing or non-boolean setting counts as off, so in safe mode a measure guarded by such a key
// runs only when it is switched on explicitly.
bool safeSetting(const Json::Value& settings, const char* key) {
  return settings.isObject() && settings[key].isBool() && settings[key].asBool();
}

}  // namespace

CIRVisibility::CIRVisibility() : IProcessFunction({205, 701, 702, 703, 700}) {
  // Callable with data read from a JSON text: 700 reads the white and
  // infrared images, the image-quality, binding, candidate, device-type and
  // face records and the description (from the list or the text as JSON);
  // 701 and 702 read nothing. 703 is not: it reads a byte array as a
  // container record and follows the addresses in it.
  DeclareCallable({700, 701, 702});
  check.Type = kCheckType;
  check.Result = 2;
}

CIRVisibility::~CIRVisibility() {
  freeResults();
  check.Clear();
}

// The data of each element is freed before the vector drops the records. Pointers in the check
// list are dangling afterwards, which is why the callers also clear the check.
void CIRVisibility::freeResults() {
  for (TAuthenticityImageElement& e : elementResults) FreeAuthenticityElementData(e);
  elementResults.clear();
}

void CIRVisibility::reset() {
  common::log::apply_debug_view_setting();
  check.Clear();
  check.Type = kCheckType;
  check.Result = 2;
  elements.clear();
  freeResults();
  stretchTable.clear();
  whiteImage.release();
  irImage.release();
}

int CIRVisibility::process(int command, const TResultContainerList* input, const char* json,
                           TResultContainerList** output, char**) {
  common::log::function_scope fs("IRVisibility");
  switch (command) {
    case 205:
    case 701:
      fs.log("ePC_IRVisibility_Init start:");
      reset();
      fs.log("ePC_IRVisibility_Init finish:");
      return 0;
    case 702:
      reset();
      return 0;
    case 703: {
      fs.log("ePC_IRVisibility_SetData start:");
      const int32_t r = setData(input);
      fs.log("ePC_IRVisibility_SetData finish:");
      return r;
    }
    case 700: {
      elementsFromDescription = false;
      uvTorchPresent = false;
      if (!input) return kNoInput;
      RclHolder holder(input);
      Json::Value request;
      const bool haveRequest = json && parseJsonBuffer(json, std::strlen(json), request) == 0;
      // The const view matters: JsonCpp's non-const lookup would insert a null member for a
      // missing key, and request may still serve as the description below.
      if (haveRequest && request.isObject() && std::as_const(request)["processParam"].isObject() &&
          std::as_const(request)["processParam"]["uvTorchPresent"].isBool())
        uvTorchPresent = std::as_const(request)["processParam"]["uvTorchPresent"].asBool();
      Json::Value description;
      rclhelp::getDocumentJson(holder, description);
      // When the list carries no description, the request text itself is tried as one.
      if (description.isNull() && haveRequest) description = request;
      // A description with a document member replaces the elements given through 703, because
      // readSecurityRects clears them first.
      if (description.isObject() && description.isMember("document")) readSecurityRects(description);
      safeMode = false;
      safeModeSettings = Json::Value();
      if (json) {
        const ProcessParams params{std::string(json)};
        safeMode = params.isOptionEnabled(kAuthSafeModeOption);
        if (safeMode && haveRequest && std::as_const(request)["processParam"].isObject())
          safeModeSettings = std::as_const(request)["processParam"]["authSafeModeSettings"];
      }
      // Drops elements left from an earlier page when neither source supplied new ones;
      // setInputData then refuses the empty list.
      if (!setDataGiven && !elementsFromDescription) elements.clear();
      fs.log("ePC_IRVisibility_Process start:");
      const int32_t result = checkVisibility(input);
      if (haveOutput && check.Count > 0 && output) {
        rclhelp::setSingleAuthenticityCheck(&check, output_);
        *output = &output_.list();
        fs.log("add checkResult to result container");
      }
      elementsFromDescription = false;
      // Data from 703 serves one page only: with the flag down, the next 700 clears those elements
      // unless they are set again.
      setDataGiven = false;
      fs.log("ePC_IRVisibility_Process finish:");
      return result;
    }
    default:
      return 1;
  }
}

// Unpacks two levels: the byte array holds a container record, whose buffer holds the element
// list. The elements are cleared first, so a refused call leaves none behind.
int32_t CIRVisibility::setData(const TResultContainerList* input) {
  elements.clear();
  elementNumbers.clear();
  elementLayers.clear();
  if (!input || input->Count != 1 || !input->List) return kBadData;
  const TResultContainer& c = input->List[0];
  if (c.result_type != lightcheck::kByteArray || !c.buffer || c.buf_length < sizeof(TResultContainer))
    return kBadData;
  TResultContainer inner{};
  // Copied into a local record because a byte buffer need not be aligned for a cast.
  std::memcpy(&inner, c.buffer, sizeof inner);
  // The inner record is host data: a buffer too short for its record is
  // refused rather than read past.
  if (!inner.buffer || inner.buf_length < sizeof(IRVisibilityElementList)) return kBadData;
  IRVisibilityElementList list{};
  std::memcpy(&list, inner.buffer, sizeof list);
  if (list.count < 1 || list.count > kMaxElements || !list.elements) return kBadData;
  // The elements are copied, so the host's array is not needed after the call.
  elements.assign(list.elements, list.elements + list.count);
  elementNumbers.assign(elements.size(), 0);
  elementLayers.assign(elements.size(), 0);
  setDataGiven = true;
  return 0;
}

// Rebuilds the three parallel vectors from the security rectangles of class 0. The flag
// elementsFromDescription is raised only when at least one was kept; process relies on it and
// ignores the return code.
int32_t CIRVisibility::readSecurityRects(const Json::Value& D) {
  elements.clear();
  elementNumbers.clear();
  elementLayers.clear();
  const Json::Value& rects = D["document"].isObject() ? D["document"]["securityRects"] : Json::Value::nullSingleton();
  if (rects.isArray()) {
    for (Json::ArrayIndex i = 0; i < rects.size(); ++i) {
      const Json::Value& e = rects[i];
      if (!e.isObject() || intOf(e, "elementClass", 0) != 0) continue;
      int32_t q[4] = {0, 0, 0, 0};
      StringUtils::ParseIntQuad(e["relRect"].isString() ? e["relRect"].asString() : std::string(), q);
      if (q[2] == 0 || q[3] == 0) continue;
      IRVisibilityElement el{q[0],
                             q[1],
                             q[2],
                             q[3],
                             intOf(e, "elementType", 0),
                             intOf(e, "visibilityFlag", 0),
                             e["isCritical"].isBool() ? (e["isCritical"].asBool() ? 1 : 0)
                                                      : (intOf(e, "isCritical", 0) != 0 ? 1 : 0),
                             intOf(e, "thresholdPercent", 0)};
      elements.push_back(el);
      // The fallback is the position in the JSON array, skipped entries included: the third entry
      // gets 2 even if the first was dropped.
      elementNumbers.push_back(intOf(e, "number", static_cast<int32_t>(i)));
      // Negative layers become 0, since the value later indexes the array of bind layers.
      elementLayers.push_back(std::max(0, intOf(e, "layer", 0)));
    }
  }
  if (elements.empty()) return kBadData;
  elementsFromDescription = true;
  return 0;
}

// Judges all elements afresh; the old results and the list pointing at them are dropped first.
// Finding nothing to report still returns 0.
int32_t CIRVisibility::checkVisibility(const TResultContainerList* input) {
  common::log::function_scope fs("IRVisibility::checkVisibility");
  freeResults();
  check.Clear();
  check.Type = kCheckType;
  check.Result = 2;
  haveOutput = false;
  fs.log("setInputData:");
  // Any negative code, the one for a dark infrared image included, is answered as -7502.
  if (setInputData(input) < 0) return kBadData;
  fs.log("checkElement start:");
  for (size_t i = 0; i < elements.size(); ++i) checkElement(i);
  fs.log("checkElement finish:");
  // Nothing is reported when no element was judged, or when the UV torch was present and the
  // result stayed undecided.
  haveOutput = !(check.Count == 0 || (uvTorchPresent && check.Result == 2));
  return 0;
}

int32_t CIRVisibility::setInputData(const TResultContainerList* input) {
  if (elements.empty()) return kBadData;
  // Sized here in one go, before appendResult starts storing addresses of its entries.
  elementResults.assign(elements.size(), TAuthenticityImageElement{});
  elementNumbers.resize(elements.size(), 0);
  elementLayers.resize(elements.size(), 0);
  glareRects.clear();
  glareRects.FromResultList(input);
  RclHolder holder(input);
  const std::vector<TResultContainer*> whites =
      holder.findByTypeAndLights(lightcheck::kRawImage, {lightcheck::kLightWhiteFull, lightcheck::kLightWhiteFront});
  const std::vector<TResultContainer*> irs =
      holder.findByTypeAndLights(lightcheck::kRawImage, {lightcheck::kLightIrFull, lightcheck::kLightIrFront});
  const TRawImageContainer* whiteRaw = whites.empty() ? nullptr : lightcheck::rawImageOf(whites.front());
  const TRawImageContainer* irRaw = irs.empty() ? nullptr : lightcheck::rawImageOf(irs.front());
  const cv::Mat white = matWrapRawImage(whiteRaw);
  const cv::Mat ir = matWrapRawImage(irRaw);
  resolution = lightcheck::meanResolution(irRaw);
  // One pixel rectangle is applied to both images, so they must be equal in size.
  if (white.empty() || ir.empty() || white.size() != ir.size() || resolution < 10) return kBadData;
  whiteImage = white.clone();
  // The measures work on one plane of the infrared image: a colour frame
  // under infrared light carries the same level in every channel, and the
  // green one is taken as the other light checks take it.
  irImage = ir.channels() == 1 ? ir.clone() : cv::Mat();
  if (ir.channels() != 1) cv::extractChannel(ir, irImage, ir.channels() >= 2 ? 1 : 0);
  // Description rectangles are relative and are turned into pixels in place, so they must be read
  // anew for each page. Elements from 703 are used as pixel coordinates already.
  if (elementsFromDescription) {
    const TResultContainer* bind = TResultContainerList::Find(input, lightcheck::kBindResult);
    const TBindResult* layers =
        (bind && bind->buffer) ? reinterpret_cast<const TBindResult*>(bind->buffer) : nullptr;
    for (size_t i = 0; i < elements.size(); ++i) {
      IRVisibilityElement& e = elements[i];
      TRect px{};
      RelRectToAbsolute(TRect{e.left, e.top, e.right, e.bottom}, resolution, irImage.rows, px);
      e.left = px.left;
      e.top = px.top;
      e.right = px.right;
      e.bottom = px.bottom;
      // A layer number beyond the bind result leaves the rectangle unshifted.
      if (layers && layers->pArrayResults && elementLayers[i] < layers->nLayers) {
        const TBindLayer& l = layers->pArrayResults[elementLayers[i]];
        // The sum is formed as a double, so a large shift cannot overflow 32 bits before the
        // conversion back.
        auto moved = [](int32_t v, int32_t by) { return lightcheck::truncSaturated(static_cast<double>(v) + by); };
        e.left = moved(e.left, l.shiftX);
        e.right = moved(e.right, l.shiftX);
        e.top = moved(e.top, l.shiftY);
        e.bottom = moved(e.bottom, l.shiftY);
      }
    }
  }
  const int32_t cols = irImage.cols, rows = irImage.rows;
  // The last two values are a width and a height, so the region runs from 20 % to the far edges:
  // for 1000 x 700 it covers columns 200 to 999 and rows 140 to 699.
  const cv::Rect central(static_cast<int32_t>(0.2 * cols), static_cast<int32_t>(0.2 * rows),
                         static_cast<int32_t>(0.8 * cols), static_cast<int32_t>(0.8 * rows));
  const cv::Mat region = irImage(lightcheck::clipToImage(central, irImage.size()));
  const std::vector<int32_t> hist = lightcheck::histogram256(region);
  const lightcheck::Tails t =
      lightcheck::tailLevelsRaw(hist, static_cast<int64_t>(0.01 * static_cast<double>(region.total())),
                                static_cast<int64_t>(0.01 * static_cast<double>(region.total())));
  // A single non-zero level counts as a spread of 1, so that it differs from an all-black region
  // with 0.
  int32_t spread = (t.lo == t.hi && t.lo != 0) ? 1 : std::max(0, t.hi - t.lo);
  if (spread > 50) stretchTable = irvis::buildStretchTable(hist, 0.1, cols, rows);
  meanIr = static_cast<int32_t>(cv::mean(irImage)[0]);
  const irvis::IrThresholds levels = irvis::irThresholds(meanIr, spread);
  lowThreshold = levels.low;
  rangeThreshold = levels.range;
  highThreshold = levels.high;
  // The mean is taken over the whole image, not the region above. A page darker than 100 stops
  // here, before the candidate, device and face data are read.
  if (meanIr < 100) return kDarkIr;
  documentInList = false;
  // Only the first candidate container with a buffer decides; the loop ends after it.
  for (TResultContainer* c : holder.findByType(kChosenCandidate)) {
    if (!c->buffer) continue;
    // The container holds the chosen candidate's record; its ID member is
    // the document ID.
    const int32_t id = reinterpret_cast<const TOneCandidate*>(c->buffer)->ID;
    static const int64_t kDocs[] = {1421913963, 457605521, 1853380390, 1014924771, 2078819235, 1306067174};
    documentInList = std::find(std::begin(kDocs), std::end(kDocs), static_cast<int64_t>(id)) != std::end(kDocs);
    break;
  }
  deviceInList = false;
  const TResultContainer* dev = TResultContainerList::Find(input, lightcheck::kDeviceType);
  // The buffer of a device-type container is a whole record whatever its
  // length field says: the main library stores its records with length 8.
  if (dev && dev->buffer) {
    TDeviceTypeInfo info{};
    std::memcpy(&info, dev->buffer, sizeof info);
    static const uint32_t kDevices[] = {0xD671110, 0x1D671110, 0xD578115, 0xD694000, 0xD694100, 0xD694200,
                                        0xD654000, 0xD332115, 0xD896000, 0xD681110, 0xD651110};
    // A listed device counts only while its record says it is not colour calibrated.
    deviceInList = std::find(std::begin(kDevices), std::end(kDevices), info.devType) != std::end(kDevices) &&
                   info.colorCalibrated == 0;
  }
  faces.clear();
  const TResultContainer* fd = TResultContainerList::Find(input, lightcheck::kFaceDetection);
  if (fd && fd->buffer) {
    const auto* r = reinterpret_cast<const TFaceDetectionResult*>(fd->buffer);
    for (int32_t i = 0; r->Res && i < r->Count; ++i) {
      const TFaceDetectionItem& f = r->Res[i];
      const TRect b = f.FaceRect;
      // A face rectangle of edges beyond any image (a corrupt record) is
      // skipped: its width and height would not fit in 32 bits.
      if (!lightcheck::plausibleRect(b)) continue;
      const POINT e1 = f.Landmarks[0], e2 = f.Landmarks[1];
      // The right and bottom edges are outside: in a face from 10 to 50 a landmark at x 50 is
      // rejected. A face is kept only if its first two landmarks both lie inside.
      auto inside = [&b](const POINT& p) {
        return b.left <= p.x && p.x < b.right && b.top <= p.y && p.y < b.bottom;
      };
      if (b.right - b.left > 0 && b.bottom - b.top > 0 && inside(e1) && inside(e2))
        faces.push_back({b.left, b.top, b.right - b.left, b.bottom - b.top, static_cast<int32_t>(e1.x),
                         static_cast<int32_t>(e1.y), static_cast<int32_t>(e2.x), static_cast<int32_t>(e2.y)});
    }
  }
  return 0;
}

void CIRVisibility::appendResult(size_t index) {
  const int32_t n = check.Count;
  check.Reserve(n + 1);
  check.List[n] = &elementResults[index];
  check.Count = n + 1;
}

// Chooses one measure for the element and records a result only if it could be judged. The early
// returns for an empty rectangle, a measure switched off in safe mode, a negative answer or glare
// add nothing to the list.
void CIRVisibility::checkElement(size_t a) {
  IRVisibilityElement& el = elements[a];
  if (el.left == 0 && el.top == 0 && el.right == 0 && el.bottom == 0) return;
  if (!lightcheck::plausibleRect(TRect{el.left, el.top, el.right, el.bottom})) return;
  common::log::function_scope fs("IRVisibility::checkElement");
  const int32_t minSide = std::min(std::abs(el.bottom - el.top), el.right - el.left);
  // With the UV torch, a small element that misses its infrared expectation is later treated as
  // uncertain instead of failed.
  const bool small = uvTorchPresent && resolution > 0 && (minSide / resolution) < 5;
  // Both verdicts start at 2, which applyVerdict reads as undecided; the measures are expected to
  // replace it.
  irVerdict = 2;
  colourVerdict = 2;
  TAuthenticityImageElement& L = elementResults[a];
  L.ElementResult = 2;
  L.ElementDiagnose = 0;
  colourTest = el.visibilityFlag >= 2;
  // Bit 1 of the flags sets the infrared verdict to reach, the higher bits the colour verdict.
  // Flag 3 gives kind 1 and expected 2, flag 5 gives kind 1 and expected 4, and flag 1 has no
  // colour test.
  const int32_t expected = (el.visibilityFlag & 2) ? 2 : 4;
  L.PercentValue = static_cast<uint32_t>(el.visibilityFlag);
  L.ElementType = static_cast<uint16_t>(el.elementType);
  L.ElementID = static_cast<uint16_t>(a < elementNumbers.size() ? elementNumbers[a] : 0);
  if (el.top >= 0 && el.bottom > 0 && el.left >= 0 && el.right > 0) L.Area = TRect{el.left, el.top, el.right, el.bottom};
  currentElementType = el.elementType;
  currentThreshold = el.thresholdPercent;
  int32_t kind = el.visibilityFlag & 1;
  const TRect rect{el.left, el.top, el.right, el.bottom};
  auto skipped = [this](const char* key) { return safeMode && !safeSetting(safeModeSettings, key); };
  int32_t D = 0;
  const bool portraitCorr = el.elementType == 2 && ((el.visibilityFlag & 2) || el.visibilityFlag == 8);
  if (portraitCorr) {
    if (skipped("IRVis_matchPhoto")) return;
    fs.log("checkPhotoWhiteIRCorr start:");
    const int32_t F = checkPhotoWhiteIRCorr(el, el.thresholdPercent);
    fs.log("checkPhotoWhiteIRCorr start:");
    irVerdict = 8;
    // The correlation code becomes the diagnose as it is: 1 passes, 0 stays undecided, and another
    // code such as 44 fails. Kind 8 then tells applyVerdict to go by the diagnose alone.
    L.ElementResult = static_cast<uint16_t>(F == 1 ? 1 : (F == 0 ? 2 : 0));
    L.ElementDiagnose = static_cast<uint16_t>(F);
    D = 0;
    kind = 8;
  } else if (el.elementType == 21 || el.elementType == 22) {
    if (skipped("IRVis_ghostPhoto")) return;
    // The default is written into the element itself, so the threshold saved after the branches is
    // the one really used.
    if (el.thresholdPercent == 0) el.thresholdPercent = el.elementType == 21 ? 35 : 20;
    ghostMode = el.elementType == 21;
    fs.log(el.elementType == 21 ? "SecurityFeatureType_GhostPhoto start:" : "SecurityFeatureType_ClearGhostPhoto start:");
    D = checkGhost(rect, el.thresholdPercent);
    fs.log(el.elementType == 21 ? "SecurityFeatureType_GhostPhoto finish:"
                                : "SecurityFeatureType_ClearGhostPhoto finish:");
  } else if (el.elementType == 23) {
    if (el.thresholdPercent == 0) el.thresholdPercent = 85;
    fs.log("SecurityFeatureType_InvisibleObject start:");
    D = checkInvisibleObject(rect, el.thresholdPercent);
    fs.log("SecurityFeatureType_InvisibleObject finish:");
    // This answer fails the check at once, critical element or not, and bypasses applyVerdict. If
    // the images cannot be stored, no result is recorded.
    if (D == -1) {
      if (storeElementImages(L, 0, 0) == 0) {
        L.ElementResult = 0;
        L.ElementDiagnose = 41;
        appendResult(a);
        check.Result = 0;
      }
      return;
    }
  } else if (el.elementType != 2 && el.elementType != 24 && !(el.visibilityFlag & 1)) {
    if (el.thresholdPercent == 20) el.thresholdPercent = 75;
    fs.log("checkGhost start:");
    ghostMode = false;
    D = checkGhost(rect, el.thresholdPercent);
    fs.log("checkGhost finish:");
  } else if (el.elementType == 2 && (el.visibilityFlag & 4) && static_cast<uint32_t>(el.thresholdPercent) >= 70u) {
    if (skipped("IRVis_photoCorrWhIR")) return;
    fs.log("checkAreaVisibility start:");
    D = checkAreaVisibility(rect, el.thresholdPercent);
    fs.log("checkAreaVisibility finish:");
    if (D >= 0) {
      L.ElementResult = static_cast<uint16_t>(D == irvis::kBelowThreshold ? 0 : 1);
      L.ElementDiagnose = static_cast<uint16_t>(D == irvis::kBelowThreshold ? 44 : 1);
    }
    // The result is already set from the measure, so only the diagnose counts from here on.
    kind = 8;
  } else {
    fs.log("checkAreaVisibility start:");
    D = checkAreaVisibility(rect, 0);
    fs.log("checkAreaVisibility finish:");
  }
  currentThreshold = el.thresholdPercent;
  if (D < 0) return;
  const cv::Rect area(el.left, el.top, std::abs(el.right - el.left), std::abs(el.bottom - el.top));
  // An element with glare over more than a tenth of its area is not judged: for 200 x 100 pixels
  // that is above 2000.
  if (glareRects.IntersectionArea(area) > 0.1 * static_cast<double>(area.width) * area.height ||
      D == irvis::kGlareOrBright) {
    // Outside safe mode applyVerdict lets only the first element lift an undecided check to passed
    // by the ordinary comparison. When glare hides that element and others follow, the lift
    // happens here.
    if (a == 0 && elements.size() > 1) check.Result = 1;
    return;
  }
  // The images are stored before the element is appended, so a listed result has them.
  if (storeElementImages(L, 0, 0) != 0) return;
  appendResult(a);
  applyVerdict(a, expected, kind, small);
}

// Updates the element and the overall result, where 0 is failed, 1 passed and 2 undecided. A 0 is
// final: no branch raises it again. The infrared verdict is compared before the colour one, so a
// colour diagnose implies that the infrared part matched.
void CIRVisibility::applyVerdict(size_t a, int32_t expected, int32_t kind, bool small) {
  TAuthenticityImageElement& L = elementResults[a];
  const IRVisibilityElement& el = elements[a];
  int32_t& R = check.Result;
  // Uncertainty pulls even a passed check back to 2, except in safe mode, where it counts as 1.
  auto uncertain = [&] {
    if (R != 0) R = safeMode ? 1 : 2;
    L.ElementResult = 2;
    L.ElementDiagnose = 5;
  };
  if (kind == 8) {
    if (L.ElementDiagnose == 1) {
      if (R != 0) R = 1;
    } else if (L.ElementDiagnose != 0) {
      R = 0;
    }
    return;
  }
  if (irVerdict == kind && (!colourTest || colourVerdict == expected)) {
    L.ElementResult = 1;
    L.ElementDiagnose = 1;
    // Later elements do not lift an undecided result outside safe mode, so an uncertainty noted
    // after the first element is not erased by the next pass.
    if (R == 2 && (a == 0 || safeMode)) R = 1;
    return;
  }
  if (irVerdict == 2) {
    uncertain();
    return;
  }
  if (irVerdict != kind) {
    if (el.isCritical) {
      // A critical mismatch within 20 pixels of the top, or on a small element, makes the check
      // uncertain instead of failing it. A non-critical mismatch leaves the overall result alone.
      if (el.top < 20 || small) {
        L.ElementResult = 2;
        if (R != 0) R = safeMode ? 1 : 2;
      } else {
        L.ElementResult = 0;
        R = 0;
      }
    } else {
      L.ElementResult = 2;
    }
    L.ElementDiagnose = static_cast<uint16_t>(kind == 1 ? 41 : 40);
    return;
  }
  if (colourVerdict == 2) {
    uncertain();
    return;
  }
  // Here the colour verdict is decided but differs from the expected one. If the check has already
  // failed, the element keeps its preset result 2 and diagnose 0.
  if (R == 0) return;
  if (el.isCritical) {
    L.ElementResult = 0;
    R = 0;
  } else {
    L.ElementResult = 2;
  }
  // Flag 3 expects colour verdict 2 and is reported as 42, flag 5 expects 4 and is reported as 43.
  L.ElementDiagnose = static_cast<uint16_t>(expected == 2 ? 42 : 43);
}

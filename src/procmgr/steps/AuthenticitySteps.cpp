// The authenticity step, the hologram step and the operations around them.
#include <algorithm>
#include <string>
#include <utility>

#include "common/log/function_scope.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/container_queries.h"
#include "procmgr/helpers/authenticity_helpers.h"
#include "procmgr/helpers/authenticity_merge.h"
#include "procmgr/helpers/result_building.h"
#include "procmgr/json_utils.h"
#include "procmgr/steps/AuthenticityOps.h"
#include "procmgr/steps/Steps.h"
#include "results/container_copy.h"
#include "results/image/mat_raw_image.h"
#include "results/record_memory.h"
#include "results/records/graphic_records.h"

namespace processmanagerdefault {

using common::container::RclHolder;
using namespace rclhelp;

namespace {

// Runs the authenticity modules through the module orchestrator and merges their answers into the
// caller's result holder. TAuthenticity builds its input with selectAuthenticityImages and counts
// retries from call to call. TAuthHoloCheckOnFace is a state machine over successive frames: it
// calls the module, publishes the lights it needs next, and sets done_ when no further frame is
// wanted. The free functions work on a holder directly, either writing a failed ultraviolet check
// into it or passing it on with a command.
constexpr uint32_t kRawImage = 1;
constexpr uint32_t kGraphics = 6;
constexpr uint32_t kChosenCandidate = 9;
constexpr uint32_t kAuthenticity = 20;
constexpr uint32_t kEosImage = 23;
constexpr uint32_t kDocLivenessBinary = 42;
constexpr uint32_t kProcessParams = 51;

// Light codes, compared as whole values except in selectLight, which ignores the top four bits.
constexpr uint32_t kWhite = 6;
constexpr uint32_t kUltraviolet = 128;
constexpr uint32_t kWhiteHolo = 0x4000006;

constexpr int32_t kUvLuminescence = 1;
constexpr int32_t kImagePattern = 4;

constexpr uint16_t kDullPaper = 53;
constexpr uint16_t kUnsuitableConditions = 160;
constexpr uint16_t kWeakWhiteUvDifference = 161;
constexpr uint16_t kAlgorithmStepsError = 184;
constexpr uint16_t kKeepRunning = 186;

// Both pointers stay null unless the orchestrator sets them, so callers test them separately from
// the code.
struct CallResult {
  int code = 1;
  TResultContainerList* output = nullptr;
  char* text = nullptr;
};

CallResult call(int32_t command, const TResultContainerList* input, const char* json) {
  CallResult r;
  r.code = common::modularity::ModuleOrchestrator::Instance().Call(command, input, json, &r.output, &r.text);
  return r;
}

bool boolMember(const Json::Value& object, const char* key) {
  // A missing member reads as null through the const operator[], so it counts as false, as do the
  // number 1 and the text "true".
  return object.isObject() && object[key].isBool() && object[key].asBool();
}

// (0, 0, width - 1, height - 1) of the first raw image with a size.
TRect firstImageRect(RclHolder& holder) {
  for (TResultContainer* c : holder.findByType(kRawImage)) {
    if (!c->buffer) continue;
    const cv::Mat image = matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(c->buffer));
    if (!image.empty()) return TRect{0, 0, image.cols - 1, image.rows - 1};
  }
  // Without a usable image the rectangle is all zeros, and the failed check is still written with
  // it.
  return TRect{};
}

// Merges one ultraviolet check with one failed element into the holder.
void mergeFailedUvCheck(RclHolder& holder, uint16_t diagnose, const TRect& rect, uint32_t page) {
  // The element, check and list live on this stack frame and only the two one-entry pointer arrays
  // are heap memory. The holder must therefore not keep pointers into any of them after the merge.
  TAuthenticityElement element{};
  element.ElementResult = 0;
  element.ElementDiagnose = diagnose;
  element.ElementType = 0;
  element.ElementRect = rect;
  void* elements[1] = {&element};
  TAuthenticityCheckResult check{kUvLuminescence, 0, 1, nullptr};
  check.List = results::NewArray<void*>(1);
  check.List[0] = elements[0];
  TAuthenticityCheckResult* checks[1] = {&check};
  TAuthenticityCheckList list{1, results::NewArray<TAuthenticityCheckResult*>(1)};
  list.List[0] = checks[0];
  // The arrays have no owner that frees them, so they are deleted on the normal way out and also
  // before an exception is passed on.
  try {
    mergeAuthenticityResults(holder, &list, kAuthenticity, page);
  } catch (...) {
    results::DeleteArray(check.List);
    results::DeleteArray(list.List);
    throw;
  }
  results::DeleteArray(check.List);
  results::DeleteArray(list.List);
}

// The first image of the light family (lower 28 bits) among the camera
// images, as a raw image on page 0; else the raw images of the light.
void selectLight(RclHolder& source, RclHolder& target, uint32_t light, std::vector<TResultContainer>& made) {
  std::vector<TResultContainer*> camera = source.findByTypeAndLight(kEosImage, light);
  if (camera.empty()) {
    // The mask drops just the top four bits: 0x10000006 counts as white (6), while kWhiteHolo,
    // 0x4000006, keeps its extra bit and does not.
    for (TResultContainer* c : source.findByType(kRawImage))
      if ((c->light & 0x0FFFFFFFu) == light) target.add(*c);
    return;
  }
  // The raw images serve only when there is no camera record at all; a first camera record without
  // a buffer adds nothing for this light.
  if (!camera.front()->buffer) return;
  TResultContainer record{};
  // The camera image is relabelled as a raw image and shares the source's buffer, so the source
  // must outlive the target.
  record.result_type = kRawImage;
  record.light = light;
  record.buf_length = 8;
  record.buffer = camera.front()->buffer;
  made.push_back(record);
  target.add(record);
}

}  // namespace

void selectAuthenticityImages(RclHolder& source, RclHolder& target) {
  std::vector<TResultContainer> made;
  selectLight(source, target, kWhite, made);
  selectLight(source, target, kUltraviolet, made);
  for (TResultContainer* c : source.getAll()) {
    const bool image = c->result_type == kRawImage || c->result_type == kEosImage;
    // selectLight has already dealt with these two lights. Adding their images again would bring
    // back raw images that a camera image replaced, or list one twice. Images of other lights,
    // kWhiteHolo among them, pass through.
    if (image && (c->light == kWhite || c->light == kUltraviolet)) continue;
    target.add(*c);
  }
}

int TAuthenticity::Process(const TResultContainerList* input, const std::string& json, RclHolder& output) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TAuthenticity::Process()");
  fs_.log("begin");
  int result = 1;
  const TResultContainer* image = input ? TResultContainerList::Find(input, kRawImage) : nullptr;
  // Input without a raw image ends here even if it has camera images, and the attempt does not use
  // up a retry.
  if (!image || !image->buffer) {
    fs_.log("no image containers");
    return 1;
  }
  RclHolder source(input);
  RclHolder dispatcherInput;
  selectAuthenticityImages(source, dispatcherInput);
  CallResult r = call(13501, &dispatcherInput.list(), json.c_str());
  // Keeps the module's own code, since the returned result becomes 0 when the retries run out.
  moduleResult_ = r.code;
  result = r.code;
  // Code 0 without output also counts as a failed attempt. With remainingRetries_ at 2, two failed
  // calls lower it to 1 and 0 and return the module's code; a third failed call finds 0, merges
  // what there is and finishes with result 0.
  if ((r.code == 0 && r.output) || remainingRetries_ <= 0) {
    // Checks that came with the input are merged before the dispatcher's, so results of earlier
    // steps reach the output too.
    mergeAuthenticityResultsFromList(output, &dispatcherInput.list());
    mergeAuthenticityResultsFromList(output, r.output);
    done_ = true;
    result = 0;
  } else {
    --remainingRetries_;
  }
  fs_.log("counter {}, result {}", remainingRetries_, result);
  return result;
}

int runIpiRequest(const TResultContainerList* input, const std::string& request, RclHolder& output,
                  std::string& outputText) {
  const Json::Value parsed = jsonFromStdString(request);
  // A request that is not a JSON object takes command 1704.
  const bool description = parsed.isObject() && parsed.isMember("document");
  CallResult r = call(description ? 1703 : 1704, input, request.c_str());
  if (r.code == 0 && r.output) {
    // The answer to a description contributes just its authenticity checks, merged with those
    // already held; the answer to 1704 is copied container by container.
    if (description) {
      if (TResultContainerList::Find(r.output, kAuthenticity)) mergeAuthenticityResultsFromList(output, r.output);
    } else {
      output.addCopiesFromList(r.output);
    }
  }
  // The text is handed over even when the module failed; without one, outputText keeps its former
  // value.
  if (r.text) outputText = r.text;
  return r.code;
}

int addUnsuitableConditionsResult(const Json::Value& status, RclHolder& holder) {
  uint16_t diagnose = 0;
  // Later tests override earlier ones: dullPaperDetected together with whiteUVBadDiff gives 161,
  // not 53. With no condition set the diagnose stays 0, and the failed check is still added.
  if (boolMember(status, "unsuitableConditions") || boolMember(status, "lightBackground"))
    diagnose = kUnsuitableConditions;
  if (boolMember(status, "dullPaperDetected")) diagnose = kDullPaper;
  if (boolMember(status, "whiteUVBadDiff")) diagnose = kWeakWhiteUvDifference;
  uint32_t page = 0;
  // The page comes from whichever chosen candidate or raw image stands first in the holder, and is
  // 0 when there is neither.
  for (TResultContainer* c : holder.getAll()) {
    if (c->result_type == kChosenCandidate || c->result_type == kRawImage) {
      page = c->page_idx;
      break;
    }
  }
  mergeFailedUvCheck(holder, diagnose, firstImageRect(holder), page);
  return 0;
}

void markDullPaper(RclHolder& holder) {
  std::vector<TResultContainer*> found = holder.findByType(kAuthenticity);
  if (found.empty() || !found.front()->buffer) return;
  const uint32_t page = found.front()->page_idx;
  // The list is edited in place, so the changes below show directly in the holder.
  auto* list = reinterpret_cast<TAuthenticityCheckList*>(found.front()->buffer);
  TAuthenticityCheckResult* uv = nullptr;
  bool confirmed = false;
  for (int32_t i = 0; list->List && i < list->Count; ++i) {
    TAuthenticityCheckResult* check = list->List[i];
    if (!check) continue;
    if (check->Type == kUvLuminescence) uv = check;
    // A passed pattern check with exactly one element confirms only if that element is ultraviolet
    // with a percentage above or below 0: LightIndex 128 with PercentValue 40 confirms, LightIndex
    // 6 ends the walk unconfirmed. With another element count the passed check is enough.
    if (check->Type == kImagePattern && check->Result == 1) {
      if (check->Count == 1 && check->List && check->List[0]) {
        const auto* element = static_cast<const TAuthenticityImageElement*>(check->List[0]);
        if (element->LightIndex != kUltraviolet || element->PercentValue == 0) break;
      }
      confirmed = true;
    }
  }
  if (confirmed) return;
  if (uv) {
    // Just the first element of type 0 is turned into a dull-paper failure, and the check fails
    // with it. A check without such an element stays as it is, and no second one is added.
    for (int32_t i = 0; uv->List && i < uv->Count; ++i) {
      auto* element = static_cast<TAuthenticityElement*>(uv->List[i]);
      if (!element || element->ElementType != 0) continue;
      element->ElementResult = 0;
      element->ElementDiagnose = kDullPaper;
      uv->Result = 0;
      return;
    }
    return;
  }
  // No ultraviolet check was found, so a failed one is created on the page of the existing
  // authenticity result.
  mergeFailedUvCheck(holder, kDullPaper, firstImageRect(holder), page);
}

int runFinalAuthenticityChecks(RclHolder& holder, const Json::Value& params) {
  if (getChosenDocumentId(&holder.list()) == 0) return 0;
  RclHolder request;
  request.addHolderContainer(&holder);
  TResultContainer record{};
  record.result_type = kProcessParams;
  record.buf_length = 8;
  // The record carries a pointer to the caller's JSON value, not its text, so params must stay
  // alive during the call. The cast only fits it to the buffer's type.
  record.buffer = reinterpret_cast<uint8_t*>(const_cast<Json::Value*>(&params));
  request.add(record);
  // The call's code and output are not used; the function returns 0 either way.
  call(13508, &request.list(), nullptr);
  return 0;
}

int TAuthHoloCheckOnFace::process(const TResultContainerList* input, RclHolder& output, const Json::Value& request) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TAuthHoloCheckOnFace::process");
  // checkStatus_ lasts across frames: 0 becomes 1 at the start, 2 once a raw image under
  // kWhiteHolo arrives, and 3 when the module then asks for kWhite. A found check, or a
  // "lightType" without a usable number, sets it back to 0.
  if (checkStatus_ == 0) checkStatus_ = 1;
  if (checkStatus_ != 3) {
    for (uint32_t i = 0; input && input->List && i < input->Count; ++i)
      if (input->List[i].result_type == kRawImage && input->List[i].light == kWhiteHolo) checkStatus_ = 2;
  }
  const std::string text = jsonToCompactString(request);
  // Forced capture asks for the hologram light without calling the module. On the last frame no
  // other image can be awaited, so the module runs after all.
  const bool force = !boolMember(request, "lastFrame") && boolMember(request, "forceHologramCapture");
  if (force) {
    requiredLights_ = {kWhiteHolo};
    return 0;
  }
  CallResult r = call(13503, input, text.c_str());
  result_ = r.text ? jsonFromStdString(r.text) : Json::Value();
  int result = 0;

  if (result_.isObject() && result_.isMember("lightType")) {
    // Read tolerantly: a single number names one light, and entries that are
    // no whole numbers are passed over instead of ending the request.
    std::vector<uint32_t> lights;
    const Json::Value& value = std::as_const(result_)["lightType"];
    if (value.isArray()) {
      for (const Json::Value& v : value)
        if (v.isIntegral()) lights.push_back(v.asUInt());
    } else if (value.isIntegral()) {
      lights.push_back(value.asUInt());
    }
    if (lights.empty()) {
      fs_.log("lightType values not found");
      requiredLights_ = {kWhite};
      // Dropping the answer also drops its "finishWithoutResult", so the branch near the end
      // cannot finish the step on it.
      result_ = Json::Value();
      checkStatus_ = 0;
    } else {
      requiredLights_ = lights;
      for (uint32_t light : lights) fs_.log("need light value: {}", light);
      // Asking for plain white counts as progress only after a hologram image was seen; for lights
      // {6} status 2 becomes 3, but status 1 stays.
      if (checkStatus_ == 2 && std::find(lights.begin(), lights.end(), kWhite) != lights.end()) checkStatus_ = 3;
    }
  } else {
    fs_.log("lightType values not found");
  }

  RclHolder produced(r.output);
  const TAuthenticityCheckResult* check = getFirstAuthenticityCheck(r.output);
  if (check && check->List) {
    // An empty check finishes the step. Otherwise the first element decides: diagnose 186 keeps
    // done_ false so that more frames follow, although the check is still handled below.
    done_ = true;
    if (check->Count == 0) fs_.log("holoCheckResult->Count is 0");
    else done_ = static_cast<const TAuthenticityElement*>(check->List[0])->ElementDiagnose != kKeepRunning;
    for (int32_t i = 0; i < check->Count; ++i) {
      const auto* element = static_cast<const TAuthenticityElement*>(check->List[i]);
      if (!element) continue;
      const TRect& rect = element->ElementRect;
      fs_.log("docLiveness area type {} rect: [ {}, {}, {}, {} ]", element->ElementType, rect.left, rect.top,
              rect.right, rect.bottom);
      // Diagnose 184 in any element overrides the decision above: the step ends with result 2, and
      // the light request is cleared so that no further image is asked for.
      if (element->ElementDiagnose == kAlgorithmStepsError) {
        fs_.log("AlgorithmStepsError in result.");
        result = 2;
        done_ = true;
        result_ = Json::Value();
        requiredLights_.clear();
      }
    }
    checkStatus_ = 0;
    const Json::Value& package = request.isObject() ? request["makeDataForPackage"] : Json::Value::nullSingleton();
    // With forced capture and no hologram check requested, the check stays out of the output,
    // while done_ and the result code keep what was set above.
    if (boolMember(package, "forceCapture") && !boolMember(request, "checkHologram")) {
      fs_.log("Force capture mode - filter authenticity result");
    } else {
      mergeAuthenticityResultsFromList(output, r.output);
      fs_.log("Authenticity result found. Processing finished");
    }
  } else if (boolMember(result_, "finishWithoutResult")) {
    fs_.log("Processing finished without authenticity result");
    done_ = true;
  }

  // Only the first liveness record is considered. It counts as already held when light, page, list
  // index and XML_length agree; the bytes are not compared. This keeps repeated frames from piling
  // up copies.
  for (TResultContainer* c : produced.findByType(kDocLivenessBinary)) {
    bool held = false;
    for (TResultContainer* o : output.findByType(kDocLivenessBinary))
      held = held || (o->light == c->light && o->page_idx == c->page_idx && o->list_idx == c->list_idx &&
                      o->XML_length == c->XML_length);
    if (!held) {
      fs_.log("DocLivenessBinaryData copied to result. Buffer size: {}", c->buf_length);
      output.addCopy(*c);
    }
    break;
  }
  if (produced.hasType(kGraphics)) {
    // Looks the container up anew on each call, because the merge between the two calls may create
    // it; the log can then show 0 -> 3.
    auto fieldCount = [&output]() -> uint32_t {
      std::vector<TResultContainer*> g = output.findByType(kGraphics);
      return g.empty() || !g.front()->buffer ? 0 : reinterpret_cast<const TDocGraphicsInfo*>(g.front()->buffer)->nFields;
    };
    const uint32_t before = fieldCount();
    mergeGraphicsFromList(output, r.output);
    fs_.log("Graphic result merge. Fields count {} -> {}", before, fieldCount());
  }
  return result;
}

int TAuthHoloCheckOnFace::processPatch(const TResultContainerList* input, const std::string& json, RclHolder& output) {
  TAVRIN_FUNCTION_SCOPE_NAMED("TAuthHoloCheckOnFace::processPatch");
  CallResult r = call(13505, input, json.c_str());
  // A module error ends the step through done_, not through the return value, which is 0 in each
  // case. Success without a check leaves done_ unchanged, so another patch can follow.
  if (r.code != 0) {
    fs_.log("Processing finished with error");
    done_ = true;
  } else if (getFirstAuthenticityCheck(r.output)) {
    done_ = true;
    mergeAuthenticityResultsFromList(output, r.output);
    fs_.log("Authenticity result found. Processing finished");
  }
  return 0;
}

}  // namespace processmanagerdefault

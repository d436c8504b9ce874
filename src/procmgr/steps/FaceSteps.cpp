// The external portrait step and the face detection step.
#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "common/system/Environment.h"
#include "common/text/UtfConvert.h"
#include "procmgr/json_utils.h"
#include "procmgr/scenario/AuthParams.h"
#include "procmgr/steps/Steps.h"
#include "results/container_copy.h"
#include "results/rcl_holder.h"
#include "results/record_memory.h"
#include "results/records/face_detection_records.h"
#include "results/text_values.h"

namespace processmanagerdefault {
namespace {

constexpr uint32_t kFaceDetection = 97;
constexpr uint32_t kLightWhiteFull = 6;

// Pairs of a settings key and the environment variable that fills it when the request holds no
// text under that key. An empty variable counts as unset.
const char* const kTextSettings[][2] = {
    {"url", "TAVRIN_FACEAPI_URL"},     {"mode", "TAVRIN_FACEAPI_MODE"},
    {"search", "TAVRIN_FACEAPI_SEARCH"}, {"proxy", "TAVRIN_FACEAPI_PROXY"},
    {"proxy_userpwd", "TAVRIN_FACEAPI_PROXY_USERPWD"},
};
// The same pairing for whole numbers. Here a variable that is set but does not parse, the empty
// text included, makes init fail.
const char* const kIntegerSettings[][2] = {
    {"threshold", "TAVRIN_FACEAPI_THRESHOLD"},
    {"proxy_type", "TAVRIN_FACEAPI_PROXY_TYPE"},
    {"serviceTimeout", "TAVRIN_FACEAPI_SERVICETIMEOUT"},
    {"childAgeThreshold", "TAVRIN_FACEAPI_CHILDAGETHRESHOLD"},
    {"childDocValidityYears", "TAVRIN_FACEAPI_CHILDDOCVALIDITYYEARS"},
};

void logLine(const char* tag, int32_t level, const std::string& text) {
  common::log::get_logger()->log(tag, level, "{}", text);
}

// A whole number in decimal, hexadecimal ("0x") or octal (leading "0")
// notation; false for any other text.
bool parseWholeNumber(const std::string& text, int32_t& value) {
  if (text.empty()) return false;
  // strtoll reports overflow through errno and does not clear it, so an old error would make a
  // good number look bad.
  errno = 0;
  char* end = nullptr;
  // Base 0 takes the notation from the prefix: "10" is 10, "0x10" is 16 and "010" is 8.
  const long long parsed = std::strtoll(text.c_str(), &end, 0);
  // No digits read, text left after the digits ("12a") or a range error each refuse the value.
  if (end == text.c_str() || *end != '\0' || errno != 0) return false;
  value = static_cast<int32_t>(parsed);
  return true;
}

// JsonCpp raises when a member is looked up on a text, number or array, hence the type test. A
// missing key reads as null, so calls can be nested.
const Json::Value& member(const Json::Value& object, const char* key) {
  return object.isObject() ? object[key] : Json::Value::nullSingleton();
}

}  // namespace

// Builds the face service's settings. A well-typed request value wins over the environment, and
// the environment wins over the defaults for url, mode and search.
bool TExtPortraitProcessor::init(const TResultContainerList*, const char* json) {
  const Json::Value request = rclhelp::jsonFromCString(json);
  faceApiSettings_ = member(member(request, "processParam"), "faceApi");
  // A faceApi of another type is read as none, so the environment can still
  // fill the settings in (and no member is set on a text or a number).
  if (!faceApiSettings_.isObject()) faceApiSettings_ = Json::Value();
  for (const auto& [key, variable] : kTextSettings) {
    // The const view matters: a lookup through the mutable value would insert a null member under
    // the key.
    if (faceApiSettings_.isObject() && std::as_const(faceApiSettings_)[key].isString()) continue;
    const auto value = GetEnvironmentString(variable);
    if (!value || value->empty()) continue;
    // The first assignment turns a null value into an object, which is why isObject is asked again
    // on each round.
    faceApiSettings_[key] = WStrToUtf8(*value);
  }
  for (const auto& [key, variable] : kIntegerSettings) {
    // A real number without a fraction, such as 5.0, passes isIntegral and is kept too.
    if (faceApiSettings_.isObject() && std::as_const(faceApiSettings_)[key].isIntegral()) continue;
    const auto value = GetEnvironmentString(variable);
    if (!value) continue;
    int32_t number = 0;
    if (!parseWholeNumber(WStrToUtf8(*value), number)) {
      logLine("TExtPortraitProcessor", common::log::level::Error,
              std::string("the variable ") + variable + " is no whole number");
      initialized_ = false;
      return false;
    }
    faceApiSettings_[key] = number;
  }
  // Neither the request nor the environment gave a setting: no defaults are filled in, the service
  // is not configured and initialized_ keeps its value.
  if (!faceApiSettings_.isObject()) return initialized_;
  if (!std::as_const(faceApiSettings_)["url"].isString()) faceApiSettings_["url"] = defaultUrl;
  if (!std::as_const(faceApiSettings_)["mode"].isString()) faceApiSettings_["mode"] = "match";
  if (!std::as_const(faceApiSettings_)["search"].isString()) faceApiSettings_["search"] = "{}";
  initialized_ = faceService_.Configure(faceApiSettings_);
  return initialized_;
}

// After a failed init the step stays off, whatever the request or the environment says.
bool TExtPortraitProcessor::needsProcessing(const ProcessParams& params, const TResultContainerList*) const {
  if (!initialized_) return false;
  const auto variable = GetEnvironmentString("TAVRIN_USEFACEAPI");
  const bool byEnvironment = variable.has_value() && isTrueValue(*variable);
  return params.flag("useFaceApi", byEnvironment);
}

// Returns 0 when the authentication parameters switch the comparison off, 1 when there are no
// usable settings, 2 without input, and otherwise the code of Verify.
int TExtPortraitProcessor::Process(const TResultContainerList* input, const Json::Value& request,
                                   common::container::RclHolder& output) {
  common::log::function_scope scope("TExtPortraitProcessor::Process()");
  common::log::function_scope_guard guard(scope);
  const Json::Value& params = member(request, "processParam");
  const Json::Value& auth = member(params, "authParams");
  if (auth.isObject()) {
    // An explicit false is needed to stop here; a missing or non-boolean member lets the step go
    // on.
    if (auth["checkPhotoComparison"].isBool() && !auth["checkPhotoComparison"].asBool()) {
      scope.set_result(0);
      return 0;
    }
    if (auth.isMember("checkPhotoComparisonFilter")) {
      common::container::RclHolder referenced(input);
      if (!checkAuthParamFilter(referenced, auth["checkPhotoComparisonFilter"])) {
        scope.log("checkPhotoComparison disabled by filter");
        scope.set_result(0);
        return 0;
      }
    }
  }
  const Json::Value& overrides = member(params, "faceApi");
  // A faceApi object in the request lets the step run even when init did not succeed.
  if (!initialized_ && !overrides.isObject()) {
    scope.set_result(1);
    return 1;
  }
  if (overrides.isObject()) {
    // The overrides go into a copy, so faceApiSettings_ stays as init left it and can be put back
    // after the call.
    Json::Value settings = faceApiSettings_.isObject() ? faceApiSettings_ : Json::Value(Json::objectValue);
    for (const std::string& key : overrides.getMemberNames()) {
      // An object is merged into a stored object; any other pair is replaced. With threshold 70
      // stored and 80 in the request, 80 is used and the stored url stays.
      if (std::as_const(settings)[key].isObject())
        rclhelp::mergeJson(settings[key], overrides[key], true);
      else
        settings[key] = overrides[key];
    }
    faceService_.Configure(settings);
  }
  int result = 2;
  if (input != nullptr) {
    common::container::RclHolder referenced(input);
    // Every optional feature: the second portrait-like field and the image
    // block where the request allows it.
    result = faceService_.Verify(referenced, output, false, true, true);
  }
  // The overrides hold for one call, so the service gets the settings from init again.
  if (overrides.isObject()) faceService_.Configure(faceApiSettings_);
  scope.set_result(result);
  return result;
}

bool TFaceDetector::updateDone(common::container::RclHolder& holder) {
  // done_ follows the holder's present content, so it can also go back to false.
  done_ = holder.hasType(kFaceDetection);
  return done_;
}

bool TFaceDetector::addFacesFromMetadata(int32_t width, int32_t height, const Json::Value& request,
                                         const TResultContainerList*, common::container::RclHolder& output,
                                         uint32_t pageIndex) {
  // Without a faceMetadata array the method returns false and leaves done_ alone. With one, even
  // an empty one, the answer comes from updateDone.
  if (request.isNull()) return false;
  const Json::Value& boxes = member(request, "faceMetadata");
  if (!boxes.isArray()) return false;
  if (boxes.empty()) return updateDone(output);
  std::vector<TFaceDetectionItem> kept;
  for (const Json::Value& box : boxes) {
    if (!box.isObject() || !box["bounds"].isObject()) continue;
    const Json::Value& bounds = box["bounds"];
    // Read as integers by the JSON library's conversion: a fraction is cut
    // toward zero (20.5 is 20), a missing member is 0; a value the library
    // cannot convert (a text) reads as 0 too, where the library would raise,
    // so that one malformed box does not end the frame.
    auto read = [&bounds](const char* key) { return rclhelp::jsonToInt32(bounds[key], 0); };
    const int32_t x = read("x"), y = read("y"), w = read("width"), h = read("height"), roll = read("rollAngle");
    TFaceDetectionItem item{};
    item.LightType = kLightWhiteFull;
    item.Probability = 90;
    // The box counts rows from the top, FaceRect from the bottom. With height 1000, y 100 and h
    // 200, top is 700 and bottom is 900.
    item.FaceRect = {x, height - h - y, x + w, height - y};
    // Angles other than 90, 180 and 270, negative ones included, get 1.
    item.Orientation = roll == 90 ? 8 : roll == 180 ? 2 : roll == 270 ? 4 : 1;
    // A box that reaches over an edge is dropped whole, not cut; one that just touches the edge is
    // kept.
    const bool inside = x >= 0 && x + w <= width && item.FaceRect.top >= 0 && item.FaceRect.top <= height &&
                        item.FaceRect.bottom >= 0 && item.FaceRect.bottom <= height;
    if (inside) kept.push_back(item);
  }
  // No record is made for zero faces; done_ then depends on detections already in the output.
  if (kept.empty()) return updateDone(output);
  // The detections in the result model's own allocation, as the copy reads
  // them.
  TFaceDetectionItem* items = results::NewArray<TFaceDetectionItem>(kept.size());
  for (size_t i = 0; i < kept.size(); ++i) items[i] = kept[i];
  TFaceDetectionResult faces{static_cast<int32_t>(kept.size()), items, 0, 0, 0};
  TResultContainer container{};
  container.result_type = kFaceDetection;
  container.buf_length = sizeof(TFaceDetectionResult);
  container.buffer = reinterpret_cast<uint8_t*>(&faces);
  TResultContainer copy{};
  // The container and its result live on the stack and the array has no owner, so it is freed here
  // on both paths, after the copy has been made.
  try {
    copyResultContainer(&container, pageIndex, &copy);
  } catch (...) {
    results::DeleteArray(items);
    throw;
  }
  results::DeleteArray(items);
  copy.page_idx = pageIndex;
  output.addOwned(copy);
  return updateDone(output);
}

int TFaceDetector::Detect(const TResultContainerList* input, common::container::RclHolder& output) {
  if (!initialized_) return 4;
  // done_ is refreshed whatever the code is, because it depends on the records and not on the
  // code.
  const int code = TSDKProcessingClass::Process(command_, input, output, std::string());
  updateDone(output);
  return code;
}

void TFaceDetector::dropMultiPageDetections(common::container::RclHolder& holder) {
  // With two or more page indices in the list the detections of all pages go; with one page they
  // stay.
  if (common::container::getPageIndicesOfList(holder.list()).size() > 1) holder.removeByType(kFaceDetection);
}

}  // namespace processmanagerdefault

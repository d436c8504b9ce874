// PreProcess: one pattern prepared before it is taught or checked. Key-point
// and ink patterns get the key-point preview drawn into their page image;
// for the others the page image under the pattern's light is looked up and,
// under transmitted infrared light, tested for a usable brightness spread.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <json/reader.h>
#include <opencv2/core.hpp>

#include "authenticity/patterns/CPatterns.h"
#include "authenticity/patterns/CPatternsEtalonHR.h"
#include "authenticity/patterns/KeyPointPreviews.h"
#include "authenticity/patterns/PatternImages.h"

namespace patterns {
namespace {

KeyPointPreviewDrawers g_previewDrawers;

const Json::Value* Member(const Json::Value& object, const char* key) {
  if (!object.isObject()) return nullptr;
  return object.find(key, key + std::char_traits<char>::length(key));
}

// The request's "object" when the text is JSON whose non-empty "object"
// holds "channel"; a null value otherwise.
Json::Value RequestObject(const char* text) {
  if (text == nullptr) return Json::Value();
  const std::string s(text);
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  if (!reader->parse(s.data(), s.data() + s.size(), &root, &errors)) return Json::Value();
  const Json::Value* object = Member(root, "object");
  if (object == nullptr || !object->isObject() || object->empty() || Member(*object, "channel") == nullptr)
    return Json::Value();
  return *object;
}

}  // namespace

void SetKeyPointPreviewDrawers(const KeyPointPreviewDrawers& drawers) { g_previewDrawers = drawers; }
KeyPointPreviewDrawers GetKeyPointPreviewDrawers() { return g_previewDrawers; }

int32_t CPatterns::preProcess(const TResultContainerList* input, const char* text) {
  requestText = text != nullptr ? text : "";
  const Json::Value object = RequestObject(text);
  const Json::Value* channel = Member(object, "channel");
  if (channel == nullptr || channel->isNull() || (channel->isNumeric() && channel->asInt() == 0)) return kPatternsOk;
  const Json::Value* mode = Member(object, "mode");
  if (Member(object, "id") != nullptr && mode != nullptr && (*mode == Json::Value(2) || *mode == Json::Value(10))) {
    const KeyPointPreviewDrawer draw = g_previewDrawers.patternKeyPoints;
    // The drawing lives in the key-point library, which registers it at
    // start-up; an engine without it cannot draw and answers "not available"
    // (1), as its other key-point operations do, rather than claim a drawing.
    if (draw == nullptr) return kPatternsUnsupported;
    return draw(input, object);
  }
  // The light image test answers nothing to the caller.
  prepareLightImage(input, object);
  return kPatternsOk;
}

int32_t CPatterns::prepareLightImage(const TResultContainerList* input, const Json::Value& object) {
  const Json::Value* mode = Member(object, "mode");
  if (mode == nullptr || !mode->isNumeric()) return kPatternsMissingInput;
  const int32_t m = mode->asInt();
  if (m == 9 || m == 10 || m == 2) return kPatternsOk;
  const Json::Value* light = Member(object, "light");
  if (light == nullptr || !light->isNumeric()) return kPatternsMissingInput;
  TRawImageContainer* raw = nullptr;
  cv::Mat image;
  int32_t resolution = 0;
  GetImageByLight(input, static_cast<uint32_t>(light->asInt64()), &raw, image, resolution);
  if (resolution <= 0 || raw == nullptr || image.empty()) return kPatternsMissingInput;
  if (light->asInt64() != 64) return kPatternsOk;
  cv::Mat plane = image;
  if (plane.channels() == 3) cv::extractChannel(image, plane, 1);
  if (!HasUsableBrightnessSpread(plane)) return kPatternsMaskStepFailed;
  // Only a one-channel container takes the plane back.
  if (raw->bmi != nullptr && raw->bits != nullptr && plane.isContinuous() &&
      static_cast<size_t>(raw->bmi->bmiHeader.biSizeImage) == plane.total())
    std::memmove(raw->bits, plane.data, plane.total());
  return kPatternsOk;
}

}  // namespace patterns

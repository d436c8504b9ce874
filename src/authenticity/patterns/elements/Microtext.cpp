/*
 * Decides whether fine print in one area matches its taught reference, by counting the key-point
 * matches that agree on one shift. initialize picks the image, and CheckMicrotext then reads the
 * slot it filled, whiteImage before uvImage. The images are borrowed from the result list, so the
 * list's buffers must outlive the check. A failed verdict still returns 0; negative codes mean
 * that no comparison took place.
 */
#include "authenticity/patterns/elements/Microtext.h"

#include <opencv2/core.hpp>
#include <cmath>

#include "authenticity/patterns/PatternImages.h"
#include "authenticity/patterns/PatternJsonForms.h"
#include "authenticity/patterns/elements/ElementSupport.h"
#include "authenticity/patterns/elements/KeyPointInliers.h"
#include "common/log/function_scope.h"
#include "dochelpers/imageops/Colour.h"
#include "dochelpers/imageops/Geometry.h"
#include "dochelpers/imageops/RawImages.h"
#include "procmgr/container_helpers.h"
#include "procmgr/container_queries.h"

namespace patterns {

using namespace elements;

namespace {
constexpr uint32_t kHighResolutionWhite = 0x40000006;
constexpr uint32_t kHighResolutionUv = 0x40000080;
}  // namespace

int32_t MicrotextThreshold(int32_t width, int32_t height, int32_t r, int32_t descResolution) {
  // 25 inliers are asked for per square unit, so 4 x 5 needs 500; at half the taught resolution a
  // quarter of that remains, 125. The largest area CheckMicrotext lets through, 200 x 200, gives
  // 1000000 and fits the type.
  int32_t threshold = width * height * 25;
  if (r > 0 && r < descResolution) {
    // Exact integer form of threshold x (r / descResolution)^2: a rounded
    // ratio would put 5000 x 0.9^2 one below 4050.
    threshold = static_cast<int32_t>(static_cast<int64_t>(threshold) * r * r /
                                     (static_cast<int64_t>(descResolution) * descResolution));
  }
  return threshold;
}

int32_t CMicrotext::initialize(const TResultContainerList* list, const Json::Value& desc,
                               common::log::function_scope& log) {
  const std::vector<TResultContainer*> raws = rclhelp::findContainersInList(list, kTypeRawImage);
  const auto light = static_cast<uint32_t>(JsonInt(desc, "light"));
  std::vector<TResultContainer*> found = rclhelp::filterContainersByLight(raws, light);
  if (found.empty()) found = rclhelp::filterContainersByLight(raws, kLightWhite);
  found.erase(std::remove_if(found.begin(), found.end(), [](TResultContainer* c) { return c->buffer == nullptr; }),
              found.end());
  if (found.empty()) {
    log.log("Microtext::initialize: Image with high resolution not found");
    return 1;
  }
  const auto* image = reinterpret_cast<const TRawImageContainer*>(found.front()->buffer);
  if (light != kHighResolutionWhite) {
    uvImage = image;
    return 0;
  }
  whiteImage = image;
  // White light needs at least 35000 pixels per metre. The slot is emptied again on refusal, since
  // CheckMicrotext would otherwise use the image.
  if (PpmX(whiteImage) <= 34999) {
    whiteImage = nullptr;
    log.log("Microtext::initialize: Image with high resolution not found");
    return 1;
  }
  return 0;
}

int32_t CMicrotext::CheckMicrotext(const Json::Value& desc, TAuthenticityImageElement& element) {
  common::log::function_scope log("Patterns: Unique patterns");
  const TRawImageContainer* image = whiteImage != nullptr ? whiteImage : uvImage;
  if (image == nullptr || etalonImage.empty()) {
    log.log("CheckMicrotext: Invalid input data");
    return -1;
  }
  element.LightIndex = whiteImage != nullptr ? kHighResolutionWhite : kHighResolutionUv;
  const int32_t ppm = PpmX(image);
  resolution = ppm;
  const cv::Mat page = matViewOfRawImage(image);
  log.log("CheckMicrotext: Input image size: {} x {}, resulution: {}", page.cols, page.rows, ppm);

  cv::Rect rect = ReadRectFromJson(desc, "rect");
  if (rect.width < 1 || rect.width > 200 || rect.height < 1 || rect.height > 200) return -17002;
  const int32_t descResolution = JsonInt(desc, "resolution");
  // At 40000 pixels per metre the factor is 40, so a rect of 5 x 3 becomes 200 x 120 pixels. The g
  // added below is then 160, 80 on each side, which leaves room for a shifted print.
  rect = ScaleRounded(rect, static_cast<float>(ppm) / 1000.0f);
  // The area is reported before the flip and the margin, so it holds the scaled rect alone.
  SetAreaIfValid(element, rect.x, rect.y, rect.x + rect.width, rect.y + rect.height);
  rect.y = FlipY(rect.y, rect.height, page.rows);
  const int32_t g = static_cast<int32_t>(static_cast<int64_t>(ppm) * 4 / 1000);
  rect = cv::Rect(rect.x - g / 2, rect.y - g / 2, rect.width + g, rect.height + g);
  log.log("CheckMicrotext: Area for chech: ({}, {}, {}, {})", rect.x, rect.y, rect.width, rect.height);

  cv::Mat crop, sample, reference;
  CropMat(page, crop, rect);
  const int32_t channel = JsonInt(desc, "channel", 1);
  ConvertToGrayChannel(crop, sample, channel);
  ConvertToGrayChannel(etalonImage, reference, channel);

  // Both images are brought to the lower resolution, because the comparison allows for a shift but
  // not for a change of scale. With 40000 against 20000 the sample is halved and the reference
  // keeps its scale.
  const int32_t r = std::min(ppm, descResolution);
  if (r <= 0) {
    log.log("CheckMicrotext: Invalid resolution in desc or in image");
    return -1;
  }
  // The rect is read again because the bound counts description units, while rect now holds
  // pixels.
  const cv::Rect units = ReadRectFromJson(desc, "rect");
  const int32_t threshold = MicrotextThreshold(units.width, units.height, r, descResolution);
  if (!sample.empty()) ResizeByRatio(sample, resolution, r);
  if (!reference.empty()) ResizeByRatio(reference, descResolution, r);
  log.log("CheckMicrotext: resolution for check: {}", r);

  const int32_t n = CountKeyPointInliers(desc, reference, sample);
  log.log("CheckMicrotext: Inliers count: {}, thresh = {}", n, threshold);
  // Reaching the bound is not enough: 125 inliers against a bound of 125 fail.
  element.ElementResult = n > threshold ? kPassed : kFailed;
  element.ElementDiagnose = n > threshold ? 1 : 22;
  element.ElementType = 33;
  element.ElementID = static_cast<uint16_t>(JsonInt(desc, "id"));
  SetResultImagePairWithResolutions(etalonImage, {descResolution, descResolution}, crop, PpmPair(image), &element);
  return 0;
}

}  // namespace patterns

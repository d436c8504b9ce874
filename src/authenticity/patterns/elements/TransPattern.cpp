#include "authenticity/patterns/elements/TransPattern.h"

#include <cmath>

#include <opencv2/core.hpp>

#include "authenticity/patterns/CellGrid.h"
#include "authenticity/patterns/PatternImages.h"
#include "authenticity/patterns/PatternJsonForms.h"
#include "authenticity/patterns/PatternMasks.h"
#include "authenticity/patterns/PatternSimilarity.h"
#include "authenticity/patterns/elements/ElementSupport.h"
#include "common/log/function_scope.h"
#include "dochelpers/imageops/Geometry.h"
#include "dochelpers/imageops/RawImages.h"

namespace patterns {

using namespace elements;

void TransPatternVerdict(float p, float threshold, bool lowContrast, bool glare, bool critical,
                         TAuthenticityImageElement& element) {
  if (p > threshold && !lowContrast) {
    element.ElementResult = kPassed;
    element.ElementDiagnose = 1;
  } else if (lowContrast && p >= threshold - 10) {
    element.ElementResult = kFailed;
    element.ElementDiagnose = element.LightIndex == 64 ? 23 : 5;
  } else if (p < threshold - 10) {
    if (glare) {
      element.ElementResult = kFailed;
      element.ElementDiagnose = 33;
    } else {
      element.ElementDiagnose = 22;
      element.ElementResult = critical ? kFailed : kNotDone;
    }
  } else {
    element.ElementResult = kFailed;
    element.ElementDiagnose = 5;
  }
}

CTransPattern::~CTransPattern() { CTransPattern::reset(); }

int32_t CTransPattern::reset() {
  transmittedMat.release();
  transmittedIrMat.release();
  return CUniquePattern::reset();
}

int32_t CTransPattern::loadImages() {
  transmittedMat.release();
  if (transmittedImage != nullptr) matCopyFromRawImage(transmittedImage, transmittedMat);
  if (transmittedIrImage != nullptr) matCopyFromRawImage(transmittedIrImage, transmittedIrMat);
  return 0;
}

int32_t CTransPattern::CheckTransPattern(Json::Value& desc, TAuthenticityImageElement& element,
                                         common::log::function_scope& log) {
  const int32_t light = JsonInt(desc, "light");
  const TRawImageContainer* raw = nullptr;
  if (light == 32 && transmittedImage != nullptr) raw = transmittedImage;
  else if (light == 64 && transmittedIrImage != nullptr) raw = transmittedIrImage;
  else return -17002;
  loadImages();
  const int32_t r = PpmX(raw) / 1000;
  if (raw->bmi == nullptr || r <= 0) return -17002;
  log.log("TransPattern::CheckTransPattern START");
  if (etalonImage.empty()) return -17006;

  cv::Rect rect = ReadRectFromJson(desc, "rect");
  if (rect.width <= 0 || rect.height <= 0) return -17002;
  const int32_t descResolution = JsonInt(desc, "resolution");
  const int32_t res = std::min(resolution, descResolution);
  if (res <= 0) return -17002;
  if (res != descResolution) ResizeByRatio(etalonImage, descResolution, res);
  const cv::Mat& page = light == 64 ? transmittedIrMat : transmittedMat;
  rect = ScaleRounded(rect, static_cast<float>(res) / 1000.0f);
  rect.y = FlipY(rect.y, rect.height, page.rows);

  const auto m = static_cast<int32_t>(static_cast<int64_t>(res) * 5 / 1000);
  cv::Rect search(rect.x - m / 2, rect.y - m / 2, rect.width + m, rect.height + m);
  if (InflateRectWithinImage(search, page.size(), 20) != 0) return -17002;

  cv::Mat crop;
  CropMat(page, crop, search);
  if (crop.empty()) return -17006;
  if (light == 32 && crop.type() == CV_8UC3) {
    cv::Mat green;
    cv::extractChannel(crop, green, 1);
    crop = green;
  }
  const cv::Rect window(2 * r, 2 * r, std::min(crop.cols - 2 * r, search.width),
                        std::min(crop.rows - 2 * r, search.height));
  log.log("TransPattern:CheckTransPattern Image loading");

  bool lowContrast = false, glare = false;
  if (light == 64) {
    if (crop.channels() != 1) return -17005;
    const Tails t = ImageTails(crop, 0.01);
    const int32_t expected = JsonInt(desc, "hueDisp");
    lowContrast = t.spread < 0.5 * expected || t.spread > 2.0 * expected;
    HasBrightGlare(crop, glare, 3);
  }

  float score = 0.0f;
  if (window.width > 0 && window.height > 0) PatternPresenceScore(etalonImage, crop, window, r, score, false);

  if (SetResultImageAndCrop(etalonImage, raw, search, &element) != 0) return -17005;
  element.LightIndex = static_cast<uint32_t>(light);
  const int32_t percent = static_cast<int32_t>(100.0f * score);
  if (percent <= 100 && percent >= 0) element.PercentValue = static_cast<uint32_t>(percent);
  const cv::Rect area = ScaleRounded(ReadRectFromJson(desc, "rect"), static_cast<float>(resolution) / 1000.0f);
  SetAreaIfValid(element, area.x, area.y, area.x + area.width, area.y + area.height);
  element.ElementType = 0;
  element.ElementID = static_cast<uint16_t>(JsonInt(desc, "id"));

  const float p = 100.0f * score;
  if (teachMode != 0 && p < static_cast<float>(JsonInt(desc, "threshOk"))) desc["threshOk"] = p - 1.0;
  TransPatternVerdict(p, static_cast<float>(JsonInt(desc, "threshOk")), lowContrast, glare,
                      JsonBool(desc, "criticalFlag"), element);
  return 0;
}

}  // namespace patterns

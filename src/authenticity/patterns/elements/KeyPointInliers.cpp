/*
 * Counts how many matches between a reference and a sample agree on one shift. Both images are
 * contrast-equalised alike, one detector describes them in turn, and the matches then go to the
 * translation step. The sample is the query side, so its points and descriptors come first in the
 * matching and estimating calls. Unusable input or a failed match gives 0, the same answer as no
 * agreement.
 */
#include "authenticity/patterns/elements/KeyPointInliers.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "authenticity/keypoints/KeyPointsDetector.h"
#include "authenticity/patterns/PatternJsonForms.h"

namespace patterns {

double KeyPointInlierClipLimit(const Json::Value& desc) {
  const Json::Value* v = desc.isObject() ? desc.find("checkColor", "checkColor" + 10) : nullptr;
  if (v != nullptr && v->isBool() && !v->asBool()) return 4.0;
  return 3.0;
}

Json::Value KeyPointInlierShiftParameters(const cv::Mat& sample) {
  Json::Value params(Json::objectValue);
  params["lowContrast"] = true;
  // The limits reach one shorter side in both directions: a sample 80 rows high and 120 wide gives
  // m = 80 and a rectangle from -80 to 80 on both axes.
  const int32_t m = std::min(sample.rows, sample.cols);
  writeRectListToJson(params, "shiftLimits", {cv::Rect(-m, -m, 2 * m, 2 * m)});
  params["hdPattern"] = true;
  params["deltaShiftX"] = 20.0;
  params["deltaShiftY"] = 20.0;
  return params;
}

size_t KeyPointInlierMatchLimit() { return 100; }

int32_t CountKeyPointInliers(const Json::Value& desc, const cv::Mat& reference, const cv::Mat& sample) {
  if (reference.empty() || sample.empty() || reference.type() != CV_8UC1 || sample.type() != CV_8UC1) return 0;
  cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(KeyPointInlierClipLimit(desc), cv::Size(16, 16));
  cv::Mat first, second;
  clahe->apply(reference, first);
  clahe->apply(sample, second);

  Json::Value params(Json::objectValue);
  params["lowContrast"] = true;
  keypoints::KeyPointsDetector detector(params, 1);
  std::vector<cv::KeyPoint> firstPoints, secondPoints;
  cv::Mat firstDescriptors, secondDescriptors;
  Json::Value described;
  const std::pair<int32_t, int32_t> codes{keypoints::kDetectorFast, keypoints::kDescriptorBrief};
  detector.detectAndCompute(first, true, codes, firstPoints, firstDescriptors, described);
  detector.detectAndCompute(second, false, codes, secondPoints, secondDescriptors, described);
  if (firstDescriptors.empty() || secondDescriptors.empty()) return 0;

  std::vector<cv::DMatch> all, kept;
  if (keypoints::matchDescriptors(secondDescriptors, firstDescriptors, 0.0, all, kept) != 0) return 0;
  if (kept.size() > KeyPointInlierMatchLimit()) kept.resize(KeyPointInlierMatchLimit());
  if (kept.size() < 5) return 0;

  // The same detector is used again, so its parameters are replaced after detection and before
  // estimateInliers needs the shift limits.
  detector.params = KeyPointInlierShiftParameters(sample);
  cv::Mat translation;
  std::vector<int64_t> flags;
  int64_t counter = 0;
  if (detector.estimateInliers(secondPoints, firstPoints, all, kept, translation, flags, counter) != 0) return 0;
  // The 64-bit count is capped before it is narrowed, so a huge one cannot wrap.
  return static_cast<int32_t>(std::min<int64_t>(counter, INT32_MAX));
}

}  // namespace patterns

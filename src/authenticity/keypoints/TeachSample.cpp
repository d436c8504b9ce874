// One teaching sample of a key-point pattern: the sample is prepared as for
// a check, scored against the pattern's template, matched against the
// stored reference, and its shift and inliers are kept for teaching.
#include <algorithm>
#include <string>
#include <vector>

#include "authenticity/keypoints/DescriptionValues.h"
#include "authenticity/keypoints/KeyPointsDetector.h"
#include "authenticity/keypoints/KeyPointsManager.h"
#include "authenticity/keypoints/KeyPointsPreprocessor.h"
#include "authenticity/keypoints/ShiftStatistics.h"
#include "authenticity/patterns/PatternJsonForms.h"
#include "common/log/function_scope.h"
#include "dochelpers/imageops/Colour.h"

namespace keypoints {

namespace {

constexpr int32_t kNoShift = 1000;

void recordNoData(ShiftStatistics& stats, int32_t id, int32_t resolutionClassOfPage) {
  SampleShiftStat record;
  record.shiftX = record.shiftY = kNoShift;
  record.resolutionClass = resolutionClassOfPage;
  stats.addSample(record, id);
}

}  // namespace

int32_t CKeyPointsManager::addTeachSample(int32_t id, const cv::Mat& sample) {
  if (sample.empty()) return -1;
  m_updateTeach = false;
  ++m_samplesCount;
  const std::string key = std::to_string(id);
  const Json::Value* stored = m_patternParams.isObject() ? m_patternParams.find(key.data(), key.data() + key.size())
                                                         : nullptr;
  if (stored == nullptr) return -1;
  Json::Value params = *stored;
  m_scale = readNumber(params, "resolution", 0.0);
  const Json::Value* overrides =
      m_paramOverrides.isObject() ? m_paramOverrides.find(key.data(), key.data() + key.size()) : nullptr;
  if (overrides != nullptr && overrides->isObject() && params.isObject())
    for (const std::string& name : overrides->getMemberNames()) params[name] = (*overrides)[name];

  KeyPointsPreprocessor preprocessor(m_textFieldRects, params);
  cv::Mat prepared;
  preprocessor.preprocessImage(sample, prepared);

  cv::Mat templ = m_templates[id];
  // Etalons are kept in colour; the sample is the pattern's grey image.
  if (!templ.empty() && templ.channels() != sample.channels() && sample.channels() == 1)
    ConvertToGrayChannel(templ, templ, std::max(1, readInt(params, "channel", 1)));
  const int32_t resolution = static_cast<int32_t>(std::clamp(m_scale, 0.0, 2e9));
  // A template without its cell grid (one not saved as a reference here)
  // cannot be scored cell by cell; the sample then adds no template scores.
  if (!templ.empty() && m_templateMatching.cells.count(id) != 0)
    m_templateMatching.addSample(id, resolution, templ, sample.clone());
  if (readInt(params, "templateMatching", 0) != 0) return 0;

  KeyPointsDetector extractor(params, 0, m_keyPointMask.clone());
  const int32_t detector = readInt(params, "detectorName", kDetectorFast);
  const int32_t descriptor = readInt(params, "descriptorName", kDescriptorBrief);
  const std::vector<cv::KeyPoint> reference = patterns::readKeyPointsFromJson(params, "detectorKeyPoints");
  const cv::Mat referenceDescriptors = patterns::readMatFromJson(params, "descriptorImg");
  if (reference.empty() || referenceDescriptors.empty()) return 0;

  const int32_t pageClass = resolutionClass(m_imageResolution);
  std::vector<cv::KeyPoint> points;
  cv::Mat descriptors;
  if (!prepared.empty())
    extractor.detectAndCompute(prepared, false, {detector, descriptor}, points, descriptors, params);
  auto keepSample = [&]() { m_samples.push_back(KeyPointsSample{id, points, descriptors.clone()}); };
  if (points.empty()) {
    recordNoData(m_shiftStatistics, id, pageClass);
    keepSample();
    return 0;
  }
  std::vector<cv::DMatch> all, selected;
  if (descriptors.cols == referenceDescriptors.cols && descriptors.type() == referenceDescriptors.type())
    matchDescriptors(referenceDescriptors, descriptors, 0.0, all, selected);
  if (selected.size() < 5 || extractor.params.empty()) {
    recordNoData(m_shiftStatistics, id, pageClass);
    keepSample();
    return 0;
  }
  KeyPointsDetector estimator = extractor;
  estimator.mode = 0;
  cv::Mat translation;
  std::vector<int64_t> flags;
  int64_t counter = 0;
  estimator.estimateInliers(reference, points, all, selected, translation, flags, counter);
  extractor.stats = estimator.stats;
  int32_t inliers = 0;
  for (int64_t f : flags) inliers += f != 0 ? 1 : 0;
  if (inliers == 0 || translation.empty()) {
    recordNoData(m_shiftStatistics, id, pageClass);
    keepSample();
    return 0;
  }
  const cv::Point2f corner(static_cast<float>(translation.at<double>(0, 2)),
                           static_cast<float>(translation.at<double>(1, 2)));
  std::vector<cv::Rect> learnt;
  checkExtraObjects(params, corner, prepared, {}, learnt, true);

  SampleShiftStat record;
  record.count1 = static_cast<uint32_t>(inliers);
  record.count2 = inliers;
  record.valid = inliers > 14;
  // One 0/1 flag per reference key point: the statistics count how often
  // each of them was an inlier.
  for (int64_t f : flags) record.matchFlags.push_back(f != 0 ? 1 : 0);
  sampleStatFromDetector(extractor, record);
  record.resolutionClass = pageClass;
  m_shiftStatistics.addSample(record, id);
  keepSample();
  return 0;
}

}  // namespace keypoints

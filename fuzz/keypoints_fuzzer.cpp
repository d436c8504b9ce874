// Key-point pattern steps over element descriptions taken from the input
// (resolution, rectangle, learnt shift and totals, tolerances, cell
// records), on a small pattern image whose pixels come from the input:
// preprocessing, detection and description, shift estimation on matches
// of the image's own key points, the decision and template matching.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <json/reader.h>
#include <json/value.h>
#include <opencv2/core.hpp>

#include "authenticity/keypoints/KeyPointsDecision.h"
#include "authenticity/keypoints/KeyPointsDetector.h"
#include "authenticity/keypoints/KeyPointsPreprocessor.h"
#include "authenticity/keypoints/ShiftStatistics.h"
#include "authenticity/keypoints/TemplateMatching.h"
#include "authenticity/patterns/PatternJsonForms.h"

using namespace keypoints;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const size_t split = size / 2;
  cv::Mat image(64, 96, CV_8UC1, cv::Scalar(128));
  for (size_t i = 0; i < split && i < image.total(); ++i) image.data[i] = data[i];
  const std::string text(reinterpret_cast<const char*>(data) + split, size - split);
  Json::Value d;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(text);
  if (!Json::parseFromStream(builder, in, &d, &errors) || !d.isObject()) return 0;

  try {
    KeyPointsPreprocessor pre({}, d);
    cv::Mat prepared;
    pre.preprocessImage(image, prepared);
    pre.deleteBackground(image, prepared);
    (void)isBinarizable(image);

    KeyPointsDetector detector(d, static_cast<int32_t>(data[0] % 3), image > 100);
    std::vector<cv::KeyPoint> points;
    cv::Mat descriptors;
    Json::Value out = d;
    detector.detectAndCompute(image, (data[1] & 1) != 0, {kDetectorFast, kDescriptorBrief}, points, descriptors, out);

    // The image's own key points against themselves moved by the input.
    std::vector<cv::KeyPoint> moved = points;
    for (size_t i = 0; i < moved.size(); ++i) {
      moved[i].pt.x += static_cast<float>(static_cast<int8_t>(data[2]));
      moved[i].pt.y += static_cast<float>(static_cast<int8_t>(data[3 + i % 4]));
    }
    std::vector<cv::DMatch> all;
    for (size_t i = 0; i < points.size(); ++i)
      all.emplace_back(static_cast<int>(i), static_cast<int>((i * data[4]) % points.size()), 1.0f);
    std::vector<cv::DMatch> selected(all.begin(), all.begin() + static_cast<long>(std::min<size_t>(all.size(), 100)));
    cv::Mat translation;
    std::vector<int64_t> flags;
    int64_t counter = 0;
    detector.estimateInliers(points, moved, all, selected, translation, flags, counter);

    SampleShiftStat record;
    sampleStatFromDetector(detector, record);
    record.valid = true;
    record.count2 = static_cast<int32_t>(counter);
    ShiftStatistics stats;
    stats.addSample(record, 1);
    Json::Value written = d;
    stats.writeResults(1, static_cast<int32_t>(data[5]), written);

    KeyPointsDecision decision;
    decision.params = d;
    decision.setup(prepared, image, image, static_cast<int32_t>(data[6]) * 100, points, {2.0f, 3.0f},
                   static_cast<int32_t>(data[7]) * 100);
    bool passed = false;
    int32_t probability = 0;
    std::vector<cv::Rect> bad;
    Json::Value described = d;
    decision.decide(passed, (data[1] & 2) != 0, (data[1] & 4) != 0, described, flags,
                    patterns::readCellsFromJson(d, "cellInliersParams"), probability, bad);

    TemplateMatching tm;
    tm.threshold = static_cast<int32_t>(data[5] % 100);
    tm.cellRecords = patterns::readCellsFromJson(d, "threshCellsTemplateMatching");
    cv::Rect found;
    int32_t score = 0;
    const cv::Mat templ = image(cv::Rect(8, 8, 48, 40)).clone();
    tm.process((data[1] & 8) != 0, 2000 + data[6] * 40, templ, image, found, score, bad, (data[1] & 16) != 0);
  } catch (const cv::Exception&) {
  }
  return 0;
}

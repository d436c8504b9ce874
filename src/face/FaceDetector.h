// The face detector network: a single-shot face network with prior boxes at
// strides 8, 16 and 32 over a square input of S x S pixels. The page image
// is scaled down to fit (never enlarged), padded with zeros below and to the
// right, turned into a planar BGR blob less the channel means; the three
// outputs (box regressions, face scores, five landmarks per prior) are
// decoded against the priors, kept above 0.02, suppressed at overlap 0.4 and
// handed on when their score reaches 0.68.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <json/value.h>
#include <opencv2/core/mat.hpp>

#include "face/DnnHolder.h"

struct TResultContainerList;
struct TFaceDetectionResult;

namespace nuvex::face {

struct Detection {
  float score = 0.f;
  cv::Rect rect;                        // picture pixels, y from the picture's top
  std::array<cv::Point, 5> landmarks;  // two eyes, nose, two mouth corners
};
// Rising score; a second detection with the same score replaces the first.
using DetectionMap = std::map<float, Detection>;

// Fills the face list from the detections (the face detection module's
// record writer); false when there is none.
using FaceListWriter = bool (*)(const DetectionMap& detections, int32_t rows, int32_t light,
                                const TResultContainerList* input, TFaceDetectionResult& faces);

class FaceDetector : public DnnHolder, public DnnRunner {
 public:
  FaceDetector(std::string file, std::string group, std::string name);

  // "minSizes": an array of integer arrays, one per feature-map level.
  bool updateParameters(const Json::Value& entry) override;

  // 0 when faces were written; -20401 no usable white image (or a network
  // without a positive input size), -20408 no output, -20409 nothing
  // reached 0.68 or an exception, -20410 the outputs do not decode.
  int process(const TResultContainerList* input, TFaceDetectionResult& faces, int32_t light, FaceListWriter writer);
  // The same on one picture (rows stored top row first): the detections.
  int detect(const cv::Mat& picture, DetectionMap& detections);

  // The steps, for tests and benchmarks.
  bool preProcess(const cv::Mat& picture, std::vector<float>& blob);
  std::vector<cv::Vec4f> priors() const;
  bool postProcess(const std::vector<std::vector<float>>& outputs, DetectionMap& detections) const;
  // The rows of a picture of that size that preProcess reads: every row,
  // but those the shrinking of a picture larger than the network's input
  // passes over.
  std::vector<bool> rowsFitted(int rows, int cols) const;
  // The stored page (rows bottom first) turned top row first, in bytes kept
  // from page to page (fresh memory of a page's size costs more to map and
  // clear than the copy into it). Only the rows preProcess reads are
  // written; the others hold what an earlier page left.
  cv::Mat topFirst(const cv::Mat& stored);

  int64_t batchSize = 1;
  std::vector<std::vector<float>> outputs;
  int32_t rows = 0;
  double scale = 1.0;
  std::vector<std::vector<int32_t>> minSizes;

 private:
  std::unique_ptr<uint8_t[]> pageBytes_;
  size_t pageCapacity_ = 0;
  // The network's input, its memory kept from page to page.
  std::vector<float> blob_;
};

}  // namespace nuvex::face

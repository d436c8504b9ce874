// Text-box detectors of the recognition engine: payment-card detectors
// (number, holder name, validity date, security code regions) and the word
// detector of Urdu documents. A detector is also a pipeline stage: on a
// line set it replaces the line rectangles by the boxes it finds.
#pragma once

#include <cstdint>
#include <memory>
#include <tuple>
#include <vector>

#include <opencv2/core.hpp>

#include "face/DnnHolder.h"
#include "imseg/TextLines.h"

namespace imseg {

// One detected box in pixels of the input image.
struct Detection {
  cv::Rect rect;
  float score = 0.0f;
};

class ITextDetector : public ITextLinesVisitor {
 public:
  explicit ITextDetector(std::shared_ptr<inference::InferenceRunnerORT> network) : network(std::move(network)) {}
  // The lines become the result of `detect` on them.
  void visit(RichTextLines& lines) override { lines = detect(lines); }
  virtual RichTextLines detect(const RichTextLines& lines);
  virtual int32_t runModel(const cv::Mat& image) = 0;
  virtual void clearDetections() {}
  virtual std::vector<cv::Rect2f> getDetections() const { return {}; }
  virtual std::vector<cv::Vec4i> detectionToLine(const cv::Vec4i& /*line*/, float /*scale*/) const { return {}; }
  virtual std::vector<cv::Rect> getTextRects() const { return {}; }
  // The working image and the factors from it back to the input image.
  virtual std::tuple<cv::Mat, float, float> preprocessImage(const cv::Mat& image) const {
    return {image.clone(), 1.0f, 1.0f};
  }
  virtual float threshold() const = 0;
  virtual std::vector<cv::Rect> selectLines(const cv::Mat& /*image*/, const std::vector<cv::Rect>& rects) const {
    return rects;
  }

  // The boxes of `Detector::visit` without their scores.
  std::vector<cv::Rect> detectLineRects(const cv::Mat& image);
  // The detections of `Detector::visit` on the image, with their scores.
  virtual std::vector<Detection> detectBoxes(const cv::Mat& image);
  // Sets the score threshold of the detectors that have one.
  virtual void setThreshold(float /*value*/) {}

  std::shared_ptr<inference::InferenceRunnerORT> network;
};

namespace Detector {
// The generic detection run: boxes (ymin, xmin, ymax, xmax fractions) of
// output 0, scores of output 1 and the count in output 2, kept at the
// detector's threshold and above. A failed run or malformed outputs give no
// detection.
void visit(ITextDetector& detector, const cv::Mat& image, std::vector<Detection>& out);
}  // namespace Detector

namespace bankcard {

class TextDetectorBankCardCommon : public ITextDetector {
 public:
  TextDetectorBankCardCommon(std::shared_ptr<inference::InferenceRunnerORT> network, cv::Size inputSize)
      : ITextDetector(std::move(network)), inputWidth(inputSize.width), inputHeight(inputSize.height) {}
  int32_t runModel(const cv::Mat&) override { return 4; }
  // Bicubic resize to the network size.
  std::tuple<cv::Mat, float, float> preprocessImage(const cv::Mat& image) const override;
  float threshold() const override { return thresholdValue; }
  void setThreshold(float value) override { thresholdValue = value; }

  int32_t inputWidth;
  int32_t inputHeight;
  float thresholdValue = 0.15f;  // callers set it before each use
};

// The detector of fields without a network of their own: the lines pass
// unchanged.
class TextDetectorBankCardDummy : public ITextDetector {
 public:
  using ITextDetector::ITextDetector;
  RichTextLines detect(const RichTextLines& lines) override { return lines; }
  int32_t runModel(const cv::Mat&) override { return 4; }
  float threshold() const override { return thresholdValue; }
  float thresholdValue = 0.0f;
};

}  // namespace bankcard

namespace cernet {

// The word detector: an 8-bit letterboxed image and a score input; rows of
// six (x1, y1, x2, y2, score, class) per detection.
class TextDetectorCernetCommon : public ITextDetector {
 public:
  TextDetectorCernetCommon(std::shared_ptr<inference::InferenceRunnerORT> network, cv::Size inputSize)
      : ITextDetector(std::move(network)), inputWidth(inputSize.width), inputHeight(inputSize.height) {}
  // `runCernetModel`.
  int32_t runModel(const cv::Mat& image) override { return runCernetModel(image); }
  // 0 on success, 2 on failure. The image is the field image mirrored top to
  // bottom.
  int32_t runCernetModel(const cv::Mat& image);
  void clearDetections() override {
    detections.clear();
    regions.clear();
  }
  std::vector<cv::Rect2f> getDetections() const override { return detections; }
  // The detections inside the line (X1, Y1, X2, Y2 in the mirrored image)
  // grouped into rows, as (left, bottom, right + 1, top + 1) in line-local
  // coordinates of the upright image times `scale`.
  std::vector<cv::Vec4i> detectionToLine(const cv::Vec4i& line, float scale) const override;
  // The region boxes rounded to the nearest integers.
  std::vector<cv::Rect> getTextRects() const override;
  float threshold() const override { return thresholdValue; }

  // The decoded outputs into regions and detections; 0 or 2.
  int32_t postprocess(const std::vector<std::vector<float>>& outputs);

  int32_t inputWidth;
  int32_t inputHeight;
  float thresholdValue = 0.0f;
  int32_t imageWidth = 0;
  int32_t imageHeight = 0;
  cv::Mat transform;
  bool interleaved = true;
  int32_t channels = 3;
  int32_t regionClassB = 0;
  int32_t textClass = 1;
  int32_t regionClassA = 2;
  int32_t regionClassC = 3;
  int32_t borderMode = 0;
  int32_t interpolation = 3;
  float marginX = 0.0f;
  float marginY = 0.0f;
  float scoreInput = 0.3f;
  std::vector<cv::Rect2f> detections;
  std::vector<cv::Rect2f> regions;
};

// Largest first; a box inside a kept one, or more than 90 % covered by one,
// goes.
std::vector<cv::Rect2f> suppressContained(std::vector<cv::Rect2f> boxes);
// Boxes overlapping by more than 40 % of either area are united.
std::vector<cv::Rect2f> mergeOverlapping(std::vector<cv::Rect2f> boxes);

}  // namespace cernet

// 10000, 10001, 10003 and 10004 payment-card detectors, 10560 the word
// detector, any other id the pass-through detector.
std::shared_ptr<ITextDetector> createTextDetector(int32_t id, cv::Size inputSize,
                                                  std::shared_ptr<inference::InferenceRunnerORT> network);

}  // namespace imseg

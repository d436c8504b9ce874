#include "imseg/TextDetectors.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "dochelpers/records/detection_output.h"
#include "docloc/networks/TensorHelpers.h"
#include "imseg/LineContainers.h"
#include "results/image_geometry.h"

namespace imseg {
namespace {

namespace lg = common::log;

float areaOf(const cv::Rect2f& r) { return r.width * r.height; }

// Per-channel means removed, scaled, stretched to 0..255 over all channels,
// 8-bit with three channels.
cv::Mat detectorInput(const cv::Mat& image) {
  const cv::Scalar means = cv::mean(image);
  double m = 0.0;
  for (int c = 0; c < image.channels(); ++c) m += means[c];
  m /= std::max(image.channels(), 1);
  cv::Mat f;
  image.convertTo(f, CV_MAKETYPE(CV_32F, image.channels()), 1.0, -m);
  f *= 0.0078125;
  cv::Mat flat = f.reshape(1);
  cv::normalize(flat, flat, 0.0, 255.0, cv::NORM_MINMAX);
  cv::Mat bytes;
  flat.reshape(image.channels()).convertTo(bytes, CV_MAKETYPE(CV_8U, image.channels()));
  if (bytes.channels() == 1) cv::cvtColor(bytes, bytes, cv::COLOR_GRAY2BGR);
  return bytes;
}

}  // namespace

namespace Detector {

void visit(ITextDetector& detector, const cv::Mat& image, std::vector<Detection>& out) {
  lg::function_scope scope("imseg::Detector::visit", lg::level::Debug);
  out.clear();
  if (image.empty() || !detector.network) return;
  auto [working, scaleX, scaleY] = detector.preprocessImage(image);
  const float threshold = detector.threshold();
  if (working.empty()) return;
  // The contrast equalisation takes 8-bit images: other depths are brought
  // to 8 bits first.
  if (working.depth() != CV_8U) working.convertTo(working, CV_MAKETYPE(CV_8U, working.channels()));
  enhanceContrast(working);
  const cv::Mat input = detectorInput(working);
  std::vector<uint8_t> blob;
  nuvex::matsToByteTensorData({input}, blob, true);
  std::vector<std::vector<float>> outputs;
  bool ran = false;
  scope.log("start inference ...");
  try {
    ran = detector.network->run(1, std::vector<std::vector<uint8_t>>{std::move(blob)}, {}, outputs);
  } catch (const std::exception& e) {
    scope.log(lg::level::Error, "{}", e.what());
    return;
  }
  scope.log("finish inference");
  if (!ran || outputs.size() < 3 || outputs[2].empty()) return;
  const float countValue = outputs[2][0];
  if (!(countValue >= 1.0f)) return;
  const double count = std::min<double>(countValue, std::numeric_limits<int>::max());
  const std::vector<float>& boxes = outputs[0];
  const std::vector<float>& scores = outputs[1];
  if (boxes.empty() || scores.empty()) return;
  const cv::Mat boxMat(1, static_cast<int>(boxes.size()), CV_32F, const_cast<float*>(boxes.data()));
  const cv::Mat scoreMat(1, static_cast<int>(scores.size()), CV_32F, const_cast<float*>(scores.data()));
  std::vector<float> kept;
  const std::vector<cv::Rect> rects = CollectRectsAboveThreshold(
      boxMat, scoreMat, static_cast<int>(count), threshold, working.size(), kept, scaleX, scaleY);
  for (size_t i = 0; i < rects.size() && i < kept.size(); ++i) out.push_back({rects[i], kept[i]});
}

}  // namespace Detector

std::vector<cv::Rect> ITextDetector::detectLineRects(const cv::Mat& image) {
  std::vector<Detection> found;
  Detector::visit(*this, image, found);
  std::vector<cv::Rect> rects;
  for (const Detection& d : found) rects.push_back(d.rect);
  return rects;
}

std::vector<Detection> ITextDetector::detectBoxes(const cv::Mat& image) {
  std::vector<Detection> found;
  Detector::visit(*this, image, found);
  return found;
}

RichTextLines ITextDetector::detect(const RichTextLines& lines) {
  const cv::Mat& image = lines.image;
  std::vector<cv::Rect> rects = detectLineRects(image);
  const DumpContext* context = lines.lineContexts.empty() ? nullptr : &lines.lineContexts.front();
  if (context != nullptr) saveDebugRectsImage(image, rects, *context, "TextDetectorBankCard_all.jpg");
  rects = selectLines(image, rects);
  RichTextLines out = lines;
  out.setLineRects(rects, false);
  if (context != nullptr) saveDebugRectsImage(image, rects, *context, "TextDetectorBankCard.jpg");
  return out;
}

namespace bankcard {

std::tuple<cv::Mat, float, float> TextDetectorBankCardCommon::preprocessImage(const cv::Mat& image) const {
  if (image.empty() || inputWidth <= 0 || inputHeight <= 0) return {cv::Mat(), 1.0f, 1.0f};
  cv::Mat resized;
  cv::resize(image, resized, cv::Size(inputWidth, inputHeight), 0, 0, cv::INTER_CUBIC);
  return {resized, static_cast<float>(image.cols) / static_cast<float>(resized.cols),
          static_cast<float>(image.rows) / static_cast<float>(resized.rows)};
}

}  // namespace bankcard

namespace cernet {

std::vector<cv::Rect2f> suppressContained(std::vector<cv::Rect2f> boxes) {
  std::stable_sort(boxes.begin(), boxes.end(),
                   [](const cv::Rect2f& a, const cv::Rect2f& b) { return areaOf(a) > areaOf(b); });
  std::vector<cv::Rect2f> kept;
  for (const cv::Rect2f& p : boxes) {
    bool dropped = false;
    for (const cv::Rect2f& q : kept) {
      const float inter = areaOf(p & q);
      if (areaOf(p | q) == areaOf(q) || (areaOf(p) > 0.0f && inter / areaOf(p) > 0.9f)) {
        dropped = true;
        break;
      }
    }
    if (!dropped) kept.push_back(p);
  }
  return kept;
}

std::vector<cv::Rect2f> mergeOverlapping(std::vector<cv::Rect2f> boxes) {
  for (size_t i = 0; i < boxes.size(); ++i) {
    for (size_t j = i + 1; j < boxes.size();) {
      const cv::Rect2f inter = boxes[i] & boxes[j];
      const float a = areaOf(inter);
      if (!inter.empty() && (a > 0.4f * areaOf(boxes[i]) || a > 0.4f * areaOf(boxes[j]))) {
        boxes[i] = boxes[i] | boxes[j];
        boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(j));
      } else {
        ++j;
      }
    }
  }
  return boxes;
}

int32_t TextDetectorCernetCommon::postprocess(const std::vector<std::vector<float>>& outputs) {
  if (outputs.empty() || outputs[0].empty()) return 2;
  std::vector<nuvex::DetectionBox> records;
  nuvex::decodeDetectionBoxes(outputs, records, transform, {regionClassA, regionClassB, regionClassC});
  for (const nuvex::DetectionBox& r : records)
    regions.emplace_back(std::trunc(r.x), std::trunc(static_cast<float>(imageHeight) - r.y - r.height),
                         std::trunc(r.width), std::trunc(r.height));
  records.clear();
  const int decoded = nuvex::decodeDetectionBoxes(outputs, records, transform, {textClass});
  if (records.empty()) return 2;
  std::vector<cv::Rect2f> boxes;
  for (const nuvex::DetectionBox& r : records) boxes.emplace_back(r.x, r.y, r.width, r.height);
  detections = mergeOverlapping(suppressContained(std::move(boxes)));
  return !detections.empty() && decoded == 0 ? 0 : 2;
}

int32_t TextDetectorCernetCommon::runCernetModel(const cv::Mat& image) {
  lg::function_scope scope("imseg::TextDetectorCernetCommon::runCernetModel", lg::level::Info);
  if (image.empty()) {
    scope.log(lg::level::Error, "Error! Empty input data.");
    return 2;
  }
  imageWidth = image.cols;
  imageHeight = image.rows;
  if (imageWidth <= 0 || imageHeight <= 0 || static_cast<int64_t>(imageWidth) * imageHeight <= 0) {
    scope.log(lg::level::Error, "Error! Empty input data.");
    return 2;
  }
  transform = CoverPerspective(cv::Size(imageWidth, imageHeight), cv::Size(inputWidth, inputHeight),
                               cv::Point2f(marginX, marginY));
  std::vector<uint8_t> blob;
  if (!transform.empty()) {
    // A grey page is made colour; a page of four channels (a 32-bit image)
    // loses its alpha plane instead of going through the grey conversion,
    // which cannot take it. Any other channel count gives no blob and so the
    // empty-blob failure.
    cv::Mat source;
    if (image.channels() == channels)
      source = image;
    else if (channels == 3 && image.channels() == 1)
      cv::cvtColor(image, source, cv::COLOR_GRAY2BGR);
    else if (channels == 3 && image.channels() == 4)
      cv::cvtColor(image, source, cv::COLOR_BGRA2BGR);
    if (!source.empty()) {
      cv::Mat warped;
      cv::warpPerspective(source, warped, transform, cv::Size(inputWidth, inputHeight), interpolation, borderMode,
                          cv::Scalar::all(0));
      if (warped.depth() != CV_8U) warped.convertTo(warped, CV_MAKETYPE(CV_8U, warped.channels()));
      nuvex::matsToByteTensorData({warped}, blob, interleaved);
    }
  }
  if (blob.empty()) {
    scope.log(lg::level::Error, "Error! Empty input blob has been received.");
    return 2;
  }
  try {
    scope.log("Cernet OCR detector runner: start.");
    std::vector<std::vector<float>> outputs;
    const bool ran =
        network && network->run(1, std::vector<std::vector<uint8_t>>{std::move(blob)}, {{scoreInput}}, outputs);
    scope.log("Cernet OCR detector runner: finish.");
    if (!ran || outputs.empty() || outputs[0].empty()) {
      scope.log(lg::level::Error, "Error! Cernet OCR detector's outputs are empty.");
      return 2;
    }
    const int32_t result = postprocess(outputs);
    if (result != 0) {
      scope.log(lg::level::Error, "Error! Something went wrong in postprocess function.");
      return result;
    }
  } catch (const std::exception&) {
    scope.log(lg::level::Error, "Caught exception while running cernet OCR detector NN.");
    return 2;
  }
  scope.log("Successfully finished process, detections num: {}", detections.size());
  return 0;
}

std::vector<cv::Vec4i> TextDetectorCernetCommon::detectionToLine(const cv::Vec4i& corners, float scale) const {
  const int X1 = corners[0], Y1 = corners[1], X2 = corners[2], Y2 = corners[3];
  const cv::Rect2f line(static_cast<float>(X1), static_cast<float>(Y1), static_cast<float>(std::abs(X2 - X1)),
                        static_cast<float>(std::abs(Y1 - Y2)));
  const float Hl = static_cast<float>(std::abs(Y1 - Y2));
  std::vector<cv::Vec4i> out;
  if (areaOf(line) <= 0.0f || detections.empty()) return out;
  std::vector<cv::Rect2f> selected;
  for (const cv::Rect2f& d : detections)
    if (areaOf(d) > 0.0f && areaOf(d & line) / areaOf(d) >= 0.7f) selected.push_back(d);
  if (selected.empty()) return out;
  std::vector<cv::Rect2f> boxes;
  if (selected.size() == 1) {
    boxes = selected;
  } else {
    std::stable_sort(selected.begin(), selected.end(),
                     [](const cv::Rect2f& a, const cv::Rect2f& b) { return a.y > b.y; });
    std::vector<std::vector<cv::Rect2f>> rows;
    float reference = 0.0f;
    for (const cv::Rect2f& box : selected) {
      if (rows.empty() || !(reference < box.y + 0.5f * box.height)) {
        rows.emplace_back();
        reference = box.y;
      }
      rows.back().push_back(box);
    }
    for (std::vector<cv::Rect2f>& row : rows) {
      std::stable_sort(row.begin(), row.end(), [](const cv::Rect2f& a, const cv::Rect2f& b) { return a.x < b.x; });
      cv::Rect2f united;
      bool any = false;
      for (const cv::Rect2f& box : row) {
        if (box.empty()) continue;
        united = any ? (united | box) : box;
        any = true;
      }
      boxes.push_back(united);
    }
  }
  const float k = std::fabs(scale - 1.0f) <= 1.1920929e-07f ? 1.0f : scale;
  for (const cv::Rect2f& b : boxes) {
    const float x = b.x - static_cast<float>(X1);
    const float y = b.y - static_cast<float>(Y1);
    out.emplace_back(static_cast<int>(std::trunc(x * k)), static_cast<int>(std::trunc((Hl - y) * k)),
                     static_cast<int>(std::trunc((x + b.width) * k)) + 1,
                     static_cast<int>(std::trunc((Hl - (y + b.height)) * k)) + 1);
  }
  return out;
}

std::vector<cv::Rect> TextDetectorCernetCommon::getTextRects() const {
  std::vector<cv::Rect> out;
  for (const cv::Rect2f& r : regions)
    out.emplace_back(static_cast<int>(std::nearbyint(r.x)), static_cast<int>(std::nearbyint(r.y)),
                     static_cast<int>(std::nearbyint(r.width)), static_cast<int>(std::nearbyint(r.height)));
  return out;
}

}  // namespace cernet

std::shared_ptr<ITextDetector> createTextDetector(int32_t id, cv::Size inputSize,
                                                  std::shared_ptr<inference::InferenceRunnerORT> network) {
  switch (id) {
    case 10000:
    case 10001:
    case 10003:
    case 10004:
      return std::make_shared<bankcard::TextDetectorBankCardCommon>(std::move(network), inputSize);
    case 10560:
      return std::make_shared<cernet::TextDetectorCernetCommon>(std::move(network), inputSize);
    default:
      return std::make_shared<bankcard::TextDetectorBankCardDummy>(std::move(network));
  }
}

}  // namespace imseg

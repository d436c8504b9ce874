// The glare detector (boxes, scores and a count over a 300 x 300 RGB input)
// and the document occlusion network (three planes; the second is the
// occlusion plane).
#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "common/log/function_scope.h"
#include "dochelpers/imageops/Thresholds.h"
#include "dochelpers/records/detection_output.h"
#include "face/quality/QualityInputs.h"
#include "face/quality/QualityNetworks.h"
#include "face/quality/QualityRun.h"
#include "procmgr/helpers/raw_image_helpers.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"

namespace lvl = common::log::level;

namespace nuvex {
namespace imagequality {

bool glarePostprocess(const std::vector<std::vector<float>>& outputs, float threshold, cv::Size source,
                      cv::Size input, int32_t& result, std::vector<cv::Rect>& rects, int32_t& confidence) {
  rects.clear();
  uint32_t count = 0;
  if (outputs.size() >= 3 && !outputs[2].empty()) {
    const float value = outputs[2][0];
    // A count that is no whole number of detections the outputs could hold
    // is read as none.
    count = value >= 1.f && value < 1.0e6f ? static_cast<uint32_t>(value) : 0;
  }
  const std::vector<float> scores = GetSecondVectorOrEmpty(outputs);
  const bool boxes = count > 0 && !outputs.empty() && !outputs[0].empty();
  if (count == 0 || !boxes || scores.empty() || scores.size() != count) {
    result = kCheckWasNotDone;
    return true;
  }
  if (outputs[0].size() < static_cast<size_t>(count) * 4) return false;
  const float largest = *std::max_element(scores.begin(), scores.end());
  const float c = largest * 100.f;
  confidence = static_cast<int32_t>(c > threshold ? c : 100.f - c);
  const float sx = static_cast<float>(source.width) / static_cast<float>(input.width);
  const float sy = static_cast<float>(source.height) / static_cast<float>(input.height);
  const cv::Mat boxMat(static_cast<int>(count), 4, CV_32F, const_cast<float*>(outputs[0].data()));
  const cv::Mat scoreMat(static_cast<int>(count), 1, CV_32F, const_cast<float*>(scores.data()));
  std::vector<float> kept;
  rects = CollectRectsAboveThreshold(boxMat, scoreMat, static_cast<int>(count), threshold, input, kept, sx, sy);
  result = rects.empty() ? kCheckOk : kCheckError;
  return true;
}

int32_t occlusionMaskFromOutput(const std::vector<std::vector<float>>& outputs, cv::Size size, cv::Mat& mask) {
  mask.release();
  const cv::Mat joined = inference::InferenceRunnerORT::outputPlanesToImage(outputs, size, 3);
  if (joined.empty() || joined.channels() != 3) return 4;
  std::vector<cv::Mat> planes;
  cv::split(joined, planes);
  if (planes.size() != 3 || planes[1].empty()) {
    common::log::get_logger()->log("DocOcclusionNN::detectDocOcclusion", lvl::Error,
                                   "Document occlusion mask loading error");
    return 4;
  }
  planes[1].convertTo(mask, CV_8U, 255.0);
  ThresholdInPlace(mask, 128, 255, 0);
  return 0;
}

}  // namespace imagequality

namespace imagequality_glares {

using namespace imagequality;

GlaresDetector::GlaresDetector() : DnnHolder("DNNIQ_base.dat", "ImageQuality", "glaresDetector", -1, -1, -1) {}

namespace {

// The size of the first raw image whose header has a width and a height.
cv::Size sourceSize(const TResultContainerList* list) {
  for (uint32_t i = 0; i < list->Count; ++i) {
    const TResultContainer& c = list->List[i];
    if (c.result_type != 1 || c.buffer == nullptr) continue;
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(c.buffer);
    if (raw->bmi == nullptr) continue;
    const int32_t w = raw->bmi->bmiHeader.biWidth;
    const int32_t h = raw->bmi->bmiHeader.biHeight;
    if (w != 0 && h != 0) return cv::Size(w, h < 0 ? -h : h);
  }
  return cv::Size(0, 0);
}

}  // namespace

int32_t GlaresDetector::process(const TResultContainerList* list, int32_t& result, float threshold,
                                std::vector<cv::Rect>& rects, int32_t& confidence) {
  common::log::function_scope fs("nuvex::imagequality_glares::GlaresDetector::process");
  common::log::function_scope_guard guard(fs);
  rects.clear();
  if (emptyInputs(list)) {
    fs.log(lvl::Error, "Error! Empty inputs.");
    result = kCheckWasNotDone;
    return 2;
  }
  inputChannels = 3;
  channelsLast = true;
  cv::Mat image;
  std::vector<std::vector<uint8_t>> tensors;
  const bool found = getContainerImage(list, image, true, cv::Size(inputWidth, inputHeight), true);
  const cv::Size source = sourceSize(list);
  sourceWidth = source.width;
  sourceHeight = source.height;
  if (found) {
    std::vector<cv::Mat> images{image};
    imagesToByteTensor(images, tensors, 3, CV_8UC3, true);
  }
  if (!found || tensors.empty() || static_cast<int64_t>(sourceWidth) * sourceHeight <= 0) {
    fs.log(lvl::Error, "Error! Empty input blob has been received.");
    result = kCheckWasNotDone;
    return 2;
  }
  std::vector<std::vector<float>> outputs;
  if (runner) inference::setInputShapes(*runner, {{batchValue, inputHeight, inputWidth, 3}});
  fs.log("GlaresDetector runner: start.");
  runNetwork(*this, tensors, outputs);
  fs.log("GlaresDetector runner: finish.");
  if (outputs.empty()) {
    fs.log(lvl::Error, "Error! Network output is empty.");
    result = kCheckWasNotDone;
    return 2;
  }
  if (!glarePostprocess(outputs, threshold, source, cv::Size(inputWidth, inputHeight), result, rects, confidence)) {
    fs.log(lvl::Error, "Error! Something went wrong in postprocess function.");
    result = kCheckWasNotDone;
    rects.clear();
    return 2;
  }
  fs.log("The process is successfully completed with result - {}.", checkResultName(result));
  return 0;
}

}  // namespace imagequality_glares

namespace imagequality_document_occlusion {

using namespace imagequality;

CDocOcclusionNN::CDocOcclusionNN() : DnnHolder("auth/DNNRPH.dat", "docOcclusion", "docOcclusion", -1, -1, -1) {}

int32_t CDocOcclusionNN::detectDocOcclusion(const TResultContainerList* list, cv::Mat& mask) {
  common::log::function_scope fs("DocOcclusionNN::detectDocOcclusion");
  mask.release();
  cv::Mat view;
  if (!emptyInputs(list)) view = rclhelp::getRawImageMatByLights(list, {6});
  if (!ready || !runner || !usablePageImage(view)) {
    fs.log("Runner is null");
    return 2;
  }
  std::vector<std::vector<uint8_t>> tensors;
  resizedPageToByteTensor(view, cv::Size(netInputWidth, netInputHeight), inputChannels, channelsLast, tensors);
  if (tensors.empty()) {
    fs.log(lvl::Error, "Empty input blob has been received.");
    return 2;
  }
  std::vector<std::vector<float>> outputs;
  fs.log("DocOcclusionNN runner: start.");
  runNetwork(*this, tensors, outputs);
  fs.log("DocOcclusionNN runner: finish.");
  if (outputs.empty() || outputs[0].empty()) {
    fs.log(lvl::Error, "Network output is empty.");
    return 2;
  }
  return occlusionMaskFromOutput(outputs, cv::Size(netInputWidth, netInputHeight), mask);
}

}  // namespace imagequality_document_occlusion
}  // namespace nuvex

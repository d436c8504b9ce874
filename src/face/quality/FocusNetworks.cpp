// The focus networks: two-class classifiers (out of focus, in focus) fed six
// normalised planes (mobile) or one normalised grey plane (device).
#include <cmath>
#include <functional>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "common/log/function_scope.h"
#include "face/quality/QualityInputs.h"
#include "face/quality/QualityNetworks.h"
#include "face/quality/QualityRun.h"
#include "procmgr/helpers/raw_image_helpers.h"

namespace lvl = common::log::level;

namespace nuvex {
namespace imagequality {

cv::Mat twoClassSoftmax(const std::vector<std::vector<float>>& outputs, float& smallerLogit, float& largerLogit) {
  cv::Mat probabilities = cv::Mat::zeros(1, 2, CV_32F);
  if (outputs.empty() || outputs[0].size() != 2) return probabilities;
  const float a = outputs[0][0];
  const float b = outputs[0][1];
  smallerLogit = b < a ? b : a;
  largerLogit = b > a ? b : a;
  const float ea = std::exp(a - largerLogit);
  const float eb = std::exp(b - largerLogit);
  probabilities.at<float>(0, 0) = ea / (ea + eb);
  probabilities.at<float>(0, 1) = eb / (ea + eb);
  return probabilities;
}

int32_t focusDecision(const cv::Mat& probabilities, int32_t& result) {
  if (probabilities.empty() || probabilities.total() < 2) {
    result = kCheckError;
    return 0;
  }
  const float* p = probabilities.ptr<float>();
  const int32_t best = p[1] > p[0] ? 1 : 0;
  const int32_t confidence = static_cast<int32_t>(p[best] * 100.f);
  result = best == 1 || confidence < 50 ? kCheckOk : kCheckError;
  return confidence;
}

bool getWorkingImagesFromContainer(const TResultContainerList* list, cv::Mat& colour, cv::Mat& grey, cv::Size size) {
  if (emptyInputs(list)) return false;
  const cv::Mat view = rclhelp::getRawImageMatByLights(list, qualityLightPreference());
  if (!usablePageImage(view) || size.width < 1 || size.height < 1) return false;
  common::log::function_scope fs("getWorkingImagesFromContainer");
  cv::Mat resized;
  cv::resize(view, resized, size, 0, 0, cv::INTER_CUBIC);
  cv::flip(resized, resized, 0);
  if (resized.channels() == 1) {
    grey = resized;
    cv::cvtColor(grey, colour, cv::COLOR_GRAY2BGR);
  } else {
    if (resized.channels() == 4) cv::cvtColor(resized, resized, cv::COLOR_BGRA2BGR);
    // The grey weights as written (0.299 first channel ... 0.114 third) on
    // the still blue-green-red image.
    cv::cvtColor(resized, grey, cv::COLOR_RGB2GRAY);
    cv::cvtColor(resized, colour, cv::COLOR_BGR2RGB);
  }
  return !colour.empty() && !grey.empty();
}

bool prepareRGBImage(cv::Mat& colour) {
  if (colour.empty() || colour.channels() != 3) return false;
  colour.convertTo(colour, CV_32FC3, 1.0 / 255.0);
  const cv::Scalar means(0.549, 0.567, 0.544);
  const cv::Scalar deviations(0.256, 0.244, 0.261);
  cv::subtract(colour, cv::Mat(colour.size(), CV_32FC3, means), colour);
  cv::divide(colour, cv::Mat(colour.size(), CV_32FC3, deviations), colour);
  return !colour.empty();
}

bool makeGradientImages(const cv::Mat& grey, cv::Mat& horizontal, cv::Mat& vertical) {
  if (grey.empty() || grey.channels() != 1) return false;
  cv::Sobel(grey, horizontal, CV_32F, 1, 0, -1, 1.0, 0.0, cv::BORDER_REFLECT_101);
  cv::Sobel(grey, vertical, CV_32F, 0, 1, -1, 1.0, 0.0, cv::BORDER_REFLECT_101);
  const double hOffset = static_cast<double>(0.26f), hScale = 1.0 / static_cast<double>(252.99f);
  const double vOffset = static_cast<double>(-1.39f), vScale = 1.0 / static_cast<double>(237.45f);
  horizontal.convertTo(horizontal, CV_32F, hScale, -hOffset * hScale);
  vertical.convertTo(vertical, CV_32F, vScale, -vOffset * vScale);
  return !horizontal.empty() && !vertical.empty();
}

namespace {

int32_t focusRun(DnnHolder& holder, const char* scope, const char* name, const TResultContainerList* list,
                 int32_t& result, FocusRecord& record,
                 const std::function<bool(std::vector<std::vector<float>>&)>& preprocess) {
  common::log::function_scope fs(scope);
  common::log::function_scope_guard guard(fs);
  if (emptyInputs(list)) {
    fs.log(lvl::Error, "Error! Empty inputs.");
    result = kCheckWasNotDone;
    return 2;
  }
  std::vector<std::vector<float>> tensors;
  if (!preprocess(tensors) || tensors.empty()) {
    fs.log(lvl::Error, "Error! Empty input blob has been received.");
    result = kCheckWasNotDone;
    return 2;
  }
  std::vector<std::vector<float>> outputs;
  fs.log("{} runner: start.", name);
  runNetwork(holder, tensors, outputs);
  fs.log("{} runner: finish.", name);
  if (outputs.empty()) {
    fs.log(lvl::Error, "Error! Network output is empty.");
    result = kCheckWasNotDone;
    return 2;
  }
  // Only two logits (out of focus, in focus) can be decided on: any other
  // output is no verdict, not a pass.
  if (outputs[0].size() != 2) {
    fs.log(lvl::Error, "Error! Network output holds {} values instead of two logits.", outputs[0].size());
    result = kCheckWasNotDone;
    return 2;
  }
  float smaller = 0.f, larger = 0.f;
  const cv::Mat probabilities = twoClassSoftmax(outputs, smaller, larger);
  record.confidence = focusDecision(probabilities, result);
  record.largerLogit = larger;
  record.smallerLogit = smaller;
  fs.log("The process is successfully completed with result - {}.", checkResultName(result));
  return 0;
}

}  // namespace
}  // namespace imagequality

namespace imagequality_mobile_focus {

using namespace imagequality;

MobileFocus::MobileFocus() : DnnHolder("DNNIQ_base.dat", "ImageQuality", "focusMobile", 2, 3, -1) {}

bool MobileFocus::preprocess(const TResultContainerList* list, std::vector<std::vector<float>>& tensors) {
  common::log::function_scope fs("MobileFocus::preprocess");
  cv::Mat colour, grey;
  if (!getWorkingImagesFromContainer(list, colour, grey, cv::Size(netInputWidth, netInputHeight))) {
    fs.log(lvl::Error, "Error! Something went wrong in getWorkingImagesFromContainer.");
    return false;
  }
  if (!prepareRGBImage(colour)) {
    fs.log(lvl::Error, "Error! Something went wrong in prepareRGBImage.");
    return false;
  }
  cv::Mat horizontal, vertical;
  if (!makeGradientImages(grey, horizontal, vertical)) {
    fs.log(lvl::Error, "Error! Something went wrong in prepareGrayscaleImages.");
    return false;
  }
  const double offset = static_cast<double>(144.5f), scale = 1.0 / static_cast<double>(61.45f);
  grey.convertTo(grey, CV_32F, scale, -offset * scale);
  std::vector<cv::Mat> images{colour, grey, horizontal, vertical};
  imagesToFloatTensor(images, tensors, 0, -1, channelsLast);
  return !tensors.empty();
}

int32_t MobileFocus::process(const TResultContainerList* list, int32_t& result, FocusRecord& record) {
  return focusRun(*this, "MobileFocus::process", "MobileFocus", list, result, record,
                  [&](std::vector<std::vector<float>>& t) { return preprocess(list, t); });
}

}  // namespace imagequality_mobile_focus

namespace imagequality_device_focus {

using namespace imagequality;

DeviceFocus::DeviceFocus() : DnnHolder("DNNIQ_device.dat", "ImageQuality", "focusDevice", -1, -1, -1) {}

bool DeviceFocus::preprocess(const TResultContainerList* list, std::vector<std::vector<float>>& tensors) {
  cv::Mat image;
  if (!getContainerImage(list, image, false, cv::Size(0, 0), true)) return false;
  if (netInputWidth < 1 || netInputHeight < 1) return false;
  cv::Mat grey;
  if (image.channels() == 3)
    cv::cvtColor(image, grey, cv::COLOR_RGB2GRAY);
  else
    grey = image;
  cv::Mat normalised;
  cv::normalize(grey, normalised, 0.0, 1.0, cv::NORM_MINMAX, CV_32F);
  cv::Mat resized;
  cv::resize(normalised, resized, cv::Size(netInputWidth, netInputHeight), 0, 0, cv::INTER_LINEAR);
  std::vector<cv::Mat> images{resized};
  imagesToFloatTensor(images, tensors, inputChannels, CV_32F, channelsLast);
  return !tensors.empty();
}

int32_t DeviceFocus::process(const TResultContainerList* list, int32_t& result, FocusRecord& record) {
  return focusRun(*this, "nuvex::imagequality_device_focus::DeviceFocus::process", "DeviceFocus", list, result,
                  record, [&](std::vector<std::vector<float>>& t) { return preprocess(list, t); });
}

}  // namespace imagequality_device_focus
}  // namespace nuvex

// The screen-capture networks: the moire network (plain or optimised), the
// document moire classifier and the electronic device classifier.
#include <cmath>
#include <exception>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "common/log/function_scope.h"
#include "face/quality/QualityInputs.h"
#include "face/quality/QualityNetworks.h"
#include "face/quality/QualityRun.h"
#include "procmgr/container_queries.h"
#include "procmgr/helpers/raw_image_helpers.h"
#include "results/image/mat_raw_image.h"
#include "results/image_geometry.h"

namespace lvl = common::log::level;

namespace nuvex {
namespace imagequality {

constexpr float kMoireThreshold = 0.529f;

bool resizeAndCenterCrop(cv::Mat& image, cv::Size size, int interpolation) {
  if (size.width < 1 || size.height < 1 || image.empty()) return false;
  const float aspect = static_cast<float>(image.cols) / static_cast<float>(image.rows);
  cv::Size scaled;
  if (static_cast<float>(size.width) / static_cast<float>(size.height) > aspect)
    scaled = cv::Size(size.width, static_cast<int>(static_cast<float>(size.width) / aspect));
  else
    scaled = cv::Size(static_cast<int>(static_cast<float>(size.height) * aspect), size.height);
  scaled.width = std::max(scaled.width, 1);
  scaled.height = std::max(scaled.height, 1);
  cv::Mat resized;
  cv::resize(image, resized, scaled, 0, 0, interpolation);
  if (resized.cols >= size.width && resized.rows >= size.height) {
    const int left = (resized.cols - size.width) / 2;
    const int top = (resized.rows - size.height) / 2;
    resized = resized(cv::Rect(left, top, size.width, size.height)).clone();
  }
  if (resized.size() != size) cv::resize(resized, resized, size, 0, 0, cv::INTER_LINEAR);
  image = resized;
  return true;
}

void moireDecision(float x, bool optimised, int32_t& result, float& probability) {
  if (optimised) {
    result = x <= kMoireThreshold ? kCheckOk : kCheckError;
    probability = 100.f;
    return;
  }
  const float s = x / (std::fabs(x) + 1.f);
  result = s <= kMoireThreshold ? kCheckOk : kCheckError;
  probability = std::fabs(s) * 100.f;
}

bool documentMoireDecision(const std::vector<float>& scores, int32_t& result, int32_t& probability) {
  if (scores.size() < 2) return false;
  result = scores[0] > scores[1] ? kCheckOk : kCheckError;
  const float p = std::round(scores[1] * 100.f);
  probability = p >= -1.0e9f && p <= 1.0e9f ? static_cast<int32_t>(p) : 0;
  return true;
}

bool electronicDeviceDecision(const std::vector<float>& scores, int32_t& result, float& topScore) {
  if (scores.size() != 2 && scores.size() != 3) return false;
  const int32_t best = argMax(scores);
  const int32_t highest = scores.size() == 2 ? 1 : 2;
  if (best < 0 || best > highest) return false;
  topScore = scores[static_cast<size_t>(best)];
  result = best == 0 ? kCheckOk : kCheckError;
  return true;
}

}  // namespace imagequality

namespace imagequality_moire {

using namespace imagequality;

Moire::Moire() : DnnHolder("auth/DNN_docLiveness.dat", "DocLiveness", "Moire", -1, -1, -1) {}

bool Moire::updateParameters(const Json::Value& description) {
  const Json::Value& path = description.isObject() ? description["netPath"] : Json::Value::nullSingleton();
  const std::string text = path.isString() ? path.asString() : std::string();
  if (text.empty()) return false;
  optimised = text.find("optimized") != std::string::npos;
  batchValue = optimised ? 0 : 1;
  return true;
}

bool Moire::updateParameters() {
  // A description without "netPath" keeps the plain form; the holder is
  // usable either way.
  Json::Value description(Json::objectValue);
  description["netPath"] = netPath;
  updateParameters(description);
  return true;
}

bool Moire::prepareRGBImage(const TResultContainerList* list, cv::Mat& image, cv::Size size, int interpolation,
                            bool keepBgr) {
  if (!getContainerImage(list, image, false, cv::Size(0, 0), true)) return false;
  if (!keepBgr) cv::cvtColor(image, image, cv::COLOR_BGR2RGB);
  return resizeAndCenterCrop(image, size, interpolation);
}

bool Moire::preprocess(const TResultContainerList* list, std::vector<std::vector<float>>& floats,
                       std::vector<std::vector<uint8_t>>& bytes) {
  common::log::function_scope fs("nuvex::imagequality_moire::Moire::preprocess");
  const cv::Size size(netInputWidth, netInputHeight);
  cv::Mat linear, area;
  if (!prepareRGBImage(list, linear, size, cv::INTER_LINEAR, optimised)) {
    fs.log(lvl::Error, "Error! Something went wrong in prepareRGBImage (INTER_LINEAR).");
    return false;
  }
  if (!prepareRGBImage(list, area, size, cv::INTER_AREA, optimised)) {
    fs.log(lvl::Error, "Error! Something went wrong in prepareRGBImage (INTER_AREA).");
    return false;
  }
  if (optimised) {
    std::vector<cv::Mat> first{linear}, second{area};
    imagesToByteTensor(first, bytes, 0, -1, true);
    imagesToByteTensor(second, bytes, 0, -1, true);
    if (bytes.size() != 2) bytes.clear();
  } else {
    std::vector<cv::Mat> images{linear, area};
    imagesToFloatTensor(images, floats, inputChannels / 2, CV_32F, channelsLast);
  }
  if (floats.empty() && bytes.empty()) {
    fs.log(lvl::Error, "The process is completed with an error. Further image check will be skipped.");
    return false;
  }
  return true;
}

int32_t Moire::process(const TResultContainerList* list, int32_t& result, float& probability) {
  common::log::function_scope fs("nuvex::imagequality_moire::Moire::process");
  common::log::function_scope_guard guard(fs);
  if (emptyInputs(list)) {
    fs.log(lvl::Error, "Error! Empty inputs.");
    result = kCheckWasNotDone;
    return 2;
  }
  std::vector<std::vector<float>> outputs;
  bool ran = false;
  {
    common::log::function_scope run("nuvex::imagequality_moire::Moire::process");
    common::log::function_scope_guard runGuard(run);
    std::vector<std::vector<float>> floats;
    std::vector<std::vector<uint8_t>> bytes;
    if (!preprocess(list, floats, bytes)) {
      run.log(lvl::Error, "Error! Empty input blob has been received.");
    } else {
      run.log("MoireClassifier runner: start.");
      if (optimised)
        runNetwork(*this, bytes, outputs);
      else
        runNetwork(*this, floats, outputs);
      run.log("MoireClassifier runner: finish.");
      if (outputs.empty())
        run.log(lvl::Error, "Error! Network output is empty.");
      else {
        run.log("The process is completed without errors.");
        ran = true;
      }
    }
  }
  if (!ran) {
    fs.log(lvl::Error, "Error! Something went wrong in process().");
    result = kCheckWasNotDone;
    return 2;
  }
  if (outputs[0].empty()) {
    probability = 0.f;
    result = kCheckWasNotDone;
    fs.log(lvl::Error, "Error! Something went wrong in postprocess function.");
    return 2;
  }
  moireDecision(outputs[0][0], optimised, result, probability);
  fs.log("The process is successfully completed with result - {}. probability: {}", checkResultName(result),
         probability);
  return 0;
}

}  // namespace imagequality_moire

namespace imagequality_moire_classifier_document {

using namespace imagequality;

CMoireClassifierDocNN::CMoireClassifierDocNN()
    : DnnHolder("auth/DNN_docLiveness.dat", "DocLiveness", "MoireClassifierDocument", -1, -1, -1) {}

int32_t CMoireClassifierDocNN::runMoireClassifierDoc(const TResultContainerList* list, int32_t& result,
                                                     int32_t& probability) {
  common::log::function_scope fs("MoireClassifierDocNN::runMoireClassifierDoc");
  cv::Mat view;
  if (!emptyInputs(list)) view = rclhelp::getRawImageMatByLights(list, {6});
  if (!ready || !runner || !usablePageImage(view)) {
    fs.log(lvl::Error, "Runner is null");
    return 2;
  }
  std::vector<std::vector<uint8_t>> tensors;
  resizedPageToByteTensor(view, cv::Size(netInputWidth, netInputHeight), inputChannels, channelsLast, tensors);
  if (tensors.empty()) {
    fs.log(lvl::Error, "Empty input blob has been received.");
    return 2;
  }
  std::vector<std::vector<float>> outputs;
  fs.log("Moire classifier runner: start.");
  runNetwork(*this, tensors, outputs);
  fs.log("Moire classifier runner: finish.");
  if (outputs.empty() || outputs[0].empty()) {
    fs.log(lvl::Error, "Moire classifier's outputs are empty. Fatal error.");
    return 2;
  }
  if (outputs[0].size() < 2) {
    fs.log(lvl::Error, "Error! Something went wrong in postprocess function.");
    return 2;
  }
  fs.log("Moire results: [{}, {}]", outputs[0][0], outputs[0][1]);
  documentMoireDecision(outputs[0], result, probability);
  fs.log("The process is successfully completed with result - {}.", checkResultName(result));
  return 0;
}

}  // namespace imagequality_moire_classifier_document

namespace imagequality_electronic_device {

using namespace imagequality;

ElectronicDeviceClassifier::ElectronicDeviceClassifier()
    : DnnHolder("auth/DNN_docLiveness.dat", "DocLiveness", "ElectronicDevice", -1, -1, -1) {}

bool ElectronicDeviceClassifier::getInputImage(const TResultContainerList* list, cv::Mat& image) {
  common::log::function_scope fs("nuvex::imagequality_electronic_device::ElectronicDeviceClassifier::getInputImage");
  common::log::function_scope_guard guard(fs);
  image.release();
  const auto uncropped = rclhelp::findContainersInList(list, 16);
  if (!uncropped.empty() && uncropped.front()->buffer != nullptr) {
    fs.log("ZOMA_ResultType_RawUncroppedImage container was found.");
    fs.log("Trying to load input image from ZOMA_ResultType_RawUncroppedImage.");
    const cv::Mat view = matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(uncropped.front()->buffer));
    if (view.channels() == 1)
      cv::cvtColor(view, image, cv::COLOR_GRAY2BGR);
    else if (view.channels() == 4)
      cv::cvtColor(view, image, cv::COLOR_BGRA2BGR);
    else
      image = view;
  } else {
    fs.log("ZOMA_ResultType_RawUncroppedImage container wasn't found.");
    fs.log("Trying to load input image from ZOMA_ResultType_RawImage.");
    getContainerImage(list, image, false, cv::Size(0, 0), false);
  }
  return usablePageImage(image);
}

int32_t ElectronicDeviceClassifier::process(const TResultContainerList* list, int32_t& result) {
  common::log::function_scope fs("nuvex::imagequality_electronic_device::ElectronicDeviceClassifier::process");
  common::log::function_scope_guard guard(fs);
  cv::Mat image;
  if (emptyInputs(list) || !getInputImage(list, image)) {
    fs.log(lvl::Error, "Error! Empty input image.");
    return 2;
  }
  std::vector<std::vector<uint8_t>> tensors;
  if (netInputWidth >= 1 && netInputHeight >= 1) {
    cv::Mat fitted;
    WarpImageWithBorder(image, cv::Size(netInputWidth, netInputHeight), fitted, borderColour);
    if (!fitted.empty()) {
      cv::flip(fitted, fitted, 0);
      std::vector<cv::Mat> images{fitted};
      imagesToByteTensor(images, tensors, inputChannels, -1, channelsLast);
    }
  }
  if (tensors.empty()) {
    fs.log(lvl::Error, "Error! Empty input blob has been received.");
    return 2;
  }
  std::vector<std::vector<float>> outputs;
  fs.log("Electronic device classifier runner: start.");
  runNetwork(*this, tensors, outputs);
  fs.log("Electronic device classifier runner: finish.");
  if (outputs.empty() || outputs[0].empty()) {
    fs.log(lvl::Error, "Electronic device classifier's outputs are empty. Fatal error.");
    return 2;
  }
  if (outputs[0].size() >= 2) fs.log("Electronic device results: [{}, {}]", outputs[0][0], outputs[0][1]);
  int32_t decided = result;
  if (!electronicDeviceDecision(outputs[0], decided, topScore)) {
    fs.log(lvl::Error, "Error! Something went wrong in postprocess function.");
    return 2;
  }
  result = decided;
  fs.log("The process is successfully completed with result - {}.", checkResultName(result));
  return 0;
}

}  // namespace imagequality_electronic_device
}  // namespace nuvex

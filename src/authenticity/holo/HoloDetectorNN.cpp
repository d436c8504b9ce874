/*
 * Loads a hologram network from a package or from ONNX bytes and turns its raw output into a
 * presence score or into boxes in image pixels. A successful init has to come before either
 * detection. Both detections take the same path: convertData makes the input bytes, the runner
 * fills the shared outputs member, and the numbers are read from there before the next run.
 * Standard exceptions from the load and run calls end as return codes.
 */
#include "authenticity/holo/HoloDetectorNN.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iterator>

#include <opencv2/imgproc.hpp>

#include "common/log/function_scope.h"
#include "common/resources/DataFiles.h"

namespace HoloPhoto {

DetectorNN::~DetectorNN() { reset(); }

// Works on an empty slot too, so the destructor can follow an earlier reset.
void DetectorNN::reset() {
  if (network_) network_->release();
  network_.reset();
  modelPath_.clear();
}

int32_t DetectorNN::init(const std::string& path, int32_t modelId, const TResultContainerList* list) {
  common::log::function_scope fs("HoloPhoto::DetectorNN::init");
  // Both tests are needed: after a failed load modelPath_ may still name an earlier model while
  // the slot is not ready.
  if (ready() && modelPath_ == path) {
    fs.log("Same model no need init");
    return 0;
  }
  if (path.find(".onnx") != std::string::npos) {
    // Looked up as every data file is: the containers, the archives, the
    // data folders; never the working folder.
    std::string bytes;
    readConfigFileText(list, path, bytes);
    // An unread file returns before the slot is touched, so a network loaded earlier stays in
    // place under its own path.
    if (bytes.empty()) {
      fs.log("Model not loaded!");
      return 2;
    }
    // Bytes that give no runnable model are reported like a missing file
    // (the slot is left empty and the path unstored), not as a loaded model.
    if (loadOnnxModel(bytes) != 0) {
      fs.log("Model not loaded!");
      return 2;
    }
    modelPath_ = path;
    return 0;
  }
  if (network_) network_->release();
  network_ = std::make_unique<nuvex::DnnHolder>(path, "holo", std::to_string(modelId), 2, 1, 3);
  ++builds_;
  if (!network_->loadedOnce) {
    try {
      nuvex::initDnnHolderSync(*network_);
    } catch (const std::exception& error) {
      fs.log("network {} not loaded: {}", path, error.what());
      network_->release();
    }
    // Set after a failed attempt as well; success is judged by ready() below, and the path is
    // stored only then.
    network_->loadedOnce = true;
  }
  if (!ready()) return -1;
  modelPath_ = path;
  return 0;
}

int32_t DetectorNN::loadOnnxModel(const std::string& bytes) {
  if (network_) network_->release();
  network_ = std::make_unique<nuvex::DnnHolder>("", "", "0", 2, 3, 1);
  ++builds_;
  // The input is one image of three planes of 128 by 128. The output has 1 x 1 x 1 x 2 = 2 values,
  // the number detectHolo needs.
  std::vector<inference::TensorDescription> inputs{{"input", {1, 3, 128, 128}}};
  std::vector<inference::TensorDescription> outputs{{"output", {1, 1, 1, 2}}};
  try {
    auto runner = std::make_unique<inference::InferenceRunnerORT>(std::move(inputs), std::move(outputs),
                                                                   bytes.data(), bytes.size());
    network_->setRunner(runner);
  } catch (const std::exception&) {
    // Dropping the holder makes ready() false, so a half-built network cannot be run.
    network_.reset();
    return 2;
  }
  return ready() ? 0 : 2;
}

// On failure the tensor is left as it was. The callers pass an empty one and take "still empty" as
// the error.
void DetectorNN::convertData(const cv::Mat& image, std::vector<uint8_t>& tensor) const {
  if (!ready() || image.empty() || network_->netInputWidth <= 0 || network_->netInputHeight <= 0) return;
  cv::Mat resized;
  // Width and height are stretched independently, so the aspect ratio may change;
  // detectFloatingHolo therefore scales back with one factor per axis.
  cv::resize(image, resized, cv::Size(network_->netInputWidth, network_->netInputHeight), 0, 0, cv::INTER_LINEAR);
  if (resized.empty()) return;
  nuvex::matsToByteData({resized}, tensor, network_->channelsLast);
}

int32_t DetectorNN::detectHolo(const cv::Mat& image, float& probability) {
  common::log::function_scope fs("HoloPhoto::DetectorNN::detectHolo");
  if (!ready() || image.empty()) {
    fs.log("Runner is null");
    return 2;
  }
  std::vector<uint8_t> tensor;
  convertData(image, tensor);
  if (tensor.empty()) {
    fs.log("convertData error");
    return 2;
  }
  bool ran = false;
  try {
    ran = network_->runner->run(static_cast<int32_t>(batchCount), std::vector<std::vector<uint8_t>>{tensor},
                                std::vector<std::vector<float>>{}, outputs);
  } catch (const std::exception& error) {
    fs.log("network error: {}", error.what());
    ran = false;
  }
  if (!ran || outputs.empty() || outputs[0].size() < 2) {
    fs.log("run error");
    return 1;
  }
  const float absent = outputs[0][0];
  const float present = outputs[0][1];
  // The caller's value can only rise, so several images can share one variable: 0.4 with a score
  // of 0.7 becomes 0.7, and a later 0.5 leaves it there. It must be initialised before the first
  // call.
  probability = std::max(probability, present);
  fs.log("hologram absent / present: {} / {}", absent, present);
  return 0;
}

std::vector<FloatingHoloBox> decodeFloatingBoxes(const std::vector<float>& values, float scaleX, float scaleY) {
  std::vector<FloatingHoloBox> boxes;
  // An incomplete record at the end is ignored: 12 values give two boxes.
  for (size_t i = 0; i + 5 <= values.size(); i += 5) {
    const float x1 = scaleX * values[i];
    const float y1 = scaleY * values[i + 1];
    const float x2 = scaleX * values[i + 2];
    const float y2 = scaleY * values[i + 3];
    FloatingHoloBox box;
    box.x = static_cast<int32_t>(std::lround(x1));
    box.y = static_cast<int32_t>(std::lround(y1));
    // The size is rounded from the unrounded corners: x1 = 1.4 and x2 = 3.6 give x = 1 and width
    // 2, where rounded corners would give 3.
    box.width = static_cast<int32_t>(std::lround(x2 - x1));
    box.height = static_cast<int32_t>(std::lround(y2 - y1));
    box.score = values[i + 4];
    boxes.push_back(box);
  }
  return boxes;
}

int32_t DetectorNN::detectFloatingHolo(const cv::Mat& image, std::vector<FloatingHoloBox>& boxes) {
  common::log::function_scope fs("HoloPhoto::HoloDetectorNN::detectFloatingHolo");
  if (image.empty() || !ready()) {
    fs.log(image.empty() ? "input image is empty" : "model not initialized");
    return 2;
  }
  std::vector<uint8_t> tensor;
  convertData(image, tensor);
  if (tensor.empty()) {
    fs.log("convertData error");
    return 2;
  }
  bool ran = false;
  try {
    ran = network_->runner->run(static_cast<int32_t>(batchCount), std::vector<std::vector<uint8_t>>{tensor},
                                std::vector<std::vector<float>>{{0.8f}}, outputs);
  } catch (const std::exception& error) {
    fs.log("network error: {}", error.what());
    ran = false;
  }
  if (!ran || outputs.empty()) {
    fs.log("run error");
    return 1;
  }
  // An empty first output is a valid answer, not an error, and leaves the caller's boxes
  // unchanged.
  if (outputs[0].empty()) {
    fs.log("holograms not found");
    return 0;
  }
  // An image 600 wide on a network input 300 wide gives a factor of 2. The divisors are positive
  // here, since convertData gives no bytes otherwise.
  const float scaleX = static_cast<float>(image.cols) / static_cast<float>(network_->netInputWidth);
  const float scaleY = static_cast<float>(image.rows) / static_cast<float>(network_->netInputHeight);
  for (const FloatingHoloBox& box : decodeFloatingBoxes(outputs[0], scaleX, scaleY)) boxes.push_back(box);
  // The count includes boxes the caller already had in the list.
  fs.log("holograms rects count: {}", boxes.size());
  return 0;
}

}  // namespace HoloPhoto

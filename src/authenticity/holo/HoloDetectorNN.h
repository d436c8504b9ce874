// The hologram network slot of the hologram and liveness module: holds at
// most one network, used either as a hologram classifier (two scores:
// absent, present) or as a floating-hologram box detector (records of five
// floats: x1, y1, x2, y2, score in network-input pixels). Packaged networks
// ("holo/<id>.zip", group "holo", network name the id) are read with their
// description; a bare ".onnx" gets the classifier's fixed tensor
// description.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "face/DnnHolder.h"

struct TResultContainerList;

namespace HoloPhoto {

struct FloatingHoloBox {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  float score = 0.0f;
};

class DetectorNN : public nuvex::DnnRunner {
 public:
  DetectorNN() = default;
  ~DetectorNN();
  DetectorNN(const DetectorNN&) = delete;
  DetectorNN& operator=(const DetectorNN&) = delete;

  // 0 when the slot holds a ready network for `path` (also when it already
  // did); -1 when a packaged network was built but is not ready; 2 when an
  // ONNX file cannot be read or imported.
  int32_t init(const std::string& path, int32_t modelId, const TResultContainerList* list = nullptr);
  // Builds the ONNX-file network from model bytes: 0, or 2 when the bytes
  // do not import (the slot is then empty and not ready).
  int32_t loadOnnxModel(const std::string& bytes);
  // The image resized to the input size, as bytes: planes one after another
  // unless the network is channels-last. Nothing when not ready.
  void convertData(const cv::Mat& image, std::vector<uint8_t>& tensor) const;
  // Raises `probability` to the present-score. 0; 1 when the run failed or
  // gave fewer than two scores; 2 when not ready, the image is empty or
  // preprocessing gave nothing.
  int32_t detectHolo(const cv::Mat& image, float& probability);
  // Appends the boxes found, scaled to the image. 0 (also with none); 1 when
  // the run failed; 2 for an empty image, no ready network or no input
  // bytes.
  int32_t detectFloatingHolo(const cv::Mat& image, std::vector<FloatingHoloBox>& boxes);
  // Destroys the network and forgets the model path.
  void reset();

  bool ready() const { return network_ && network_->ready && network_->runner; }
  const std::string& modelPath() const { return modelPath_; }
  const nuvex::DnnHolder* network() const { return network_.get(); }
  // How many networks this slot has built (a test of the reuse of a model).
  uint64_t buildCount() const { return builds_; }

 private:
  std::string modelPath_;
  std::unique_ptr<nuvex::DnnHolder> network_;
  uint64_t builds_ = 0;
};

// The boxes of a detector output: whole records of five floats, scaled by
// (scaleX, scaleY), rounded half away from zero after the difference.
std::vector<FloatingHoloBox> decodeFloatingBoxes(const std::vector<float>& values, float scaleX, float scaleY);

}  // namespace HoloPhoto

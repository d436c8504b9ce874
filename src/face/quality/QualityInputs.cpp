#include "face/quality/QualityInputs.h"

#include <exception>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "face/DnnHolder.h"
#include "procmgr/helpers/raw_image_helpers.h"

namespace nuvex::imagequality {

std::string checkResultName(int32_t result) {
  switch (result) {
    case kCheckError:
      return "ch_Check_Error (0)";
    case kCheckOk:
      return "ch_Check_OK (1)";
    case kCheckWasNotDone:
      return "ch_Check_WasNotDone (2)";
    default:
      return "Unknown check result";
  }
}

const std::vector<uint32_t>& qualityLightPreference() {
  static const std::vector<uint32_t> lights{6, 0x800000, 4, 2, 32, 0x400000, 0x4000006};
  return lights;
}

bool usablePageImage(const cv::Mat& image) { return !image.empty() && image.cols >= 2 && image.rows >= 2; }

bool emptyInputs(const TResultContainerList* list) {
  return list == nullptr || list->Count == 0 || list->List == nullptr;
}

bool getContainerImage(const TResultContainerList* list, cv::Mat& image, bool toRgb, cv::Size size, bool flip) {
  image.release();
  if (emptyInputs(list)) return false;
  const cv::Mat view = rclhelp::getRawImageMatByLights(list, qualityLightPreference());
  if (!usablePageImage(view)) return false;
  cv::Mat working;
  if (size.width >= 1 && size.height >= 1)
    cv::resize(view, working, size, 0, 0, cv::INTER_CUBIC);
  else
    working = view;
  if (working.channels() == 1)
    cv::cvtColor(working, image, cv::COLOR_GRAY2BGR);
  else if (working.channels() == 4)
    // A 32-bit page drops its fourth channel: the networks take three.
    cv::cvtColor(working, image, cv::COLOR_BGRA2BGR);
  else if (working.data == view.data)
    image = working.clone();
  else
    image = working;
  if (flip) cv::flip(image, image, 0);
  if (toRgb) cv::cvtColor(image, image, cv::COLOR_BGR2RGB);
  return !image.empty();
}

namespace {

// Checks and converts the images; false when the tensor must not be made.
bool prepareImages(std::vector<cv::Mat>& images, int32_t channels, int32_t type) {
  if (images.empty()) return false;
  for (cv::Mat& image : images) {
    if (image.empty()) return false;
    if (channels != 0 && image.channels() != channels) return false;
    if (type != -1 && image.type() != type) {
      try {
        image.convertTo(image, CV_MAT_DEPTH(type), 1.0, 0.0);
      } catch (const std::exception&) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

void imagesToFloatTensor(std::vector<cv::Mat>& images, std::vector<std::vector<float>>& tensors, int32_t channels,
                         int32_t type, bool interleaved) {
  if (!prepareImages(images, channels, type)) return;
  for (const cv::Mat& image : images)
    if (image.depth() != CV_32F) return;
  tensors.emplace_back();
  matsToTensorData(images, tensors.back(), interleaved);
  if (tensors.back().empty()) tensors.pop_back();
}

void imagesToByteTensor(std::vector<cv::Mat>& images, std::vector<std::vector<uint8_t>>& tensors, int32_t channels,
                        int32_t type, bool interleaved) {
  if (!prepareImages(images, channels, type)) return;
  for (const cv::Mat& image : images)
    if (image.depth() != CV_8U) return;
  tensors.emplace_back();
  matsToByteTensorData(images, tensors.back(), interleaved);
  if (tensors.back().empty()) tensors.pop_back();
}

void resizedPageToByteTensor(const cv::Mat& page, cv::Size input, int32_t channels, bool interleaved,
                             std::vector<std::vector<uint8_t>>& tensors) {
  if (input.width < 1 || input.height < 1) return;
  cv::Mat resized;
  cv::resize(page, resized, input, 0, 0, cv::INTER_LINEAR);
  cv::flip(resized, resized, 0);
  imagesToByteTensorChecked({resized}, tensors, channels, interleaved);
}

void imagesToByteTensorChecked(const std::vector<cv::Mat>& images, std::vector<std::vector<uint8_t>>& tensors,
                               int32_t channels, bool interleaved) {
  std::vector<cv::Mat> copy = images;
  imagesToByteTensor(copy, tensors, channels, -1, interleaved);
}

int32_t argMax(const std::vector<float>& values) {
  if (values.empty()) return -1;
  int32_t best = 0;
  for (size_t i = 1; i < values.size(); ++i)
    if (values[i] > values[static_cast<size_t>(best)]) best = static_cast<int32_t>(i);
  return best;
}

}  // namespace nuvex::imagequality

// Hand-offs of an image to the text-segmentation and font-classifier module
// through the library's module orchestrator.
#include <json/json.h>
#include <opencv2/core.hpp>

#include "common/images/image_content_checks.h"
#include "common/images/image_lists.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"

namespace common::images {

namespace {

// A one-container input list holding the image as a raw image (resolution
// 0); frees its blocks when done.
class ImageInput {
 public:
  // The list points to container_ and the container to raw_, all inside this object, so it must
  // stay in place and outlive the module call.
  explicit ImageInput(const cv::Mat& image) : raw_(rawImageFromMat(image, 0, 0)) {
    container_.result_type = kResultRawImage;
    container_.buf_length = sizeof(TRawImageContainer);
    container_.buffer = reinterpret_cast<uint8_t*>(&raw_);
    list_ = TResultContainerList{1, &container_};
  }
  ~ImageInput() { FreeRawImageBlocks(raw_); }
  // A copy would free the same blocks twice, and its list would still point into the first object.
  ImageInput(const ImageInput&) = delete;
  ImageInput& operator=(const ImageInput&) = delete;

  int Call(int command, TResultContainerList** output) {
    return common::modularity::ModuleOrchestrator::Instance().Call(command, &list_, nullptr, output,
                                                                   nullptr);
  }

 private:
  TRawImageContainer raw_;
  TResultContainer container_{};
  TResultContainerList list_{0, nullptr};
};

}  // namespace

// Returns true on failure and false once dst is filled; dst stays untouched on failure.
bool TransformImageByModule(const cv::Mat& image, cv::Mat& dst) {
  // Matrices are top-down, raw images bottom-up.
  cv::Mat flipped;
  // Flipped into a separate matrix so the caller's image keeps its row order.
  cv::flip(image, flipped, 0);
  ImageInput input(flipped);
  TResultContainerList* output = nullptr;
  input.Call(kCommandTransformImage, &output);  // the module answers 1 even when done
  if (output == nullptr) return true;
  for (TResultContainer* c : ContainersOf(output, kResultRawImage)) {
    const TRawImageContainer* raw = RawImageOf(*c);
    cv::Mat rows = raw ? matFromRawImage(*raw) : cv::Mat();
    // Just the first raw image counts: if it is unusable, the search ends as a failure.
    if (rows.empty()) break;
    cv::flip(rows, dst, 0);
    return false;
  }
  return true;
}

// True means failure, as above, but here a non-zero module answer counts as one. False means that
// the module answered, not that a font was found: the id stays 0 when the answer holds no integer
// "fontId".
bool GetFontIdOfImage(const cv::Mat& image, int32_t* font_id) {
  if (font_id != nullptr) *font_id = 0;
  if (image.empty() || font_id == nullptr) return true;
  ImageInput input(image);
  TResultContainerList* output = nullptr;
  if (input.Call(kCommandFontId, &output) != 0 || output == nullptr) return true;
  for (TResultContainer* c : ContainersOf(output, kResultJsonValue)) {
    const auto* json = reinterpret_cast<const Json::Value*>(c->buffer);
    // The object test comes first because JsonCpp's isMember does not accept other value types
    // such as arrays or strings.
    if (json != nullptr && json->isObject() && json->isMember("fontId") && json->get("fontId", 0).isInt()) {
      *font_id = json->get("fontId", 0).asInt();
    }
    // Later JSON containers are ignored.
    break;
  }
  return false;
}

}  // namespace common::images

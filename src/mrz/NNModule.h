// The text-segmentation and OCR-B font-classifier module: two networks run
// through the network holder, binarising images into text-probability maps
// (14602 in bands, 14603 whole) and telling the font of an MRZ line (14604).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <json/json.h>
#include <opencv2/core.hpp>

#include "face/DnnHolder.h"
#include "modularity/ModuleProcessFunction.h"

namespace common::container {
class RclHolder;
}

namespace nn::image {

class TextBinarizerNN : public nuvex::DnnHolder {
 public:
  TextBinarizerNN();
  // 0 with the map the image's size; -1 (map empty) without a network or image.
  int binarize(const cv::Mat& image, cv::Mat& map);
  // In strips of about 64 rows; the map has the image's size.
  void binarizeInBands(const cv::Mat& image, cv::Mat& map);

  int32_t batchSize = 1;
  int32_t inputHeight = 64;
  std::vector<std::vector<float>> outputs;

 private:
  void run(const cv::Mat& image, cv::Mat& map);
};

}  // namespace nn::image

namespace nuvex::font_classifier {

class OcrBClassifier : public nuvex::DnnHolder {
 public:
  OcrBClassifier();
  // 0 done, 2 bad input or empty output, 4 network not ready.
  int process(const cv::Mat& image, int32_t& fontId);

  int32_t batchSize = 1;
  int32_t targetHeight = 64;
  bool interleaved = true;
  std::vector<std::vector<float>> outputs;
};

}  // namespace nuvex::font_classifier

class NN : public moduleprocessgl::IProcessFunction {
 public:
  NN();
  ~NN() override;
  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  nn::image::TextBinarizerNN& binarizer() { return binarizer_; }
  nuvex::font_classifier::OcrBClassifier& classifier() { return classifier_; }

 private:
  std::unique_ptr<common::container::RclHolder> output_;
  Json::Value json_;
  nn::image::TextBinarizerNN binarizer_;
  nuvex::font_classifier::OcrBClassifier classifier_;
};

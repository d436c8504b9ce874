// The networks of the image-quality module. Each holder loads its network
// from its archive (see DnnHolder) and runs one check on the page image of
// an input container list; the check result is kCheckOk, kCheckError, or
// kCheckWasNotDone when the check could not be made.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <json/value.h>
#include <opencv2/core/mat.hpp>

#include "face/DnnHolder.h"
#include "results/result_container.h"

namespace nuvex {

namespace imagequality {

// Larger logit, smaller logit and confidence (a percentage) of a focus run.
struct FocusRecord {
  float largerLogit = 0.f;
  float smallerLogit = 0.f;
  int32_t confidence = 0;
};

// The probabilities of the two classes of the first output when it holds
// exactly two values (else a 1 x 2 matrix of zeros), with the logits.
cv::Mat twoClassSoftmax(const std::vector<std::vector<float>>& outputs, float& smallerLogit, float& largerLogit);
// The confidence of the winning class; kCheckOk when class 1 (in focus) wins
// or class 0 wins below 50 %. An empty matrix fails with confidence 0.
int32_t focusDecision(const cv::Mat& probabilities, int32_t& result);

// The page image resized (bicubic), flipped upright, as RGB colour and grey.
bool getWorkingImagesFromContainer(const TResultContainerList* list, cv::Mat& colour, cv::Mat& grey, cv::Size size);
// Float RGB scaled to 0..1, minus the channel means, over the deviations.
bool prepareRGBImage(cv::Mat& colour);
// The normalised horizontal and vertical Scharr derivatives of a grey image.
bool makeGradientImages(const cv::Mat& grey, cv::Mat& horizontal, cv::Mat& vertical);
// Resized to cover size (keeping the aspect), centre-cropped to it.
bool resizeAndCenterCrop(cv::Mat& image, cv::Size size, int interpolation);

// Glare post-processing over the three outputs (boxes, scores, count);
// false when the boxes hold fewer than count rows of four values.
bool glarePostprocess(const std::vector<std::vector<float>>& outputs, float threshold, cv::Size source,
                      cv::Size input, int32_t& result, std::vector<cv::Rect>& rects, int32_t& confidence);
// The binary occlusion mask of an output of three planes of size; 0, or 4
// when the output does not give three planes.
int32_t occlusionMaskFromOutput(const std::vector<std::vector<float>>& outputs, cv::Size size, cv::Mat& mask);

// The decisions of the screen-capture networks and the classifiers.
void moireDecision(float value, bool optimised, int32_t& result, float& probability);
bool documentMoireDecision(const std::vector<float>& scores, int32_t& result, int32_t& probability);
bool electronicDeviceDecision(const std::vector<float>& scores, int32_t& result, float& topScore);
bool colornessDecision(const std::vector<float>& scores, float threshold, int32_t& result);
bool handwrittenDecision(const std::vector<float>& scores, int32_t& result, float& probability);

}  // namespace imagequality

namespace imagequality_mobile_focus {
class MobileFocus : public DnnHolder, public DnnRunner {
 public:
  MobileFocus();
  int32_t process(const TResultContainerList* list, int32_t& result, imagequality::FocusRecord& record);
  bool preprocess(const TResultContainerList* list, std::vector<std::vector<float>>& tensors);
};
}  // namespace imagequality_mobile_focus

namespace imagequality_device_focus {
class DeviceFocus : public DnnHolder, public DnnRunner {
 public:
  DeviceFocus();
  int32_t process(const TResultContainerList* list, int32_t& result, imagequality::FocusRecord& record);
  bool preprocess(const TResultContainerList* list, std::vector<std::vector<float>>& tensors);
};
}  // namespace imagequality_device_focus

namespace imagequality_glares {
class GlaresDetector : public DnnHolder, public DnnRunner {
 public:
  GlaresDetector();
  int32_t process(const TResultContainerList* list, int32_t& result, float threshold, std::vector<cv::Rect>& rects,
                  int32_t& confidence);
  int32_t sourceWidth = 0;
  int32_t sourceHeight = 0;
  int32_t inputWidth = 300;
  int32_t inputHeight = 300;
};
}  // namespace imagequality_glares

namespace imagequality_document_occlusion {
class CDocOcclusionNN : public DnnHolder, public DnnRunner {
 public:
  CDocOcclusionNN();
  // 0 with the mask (upright, 0 or 255), 2 for an input or run failure, 4
  // when the output is no mask.
  int32_t detectDocOcclusion(const TResultContainerList* list, cv::Mat& mask);
};
}  // namespace imagequality_document_occlusion

namespace imagequality_moire {
class Moire : public DnnHolder, public DnnRunner {
 public:
  Moire();
  // "netPath" of the description: containing "optimized" selects the
  // optimised form (two 8-bit inputs, the network's own batch), any other
  // path the plain form; false, nothing changed, without a path.
  bool updateParameters(const Json::Value& description) override;
  bool updateParameters() override;
  int32_t process(const TResultContainerList* list, int32_t& result, float& probability);
  bool preprocess(const TResultContainerList* list, std::vector<std::vector<float>>& floats,
                  std::vector<std::vector<uint8_t>>& bytes);
  // The fitted page image: flipped, RGB unless keepBgr, covering the input
  // size and centre-cropped to it.
  bool prepareRGBImage(const TResultContainerList* list, cv::Mat& image, cv::Size size, int interpolation,
                       bool keepBgr);
  bool optimised = false;
};
}  // namespace imagequality_moire

namespace imagequality_moire_classifier_document {
class CMoireClassifierDocNN : public DnnHolder, public DnnRunner {
 public:
  CMoireClassifierDocNN();
  int32_t runMoireClassifierDoc(const TResultContainerList* list, int32_t& result, int32_t& probability);
};
}  // namespace imagequality_moire_classifier_document

namespace imagequality_electronic_device {
class ElectronicDeviceClassifier : public DnnHolder, public DnnRunner {
 public:
  ElectronicDeviceClassifier();
  int32_t process(const TResultContainerList* list, int32_t& result);
  // The uncropped raw image (16) when there is one, else the page image.
  bool getInputImage(const TResultContainerList* list, cv::Mat& image);
  int32_t genuineClass = 0;
  int32_t maxIndexTwo = 1;
  int32_t maxIndexThree = 2;
  float topScore = -1.f;
  cv::Scalar borderColour{64, 177, 0, 0};
};
}  // namespace imagequality_electronic_device

namespace imagequality_colorness {
class ColornessNN : public DnnHolder, public DnnRunner {
 public:
  ColornessNN();
  int32_t process(const TResultContainerList* list, int32_t& result);
  float threshold = 0.5f;
};
}  // namespace imagequality_colorness

namespace imagequality_hw_classifier {
class HandwrittenClassifier : public DnnHolder, public DnnRunner {
 public:
  HandwrittenClassifier();
  int32_t process(const TResultContainerList* list, int32_t& result, float& probability);
};
}  // namespace imagequality_hw_classifier

namespace imagequality_stamps_classifier {
class RussianStampsClassifier : public DnnHolder, public DnnRunner {
 public:
  RussianStampsClassifier();
  int32_t process(const TResultContainerList* list, int32_t& result, float& probability);
  bool postprocess(const std::vector<std::vector<float>>& outputs, int32_t& result, float& probability);
  // The page turned a quarter clockwise into the square nearCorner..farCorner
  // of an image of the input size (black elsewhere).
  bool warpToSquare(const cv::Mat& image, cv::Mat& warped) const;
  float nearCorner = 51.2f;
  float farCorner = 204.8f;
  std::map<int32_t, int32_t> classMap{{0, 2}, {1, 1}, {2, 0}};
};
// The name the classifier's own logs use.
using RegistrationStampsClassifier = RussianStampsClassifier;
}  // namespace imagequality_stamps_classifier

}  // namespace nuvex

// The colourness, handwritten-text and registration-stamp classifiers.
#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "common/log/function_scope.h"
#include "face/quality/QualityInputs.h"
#include "face/quality/QualityNetworks.h"
#include "face/quality/QualityRun.h"
#include "results/image/mat_raw_image.h"

namespace lvl = common::log::level;

namespace nuvex {
namespace imagequality {

// A score below the threshold passes; one equal to it is an error. With a threshold of 0.5, a
// score of 0.3 is ok and 0.5 is not. Without scores the result stays untouched.
bool colornessDecision(const std::vector<float>& scores, float threshold, int32_t& result) {
  if (scores.empty()) return false;
  result = threshold > scores[0] ? kCheckOk : kCheckError;
  return true;
}

bool handwrittenDecision(const std::vector<float>& scores, int32_t& result, float& probability) {
  if (scores.empty()) return false;
  const float x = scores[0];
  // Maps the unbounded score to a percentage that is 0 at the decision border and nears 100 for
  // large values. Both 3 and -3 give 75, so the number tells how sure the verdict is, not how
  // likely handwriting is.
  probability = std::fabs(x / (std::fabs(x) + 1.f)) * 100.f;
  result = x > 0.f ? kCheckError : kCheckOk;
  return true;
}

}  // namespace imagequality

namespace imagequality_colorness {

using namespace imagequality;

ColornessNN::ColornessNN() : DnnHolder("DNNIQ_advanced.dat", "ImageQuality", "colorness", -1, -1, -1) {}

// Returns 0 with a verdict, or 2 when input, tensor or output is missing. On 2 the result is not
// written, unlike in the two other classifiers, so the caller has to preset it.
int32_t ColornessNN::process(const TResultContainerList* list, int32_t& result) {
  common::log::function_scope fs("nuvex::imagequality_colorness::ColornessNN::process");
  common::log::function_scope_guard guard(fs);
  if (emptyInputs(list)) {
    fs.log(lvl::Error, "Error! Empty inputs.");
    return 2;
  }
  std::vector<std::vector<uint8_t>> tensors;
  cv::Mat image;
  // The input size is tested before the image is fetched, since a resize to a zero size would
  // throw. Every failure in this condition shows up only as an empty tensor list below.
  if (netInputWidth >= 1 && netInputHeight >= 1 && getContainerImage(list, image, false, cv::Size(0, 0), true)) {
    cv::resize(image, image, cv::Size(netInputWidth, netInputHeight), 0, 0, cv::INTER_LINEAR);
    std::vector<cv::Mat> images{image};
    imagesToByteTensor(images, tensors, inputChannels, -1, channelsLast);
  }
  if (tensors.empty()) {
    fs.log(lvl::Error, "Empty input blob has been received.");
    return 2;
  }
  std::vector<std::vector<float>> outputs;
  fs.log("ColornessNN runner: start.");
  runNetwork(*this, tensors, outputs);
  // A failed run is recognised by its outputs alone, so the inner vector is tested as well. After
  // this the decision cannot fail, and its return value needs no check.
  if (outputs.empty() || outputs[0].empty()) {
    fs.log("ColornessNN runner: finish. Output: {}", "none");
    fs.log(lvl::Error, "Network output is empty.");
    return 2;
  }
  fs.log("ColornessNN runner: finish. Output: {}", outputs[0][0]);
  colornessDecision(outputs[0], threshold, result);
  fs.log("The process is successfully completed with result - {}.", checkResultName(result));
  return 0;
}

}  // namespace imagequality_colorness

namespace imagequality_hw_classifier {

using namespace imagequality;

HandwrittenClassifier::HandwrittenClassifier()
    : DnnHolder("DNNIQ_advanced.dat", "ImageQuality", "handwritten_classifier", -1, -1, -1) {}

// Each exit with 2 sets the result to kCheckWasNotDone and leaves the probability untouched, so
// the probability means something only after a return of 0.
int32_t HandwrittenClassifier::process(const TResultContainerList* list, int32_t& result, float& probability) {
  common::log::function_scope fs("nuvex::imagequality_hwClassifier::HandwrittenClassifier::process");
  common::log::function_scope_guard guard(fs);
  if (emptyInputs(list)) {
    fs.log(lvl::Error, "Error! Empty inputs.");
    result = kCheckWasNotDone;
    return 2;
  }
  std::vector<std::vector<float>> tensors;
  cv::Mat image;
  if (getContainerImage(list, image, false, cv::Size(0, 0), true) && netInputWidth >= 1 && netInputHeight >= 1) {
    cv::resize(image, image, cv::Size(netInputWidth, netInputHeight), 0, 0, cv::INTER_LINEAR);
    // Brings 8-bit values into the range 0 to 1 (255 becomes 1.0), whereas the colourness network
    // gets bytes. convertTo keeps the image's own channel count whatever the type argument says.
    image.convertTo(image, CV_32FC3, 1.0 / 255.0);
    std::vector<cv::Mat> images{image};
    imagesToFloatTensor(images, tensors, inputChannels, CV_32F, channelsLast);
  }
  if (tensors.empty()) {
    fs.log(lvl::Error, "Error! Empty input blob has been received.");
    result = kCheckWasNotDone;
    return 2;
  }
  std::vector<std::vector<float>> outputs;
  fs.log(lvl::Error, "HandwrittenClassifier runner: start.");
  runNetwork(*this, tensors, outputs);
  fs.log("HandwrittenClassifier runner: finish.");
  if (outputs.empty()) {
    fs.log(lvl::Error, "Error! Network output is empty.");
    result = kCheckWasNotDone;
    return 2;
  }
  // Only the outer vector was tested above; an empty first output is caught here.
  if (!handwrittenDecision(outputs[0], result, probability)) {
    result = kCheckWasNotDone;
    fs.log(lvl::Error, "Error! Something went wrong in postprocess function.");
    return 2;
  }
  fs.log("The process is successfully completed with result - {}.", checkResultName(result));
  return 0;
}

}  // namespace imagequality_hw_classifier

namespace imagequality_stamps_classifier {

using namespace imagequality;

RussianStampsClassifier::RussianStampsClassifier()
    : DnnHolder("DNNIQ_db.dat", "ImageQuality", "russian_stamps_classifier", -1, -1, -1) {}

// Stretches the whole image onto a square and turns it. The corners are paired by position:
// bottom-left goes to (nearCorner, nearCorner), top-left to (farCorner, nearCorner), top-right to
// (farCorner, farCorner). With nearCorner below farCorner this is a clockwise quarter turn, so
// reordering either list changes the orientation the network sees. Parts of the input outside the
// square are black.
bool RussianStampsClassifier::warpToSquare(const cv::Mat& image, cv::Mat& warped) const {
  if (image.empty() || netInputWidth < 1 || netInputHeight < 1) return false;
  const float w = static_cast<float>(image.cols), h = static_cast<float>(image.rows);
  const cv::Point2f from[4] = {{0.f, h}, {0.f, 0.f}, {w, 0.f}, {w, h}};
  const cv::Point2f to[4] = {
      {nearCorner, nearCorner}, {farCorner, nearCorner}, {farCorner, farCorner}, {nearCorner, farCorner}};
  const cv::Mat transform = cv::getPerspectiveTransform(from, to);
  cv::warpPerspective(image, warped, transform, cv::Size(netInputWidth, netInputHeight), cv::INTER_LINEAR,
                      cv::BORDER_CONSTANT, cv::Scalar::all(0));
  return !warped.empty();
}

bool RussianStampsClassifier::postprocess(const std::vector<std::vector<float>>& outputs, int32_t& result,
                                          float& probability) {
  common::log::function_scope fs("nuvex::imagequality_stampsClassifier::RegistrationStampsClassifier::postprocess");
  if (outputs.empty() || outputs[0].empty()) {
    fs.log(lvl::Error, "Error! Empty output blob.");
    result = kCheckWasNotDone;
    return false;
  }
  const int32_t best = argMax(outputs[0]);
  // Taken as a share of 1 and scaled to percent, with no softmax here: 0.87 becomes 87. It is
  // written before the class lookup, so it is set even when the lookup fails.
  probability = outputs[0][static_cast<size_t>(best)] * 100.f;
  // The map counts classes from 1 and the output from 0, so a best index of 2 looks up key 3. A
  // class missing from the map gives kCheckWasNotDone instead of a guess.
  const auto it = classMap.find(best + 1);
  if (it == classMap.end()) {
    fs.log(lvl::Error, "Caught exception during the search class label in map.");
    result = kCheckWasNotDone;
    return false;
  }
  result = it->second;
  fs.log("The process is completed without errors.");
  return true;
}

int32_t RussianStampsClassifier::process(const TResultContainerList* list, int32_t& result, float& probability) {
  common::log::function_scope fs("nuvex::imagequality_stampsClassifier::RegistrationStampsClassifier::process");
  common::log::function_scope_guard guard(fs);
  if (emptyInputs(list)) {
    fs.log(lvl::Error, "Error! Empty inputs.");
    result = kCheckWasNotDone;
    return 2;
  }
  std::vector<std::vector<float>> tensors;
  for (uint32_t i = 0; i < list->Count; ++i) {
    const TResultContainer& c = list->List[i];
    // Entries of another type or without a buffer are passed over, and the first one left is the
    // only page tried.
    if (c.result_type != 1 || c.buffer == nullptr) continue;
    const cv::Mat view = matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(c.buffer));
    // Leaves the loop rather than trying the next page; the empty tensor list then leads to the
    // return of 2.
    if (!usablePageImage(view)) break;
    cv::Mat rgb;
    // All branches end in three channels in RGB order, so grey, BGRA and BGR pages reach the
    // network in one layout.
    if (view.channels() == 1)
      cv::cvtColor(view, rgb, cv::COLOR_GRAY2RGB);
    else if (view.channels() == 4)
      cv::cvtColor(view, rgb, cv::COLOR_BGRA2RGB);
    else
      cv::cvtColor(view, rgb, cv::COLOR_BGR2RGB);
    // Page rows are stored from the bottom up. They must be upright before the warp, as its corner
    // pairs assume a top-left origin.
    cv::flip(rgb, rgb, 0);
    cv::Mat warped;
    if (warpToSquare(rgb, warped)) {
      std::vector<cv::Mat> images{warped};
      imagesToFloatTensor(images, tensors, inputChannels, CV_32F, channelsLast);
    }
    break;
  }
  if (tensors.empty()) {
    fs.log(lvl::Error, "Error! Empty input blob has been received.");
    result = kCheckWasNotDone;
    return 2;
  }
  std::vector<std::vector<float>> outputs;
  fs.log("RegistrationStampsClassifier runner: start.");
  runNetwork(*this, tensors, outputs);
  fs.log("RegistrationStampsClassifier runner: finish.");
  if (outputs.empty()) {
    fs.log(lvl::Error, "Error! Network output is empty.");
    result = kCheckWasNotDone;
    return 2;
  }
  // postprocess has already set the result on failure, so it is not set again here.
  if (!postprocess(outputs, result, probability)) {
    fs.log(lvl::Error, "Error! Something went wrong in postprocess function.");
    return 2;
  }
  fs.log("The process is successfully completed with result - {}.", checkResultName(result));
  return 0;
}

}  // namespace imagequality_stamps_classifier
}  // namespace nuvex

/*
 * Feeds the first raw image of a holder to one of two networks and reduces the scores to a live or
 * not-live flag. Both paths take the image with its rows as stored, fit it to the network's input
 * size, flip it top-down and pack it as bytes; an image that cannot be packed ends the call with 2
 * before the network runs. They differ in the fitting (letterbox against plain resize) and in the
 * document type ID that the second one adds. The result is written only when 0 is returned, so a
 * caller must look at the return code first.
 */
#include "authenticity/checks/docliveness/DocLivenessNN.h"

#include <exception>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "common/log/function_scope.h"
#include "results/image/mat_raw_image.h"
#include "results/image_geometry.h"
#include "results/raw_image.h"

namespace lvl = common::log::level;

namespace nuvex {

DocLivenessNN::DocLivenessNN() : DnnHolder("auth/DNN_docLiveness.dat", "DocLiveness", "DocumentLiveness", -1, -1, -1) {}

CDocLivenessWorldNN::CDocLivenessWorldNN()
    : DnnHolder("auth/DNN_docLiveness.dat", "DocLiveness", "DocLivenessWorld", -1, -1, -1) {}

cv::Mat firstRawImage(common::container::RclHolder& input) {
  const auto images = input.findByType(1);
  if (images.empty() || images.front()->buffer == nullptr) return cv::Mat();
  return matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(images.front()->buffer));
}

int32_t DocLivenessNN::process(common::container::RclHolder& input, int32_t& result) {
  common::log::function_scope fs("DocLivenessNN::process");
  if (input.list().Count == 0) {
    fs.log(lvl::Error, "Error! Empty inputs.");
    return 2;
  }
  const cv::Mat image = firstRawImage(input);
  if (image.empty()) return 2;
  std::vector<uint8_t> data;
  if (netInputWidth > 0 && netInputHeight > 0) {
    cv::Mat boxed;
    WarpImageWithBorder(image, cv::Size(netInputWidth, netInputHeight), boxed, borderColour);
    cv::Mat upright;
    if (!boxed.empty()) cv::flip(boxed, upright, 0);
    // An expected channel count of 0 accepts whatever the image has. A mismatch, like an unknown
    // input size above, leaves the data empty and so ends in the return of 2 below.
    if (!upright.empty() && (inputChannels == 0 || inputChannels == upright.channels()))
      matsToByteData({upright}, data, channelsLast);
  }
  if (data.empty()) {
    fs.log(lvl::Error, "Empty input blob has been received.");
    return 2;
  }
  std::vector<std::vector<float>> outputs;
  try {
    fs.log("DocLivenessNN runner: start.");
    // Clearing after a failed run keeps partly filled outputs from being read as a score.
    if (!runner || !runner->runWithByteInputs(batchSize, {data}, {}, outputs)) outputs.clear();
    fs.log("DocLivenessNN runner: finish.");
    if (outputs.empty() || outputs[0].empty()) {
      fs.log(lvl::Error, "Network output is empty.");
      return 2;
    }
    const float probability = outputs[0][0];
    // The comparison is strict: 0.5 gives 0, 0.51 gives 1.
    result = probability > 0.5f ? 1 : 0;
    fs.log("Document liveness probability: {}.", probability);
    return 0;
  } catch (const std::exception&) {
    fs.log(lvl::Error, "Caught exception while running DocLivenessNN.");
    return 2;
  }
}

}  // namespace nuvex

namespace DocLivenessWorld {

int32_t process(nuvex::CDocLivenessWorldNN& world, common::container::RclHolder& input, int64_t documentId,
                int32_t& result) {
  common::log::function_scope fs("DocLivenessWorld::process");
  if (!world.ready || !world.runner || input.list().Count == 0) {
    fs.log("Init error or empty input data");
    return 2;
  }
  const cv::Mat image = nuvex::firstRawImage(input);
  if (image.empty()) return 2;
  std::vector<uint8_t> data;
  const auto& inputs = world.runner->inputs();
  // The shape is read as batch, height, width, so {1, 320, 480, 3} becomes cv::Size(480, 320).
  // Dimensions of 0 or less, or above 16384, are refused before the narrowing to int and the
  // resize.
  if (!inputs.empty() && inputs[0].shape.size() >= 3 && inputs[0].shape[1] > 0 && inputs[0].shape[2] > 0 &&
      inputs[0].shape[1] <= 16384 && inputs[0].shape[2] <= 16384) {
    cv::Mat resized, upright;
    cv::resize(image, resized,
               cv::Size(static_cast<int>(inputs[0].shape[2]), static_cast<int>(inputs[0].shape[1])), 0, 0,
               cv::INTER_LINEAR);
    cv::flip(resized, upright, 0);
    nuvex::matsToByteData({upright}, data, world.channelsLast);
  }
  if (data.empty()) {
    fs.log("convertData error");
    return 2;
  }
  const bool ran = world.runner->runWithInt64Input(world.batchSize, {data}, {{documentId}}, world.lastOutputs);
  if (ran && !world.lastOutputs.empty() && world.lastOutputs[0].size() >= 2) {
    const float live = world.lastOutputs[0][0];
    const float notLive = world.lastOutputs[0][1];
    // Equal scores count as live: 0.4 against 0.4 gives 1.
    result = notLive <= live ? 1 : 0;
    fs.log("Document liveness probability: live {} / not live {}", live, notLive);
    return 0;
  }
  fs.log("run error");
  return 1;
}

}  // namespace DocLivenessWorld

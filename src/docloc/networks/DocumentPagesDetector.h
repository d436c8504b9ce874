// The document pages detector: one network that finds the pages of a
// document on a full image and gives each as a quadrangle with a
// probability. Network file "DNN_docDetect.dat", section "FullDocument",
// network "detector"; inputs the warped 8-bit image and the two thresholds,
// outputs rows of ten values (four corners, probability, class).
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "face/DnnHolder.h"

namespace nuvex {

struct DetectedPage {
  std::vector<cv::Point2f> points;  // four corners in the image's coordinates
  float probability = 0;
};

class DocumentPagesDetector : public DnnHolder, public DnnRunner {
 public:
  DocumentPagesDetector();

  // `image` (8-bit, the network's channel count) in buffer order; `pages`
  // emptied first. 0, also when the network gave no output; 2 on any failure.
  int process(const cv::Mat& image, std::vector<DetectedPage>& pages);

  int preprocess(const cv::Mat& image, std::vector<uint8_t>& blob);
  int postprocess(const std::vector<std::vector<float>>& outputs, std::vector<DetectedPage>& pages,
                  const cv::Mat& transform, const std::vector<int32_t>& classFilter) const;
  // Image (W x H) to network input (w x h): padded equally to the input
  // aspect, turned for portrait images, mirrored vertically.
  static cv::Mat computeInputTransform(float imageWidth, float imageHeight, int32_t netWidth, int32_t netHeight);

  float firstThreshold = 0.1f;
  float secondThreshold = 0.45f;
  float imageWidth = 0;
  float imageHeight = 0;
  int32_t interpolation = 3;
  cv::Mat inputTransform;
};

}  // namespace nuvex

// Network input data from float images, and flat network outputs cut into
// rows and decoded into boxes. Shared by every network that feeds float
// images or decodes detection rows.
#pragma once

#include <cstdint>
#include <vector>

#include "face/DnnHolder.h"

#include <opencv2/core/mat.hpp>

namespace nuvex {

struct DetectionBox {
  float x = 0, y = 0, width = 0, height = 0, score = 0;
};

// matsToTensorData is the runner's (face/DnnHolder.h).
// n / length rows; when n is no multiple, the first n % length rows take one
// value more so the rows cover every value.
std::vector<std::vector<float>> splitToRows(const std::vector<float>& values, size_t length);
// Rows x1, y1, x2, y2, score, class in network-input coordinates mapped back
// through the inverse of `transform` (image to network input); appends to
// `boxes`. 0, or 2 for an empty or singular transform or no box at all.
int decodeDetectionBoxes(const std::vector<std::vector<float>>& outputs, std::vector<DetectionBox>& boxes,
                         const cv::Mat& transform, const std::vector<int32_t>& classFilter);

}  // namespace nuvex

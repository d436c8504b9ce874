// Reading the outputs of box-detection networks.
#include "dochelpers/records/detection_output.h"

#include <algorithm>

std::vector<cv::Rect> CollectRectsAboveThreshold(const cv::Mat& boxes, const cv::Mat& scores, int detectionCount,
                                                 float threshold, cv::Size imageSize, std::vector<float>& outScores,
                                                 float fx, float fy) {
  std::vector<cv::Rect> rects;
  if (detectionCount <= 0 || boxes.depth() != CV_32F || scores.depth() != CV_32F || !boxes.isContinuous() ||
      !scores.isContinuous())
    return rects;
  const size_t count = std::min({static_cast<size_t>(detectionCount), boxes.total() * boxes.channels() / 4,
                                 scores.total() * scores.channels()});
  const float* box = boxes.ptr<float>();
  const float* score = scores.ptr<float>();
  const float width = static_cast<float>(imageSize.width);
  const float height = static_cast<float>(imageSize.height);
  for (size_t i = 0; i < count; ++i) {
    if (score[i] < threshold) continue;
    const float ymin = box[4 * i], xmin = box[4 * i + 1], ymax = box[4 * i + 2], xmax = box[4 * i + 3];
    const int x = static_cast<int>(width * xmin * fx);
    const int y = static_cast<int>(height * ymin * fy);
    const int w = static_cast<int>(width * xmax * fx - width * xmin * fx);
    const int h = static_cast<int>(height * ymax * fy - height * ymin * fy);
    if (w > 0 && h > 0) {
      rects.emplace_back(x, y, w, h);
      outScores.push_back(score[i]);
    }
  }
  return rects;
}

std::vector<float> GetSecondVectorOrEmpty(const std::vector<std::vector<float>>& outputs) {
  if (outputs.size() >= 2 && !outputs[1].empty()) return outputs[1];
  return {};
}

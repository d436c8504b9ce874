// Greedy non-maximum suppression of scored rectangles: candidates above the
// score threshold by falling score (equal scores keep their order), each
// kept unless it overlaps an already kept one by more than the threshold.
#pragma once

#include <functional>
#include <vector>

#include <opencv2/core/types.hpp>

namespace cv_nms::nuvex {

// Intersection over union in double precision, rounded to single precision;
// 1 for two rectangles of (almost) no area.
float rectOverlap(const cv::Rect2d& a, const cv::Rect2d& b);

// Raises cv::Exception (-215) for unequal counts, a negative threshold or a
// non-positive eta. Indices of the kept rectangles in falling score.
void NMSBoxes(const std::vector<cv::Rect2d>& bboxes, const std::vector<float>& scores, float scoreThreshold,
              float nmsThreshold, std::vector<int>& indices, float eta = 1.f, int topK = 0);

void NMSFast_(const std::vector<cv::Rect2d>& bboxes, const std::vector<float>& scores, float scoreThreshold,
              float nmsThreshold, float eta, int topK, std::vector<int>& indices,
              const std::function<float(const cv::Rect2d&, const cv::Rect2d&)>& overlap, int limit);

}  // namespace cv_nms::nuvex

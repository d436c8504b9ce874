// Reading the outputs of box-detection networks.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

// Pixel rectangles of the detections scoring at least `threshold`, in order,
// with their scores appended to `outScores` in step. `boxes` holds four
// single-precision values per detection (ymin, xmin, ymax, xmax as fractions
// of the image), `scores` one per detection; rows beyond either matrix are not
// read. Boxes without width or height are left out.
std::vector<cv::Rect> CollectRectsAboveThreshold(const cv::Mat& boxes, const cv::Mat& scores, int detectionCount,
                                                 float threshold, cv::Size imageSize, std::vector<float>& outScores,
                                                 float fx, float fy);

// A copy of the second output of a network, or an empty vector when there is
// no second output or it is empty.
std::vector<float> GetSecondVectorOrEmpty(const std::vector<std::vector<float>>& outputs);

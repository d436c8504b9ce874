// Erosion, dilation, closing, opening and gradient with sized kernels
// (conventions in Histograms.h).
//
// Every operation takes a non-empty 8-bit one-channel source (-1 otherwise)
// and a kernel radius (rx, ry): the element is the (2 rx + 1) x (2 ry + 1)
// element of its shape anchored at its centre, except that the radius (3, 3)
// uses OpenCV's default 3 x 3 rectangle whatever the shape. One iteration,
// constant border with OpenCV's default morphology border value.
#pragma once

#include <cstdint>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

int32_t ErodeCross(const cv::Mat& src, cv::Mat& dst, cv::Size radius);
int32_t ErodeEllipse(const cv::Mat& src, cv::Mat& dst, cv::Size radius);
// `shape`: 0 rectangle, 1 cross, 2 ellipse.
int32_t DilateShape(const cv::Mat& src, cv::Mat& dst, int32_t shape, cv::Size radius);
int32_t MorphClose(const cv::Mat& src, cv::Mat& dst, int32_t shape, cv::Size radius);
int32_t MorphOpenCross(const cv::Mat& src, cv::Mat& dst, cv::Size radius);
int32_t MorphGradientRect(const cv::Mat& src, cv::Mat& dst, cv::Size radius);

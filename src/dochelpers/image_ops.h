// Image operations over 8-bit OpenCV matrices shared by the modules:
// histograms, thresholds, colour planes, morphology, contours and rotation.
// Free functions returning a status: 0 success, -1 rejected input; inputs are
// not changed unless an operation works in place. Nothing here logs or keeps
// state; OpenCV exceptions pass through to the caller.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

// Histogram of a one-channel image over [low, high) in `bins` bins. An empty
// or multi-channel image returns 0 and leaves `counts` untouched.
int32_t CalcHistogram(const cv::Mat& image, std::vector<int32_t>& counts, int32_t bins, int32_t low,
                      int32_t high);
// Count-weighted mean bin over [start, end): 1 when the range holds no count
// (the output is then -1).
int32_t HistogramMean(const int32_t* counts, float* mean, int32_t start, int32_t end);
// As HistogramMean; 1 with the output untouched when the list is shorter than end.
int32_t HistogramMeanOfVector(const std::vector<int32_t>& counts, float* mean, int32_t start,
                              int32_t end);

// cv::threshold in place on a one-channel image; type 0 with level 0 uses
// Otsu's level.
int32_t ThresholdInPlace(cv::Mat& image, double level, double max_value, int32_t type);
// Pixels strictly above the level become the value (1 <= level <= 254).
int32_t SetAboveThresholdToValue(cv::Mat& image, int32_t level, int32_t value);
// Pixels at or below the level become the value (1 <= level <= 254).
int32_t SetBelowThresholdToValue(cv::Mat& image, int32_t level, int32_t value);
// Maps through a 256-entry table: `low` below `start`, `high` from `end` on,
// a linear ramp between.
int32_t ApplyRampLut(const cv::Mat& src, cv::Mat& dst, int32_t start, int32_t end, int32_t low,
                     int32_t high);

// One channel from a three-channel image by mode (1 grey, 2 red, 3 green,
// 4 blue, 5-7 grey without blue, green or red); a one-channel image is copied.
int32_t ConvertToGrayChannel(const cv::Mat& src, cv::Mat& dst, int32_t mode);
// Hue, lightness and saturation planes of a blue-green-red image.
int32_t SplitHls(const cv::Mat& src, cv::Mat& hue, cv::Mat& lightness, cv::Mat& saturation);
int32_t MergeChannels(cv::Mat& dst, cv::Mat first, cv::Mat second, cv::Mat third);

// Morphology on non-empty 8-bit one-channel images (-1 otherwise). The
// element of radius (rx, ry) is (2 rx + 1) x (2 ry + 1) of its shape, except
// that the radius (3, 3) uses OpenCV's default 3 x 3 rectangle.
int32_t ErodeEllipse(const cv::Mat& src, cv::Mat& dst, cv::Size radius);
int32_t MorphOpenCross(const cv::Mat& src, cv::Mat& dst, cv::Size radius);
// When neither is empty, `second` becomes first AND second.
int32_t BitwiseAndInPlace(const cv::Mat& first, cv::Mat& second);

// Outer contours of a binary image (simple chain approximation).
int32_t FindExternalContours(const cv::Mat& binary, std::vector<std::vector<cv::Point>>& contours);
// Turns about the centre by `angle` degrees (counter-clockwise) on a canvas
// grown to the turned bounding box; bilinear, black border.
int32_t RotateMatExpanding(const cv::Mat& src, float angle, cv::Mat& dst);

// Colour planes and grey conversions of 8-bit images in OpenCV's
// blue-green-red order (conventions in Histograms.h).
#pragma once

#include <cstdint>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

// One channel from a three-channel image by mode: 1 grey, 2 red, 3 green,
// 4 blue, 5-7 grey after removing blue, green or red. A one-channel image is
// copied whatever the mode; anything else writes nothing. Always 0.
int32_t ConvertToGrayChannel(const cv::Mat& src, cv::Mat& dst, int32_t mode);
// Hue, lightness and saturation planes of a non-empty three-channel image.
int32_t SplitHls(const cv::Mat& src, cv::Mat& hue, cv::Mat& lightness, cv::Mat& saturation);
// As SplitHls with the hue stretched from 0..180 to 0..255.
int32_t SplitHlsFullHue(const cv::Mat& src, cv::Mat& hue, cv::Mat& lightness, cv::Mat& saturation);
// The three-channel image of the planes in the given order.
int32_t MergeChannels(cv::Mat& dst, cv::Mat first, cv::Mat second, cv::Mat third);
// Grey image of a page with coloured print and the bright background painted
// one light grey, so that dark text stands out. Three-channel sources only.
void ConvertToGrayRemovingColor(const cv::Mat& src, cv::Mat& dst);
// True when more than `fraction` of the pixels of the rectangle (clipped to
// the image) have three equal samples. Three-channel 8-bit images only: the
// samples are compared as bytes, so other depths answer false.
bool IsRegionMostlyGray(const cv::Mat& image, const cv::Rect& rect, float fraction);
// Means (as floats) and standard deviations (truncated) of the first three
// channels; an empty image leaves the outputs untouched. Always 0.
int32_t MeanStdDevOfMat(const cv::Mat& image, float means[3], int32_t deviations[3]);

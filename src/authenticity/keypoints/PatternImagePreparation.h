// Grey-conversion choices of pattern images: the conversion mode with the
// widest grey range, the channel of an infrared pattern by its darkest
// plane, and the removal of small glare spots from an ultraviolet pattern.
// Free functions without state; the cutting itself is the key-point
// manager's (preparePatternImage, cutPatternImage, measurePatternColour).
#pragma once

#include <cstdint>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

namespace keypoints {

// The levels at `tail` pixels from either end of the 256-bin histogram of a
// one-channel image and their spread: 1 when they meet above 0, 0 when the
// high level is not above the low one, else their distance.
int32_t HistogramTailSpread(const cv::Mat& grey, int32_t tail, int32_t* low = nullptr);
// Of the grey modes 1..4 the one whose image has the widest grey range (3 %
// tails; ties keep the lower mode, 1 when no mode has a range) and its grey
// image. 0, or -1 when a conversion gives nothing.
int32_t selectBestChannel(const cv::Mat& image, int32_t& mode, cv::Mat& out);
// The grey mode of a three-channel pattern image from the area around the
// place (grown by a tenth of its smaller side): the plane with the lowest 1 %
// level, 4 blue, 3 green, 2 red, or 1 (grey) when that plane spreads over 30
// levels or less. 1 for other images.
int32_t ChooseInfraredChannel(const cv::Mat& image, const cv::Rect& place);
// Pixels of the image's red-plane grey above 250 are glare; when there are
// few of them (at most (resolution / 1000) x (resolution / 2000) / 2, and not
// every pixel) they are closed with a 3 x 3 kernel and set to the mean of
// the grey image. The grey image is changed in place.
void SuppressSmallGlare(const cv::Mat& image, int32_t resolution, cv::Mat& grey);

}  // namespace keypoints

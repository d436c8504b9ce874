// Grey-level histograms of 8-bit images and the levels derived from them:
// weighted means, the iterative intermeans (isodata) threshold, percentile
// levels and the spread between them.
//
// Family conventions (all image operations of this folder): free functions
// over 8-bit OpenCV matrices or the image interfaces, returning 0 for success
// and -1 for rejected input unless a comment says otherwise; inputs are not
// changed unless an operation works in place; nothing logs or keeps state;
// OpenCV exceptions pass through to the caller.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>

class IImageControlR;

// Histogram of a one-channel image over [low, high) in `bins` bins. An empty
// or multi-channel image returns 0 and leaves `counts` untouched; -1 when no
// histogram results.
int32_t CalcHistogram(const cv::Mat& image, std::vector<int32_t>& counts, int32_t bins, int32_t low,
                      int32_t high);
// 256-bin histogram of channel 0 of an image interface. Images of fewer than
// 2500 pixels are counted directly (the first width bytes of each row); an
// image without pixels leaves `counts` untouched.
void ImageInterfaceHistogram(const IImageControlR& image, int32_t counts[256]);

// Count-weighted mean bin over [start, end): 1 when the range holds no count
// (the output is then -1).
int32_t HistogramMean(const int32_t* counts, float* mean, int32_t start, int32_t end);
// As HistogramMean; 1 with the output untouched when the list is shorter than end.
int32_t HistogramMeanOfVector(const std::vector<int32_t>& counts, float* mean, int32_t start,
                              int32_t end);

// Isodata level over the bins [start, end) (at most six rounds); the middle of
// the range when it holds no count. Always 0.
int32_t IsodataThreshold(const int32_t* counts, int32_t* level, int32_t start, int32_t end);
// Isodata level over the bins [0, bins) of the image's 256-bin histogram; an
// empty image leaves the output untouched. Always 0.
int32_t ImageIsodataThreshold(const cv::Mat& image, int32_t* level, int32_t bins);
// Isodata levels of an image interface with level 0 left out: main over
// [1, 256), lower below main, upper from main. -1 for an image without pixels.
int32_t IsodataThresholdsOfImage(const IImageControlR& image, int32_t* main, int32_t* lower,
                                 int32_t* upper);

// Percentile levels of a 256-bin histogram: the low level is the first whose
// running sum from the bottom exceeds `lowCount` (255 when none does), the
// high level the first whose running sum from the top exceeds `highCount`
// (-1 when none does); the spread is their distance (1 when they meet above
// 0). Without a spread all three outputs become 0 and the result is -1.
int32_t HistogramSpreadOfArray(const int32_t* counts, int32_t lowCount, int32_t highCount,
                               int32_t* low, int32_t* high, int32_t* spread);
// The same over a one-channel image; -1 with the outputs untouched when no
// histogram results.
int32_t HistogramSpreadBounds(const cv::Mat& image, int32_t lowCount, int32_t highCount,
                              int32_t* low, int32_t* high, int32_t* spread);
// The spread alone: -1 for an empty image, 0 when there is no histogram or
// no spread.
int32_t HistogramSpread(const cv::Mat& image, int32_t lowCount, int32_t highCount);
// The middle level between the percentile levels of the two fractions and
// the mean level from there up.
void PercentileMidLevel(const cv::Mat& image, uint8_t* upperMean, uint8_t* middleLevel,
                        float lowFraction, float highFraction);

namespace imageops {
// Percentile levels of a 256-bin histogram as in HistogramSpreadOfArray,
// without the spread rule.
void PercentileLevels(const int32_t* counts, int32_t lowCount, int32_t highCount, int32_t& low,
                      int32_t& high);
// 1 when the levels meet above 0, else their distance.
inline int32_t SpreadOfLevels(int32_t low, int32_t high) {
  return (low == high && low != 0) ? 1 : high - low;
}
// A matrix header over the pixels of an image interface (3 or 4 channels when
// it reports them, else 1), without copying; empty without pixels.
cv::Mat WrapImageInterface(const IImageControlR& image);
}  // namespace imageops

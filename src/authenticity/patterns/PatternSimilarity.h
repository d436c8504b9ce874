// Similarity answers shared by the pattern checks: how well a taught pattern
// image reappears in a sample, whether a region has contrast enough to be
// compared, and which hues a coloured area holds. Free functions without
// state.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

namespace patterns {

// Normalised correlation of the blurred template in the blurred search image
// (both scaled by `scale` first unless it is 1); strict takes the maximum and
// takes 0.1 off a match above 0.8 whose contrast differs by more than half
// from the template's. -1 when either image is empty.
int32_t TemplateSimilarity(const cv::Mat& templ, const cv::Mat& search, float& score, float scale, bool strict);
// Tile by tile presence of the reference pattern in the sample at the
// rectangle, `pixelsPerMm` the sample's resolution / 1000; the score (callers
// start it at 0) receives the mean tile score. -1 for an empty image, no
// resolution or a rectangle without width.
int32_t PatternPresenceScore(const cv::Mat& pattern, const cv::Mat& sample, const cv::Rect& rect, int32_t pixelsPerMm,
                             float& score, bool strict);
// TemplateSimilarity of the second image's crop at the rectangle (clipped to
// it, written back) in the first image around that rectangle.
void CropPairSimilarity(const cv::Mat& first, const cv::Mat& second, cv::Rect& rect, int32_t greyMode, float& score,
                        float scale);
// Whether the 1 % levels of the image lie more than 30 apart above level 20.
bool HasDynamicRange(const cv::Mat& image, int32_t greyMode);
// Hue of a colour in whole degrees 0..359; a grey colour gives its level.
int32_t RgbToHue(int32_t red, int32_t green, int32_t blue);
// Histogram (256 bins of the stretched hue) of the clearly coloured pixels
// and their count; -1 when the image is not three-channel or under 70 % of
// the pixels with a hue are clearly coloured.
int32_t CalcHueHistogram(const cv::Mat& image, int32_t& count, std::vector<int32_t>& histogram);

}  // namespace patterns

// Masks of the luminescence, glare and object checks: one-channel 8-bit
// images of 0 and 255. The adaptive binarisation of a luminescence image,
// the luminescence mask with its background removed, glare masks, the areas
// bright under both white and infrared light, object rectangles and the
// border and margin steps every mask step uses. Free functions without
// state; return codes only, nothing logged.
//
// "Bottom-up" rectangles count y from the lower image border to their lower
// edge; on an image of `rows` rows their top row is
// max(rows, y + height) - y - height.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "results/result_container.h"

namespace patterns {

// Everything outside the inner rectangle (4 % of each side in; with
// extraBottom a bottom band 2 % of the width higher) becomes the fill value
// (the first channel's mean with useMean, else 0). Always 0.
int32_t FillBorderBand(cv::Mat& image, bool useMean, bool extraBottom);
// mask := mask AND NOT remove (remove grown by a 7 x 7 ellipse with grow),
// border band cleared, bottom-up exclusion rectangles set to 0. -1 when a
// mask is empty or their sizes differ (the mask untouched).
int32_t SubtractMaskAndExcludeRects(cv::Mat& mask, const std::vector<cv::Rect>& exclusions, const cv::Mat& remove,
                                    bool grow);
// The grey image becomes the mask of its bright objects, at most maxPercent
// (capped at 75) of the pixels plus a tenth; the plain threshold at the
// fallback level when the range is too small for a search, all 0 without
// luminescence. -1 for an empty image.
int32_t BinarizeLuminescence(int32_t maxPercent, int32_t minRange, cv::Mat& image, int32_t fallbackLevel);
// The luminescence mask of an image at the working size, its background
// (blurred at a twentieth of the size) removed, OR the extra mask.
int32_t ExtractLuminescenceMask(const cv::Mat& image, const cv::Mat& extra, int32_t maxPercent, cv::Size size,
                                cv::Mat& out, bool cleanBorder);
// Specular highlights (very bright in blue and green) at the working size;
// the bottom-up region is left out of the level choice and comes back top-down
// at the working scale.
int32_t DetectGlareMask(const cv::Mat& image, cv::Size size, cv::Rect& region, cv::Mat& out);
// Whether more than `percent` % of the pixels are bright in blue and green
// (colour) or in the top tenth of the levels (grey). Always 0.
int32_t HasBrightGlare(const cv::Mat& image, bool& flag, double percent);
// Bounding rectangles of the mask's objects of at least minArea, objects off
// the inner frame only from twice that, neighbours merged. -1 for an empty mask.
int32_t CollectObjectRects(const cv::Mat& mask, std::vector<cv::Rect>& rects, int32_t minArea);
// Whether more than `percent` % of the mask is set, after clearing its border
// band (in the caller's mask).
bool MaskShareExceeds(cv::Mat& mask, float percent);
// Bands of the margins set to 0 / 255: t rows on top, l columns on the left,
// t + b rows at the bottom, l + r columns on the right. Always 0.
int32_t ZeroImageMargins(cv::Mat& image, int32_t left, int32_t top, int32_t right, int32_t bottom);
int32_t FillImageMargins(cv::Mat& image, int32_t left, int32_t top, int32_t right, int32_t bottom);
// 255 where the page is bright under both white and infrared light. -1 when
// an image has no pixels or their sizes differ.
int32_t BrightInBothMask(const cv::Mat& white, const cv::Mat& infrared, cv::Mat& out);
// 255 wherever the page of the list is not bright under both white and
// infrared light; the out mask is written only when both images were found.
void GetWhiteIrDarkMask(const TResultContainerList* list, cv::Mat& out);
// Paints the bottom-up rectangle, grown by 15 pixels on every side and
// clipped, with 0.8 x the image mean (value 0) or the value; the rectangle
// comes back top-down as painted. Always 0.
int32_t PaintOverRect(cv::Mat& image, cv::Rect& rect, int32_t value);

}  // namespace patterns

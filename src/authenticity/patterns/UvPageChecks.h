// The whole-page checks of the ultraviolet page that run beside the pattern
// checks: the colour test of a luminescent page (which also finds specks)
// and the search for a printed imitation of a watermark. Free functions
// without state; WholePageLum logs through its own scope.
#pragma once

#include <cstdint>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

namespace patterns {

// Verdicts of WholePageLum.
enum WholePageVerdict : int32_t { kPageDull = 1, kPageLuminesces = 24, kPageSpecks = 33 };

// The colour test of a three-channel UV page (blue, green, red planes):
// kPageDull, kPageLuminesces (the page luminesces or is too dark in green)
// or kPageSpecks (two or three planes saturated). Pages that are not
// three-channel 8-bit count as dull.
int32_t WholePageLum(const cv::Mat& uv);

// A dark, edged area inside the zone bright under white and infrared light:
// `uv` the grey UV image and `zone` the zone mask (both changed), `mask` the
// luminescence mask, all of one size, 8-bit one-channel. True with the
// common area of the found objects (pixels of that size) in `out`.
bool FindFalseWatermark(cv::Mat& uv, cv::Mat& zone, const cv::Mat& mask, cv::Rect& out);

// The colour plane that rises most above the page's mean in a crop: 4 blue,
// 3 green, 2 red, or 1 when no plane stands out by 30 levels (or for a
// one-channel crop). `mean` is the per-channel mean of the whole page.
int32_t DominantColourChannel(const cv::Mat& crop, const cv::Scalar& mean);

}  // namespace patterns

// Threshold rules and contrast stretching of 8-bit images (conventions in
// Histograms.h).
#pragma once

#include <cstdint>

#include <opencv2/core/mat.hpp>

class IImageControl;
class IImageControlR;

// cv::threshold in place on a one-channel image; type 0 with level 0 uses
// Otsu's level. Empty or multi-channel images are left alone. Always 0.
int32_t ThresholdInPlace(cv::Mat& image, double level, double maxValue, int32_t type);
// As ThresholdInPlace; returns the level used (truncated), 0 for a rejected image.
int32_t ThresholdInPlaceGetLevel(cv::Mat& image, double level, double maxValue, int32_t type);
// Pixels strictly above the level become the value, the others keep theirs.
// Nothing unless the image is not empty, 1 <= level <= 254 and 0 <= value <= 255.
int32_t SetAboveThresholdToValue(cv::Mat& image, int32_t level, int32_t value);
// Pixels at or below the level become the value; same preconditions.
int32_t SetBelowThresholdToValue(cv::Mat& image, int32_t level, int32_t value);
// Low band to `lowValue`, high band to `highValue`; with equal levels a binary
// image (inverted unless the values are 0 and 255). One-channel images only.
int32_t ThresholdBand(cv::Mat& image, int32_t lowLevel, int32_t lowValue, int32_t highLevel,
                      int32_t highValue);
// Maps through a 256-entry table: `low` below `end`, `high` from `end` on,
// and a linear ramp over [start, end) when start < end.
int32_t ApplyRampLut(const cv::Mat& src, cv::Mat& dst, int32_t start, int32_t end, int32_t low,
                     int32_t high);
// Stretches the levels between the percentile levels of the two fractions to
// 0..255: 0 stretched, 1 when the spread is not above `minSpread` (nothing
// written), -1 without histogram or spread.
int32_t StretchContrastByPercentiles(const cv::Mat& src, cv::Mat& dst, float lowFraction,
                                     float highFraction, float minSpread);
// The same over image interfaces into a writable image: 0 stretched, 1
// nothing to stretch (destination untouched).
int32_t StretchImageContrast(const IImageControlR& src, IImageControl& dst, float lowFraction,
                             float highFraction);

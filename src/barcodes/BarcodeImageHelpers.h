// Small stateless image and container helpers shared by the barcode readers:
// contrast tables chosen from a histogram, profile normalisation, the field
// transformations a document description asks for, the order in which page
// images are tried by light, resizing, flips, rotation, fixed morphological
// filters, statistics, projection profiles and the barcode result container.
//
// Helpers answering true/false or 0/-1 never throw: OpenCV failures become
// false. percentileContrastLut, stretchContrastAtPercent,
// applyFieldTransforms, histogram256 and applyLevelsLut let OpenCV's
// exceptions through.
#pragma once

#include <cstdint>
#include <vector>

#include <json/value.h>
#include <opencv2/core.hpp>

#include "results/rcl_holder.h"
#include "results/records/barcode_records.h"

namespace barcodes {

// Remaps an 8-bit grey image in place from the percentile levels of its
// central part (see the .cpp for the rule), or always with `force`. 0, or -1
// for an empty image.
int percentileContrastLut(cv::Mat& image, float percent, bool force);
// The same rule with the result in `destination`: the remapped image, or
// `source` itself (its data shared, not copied) when the rule leaves it as
// it is. `destination` may be `source`.
int percentileContrastLut(const cv::Mat& source, cv::Mat& destination, float percent, bool force);
// Brings a profile to the target mean and variance (clamped to 0-255). False
// for an empty input or a constant one.
bool normaliseProfile(const std::vector<int32_t>& input, std::vector<int32_t>& output, int32_t targetMean,
                      int32_t targetVariance);
// True when normaliseProfile brings the profile to a target (it is not empty
// and not constant by its measure), without making the normalised profile.
bool profileNormalises(const std::vector<int32_t>& input);
// Stretches the percentile levels of an 8-bit grey image to 0-255 unless
// their range is already 11-74 (measured on at most about 50000 pixels). 0,
// or -1 for an empty image or without a histogram.
int stretchContrastAtPercent(cv::Mat& image, double percent);
// The image containers in light order: White_Special, White_Full,
// White_Front, White_Top, White_Side, White_Gray (not when a White_Full one
// was taken), IR_Full, IR_Front; other lights are left out. 0.
int orderImagesByLight(std::vector<TResultContainer*> images, std::vector<TResultContainer*>& ordered);
// Applies a field's "orientation" (90, 180, 270), "mirror" (10, 11, 12),
// "decreaseField", "increaseField" and "flatMinElement" in that order. 0.
int applyFieldTransforms(Json::Value field, cv::Mat& image);
// Bicubic resize (cv::INTER_CUBIC) of the source to `size`: the same pixels
// as cv::resize makes, 8-bit grey images made faster. Other images, and
// what cv::resize refuses, go to cv::resize itself.
void resizeBicubic(const cv::Mat& source, cv::Mat& destination, cv::Size size);
// The mean of each pixel and its two neighbours on either side along the
// row: the same pixels as cv::blur with a 5 x 1 box makes (a part of a larger
// image reads its neighbours from around it), 8-bit grey images made
// faster; others go to cv::blur itself.
void blurAlongRows5(const cv::Mat& source, cv::Mat& destination);
// Bicubic resize of the source to the destination's present size; false
// when either has no data.
bool resizeToDestination(const cv::Mat& source, cv::Mat& destination);
// cv::flip codes: 0 around the x axis, positive around y, negative both.
bool flipImage(const cv::Mat& source, cv::Mat& destination, int flipCode);
// Fixed morphological filters on 8-bit grey images of equal size, the
// destination already allocated; false otherwise.
bool morphDilate3x3(const cv::Mat& source, cv::Mat& destination);
bool morphOpen11x1(const cv::Mat& source, cv::Mat& destination);
bool morphClose7x1(const cv::Mat& source, cv::Mat& destination);
bool morphGradient10x1(const cv::Mat& source, cv::Mat& destination);
// Mean and population standard deviation; -1 for an empty list or a null
// output.
int meanAndStdDev(std::vector<float> values, float* mean, float* deviation);
int meanAndStdDevInt(const std::vector<int32_t>& values, int32_t* mean, int32_t* deviation);
// The rounded mean of each row (alongRows) or each column of an 8-bit grey
// image; false for an empty or other image.
bool projectionProfile(const cv::Mat& image, bool alongRows, std::vector<int32_t>& profile);
// The same as an 8-bit one-column (alongRows) or one-row image.
bool projectionProfileImage(const cv::Mat& image, bool alongRows, cv::Mat& profile);
// Per-pixel OR and AND of two images of equal size and type.
bool bitwiseOrImages(const cv::Mat& a, const cv::Mat& b, cv::Mat& destination);
bool bitwiseAndImages(const cv::Mat& a, const cv::Mat& b, cv::Mat& destination);
// Turns the source about its centre by `angle` degrees (counter-clockwise)
// into the destination's present size, the border filled with the mean plus
// half the deviation; false when the destination has no size.
bool rotateImage(const cv::Mat& source, cv::Mat& destination, double angle);
// Absolute first derivative (x when horizontal, else y) as 8-bit.
bool sobelMagnitude(const cv::Mat& source, cv::Mat& destination, bool horizontal);
// 3 x 3 sharpening (centre 2, the others -1/8).
bool sharpenImage(const cv::Mat& source, cv::Mat& destination);
// 256 counts of an 8-bit grey image: 0; -1 without a result. An empty or
// multi-channel image answers 0 and leaves `counts` untouched.
int histogram256(const cv::Mat& image, std::vector<int32_t>& counts);
// Maps the source through a table: lowValue below lowLevel, highValue from
// highLevel up, a linear ramp between. 0.
int applyLevelsLut(const cv::Mat& source, int lowLevel, int lowValue, int highLevel, int highValue,
                   cv::Mat& destination);
// Appends by reference a barcode result container (type 5, light 0, buffer
// length 8) for the list; returns the stored record.
TResultContainer* addBarcodeContainer(common::container::RclHolder& holder, TDocBarCodeInfo& list);

}  // namespace barcodes

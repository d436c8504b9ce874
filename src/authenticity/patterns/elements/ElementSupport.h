// Small helpers shared by the pattern element checks: description values,
// raw-image headers, bottom-up rectangles, result areas and percentile
// levels of 256-bin histograms.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include <json/value.h>
#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "results/records/authenticity_records.h"
#include "results/result_container.h"

namespace patterns::elements {

// Result types and lights the element checks look for.
inline constexpr uint32_t kTypeRawImage = 1;
inline constexpr uint32_t kTypeGraphics = 6;
inline constexpr uint32_t kTypeChosenCandidate = 9;
inline constexpr uint32_t kTypeVisualExtended = 17;
inline constexpr uint32_t kTypeSamplePath = 71;
inline constexpr uint32_t kLightWhite = 6;
inline constexpr uint32_t kLightIr = 24;
inline constexpr uint32_t kLightTransmitted = 32;
inline constexpr uint32_t kLightTransmittedIr = 64;
inline constexpr uint32_t kLightUv = 128;
inline constexpr uint32_t kLightWhiteUv = 134;
inline constexpr uint32_t kLightAxial = 3072;
inline constexpr uint32_t kHighResolutionBit = 0x40000000;

// Verdicts of an element.
inline constexpr uint16_t kFailed = 0;
inline constexpr uint16_t kPassed = 1;
inline constexpr uint16_t kNotDone = 2;

// Integer, boolean and real members; absent or of another kind gives the default.
int32_t JsonInt(const Json::Value& desc, const char* key, int32_t fallback = 0);
bool JsonBool(const Json::Value& desc, const char* key, bool fallback = false);
double JsonReal(const Json::Value& desc, const char* key, double fallback = 0.0);
bool JsonHas(const Json::Value& desc, const char* key);

// Horizontal and vertical pixels per metre of a raw image's header (0
// without one) and the pair of both.
int32_t PpmX(const TRawImageContainer* image);
int32_t PpmY(const TRawImageContainer* image);
cv::Point PpmPair(const TRawImageContainer* image);
bool HasPixels(const TRawImageContainer* image);

// The top row of a bottom-up rectangle on an image of `rows` rows (and back).
inline int32_t FlipY(int32_t y, int32_t height, int32_t rows) {
  return std::max(rows, y + height) - y - height;
}
// x, y, width and height multiplied by the factor, each rounded.
cv::Rect ScaleRounded(const cv::Rect& r, float factor);
// The rectangle inside (0, 0, columns, rows); empty when any size is 0.
cv::Rect ClipTo(const cv::Rect& r, int32_t columns, int32_t rows);
inline cv::Rect ClipTo(const cv::Rect& r, const cv::Mat& image) { return ClipTo(r, image.cols, image.rows); }
// "Area" := (left, top, right, bottom) when top >= 0, bottom > 0, left >= 0
// and right > 0; otherwise the area keeps its value.
void SetAreaIfValid(TAuthenticityImageElement& element, int32_t left, int32_t top, int32_t right, int32_t bottom);

// 256-bin histogram of a one-channel 8-bit image (all zero when empty).
std::vector<int32_t> Histogram256(const cv::Mat& grey);
// Tail levels: lo the first level whose running count from 0 exceeds
// lowCount, hi the first level whose running count from 255 down exceeds
// highCount; spread hi - lo, 1 when they meet above 0; when not positive the
// spread is 0 (and hi too with zeroHigh).
struct Tails {
  int32_t lo = 0;
  int32_t hi = 0;
  int32_t spread = 0;
};
Tails HistogramTails(const std::vector<int32_t>& hist, int64_t lowCount, int64_t highCount, bool zeroHigh = false);
// Tails of an image with both counts the integer part of fraction x pixels.
Tails ImageTails(const cv::Mat& grey, double fraction);
// Number of non-zero pixels of a one-channel image (0 when empty).
int32_t NonZero(const cv::Mat& grey);
// Larger of |min| and |max| of a matrix, with the location of that extreme.
float AbsExtreme(const cv::Mat& response, cv::Point* location = nullptr);
// Normalised correlation coefficient of the template over the image; empty
// when either is empty or the template does not fit.
cv::Mat MatchCoeffNormed(const cv::Mat& image, const cv::Mat& templ);
// Blur with a square box kernel (reflect-101); unchanged for a kernel below 1.
cv::Mat BoxBlur(const cv::Mat& image, int32_t size);

}  // namespace patterns::elements

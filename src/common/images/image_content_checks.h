// Small image analyses shared by several modules: visibility of an element in
// an infrared image, the colour of a text field, one channel by conversion
// kind, a bright histogram peak in a page region, and two hand-offs of an
// image to the text-segmentation and font-classifier module.
#pragma once

#include <cstdint>

struct TResultContainerList;
namespace cv {
class Mat;
template <typename T>
class Rect_;
using Rect = Rect_<int>;
}  // namespace cv

namespace common::images {

// Text colours (expected and actual).
inline constexpr int32_t kColourNone = 0;
inline constexpr int32_t kColourDark = 1;
inline constexpr int32_t kColourRed = 2;
inline constexpr int32_t kColourGreen = 3;
inline constexpr int32_t kColourBlue = 4;

// Diagnoses of ClassifyTextColor.
inline constexpr int32_t kTextColourUndecided = 0;
inline constexpr int32_t kTextColourAsExpected = 1;
inline constexpr int32_t kTextColourNotBlue = 130;
inline constexpr int32_t kTextColourNotGreen = 131;
inline constexpr int32_t kTextColourNotRed = 132;
inline constexpr int32_t kTextColourNotBlack = 133;

// Module commands of the text-segmentation and font-classifier module.
inline constexpr int32_t kCommandTransformImage = 14603;
inline constexpr int32_t kCommandFontId = 14604;

// -1 for an empty or not three-channel image; else 0 with the verdict: 1 the
// element is visible in infrared, 0 it is not.
int32_t CheckIrVisibility(const cv::Mat& image, int32_t* verdict);
// -1 for an empty or not three-channel image; else 0 with the diagnosis and,
// unless undecided, the actual colour.
int32_t ClassifyTextColor(const cv::Mat& image, int32_t expected, int32_t* diagnosis,
                          int32_t* actual, bool ultraviolet);
// One channel by kind: 2 red, 3 green, 4 blue, 5-7 weighted pairs, grey for
// other kinds of three-channel images.
void ConvertMatByKind(const cv::Mat& src, cv::Mat& dst, int32_t kind);
// True when one of the levels 255..201 of the region of the page image holds
// at least a tenth of it and more than ten times the level below.
bool HasBrightHistogramPeak(const TResultContainerList* list, const cv::Rect& rect);
// The module's transformed image into `dst`: false on success, true when the
// module gave no output.
bool TransformImageByModule(const cv::Mat& image, cv::Mat& dst);
// The module's font id of the image: false on success, true when the image
// is empty or the call failed.
bool GetFontIdOfImage(const cv::Mat& image, int32_t* font_id);

}  // namespace common::images

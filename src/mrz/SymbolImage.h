// Cutting a symbol out of an MRZ area: the box snapped to the dark strokes,
// grown where strokes touch its border, and the crop histogram-equalised.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace mrz_detector {

struct SymbolExtractionSettings {
  float growFraction = 0.03f;
  int32_t maxGrowSteps = 50;
  float heightFactor = 1.4f;
  float widthFactor = 1.4f;
};

void extractSymbolImage(const SymbolExtractionSettings& settings, cv::Rect& box, const cv::Mat& source, cv::Mat& out,
                        cv::Size2f expected, bool binarise, bool snap);
bool growRectToInk(const SymbolExtractionSettings& settings, int step, const cv::Mat& binary, cv::Size sourceSize,
                   cv::Rect& box, cv::Size2f expected);
void trimToInk(cv::Rect& box, cv::Mat& binary);
bool hasZeroPixel(const cv::Mat& image);
// The part of an image of the given size that a blob's patch is cut from:
// the bounding box of its points (floored), clipped to the image.
cv::Rect contourPatchBox(const std::vector<cv::Point2f>& points, cv::Size size);
// That part of the image with 3 pixels repeating its edges on every side;
// empty when the part is.
void cropContourPatch(const std::vector<cv::Point2f>& points, const cv::Mat& image, cv::Mat& out);
// Otsu's level of an 8-bit one-channel window: the level cv::threshold with
// THRESH_OTSU picks (0 for a window of one grey level). `atOrBelow`, when
// given, gets the number of pixels at or below that level.
int otsuLevel(const cv::Mat& window, int* atOrBelow = nullptr);
// The window (8-bit, one channel) binarised at `level` into `out`, made the
// window's size: 255 above the level and 0 at or below it, or the reverse
// when `inverted`, as cv::threshold with THRESH_BINARY (THRESH_BINARY_INV)
// and maximum 255 gives it. The counted form also returns the number of
// pixels made 255.
void thresholdWindow(const cv::Mat& window, double level, bool inverted, cv::Mat& out);
int thresholdWindowCounted(const cv::Mat& window, double level, bool inverted, cv::Mat& out);
// The mean of a binarised image of the given size (bytes 0 and 255) of
// which `lit` pixels are 255, as cv::mean gives it.
double binaryMean(int lit, cv::Size size);
// The smallest value of each row of an image, truncated to an integer, as
// cv::minMaxLoc of the row gives it.
void rowMinima(const cv::Mat& image, std::vector<int>& minima);
// Clips a box to an image of the given size; negative sizes become 0.
cv::Rect clipBox(const cv::Rect& box, cv::Size size);

// The classifier's input: the symbol image resized to 22 x 35 (bilinear), its
// 770 grey values row by row and a trailing 0.
inline constexpr int kSymbolWidth = 22;
inline constexpr int kSymbolHeight = 35;
inline constexpr int kFeatureCount = kSymbolWidth * kSymbolHeight + 1;
std::vector<float> symbolFeatures(const cv::Mat& image);

}  // namespace mrz_detector

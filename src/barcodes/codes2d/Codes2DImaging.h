// Image operations of the 2D code module that keep no state: the binary-like
// test and contrast table of candidate preparation, the candidate detection
// (square edge contours and their rotation) and the QR code redrawing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

namespace codes2d {

// --- Candidate preparation -----------------------------------------------------
// True when the dark histogram peak lies below 5 and the bright one at 251
// or above.
bool isBinaryLikeImage(const cv::Mat& grey);
// Maps the grey image in place through a ramp chosen from its 3 per cent
// tails (see the .cpp for the rule); dark-heavy and light-heavy images only.
void enhanceCandidateContrast(cv::Mat& grey);
// True when more than `tail` pixels of the 8-bit image are at or below
// `dark` and more than `tail` at or above `light` (the count stops once
// both are).
bool bothTailsAbove(const cv::Mat& grey, int dark, int light, int64_t tail);

// --- Candidate detection -------------------------------------------------------
// Square areas where a 2D code may lie, with the rotation of each (degrees),
// the full image last with angle 0. Images below 50 x 50 give nothing. The
// whole-image variant accepts smaller boxes and re-binarises busy edge
// images. Always 0. `binaryLike`, when given, carries the image's
// binary-like answer: one already known is used, an unknown one is filled
// in once the detection has worked it out (images below 50 x 50 leave it
// unknown).
int detect2DCandidates(const cv::Mat& grey, std::vector<cv::Rect>& rects, std::vector<double>& angles,
                       bool frameMode, bool wholeImage, std::optional<bool>* binaryLike = nullptr);
// Roughly square contour boxes of a binary edge image (at most five, the
// largest, with a margin) and their angles.
void findSquareContours(const cv::Mat& binary, std::vector<cv::Rect>& rects, std::vector<double>& angles,
                        bool frameMode, bool wholeImage);
// The rotation of a binary crop from the directions between FAST key points;
// 0 when too few points or no clear direction, none when the crop is sparse
// or gives too few directions.
std::optional<double> estimateDominantAngle(const cv::Mat& crop);
// True when turning the crop by `angle` narrows the bright run of its
// column-maximum profile around the middle.
bool rotationNarrowsProfile(const cv::Mat& crop, double angle);
// The bright-run centres on the left column, top row, right column and
// bottom row as points (left, top, right, bottom); false when a line has
// none.
bool findBorderPoints(const cv::Mat& crop, std::array<cv::Point2f, 4>& points);
// The centre of the bright run (samples above 200) nearest the middle of the
// line, trying runs of 5 down to 1 sample.
std::optional<int> findBrightRunCentre(const std::vector<uint8_t>& line);
// The symbol's angle (0-180, the smaller of two edge directions) when the
// edges from the top point to the left and right points meet at a right
// angle with similar lengths; when one of those edges is shorter than 10
// pixels, the edges from the bottom point to the left and right points are
// used instead.
std::optional<double> rightAngleFromPoints(const std::array<cv::Point2f, 4>& points);

// --- QR code redrawing ---------------------------------------------------------
// Redraws a QR code from a grey field image: finds the finder patterns,
// straightens the symbol, fits the module grid and paints a clean copy at
// half the straightened size. 0 with the drawing (or the straightened image
// when no grid fits); -1 with an empty output when the top finder patterns
// are missing or a finder drawing leaves the canvas.
int rerenderQrCode(const cv::Mat& grey, cv::Mat& output);

}  // namespace codes2d

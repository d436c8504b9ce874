// Finding 1D barcodes on a page image and measuring them: the detection
// image, the edge mask and its contours, candidate rectangles with their
// refinement and merging, long-segment angles, quiet-zone trimming of a width
// list, the profile measurement that turns a grey profile into element widths,
// the quick edge-count tests, and the rotation check that turns a tilted field
// image upright. Everything here is stateless and reports by return value.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

namespace reader1D {

// --- Profile measurement and edge-count tests -------------------------------

// Element widths (hundredths of a sample, bar first) of the barcode run of an
// integer profile measured at `level` (0 <= level < 1) between its quiet
// zones; `start` and `stop` are the positions of its first and last edge.
// True when measured (the widths may stay empty when fewer than 7 elements
// were found); false for an empty profile, a level outside [0, 1) or a run
// shorter than 6 elements.
bool measureProfileWidths(const std::vector<int32_t>& profile, double level, std::vector<uint64_t>& widths,
                          int& start, int& stop);
// Takes the ink spread out of a width list (bar first): half the difference
// between the narrow bars and the narrow spaces (each the lower quartile of
// its elements) is taken from every bar and given to every space. True when
// the list was changed: at least 7 widths, narrow bars and spaces differing by
// at least a tenth of the wider of the two and every width staying above
// zero.
bool removeInkSpread(std::vector<uint64_t>& widths);
// Evens out a width list whose module grows or shrinks along the line (a
// code seen at a slant): a straight line is fitted, per class, to the
// narrowest bar and space near each element, and every width is divided by
// the local scale against the middle of the line. True when the list was
// changed: at least 15 widths and the scales at the two ends differing by a
// factor of 1.4 or more.
bool evenOutPerspective(std::vector<uint64_t>& widths);
// The module width (hundredths) of a profile: 0 with `width` set (0 when not
// found); -1 when the profile cannot be measured; -2 for an empty profile.
int moduleWidthFromProfile(const std::vector<int32_t>& profile, int& width);
// True when the image does not look like a 1D barcode (too many edges down
// its columns, or too few along its rows).
bool stripeTest(const cv::Mat& grey);
// 1 vertical bars (edges along the rows), 2 horizontal bars, 0 no 1D pattern.
int barDirectionTest(const cv::Mat& grey);
// Whether the bars of a candidate image lie across the way it would be
// scanned (along its rows when `alongRows`, else down its columns): the
// edge counts of barDirectionTest say so.
bool barsStandAcross(const cv::Mat& grey, bool alongRows);
// 1 striped in one direction only (or higher than wide), 2 a vertical line
// of the middle crosses too many edges, -4 empty middle region.
int crossDirectionTest(const cv::Mat& grey);
// The number of edges along one line image at a gradient threshold.
int countEdges(const cv::Mat& line, int threshold);

// --- Candidate detection ------------------------------------------------------

// The source turned grey (in place); the destination its copy reduced to a
// long side of at most 500 pixels (scale written only when reduced) and
// contrast-stretched. Always 0.
int prepareDetectionImage(cv::Mat& source, cv::Mat& destination, float& scale);
// Contours of the edge mask of a grey image (blurred in place). 0; -1 when a
// derivative image cannot be made; -3 for an empty image.
int buildBarcodeMask(cv::Mat& grey, std::vector<std::vector<cv::Point>>& contours);
// Clears up to three set pixels at the outer end of the content of every row
// and column (binary 8-bit image, in place). 0.
int trimOuterRuns(cv::Mat& binary);
// The contours of the edge mask of one image, as buildBarcodeMask found
// them, kept for a later candidate search on that same image.
struct MaskContours {
  bool known = false;
  std::vector<std::vector<cv::Point>> contours;
};
// Candidate rectangles of a grey image. An empty `rects` is filled from the
// edge mask (its contours taken from `mask` when known there, the image
// smoothed as the mask smooths it); given rectangles are used as they are.
// Appends one empty image slot and one rectangle per candidate, largest
// first, at most 50. 0.
int findCandidates(const cv::Mat& image, std::vector<cv::Rect>& rects, std::vector<cv::Mat>& images,
                   std::vector<cv::Rect>& candidates, bool verify, const MaskContours* mask = nullptr);
// What the candidate fit measures of one grey image, kept for the next
// candidates of that image: the normalised profiles of the strips and column
// bands it looked at and the cross-direction tests of the regions it tested.
// Each depends on the image and the rectangle alone, so a rectangle met again
// is answered from here. For one image only, unchanged while in use.
struct RefineMemo {
  // A profile of a part of the image: `state` 0 measured, 1 not normalised
  // (flat), -4 no profile.
  struct Profile {
    int state = 0;
    std::vector<int32_t> normal;
  };
  // Keyed by the part (and for the strips whether the profile runs down it).
  std::vector<std::pair<std::array<int, 5>, Profile>> strips, columns;
  std::vector<std::pair<std::array<int, 5>, int>> crossTests;
};
// Fits a candidate to its quiet zones along the profile across its bars
// (`direction` 1: the bars stand upright in the image, 2: they lie). 0 accepted (rectangle updated), 1 rejected by the
// cross-direction test, -4 without a profile. With `memo`, the measures of
// rectangles already met on this image are taken from it (the same answers).
int refineCandidateRect(const cv::Mat& grey, cv::Rect& rect, int direction, bool verify, RefineMemo* memo = nullptr);
// Grows `existing` along its longer axis over `added` when both overlap and
// their areas are comparable. 1 merged, 0 not.
int mergeOverlappingRects(cv::Rect& existing, const cv::Rect& added);
// Directions (degrees) of the long segments of a polyline that are nearly
// parallel or perpendicular to an earlier long segment. 0.
int collectLineAngles(const std::vector<cv::Point>& points, std::vector<float>& angles);
// Removes the quiet zones around the run of a width list. 0; -1 when the
// list was cleared for holding too many quiet zones; -8 when the noise check
// finds too many tiny elements.
int trimQuietZones(std::vector<uint64_t>& widths, bool shortFactor, bool noiseCheck);

// --- Rotation check -----------------------------------------------------------

// The sums of gx * gx, gy * gy and gx * gy (in this order) over the places of
// rows 1 to rows - 2 and columns 1 to cols - 2 where `mask` is not 0: `mask`
// 8-bit, `gx` and `gy` 16-bit signed of its size, each of magnitude at most
// 4080 (Scharr derivatives of 8-bit pixels). Whole numbers, eight places at
// a time; false (sums untouched) for other types or sizes.
bool maskedGradientMoments(const cv::Mat& mask, const cv::Mat& gx, const cv::Mat& gy, int64_t sums[3]);

class Detector1D {
 public:
  // Turns a tilted field image upright. `field` becomes the grey image to
  // decode, `work` the detection image with `work = field x scale`, `regions`
  // the candidate regions found (merged rows appended), `angle` the turn
  // applied (degrees). 0, or -3 when the detection image is empty. With
  // `workMask`, the edge mask's contours are handed out when `work` is the
  // image they were found on (document mode, no turn applied; else it is
  // left unknown).
  static int checkRotatedImage(cv::Mat& field, cv::Mat& work, std::vector<cv::Rect>& regions, float& scale,
                               float& angle, bool frameMode, MaskContours* workMask = nullptr);
  // Folds, cleans and averages segment angles: the turn to apply (degrees)
  // and the spread; `early` is set in frame mode when the spread exceeds 45.
  static float turnFromAngles(std::vector<float> angles, bool frameMode, float& spread, bool& early);
  // Whether a turn is applied: more than 5 degrees and, in whole degrees,
  // 6 to 84 away from a multiple of 90.
  static bool turnApplies(float turn);
  // The turn (degrees, -90 to 90) that stands upright the bars inside the
  // contours of the detection image, from the orientation of the grey-level
  // gradient of the field image (`detection = field x scale`) inside them.
  // 0 unless contours striped in one direction only hold it and more than
  // half of all the striped area agrees on it.
  static float turnFromGradient(const cv::Mat& field, const cv::Mat& detection, float scale,
                                const std::vector<std::vector<cv::Point>>& contours);
  // The same with the contours' areas and bounding boxes given (as
  // cv::contourArea and cv::boundingRect give them, one per contour).
  static float turnFromGradient(const cv::Mat& field, const cv::Mat& detection, float scale,
                                const std::vector<std::vector<cv::Point>>& contours, const std::vector<double>& areas,
                                const std::vector<cv::Rect>& boxes);
  // Appends, for each row of similar regions, one box over them.
  static void mergeNearRegions(std::vector<cv::Rect>& regions, int imageWidth);
};

}  // namespace reader1D

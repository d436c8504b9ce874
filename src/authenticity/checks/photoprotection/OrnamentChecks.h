// The checks of the ornament printed across the photo's top and left edges:
// the ornament found over the photo (lower band) against the one outside it
// (upper band) in alignment, colour, infrared visibility and, at high
// resolution, line widths; and the photo-replacement verdict from where the
// ornament lies. Elements are judged in place; the module merges both
// edges' elements (CPhotoProtRUS::collectElements).
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "authenticity/checks/photoprotection/OrnamentStrips.h"
#include "results/records/authenticity_records.h"
#include "results/records/photo_position_records.h"

namespace photoprot {

// Element diagnoses of the ornament checks.
inline constexpr uint16_t kDiagnoseOrnamentShift = 111;
inline constexpr uint16_t kDiagnoseOrnamentColour = 112;
inline constexpr uint16_t kDiagnoseOrnamentInfrared = 113;
inline constexpr uint16_t kDiagnoseOrnamentWrongSide = 114;
inline constexpr uint16_t kDiagnoseOrnamentHue = 116;
inline constexpr uint16_t kDiagnosePhotoReplaced = 118;
inline constexpr uint16_t kDiagnoseLineWidths = 119;

// The hue on the 0-99 scale (16.5 units per 60 degrees), saturation and
// value (0-100) of an 8-bit colour.
struct Hsv100 {
  int32_t hue, saturation, value;
};
Hsv100 rgbToHue100(uint8_t red, uint8_t green, uint8_t blue);

// The hue of the colour strip W under the dark pixels of template T laid at
// the hit's centre: true when one hue (with its neighbours within the
// window) holds enough of the ornament's pixels; sets hit.hue.
bool matchHue(const cv::Mat& W, const cv::Mat& T, TOrnamentHit& hit, int32_t window);
// The band's hue from its good hits (wrapping round 0); sets record.hue.
bool measureOrnamentHue(const cv::Mat& W, const cv::Mat& T, TOrnamentMatch& record, int32_t window);

// The good (and, with fewer than three good, the weak) hits of both bands
// paired by column: passed when the ornament continues across the edge.
bool compareColumns(const TOrnamentMatch& L, const TOrnamentMatch& U, int32_t expectedOffset, int32_t shift,
                    int32_t& meanDeviation, int32_t& lowerIndex, int32_t& upperIndex);
// The good hits paired by column and their row distance against the
// expected one; `distance` gets the measured distance (-1 without hits).
bool compareRows(const TOrnamentMatch& L, const TOrnamentMatch& U, int32_t expectedOffset, int32_t expectedDistance,
                 int32_t tolerance, int32_t& distance);
// Element type 10; `rowDistance` is set when the columns do not pass.
void checkOrnamentAlignment(const TOrnamentMatch& L, const TOrnamentMatch& U, bool isTop, int32_t& rowDistance,
                            TAuthenticityElement& e);
// Element type 11 from both bands' hues.
void checkOrnamentColour(const cv::Mat& W, const cv::Mat& TL, const cv::Mat& TU, TOrnamentMatch& L,
                         TOrnamentMatch& U, TAuthenticityElement& e);
// Element type 12: the lower template searched in the infrared strip
// around the lower band's matches; found means the ink shows in infrared.
void checkOrnamentInfrared(const cv::Mat& W, const cv::Mat& I, const cv::Mat& TL, const TOrnamentMatch& L,
                           TAuthenticityElement& e);

// The reference line segments of the templates (table A: lower band, table
// B: upper band), relative to the match centre, in template pixels.
const std::vector<TOrnamentSegment>& lowerBandSegments();
const std::vector<TOrnamentSegment>& upperBandSegments();
// Widths (in pixels) across the lines near one segment of an edge image.
void segmentLineWidths(const cv::Mat& edges, const TOrnamentSegment& segment, std::vector<int32_t>& widths,
                       double k);
// 128 bins of the line widths along every segment of the good hits: 0, or
// -1 for an empty image or no good hit.
int32_t lineWidthHistogram(const cv::Mat& edges, const TOrnamentMatch& record, std::vector<int32_t>& histogram,
                           double k);
// Element type 18 at 500 dpi and over: 0, or -1 below 19685 pixels per
// metre (element not done).
int32_t checkOrnamentLineWidths(const TPhotoPosition& p, const cv::Mat& F, const cv::Rect& S, int32_t R,
                                TOrnamentMatch& L, TOrnamentMatch& U, TAuthenticityElement& e);

}  // namespace photoprot

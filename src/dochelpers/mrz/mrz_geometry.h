// The geometry of a document from its machine-readable zone: the MRZ sits at
// a known place on each standard document size (ISO/IEC 7810 ID-1, ID-2 and
// ID-3 with the ICAO 9303 layouts), so a perspective transform from a
// millimetre template of the MRZ to the MRZ found on the image carries the
// template's document corners onto the image and gives its resolution.
//
// Templates are in millimetres with the origin at the document's bottom-left
// corner and y upward; corners are listed top-left, top-right, bottom-right,
// bottom-left. Every operation only reads the container list.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core/types.hpp>

#include "results/records/mrz_detector_records.h"
#include "results/records/visual_field_records.h"
#include "results/result_container.h"

// The printed MRZ: OCR-B characters on the 2.54 mm pitch of ICAO 9303
// (10 characters per inch). The templates span what the MRZ reader measures
// on it: the margin box reaches half a wide symbol's box beyond the outer
// character centres, and the block's height is counted in letter boxes.
inline constexpr float kMrzPitchMm = 2.54f;
// How far the MRZ found on the image reaches beyond its outer character
// centres (half a wide symbol's box on each side), and the height of a
// letter's box, as the MRZ reader gives them on such a print (the boxes hold
// a little paper around the ink: an OCR-B capital is about 2.4 mm high).
inline constexpr float kMrzSymbolWidthMm = 1.6f;
inline constexpr float kMrzLetterHeightMm = 2.61f;

// MRZ kinds (template codes).
inline constexpr int32_t kMrzKindId1 = 0;
inline constexpr int32_t kMrzKindId2 = 1;
inline constexpr int32_t kMrzKindId3 = 2;
inline constexpr int32_t kMrzKindId3Spread = 5;   // an ID-3 data page and the page above it
inline constexpr int32_t kMrzKindId1OneLine = 1000;

// A document page found from the MRZ: its corners on the image and its kind.
struct MrzDocumentPage {
  std::vector<cv::Point2f> corners;
  int32_t kind = 0;
};

// Document corners on the image from the MRZ detector (87) and MRZ text (3)
// results: one page, and a second page (kind 5) above an ID-3 data page.
// The template MRZ corners, the image MRZ corners and the resolution (pixels
// per metre along the MRZ's top edge) are given out too. 0 done; 3 when a
// result is missing, its MRZ has no symbols or its format has no template
// (the outputs are then left alone).
int32_t CalcDocumentBoundsFromMrz(const TResultContainerList* list, std::vector<cv::Point2f>& templateMrz,
                                  std::vector<cv::Point2f>& imageMrz, std::vector<MrzDocumentPage>& pages,
                                  int32_t& resolution);
// The MRZ's margin box carried onto the page image by the transform from its
// symbols' text box to the detector's corners; empty without MRZ symbols.
std::vector<cv::Point2f> MrzImageCorners(const TResultMRZDetector& detector,
                                         const TDocVisualExtendedInfo& text);
// The box around the outermost symbols' rectangles (symbol coordinates);
// empty without an MRZ strings field with symbols.
std::vector<cv::Point2f> MrzTextBoxCorners(const TDocVisualExtendedInfo& text);
// The box reaching half a symbol beyond the outermost symbol centres and one
// letter height above the first line's baseline, down to the last line's
// baseline (symbol coordinates); empty without MRZ symbols.
std::vector<cv::Point2f> MrzMarginBoxCorners(const TDocVisualExtendedInfo& text);
// Mean height ratio of letters to neighbouring digits, or the default when
// the ratios sum to 2 or less.
float DigitHeightRatio(const TDocVisualExtendedField& strings, float defaultRatio);
// Mean symbol height and mean gap between consecutive lines (0 and 0 without symbols).
std::pair<float, float> MrzSymbolMetrics(const TDocVisualExtendedInfo& text);
// The mean height of the MRZ's letters and digits (the filler "<" is lower;
// all symbols when there are only fillers) and the line gap that makes the
// margin box's height: lines x height + (lines - 1) x gap. 0 and 0 without
// symbols; the gap is 0 for one line.
std::pair<float, float> MrzBlockMetrics(const TDocVisualExtendedInfo& text);
// The MRZ's span in millimetres along a line of the given number of
// characters: the outer centres (count - 1) pitches apart and half a wide
// symbol's box beyond them.
float MrzSpanMm(int32_t characters);
// Template MRZ corners and document corners of a kind, the MRZ block height
// following the measured line gap (a symbol counted as a letter's box, its
// height kMrzLetterHeightMm), the span centred on the document; four (0, 0)
// points each for another kind.
void MrzDocumentTemplate(int32_t kind, float symbolHeight, float lineGap, std::vector<cv::Point2f>& mrz,
                         std::vector<cv::Point2f>& document);
// The template document corners moved inward by (1 - ratio) / 2 of the
// height (outward for ratios above 1), top-left, bottom-left, bottom-right,
// top-right; zeros for kinds other than 0, 1, 2 and 1000.
std::vector<cv::Point2f> InsetDocumentCorners(int32_t kind, float ratio);
// The document region between the bottom ratio's lower corners and the top
// ratio's upper corners, on the image.
std::vector<cv::Point2f> ScaledDocumentRegionFromMrz(const std::vector<cv::Point2f>& templateMrz,
                                                     const std::vector<cv::Point2f>& imageMrz, int32_t kind,
                                                     float bottomRatio, float topRatio);

namespace MRZAnalyze {
// Width of the detected MRZ between the midpoints of its left and right
// edges, in pixels; 0 without an MRZ detector result.
float resolutionFromMrzWidth(const TResultContainerList* list);
}  // namespace MRZAnalyze

// The first n characters (all for -1) of the first MRZ text result's MRZ
// text; empty without one.
std::string MrzTextPrefix(const TResultContainerList* list, int32_t n);
// True when the MRZ text begins with one of the prefixes (a text shorter
// than a prefix never does; an empty prefix always does).
bool MrzStartsWithAnyPrefix(const TResultContainerList* list, const std::vector<std::string>& prefixes);
// A visa MRZ: the MRZ format code 29 or a text beginning with "V".
bool IsVisaMrz(const TResultContainerList* list);
// A USA passport ("P<USA") whose document number starts with a digit.
bool IsUsaPassportWithDigitNumber(const TResultContainerList* list);
// False for MRZ kinds whose document bounds do not follow the templates:
// one-line ID-1, visas, Latvian identity cards and the identity cards of
// Paraguay, Argentina and Ecuador; true when the MRZ is not known well enough.
bool IsMrzTemplateApplicable(const TResultContainerList* list);

// Document sizes by format code and the request values the document
// locator reads: the frame rectangle, shapes of a given document position
// and MRZ dates as day numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>
#include <opencv2/core/types.hpp>

#include "results/records/document_position_records.h"
#include "results/records/geometry_records.h"

namespace common::container {
class RclHolder;
}

namespace rclhelp {

// Width and height in millimetres of a format code (0 and 11 ID-1, 1 and 13
// ID-2, 2 and 14 ID-3, 4 A4, 5 the ID-3 spread standing up, 6 the smaller
// ID-3, 10 and 12 ID-1 standing up, 1001 the 35 x 45 photo); 0 otherwise.
float getDocFormatWidthMM(int32_t format);
float getDocFormatHeightMM(int32_t format);

// "frameLeft", "frameTop", "frameRight", "frameBottom" (0 when absent or not
// a number).
TRect readFrameRect(const Json::Value& object);
// The point lists of the entries of value."shapes" whose "label" is the
// label; each point an [x, y] array or an {"x", "y"} object.
void readDocumentShapes(const Json::Value& value, const std::string& label,
                        std::vector<std::vector<cv::Point2f>>& shapes);
// 25570 plus the days from the epoch to local midnight of 20YY-MM-DD; 0 for a
// text of another length or with other characters than digits.
int32_t mrzDateToDayNumber(const std::string& yymmdd);

// The physical size in millimetres (longer side first as the format gives
// it) of the holder's document: the description's "document"."docSizeMM"
// ("w", "h") when both are set, else the size of the holder's format by the
// sources 95, 9, 3, 85 (3, 1000 and 1002 have none). False when none is
// known.
bool documentSizeMm(common::container::RclHolder& holder, const TDocumentPosition& position, float& widthMm,
                    float& heightMm);
// Each position's PhysicalDpi: its longer quadrangle side x 1000 / the
// document's longer side in millimetres; also its Dpi when that is 0.
// Positions of unknown physical size are left alone.
void updateDocumentPositionResolution(common::container::RclHolder& holder);
// For every position with PerspectiveTr set: with a known physical size
// (the first chosen document's "docSizeMM", else the table size of the
// format of the sources 95, 9, 3, 9, 85) the resolution r (longer pixel side
// x 1000 / longer side in mm, truncated) raised to `lower` or lowered to
// `upper` (-1: no bound) gives Width and Height (r x size / 1000) and Dpi;
// otherwise Dpi := 0 and the quadrangle is scaled so that its longer side is
// `maxSide` when longer, `minSide` when shorter. 1 when some position got a
// physical size, else 0.
int32_t setDocumentOutputSizeByResolution(common::container::RclHolder& holder, int32_t lower, int32_t upper,
                                          int32_t minSide, int32_t maxSide);

}  // namespace rclhelp

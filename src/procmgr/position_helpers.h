// Document sizes by format code and the request values the document
// locator reads: the frame rectangle, shapes of a given document position
// and MRZ dates as day numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>
#include <opencv2/core/types.hpp>

#include "results/records/geometry_records.h"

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

}  // namespace rclhelp

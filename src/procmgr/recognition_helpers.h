// Small helpers of the text-recognition steps: the time-of-day text of debug
// folder names, rectangles and number lists in JSON, and the image part of a
// LabelMe document.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

struct TResultContainerList;

namespace rclhelp {

// The local time as "%H:%M:%S:" followed by the milliseconds of the current
// second, three digits with leading zeros ("14:03:07:045").
std::string timeOfDayText();

// {"x", "y", "width", "height"}.
void rectToJson(int32_t x, int32_t y, int32_t width, int32_t height, Json::Value& value);

// A string value holding decimal numbers joined by `separator`: the listed
// numbers are removed and the rest is written back joined by the separator.
// An empty text, or a value that is no string, is left as it is.
void removeNumbersFromList(Json::Value& list, const std::vector<int32_t>& numbers, char separator);

// With a raw image (type 1) in the list whose header gives a non-zero width
// and height: "ver" 1, "imagePath" "WHITE.JPG", "imageHeight",
// "imageWidth", "resolution" (its horizontal pixels per metre) and
// "imageData" null. Nothing otherwise.
void addLabelMeImageInfo(const TResultContainerList* list, Json::Value& labelMe);

}  // namespace rclhelp

// Relative rectangles of document descriptions.
//
// A relative rectangle gives left, top, right and bottom as fractions of the
// page width (both axes use the width as unit), y measured upward from the
// bottom edge. Descriptions write it as "l,t,r,b" in units of 1e-9 of the
// width, or as an object {"left", "top", "right", "bottom"} of fractions.
#pragma once

#include <cstdint>

#include "results/records/geometry_records.h"

namespace Json {
class Value;
}

// Reads a relative rectangle into four fractions (left, top, right, bottom).
// The output changes only when the value is an object or a text of exactly
// four comma-separated numbers. Returns 0. Wrongly typed members raise the
// JSON library's conversion error.
int32_t ParseRelRect(const Json::Value& value, float rect[4]);

// A coordinate of a relative rectangle scaled to pixels, truncated toward
// zero and held to the 32-bit range (0 for NaN): a description may give
// fractions of any size, and their product with the resolution may leave
// the range of a pixel coordinate.
int32_t TruncatedPixel(double v);

// Pixel rectangle of a relative rectangle given in units of 1e-9 of the
// width. With a page height the y axis is turned into image rows (rows from
// the top); without one (0) top and bottom are the smaller and the larger of
// the two, scaled. A width of 0 counts as 1. Results are truncated toward
// zero and held to the 32-bit range.
void RelRectToAbsolute(const TRect& relative, int32_t width, int32_t height, TRect& out);

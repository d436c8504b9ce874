// Painting zones out of field images before their recognition: the zones of
// the document binding and the character boxes of fields whose value is to
// be removed.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "imseg/FieldModel.h"

struct TResultContainerList;

namespace imseg {

// Each of x, y, width and height times `factor` (single precision),
// truncated toward zero.
std::vector<cv::Rect> scaleRects(const std::vector<cv::Rect>& rects, float factor);
cv::Rect rectPlusOne(const cv::Rect& rect);
// Paints the scaled zones out of the field's three images, turned by the
// description's orientation rounded to quarter turns.
void eraseZonesOnField(const std::vector<cv::Rect>& zones, float scale, Field& field);

}  // namespace imseg

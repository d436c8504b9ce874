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
// The erase zones of a page from its first bind result: where the binding
// found the elements of probability 0.6 or more of its first three layers
// (element rectangle moved by its shift), in the top-down page pixels the
// binding works in. None without a bind result (or when the first one has
// no buffer); zones without area are left out.
std::vector<cv::Rect> zonesFromBindResult(const TResultContainerList* list);
// The page rectangle (top-down, unscaled) of every non-empty line of a
// field of orientation 0, grown by one pixel as the erase zones want it.
std::vector<cv::Rect> lineEraseZones(const Field& field, float scale);
// The number of lines a field is expected to hold: 2 for the address
// fields in Thai of the documents that print the address on two lines,
// else the largest line count of its mask variants (at least 1; -1 when a
// variant has no bound on its lines).
int32_t expectedLineCount(int32_t documentId, const TDocFieldDesc& description, const Field& field);
// Paints the scaled zones out of the field's three images, turned by the
// description's orientation rounded to quarter turns.
void eraseZonesOnField(const std::vector<cv::Rect>& zones, float scale, Field& field);

}  // namespace imseg

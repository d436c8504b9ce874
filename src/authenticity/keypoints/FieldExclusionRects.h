// The rectangles of the recognised text fields and of the graphic fields of
// a page at a pattern's working scale: personal data that differ from
// document to document and must not count as pattern evidence. Rectangles
// come back {x, y, width, height} with y turned to the description's
// vertical sense (counted from the lower page edge). Missing results give
// empty lists; nothing fails and nothing is logged.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core/types.hpp>

#include "results/result_container.h"

struct TDocVisualExtendedField;

namespace keypoints {

// One rectangle per text field in page pixels (turned with the page height):
// the first accepted symbol's position and height widened to the right edge
// of the last accepted symbol. Symbols with a negative coordinate or a first
// candidate below 80 are passed over, and so are symbols wholly off the
// page. On pages more than three times taller than wide the symbols lie
// turned by 270 degrees in their field. Always 0.
int32_t collectFieldLineRects(const TDocVisualExtendedField& field, cv::Size page, std::vector<cv::Rect>& out);
// The field rectangles of the first extended text result (17), scaled by
// `scale`, widened by 4 pixels on every side and clipped to the page.
// Always 0.
int32_t collectTextFieldRects(const TResultContainerList* list, float scale, cv::Size page,
                              std::vector<cv::Rect>& out);
// The graphic fields of the first graphics result (6) except the portrait
// (201), scaled, widened by 4 pixels, clipped to the page and turned with the
// scaled page height, with their field types alongside. Always 0.
int32_t collectGraphicFieldRects(const TResultContainerList* list, float scale, cv::Size page,
                                 std::vector<cv::Rect>& out, std::vector<int32_t>& types);

}  // namespace keypoints

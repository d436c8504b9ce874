// Cells that failed a pattern check, reported in the element's area list;
// near rectangles merge there as they do for every image element, so the
// list may end shorter than the cells given.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core/types.hpp>

struct TAuthenticityImageElement;

namespace keypoints {

// Adds each (x, y, width, height) cell as {left, top, right, bottom};
// returns the number of rectangles the element's list then holds.
int32_t addBadCellAreas(TAuthenticityImageElement& element, const std::vector<cv::Rect>& cells);

}  // namespace keypoints

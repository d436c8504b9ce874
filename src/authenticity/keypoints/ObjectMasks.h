// Masks of the luminescent objects of an ultraviolet pattern crop: its
// brightest areas, and the objects that stand out of their local
// background, for the search of objects that the page's luminescence mask
// and the reference do not explain.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

namespace keypoints {

// One-channel mask of `size` (the crop's size when empty) marking, inside
// `region` (the whole mask when empty), the crop's grey levels from 250 up
// and, in its brightest colour channel, the levels from the brightest
// percent's level held between 170 and 250. -1 for an empty crop, else 0.
int32_t buildBrightMask(const cv::Mat& crop, const cv::Rect& size, const cv::Rect& region, cv::Mat& out);

// One-channel 0/255 mask of the crop's objects: the grey crop minus its
// background (blurred at a quarter of the size, a kernel of about a fifth of
// the side of `area` pixels), thresholded so that about `coverage` percent of
// the pixels are set, combined with the bright mask. -1 for an empty crop.
int32_t segmentObjects(const cv::Mat& crop, const cv::Mat& bright, double coverage, int64_t area, cv::Mat& out);

// Appends to `rects` the bounding rectangle of every outer contour of the
// binary image whose area is at least `minArea`; a rectangle not wholly
// inside the inner area (4 % of the size plus 2 pixels from each edge) needs
// twice that area, and one overlapping a rectangle already listed is left
// out. Neighbouring objects stay apart: nothing is merged. -1 for an empty
// image, else 0.
int32_t findObjectRects(const cv::Mat& binary, std::vector<cv::Rect>& rects, int32_t minArea);

}  // namespace keypoints

// Cell rectangles of a code grid: where each codeword column begins, how
// wide it is and how it drifts, and where each row lies.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "barcodes/pdf417reader/CellReader.h"

namespace pdf417reader {

inline constexpr int kLayoutFailed = -6104;

// Refines a light-to-dark column edge near x; -6001 for x outside the image.
int refineColumnEdge(const cv::Mat& image, float moduleWidth, float& x, float& slope);
int layoutColumns(CodeGrid& grid, const cv::Mat& image);
// First edge of a one-dimensional 8-bit profile; -1 when none, -6001 for a
// profile that is not one-dimensional or has at most two samples.
int rowEdge(const cv::Mat& profile, float length, bool falling, float& edge);
// Ordered row boundaries of a strip; false when none is found.
bool rowBoundaries(const CodeGrid& grid, const cv::Mat& strip, std::vector<int>& boundaries);
int fastLayout(CodeGrid& grid, const cv::Mat& image);
int fullLayout(CodeGrid& grid, const cv::Mat& image);
int clipRects(CodeGrid& grid, cv::Size imageSize);

}  // namespace pdf417reader

// The normalised correlation of many reference cells of one size with one
// strip, the strip's work (its padded copy, its window sums) done once for
// all of them.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace mrz_detector {

// How the correlations are summed: by the vector path when the processor
// has AVX2 and FMA (Best), or by the plain loops (Plain). Both add the same
// products in the same order; the vector path's fused multiply-adds round
// once a product where the plain loops round twice.
enum class CellSums { Best, Plain };

// The normalised correlation coefficient (as cv::TM_CCOEFF_NORMED gives it,
// 0 where the strip's window is flat, 1 everywhere for a flat cell) of each
// cell with a float strip at every place the cell fits: maps is a CV_32F
// image of cells.size() * (strip.rows - h + 1) rows of (strip.cols - w + 1)
// scores, those of cell g from row g * (strip.rows - h + 1). Every cell is
// CV_32FC1 of the same size h x w, no larger than the strip. False (maps
// empty) otherwise.
bool matchCells(const cv::Mat& strip, const std::vector<cv::Mat>& cells, cv::Mat& maps,
                CellSums sums = CellSums::Best);

// A row of `cols` scores of one cell: from each place's sum of the cell's
// weights (less their mean) over the strip (less its mean), plus `back`, the
// mean's part of it, and the root of the window's sum of squares about its
// mean times the cell's (spread times norm), as the library normalises
// them: their quotient within that product, 1 or -1 up to an eighth past
// it, 0 beyond. Both paths give the same bits (the vector one four places
// at a time).
void normaliseCellRow(const float* sums, double back, const double* spread, double norm, int cols, float* out,
                      CellSums path = CellSums::Best);

// Of each cell, at every column of places, the highest of its scores (as
// matchCells gives them) over the rows of places, a score that is not
// finite passed over, -1 where none is left: best[g][x], the rows taken in
// their order. The maps themselves are never made. False (best empty) when
// matchCells would refuse the cells.
bool bestCellScores(const cv::Mat& strip, const std::vector<cv::Mat>& cells, std::vector<std::vector<float>>& best,
                    CellSums sums = CellSums::Best);

}  // namespace mrz_detector

// The code grid of one symbol and the reading of its cells: each cell (one
// codeword position, 17 modules wide and one row high) becomes a short list
// of candidate edge codes, the best first.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

#include "barcodes/ScanLineAnalyzer.h"
#include "barcodes/pdf417reader/Cells.h"

namespace pdf417reader {

enum ReadingMode : int32_t {
  eRM_FullReading = 0,
  eRM_SecondFastReading = 1,
  eRM_FastReading = 2,
  eRM_BadPrintReading = 3,
};

inline constexpr int kCellTooSmall = -6012;

struct CellReader {
  std::vector<EdgeCode> candidates;
  std::vector<float> confidences;
  barcodes::ScanLineAnalyzer analyser;
  // Back to the state of a new cell, the lists keeping their memory.
  void clear();
};

struct CodeGrid {
  float moduleWidth = -1.f;
  float rowHeight = -1.f;
  int32_t guardLayout = 1;
  int32_t gradientThreshold = 20;
  uint64_t columns = 0;
  uint64_t rows = 0;
  int32_t errorCorrectionLevel = 0;
  std::vector<CellReader> cells;
  std::vector<cv::Rect> cellRects;
  std::vector<float> columnX;
  std::vector<float> columnSlope;
  int32_t maxFailedCells = 0;
  // Lines keep the slope of their edges (normaliseLine's keepEdges): set
  // for the read of a code image that was enlarged and left unsharpened.
  bool keepEdges = false;
  std::vector<int32_t> scratch;
  // The scan line of the cell being read is made in a view of this row,
  // its memory kept from cell to cell.
  cv::Mat lineStore;

  // Cells of an earlier grid, kept for their lists' memory (a grid of a
  // thousand cells would otherwise take some five thousand lists anew on
  // each reading pass). Never read.
  std::vector<CellReader> spareCells;

  // Reset values: module width and row height -1, layout 1, threshold 20,
  // counts and limits 0, every list emptied (the cells go to the spares).
  void reset();
  // `count` new cells, made of the cells and the spares.
  void freshCells(size_t count);
  CellReader* cell(uint64_t row, uint64_t column);
};

// Auxiliary operations on a cell's analyser data (x: module width in pixels).
int moduleCounts(const CellReader& cell, float x, std::vector<int>& counts);
EdgeCode codeFromWidths(const std::vector<int32_t>& widths, float x, int cluster);
void addCandidate(CellReader& cell, float x, int cluster);
EdgeCode codeByPlainRounding(CellReader& cell, float x, int cluster);
// Keeps the codes reaching the vote threshold, most votes first.
void voteCandidates(CellReader& cell);
// Scan line of a cell image for the mode; empty on failure.
cv::Mat makeScanLine(const cv::Mat& cellImage, int mode);
// The same into `line` (made one row of the cell's width, where it is not
// already); false where the other gives an empty line.
bool makeScanLine(const cv::Mat& cellImage, int mode, cv::Mat& line);
// Contrast normalisation of a line of more than 20 pixels, in place. The
// usual gain, sqrt(16000 / deviation), drives nearly every sample to black
// or white, so an edge lands on a whole pixel. With `keepEdges` the gain
// brings the local deviation to sqrt(16000) instead: a line with some
// contrast is hardly changed and its edges keep their grey ramps, from
// which the edge positions are found to a fraction of a pixel.
void normaliseLine(cv::Mat& line, bool keepEdges = false);

// Reads one cell: 0, or -6012 when the cell image is narrower than 20 or
// lower than 4 pixels. Appends candidates to `cell`; `expectedCluster` -1
// accepts any cluster.
int readCell(CodeGrid& grid, uint64_t column, uint64_t row, const cv::Mat& cellImage, CellReader& cell,
             int expectedCluster, int mode);

}  // namespace pdf417reader

/*
 * Turns a grid's geometry and an image into candidate codes for each cell. Layout comes first and
 * fills the rectangles, the loop body then reads one cell per rectangle, and the cluster pass runs
 * last because it needs the neighbouring rows already read. The grid carries state between calls:
 * rectangles and candidates left by one pass decide what the next pass lays out or skips, so
 * callers clear them to force a new start.
 */
#include "barcodes/pdf417reader/ReadCode.h"

#include <algorithm>

#include "barcodes/pdf417reader/CodeLayout.h"
#include "common/log/function_scope.h"

namespace pdf417reader {

namespace {

const char* modeName(int mode) {
  switch (mode) {
    case eRM_FastReading:
      return "eRM_FastReading";
    case eRM_SecondFastReading:
      return "eRM_SecondFastReading";
    case eRM_FullReading:
      return "eRM_FullReading";
    default:
      return "eRM_BadPrintReading";
  }
}

// Appends a moved code behind the cell's own candidates, so it comes first only in an empty cell.
// A code already listed is ignored. The resize pads or trims the confidences to match the
// candidates; a first code gets 1/2, a second 1/3.
void addToCell(CellReader& cell, EdgeCode code) {
  if (std::find(cell.candidates.begin(), cell.candidates.end(), code) != cell.candidates.end()) return;
  cell.candidates.push_back(code);
  cell.confidences.resize(cell.candidates.size() - 1, 0.f);
  cell.confidences.push_back(1.f / float(cell.candidates.size() + 1));
}

}  // namespace

// A limit of 0 means no limit; a limit of 4 stops the reading at the fifth failure.
bool ReadCodeLoopBody::stop() const { return grid_.maxFailedCells != 0 && failures_.load() > grid_.maxFailedCells; }

void ReadCodeLoopBody::operator()(const cv::Range& range) const {
  for (int k = range.start; k < range.end; ++k) {
    if (stop()) return;
    const auto [row, column] = items_[size_t(k)];
    const size_t index = size_t(row * grid_.columns + column);
    if (index >= grid_.cellRects.size() || index >= grid_.cells.size()) continue;
    cv::Rect r = grid_.cellRects[index];
    CellReader& cell = grid_.cells[index];
    // With a row height of 20, a cell under 4 pixels high is too small. It takes the erasure 0
    // without a confidence and does not count as a failure.
    if (r.width < 17 || float(r.height) < grid_.rowHeight / 5.f) {
      if (zeroForSmallCells_) cell.candidates.push_back(0);
      continue;
    }
    // The clip leaves out the image's last column and row.
    r &= cv::Rect(0, 0, std::max(0, image_.cols - 1), std::max(0, image_.rows - 1));
    if (r.empty() || r.height < 3) {
      failures_.fetch_add(1);
      continue;
    }
    int mode = mode_;
    // The second fast pass rereads only cells that are empty or hold a lone -1.
    if (mode == eRM_SecondFastReading) {
      const bool usable = !cell.candidates.empty() && !(cell.candidates.size() == 1 && cell.candidates[0] == -1);
      if (usable) continue;
    }
    // Clusters repeat every three rows, so row 4 expects cluster 1; a one-column grid passes -1
    // instead.
    const int cluster = grid_.columns < 2 ? -1 : int(row % 3);
    readCell(grid_, column, row, image_(r), cell, cluster, mode);
    if (cell.candidates.empty()) {
      failures_.fetch_add(1);
      if (stop()) return;
    }
  }
}

// Rows are walked downwards, so a code moved down is met again in the next row, where it now fits
// and stays. A code with no cell to move to is dropped.
void reassignClusters(CodeGrid& grid) {
  const uint64_t rows = grid.rows, columns = grid.columns;
  // The lists a cell keeps, made in two lists for every cell (their memory
  // kept from one to the next) and copied back into the cell's own.
  std::vector<EdgeCode> keep;
  std::vector<float> keepConfidence;
  for (uint64_t c = 0; c < columns; ++c) {
    for (uint64_t r = 0; r < rows; ++r) {
      CellReader* cell = grid.cell(r, c);
      if (!cell) continue;
      keep.clear();
      keepConfidence.clear();
      for (size_t i = 0; i < cell->candidates.size(); ++i) {
        const EdgeCode code = cell->candidates[i];
        // The erasure 0 of a too small cell (and a lone -1) belongs to no
        // cluster: it stays in its own cell, which would otherwise be left
        // empty, instead of being moved as a code of cluster 0.
        if (code <= 0) {
          keep.push_back(code);
          keepConfidence.push_back(i < cell->confidences.size() ? cell->confidences[i] : 0.f);
          continue;
        }
        const int difference = edgeCodeCluster(code) - int(r % 3);
        // The -2 is the wrap: cluster 0 found in row 2 belongs to row 3.
        if (difference == 1 || difference == -2) {
          if (CellReader* below = grid.cell(r + 1, c)) addToCell(*below, code);
        } else if (difference == -1 || difference == 2) {
          // The row is unsigned, so r - 1 would wrap at row 0.
          if (r > 0) {
            if (CellReader* above = grid.cell(r - 1, c)) addToCell(*above, code);
          }
        } else {
          keep.push_back(code);
          keepConfidence.push_back(i < cell->confidences.size() ? cell->confidences[i] : 0.f);
        }
      }
      cell->candidates = keep;
      cell->confidences = keepConfidence;
    }
  }
}

int readCode(CodeGrid& grid, const cv::Mat& image, int mode) {
  common::log::function_scope scope("pdf417::readFromDetections");
  scope.log(std::string("START Reading: readingMode - ") + modeName(mode));
  // The negated comparisons also reject NaN.
  if (!(grid.moduleWidth > 0) || !(grid.rowHeight > 0) || grid.rows == 0 || grid.columns == 0 || image.empty()) {
    scope.log("read Code: invalid input params");
    return -6001;
  }
  const size_t count = size_t(grid.rows * grid.columns);
  if (mode == eRM_FastReading || mode == eRM_SecondFastReading) {
    grid.cellRects.clear();
    grid.columnX.clear();
    grid.columnSlope.clear();
  }
  int layout = 0;
  // Existing cells are kept here so that the loop can skip those already read.
  if (mode == eRM_SecondFastReading && !grid.cells.empty()) {
    layout = fullLayout(grid, image);
  } else {
    grid.freshCells(count);
    if (mode == eRM_FastReading) {
      layout = fastLayout(grid, image);
    } else if (mode == eRM_SecondFastReading || grid.cellRects.size() != count) {
      // The remaining modes reuse the rectangles of an earlier pass when their number still fits
      // the grid.
      layout = fullLayout(grid, image);
    }
  }
  if (layout != 0) return -6001;
  if (grid.cells.size() != count) grid.cells.resize(count);

  std::vector<std::pair<uint64_t, uint64_t>> items;
  items.reserve(count);
  for (uint64_t r = 0; r < grid.rows; ++r) {
    for (uint64_t c = 0; c < grid.columns; ++c) items.emplace_back(r, c);
  }
  std::atomic<int32_t> failures{0};
  const ReadCodeLoopBody body(grid, items, image, mode, failures);
  body(cv::Range(0, int(items.size())));
  reassignClusters(grid);
  // Stopping early on failures also returns 0; the caller has to count the unread cells.
  return 0;
}

}  // namespace pdf417reader

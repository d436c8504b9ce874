// Reading a code grid: lays the cells out (unless they can be reused), reads
// every cell in row-major order on the calling thread, then moves codes of a
// neighbouring row's cluster into that row.
#pragma once

#include <atomic>
#include <opencv2/core.hpp>
#include <utility>
#include <vector>

#include "barcodes/pdf417reader/CellReader.h"

namespace pdf417reader {

class ReadCodeLoopBody : public cv::ParallelLoopBody {
 public:
  ReadCodeLoopBody(CodeGrid& grid, const std::vector<std::pair<uint64_t, uint64_t>>& items, const cv::Mat& image,
                   int mode, std::atomic<int32_t>& failures)
      : grid_(grid), items_(items), image_(image), mode_(mode), failures_(failures) {}
  void operator()(const cv::Range& range) const override;

 private:
  bool stop() const;

  CodeGrid& grid_;
  const std::vector<std::pair<uint64_t, uint64_t>>& items_;  // (row, column)
  const cv::Mat& image_;
  bool zeroForSmallCells_ = true;
  int mode_;
  std::atomic<int32_t>& failures_;
};

// 0, or -6001 for invalid grid parameters or a failed layout.
int readCode(CodeGrid& grid, const cv::Mat& image, int mode);
void reassignClusters(CodeGrid& grid);

}  // namespace pdf417reader

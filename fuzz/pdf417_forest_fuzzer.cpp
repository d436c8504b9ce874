// Feeds arbitrary bytes to the reader of the PDF417 model forests (the
// component and symbol scoring files), then scores rows of several lengths
// with whatever it loaded.
#include <cstddef>
#include <cstdint>
#include <string>

#include <opencv2/core.hpp>

#include "barcodes/pdf417reader/Components.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pdf417reader::ConnectedComponentsSorter sorter;
  if (!sorter.loadFromBytes(std::string(reinterpret_cast<const char*>(data), size))) return 0;
  for (int length : {0, 1, 5, 64}) {
    cv::Mat row(1, length == 0 ? 1 : length, CV_32F, cv::Scalar(0.5f));
    if (length == 0) row = cv::Mat();
    sorter.predictRow(row);
  }
  return 0;
}

// A page image as the engine receives it: a raw-image container (result
// type 1, white light) over a copy of a matrix, rows stored bottom-up.
#pragma once

#include <opencv2/core.hpp>

#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/result_container.h"

namespace imseg_test {

class RawPage {
 public:
  // A blank light page of that size.
  RawPage(int width, int height, int pixelsPerMetre)
      : RawPage(cv::Mat(height, width, CV_8UC1, cv::Scalar(235)), pixelsPerMetre) {}
  // `image` top-down, as read from a file.
  RawPage(const cv::Mat& image, int pixelsPerMetre) {
    cv::Mat stored;
    cv::flip(image, stored, 0);
    raw_ = rawImageFromMat(stored, pixelsPerMetre, pixelsPerMetre);
  }
  ~RawPage() { FreeRawImageBlocks(raw_); }
  RawPage(const RawPage&) = delete;
  RawPage& operator=(const RawPage&) = delete;

  TResultContainer container(uint32_t page = 0, uint32_t light = 6) {
    TResultContainer c{};
    c.result_type = 1;
    c.light = light;
    c.buf_length = sizeof(TRawImageContainer);
    c.buffer = reinterpret_cast<uint8_t*>(&raw_);
    c.page_idx = page;
    return c;
  }
  TRawImageContainer& raw() { return raw_; }

 private:
  TRawImageContainer raw_{};
};

}  // namespace imseg_test

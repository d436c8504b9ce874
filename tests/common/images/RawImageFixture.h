// Raw images for tests: owned blocks made from matrices.
#pragma once

#include <opencv2/core.hpp>

#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/result_container.h"

namespace testimg {

// A raw image that frees its blocks.
struct OwnedRaw {
  explicit OwnedRaw(const cv::Mat& m, int32_t xres = 0, int32_t yres = 0)
      : image(rawImageFromMat(m, xres, yres)) {}
  ~OwnedRaw() { FreeRawImageBlocks(image); }
  OwnedRaw(const OwnedRaw&) = delete;
  OwnedRaw& operator=(const OwnedRaw&) = delete;
  BITMAPINFOHEADER& header() { return image.bmi->bmiHeader; }
  cv::Mat rows() { return matFromRawImage(image); }
  TRawImageContainer image;
};

// A container record of the type and light whose buffer is the raw image.
inline TResultContainer RawContainer(TRawImageContainer& image, uint32_t light = 6,
                                     uint32_t type = 1, uint32_t page = 0) {
  TResultContainer c{};
  c.result_type = type;
  c.light = light;
  c.buf_length = sizeof(TRawImageContainer);
  c.buffer = reinterpret_cast<uint8_t*>(&image);
  c.page_idx = page;
  return c;
}

// Gradient rows so that moved pixels can be told apart.
inline cv::Mat Pattern(int rows, int cols, int type = CV_8UC1) {
  cv::Mat m(rows, cols, type);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols * m.channels(); ++x) m.ptr<uint8_t>(y)[x] = static_cast<uint8_t>(y * 16 + x);
  return m;
}

}  // namespace testimg

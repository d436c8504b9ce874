#pragma once
// A picture handed over as hosts hand pages to the library: one raw image
// container (rows bottom-up, white light) in a holder of its own. The
// picture is given top-down, as OpenCV reads it; an empty picture gives an
// image without pixels.
#include <opencv2/core.hpp>

#include <cstdint>

#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/rcl_holder.h"

namespace tavrin_test {

struct HostPage {
  explicit HostPage(const cv::Mat& picture, int32_t pixelsPerMetre = 0) {
    cv::Mat stored;
    if (!picture.empty()) cv::flip(picture, stored, 0);
    raw = rawImageFromMat(stored, pixelsPerMetre, pixelsPerMetre);
    TResultContainer c{};
    c.result_type = 1;
    c.light = 6;
    c.buf_length = sizeof raw;
    c.buffer = reinterpret_cast<uint8_t*>(&raw);
    holder.add(c);
  }
  ~HostPage() { FreeRawImageBlocks(raw); }
  HostPage(const HostPage&) = delete;
  HostPage& operator=(const HostPage&) = delete;

  // The pixels as stored (rows bottom-up), copied.
  cv::Mat stored() const { return matFromRawImage(raw).clone(); }

  TRawImageContainer raw{};
  common::container::RclHolder holder;
};

}  // namespace tavrin_test

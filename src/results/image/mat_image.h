// MatImage: the read-only image interface over an owned OpenCV matrix.
// Line bytes assume a continuous matrix without row padding.
#pragma once

#include <opencv2/core/mat.hpp>

#include "results/image/image_control.h"

class MatImage : public IImageControlR, public cv::Mat {
 public:
  MatImage() = default;
  explicit MatImage(const cv::Mat& mat) : cv::Mat(mat) {}
  explicit MatImage(cv::Mat&& mat) : cv::Mat(std::move(mat)) {}

  int32_t GetWidth() const override { return cols; }
  int32_t GetHeight() const override { return rows; }
  int32_t GetChannels() const override { return channels(); }
  uint8_t* GetData() const override { return data; }
  int32_t GetDepth() const override;
  int32_t GetLineBytes() const override {
    return (GetWidth() * GetDepth() / 8) * GetChannels();
  }
};

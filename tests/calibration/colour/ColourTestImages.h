// Raw image records and containers for the colour compensation tests.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include <opencv2/core.hpp>

#include "calibration/colour/ColourTypes.h"
#include "calibration/colour/RawImageHelpers.h"
#include "results/raw_image.h"
#include "results/rcl_holder.h"

namespace colourtest {

// An owned raw image copied from a matrix (the library's allocation).
struct OwnedImage {
  TRawImageContainer raw{nullptr, nullptr};
  explicit OwnedImage(const cv::Mat& m) { colorcompensation::matToRawImage(m, &raw); }
  OwnedImage(const OwnedImage&) = delete;
  ~OwnedImage() { FreeRawImageBlocks(raw); }
  cv::Mat view() const {
    cv::Mat v;
    colorcompensation::rawImageToMat(&raw, v);
    return v;
  }
};

// A request: containers by reference to images and records kept here.
class Request {
 public:
  void image(uint32_t type, uint32_t light, const cv::Mat& m) {
    images_.emplace_back(m);
    add(type, light, reinterpret_cast<uint8_t*>(&images_.back().raw), sizeof(TRawImageContainer));
  }
  TDeviceTypeInfo& device(uint32_t deviceType, uint32_t light) {
    devices_.emplace_back();
    TDeviceTypeInfo& d = devices_.back();
    d = TDeviceTypeInfo{};
    d.devType = deviceType;
    d.resultLightType = light;
    add(colorcompensation::kDeviceType, 0, reinterpret_cast<uint8_t*>(&d), sizeof(TDeviceTypeInfo));
    return d;
  }
  void bytes(uint32_t type, uint32_t light, const std::vector<uint8_t>& b) {
    blobs_.push_back(b);
    add(type, light, blobs_.back().data(), static_cast<uint32_t>(blobs_.back().size()));
  }
  void add(uint32_t type, uint32_t light, uint8_t* buffer, uint32_t length) {
    TResultContainer c{};
    c.result_type = type;
    c.light = light;
    c.buffer = buffer;
    c.buf_length = length;
    holder_.add(c);
  }
  const TResultContainerList* list() { return &holder_.list(); }
  OwnedImage& imageAt(size_t i) { return images_[i]; }

 private:
  std::deque<OwnedImage> images_;
  std::deque<TDeviceTypeInfo> devices_;
  std::deque<std::vector<uint8_t>> blobs_;
  common::container::RclHolder holder_;
};

// The first raw image of an output list as a matrix (empty when none).
inline cv::Mat OutputImage(const TResultContainerList* out, uint32_t type = colorcompensation::kRawImage) {
  if (out == nullptr) return {};
  for (uint32_t i = 0; i < out->Count; ++i)
    if (out->List[i].result_type == type) {
      cv::Mat m;
      colorcompensation::rawImageToMat(reinterpret_cast<TRawImageContainer*>(out->List[i].buffer), m);
      return m;
    }
  return {};
}

// A Bayer mosaic of a colour image in a Bayer kind (1 GBRG, 2 GRBG, 3 BGGR,
// 4 RGGB: first row, then second row of the top-left cell).
inline cv::Mat Mosaic(const cv::Mat& bgr, int kind) {
  static const char* kLayouts[] = {"", "GBRG", "GRBG", "BGGR", "RGGB"};
  const char* layout = kLayouts[kind];
  cv::Mat out(bgr.rows, bgr.cols, CV_8U);
  for (int y = 0; y < bgr.rows; ++y)
    for (int x = 0; x < bgr.cols; ++x) {
      const char c = layout[(y % 2) * 2 + (x % 2)];
      const cv::Vec3b p = bgr.at<cv::Vec3b>(y, x);
      out.at<uint8_t>(y, x) = c == 'B' ? p[0] : c == 'G' ? p[1] : p[2];
    }
  return out;
}

}  // namespace colourtest

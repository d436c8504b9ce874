// Declarations of the image primitives for the tests (they link the four
// libraries) and small helpers for images with padded rows.
#pragma once

#include "platform/imageprim/ipp_types.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

#define IPP_FN(LIB, RET, NAME, PARAMS, ARGS) extern "C" RET NAME PARAMS;
#include "platform/imageprim/ipp_functions.inc"

namespace imageprim_test {

// An image whose rows are about `pad` bytes (whole samples) longer than the
// pixels, so that step handling shows; the padding holds a marker that must
// survive.
template <class T>
struct Image {
  int width, height, channels, step;
  std::vector<uint8_t> bytes;
  Image(int w, int h, int c = 1, int pad = 7, uint8_t marker = 0xA5)
      : width(w), height(h), channels(c),
        step(w * c * static_cast<int>(sizeof(T)) + (pad + static_cast<int>(sizeof(T)) - 1) / static_cast<int>(sizeof(T)) * static_cast<int>(sizeof(T))),
        bytes(static_cast<size_t>(step) * h, marker) {}
  T* data() { return reinterpret_cast<T*>(bytes.data()); }
  T& at(int x, int y, int c = 0) {
    return reinterpret_cast<T*>(bytes.data() + static_cast<size_t>(y) * step)[x * channels + c];
  }
  IppiSize size() const { return {width, height}; }
  cv::Mat mat() {
    return cv::Mat(height, width, CV_MAKETYPE(cv::DataType<T>::depth, channels), bytes.data(), step);
  }
  void fill(const std::vector<T>& values) {
    for (int y = 0; y < height; ++y)
      for (int i = 0; i < width * channels; ++i)
        reinterpret_cast<T*>(bytes.data() + static_cast<size_t>(y) * step)[i] = values[static_cast<size_t>(y) * width * channels + i];
  }
  void randomize(uint64_t seed) {
    cv::RNG rng(seed);
    cv::Mat m = mat();
    rng.fill(m, cv::RNG::UNIFORM, 0, cv::DataType<T>::depth == CV_32F ? 1 : 256);
  }
  // True when every padding byte still holds the marker.
  bool paddingIntact(uint8_t marker = 0xA5) const {
    const size_t row = static_cast<size_t>(width) * channels * sizeof(T);
    for (int y = 0; y < height; ++y)
      for (size_t i = row; i < static_cast<size_t>(step); ++i)
        if (bytes[static_cast<size_t>(y) * step + i] != marker) return false;
    return true;
  }
};

}  // namespace imageprim_test

// Widening loads of a few 8-bit pixels into 128-bit lanes, at any address.
#pragma once

#include <cstdint>
#include <cstring>

#include <opencv2/core/hal/intrin.hpp>

namespace barcodes {

#if CV_SIMD128
// Four pixels widened to 32 bits. The library's own widening load reads the
// four bytes as one int at whatever address they stand, which is undefined
// for an unaligned one; copied into an int of our own first, it is the same
// load, and the compiler makes the copy a plain load.
inline cv::v_uint32x4 widenFour(const uint8_t* p) {
  alignas(int) uint8_t four[4];
  std::memcpy(four, p, sizeof four);
  return cv::v_load_expand_q(four);
}
#endif

}  // namespace barcodes

// Stamps the device mark into a bitmap the way the main object marks the
// images it hands out, for the tests that read marks back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/images/dib.h"
#include "mainproc/PageStages.h"

namespace marktest {

// The mark as the main object stamps it into the images it hands out:
// first and last pixel column.
inline void Stamp(TDib& dib, uint32_t v0, uint32_t v1) {
  uint8_t payload[8];
  for (int i = 0; i < 4; ++i) {
    payload[i] = static_cast<uint8_t>(v0 >> (8 * i));
    payload[4 + i] = static_cast<uint8_t>(v1 >> (8 * i));
  }
  ASSERT_EQ(lumtar::pipeline::StampDeviceMark(dib.header, dib.bits, payload, sizeof(payload)), 0);
}

// The same layout written here, so that a copy can be placed in another
// column or left without its mirror:
// header rows of 0, then the payload bits (least significant first) each
// repeated K = C / 64 times, then a filler alternating 0 and 75; the last
// column holds the sequence reversed. `column` places the first copy;
// `mirror` false leaves the last column alone.
inline void StampMark(TDib& dib, uint32_t v0, uint32_t v1, int32_t column = 0, bool mirror = true) {
  const int32_t h = dib.Height();
  const int32_t c = h - 20;
  const int32_t k = c / 64;
  ASSERT_GE(k, 2);
  uint8_t payload[8];
  for (int i = 0; i < 4; ++i) {
    payload[i] = static_cast<uint8_t>(v0 >> (8 * i));
    payload[4 + i] = static_cast<uint8_t>(v1 >> (8 * i));
  }
  std::vector<uint8_t> s(static_cast<size_t>(c));
  for (int32_t i = 0; i < c; ++i) {
    if (i < 64 * k) {
      const int32_t bit = i / k;
      s[static_cast<size_t>(i)] = ((payload[bit / 8] >> (bit % 8)) & 1) ? 75 : 0;
    } else {
      s[static_cast<size_t>(i)] = (i % 2) ? 75 : 0;
    }
  }
  const int32_t bpp = dib.BitCount() / 8;
  auto put = [&](int32_t row, int32_t x, uint8_t v) {
    uint8_t* p = dib.bits + row * dib.stride + x * bpp;
    for (int32_t b = 0; b < bpp; ++b) p[b] = v;
  };
  for (int32_t row = 0; row < h; ++row) {
    put(row, column, row < 20 ? 0 : s[static_cast<size_t>(row - 20)]);
    if (mirror) put(row, dib.Width() - 1, row < 20 ? 0 : s[static_cast<size_t>(c - 1 - (row - 20))]);
  }
}

}  // namespace marktest

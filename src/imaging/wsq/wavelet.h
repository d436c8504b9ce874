// The WSQ wavelet decomposition: the 9/7 biorthogonal filter bank, the fixed
// tree of 20 two-dimensional splits that cuts an image into 64 subbands, and
// the forward and inverse transforms over a float image.
//
// Every split filters the rows and then the columns of a rectangle in place:
// the low-pass half (ceil(n/2) samples, centred on even positions) and the
// high-pass half (floor(n/2) samples, centred on odd positions) replace the
// samples, with the signal extended by whole-sample symmetry at both ends.
// A high-pass band is spectrally inverted; a rectangle that lies on the high
// side of its parent's split therefore puts its high-pass half first along
// that axis, which keeps every subband in frequency order.
#pragma once

#include <array>
#include <vector>

#include "imaging/wsq/segments.h"

namespace wsq::detail {

struct region {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool invert_x = false;  // high-pass half first along the rows
  bool invert_y = false;  // high-pass half first along the columns
};

inline constexpr int split_count = 20;

struct decomposition {
  std::array<region, split_count> splits;  // parents before children
  std::array<region, subband_count> subbands;
};

decomposition layout(int width, int height);

// The analysis filters of the 9/7 bank that every file written here carries.
transform_table standard_filters();

// True when a transform table can drive the inverse transform.
bool usable_filters(const transform_table& t);

// image: width × height floats, row after row.
void forward_transform(std::vector<float>& image, int width, const decomposition& d,
                       const transform_table& t);
void inverse_transform(std::vector<float>& image, int width, const decomposition& d,
                       const transform_table& t);

}  // namespace wsq::detail

// The inverse of an affine map as the library's affine warp makes it.
#pragma once

namespace common::images {

// The inverse of the 2 x 3 affine map `m` (row by row) into `inv`, worked
// out in double precision as cv::warpAffine inverts its matrix (a singular
// map gives zeros), so that a warp of our own finds the same source places.
inline void InvertAffineAsWarp(const double m[6], double inv[6]) {
  for (int i = 0; i < 6; ++i) inv[i] = m[i];
  double d = inv[0] * inv[4] - inv[1] * inv[3];
  d = d != 0 ? 1. / d : 0;
  const double a11 = inv[4] * d, a22 = inv[0] * d;
  inv[0] = a11;
  inv[1] *= -d;
  inv[3] *= -d;
  inv[4] = a22;
  const double b1 = -inv[0] * inv[2] - inv[1] * inv[5];
  const double b2 = -inv[3] * inv[2] - inv[4] * inv[5];
  inv[2] = b1;
  inv[5] = b2;
}

}  // namespace common::images

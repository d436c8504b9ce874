// Uniform scalar quantisation with a dead zone, and the bit allocation that
// picks each subband's bin width from the subband variances and a target
// bit rate.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/wsq/segments.h"
#include "imaging/wsq/wavelet.h"

namespace wsq::detail {

// Largest magnitude the entropy coder can carry.
inline constexpr int32_t max_quantised = 0xFFFF;

// Bin widths for the transformed image `coeffs` (width floats per row) at
// about `bitrate` bits per pixel; subbands that are not worth their bits get
// a bin width of 0 and are left out of the file. Widths are given as the
// file stores them.
quantisation_table design_quantiser(const std::vector<float>& coeffs, int width, const decomposition& d,
                                    double bitrate);

// Bin index of a coefficient: 0 inside the zero bin of width z, otherwise
// counted outwards from its edges in bins of width q; clamped to the range
// the entropy coder carries.
int32_t quantise(float a, double q, double z);

// The value that a bin index reconstructs to, c being the position within
// the bin (0.5 = its middle).
float dequantise(int32_t p, double q, double z, double c);

}  // namespace wsq::detail

// The reader's own image operations for the MRZ detection: percentile
// projections of row and column bands, column-strip statistics, percentile
// levels, pixel counts in a level range, the dark box of a symbol, the pitch
// and phase of a column mask, and the black-hat with a caller's mask. They
// call the bound image-primitive functions (quorzel::ipp) on 8-bit
// single-channel images given as the first buffer row, a row step and a
// rectangle. Results are image-primitive statuses.
#pragma once

#include <cstdint>

#include "platform/imageprim/ipp_types.h"

namespace quorzel::detect {

// Round to nearest, halves to the even neighbour.
int32_t RoundEven(double v);

// Per band of k rows (Y) or k columns (X): a percentile level (p percent
// from the bottom when p <= 50, from the top otherwise) and the spread
// between the q-th percentile from the bottom and the r-th from the top.
int32_t ippiGistProection_Y_8u_C1R(const uint8_t* src, int32_t step, const IppiRect& rect, int32_t k, int32_t p,
                                   int32_t q, int32_t r, int32_t* levels, int32_t* spreads);
int32_t ippiGistProection_X_8u_C1R(const uint8_t* src, int32_t step, const IppiRect& rect, int32_t k, int32_t p,
                                   int32_t q, int32_t r, int32_t* levels, int32_t* spreads);
// Per band of k columns the mean and standard deviation over the height.
int32_t ippColumnStripMeanStdDev_8u_C1R(const uint8_t* src, int32_t step, const IppiRect& rect, int32_t k,
                                        double* means, double* deviations);
// Levels enclosing all but p percent at each end; -1 on a bad argument.
int32_t ippPercentileLevels_8u_C1R(const uint8_t* src, int32_t step, const IppiRect& rect, int32_t p,
                                   int32_t* width, int32_t* low, int32_t* high);
int32_t ippPercentileLevels2_8u_C1R(const uint8_t* src, int32_t step, const IppiRect& rect, float p1, float p2,
                                    int32_t* low2, int32_t* width, int32_t* low, int32_t* high);
// Pixels with low <= level <= high; -1 on a bad argument.
int32_t CountPixelsInRange(const uint8_t* src, int32_t step, const IppiRect& rect, uint8_t low, uint8_t high,
                           int32_t* count);
// Bounding box {x, y, width, height} (relative to the rectangle) of the
// pixels at most the threshold, with row and column sums above a minimum.
int32_t ippSymbolBox_8u_C1R(const uint8_t* src, int32_t step, const IppiRect& rect, uint8_t threshold,
                            uint8_t minSum, IppiRect* box, int32_t* count, int32_t widthLimit,
                            int32_t heightLimit);
// Pitch and phase search over a 0/1 column mask of w entries; fills one
// pitch, score and phase per candidate pitch lo, lo + st, ... Round((hi -
// lo) / st) candidates. False when the search cannot run (also when w +
// Round(hi) exceeds the 2600-entry gap mask).
inline constexpr int32_t kSymbolPeriodMaskLength = 2600;
bool FindSymbolPeriod(const uint8_t* mask, int32_t w, float s, float lo, float hi, float st, double* pitches,
                      double* scores, int32_t* phases);
// Black-hat (closing minus source) from src into dst with the caller's mask,
// replicated border.
int32_t ippBlackhatMask_8u_C1R(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                               const IppiSize& size, const uint8_t* mask, const IppiSize& maskSize,
                               const IppiPoint& anchor);

}  // namespace quorzel::detect

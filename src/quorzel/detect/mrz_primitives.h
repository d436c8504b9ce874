// The reader's own image operations for the MRZ detection: percentile
// projections of row and column bands, column-strip statistics, percentile
// levels, pixel counts in a level range, the dark box of a symbol, the pitch
// and phase of a column mask, and the black-hat with a caller's mask. They
// call the bound image-primitive functions (quorzel::ipp) on 8-bit
// single-channel images given as the first buffer row, a row step and a
// rectangle. Results are image-primitive statuses. Besides the detection,
// the format check and the print-quality tests use the level stretch, the
// histogram centroid, the box of the zero pixels, the dark band height and
// the template match inside one image; the line detection draws its debug
// image into a bitmap.
#pragma once

#include <cstdint>

#include "platform/imageprim/ipp_types.h"

class TDib;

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

// Stretches the levels of src into dst: the level that a percent of the
// pixels reaches from the dark end goes to 0, the one that b percent reaches
// from the bright end to 255, linearly between. -8 for a missing image or
// srcStep < width.
int32_t ippAutoLevelsTo_8u_C1R(const uint8_t* src, int32_t srcStep, const IppiSize& size, uint8_t* dst,
                               int32_t dstStep, int32_t a, int32_t b);
// The count-weighted mean level over hist[start..end], rounded into level
// and exact in levelF; -1 when the range holds no count, start > end or the
// histogram is missing. The second argument is not used.
int32_t ippHistogramCentroidF(const int32_t* hist, int32_t unused, int32_t start, int32_t end, int32_t* level,
                              float* levelF);
// The box of the pixels that are 0: the first to the last row and column
// holding one. Width and height stay 0 (x and y as given) when none is.
int32_t ippZeroBoundingBox_8u_C1R(const uint8_t* src, int32_t step, const IppiSize& size, IppiRect* box);
// The mean height of the dark text band of a bottom-up rectangle, measured
// at the rectangle's mean level and a fifth of the way towards its bright
// and its dark level (a row is in the band when enough of its pixels are
// below the level); -2 when no band is found.
int32_t ippDarkBandHeight_8u_C1R(const uint8_t* src, int32_t step, const IppiSize& size, const IppiRect& rect,
                                 float* height);
// The best normalised cross-correlation of the template rectangle over the
// search rectangle of the same image (both bottom-up, levels stretched
// first); position bottom-up within the search rectangle.
int32_t ippMatchTemplateInImage_8u_C1R(const uint8_t* src, int32_t step, const IppiSize& size,
                                       const IppiRect& search, const IppiRect& tpl, IppiPoint* position,
                                       float* value);
// Makes the bitmap an 8-bit (grey palette) or 24-bit copy of the buffer.
bool DrawImageToBitmap(const uint8_t* src, int32_t step, const IppiSize& size, int32_t bits, TDib& bitmap);

}  // namespace quorzel::detect

// Histogram and profile measures of image rectangles and of histograms:
// dark and bright levels, channel ranges, enclosing levels, peaks with
// labels, row and column dark levels, strip means and template matching.
// None of them changes an image or a histogram handed in.
#pragma once

#include <cstdint>

#include "platform/imageprim/ipp_types.h"

namespace halvorex {

int32_t ippDynamicRange_8u_C1R(const uint8_t* src, int32_t step, const IppiRect* rect, int32_t percent,
                               int32_t* width, int32_t* low, int32_t* high, int32_t* mean);
int32_t ippDynamicRange_8u_C3R(const uint8_t* src, int32_t step, const IppiRect* rect, float percent, int32_t* width,
                               int32_t* low, int32_t* high, int32_t* meanRecord);
int32_t ippChannelRanges_8u_C3R(const uint8_t* src, int32_t step, const IppiRect* rect, float percent,
                                int32_t widths[3], int32_t lows[3], int32_t highs[3], int32_t* means);
int32_t ippHistogramRange(const int32_t* hist, int32_t n, float percent, int32_t* width, int32_t* low,
                          int32_t* high);
// The count form: t given.
int32_t ippHistogramRangeByCount(const int32_t* hist, int32_t n, int64_t t, int32_t* width, int32_t* low,
                                 int32_t* high);
int32_t ippHistogramCentroid(const int32_t* hist, int32_t start, int32_t end);
int32_t ippHistogramPeak(const int32_t* hist, int32_t n, int32_t w, int32_t* level, int32_t* share);
int32_t ippHistogramPeaks(const int32_t* hist, int32_t* peakMap, int32_t* labels, int32_t n, int32_t w, int32_t p);
int32_t ippHistogramPeaksCircular(const int32_t* hist, int32_t* peakMap, int32_t* labels, int32_t n, int32_t w,
                                  int32_t p);
int32_t ippRowDarkLevel_8u_C1R(const uint8_t* src, int32_t step, const IppiRect* rect, int32_t percent,
                               int32_t* levels);
int32_t ippColumnDarkLevel_8u_C1R(const uint8_t* src, int32_t step, const IppiRect* rect, int32_t percent,
                                  int32_t* levels);
int32_t ippStripMeanStdDev_8u_C1R(const uint8_t* src, int32_t step, const IppiRect* rect, int32_t k, double* means,
                                  double* deviations);
int32_t ippMatchTemplate_8u_C1R(const uint8_t* src, int32_t srcStep, const IppiSize* srcSize, const IppiRect* rect,
                                const uint8_t* tpl, int32_t tplStep, const IppiSize* tplSize, uint8_t* corr,
                                int32_t corrStep, const void* unused, int32_t* position, float* value);

}  // namespace halvorex

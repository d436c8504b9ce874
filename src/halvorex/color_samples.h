// Colour sample points of the text-driven colour filters: clearing,
// normalising and merging single points, the estimate of a point from three
// channel histograms, and the clustering of the estimates into at most
// eight foreground and eight background points. Every operation exists for
// the 8-bit point (coefficients summing to 3) and the integer point
// (coefficients in percent, summing to 300), in RGB and in HLS.
#pragma once

#include <cstdint>
#include <vector>

#include "halvorex/color_points.h"

namespace halvorex {

void ClearRGBPoint(TPointInf_32s& p);
void ClearRGBPoint(TPointInf& p);
void ClearHLSPoint(TPointInf_32s& p);
void ClearHLSPoint(TPointInf& p);
void NormalizeRGBKoefs(TPointInf_32s& p);
void NormalizeRGBKoefs(TPointInf& p);
void NormalizeHLSKoefs(TPointInf_32s& p);
void NormalizeHLSKoefs(TPointInf& p);
// Merges q into p (p changed).
void MergeRGBPoint(TPointInf_32s& p, TPointInf_32s& q);
void MergeRGBPoint(TPointInf& p, TPointInf& q);
void MergeHLSPoint(TPointInf_32s& p, TPointInf_32s& q);
void MergeHLSPoint(TPointInf& p, TPointInf& q);

// A point from three 256-level histograms (R, G, B or H, L, S) with window
// w, peak share p and clip percent c; the validity flag is the result.
bool PointFromHistogramsRGB(const int32_t* const h[3], int32_t w, int32_t p, float c, TPointInf& point);
bool PointFromHistogramsHLS(const int32_t* const h[3], int32_t w, int32_t p, float c, TPointInf& point);
bool PointFromHistogramsRGB_32s(const int32_t* const h[3], int32_t w, int32_t p, float c, TPointInf_32s& point);
bool PointFromHistogramsHLS_32s(const int32_t* const h[3], int32_t w, int32_t p, float c, TPointInf_32s& point);

// Foreground (F), uncertain (U) and background (K) estimates.
template <class P>
struct ColorSamples {
  std::vector<P> F, U, K;
};
// Clusters the estimates with tolerance T; `skipOutliers` leaves out the
// step that moves lonely foreground estimates to the background. Always 0.
int32_t ClusterColorSamplesRGB(const ColorSamples<TPointInf>& in, int32_t T, bool skipOutliers,
                               std::vector<TPointInf>& fg, std::vector<TPointInf>& bg);
int32_t ClusterColorSamplesHLS(const ColorSamples<TPointInf>& in, int32_t T, bool skipOutliers,
                               std::vector<TPointInf>& fg, std::vector<TPointInf>& bg);
int32_t ClusterColorSamplesRGB_32s(const ColorSamples<TPointInf_32s>& in, int32_t T, bool skipOutliers,
                                   std::vector<TPointInf_32s>& fg, std::vector<TPointInf_32s>& bg);
int32_t ClusterColorSamplesHLS_32s(const ColorSamples<TPointInf_32s>& in, int32_t T, bool skipOutliers,
                                   std::vector<TPointInf_32s>& fg, std::vector<TPointInf_32s>& bg);

}  // namespace halvorex

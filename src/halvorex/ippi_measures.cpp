/*
 * Measures image rectangles and histograms. The image functions check pointers and step, find the
 * rectangle's first byte and hand it to an IPP primitive; most then walk the bins of the histogram
 * it fills, while the histogram functions start from counts the caller supplies. A percentage is
 * first turned into a count, and a walk from one end of the bins stops where the running count
 * reaches it. The peak searches share one chain: window sums, the largest sum, the middle of its
 * plateau, then a centroid inside the window. Nothing is kept between calls.
 */
#include "halvorex/ippi_measures.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "halvorex/color_points.h"
#include "halvorex/ipp_call.h"

namespace halvorex {

namespace {

// nearbyint follows the current rounding mode, by default half to even: 2.5 gives 2 and 3.5 gives
// 4.
inline int32_t RoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

const uint8_t* RectStart(const uint8_t* src, int32_t step, const IppiRect& r, int samples) {
  return src + static_cast<ptrdiff_t>(r.y) * step + static_cast<ptrdiff_t>(r.x) * samples;
}

int32_t Histogram(const uint8_t* start, int32_t step, IppiSize roi, int32_t hist[256]) {
  Ipp32s levels[257];
  // 256 bins need 257 bounds, since bin k holds values from levels[k] up to but not including
  // levels[k + 1]; the last bound, 256, gives value 255 its own bin.
  for (int i = 0; i < 257; ++i) levels[i] = i;
  return IppCall(HX_IPP(ippiHistogramRange_8u_C1R), start, step, roi, hist, levels, 257);
}

// Dark (upward) or bright (downward) mean up to t over bins 0..bins-1;
// false when the walk does not reach t with a non-zero count.
bool MeanUpTo(const int32_t* hist, int bins, int64_t t, bool dark, int32_t& level) {
  int64_t c = 0, s = 0;
  for (int k = 0; k < bins; ++k) {
    const int b = dark ? k : bins - 1 - k;
    c += hist[b];
    // Levels are weighted by b + 1 and the 1 is taken off again at the end, so the result is the
    // mean of the bins walked. The bin that crosses t counts in full: counts 2, 1, 1 with t = 3
    // stop at bin 1 with c = 3 and s = 4, which rounds to 0.
    s += int64_t(hist[b]) * (b + 1);
    if (c >= t) {
      // A t of 0 or less is met at the first bin even when that bin is empty; leaving here avoids
      // dividing by zero.
      if (c == 0) return false;
      level = RoundEven(double(s) / double(c) - 1.0);
      return true;
    }
  }
  return false;
}

// Window sums of positions 0..n-w (later positions 0).
void WindowSums(const std::vector<int32_t>& work, int n, int w, std::vector<int32_t>& sums) {
  sums.assign(n, 0);
  int64_t run = 0;
  // Needs w <= n, or this reads past the end of work; the peak functions check it first.
  for (int i = 0; i < w; ++i) run += work[i];
  for (int i = 0; i + w <= n; ++i) {
    sums[i] = static_cast<int32_t>(run);
    // Slides the window by one level instead of summing it again; the guard keeps the last
    // position from reading work[n]. Counts 1, 2, 3, 4 with w = 2 give 3, 5, 7 and a trailing 0.
    if (i + w < n) run += work[i + w] - work[i];
  }
}

// The middle of an unbroken run of equal maxima; an empty histogram has
// no plateau (its peak stays at the first position).
int Plateau(const std::vector<int32_t>& sums, int i0) {
  if (sums[i0] == 0) return i0;
  int i1 = i0;
  while (i1 + 1 < static_cast<int>(sums.size()) && sums[i1 + 1] == sums[i0]) ++i1;
  // The run is followed to the right only, so i0 must be its first position; a run over 3..6 gives
  // 4.
  return i1 > i0 ? (i0 + i1) / 2 : i0;
}

// Mean level of the window with the fraction dropped, where MeanUpTo rounds. One count at level 4
// and two at level 5 give 17 / 3 - 1 = 4. A window without counts answers i0.
int32_t Centroid(const std::vector<int32_t>& work, int n, int i0, int w, int64_t* sum) {
  int64_t s = 0, s2 = 0;
  for (int l = i0; l < i0 + w && l < n; ++l) {
    s += work[l];
    s2 += int64_t(work[l]) * (l + 1);
  }
  if (sum) *sum = s;
  const int64_t level = s > 0 ? s2 / s - 1 : i0;
  return static_cast<int32_t>(std::max<int64_t>(level, 0));
}

int32_t MaxIndex(const std::vector<int32_t>& sums, int32_t& max, int& index) {
  return IppCall(HX_IPP(ippsMaxIndx_32s), sums.data(), static_cast<int>(sums.size()), &max, &index);
}

}  // namespace

int32_t ippDynamicRange_8u_C1R(const uint8_t* src, int32_t step, const IppiRect* rect, int32_t percent,
                               int32_t* width, int32_t* low, int32_t* high, int32_t* mean) {
  // Outputs that are given get cleared first, so an early return leaves zeros, not old values.
  for (int32_t* p : {width, low, high, mean})
    if (p) *p = 0;
  if (!src || !rect || step < rect->x + rect->width) return -1;
  const IppiSize roi{rect->width, rect->height};
  const uint8_t* start = RectStart(src, step, *rect, 1);
  int32_t hist[256];
  int32_t st = Histogram(start, step, roi, hist);
  if (st != 0) return st;
  const int64_t t = RoundEven(double(rect->width) * rect->height * percent / 100.0);
  int32_t lo = 0, hi = 0;
  if (MeanUpTo(hist, 256, t, true, lo) && low) *low = lo;
  if (MeanUpTo(hist, 256, t, false, hi) && high) *high = hi;
  // Here the width is the plain difference, 20 to 200 giving 180; the three-channel form adds 1
  // and would give 181.
  if (width && low && high) *width = *high - *low;
  if (mean) {
    Ipp64f m = 0;
    st = IppCall(HX_IPP(ippiMean_8u_C1R), start, step, roi, &m);
    if (st != 0) return st;
    *mean = RoundEven(m);
  }
  return 0;
}

int32_t ippDynamicRange_8u_C3R(const uint8_t* src, int32_t step, const IppiRect* rect, float percent, int32_t* width,
                               int32_t* low, int32_t* high, int32_t* meanRecord) {
  for (int32_t* p : {width, low, high, meanRecord})
    if (p) *p = 0;
  if (!src || !rect || step < rect->x + rect->width) return -1;
  const IppiSize roi{rect->width, rect->height};
  const uint8_t* start = RectStart(src, step, *rect, 3);
  Ipp32s levels[257];
  for (int i = 0; i < 257; ++i) levels[i] = i;
  Ipp32s h[3][256];
  Ipp32s* hist[3] = {h[0], h[1], h[2]};
  const Ipp32s* lv[3] = {levels, levels, levels};
  int nl[3] = {257, 257, 257};
  int32_t st = IppCall(HX_IPP(ippiHistogramRange_8u_C3R), start, step, roi, hist, lv, nl);
  if (st != 0) return st;
  int32_t joint[256];
  for (int i = 0; i < 256; ++i) joint[i] = h[0][i] + h[1][i] + h[2][i];
  // The joint histogram holds three counts per pixel, so the target is three times as large: 100 x
  // 100 pixels at 1 percent give 300.
  const int64_t t = RoundEven(double(rect->width) * rect->height * 3 * percent / 100.0);
  int32_t lo = 0, hi = 0;
  if (MeanUpTo(joint, 256, t, true, lo) && low) *low = lo;
  if (MeanUpTo(joint, 256, t, false, hi) && high) *high = hi;
  if (width && low && high) *width = *high - *low + 1;
  if (meanRecord) {
    Ipp64f m[3] = {0, 0, 0};
    st = IppCall(HX_IPP(ippiMean_8u_C3R), start, step, roi, m);
    if (st != 0) return st;
    *meanRecord = RoundEven((m[0] + m[1] + m[2]) / 3.0);
  }
  return 0;
}

int32_t ippHistogramRangeByCount(const int32_t* hist, int32_t n, int64_t t, int32_t* width, int32_t* low,
                                 int32_t* high) {
  if (!hist || !width || !low || !high) return kErrMissingArgument;
  *width = *low = *high = 0;
  int64_t run = 0;
  int lo = -1, hi = -1;
  for (int i = 0; i < n; ++i) {
    run += hist[i];
    if (run >= t) {
      lo = i;
      break;
    }
  }
  run = 0;
  for (int i = n - 1; i >= 0; --i) {
    run += hist[i];
    if (run >= t) {
      hi = i;
      break;
    }
  }
  // The walks cross when t is too large: counts 5, 5 with t = 6 reach t at level 1 from below and
  // at level 0 from above, an error that leaves the outputs at 0. A total below t ends here too.
  // With t = 0 and no negative counts the range is the full 0..n-1.
  if (lo < 0 || hi < 0 || hi < lo) return kErrStepOrNoRange;
  *low = lo, *high = hi, *width = hi - lo + 1;
  return 0;
}

int32_t ippHistogramRange(const int32_t* hist, int32_t n, float percent, int32_t* width, int32_t* low,
                          int32_t* high) {
  if (!hist || !width || !low || !high) return kErrMissingArgument;
  int64_t sum = 0;
  for (int i = 0; i < n; ++i) sum += hist[i];
  return ippHistogramRangeByCount(hist, n, RoundEven(double(sum) * percent / 100.0), width, low, high);
}

int32_t ippChannelRanges_8u_C3R(const uint8_t* src, int32_t step, const IppiRect* rect, float percent,
                                int32_t widths[3], int32_t lows[3], int32_t highs[3], int32_t* means) {
  if (!src || !rect || !widths || !lows || !highs) return kErrMissingArgument;
  if (step < rect->x + rect->width) return kErrSizeOrRange;
  const IppiSize roi{rect->width, rect->height};
  const uint8_t* start = RectStart(src, step, *rect, 3);
  Ipp32s levels[257];
  for (int i = 0; i < 257; ++i) levels[i] = i;
  Ipp32s h[3][256];
  Ipp32s* hist[3] = {h[0], h[1], h[2]};
  const Ipp32s* lv[3] = {levels, levels, levels};
  int nl[3] = {257, 257, 257};
  int32_t st = IppCall(HX_IPP(ippiHistogramRange_8u_C3R), start, step, roi, hist, lv, nl);
  if (st != 0) return st;
  const int64_t t = RoundEven(double(rect->width) * rect->height * percent / 100.0);
  for (int c = 0; c < 3; ++c) {
    // widths, lows and highs are stored in reverse sample order, so sample 0 lands at index 2;
    // means further down keeps the memory order.
    const int out = 2 - c;  // sample 2 first
    if (ippHistogramRangeByCount(h[c], 256, t, &widths[out], &lows[out], &highs[out]) != 0) return kErrStepOrNoRange;
  }
  if (means) {
    Ipp64f m[3] = {0, 0, 0};
    st = IppCall(HX_IPP(ippiMean_8u_C3R), start, step, roi, m);
    if (st != 0) return st;
    for (int c = 0; c < 3; ++c) means[c] = RoundEven(m[c]);
  }
  return 0;
}

int32_t ippHistogramCentroid(const int32_t* hist, int32_t start, int32_t end) {
  if (!hist || start < 0 || end > 255 || end < start) return -1;
  const int len = end - start + 1;
  std::vector<Ipp32s> weighted(len);
  // Weighted by level + 1, with the 1 taken off after the division. Ten counts each at 100 and 101
  // give 2030 / 20 - 1 = 100, as the division drops the fraction.
  for (int i = 0; i < len; ++i) weighted[i] = hist[start + i] * (start + i + 1);
  Ipp32s s1 = 0, s2 = 0;
  if (IppCall(HX_IPP(ippsSum_32s_Sfs), hist + start, len, &s1, 0) != 0) return -1;
  if (IppCall(HX_IPP(ippsSum_32s_Sfs), weighted.data(), len, &s2, 0) != 0) return -1;
  if (s1 <= 0) return -1;
  return std::max(s2 / s1 - 1, 0);
}

int32_t ippHistogramPeak(const int32_t* hist, int32_t n, int32_t w, int32_t* level, int32_t* share) {
  if (!hist || !level) return kErrMissingArgument;
  if (w <= 0 || n < w) return kErrSizeOrRange;
  std::vector<int32_t> work(hist, hist + n), sums;
  WindowSums(work, n, w, sums);
  // Drops the tail positions where a whole window no longer fits, so the maximum belongs to a full
  // window.
  sums.resize(static_cast<size_t>(n - w + 1));
  int64_t total = 0;
  for (int32_t v : work) total += v;
  int32_t max = 0;
  int i0 = 0;
  const int32_t st = MaxIndex(sums, max, i0);
  if (st != 0) return st;
  i0 = Plateau(sums, i0);
  int64_t s = 0;
  *level = Centroid(work, n, i0, w, &s);
  if (share) *share = total == 0 ? 0 : static_cast<int32_t>(s * 100 / total);
  return 0;
}

int32_t ippHistogramPeaks(const int32_t* hist, int32_t* peakMap, int32_t* labels, int32_t n, int32_t w, int32_t p) {
  if (!hist || !peakMap) return kErrMissingArgument;
  if (w <= 0 || n < w || p < 0 || p > 100) return kErrSizeOrRange;
  std::vector<int32_t> work(hist, hist + n), sums;
  std::fill(peakMap, peakMap + n, 0);
  if (labels) std::fill(labels, labels + n, -1);
  WindowSums(work, n, w, sums);
  int64_t T = 0;
  for (int32_t v : work) T += v;
  const int64_t stop = p * T / 100;
  int64_t limit = -1;
  for (;;) {
    int32_t max = 0;
    int i0 = 0;
    const int32_t st = MaxIndex(sums, max, i0);
    if (st != 0) return st;
    if (max == 0) break;
    if (limit == -1) limit = int64_t(p) * max / 100;
    i0 = Plateau(sums, i0);
    T -= max;
    const int32_t level = Centroid(work, n, i0, w, nullptr);
    peakMap[level] = max;
    for (int l = i0; l < i0 + w && l < n; ++l) {
      // Claimed counts are removed so that a later window cannot count them twice; labels keep the
      // first peak that claimed the level.
      work[l] = 0;
      if (labels && labels[l] == -1) labels[l] = level;
    }
    WindowSums(work, n, w, sums);
    // Goes on while the counts left exceed stop and the peak just found exceeds limit. With 1000
    // counts, p = 10 and a first window of 400, stop is 100 and limit 40; a peak of 40 is still
    // recorded before the search ends.
    if (!(stop < T && limit < max)) break;
  }
  // Levels that no peak claimed become their own label and keep their own count in peakMap;
  // without labels this step is skipped and peakMap holds just the peaks.
  if (labels)
    for (int l = 0; l < n; ++l)
      if (labels[l] == -1) labels[l] = l, peakMap[l] = work[l];
  return 0;
}

int32_t ippHistogramPeaksCircular(const int32_t* hist, int32_t* peakMap, int32_t* labels, int32_t n, int32_t w,
                                  int32_t p) {
  if (!hist || !peakMap) return kErrMissingArgument;
  if (w <= 0 || n < w || p < 0 || p > 100) return kErrSizeOrRange;
  const int h = w / 2;
  // A window of one level still clears its own level, so every round
  // takes something away.
  const int span = std::max(2 * h, 1);
  std::vector<int32_t> work(hist, hist + n), sums(n);
  auto wrap = [n](int i) { return ((i % n) + n) % n; };
  // Window i starts h levels before i and wraps round both ends, so sums[i] belongs to a window
  // around i, not one starting there.
  auto recompute = [&] {
    for (int i = 0; i < n; ++i) {
      int64_t s = 0;
      for (int k = 0; k < w; ++k) s += work[wrap(i - h + k)];
      sums[i] = static_cast<int32_t>(s);
    }
  };
  std::fill(peakMap, peakMap + n, 0);
  if (labels) std::fill(labels, labels + n, -1);
  recompute();
  int64_t T = 0;
  for (int32_t v : work) T += v;
  const int64_t stop = p * T / 100;
  int64_t limit = -1;
  for (int round = 0; round <= n; ++round) {
    int32_t max = 0;
    int i0 = 0;
    const int32_t st = MaxIndex(sums, max, i0);
    if (st != 0) return st;
    if (limit == -1) limit = int64_t(p) * max / 100;
    i0 = Plateau(sums, i0);
    T -= max;
    int first = span == 1 ? i0 : i0 - h;
    // j stays unwrapped below so that levels on both sides of the seam average correctly. With n =
    // 256 and one count at each of 255 and 0, j runs 255 and 256, and 513 / 2 - 1 = 255.
    if (first < 0) first += n;
    int64_t s = 0, s2 = 0;
    for (int j = first; j < first + span; ++j) {
      const int32_t c = work[wrap(j)];
      if (c > 0) s += c, s2 += int64_t(c) * (j + 1);
    }
    int64_t level = s > 0 ? s2 / s - 1 : i0;
    level = std::max<int64_t>(level, 0);
    if (level >= n) level -= n;
    peakMap[level] = max;
    for (int j = first; j < first + span; ++j) {
      work[wrap(j)] = 0;
      if (labels && labels[wrap(j)] == -1) labels[wrap(j)] = static_cast<int32_t>(level);
    }
    recompute();
    if (!(stop < T && limit < max)) break;
  }
  if (labels)
    for (int l = 0; l < n; ++l)
      if (labels[l] == -1) labels[l] = l, peakMap[l] = work[l];
  return 0;
}

namespace {

int32_t DarkLevels(const uint8_t* src, int32_t step, const IppiRect* rect, int32_t percent, int32_t* levels,
                   bool rows) {
  if (!src || !rect || !levels || step < rect->x + rect->width) return ippStsNullPtrErr;
  // 256 bounds make 255 bins, so pixels of value 255 are not counted and add nothing to the walk.
  Ipp32s lv[256];
  for (int i = 0; i < 256; ++i) lv[i] = i;
  const uint8_t* start = RectStart(src, step, *rect, 1);
  const int count = rows ? rect->height : rect->width;
  const int length = rows ? rect->width : rect->height;
  // At least two pixels are asked for, so a single dark pixel cannot set the level: 1 percent of
  // 100 pixels is 1 and becomes 2.
  const int64_t t = std::max<int64_t>(int64_t(percent) * length / 100, 2);
  for (int i = 0; i < count; ++i) {
    int32_t hist[255];
    const uint8_t* line = rows ? start + static_cast<ptrdiff_t>(i) * step : start + i;
    const IppiSize roi = rows ? IppiSize{length, 1} : IppiSize{1, length};
    const int32_t st = IppCall(HX_IPP(ippiHistogramRange_8u_C1R), line, step, roi, hist, lv, 256);
    if (st != 0) return st;
    int32_t level = 0;
    // 0 also stands for a line with fewer than t pixels below 255.
    levels[i] = MeanUpTo(hist, 255, t, true, level) ? level : 0;
  }
  return 0;
}

}  // namespace

int32_t ippRowDarkLevel_8u_C1R(const uint8_t* src, int32_t step, const IppiRect* rect, int32_t percent,
                               int32_t* levels) {
  return DarkLevels(src, step, rect, percent, levels, true);
}

int32_t ippColumnDarkLevel_8u_C1R(const uint8_t* src, int32_t step, const IppiRect* rect, int32_t percent,
                                  int32_t* levels) {
  return DarkLevels(src, step, rect, percent, levels, false);
}

int32_t ippStripMeanStdDev_8u_C1R(const uint8_t* src, int32_t step, const IppiRect* rect, int32_t k, double* means,
                                  double* deviations) {
  if (!src || !rect || step < rect->x + rect->width) return ippStsNullPtrErr;
  // A strip needs at least one row.
  if (k < 1) return ippStsSizeErr;
  // Rows after the last full strip are left out: 25 rows with k = 10 give two strips. A rectangle
  // lower than k gives none and still returns 0.
  for (int f = 0; f < rect->height / k; ++f) {
    const uint8_t* strip = src + static_cast<ptrdiff_t>(rect->y + k * f) * step + rect->x;
    Ipp64f m = 0, d = 0;
    const int32_t st = IppCall(HX_IPP(ippiMean_StdDev_8u_C1R), strip, step, IppiSize{rect->width, k}, &m, &d);
    if (st != 0) return st;
    if (means) means[f] = m;
    if (deviations) deviations[f] = d;
  }
  return 0;
}

int32_t ippMatchTemplate_8u_C1R(const uint8_t* src, int32_t srcStep, const IppiSize* srcSize, const IppiRect* rect,
                                const uint8_t* tpl, int32_t tplStep, const IppiSize* tplSize, uint8_t* corr,
                                int32_t corrStep, const void* /*unused*/, int32_t* position, float* value) {
  if (!srcSize || !rect || !tplSize) return ippStsBadArgErr;
  const IppiSize& S = *srcSize;
  const IppiSize& Tp = *tplSize;
  if (S.width < 1 || S.height < 1 || Tp.width < 1 || Tp.height < 1 || Tp.width > S.width || Tp.height > S.height ||
      Tp.width > rect->width || Tp.height > rect->height)
    return ippStsBadArgErr;
  if (!src || !tpl || !corr) return ippStsNullPtrErr;
  if (position) position[0] = position[1] = 0;
  if (value) *value = 0;
  // rect->y counts from the last stored row: image height 100, y 10 and rectangle height 30 start
  // at row 60.
  const uint8_t* start = src + static_cast<ptrdiff_t>(S.height - rect->y - rect->height) * srcStep + rect->x;
  // Scale factor -8 multiplies the correlation, at most 1, by 256 and saturates, so a perfect
  // match reads 255.
  int32_t st = IppCall(HX_IPP(ippiCrossCorrValid_NormLevel_8u_C1RSfs), start, srcStep,
                       IppiSize{rect->width, rect->height}, tpl, tplStep, Tp, corr, corrStep, -8);
  if (st != 0) return st;
  if (position || value) {
    const IppiSize valid{rect->width - Tp.width + 1, rect->height - Tp.height + 1};
    Ipp8u max = 0;
    int ix = 0, iy = 0;
    st = IppCall(HX_IPP(ippiMaxIndx_8u_C1R), corr, corrStep, valid, &max, &ix, &iy);
    if (st != 0) return st;
    // position is relative to the rectangle, with y turned to count from its last stored row:
    // height 30, template height 10 and row 5 give 15.
    if (position) position[0] = ix, position[1] = rect->height - iy - Tp.height;
    if (value) *value = max;
  }
  return 0;
}

}  // namespace halvorex

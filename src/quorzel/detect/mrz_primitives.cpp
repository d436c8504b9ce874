#include "quorzel/detect/mrz_primitives.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>

#include "halvorex/ipp_call.h"

namespace quorzel::detect {

using ::halvorex::IppCall;
using ::halvorex::IppImage;

int32_t RoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

namespace {

// The 256-bin histogram of a rectangle.
int32_t Histogram256(const uint8_t* src, int32_t step, const IppiRect& rect, int32_t hist[256]) {
  Ipp32s levels[257];
  for (int i = 0; i <= 256; ++i) levels[i] = i;
  const uint8_t* start = src + static_cast<ptrdiff_t>(rect.y) * step + rect.x;
  return IppCall(HX_IPP(ippiHistogramRange_8u_C1R), start, step, IppiSize{rect.width, rect.height}, hist, levels,
                 257);
}

// One band of a percentile projection: start address and size.
int32_t ProjectBand(const uint8_t* start, int32_t step, IppiSize size, int32_t p, int32_t q, int32_t r,
                    int32_t* level, int32_t* spread) {
  const int64_t n = static_cast<int64_t>(size.width) * size.height;
  const int64_t c = p <= 50 ? n * p / 100 : n * (100 - p) / 100;
  const int64_t cq = n * q / 100;
  const int64_t cr = n * r / 100;
  // The band's lowest and highest value, then the count of each value
  // between them (hist[i] counts mn + i), each in one walk over the band:
  // bands are a column or a row of a line image, too small for the
  // primitives' calls to pay.
  if (size.width < 1 || size.height < 1) return ippStsSizeErr;
  int mn = 255, mx = 0;
  for (int y = 0; y < size.height; ++y) {
    const uint8_t* row = start + static_cast<ptrdiff_t>(y) * step;
    for (int x = 0; x < size.width; ++x) {
      mn = std::min<int>(mn, row[x]);
      mx = std::max<int>(mx, row[x]);
    }
  }
  const int L = mx - mn + 1;
  if (L == 1) {
    if (level) *level = mx;
    if (spread) *spread = 0;
    return 0;
  }
  Ipp32s hist[256];
  std::fill(hist, hist + L, 0);
  for (int y = 0; y < size.height; ++y) {
    const uint8_t* row = start + static_cast<ptrdiff_t>(y) * step;
    for (int x = 0; x < size.width; ++x) ++hist[row[x] - mn];
  }
  if (level) {
    int64_t cum = 0;
    int bin = 0;
    if (p <= 50) {
      for (bin = 0; bin < L; ++bin)
        if ((cum += hist[bin]) >= c) break;
      bin = std::min(bin, L - 1);
    } else {
      for (bin = L - 1; bin >= 0; --bin)
        if ((cum += hist[bin]) >= c) break;
      bin = std::max(bin, 0);
    }
    *level = mn + bin;
  }
  if (spread) {
    int lo = mn;
    int loBin = 0;
    if (cq > 0) {
      int64_t cum = 0;
      for (loBin = 0; loBin < L; ++loBin)
        if ((cum += hist[loBin]) >= cq) break;
      loBin = std::min(loBin, L - 1);
      lo = mn + loBin;
    }
    int hi = mx;
    if (cr > 0) {
      int64_t cum = 0;
      const int floor = std::min(loBin + 1, L - 1);
      int bin = L - 1;
      for (; bin > floor; --bin)
        if ((cum += hist[bin]) >= cr) break;
      hi = mn + bin;
    }
    *spread = hi - lo;
  }
  return 0;
}

}  // namespace

int32_t ippiGistProection_Y_8u_C1R(const uint8_t* src, int32_t step, const IppiRect& rect, int32_t k, int32_t p,
                                   int32_t q, int32_t r, int32_t* levels, int32_t* spreads) {
  if (!src || step < rect.x + rect.width) return ippStsNullPtrErr;
  if (k < 1 || rect.width < 1 || rect.x < 0 || rect.y < 0) return ippStsSizeErr;
  for (int i = 0; i < rect.height / k; ++i) {
    const uint8_t* start = src + static_cast<ptrdiff_t>(rect.y + i * k) * step + rect.x;
    const int32_t st = ProjectBand(start, step, IppiSize{rect.width, k}, p, q, r, levels ? levels + i : nullptr,
                                   spreads ? spreads + i : nullptr);
    if (st != 0) return st;
  }
  return 0;
}

int32_t ippiGistProection_X_8u_C1R(const uint8_t* src, int32_t step, const IppiRect& rect, int32_t k, int32_t p,
                                   int32_t q, int32_t r, int32_t* levels, int32_t* spreads) {
  if (!src || step < rect.x + rect.width) return ippStsNullPtrErr;
  if (k < 1 || rect.height < 1 || rect.x < 0 || rect.y < 0) return ippStsSizeErr;
  for (int i = 0; i < rect.width / k; ++i) {
    const uint8_t* start = src + static_cast<ptrdiff_t>(rect.y) * step + rect.x + i * k;
    const int32_t st = ProjectBand(start, step, IppiSize{k, rect.height}, p, q, r, levels ? levels + i : nullptr,
                                   spreads ? spreads + i : nullptr);
    if (st != 0) return st;
  }
  return 0;
}

int32_t ippColumnStripMeanStdDev_8u_C1R(const uint8_t* src, int32_t step, const IppiRect& rect, int32_t k,
                                        double* means, double* deviations) {
  if (!src || step < rect.x + rect.width) return ippStsNullPtrErr;
  if (k < 1) return ippStsSizeErr;
  const int strips = rect.width / k;
  if (strips < 1) return 0;
  if (rect.height < 1) {
    // The strip's own call answers the empty height.
    Ipp64f m = 0, d = 0;
    return IppCall(HX_IPP(ippiMean_StdDev_8u_C1R), src, step, IppiSize{k, rect.height}, &m, &d);
  }
  // Every strip's sums in one walk down the rows; the mean and deviation
  // then as ippiMean_StdDev_8u_C1R gives them from the same exact sums: the
  // mean is the sum times the reciprocal of the count, the deviation the
  // root of the mean square less the squared mean, never below zero.
  std::vector<int64_t> sums(static_cast<size_t>(strips), 0), squares(static_cast<size_t>(strips), 0);
  const uint8_t* row = src + static_cast<ptrdiff_t>(rect.y) * step + rect.x;
  for (int y = 0; y < rect.height; ++y, row += step) {
    const uint8_t* p = row;
    for (int f = 0; f < strips; ++f) {
      int64_t s = 0, q = 0;
      for (int j = 0; j < k; ++j, ++p) {
        const int64_t v = *p;
        s += v;
        q += v * v;
      }
      sums[f] += s;
      squares[f] += q;
    }
  }
  const double scale = 1. / static_cast<double>(static_cast<int64_t>(k) * rect.height);
  for (int f = 0; f < strips; ++f) {
    const double m = static_cast<double>(sums[f]) * scale;
    if (means) means[f] = m;
    if (deviations) deviations[f] = std::sqrt(std::max(static_cast<double>(squares[f]) * scale - m * m, 0.));
  }
  return 0;
}

namespace {

int32_t LowHigh(const int32_t hist[256], int64_t n, int32_t* low, int32_t* high) {
  int64_t cum = 0;
  int lo = 0;
  for (lo = 0; lo < 256; ++lo)
    if ((cum += hist[lo]) >= n) break;
  if (lo == 256) lo = 0;
  cum = 0;
  int hi = 255;
  for (hi = 255; hi >= 0; --hi)
    if ((cum += hist[hi]) >= n) break;
  if (hi < 0) hi = 255;
  *low = lo;
  *high = hi;
  return hi - lo + 1;
}

}  // namespace

int32_t ippPercentileLevels_8u_C1R(const uint8_t* src, int32_t step, const IppiRect& rect, int32_t p,
                                   int32_t* width, int32_t* low, int32_t* high) {
  if (!width || !low || !high) return -1;
  *width = *low = *high = 0;
  if (!src || step < rect.x + rect.width || rect.x < 0 || rect.y < 0 || rect.width < 1 || rect.height < 1)
    return -1;
  int32_t hist[256] = {};
  const int32_t st = Histogram256(src, step, rect, hist);
  if (st != 0) return st;
  const int64_t n = RoundEven(static_cast<double>(rect.width) * rect.height * p / 100.0);
  *width = LowHigh(hist, n, low, high);
  return 0;
}

int32_t ippPercentileLevels2_8u_C1R(const uint8_t* src, int32_t step, const IppiRect& rect, float p1, float p2,
                                    int32_t* low2, int32_t* width, int32_t* low, int32_t* high) {
  if (!width || !low || !high || !low2) return -1;
  *width = *low = *high = 0;
  if (!src || step < rect.x + rect.width || rect.x < 0 || rect.y < 0 || rect.width < 1 || rect.height < 1)
    return -1;
  int32_t hist[256] = {};
  const int32_t st = Histogram256(src, step, rect, hist);
  if (st != 0) return st;
  const int64_t total = static_cast<int64_t>(rect.width) * rect.height;
  const int64_t c1 = std::max<int64_t>(1, RoundEven(static_cast<double>(total) * p1 / 100.0));
  *width = LowHigh(hist, c1, low, high);
  const int64_t c2 = std::min<int64_t>(RoundEven(static_cast<double>(total) * p2 / 100.0), total - 1);
  int64_t cum = 0;
  *low2 = *low;
  for (int lv = 0; lv < 256; ++lv)
    if ((cum += hist[lv]) >= c2) {
      *low2 = lv;
      break;
    }
  return 0;
}

int32_t CountPixelsInRange(const uint8_t* src, int32_t step, const IppiRect& rect, uint8_t low, uint8_t high,
                           int32_t* count) {
  if (!count) return -1;
  *count = 0;
  if (!src || step < rect.x + rect.width || low > high || rect.x < 0 || rect.y < 0) return -1;
  int c = 0;
  const uint8_t* start = src + static_cast<ptrdiff_t>(rect.y) * step + rect.x;
  const int32_t st =
      IppCall(HX_IPP(ippiCountInRange_8u_C1R), start, step, IppiSize{rect.width, rect.height}, &c, low, high);
  if (st == 0) *count = c;
  return st;
}

int32_t ippSymbolBox_8u_C1R(const uint8_t* src, int32_t step, const IppiRect& rect, uint8_t threshold,
                            uint8_t minSum, IppiRect* box, int32_t* count, int32_t widthLimit,
                            int32_t heightLimit) {
  if (!src || !box || step < rect.x + rect.width) return ippStsNullPtrErr;
  if (rect.width < 1 || rect.height < 1 || rect.x < 0 || rect.y < 0) return ippStsSizeErr;
  const int W = rect.width, H = rect.height;
  *box = IppiRect{0, 0, W, H};
  if (count) *count = 0;
  int tstep = 0;
  IppImage tmp(IppCall(HX_IPP(ippiMalloc_8u_C1), W, H, &tstep));
  if (!tmp) return ippStsNoMemErr;
  const uint8_t* start = src + static_cast<ptrdiff_t>(rect.y) * step + rect.x;
  // Pixels at most the threshold become 1, the others 0.
  int32_t st = IppCall(HX_IPP(ippiThreshold_LTVal_8u_C1R), start, step, tmp.get(), tstep, IppiSize{W, H},
                       static_cast<Ipp8u>(threshold + 1), static_cast<Ipp8u>(1));
  if (st != 0) return st;
  st = IppCall(HX_IPP(ippiThreshold_GTVal_8u_C1IR), tmp.get(), tstep, IppiSize{W, H}, threshold,
               static_cast<Ipp8u>(0));
  if (st != 0) return st;
  if (threshold == 255) {
    // Threshold + 1 wraps to 0 in eight bits: nothing is below it, so every
    // pixel at most 255 is marked here.
    for (int y = 0; y < H; ++y) std::fill_n(tmp.get() + static_cast<ptrdiff_t>(y) * tstep, W, 1);
  }
  const Ipp8u* t = tmp.get();
  const int m = minSum == 0 ? 1 : minSum;
  auto rowSum = [&](int y, int x0, int w) {
    int s = 0;
    for (int x = x0; x < x0 + w; ++x) s += t[static_cast<ptrdiff_t>(y) * tstep + x];
    return s;
  };
  auto colSum = [&](int x, int y0, int h) {
    int s = 0;
    for (int y = y0; y < y0 + h; ++y) s += t[static_cast<ptrdiff_t>(y) * tstep + x];
    return s;
  };
  std::vector<int> rs(H);
  for (int y = 0; y < H; ++y) rs[y] = rowSum(y, 0, W);
  int top = 0, height = H;
  for (int y = 0; y < H; ++y)
    if (rs[y] > m) {
      top = (y > 0 && rs[y - 1] == m) ? y - 1 : y;
      break;
    }
  height = H - top;
  for (int y = H - 1; y >= top; --y)
    if (rs[y] > m) {
      const int bottom = (y + 1 < H && rs[y + 1] == m) ? y + 1 : y;
      height = bottom - top + 1;
      break;
    }
  if (height > heightLimit) {
    bool below = false;
    for (int y = top + 1; y < top + 1 + height / 2 && y < H; ++y) {
      if (!below) {
        below = rs[y] < m;
      } else if (rs[y] >= m) {
        height -= y - top;
        top = y;
        break;
      }
    }
  }
  if (height > heightLimit) {
    bool below = false;
    const int last = top + height - 1;
    for (int y = last; y >= top + height / 2; --y) {
      if (!below) {
        below = rs[y] < m;
      } else if (rs[y] >= m) {
        height = y - top + 1;
        break;
      }
    }
  }
  int left = 0, width = W;
  for (int x = 0; x < W; ++x)
    if (colSum(x, top, height) >= m) {
      left = x;
      break;
    }
  width = W - left;
  for (int x = W - 1; x >= left; --x)
    if (colSum(x, top, height) >= m) {
      width = x - left;
      break;
    }
  if (width > widthLimit) {
    bool below = false;
    for (int x = left + 1; x < left + 1 + width / 2 && x < W; ++x) {
      const int s = colSum(x, top, height);
      if (!below) {
        below = s < m;
      } else if (s >= m) {
        width -= x - left;
        left = x;
        break;
      }
    }
  }
  if (width > widthLimit) {
    bool below = false;
    const int last = left + width - 1;
    for (int x = last; x >= left + width / 2; --x) {
      const int s = colSum(x, top, height);
      if (!below) {
        below = s < m;
      } else if (s >= m) {
        width = x - left + 1;
        break;
      }
    }
  }
  *box = IppiRect{left, top, width, height};
  if (count) {
    int64_t s = 0;
    for (int y = top; y < top + height; ++y) s += rowSum(y, left, width);
    *count = static_cast<int32_t>(s);
  }
  return 0;
}

namespace {

// How many of the n places hold 1 in both a and b (each 0 or 1).
int32_t CommonOnes(const uint8_t* a, const uint8_t* b, int32_t n) {
  int32_t count = 0;
  int32_t x = 0;
#if CV_SIMD128
  // Sixteen places at a time, summed in bytes for at most 255 steps (a
  // mask of the search has fewer).
  while (x + 16 <= n) {
    const int32_t steps = std::min((n - x) / 16, 255);
    cv::v_uint8x16 sum = cv::v_setzero_u8();
    for (int32_t k = 0; k < steps; ++k, x += 16) sum += cv::v_load(a + x) & cv::v_load(b + x);
    cv::v_uint16x8 low, high;
    cv::v_expand(sum, low, high);
    count += static_cast<int32_t>(cv::v_reduce_sum(low + high));
  }
#endif
  for (; x < n; ++x) count += a[x] & b[x];
  return count;
}

}  // namespace

bool FindSymbolPeriod(const uint8_t* mask, int32_t w, float s, float lo, float hi, float st, double* pitches,
                      double* scores, int32_t* phases) {
  if (!mask || !pitches || !scores || !phases) return false;
  if (s >= w / 2 || lo > hi || st >= lo || st <= 0 || w < 1) return false;
  if (w + RoundEven(hi) > kSymbolPeriodMaskLength) return false;
  const int n = RoundEven((hi - lo) / st);
  // The mask's ink as 0 or 1, the gaps' cells 1: a phase's score is the
  // number of ink columns under the shifted cells.
  std::vector<uint8_t> ink(static_cast<size_t>(w));
  for (int x = 0; x < w; ++x) ink[static_cast<size_t>(x)] = mask[x] != 0 ? 1 : 0;
  std::vector<uint8_t> gap(kSymbolPeriodMaskLength);
  std::vector<double> score;
  for (int j = 0; j < n; ++j) {
    const float P = lo + static_cast<float>(j) * st;
    const int K = RoundEven(w / P - 0.5);
    const int rp = RoundEven(P);
    std::fill(gap.begin(), gap.end(), 0);
    for (int m = 0; m < K; ++m) {
      const int a = RoundEven(m * P + s);
      const int b = std::min(static_cast<int>(std::ceil(a + rp - s)), kSymbolPeriodMaskLength);
      bool ink = false;
      for (int x = std::max(a, 0); x < b && x < w && !ink; ++x) ink = mask[x] != 0;
      if (ink)
        for (int x = std::max(a, 0); x < b; ++x) gap[x] = 1;
    }
    score.assign(std::max(rp, 1), 0.0);
    for (int phi = 0; phi < rp; ++phi) score[phi] = CommonOnes(ink.data(), gap.data() + phi, w);
    int idx = 0;
    for (int i = 1; i < rp; ++i)
      if (score[i] < score[idx]) idx = i;
    scores[j] = score[idx];
    phases[j] = rp - idx;
    pitches[j] = P;
  }
  return true;
}

int32_t ippBlackhatMask_8u_C1R(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                               const IppiSize& size, const uint8_t* mask, const IppiSize& maskSize,
                               const IppiPoint& anchor) {
  if (!src || !dst || !mask) return ippStsNullPtrErr;
  const IppiSize big{size.width + maskSize.width, size.height + maskSize.height};
  int tstep = 0;
  IppImage tmp(IppCall(HX_IPP(ippiMalloc_8u_C1), big.width, big.height, &tstep));
  if (!tmp) return ippStsNoMemErr;
  const int topRows = maskSize.height - anchor.y, leftCols = maskSize.width - anchor.x;
  int32_t st = IppCall(HX_IPP(ippiCopyReplicateBorder_8u_C1R), src, srcStep, size, tmp.get(), tstep, big, topRows,
                       leftCols);
  if (st != 0) return st;
  IppiMorphAdvState* state = nullptr;
  st = IppCall(HX_IPP(ippiMorphAdvInitAlloc_8u_C1R), &state, size, mask, maskSize, anchor);
  if (st != 0) return st;
  st = IppCall(HX_IPP(ippiMorphBlackhatBorder_8u_C1R),
               tmp.get() + static_cast<ptrdiff_t>(topRows) * tstep + leftCols, tstep, dst, dstStep, size,
               ippBorderRepl, state);
  IppCall(HX_IPP(ippiMorphAdvFree), state);
  return st;
}

}  // namespace quorzel::detect

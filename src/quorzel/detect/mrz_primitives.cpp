#include "quorzel/detect/mrz_primitives.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>

#include "common/images/dib.h"
#include "halvorex/ipp_call.h"
#include "halvorex/ippi_aply.h"
#include "halvorex/ippi_measures.h"
#include "quorzel/record_memory.h"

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

int32_t ippAutoLevelsTo_8u_C1R(const uint8_t* src, int32_t srcStep, const IppiSize& size, uint8_t* dst,
                               int32_t dstStep, int32_t a, int32_t b) {
  if (!src || !dst || srcStep < size.width) return ippStsNullPtrErr;
  int32_t hist[256] = {};
  int32_t st = Histogram256(src, srcStep, IppiRect{0, 0, size.width, size.height}, hist);
  if (st != 0) return st;
  const int64_t total = static_cast<int64_t>(size.width) * size.height;
  const int64_t ca = std::max<int64_t>(1, total * a / 100);
  const int64_t cb = std::max<int64_t>(1, total * b / 100);
  int lo = 0;
  int64_t cum = 0;
  for (lo = 0; lo < 256; ++lo)
    if ((cum += hist[lo]) >= ca) break;
  if (lo == 256) lo = 0;
  int hi = lo + 1;
  cum = 0;
  for (int lv = 255; lv >= lo + 1; --lv)
    if ((cum += hist[lv]) >= cb) {
      hi = lv;
      break;
    }
  // Levels lo .. hi spread over 0 .. 256; the ends of the table open to 0
  // and 256 so that every level falls in one of its pieces.
  const int n = hi - lo;
  std::vector<Ipp32s> levels(static_cast<size_t>(n) + 1), values(static_cast<size_t>(n) + 1);
  const float factor = 256.0f / static_cast<float>(n);
  for (int k = 0; k <= n; ++k) {
    levels[static_cast<size_t>(k)] = lo + k;
    values[static_cast<size_t>(k)] = RoundEven(static_cast<float>(k) * factor);
  }
  levels.front() = 0;
  levels.back() = 256;
  return IppCall(HX_IPP(ippiLUT_Linear_8u_C1R), src, srcStep, dst, dstStep, size, values.data(), levels.data(),
                 n + 1);
}

int32_t ippHistogramCentroidF(const int32_t* hist, int32_t /*unused*/, int32_t start, int32_t end, int32_t* level,
                              float* levelF) {
  if (level) *level = 0;
  if (levelF) *levelF = 0;
  if (!hist || start > end) return -1;
  // Levels are weighted one up so that level 0 counts in the weighted sum.
  int64_t s1 = 0, s2 = 0;
  for (int32_t lv = start; lv <= end; ++lv) {
    s1 += hist[lv];
    s2 += static_cast<int64_t>(hist[lv]) * (lv + 1);
  }
  if (s1 <= 0) return -1;
  const double centroid = static_cast<double>(s2) / static_cast<double>(s1) - 1.0;
  if (level) *level = RoundEven(centroid);
  if (levelF) *levelF = static_cast<float>(centroid);
  return 0;
}

int32_t ippZeroBoundingBox_8u_C1R(const uint8_t* src, int32_t step, const IppiSize& size, IppiRect* box) {
  if (!src || !box || step < size.width) return ippStsNullPtrErr;
  box->width = 0;
  box->height = 0;
  int first = -1, last = -1;
  for (int y = 0; y < size.height; ++y) {
    Ipp8u mn = 255;
    const int32_t st =
        IppCall(HX_IPP(ippiMin_8u_C1R), src + static_cast<ptrdiff_t>(y) * step, step, IppiSize{size.width, 1}, &mn);
    if (st != 0) return st;
    if (mn == 0) {
      if (first < 0) first = y;
      last = y;
    }
  }
  if (first >= 0) {
    box->y = first;
    box->height = last - first + 1;
  }
  first = last = -1;
  for (int x = 0; x < size.width; ++x) {
    Ipp8u mn = 255;
    const int32_t st = IppCall(HX_IPP(ippiMin_8u_C1R), src + x, step, IppiSize{1, size.height}, &mn);
    if (st != 0) return st;
    if (mn == 0) {
      if (first < 0) first = x;
      last = x;
    }
  }
  if (first >= 0) {
    box->x = first;
    box->width = last - first + 1;
  }
  return 0;
}

int32_t ippDarkBandHeight_8u_C1R(const uint8_t* src, int32_t step, const IppiSize& size, const IppiRect& rect,
                                 float* height) {
  if (!src || !height) return ippStsNullPtrErr;
  *height = 0;
  if (step < size.width || rect.x < 0 || rect.y < 0 || rect.height < 1 || rect.width < 1 ||
      rect.x + rect.width > size.width || rect.y + rect.height > size.height)
    return ippStsSizeErr;
  // The rectangle in buffer rows: its top picture row is the buffer row
  // furthest from the first.
  const IppiRect buf{rect.x, size.height - rect.y - rect.height, rect.width, rect.height};
  int32_t range = 0, low = 0, high = 0, mean = 0;
  int32_t st = ::halvorex::ippDynamicRange_8u_C1R(src, step, &buf, 5, &range, &low, &high, &mean);
  if (st != 0) return st;
  const int32_t need = std::max(rect.width / 8, 2);
  const uint8_t* start = src + static_cast<ptrdiff_t>(buf.y) * step + buf.x;
  std::vector<uint8_t> qualifies(static_cast<size_t>(rect.height));
  double sum = 0;
  int bands = 0;
  for (const int32_t t : {mean, mean + (high - mean) / 5, mean - (mean - low) / 5}) {
    // Dark pixels lie below the level: a flat rectangle, whose levels are
    // all its one value, holds none and has no band.
    for (int r = 0; r < rect.height; ++r) {
      int c = 0;
      if (t > 0) {
        st = IppCall(HX_IPP(ippiCountInRange_8u_C1R), start + static_cast<ptrdiff_t>(r) * step, step,
                     IppiSize{rect.width, 1}, &c, static_cast<Ipp8u>(0), static_cast<Ipp8u>(t - 1));
        if (st != 0) return st;
      }
      qualifies[static_cast<size_t>(r)] = c >= need ? 1 : 0;
    }
    // A band edge is a qualifying row whose inner neighbour qualifies as
    // well, so that one stray dark row does not widen the band.
    const int last = rect.height - 1;
    int first = -1, end = -1;
    for (int r = 0; r <= last && first < 0; ++r)
      if (qualifies[static_cast<size_t>(r)] && (r == last || qualifies[static_cast<size_t>(r) + 1])) first = r;
    for (int r = last; r >= 0 && end < 0; --r)
      if (qualifies[static_cast<size_t>(r)] && (r == 0 || qualifies[static_cast<size_t>(r) - 1])) end = r;
    if (first >= 0 && end >= 0 && first < end) {
      sum += end - first + 1;
      ++bands;
    }
  }
  if (bands == 0) return -2;
  *height = static_cast<float>(sum / bands);
  return 0;
}

namespace {

// A single-precision image released on every path.
class IppImage32f {
 public:
  explicit IppImage32f(Ipp32f* p) : p_(p) {}
  ~IppImage32f() {
    if (p_ && quorzel::ipp::ippiFree) quorzel::ipp::ippiFree(p_);
  }
  IppImage32f(const IppImage32f&) = delete;
  IppImage32f& operator=(const IppImage32f&) = delete;
  Ipp32f* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  Ipp32f* p_;
};

// One bottom-up rectangle of the image, levels stretched with the two
// percents, in single precision.
int32_t StretchedPart(const uint8_t* src, int32_t step, const IppiSize& size, const IppiRect& rect, int32_t a,
                      int32_t b, IppImage32f& out, int32_t outStep) {
  const IppiSize roi{rect.width, rect.height};
  int tstep = 0;
  IppImage tmp(IppCall(HX_IPP(ippiMalloc_8u_C1), roi.width, roi.height, &tstep));
  if (!tmp) return ippStsNoMemErr;
  const uint8_t* start = src + static_cast<ptrdiff_t>(size.height - rect.y - rect.height) * step + rect.x;
  int32_t st = ippAutoLevelsTo_8u_C1R(start, step, roi, tmp.get(), tstep, a, b);
  if (st != 0) return st;
  return IppCall(HX_IPP(ippiConvert_8u32f_C1R), tmp.get(), tstep, out.get(), outStep, roi);
}

}  // namespace

int32_t ippMatchTemplateInImage_8u_C1R(const uint8_t* src, int32_t step, const IppiSize& size,
                                       const IppiRect& search, const IppiRect& tpl, IppiPoint* position,
                                       float* value) {
  if (size.width < 1 || size.height < 1 || search.width < 1 || search.height < 1 || tpl.width < 1 ||
      tpl.height < 1 || search.x < 0 || search.y < 0 || tpl.x < 0 || tpl.y < 0 || search.width > size.width ||
      search.height > size.height || tpl.width > search.width || tpl.height > search.height)
    return ippStsBadArgErr;
  // Both rectangles must lie inside the image: they are read from it.
  if (search.x + search.width > size.width || search.y + search.height > size.height ||
      tpl.x + tpl.width > size.width || tpl.y + tpl.height > size.height)
    return ippStsBadArgErr;
  if (!src || !value) return ippStsNullPtrErr;
  if (position) *position = IppiPoint{0, 0};
  *value = 0;
  const int64_t searchArea = static_cast<int64_t>(search.width) * search.height;
  const int64_t tplArea = static_cast<int64_t>(tpl.width) * tpl.height;
  // The search area keeps more of its bright end the more of it lies
  // outside the template, so that its background is not stretched into ink.
  const int32_t searchHigh =
      5 + RoundEven(static_cast<double>(searchArea - tplArea) * 90.0 / static_cast<double>(searchArea));
  int sstep = 0, tstep = 0, cstep = 0;
  IppImage32f area(IppCall(HX_IPP(ippiMalloc_32f_C1), search.width, search.height, &sstep));
  IppImage32f part(IppCall(HX_IPP(ippiMalloc_32f_C1), tpl.width, tpl.height, &tstep));
  const IppiSize valid{search.width - tpl.width + 1, search.height - tpl.height + 1};
  IppImage32f corr(IppCall(HX_IPP(ippiMalloc_32f_C1), valid.width, valid.height, &cstep));
  if (!area || !part || !corr) return ippStsNoMemErr;
  int32_t st = StretchedPart(src, step, size, search, 5, searchHigh, area, sstep);
  if (st != 0) return st;
  st = StretchedPart(src, step, size, tpl, 5, 5, part, tstep);
  if (st != 0) return st;
  st = IppCall(HX_IPP(ippiCrossCorrValid_Norm_32f_C1R), area.get(), sstep, IppiSize{search.width, search.height},
               part.get(), tstep, IppiSize{tpl.width, tpl.height}, corr.get(), cstep);
  if (st != 0) return st;
  Ipp32f best = 0;
  int ix = 0, iy = 0;
  st = IppCall(HX_IPP(ippiMaxIndx_32f_C1R), corr.get(), cstep, valid, &best, &ix, &iy);
  if (st != 0) return st;
  if (position) *position = IppiPoint{ix, search.height - (iy + tpl.height)};
  *value = best;
  return 0;
}

bool DrawImageToBitmap(const uint8_t* src, int32_t step, const IppiSize& size, int32_t bits, TDib& bitmap) {
  if (!src || size.width < 1 || size.height < 1 || (bits != 8 && bits != 24)) return false;
  // A row of the buffer holds width pixels of bits / 8 bytes each.
  if (step < size.width * (bits / 8)) return false;
  BITMAPINFO* header = nullptr;
  if (bits == 8)
    CreateGray8Header(header, size.height, size.width);
  else
    CreateRGB24Header(header, size.height, size.width);
  bool ok = bitmap.Create(size.width, size.height, bits) == S_OK && bitmap.bits;
  if (ok) {
    int32_t bstep = 0;
    uint8_t* buffer = ::halvorex::GetBitmapBuffer(bitmap, bstep);
    ok = buffer && ::halvorex::ippCopyRectTo8u(src, step, IppiRect{0, 0, size.width, size.height}, bits, buffer,
                                               bstep) == 0;
  }
  if (ok) std::memcpy(bitmap.header->bmiColors, header->bmiColors, 256 * sizeof(RGBQUAD));
  FreeHeader(header);
  return ok;
}

}  // namespace quorzel::detect

// The normalised correlation of the reference cells with a strip: the
// correlations summed directly (the cells are a few pixels each way, so a
// direct sum costs less than a transform of the strip per cell), four cells
// and sixteen columns at a time, and normalised as cv::TM_CCOEFF_NORMED is,
// from window sums of the strip made once for all the cells.
#include "mrz/CellMatching.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TAVRIN_CELLS_AVX2 1
#endif

namespace mrz_detector {
namespace {

// Cells summed together, columns summed together.
constexpr int kCellGroup = 4;
constexpr int kColumnBlock = 16;

// The strip copied with zero columns on the right, so that every block of
// columns is whole; the cells' weights by groups of kCellGroup: for group q,
// row ty and column tx, the weights of its cells side by side.
struct Layout {
  int h = 0, w = 0;        // cell size
  int rows = 0, cols = 0;  // places
  int paddedCols = 0;      // places summed, a whole number of blocks
  int stride = 0;          // floats in a row of the padded strip
  int groups = 0;
  int cells = 0;           // cells given; the last group may hold fewer than kCellGroup
};

void sumsPlain(const Layout& l, const float* strip, const float* weights, float* corr) {
  for (int q = 0; q < l.groups; ++q)
    for (int j = 0; j < kCellGroup; ++j) {
      float* out = corr + static_cast<size_t>(q * kCellGroup + j) * l.rows * l.paddedCols;
      for (int y = 0; y < l.rows; ++y)
        for (int x = 0; x < l.paddedCols; ++x) {
          float acc = 0.0f;
          for (int ty = 0; ty < l.h; ++ty) {
            const float* s = strip + static_cast<size_t>(y + ty) * l.stride + x;
            const float* k = weights + (static_cast<size_t>(q * l.h + ty) * l.w) * kCellGroup + j;
            for (int tx = 0; tx < l.w; ++tx) acc += k[tx * kCellGroup] * s[tx];
          }
          out[static_cast<size_t>(y) * l.paddedCols + x] = acc;
        }
    }
}

#ifdef TAVRIN_CELLS_AVX2
// The sums of a group that holds one cell (its weights first of each
// kCellGroup): Blocks blocks of columns at a time from column x, each sum
// added in the same order as by the group of four.
template <int Blocks>
__attribute__((target("avx2,fma"))) inline void oneCellBlocks(const Layout& l, const float* strip,
                                                              const float* weights, float* out, int y, int x) {
  __m256 acc[2 * Blocks];
  for (__m256& a : acc) a = _mm256_setzero_ps();
  for (int ty = 0; ty < l.h; ++ty) {
    const float* s = strip + static_cast<size_t>(y + ty) * l.stride + x;
    const float* k = weights + static_cast<size_t>(ty) * l.w * kCellGroup;
    for (int tx = 0; tx < l.w; ++tx, k += kCellGroup) {
      const __m256 c = _mm256_broadcast_ss(k);
      for (int b = 0; b < 2 * Blocks; ++b) acc[b] = _mm256_fmadd_ps(c, _mm256_loadu_ps(s + tx + 8 * b), acc[b]);
    }
  }
  float* to = out + static_cast<size_t>(y) * l.paddedCols + x;
  for (int b = 0; b < 2 * Blocks; ++b) _mm256_storeu_ps(to + 8 * b, acc[b]);
}

__attribute__((target("avx2,fma"))) void sumsAvx2(const Layout& l, const float* strip, const float* weights,
                                                   float* corr) {
  const size_t plane = static_cast<size_t>(l.rows) * l.paddedCols;
  int fullGroups = l.groups;
  if (l.cells == (l.groups - 1) * kCellGroup + 1) {
    // The last group's one cell alone, four blocks of columns at a time:
    // its three empty places are not summed (their sums are never read).
    const int q = --fullGroups;
    const float* k = weights + static_cast<size_t>(q) * l.h * l.w * kCellGroup;
    float* out = corr + static_cast<size_t>(q * kCellGroup) * plane;
    for (int y = 0; y < l.rows; ++y) {
      int x = 0;
      for (; x + 4 * kColumnBlock <= l.paddedCols; x += 4 * kColumnBlock) oneCellBlocks<4>(l, strip, k, out, y, x);
      for (; x < l.paddedCols; x += kColumnBlock) oneCellBlocks<1>(l, strip, k, out, y, x);
    }
  }
  for (int q = 0; q < fullGroups; ++q)
    for (int y = 0; y < l.rows; ++y)
      for (int x = 0; x < l.paddedCols; x += kColumnBlock) {
        __m256 a0 = _mm256_setzero_ps(), b0 = a0, a1 = a0, b1 = a0, a2 = a0, b2 = a0, a3 = a0, b3 = a0;
        for (int ty = 0; ty < l.h; ++ty) {
          const float* s = strip + static_cast<size_t>(y + ty) * l.stride + x;
          const float* k = weights + (static_cast<size_t>(q * l.h + ty) * l.w) * kCellGroup;
          for (int tx = 0; tx < l.w; ++tx, k += kCellGroup) {
            const __m256 lo = _mm256_loadu_ps(s + tx), hi = _mm256_loadu_ps(s + tx + 8);
            __m256 c = _mm256_broadcast_ss(k);
            a0 = _mm256_fmadd_ps(c, lo, a0);
            b0 = _mm256_fmadd_ps(c, hi, b0);
            c = _mm256_broadcast_ss(k + 1);
            a1 = _mm256_fmadd_ps(c, lo, a1);
            b1 = _mm256_fmadd_ps(c, hi, b1);
            c = _mm256_broadcast_ss(k + 2);
            a2 = _mm256_fmadd_ps(c, lo, a2);
            b2 = _mm256_fmadd_ps(c, hi, b2);
            c = _mm256_broadcast_ss(k + 3);
            a3 = _mm256_fmadd_ps(c, lo, a3);
            b3 = _mm256_fmadd_ps(c, hi, b3);
          }
        }
        float* out = corr + static_cast<size_t>(q * kCellGroup) * plane + static_cast<size_t>(y) * l.paddedCols + x;
        _mm256_storeu_ps(out, a0);
        _mm256_storeu_ps(out + 8, b0);
        _mm256_storeu_ps(out + plane, a1);
        _mm256_storeu_ps(out + plane + 8, b1);
        _mm256_storeu_ps(out + 2 * plane, a2);
        _mm256_storeu_ps(out + 2 * plane + 8, b2);
        _mm256_storeu_ps(out + 3 * plane, a3);
        _mm256_storeu_ps(out + 3 * plane + 8, b3);
      }
}

bool haveAvx2Fma() {
  static const bool have = __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0;
  return have;
}
#endif

}  // namespace

namespace {

// One score from its correlation less the window's sum times the cell's
// mean (num), and the product of the window's and the cell's spreads (t),
// as the library normalises it: 1 or -1 a little past the spread, 0 beyond.
inline float normalisedScore(double num, double t) {
  if (std::fabs(num) < t) return static_cast<float>(num / t);
  if (std::fabs(num) < t * 1.125) return num > 0 ? 1.0f : -1.0f;
  return 0.0f;
}

#ifdef TAVRIN_CELLS_AVX2
// Four scores at a time, each by the same double operations as
// normalisedScore (the quotient of a place that does not take it is
// dropped).
__attribute__((target("avx2"))) void normaliseRowAvx2(const float* sums, double back, const double* spread,
                                                      double norm, int cols, float* out) {
  const __m256d vBack = _mm256_set1_pd(back), vNorm = _mm256_set1_pd(norm), wide = _mm256_set1_pd(1.125);
  const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0), minusOne = _mm256_set1_pd(-1.0);
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
  int x = 0;
  for (; x + 4 <= cols; x += 4) {
    const __m256d num = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(sums + x)), vBack);
    const __m256d t = _mm256_mul_pd(_mm256_loadu_pd(spread + x), vNorm);
    const __m256d size = _mm256_and_pd(num, magnitude);
    const __m256d within = _mm256_cmp_pd(size, t, _CMP_LT_OQ);
    const __m256d near = _mm256_cmp_pd(size, _mm256_mul_pd(t, wide), _CMP_LT_OQ);
    const __m256d sign = _mm256_blendv_pd(minusOne, one, _mm256_cmp_pd(num, zero, _CMP_GT_OQ));
    const __m256d v = _mm256_blendv_pd(_mm256_and_pd(near, sign), _mm256_div_pd(num, t), within);
    _mm_storeu_ps(out + x, _mm256_cvtpd_ps(v));
  }
  for (; x < cols; ++x) out[x] = normalisedScore(sums[x] + back, spread[x] * norm);
}
#endif

}  // namespace

void normaliseCellRow(const float* sums, double back, const double* spread, double norm, int cols, float* out,
                      CellSums path) {
#ifdef TAVRIN_CELLS_AVX2
  if (path == CellSums::Best && haveAvx2Fma()) {
    normaliseRowAvx2(sums, back, spread, norm, cols, out);
    return;
  }
#endif
  for (int x = 0; x < cols; ++x) out[x] = normalisedScore(sums[x] + back, spread[x] * norm);
}

namespace {

// Each cell's score at every place, row by row of places: put(g, y, row)
// for every cell g and row y of places in their order, `row` the cols
// scores of that row; put(g, -1, nullptr) for a flat cell, which scores 1
// everywhere. False when the cells do not fit the strip.
template <typename Put>
bool scoreCells(const cv::Mat& strip, const std::vector<cv::Mat>& cells, CellSums sums, Layout& l, Put&& put) {
  if (strip.empty() || strip.type() != CV_32FC1 || cells.empty()) return false;
  const cv::Size size = cells.front().size();
  for (const cv::Mat& c : cells)
    if (c.type() != CV_32FC1 || c.size() != size) return false;
  if (size.height < 1 || size.width < 1 || size.height > strip.rows || size.width > strip.cols) return false;

  l.h = size.height;
  l.w = size.width;
  l.rows = strip.rows - l.h + 1;
  l.cols = strip.cols - l.w + 1;
  l.paddedCols = (l.cols + kColumnBlock - 1) / kColumnBlock * kColumnBlock;
  l.stride = l.paddedCols + l.w - 1;
  const int count = static_cast<int>(cells.size());
  l.groups = (count + kCellGroup - 1) / kCellGroup;
  l.cells = count;
  // The strip less its mean, as the cells' weights below are less theirs,
  // so that the float sums stay small; the mean times the sum of a cell's
  // rounded weights is added back to its sums.
  const float offset = static_cast<float>(cv::mean(strip)[0]);
  std::vector<float> padded(static_cast<size_t>(strip.rows) * l.stride, 0.0f);
  for (int y = 0; y < strip.rows; ++y) {
    const float* row = strip.ptr<float>(y);
    float* to = padded.data() + static_cast<size_t>(y) * l.stride;
    for (int x = 0; x < strip.cols; ++x) to[x] = row[x] - offset;
  }
  // The cells' weights about their means: the sums are then the
  // correlations less the window sums times the means, which a float sum
  // keeps to a few units of its last place where the plain correlation,
  // the larger by far, would not.
  std::vector<cv::Scalar> means(static_cast<size_t>(count)), deviations(static_cast<size_t>(count));
  std::vector<double> weightSums(static_cast<size_t>(count), 0.0);
  std::vector<float> weights(static_cast<size_t>(l.groups) * l.h * l.w * kCellGroup, 0.0f);
  for (int g = 0; g < count; ++g) {
    const cv::Mat& cell = cells[static_cast<size_t>(g)];
    cv::meanStdDev(cell, means[static_cast<size_t>(g)], deviations[static_cast<size_t>(g)]);
    const double m = means[static_cast<size_t>(g)][0];
    for (int ty = 0; ty < l.h; ++ty) {
      const float* row = cell.ptr<float>(ty);
      for (int tx = 0; tx < l.w; ++tx) {
        const float w = static_cast<float>(row[tx] - m);
        weights[((static_cast<size_t>(g / kCellGroup) * l.h + ty) * l.w + tx) * kCellGroup + g % kCellGroup] = w;
        weightSums[static_cast<size_t>(g)] += w;
      }
    }
  }
  // Every sum read below is written by the summing (each row of places and
  // padded column of each cell given): the sums are not cleared first.
  const std::unique_ptr<float[]> corr(new float[static_cast<size_t>(l.groups) * kCellGroup * l.rows * l.paddedCols]);
#ifdef TAVRIN_CELLS_AVX2
  if (sums == CellSums::Best && haveAvx2Fma())
    sumsAvx2(l, padded.data(), weights.data(), corr.get());
  else
#endif
    sumsPlain(l, padded.data(), weights.data(), corr.get());

  // Of every place, the root of the strip's sum of squares about its mean
  // (0 where the window is flat), in doubles from the integral images, as
  // the library's normalisation takes it.
  cv::Mat sum, sqsum;
  cv::integral(strip, sum, sqsum, CV_64F, CV_64F);
  const double invArea = 1.0 / (static_cast<double>(l.h) * l.w);
  std::vector<double> spread(static_cast<size_t>(l.rows) * l.cols);
  for (int y = 0; y < l.rows; ++y) {
    const double* s0 = sum.ptr<double>(y);
    const double* s1 = sum.ptr<double>(y + l.h);
    const double* q0 = sqsum.ptr<double>(y);
    const double* q1 = sqsum.ptr<double>(y + l.h);
    for (int x = 0; x < l.cols; ++x) {
      const double t = s0[x] - s0[x + l.w] - s1[x] + s1[x + l.w];
      const double mean2 = t * t * invArea;
      const double sum2 = q0[x] - q0[x + l.w] - q1[x] + q1[x + l.w];
      const double diff2 = std::max(sum2 - mean2, 0.0);
      spread[static_cast<size_t>(y) * l.cols + x] = diff2 <= std::min(0.5, 10 * FLT_EPSILON * sum2) ? 0.0 : std::sqrt(diff2);
    }
  }

  std::vector<float> row(static_cast<size_t>(l.cols));
  for (int g = 0; g < count; ++g) {
    const cv::Scalar& sdv = deviations[static_cast<size_t>(g)];
    const double norm = std::sqrt(sdv[0] * sdv[0]) / std::sqrt(invArea);
    if (sdv[0] * sdv[0] < DBL_EPSILON) {
      put(g, -1, nullptr);
      continue;
    }
    const float* c = corr.get() + static_cast<size_t>(g) * l.rows * l.paddedCols;
    const double back = static_cast<double>(offset) * weightSums[static_cast<size_t>(g)];
    for (int y = 0; y < l.rows; ++y) {
      float* out = row.data();
      const float* cy = c + static_cast<size_t>(y) * l.paddedCols;
      const double* sp = &spread[static_cast<size_t>(y) * l.cols];
      normaliseCellRow(cy, back, sp, norm, l.cols, out, sums);
      put(g, y, out);
    }
  }
  return true;
}

}  // namespace

bool matchCells(const cv::Mat& strip, const std::vector<cv::Mat>& cells, cv::Mat& maps, CellSums sums) {
  maps.release();
  Layout l;
  // The maps are made once the layout is known, before the first row.
  auto put = [&](int g, int y, const float* row) {
    if (maps.empty()) maps.create(static_cast<int>(cells.size()) * l.rows, l.cols, CV_32F);
    if (y < 0) {
      maps.rowRange(g * l.rows, (g + 1) * l.rows).setTo(1.0f);
      return;
    }
    std::copy(row, row + l.cols, maps.ptr<float>(g * l.rows + y));
  };
  return scoreCells(strip, cells, sums, l, put);
}

bool bestCellScores(const cv::Mat& strip, const std::vector<cv::Mat>& cells, std::vector<std::vector<float>>& best,
                    CellSums sums) {
  best.clear();
  Layout l;
  auto put = [&](int g, int y, const float* row) {
    if (best.empty()) best.assign(cells.size(), std::vector<float>(static_cast<size_t>(l.cols), -1.0f));
    std::vector<float>& s = best[static_cast<size_t>(g)];
    if (y < 0) {
      for (float& v : s) v = std::max(v, 1.0f);
      return;
    }
    for (int x = 0; x < l.cols; ++x)
      if (std::isfinite(row[x])) s[static_cast<size_t>(x)] = std::max(s[static_cast<size_t>(x)], row[x]);
  };
  if (scoreCells(strip, cells, sums, l, put)) return true;
  best.clear();
  return false;
}

}  // namespace mrz_detector

// A perspective warp with bilinear interpolation and a constant border, the
// library's to the last bit.
#include "common/images/perspective_warp.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

#include <opencv2/imgproc.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace common::images {
namespace {

// The library's fixed point of source places: 5 fraction bits, which index
// its interpolation table.
constexpr int kInterBits = cv::INTER_BITS;
constexpr int kTabSize = 1 << kInterBits;

// The source places of output columns x0 .. x0 + n - 1 of row y under the
// inverse map M, as the library's perspective warp makes them for a block
// of columns starting at x0: the row's start in double precision, then
// per column the denominator, the table size over it, and the two
// numerators times that, clamped to the int range and rounded to the
// nearest (even) integer; their top bits are the place, their low 5 bits
// the interpolation table index. The denominator must be finite and apart
// from 0 over the columns (the caller checks it).
void perspectivePlaces(const double (&M)[9], int y, int x0, int n, short* xy, ushort* alpha) {
  const double X0 = M[0] * x0 + M[1] * y + M[2];
  const double Y0 = M[3] * x0 + M[4] * y + M[5];
  const double W0 = M[6] * x0 + M[7] * y + M[8];
  int i = 0;
#if defined(__SSE2__)
  const __m128d m0 = _mm_set1_pd(M[0]), m3 = _mm_set1_pd(M[3]), m6 = _mm_set1_pd(M[6]);
  const __m128d x0v = _mm_set1_pd(X0), y0v = _mm_set1_pd(Y0), w0v = _mm_set1_pd(W0);
  const __m128d lo = _mm_set1_pd(static_cast<double>(INT_MIN)), hi = _mm_set1_pd(static_cast<double>(INT_MAX));
  const __m128d tab = _mm_set1_pd(static_cast<double>(kTabSize)), two = _mm_set1_pd(2.0);
  const __m128i low = _mm_set1_epi32(kTabSize - 1), zero = _mm_setzero_si128();
  __m128d col = _mm_set_pd(1.0, 0.0);
  for (; i + 4 <= n; i += 4) {
    __m128i X[2], Y[2];
    for (int k = 0; k < 2; ++k) {
      const __m128d w = _mm_div_pd(tab, _mm_add_pd(w0v, _mm_mul_pd(m6, col)));
      const __m128d fx = _mm_mul_pd(_mm_add_pd(x0v, _mm_mul_pd(m0, col)), w);
      const __m128d fy = _mm_mul_pd(_mm_add_pd(y0v, _mm_mul_pd(m3, col)), w);
      // Rounded by the current (nearest, even) mode, as cvRound rounds.
      X[k] = _mm_cvtpd_epi32(_mm_min_pd(hi, _mm_max_pd(lo, fx)));
      Y[k] = _mm_cvtpd_epi32(_mm_min_pd(hi, _mm_max_pd(lo, fy)));
      col = _mm_add_pd(col, two);
    }
    const __m128i Xi = _mm_unpacklo_epi64(X[0], X[1]), Yi = _mm_unpacklo_epi64(Y[0], Y[1]);
    // The places saturated to shorts, as saturate_cast<short> does.
    const __m128i xs = _mm_packs_epi32(_mm_srai_epi32(Xi, kInterBits), zero);
    const __m128i ys = _mm_packs_epi32(_mm_srai_epi32(Yi, kInterBits), zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(xy + 2 * i), _mm_unpacklo_epi16(xs, ys));
    const __m128i a = _mm_add_epi32(_mm_slli_epi32(_mm_and_si128(Yi, low), kInterBits), _mm_and_si128(Xi, low));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(alpha + i), _mm_packs_epi32(a, zero));
  }
#endif
  for (; i < n; ++i) {
    const double w = kTabSize / (W0 + M[6] * i);
    const double fx = std::max(static_cast<double>(INT_MIN), std::min(static_cast<double>(INT_MAX), (X0 + M[0] * i) * w));
    const double fy = std::max(static_cast<double>(INT_MIN), std::min(static_cast<double>(INT_MAX), (Y0 + M[3] * i) * w));
    const int X = cvRound(fx), Y = cvRound(fy);
    xy[2 * i] = cv::saturate_cast<short>(X >> kInterBits);
    xy[2 * i + 1] = cv::saturate_cast<short>(Y >> kInterBits);
    alpha[i] = static_cast<ushort>((Y & (kTabSize - 1)) * kTabSize + (X & (kTabSize - 1)));
  }
}

bool sharesBytes(const cv::Mat& a, const cv::Mat& b) {
  if (a.empty() || b.empty()) return false;
  return a.datastart < b.dataend && b.datastart < a.dataend;
}

}  // namespace

void WarpPerspectiveLinear(const cv::Mat& source, cv::Mat& out, const cv::Mat& homography, cv::Size size,
                           const cv::Scalar& borderValue) {
  const auto library = [&] {
    cv::warpPerspective(source, out, homography, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, borderValue);
  };
  if (source.empty() || size.width <= 0 || size.height <= 0 || homography.rows != 3 || homography.cols != 3 ||
      (homography.type() != CV_32F && homography.type() != CV_64F) || source.dims != 2 ||
      size.width >= SHRT_MAX || size.height >= SHRT_MAX) {
    library();
    return;
  }
  // The matrix as the library inverts it.
  double M[9];
  cv::Mat matrix(3, 3, CV_64F, M);
  homography.convertTo(matrix, matrix.type());
  cv::invert(matrix, matrix);
  // The denominator is linear over the output: well apart from 0 with one
  // sign at the four corners, it is so everywhere, and every place is a
  // finite number (as the library's, which treats a 0 or a not-a-number
  // apart).
  bool finite = true;
  for (double m : M) finite = finite && std::isfinite(m);
  double least = DBL_MAX, most = -DBL_MAX;
  const double scale = std::fabs(M[6]) * size.width + std::fabs(M[7]) * size.height + std::fabs(M[8]);
  for (int cy : {0, size.height - 1})
    for (int cx : {0, size.width - 1}) {
      const double w = M[6] * cx + M[7] * cy + M[8];
      least = std::min(least, w);
      most = std::max(most, w);
    }
  const double margin = 1e-6 * scale;
  if (!finite || !std::isfinite(scale) || !(least > margin || most < -margin)) {
    library();
    return;
  }
  cv::Mat target;
  cv::Mat& dst = sharesBytes(out, source) ? target : out;
  dst.create(size, source.type());
  // The library's tiling: blocks of at most 32 x 32 pixels, at most 16 rows
  // high; each block's rows start from the block's first column.
  const int blockRows = std::min(16, size.height);
  const int blockCols = std::min(32 * 32 / blockRows, size.width);
  // A few rows of places at a time, the remap's work for each call well
  // below the size it would split.
  const int rows = std::clamp(16384 / size.width, 1, size.height);
  cv::Mat xy(rows, size.width, CV_16SC2), alpha(rows, size.width, CV_16UC1);
  for (int y = 0; y < size.height; y += rows) {
    const int n = std::min(rows, size.height - y);
    for (int r = 0; r < n; ++r) {
      short* p = xy.ptr<short>(r);
      ushort* a = alpha.ptr<ushort>(r);
      for (int x = 0; x < size.width; x += blockCols)
        perspectivePlaces(M, y + r, x, std::min(blockCols, size.width - x), p + 2 * x, a + x);
    }
    cv::Mat part = dst.rowRange(y, y + n);
    cv::remap(source, part, xy.rowRange(0, n), alpha.rowRange(0, n), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
              borderValue);
  }
  if (&dst == &target) out = target;
}

}  // namespace common::images

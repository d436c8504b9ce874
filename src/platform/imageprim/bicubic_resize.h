// Bicubic resizes of 8-bit grey images made as cv::resize makes them, pixel
// for pixel, in fewer steps; shared by the image primitives and the
// readers that resize such images themselves.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TAVRIN_IMAGEPRIM_AVX2 1
#include <immintrin.h>
#endif

#include <opencv2/core.hpp>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

namespace tavrin::imageprim {
namespace detail {

// The taps of a bicubic resize along one axis, as cv::resize places them:
// the scale in double precision, each output's place in single precision,
// its four neighbours from the one before it, and their weights (the cubic
// kernel, a = -0.75) in 1/2048, rounded half to even.
struct CubicTaps {
  std::vector<int> first;         // the neighbour before the place (may lie outside)
  std::vector<int16_t> weights;  // four per output
};

inline void cubicTaps(int from, int to, CubicTaps& taps) {
  taps.first.resize(size_t(to));
  taps.weights.resize(size_t(to) * 4);
  const double scale = 1.0 / (double(to) / double(from));
  for (int i = 0; i < to; ++i) {
    float f = float((i + 0.5) * scale - 0.5);
    const int s = cvFloor(f);
    f -= float(s);
    const float a = -0.75f;
    float c[4];
    c[0] = ((a * (f + 1) - 5 * a) * (f + 1) + 8 * a) * (f + 1) - 4 * a;
    c[1] = ((a + 2) * f - (a + 3)) * f * f + 1;
    c[2] = ((a + 2) * (1 - f) - (a + 3)) * (1 - f) * (1 - f) + 1;
    c[3] = 1.f - c[0] - c[1] - c[2];
    taps.first[size_t(i)] = s - 1;
    for (int k = 0; k < 4; ++k) taps.weights[size_t(i) * 4 + size_t(k)] = cv::saturate_cast<int16_t>(c[k] * 2048);
  }
}

// One source row weighted along the row: the four neighbours of each
// output column (held to the row) times their weights, in whole numbers.
inline void cubicAlongRow(const uint8_t* row, int width, const CubicTaps& taps, int32_t* out) {
  const int n = int(taps.first.size());
  const int* first = taps.first.data();
  const int16_t* w = taps.weights.data();
  int x = 0;
  const auto held = [&](int i) {
    int sum = 0;
    for (int k = 0; k < 4; ++k) sum += row[std::clamp(first[i] + k, 0, width - 1)] * w[4 * i + k];
    return sum;
  };
  // The columns whose neighbours start before the row.
  for (; x < n && first[x] < 0; ++x) out[x] = held(x);
  // Inside the row: four outputs at a time, each output's four neighbours
  // read as one word and weighted in pairs.
  int inside = n;
  while (inside > x && first[inside - 1] + 4 > width) --inside;
  for (; x + 4 <= inside; x += 4) {
    uint32_t words[4];
    for (int j = 0; j < 4; ++j) std::memcpy(&words[j], row + first[x + j], 4);
    cv::v_uint16x8 low, high;
    cv::v_expand(cv::v_reinterpret_as_u8(cv::v_uint32x4(words[0], words[1], words[2], words[3])), low, high);
    const cv::v_int32x4 a = cv::v_dotprod(cv::v_reinterpret_as_s16(low), cv::v_load(w + 4 * x));
    const cv::v_int32x4 b = cv::v_dotprod(cv::v_reinterpret_as_s16(high), cv::v_load(w + 4 * x + 8));
    // a = (x: two halves, x + 1: two halves), b likewise for x + 2 and x + 3.
    cv::v_int32x4 ab0, ab1, even, odd;
    cv::v_zip(a, b, ab0, ab1);
    cv::v_zip(ab0, ab1, even, odd);
    cv::v_store(out + x, even + odd);
  }
  for (; x < inside; ++x) {
    const uint8_t* p = row + first[x];
    const int16_t* k = w + 4 * x;
    out[x] = p[0] * k[0] + p[1] * k[1] + p[2] * k[2] + p[3] * k[3];
  }
  for (; x < n; ++x) out[x] = held(x);
}

#if TAVRIN_IMAGEPRIM_AVX2
// Four outputs' neighbours (four bytes each, read as one word) widened to
// 16 bits and weighted in pairs.
__attribute__((target("avx2"))) inline __m256i cubicPairsAvx2(const uint8_t* row, const int* first,
                                                              const int16_t* w) {
  uint32_t words[4];
  for (int j = 0; j < 4; ++j) std::memcpy(&words[j], row + first[j], 4);
  const __m128i packed = _mm_set_epi32(int(words[3]), int(words[2]), int(words[1]), int(words[0]));
  return _mm256_madd_epi16(_mm256_cvtepu8_epi16(packed), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w)));
}

// The same with 256-bit vectors inside the row, eight outputs at a time.
__attribute__((target("avx2"))) inline void cubicAlongRowAvx2(const uint8_t* row, int width, const CubicTaps& taps,
                                                              int32_t* out) {
  const int n = int(taps.first.size());
  const int* first = taps.first.data();
  const int16_t* w = taps.weights.data();
  int x = 0;
  const auto held = [&](int i) {
    int sum = 0;
    for (int k = 0; k < 4; ++k) sum += row[std::clamp(first[i] + k, 0, width - 1)] * w[4 * i + k];
    return sum;
  };
  for (; x < n && first[x] < 0; ++x) out[x] = held(x);
  int inside = n;
  while (inside > x && first[inside - 1] + 4 > width) --inside;
  for (; x + 8 <= inside; x += 8) {
    // Pair sums of outputs x..x + 3 and x + 4..x + 7; added pairwise they
    // come out as x, x + 1, x + 4, x + 5 | x + 2, x + 3, x + 6, x + 7.
    const __m256i a = cubicPairsAvx2(row, first + x, w + 4 * x);
    const __m256i b = cubicPairsAvx2(row, first + x + 4, w + 4 * x + 16);
    const __m256i sums = _mm256_permute4x64_epi64(_mm256_hadd_epi32(a, b), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), sums);
  }
  for (; x < inside; ++x) {
    const uint8_t* p = row + first[x];
    const int16_t* k = w + 4 * x;
    out[x] = p[0] * k[0] + p[1] * k[1] + p[2] * k[2] + p[3] * k[3];
  }
  for (; x < n; ++x) out[x] = held(x);
}

#endif

// Four weighted rows into one output row, as cv::resize puts them together:
// eight columns at a time in single precision (the weights in 1/2048^2,
// each product and sum rounded, rounded half to even at the end), the last
// columns in whole numbers.
inline void cubicAcrossRows(const int32_t* const* rows, const int16_t* beta, int width, uint8_t* out) {
  const int32_t *r0 = rows[0], *r1 = rows[1], *r2 = rows[2], *r3 = rows[3];
  const float scale = 1.f / (2048 * 2048);
  const cv::v_float32x4 b0 = cv::v_setall_f32(beta[0] * scale), b1 = cv::v_setall_f32(beta[1] * scale),
                        b2 = cv::v_setall_f32(beta[2] * scale), b3 = cv::v_setall_f32(beta[3] * scale);
  const auto four = [&](int at) {
    const cv::v_float32x4 inner = cv::v_cvt_f32(cv::v_load(r3 + at)) * b3;
    const cv::v_float32x4 third = cv::v_cvt_f32(cv::v_load(r2 + at)) * b2 + inner;
    const cv::v_float32x4 second = cv::v_cvt_f32(cv::v_load(r1 + at)) * b1 + third;
    return cv::v_round(cv::v_cvt_f32(cv::v_load(r0 + at)) * b0 + second);
  };
  int x = 0;
  for (; x + 8 <= width; x += 8) cv::v_pack_u_store(out + x, cv::v_pack(four(x), four(x + 4)));
  for (; x < width; ++x) {
    const int v = (r0[x] * beta[0] + r1[x] * beta[1] + r2[x] * beta[2] + r3[x] * beta[3] + (1 << 21)) >> 22;
    out[x] = cv::saturate_cast<uint8_t>(v);
  }
}

#if TAVRIN_IMAGEPRIM_AVX2
// Eight weighted columns of four rows put together as below, rounded to
// whole numbers.
__attribute__((target("avx2"))) inline __m256i cubicEightAvx2(const int32_t* r0, const int32_t* r1,
                                                              const int32_t* r2, const int32_t* r3, __m256 b0,
                                                              __m256 b1, __m256 b2, __m256 b3) {
  const __m256 inner = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r3))), b3);
  const __m256 third = _mm256_add_ps(
      _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r2))), b2), inner);
  const __m256 second = _mm256_add_ps(
      _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r1))), b1), third);
  return _mm256_cvtps_epi32(_mm256_add_ps(
      _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0))), b0), second));
}

// The same with 256-bit vectors, sixteen columns at a time: the same single
// precision products and sums in the same order (no fused multiply-add).
__attribute__((target("avx2"))) inline void cubicAcrossRowsAvx2(const int32_t* const* rows, const int16_t* beta,
                                                                int width, uint8_t* out) {
  const int32_t *r0 = rows[0], *r1 = rows[1], *r2 = rows[2], *r3 = rows[3];
  const float scale = 1.f / (2048 * 2048);
  const __m256 b0 = _mm256_set1_ps(beta[0] * scale), b1 = _mm256_set1_ps(beta[1] * scale),
               b2 = _mm256_set1_ps(beta[2] * scale), b3 = _mm256_set1_ps(beta[3] * scale);
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m256i low = cubicEightAvx2(r0 + x, r1 + x, r2 + x, r3 + x, b0, b1, b2, b3);
    const __m256i high = cubicEightAvx2(r0 + x + 8, r1 + x + 8, r2 + x + 8, r3 + x + 8, b0, b1, b2, b3);
    // Saturated to 16 bits, then to bytes, in column order.
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(low, high), 0xD8);
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm256_castsi256_si128(bytes));
  }
  if (x < width) {
    const int32_t* rest[4] = {r0 + x, r1 + x, r2 + x, r3 + x};
    cubicAcrossRows(rest, beta, width - x, out + x);
  }
}

#endif

// True when the processor runs the 256-bit integer instructions.
inline bool cubicAvx2() {
#if TAVRIN_IMAGEPRIM_AVX2
  static const bool have = __builtin_cpu_supports("avx2") != 0;
  return have;
#else
  return false;
#endif
}

// The taps of the last few sizes resized along an axis, kept per thread: the
// readers resize many bands of one width to one width in a row.
inline const CubicTaps& cachedCubicTaps(int from, int to) {
  struct Held {
    int from = -1, to = -1;
    CubicTaps taps;
  };
  thread_local std::array<Held, 4> held;
  thread_local size_t next = 0;
  // A new size takes the place after the one used last, so the second axis
  // of a resize never takes the first one's place.
  for (size_t i = 0; i < held.size(); ++i)
    if (held[i].from == from && held[i].to == to) {
      next = (i + 1) % held.size();
      return held[i].taps;
    }
  Held& h = held[next];
  next = (next + 1) % held.size();
  cubicTaps(from, to, h.taps);
  h.from = from;
  h.to = to;
  return h.taps;
}

inline void resizeBicubicGrey8(const cv::Mat& source, cv::Mat& destination, cv::Size size) {
  const CubicTaps& across = cachedCubicTaps(source.cols, size.width);
  const CubicTaps& down = cachedCubicTaps(source.rows, size.height);
  destination.create(size, CV_8UC1);
  // The weighted source rows in a ring of four, each made once when first
  // needed (the source rows needed only grow with the output row).
  std::vector<int32_t> ring(size_t(size.width) * 4);
  int held[4] = {-1, -1, -1, -1};
  const int32_t* rows[4];
  [[maybe_unused]] const bool wide = cubicAvx2();
  for (int y = 0; y < size.height; ++y) {
    for (int k = 0; k < 4; ++k) {
      const int sy = std::clamp(down.first[size_t(y)] + k, 0, source.rows - 1);
      int32_t* slot = ring.data() + size_t(sy & 3) * size_t(size.width);
      if (held[sy & 3] != sy) {
#if TAVRIN_IMAGEPRIM_AVX2
        if (wide) cubicAlongRowAvx2(source.ptr<uint8_t>(sy), source.cols, across, slot);
        else
#endif
          cubicAlongRow(source.ptr<uint8_t>(sy), source.cols, across, slot);
        held[sy & 3] = sy;
      }
      rows[k] = slot;
    }
#if TAVRIN_IMAGEPRIM_AVX2
    if (wide) cubicAcrossRowsAvx2(rows, down.weights.data() + size_t(y) * 4, size.width, destination.ptr<uint8_t>(y));
    else
#endif
      cubicAcrossRows(rows, down.weights.data() + size_t(y) * 4, size.width, destination.ptr<uint8_t>(y));
  }
}

}  // namespace detail

// Bicubic resize (cv::INTER_CUBIC) of the source to `size`: the same pixels
// as cv::resize makes, 8-bit grey images made faster (a destination of the
// size and type already keeps its memory, a view is written in place).
// Other images, and what cv::resize refuses, go to cv::resize itself.
inline void ResizeBicubic(const cv::Mat& source, cv::Mat& destination, cv::Size size) {
  const cv::Mat src = source;  // kept alive should the destination be the source
  // 8-bit grey images of some size go the quick way; the rest, and a
  // destination that shares pixels with the source, the library's.
  const bool own = src.type() == CV_8UC1 && !src.empty() && size.width > 0 && size.height > 0 &&
                   src.cols < (1 << 20) && src.rows < (1 << 20) && size != src.size();
  if (!own) {
    cv::resize(src, destination, size, 0, 0, cv::INTER_CUBIC);
    return;
  }
  const bool shared = destination.data != nullptr && src.datastart < destination.dataend &&
                      destination.datastart < src.dataend;
  if (destination.size() == size && destination.type() == CV_8UC1 && shared) {
    cv::Mat fresh;
    detail::resizeBicubicGrey8(src, fresh, size);
    fresh.copyTo(destination);
    return;
  }
  detail::resizeBicubicGrey8(src, destination, size);
}

}  // namespace tavrin::imageprim

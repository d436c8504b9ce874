// Turns, mirrors and byte shifts of bitmap rows.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#define TAVRIN_TURN_SHUFFLES 1
#endif

#include "common/images/dib.h"
#include "common/images/dib_mat.h"
#include "common/images/raw_image_geometry.h"

namespace {

enum class Turn { None, Copy, Quarter, Half, ThreeQuarter };

// Whole degrees from tenths, toward zero.
Turn ClassifyTurn(int32_t angle_tenths) {
  switch (angle_tenths / 10) {
    case 0:
    case 360: return Turn::Copy;
    case 90:
    case -270: return Turn::Quarter;
    case 180:
    case -180: return Turn::Half;
    case 270:
    case -90: return Turn::ThreeQuarter;
    default: return Turn::None;
  }
}

bool IsMatDepth(int bpp) { return bpp == 8 || bpp == 24 || bpp == 32; }

// One pixel of N bytes.
template <size_t N>
inline void CopyPixel(uint8_t* out, const uint8_t* in) {
  std::memcpy(out, in, N);
}

#if CV_SIMD128
// One round of interleaving row i with row i + 8 (rows 2i and 2i + 1 of
// `out`): it moves the row index's top bit to the bottom of the column index.
inline void ZipRows16(const cv::v_uint8x16 (&in)[16], cv::v_uint8x16 (&out)[16]) {
  for (int i = 0; i < 8; ++i) cv::v_zip(in[i], in[i + 8], out[2 * i], out[2 * i + 1]);
}

// Sixteen rows of sixteen bytes turned into the sixteen columns, in place:
// four rounds, from one set of registers to the other and back.
inline void TransposeBytes16(cv::v_uint8x16 (&v)[16]) {
  cv::v_uint8x16 t[16];
  ZipRows16(v, t);
  ZipRows16(t, v);
  ZipRows16(v, t);
  ZipRows16(t, v);
}
#endif

// A block of B x B output pixels at `out` (output rows one `dstStep` apart)
// in vector registers. Output column j comes from the B source pixels that
// start at `in[j]`, in memory order; output row k takes the k-th of them
// when `forward` (the clockwise turn), and row B - 1 - k otherwise. B is 0
// for a pixel size without such a block: its tiles are copied pixel by pixel.
template <size_t N>
struct TurnBlock {
  static constexpr int B = 0;
  static void Turn(uint8_t*, ptrdiff_t, const uint8_t* const*, bool) {}
};

#if CV_SIMD128
template <>
struct TurnBlock<1> {
  static constexpr int B = 16;
  static void Turn(uint8_t* out, ptrdiff_t dstStep, const uint8_t* const* in, bool forward) {
    cv::v_uint8x16 v[16];
    for (int j = 0; j < 16; ++j) v[j] = cv::v_load(in[j]);
    TransposeBytes16(v);
    for (int k = 0; k < 16; ++k) cv::v_store(out + dstStep * (forward ? k : 15 - k), v[k]);
  }
};

template <>
struct TurnBlock<3> {
  static constexpr int B = 16;
  static void Turn(uint8_t* out, ptrdiff_t dstStep, const uint8_t* const* in, bool forward) {
    // The pixels' first, second and third bytes apart, each turned as the
    // bytes of one-byte pixels are, then put together again.
    cv::v_uint8x16 a[16], b[16], c[16];
    for (int j = 0; j < 16; ++j) cv::v_load_deinterleave(in[j], a[j], b[j], c[j]);
    TransposeBytes16(a);
    TransposeBytes16(b);
    TransposeBytes16(c);
    for (int k = 0; k < 16; ++k)
      cv::v_store_interleave(out + dstStep * (forward ? k : 15 - k), a[k], b[k], c[k]);
  }
};

template <>
struct TurnBlock<4> {
  static constexpr int B = 4;
  static void Turn(uint8_t* out, ptrdiff_t dstStep, const uint8_t* const* in, bool forward) {
    const cv::v_uint32x4 v0 = cv::v_reinterpret_as_u32(cv::v_load(in[0]));
    const cv::v_uint32x4 v1 = cv::v_reinterpret_as_u32(cv::v_load(in[1]));
    const cv::v_uint32x4 v2 = cv::v_reinterpret_as_u32(cv::v_load(in[2]));
    const cv::v_uint32x4 v3 = cv::v_reinterpret_as_u32(cv::v_load(in[3]));
    cv::v_uint32x4 t[4];
    cv::v_transpose4x4(v0, v1, v2, v3, t[0], t[1], t[2], t[3]);
    for (int k = 0; k < 4; ++k) cv::v_store(out + dstStep * (forward ? k : 3 - k), cv::v_reinterpret_as_u8(t[k]));
  }
};
#endif

#if TAVRIN_TURN_SHUFFLES
// The block of three-byte pixels as TurnBlock<3> turns it, with the byte
// shuffles of SSSE3 (chosen at run time, where the processor has them) for
// the split into planes and the join: pixel for pixel the same moves.
struct ShuffleTurnBlock3 {
  static constexpr int B = 16;

  // The shuffle index that takes byte `from` of the 48 out of register
  // `reg`: its place in that register, or 0x80 (a zero) when it lies in
  // another register.
  static constexpr char Pick(int from, int reg) {
    return static_cast<char>(from / 16 == reg ? from % 16 : 0x80);
  }
  // Plane `plane`'s lane i is byte 3i + plane of the pixels' 48 bytes.
  static __m128i SplitMask(int plane, int reg) {
    alignas(16) char m[16];
    for (int i = 0; i < 16; ++i) m[i] = Pick(3 * i + plane, reg);
    return _mm_load_si128(reinterpret_cast<const __m128i*>(m));
  }
  // Byte j of the 48 joined ones, in register `reg`, is lane (16 reg + j) / 3
  // of plane (16 reg + j) % 3; the mask picks those of plane `plane`.
  static __m128i JoinMask(int plane, int reg) {
    alignas(16) char m[16];
    for (int j = 0; j < 16; ++j) {
      const int b = 16 * reg + j;
      m[j] = static_cast<char>(b % 3 == plane ? b / 3 : 0x80);
    }
    return _mm_load_si128(reinterpret_cast<const __m128i*>(m));
  }

  struct Masks {
    __m128i split[3][3], join[3][3];
  };

  __attribute__((target("ssse3"))) static void Zip(const __m128i (&in)[16], __m128i (&out)[16]) {
    for (int i = 0; i < 8; ++i) {
      out[2 * i] = _mm_unpacklo_epi8(in[i], in[i + 8]);
      out[2 * i + 1] = _mm_unpackhi_epi8(in[i], in[i + 8]);
    }
  }
  __attribute__((target("ssse3"))) static void Transpose(__m128i (&v)[16]) {
    __m128i t[16];
    Zip(v, t);
    Zip(t, v);
    Zip(v, t);
    Zip(t, v);
  }

  // The blocks write the grey of the pixels they turn too (TurnWithGrey).
  static constexpr bool kTurnsGrey = true;

  // The grey of sixteen pixels from their blue, green and red planes, the
  // value cv::cvtColor gives an eight-bit blue-green-red pixel:
  // (3735 blue + 19235 green + 9798 red + 2^14) >> 15, in 32-bit sums of
  // 16-bit products (the largest sum, 255 * 32768 + 16384, fits).
  __attribute__((target("ssse3"))) static __m128i Grey(__m128i b, __m128i g, __m128i r) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi16(1);
    // 16-bit lanes: blue's weight under green's, red's under the rounding's.
    const __m128i blueGreen = _mm_set1_epi32((19235 << 16) | 3735);
    const __m128i redRound = _mm_set1_epi32((16384 << 16) | 9798);
    const auto half = [&](__m128i b16, __m128i g16, __m128i r16) {
      const __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(b16, g16), blueGreen),
                                       _mm_madd_epi16(_mm_unpacklo_epi16(r16, one), redRound));
      const __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(b16, g16), blueGreen),
                                       _mm_madd_epi16(_mm_unpackhi_epi16(r16, one), redRound));
      return _mm_packs_epi32(_mm_srli_epi32(lo, 15), _mm_srli_epi32(hi, 15));
    };
    const __m128i low = half(_mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(g, zero), _mm_unpacklo_epi8(r, zero));
    const __m128i high = half(_mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(g, zero), _mm_unpackhi_epi8(r, zero));
    return _mm_packus_epi16(low, high);
  }

  __attribute__((target("ssse3"), noinline)) static void Turn(uint8_t* out, ptrdiff_t dstStep,
                                                               const uint8_t* const* in, bool forward) {
    TurnInto<false>(out, dstStep, in, forward, nullptr, 0);
  }

  // The turn, and the grey of each output row's sixteen pixels into the
  // row of `grey` (rows `greyStep` apart) that matches it.
  __attribute__((target("ssse3"), noinline)) static void TurnWithGrey(uint8_t* out, ptrdiff_t dstStep,
                                                                       const uint8_t* const* in, bool forward,
                                                                       uint8_t* grey, ptrdiff_t greyStep) {
    TurnInto<true>(out, dstStep, in, forward, grey, greyStep);
  }

  template <bool kGrey>
  __attribute__((target("ssse3"), always_inline)) static inline void TurnInto(uint8_t* out, ptrdiff_t dstStep,
                                                                              const uint8_t* const* in, bool forward,
                                                                              uint8_t* grey, ptrdiff_t greyStep) {
    static const Masks masks = [] {
      Masks k;
      for (int p = 0; p < 3; ++p)
        for (int r = 0; r < 3; ++r) {
          k.split[p][r] = SplitMask(p, r);
          k.join[p][r] = JoinMask(p, r);
        }
      return k;
    }();
    __m128i planes[3][16];
    for (int j = 0; j < 16; ++j) {
      const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[j]));
      const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[j] + 16));
      const __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[j] + 32));
      for (int p = 0; p < 3; ++p)
        planes[p][j] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(x0, masks.split[p][0]),
                                                 _mm_shuffle_epi8(x1, masks.split[p][1])),
                                    _mm_shuffle_epi8(x2, masks.split[p][2]));
    }
    for (auto& plane : planes) Transpose(plane);
    for (int k = 0; k < 16; ++k) {
      const int place = forward ? k : 15 - k;
      uint8_t* row = out + dstStep * place;
      if constexpr (kGrey)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(grey + greyStep * place),
                         Grey(planes[0][k], planes[1][k], planes[2][k]));
      for (int r = 0; r < 3; ++r) {
        const __m128i joined = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(planes[0][k], masks.join[0][r]),
                                                         _mm_shuffle_epi8(planes[1][k], masks.join[1][r])),
                                            _mm_shuffle_epi8(planes[2][k], masks.join[2][r]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 16 * r), joined);
      }
    }
  }
};

std::atomic<bool> g_plainTurns{false};

bool UseShuffleTurns() {
  static const bool have = __builtin_cpu_supports("ssse3") != 0;
  return have && !g_plainTurns.load(std::memory_order_relaxed);
}
#endif

// A quarter turn of `src` into `dst` (its size turned), pixel for pixel what
// cv::rotate gives: clockwise dst(r, c) = src(rows - 1 - c, r), counter-
// clockwise dst(r, c) = src(c, cols - 1 - r). Done in square tiles, so that
// the rows read and the rows written both stay in the cache. Along an output
// row the source pixel moves by one source row (up clockwise, down counter-
// clockwise). A tile is turned in whole blocks of B x B pixels in vector
// registers; what is left of it at the image's right and bottom edges pixel
// by pixel, four output rows at once, their pixels side by side in one
// source row, so that each source row is walked once per tile. With `grey`
// (three-byte pixels only) each band of a tile's height of output rows is
// made grey into it (cv::cvtColor, blue-green-red to grey) as soon as it is
// turned, while its bytes are still in the caches.
//
// A block kind that makes grey as it turns (kTurnsGrey) writes the grey of
// its pixels itself; only the pixels no block covers are then made grey
// afterwards, the same way.
template <class Block>
constexpr bool TurnsGrey() {
  if constexpr (requires { Block::kTurnsGrey; })
    return Block::kTurnsGrey;
  else
    return false;
}

template <size_t N, class Block = TurnBlock<N>>
void QuarterTurnTiles(const cv::Mat& src, cv::Mat& dst, bool clockwise, cv::Mat* grey = nullptr) {
  constexpr int kTile = 64;
  constexpr int B = Block::B;
  constexpr bool kBlockGrey = B > 0 && TurnsGrey<Block>();
  static_assert(B == 0 || kTile % B == 0, "blocks fill a tile");
  const int rows = dst.rows, cols = dst.cols;
  const ptrdiff_t srcStep = static_cast<ptrdiff_t>(src.step[0]);
  const ptrdiff_t dstStep = static_cast<ptrdiff_t>(dst.step[0]);
  // The source pixel of dst(r, 0) and the move to that of dst(r, c + 1); the
  // pixel of dst(r + 1, c) lies `across` bytes from that of dst(r, c).
  const uint8_t* origin = clockwise ? src.ptr<uint8_t>(src.rows - 1) : src.ptr<uint8_t>(0) + N * (src.cols - 1);
  const ptrdiff_t along = clockwise ? -srcStep : srcStep;
  const ptrdiff_t across = clockwise ? static_cast<ptrdiff_t>(N) : -static_cast<ptrdiff_t>(N);
  // A block's B source pixels in a row start at the pixel of its first
  // output row (clockwise) or at that of its last.
  const ptrdiff_t blockStart = clockwise ? 0 : -static_cast<ptrdiff_t>(N) * (B > 0 ? B - 1 : 0);
  for (int r0 = 0; r0 < rows; r0 += kTile) {
    const int r1 = std::min(rows, r0 + kTile);
    for (int c0 = 0; c0 < cols; c0 += kTile) {
      const int c1 = std::min(cols, c0 + kTile);
      int r = r0;
      if constexpr (B > 0) {
        for (; r + B <= r1; r += B) {
          uint8_t* out = dst.ptr<uint8_t>(r);
          const uint8_t* first = origin + across * r;
          int c = c0;
          for (; c + B <= c1; c += B) {
            const uint8_t* starts[B];
            for (int j = 0; j < B; ++j) starts[j] = first + blockStart + along * (c + j);
            // The bytes the block at this place of the next tile along the
            // row will read and write, asked for now: the source rows lie
            // far apart and the output rows too, which no prefetcher of the
            // processor follows. (Hints only: the bytes are the same.)
            if (c + kTile + B <= cols) {
              for (int j = 0; j < B; ++j) {
                const uint8_t* next = starts[j] + along * kTile;
                __builtin_prefetch(next);
                __builtin_prefetch(next + N * B - 1);
              }
              for (int k = 0; k < B; ++k) {
                const uint8_t* next = out + N * (c + kTile) + dstStep * k;
                __builtin_prefetch(next, 1);
                __builtin_prefetch(next + N * B - 1, 1);
              }
            }
            if constexpr (kBlockGrey) {
              if (grey != nullptr) {
                Block::TurnWithGrey(out + N * c, dstStep, starts, clockwise, grey->ptr<uint8_t>(r) + c,
                                    static_cast<ptrdiff_t>(grey->step[0]));
                continue;
              }
            }
            Block::Turn(out + N * c, dstStep, starts, clockwise);
          }
          // The columns right of the last whole block.
          for (; c < c1; ++c) {
            const uint8_t* in = first + along * c;
            for (int k = 0; k < B; ++k) CopyPixel<N>(out + dstStep * k + N * c, in + across * k);
          }
        }
      }
      for (; r + 4 <= r1; r += 4) {
        uint8_t* out = dst.ptr<uint8_t>(r) + N * c0;
        const uint8_t* in = origin + across * r + along * c0;
        for (int c = c0; c < c1; ++c, out += N, in += along) {
          CopyPixel<N>(out, in);
          CopyPixel<N>(out + dstStep, in + across);
          CopyPixel<N>(out + 2 * dstStep, in + 2 * across);
          CopyPixel<N>(out + 3 * dstStep, in + 3 * across);
        }
      }
      for (; r < r1; ++r) {
        uint8_t* out = dst.ptr<uint8_t>(r) + N * c0;
        const uint8_t* in = origin + across * r + along * c0;
        for (int c = c0; c < c1; ++c, out += N, in += along) CopyPixel<N>(out, in);
      }
    }
    if (grey != nullptr) {
      // The rows and columns of the band the blocks turned (each tile but
      // the last along the row is filled with blocks), whose grey they wrote.
      int blockRows = 0, blockCols = 0;
      if constexpr (kBlockGrey) {
        blockRows = (r1 - r0) / B * B;
        blockCols = cols / B * B;
      }
      const auto makeGrey = [&](int top, int bottom, int left, int right) {
        if (top >= bottom || left >= right) return;
        cv::Mat part = dst(cv::Range(top, bottom), cv::Range(left, right));
        cv::Mat greyPart = (*grey)(cv::Range(top, bottom), cv::Range(left, right));
        cv::cvtColor(part, greyPart, cv::COLOR_BGR2GRAY);
      };
      if (blockCols == 0) blockRows = 0;
      makeGrey(r0, r0 + blockRows, blockCols, cols);
      makeGrey(r0 + blockRows, r1, 0, cols);
    }
  }
}

}  // namespace

namespace common::images {

bool QuarterTurnInto(const cv::Mat& src, cv::Mat& dst, bool clockwise) {
  if (src.empty() || src.dims != 2 || dst.dims != 2 || src.depth() != CV_8U) return false;
  if (dst.rows != src.cols || dst.cols != src.rows || dst.type() != src.type()) return false;
  // Distinct buffers only: the turn reads pixels it would have overwritten.
  const uint8_t* srcEnd = src.ptr<uint8_t>(src.rows - 1) + src.elemSize() * src.cols;
  const uint8_t* dstEnd = dst.ptr<uint8_t>(dst.rows - 1) + dst.elemSize() * dst.cols;
  if (src.ptr<uint8_t>(0) < dstEnd && dst.ptr<uint8_t>(0) < srcEnd) return false;
  switch (src.elemSize()) {
    case 1: QuarterTurnTiles<1>(src, dst, clockwise); return true;
    case 3:
#if TAVRIN_TURN_SHUFFLES
      if (UseShuffleTurns()) {
        QuarterTurnTiles<3, ShuffleTurnBlock3>(src, dst, clockwise);
        return true;
      }
#endif
      QuarterTurnTiles<3>(src, dst, clockwise);
      return true;
    case 4: QuarterTurnTiles<4>(src, dst, clockwise); return true;
    default: return false;
  }
}

bool QuarterTurnWithGreyInto(const cv::Mat& src, cv::Mat& dst, cv::Mat& grey, bool clockwise) {
  if (src.empty() || src.dims != 2 || dst.dims != 2 || grey.dims != 2 || src.type() != CV_8UC3) return false;
  if (dst.rows != src.cols || dst.cols != src.rows || dst.type() != src.type()) return false;
  if (grey.rows != dst.rows || grey.cols != dst.cols || grey.type() != CV_8UC1) return false;
  // Three distinct buffers only.
  const auto apart = [](const cv::Mat& a, const cv::Mat& b) {
    const uint8_t* aEnd = a.ptr<uint8_t>(a.rows - 1) + a.elemSize() * a.cols;
    const uint8_t* bEnd = b.ptr<uint8_t>(b.rows - 1) + b.elemSize() * b.cols;
    return !(a.ptr<uint8_t>(0) < bEnd && b.ptr<uint8_t>(0) < aEnd);
  };
  if (!apart(src, dst) || !apart(src, grey) || !apart(dst, grey)) return false;
#if TAVRIN_TURN_SHUFFLES
  if (UseShuffleTurns()) {
    QuarterTurnTiles<3, ShuffleTurnBlock3>(src, dst, clockwise, &grey);
    return true;
  }
#endif
  QuarterTurnTiles<3>(src, dst, clockwise, &grey);
  return true;
}

bool UseShuffleTurnsForTesting(bool use) {
#if TAVRIN_TURN_SHUFFLES
  g_plainTurns.store(!use);
  return UseShuffleTurns();
#else
  (void)use;
  return false;
#endif
}

}  // namespace common::images

bool RotateDibData(const BITMAPINFO* src_header, BITMAPINFO* dst_header, const uint8_t* src_bits,
                   uint8_t* dst_bits, int32_t angle_tenths) {
  if (!src_header || !dst_header || !src_bits || !dst_bits) return false;
  const auto& s = src_header->bmiHeader;
  auto& d = dst_header->bmiHeader;
  if (s.biBitCount != d.biBitCount || !IsMatDepth(s.biBitCount)) return false;
  const Turn turn = ClassifyTurn(angle_tenths);
  const bool swaps = turn == Turn::Quarter || turn == Turn::ThreeQuarter;
  // The destination must already have the turned size; writing a turned
  // image into a buffer of another shape would go past its rows.
  if (turn != Turn::None && (swaps ? (d.biWidth != s.biHeight || d.biHeight != s.biWidth)
                                   : (d.biWidth != s.biWidth || d.biHeight != s.biHeight))) {
    return false;
  }
  d.biXPelsPerMeter = s.biXPelsPerMeter;
  d.biYPelsPerMeter = s.biYPelsPerMeter;
  cv::Mat src = common::images::WrapDib(src_header, src_bits);
  cv::Mat dst = common::images::WrapDib(dst_header, dst_bits);
  if (src.empty() || dst.empty()) return true;
  switch (turn) {
    case Turn::Copy:
      if (src_bits != dst_bits) src.copyTo(dst);
      break;
    case Turn::Quarter:
    case Turn::ThreeQuarter: {
      // Transpose, then mirror left-right (quarter) or top-bottom (three
      // quarters); through a temporary when the buffers are the same.
      const int code = turn == Turn::Quarter ? cv::ROTATE_90_CLOCKWISE : cv::ROTATE_90_COUNTERCLOCKWISE;
      if (src_bits == dst_bits) {
        cv::Mat tmp;
        cv::rotate(src, tmp, code);
        tmp.copyTo(dst);
      } else if (!common::images::QuarterTurnInto(src, dst, turn == Turn::Quarter)) {
        cv::rotate(src, dst, code);
      }
      break;
    }
    case Turn::Half:
      cv::flip(src, dst, -1);
      break;
    case Turn::None:
      break;
  }
  return true;
}

bool RotateDibDataWithGray(const BITMAPINFO* src_header, BITMAPINFO* dst_header, const uint8_t* src_bits,
                           uint8_t* dst_bits, BITMAPINFO* gray_header, uint8_t* gray_bits, int32_t angle_tenths) {
  if (!src_header || !dst_header || !src_bits || !dst_bits || !gray_header || !gray_bits) return false;
  const auto& s = src_header->bmiHeader;
  auto& d = dst_header->bmiHeader;
  const auto& g = gray_header->bmiHeader;
  const Turn turn = ClassifyTurn(angle_tenths);
  if (turn != Turn::Quarter && turn != Turn::ThreeQuarter) return false;
  if (s.biBitCount != 24 || d.biBitCount != 24 || g.biBitCount != 8) return false;
  if (s.biWidth <= 0 || s.biHeight <= 0 || d.biWidth != s.biHeight || d.biHeight != s.biWidth ||
      g.biWidth != d.biWidth || g.biHeight != d.biHeight)
    return false;
  cv::Mat src = common::images::WrapDib(src_header, src_bits);
  cv::Mat dst = common::images::WrapDib(dst_header, dst_bits);
  cv::Mat gray = common::images::WrapDib(gray_header, gray_bits);
  if (!common::images::QuarterTurnWithGreyInto(src, dst, gray, turn == Turn::Quarter)) return false;
  d.biXPelsPerMeter = s.biXPelsPerMeter;
  d.biYPelsPerMeter = s.biYPelsPerMeter;
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<BYTE>(i);
    gray_header->bmiColors[i] = RGBQUAD{v, v, v, 0};
  }
  return true;
}

bool RotateDib(TDib* dib, int32_t angle_tenths) {
  if (dib == nullptr || dib->header == nullptr || dib->bits == nullptr) return true;
  const Turn turn = ClassifyTurn(angle_tenths);
  // An angle that is no multiple of 90 degrees leaves the bitmap as it is
  // rather than replacing it by the blank temporary.
  if (turn == Turn::None) return true;
  // Every quarter turn (900 and 2700 as the callers pass them, but also -900
  // or 905) gets a temporary of the turned size, the only one the turn
  // accepts.
  const bool swaps = turn == Turn::Quarter || turn == Turn::ThreeQuarter;
  TDib turned;
  const int w = dib->Width(), h = dib->Height();
  // The turn writes every pixel of the new bitmap (a bitmap without rows to
  // read gives a blank one).
  const bool written = w > 0 && h > 0;
  if ((written ? turned.CreateForOverwrite(swaps ? h : w, swaps ? w : h, dib->BitCount())
               : turned.Create(swaps ? h : w, swaps ? w : h, dib->BitCount())) != S_OK)
    return true;
  if (RotateDibData(dib->header, turned.header, dib->bits, turned.bits, angle_tenths)) {
    dib->TakeOver(&turned);
  }
  return true;
}

// Every depth is worked on as far as its pixels allow instead of 1- and 4-bit
// bitmaps being left unchanged under true: at 1 and 4 bits kind 2 (upside
// down) reverses the rows and answers true, kinds 1 and 3 (they need whole
// pixels to move) answer false with nothing changed; 8, 16, 24 and 32 bits
// take all three kinds. A caller is never told a bitmap was turned when it
// was not.
bool FlipDibData(const BITMAPINFO* header, uint8_t* bits, int32_t kind) {
  if (!header || !bits) return false;
  if (kind < 1 || kind > 3) return true;
  // This header's kinds (1 left-right, 2 upside down, 3 both) as the raw
  // image operation numbers them (2, 1 and 3).
  constexpr int32_t kRawKind[] = {0, 2, 1, 3};
  const BITMAPINFOHEADER& h = header->bmiHeader;
  if (h.biHeight == INT32_MIN) return false;
  return common::images::FlipImageData(bits, h.biBitCount, h.biWidth, std::abs(h.biHeight), kRawKind[kind]) ==
         common::images::kRawOk;
}

bool RotateDibBits180(const BITMAPINFO* header, uint8_t* bits) {
  if (!header || !bits) return false;
  const auto& h = header->bmiHeader;
  if (static_cast<int64_t>(h.biSizeImage) !=
      static_cast<int64_t>(DibStride(h.biBitCount, h.biWidth)) * h.biHeight) {
    return false;
  }
  cv::Mat m = common::images::WrapDib(header, bits);
  if (!m.empty()) cv::flip(m, m, -1);
  return true;
}

bool ShiftDibBits(const BITMAPINFO* header, uint8_t** bits, int32_t pixels) {
  if (!header || !bits || !*bits) return true;
  const int64_t size = header->bmiHeader.biSizeImage;
  const int64_t n = static_cast<int64_t>(header->bmiHeader.biBitCount) * pixels / 8;
  std::vector<uint8_t> tmp(static_cast<size_t>(size), 0);
  const int64_t moved = size - (n < 0 ? -n : n);
  if (moved > 0) {
    if (n > 0) {
      std::memcpy(tmp.data() + n, *bits, static_cast<size_t>(moved));
    } else {
      std::memcpy(tmp.data(), *bits - n, static_cast<size_t>(moved));
    }
  }
  if (size > 0) std::memcpy(*bits, tmp.data(), static_cast<size_t>(size));
  return true;
}

// Turns, mirrors and byte shifts of bitmap rows.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>

#include "common/images/dib.h"
#include "common/images/dib_mat.h"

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

// A quarter turn of `src` into `dst` (its size turned), pixel for pixel what
// cv::rotate gives: clockwise dst(r, c) = src(rows - 1 - c, r), counter-
// clockwise dst(r, c) = src(c, cols - 1 - r). Done in square tiles, so that
// the rows read and the rows written both stay in the cache. Along an output
// row the source pixel moves by one source row (up clockwise, down counter-
// clockwise); four output rows are written at once, their pixels side by
// side in one source row, so that each source row is walked once per tile.
template <size_t N>
void QuarterTurnTiles(const cv::Mat& src, cv::Mat& dst, bool clockwise) {
  constexpr int kTile = 64;
  const int rows = dst.rows, cols = dst.cols;
  const ptrdiff_t srcStep = static_cast<ptrdiff_t>(src.step[0]);
  const ptrdiff_t dstStep = static_cast<ptrdiff_t>(dst.step[0]);
  // The source pixel of dst(r, 0) and the move to that of dst(r, c + 1); the
  // pixel of dst(r + 1, c) lies `across` bytes from that of dst(r, c).
  const uint8_t* origin = clockwise ? src.ptr<uint8_t>(src.rows - 1) : src.ptr<uint8_t>(0) + N * (src.cols - 1);
  const ptrdiff_t along = clockwise ? -srcStep : srcStep;
  const ptrdiff_t across = clockwise ? static_cast<ptrdiff_t>(N) : -static_cast<ptrdiff_t>(N);
  for (int r0 = 0; r0 < rows; r0 += kTile) {
    const int r1 = std::min(rows, r0 + kTile);
    for (int c0 = 0; c0 < cols; c0 += kTile) {
      const int c1 = std::min(cols, c0 + kTile);
      int r = r0;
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
  }
}

bool QuarterTurn(const cv::Mat& src, cv::Mat& dst, bool clockwise) {
  if (dst.rows != src.cols || dst.cols != src.rows || dst.type() != src.type()) return false;
  switch (src.elemSize()) {
    case 1: QuarterTurnTiles<1>(src, dst, clockwise); return true;
    case 3: QuarterTurnTiles<3>(src, dst, clockwise); return true;
    case 4: QuarterTurnTiles<4>(src, dst, clockwise); return true;
    default: return false;
  }
}

}  // namespace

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
      } else if (!QuarterTurn(src, dst, turn == Turn::Quarter)) {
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

bool RotateDib(TDib* dib, int32_t angle_tenths) {
  if (dib == nullptr || dib->header == nullptr || dib->bits == nullptr) return true;
  const Turn turn = ClassifyTurn(angle_tenths);
  // An angle that is no multiple of 90 degrees leaves the bitmap as it is
  // rather than replacing it by the blank temporary.
  if (turn == Turn::None) return true;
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

bool FlipDibData(const BITMAPINFO* header, uint8_t* bits, int32_t kind) {
  if (!header || !bits) return false;
  int code;
  switch (kind) {
    case 1: code = 1; break;
    case 2: code = 0; break;
    case 3: code = -1; break;
    default: return true;
  }
  cv::Mat m = common::images::WrapDib(header, bits);
  if (!m.empty()) cv::flip(m, m, code);
  return true;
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

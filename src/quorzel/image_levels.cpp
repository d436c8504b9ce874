/*
 * Measures grey levels in a rectangle of an 8-bit image through the bound IPP functions. One
 * function builds a histogram and walks it from both ends until a share of the pixels is covered.
 * The other turns dark pixels into ones, sums them by row and then by column, and narrows the box
 * from those sums. The IPP library must be bound beforehand, otherwise both return the
 * null-pointer status of CallIpp once their arguments are accepted.
 */
#include "quorzel/image_levels.h"

#include <cmath>
#include <vector>

namespace quorzel {

int32_t RectLevelRange(const uint8_t* pixels, int32_t stride, IppiRect region, int32_t percent, int32_t* range,
                       int32_t* dark, int32_t* bright) {
  int32_t r = 0, d = 0, b = 0;
  // Every exit goes through this helper, so the outputs are written on failure as well, and a
  // caller may pass null for those it does not want.
  auto out = [&](int32_t status) {
    if (range) *range = r;
    if (dark) *dark = d;
    if (bright) *bright = b;
    return status;
  };
  // The image height is not known here, so the caller must keep region.y + region.height within
  // the image.
  if (!pixels || region.x < 0 || region.y < 0 || stride < region.x + region.width) return out(-1);
  Ipp32s levels[257];
  // 257 boundaries make 256 bins, each holding one grey level.
  for (int i = 0; i <= 256; ++i) levels[i] = i;
  Ipp32s hist[256] = {};
  const IppStatus st = CallIpp(ipp::ippiHistogramRange_8u_C1R, pixels + region.y * stride + region.x, stride,
                               IppiSize{region.width, region.height}, hist, levels, 257);
  if (st != ippStsNoErr) return out(st);
  // A 10 x 10 region at 5 percent gives n = 5. At 0 percent n is 0, so both walks stop at once
  // with dark 0 and bright 255.
  const double n = std::nearbyint(static_cast<double>(region.width) * region.height * percent / 100.0);
  int64_t sum = 0;
  d = 0;
  for (int i = 0; i < 256; ++i) {
    sum += hist[i];
    if (sum >= n) {
      d = i;
      break;
    }
  }
  b = 255;
  sum = 0;
  for (int i = 255; i >= 0; --i) {
    sum += hist[i];
    if (sum >= n) {
      b = i;
      break;
    }
  }
  // With large shares the two walks can cross, and the range then drops to zero or below.
  r = b - d + 1;
  return out(0);
}

namespace {

// Cuts [first, last] at an inner gap near its start, then near its end,
// while it is longer than `limit`.
void CutAtGaps(const std::vector<double>& sums, double m, int32_t& first, int32_t& last, int32_t limit) {
  // A gap is a run of sums below m, and the cut lands on the first line after it. With m = 1,
  // limit 6 and sums 5 0 0 7 7 7 7 7, first moves to 3; the length is then 5, so the end is left
  // alone. Without a gap in the searched half nothing is cut, and the result may stay longer than
  // the limit.
  int32_t length = last - first + 1;
  if (length > limit) {
    bool gap = false;
    for (int32_t i = first + 1; i <= first + length / 2 && i <= last; ++i) {
      if (sums[static_cast<size_t>(i)] < m) {
        gap = true;
      } else if (gap) {
        first = i;
        break;
      }
    }
  }
  length = last - first + 1;
  if (length > limit) {
    bool gap = false;
    const int32_t middle = first + length / 2;
    for (int32_t i = last; i >= middle; --i) {
      if (sums[static_cast<size_t>(i)] < m) {
        gap = true;
      } else if (gap) {
        last = i;
        break;
      }
    }
  }
}

}  // namespace

int32_t InkBoundingBox(const uint8_t* pixels, int32_t stride, IppiRect region, int32_t threshold, int32_t min_count,
                       IppiRect* box, int32_t max_width, int32_t max_height) {
  if (!pixels || !box || region.x < 0 || region.y < 0 || stride < region.x + region.width) return -8;
  const int32_t w = region.width, h = region.height;
  *box = IppiRect{0, 0, w, h};
  // The box already covers the whole region, and stays so for a region without enough ink; the
  // status is 0 in both cases.
  if (w <= 0 || h <= 0) return 0;
  std::vector<uint8_t> tmp(static_cast<size_t>(w) * static_cast<size_t>(h));
  const IppiSize size{w, h};
  // Two steps make a 0/1 image: with threshold 100, a pixel of 40 becomes 1 and stays 1, while 180
  // is untouched here and becomes 0 next. This relies on a threshold from 1 to 254, so that the
  // ones survive the second step and threshold + 1 fits a byte.
  IppStatus st = CallIpp(ipp::ippiThreshold_LTVal_8u_C1R, pixels + region.y * stride + region.x, stride, tmp.data(), w,
                         size, static_cast<Ipp8u>(threshold + 1), static_cast<Ipp8u>(1));
  if (st == ippStsNoErr)
    st = CallIpp(ipp::ippiThreshold_GTVal_8u_C1IR, tmp.data(), w, size, static_cast<Ipp8u>(threshold),
                 static_cast<Ipp8u>(0));
  if (st != ippStsNoErr) return st;
  const double m = min_count > 0 ? min_count : 1;

  std::vector<double> rows(static_cast<size_t>(h));
  for (int32_t y = 0; y < h; ++y) {
    st = CallIpp(ipp::ippiSum_8u_C1R, tmp.data() + y * w, w, IppiSize{w, 1}, &rows[static_cast<size_t>(y)]);
    if (st != ippStsNoErr) return st;
  }
  int32_t top = -1;
  // With m = 1 and row sums 0 1 4 6, row 2 is the first above m and row 1 equals it, so top is 1.
  for (int32_t y = 0; y < h && top < 0; ++y)
    if (rows[static_cast<size_t>(y)] > m) top = (y > 0 && rows[static_cast<size_t>(y - 1)] == m) ? y - 1 : y;
  if (top < 0) return 0;
  int32_t bottom = top;
  for (int32_t y = h - 1; y >= top; --y)
    if (rows[static_cast<size_t>(y)] > m) {
      bottom = (y + 1 < h && rows[static_cast<size_t>(y + 1)] == m) ? y + 1 : y;
      break;
    }
  if (max_height > 0) CutAtGaps(rows, m, top, bottom, max_height);
  box->y = top;
  box->height = bottom - top + 1;

  std::vector<double> cols(static_cast<size_t>(w));
  // Columns are summed only between top and bottom, so the rows must be settled first and ink
  // outside them cannot widen the box.
  for (int32_t x = 0; x < w; ++x) {
    st = CallIpp(ipp::ippiSum_8u_C1R, tmp.data() + top * w + x, w, IppiSize{1, box->height}, &cols[static_cast<size_t>(x)]);
    if (st != ippStsNoErr) return st;
  }
  // If no column reaches m, the full width remains.
  int32_t left = 0;
  for (int32_t x = 0; x < w; ++x)
    if (cols[static_cast<size_t>(x)] >= m) {
      left = x;
      break;
    }
  int32_t right = w - 1;
  for (int32_t x = w - 1; x >= left; --x)
    if (cols[static_cast<size_t>(x)] >= m) {
      right = x;
      break;
    }
  if (max_width > 0) CutAtGaps(cols, m, left, right, max_width);
  box->x = left;
  box->width = right - left + 1;
  return 0;
}

}  // namespace quorzel

/*
 * Measures two rows of mask matches against each other and looks for breaks in a coloured band.
 * The row measures need only the match records: they pair entries of both lists by their
 * horizontal offset, fall back to a looser pairing when none fits, and report the indices behind
 * the result. The hue search reads the image row by row and stops at the third consecutive row
 * with a long gap. The functions share no state, and their outputs can hold values even when the
 * return is false.
 */
#include "halvorex/mask_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "halvorex/authenticity.h"
#include "halvorex/check_support.h"
#include "halvorex/color_points.h"

namespace halvorex {

namespace {

constexpr int32_t kNoOffset = 9999999;

// Under the default rounding mode halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
int32_t RoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

}  // namespace

// Of equal minima the first in the list is reported, because only a strictly smaller y replaces
// it. The value -1 stands for no baseline, so a computed -1 returns false as well.
bool MaskListBaseline(const TMaskList& list, int32_t* y, int32_t* index) {
  if (list.count <= 0 || !y) return false;
  const int32_t n = std::min(list.count, kMaxMaskMatches);
  int32_t smallest = list.sorted[0].y, at = 0, spread = 0;
  int64_t sum = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t v = list.sorted[i].y;
    if (v < smallest) smallest = v, at = i;
    spread = std::max(spread, v - smallest);
    sum += v;
  }
  *y = smallest;
  // A minimum at either end is kept, since a tilted row has its smallest y there. With y values
  // 10, 4, 9 the minimum lies inside and the spread is 5, so the baseline becomes 23 / 3, rounded
  // to 8, while the index still names the match at 4.
  if (at != 0 && at != n - 1 && spread > 1) *y = RoundEven(double(sum) / n);
  if (index) *index = at;
  return *y != -1;
}

bool CheckMaskRowsAlignment(const TMaskList& lower, const TMaskList& upper, int32_t P, int32_t Q, int32_t T,
                            int32_t S, int32_t* offset, int32_t* lowerIndex, int32_t* upperIndex) {
  if (!offset || !lowerIndex || !upperIndex) return false;
  if (lower.count <= 0 || upper.count <= 0) return false;
  *offset = kNoOffset;
  // These indices stand when no pair fits or the signed mean is out of tolerance. With equal
  // counts the lower row takes its last match and the upper row its first.
  const int32_t defLower = lower.count < upper.count ? 0 : lower.count - 1;
  const int32_t defUpper = lower.count < upper.count ? upper.count - 1 : 0;
  *lowerIndex = defLower;
  *upperIndex = defUpper;
  // The weak matches follow the strong ones in raw, so the summed count spans both; the cap keeps
  // the loops inside the array.
  const int32_t nl = std::min(lower.count + lower.weakCount, kMaxMaskMatches);
  const int32_t nu = std::min(upper.count + upper.weakCount, kMaxMaskMatches);
  int64_t sum = 0;
  int32_t pairs = 0, worst = -1;
  for (int32_t j = 0; j < nl; ++j) {
    for (int32_t k = 0; k < nu; ++k) {
      const int32_t shifted = lower.raw[j].x + S - upper.raw[k].x;
      const int32_t d = std::abs(std::abs(shifted) - Q);
      if (d > 3 * T) continue;
      int32_t r = shifted;
      // The residual keeps its sign so that opposite deviations cancel in the mean. With Q = 10
      // and T = 2, shifts of 13 and -12 give 3 and -2, and their mean of 0.5 passes.
      if (Q > 0) r = r > 0 ? r - Q : r < 0 ? r + Q : r;
      sum += r;
      *offset = r;
      ++pairs;
      // The reported pair is the one farthest from Q. On a tie only one index moves, the lower one
      // when j >= k.
      if (d > worst) {
        worst = d;
        *lowerIndex = j;
        *upperIndex = k;
      } else if (d == worst) {
        if (j >= k)
          *lowerIndex = j;
        else
          *upperIndex = k;
      }
      // A lower match counts once, with the first upper match that fits.
      break;
    }
  }
  if (pairs > 0) {
    const double mean = double(sum) / pairs;
    *offset = RoundEven(mean);
    const bool ok = T >= std::fabs(mean);
    if (!ok) *lowerIndex = defLower, *upperIndex = defUpper;
    return ok;
  }
  // Reached only when no pair lay within 3T of Q. With P <= 0 the residual is the same as before,
  // so again nothing fits and the offset stays at kNoOffset.
  for (int32_t j = 0; j < nl; ++j)
    for (int32_t k = 0; k < nu; ++k) {
      int32_t r = std::abs(std::abs(lower.raw[j].x + S - upper.raw[k].x) - Q);
      if (P > 0) {
        r %= P;
        // Folds the remainder to the distance from the nearest multiple of P: with P = 20 a
        // residual of 57 leaves 17 and becomes 3.
        if (r > P / 2) r = P - r;
      }
      if (r < 3 * T) {
        sum += r;
        // Unlike the first pass, one lower match can count with several upper ones, and the
        // indices end on the last fitting pair.
        ++pairs;
        *lowerIndex = j;
        *upperIndex = k;
        *offset = r;
      }
    }
  if (pairs == 0) return false;
  const double mean = double(sum) / pairs;
  *offset = RoundEven(mean);
  return T >= mean && *offset != kNoOffset;
}

// Averages the y differences of pairs whose x offset fits Q; without such a pair the one closest
// in x decides alone. The value -1 marks a missing distance, so a measured -1 also returns false.
bool CheckMaskRowsDistance(const TMaskList& lower, const TMaskList& upper, int32_t Q, int32_t T, int32_t V,
                           int32_t E, int32_t* distance, int32_t* lowerIndex, int32_t* upperIndex) {
  if (!distance || !lowerIndex || !upperIndex) return false;
  if (lower.count <= 0 || upper.count <= 0) return false;
  *distance = -1;
  *lowerIndex = 0;
  *upperIndex = upper.count - 1;
  const int32_t nl = std::min(lower.count, kMaxMaskMatches), nu = std::min(upper.count, kMaxMaskMatches);
  int64_t sum = 0;
  int32_t pairs = 0, minD = 0, maxD = 0, minJ = 0, minK = 0, maxJ = 0, maxK = 0;
  int32_t largestJ = -1, smallestK = nu;
  for (int32_t j = 0; j < nl; ++j)
    for (int32_t k = 0; k < nu; ++k) {
      if (std::abs(std::abs(lower.sorted[j].x - upper.sorted[k].x) - Q) > 2 * T) continue;
      const int32_t delta = lower.sorted[j].y - upper.sorted[k].y;
      if (pairs == 0 || delta < minD) minD = delta, minJ = j, minK = k;
      if (pairs == 0 || delta > maxD) maxD = delta, maxJ = j, maxK = k;
      // These two are tracked apart from each other, so the reported indices need not belong to
      // one pair.
      largestJ = std::max(largestJ, j);
      smallestK = std::min(smallestK, k);
      *distance = delta;
      sum += delta;
      ++pairs;
      break;
    }
  if (pairs > 0) {
    *lowerIndex = largestJ;
    *upperIndex = smallestK;
    *distance = RoundEven(double(sum) / pairs);
    // The mean must lie within E, while single pairs get a little more room. With V = 100 and E =
    // 3 the mean may be 97 to 103 and single distances 96 to 105; an outlier replaces the mean and
    // the indices in the outputs.
    if (std::abs(V - *distance) > E) return false;
    if (minD < V - (E + 1)) {
      *lowerIndex = minJ, *upperIndex = minK, *distance = minD;
      return false;
    }
    if (maxD > V + E + 2) {
      *lowerIndex = maxJ, *upperIndex = maxK, *distance = maxD;
      return false;
    }
    return *distance != -1;
  }
  int32_t bestJ = -1, bestK = -1, bestGap = 0;
  for (int32_t j = 0; j < nl; ++j)
    for (int32_t k = 0; k < nu; ++k) {
      const int32_t gap = std::abs(lower.sorted[j].x - upper.sorted[k].x);
      if (bestJ < 0 || gap < bestGap) bestJ = j, bestK = k, bestGap = gap;
    }
  *lowerIndex = bestJ;
  *upperIndex = bestK;
  const int32_t delta = lower.sorted[bestJ].y - upper.sorted[bestK].y;
  *distance = delta;
  // A slight tilt moves y more the farther apart two matches are, so the tolerance grows with the
  // gap: half a degree over 200 pixels adds about 1.75.
  const bool ok = E + std::sin(0.5 * M_PI / 180.0) * bestGap >= std::abs(V - delta);
  return ok && *distance != -1;
}

// When gaps cause the false, percent is the third row's longest gap as a share of the width and
// gapStart is an image column. Otherwise percent is the colour's coverage and the gap outputs stay
// 0, even if low coverage makes the result false.
bool FindPatternInterruptByHue(const uint8_t* image, int32_t step, IppiSize size, const TRect& rect, int32_t c,
                               int32_t t, int32_t G, int32_t* percent, int32_t* gapStart, int32_t* gapLength) {
  if (percent) *percent = 0;
  if (gapStart) *gapStart = 0;
  if (gapLength) *gapLength = 0;
  if (!image || !percent || !gapStart || !gapLength) return false;
  const TRect& r = rect;
  if (r.right <= r.left || r.bottom <= r.top || r.left < 0 || r.top < 0 || r.right > size.width ||
      r.bottom > size.height)
    return false;
  // Debug copy: the image in grey, then a class per examined pixel (255 in
  // the hue window, 0 grey of middle lightness, 128 any other).
  std::vector<uint8_t> debug;
  const int32_t debugStep = (size.width + 3) / 4 * 4;
  if (SaveDebugImages()) {
    SaveDebugImage(image, step, size.width, size.height, 24, "Interrupt_Src.bmp", false);
    debug.resize(size_t(debugStep) * size_t(size.height));
    for (int32_t y = 0; y < size.height; ++y)
      for (int32_t x = 0; x < size.width; ++x) {
        const uint8_t* px = image + int64_t(y) * step + x * 3;
        debug[size_t(y) * debugStep + x] = static_cast<uint8_t>((px[0] * 29 + px[1] * 150 + px[2] * 77) >> 8);
      }
  }
  auto saveDebug = [&](int64_t number) {
    if (!debug.empty())
      SaveDebugImage(debug.data(), debugStep, size.width, size.height, 8,
                     "Interrupt_" + std::to_string(number) + ".bmp", false);
  };
  // Hue is circular over 0..99: c = 3 with t = 5 gives lo = 98 and hi = 8, and inWindow then
  // accepts 98 and above or 8 and below.
  int32_t lo = c - t, hi = c + t;
  if (lo < 0) lo += 100;
  if (hi > 99) hi -= 100;
  auto inWindow = [&](int32_t h) { return hi < lo ? (h >= lo || h <= hi) : (lo <= h && h <= hi); };
  int64_t counted = 0;
  int32_t gapRows = 0, start = 0, length = 0;
  for (int32_t y = r.bottom - 1; y >= r.top; --y) {
    const uint8_t* row = image + int64_t(size.height - 1 - y) * step;
    int32_t g = 0, k = 0, m = 0, mStart = 0, runStart = 0;
    auto endGap = [&] {
      if (g > m) m = g, mStart = runStart;
    };
    for (int32_t x = r.left; x < r.right - 1; ++x) {
      const uint8_t* px = row + x * 3;
      int32_t H = 0, S = 0, L = 0;
      RGBToHSL_Percent(px[2], px[1], px[0], H, S, L);
      // Pixels outside this lightness range neither lengthen nor end a gap, and they do not break
      // a run of matching pixels.
      const bool middle = L > 50 && L < 90;
      const bool coloured = S > 24 && middle;
      if (!debug.empty())
        debug[size_t(size.height - 1 - y) * debugStep + x] =
            coloured && inWindow(H) ? 255 : (!coloured && middle) ? 0 : 128;
      if (coloured && inWindow(H)) {
        ++counted;
        // Only the third matching pixel of a run closes a gap, so specks of colour do not split
        // it: 5 other pixels, 2 matching and 4 others count as a gap of 9.
        if (++k > 2) {
          endGap();
          g = 0;
        }
      } else if (coloured || middle) {
        if (g == 0) runStart = x;
        ++g;
        k = 0;
      }
    }
    // Takes in a gap that is still open at the end of the row.
    endGap();
    if (m > G) {
      // The leftmost start and the longest length are kept over the consecutive rows, so they may
      // come from different rows.
      start = gapRows == 0 ? mStart : std::min(start, mStart);
      length = gapRows == 0 ? m : std::max(length, m);
      ++gapRows;
      if (gapRows > 2) {
        const int32_t span = std::max(1, r.right - r.left - 1);
        *percent = m * 100 / span;
        *gapStart = start;
        *gapLength = length;
        saveDebug(counted);
        return false;
      }
    } else {
      gapRows = 0;
      start = length = 0;
    }
  }
  // A rectangle one pixel wide or high gives a product of 0, which the lower bound keeps out of
  // the division.
  const int64_t area = std::max<int64_t>(1, int64_t(r.right - r.left - 1) * (r.bottom - r.top - 1));
  *percent = static_cast<int32_t>(counted * 100 / area);
  saveDebug(*percent);
  return *percent > 4;
}

}  // namespace halvorex

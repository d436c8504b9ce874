// Window clipping about the centre.
#include "results/image/clip_rect.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Shrinks each axis separately, in 64 bits so that sums of position and extent cannot overflow.
// The interval is cut to the image, then trimmed on its longer side until the old centre is the
// middle again.
void clipAxis(int32_t& pos, int32_t& extent, int32_t size) {
  const int64_t p = pos, e = std::max<int32_t>(extent, 0), n = std::max<int32_t>(size, 0);
  const int64_t centre = p + (e + 1) / 2;
  if (centre < 0 || centre >= n) {
    pos = centre < 0 ? 0 : static_cast<int32_t>(n);
    extent = 0;
    return;
  }
  const int64_t lo = std::max<int64_t>(p, 0), hi = std::min<int64_t>(p + e, n);
  const int64_t clipped = hi - lo;
  const int64_t clippedCentre = lo + (clipped + 1) / 2;
  // Position -10, extent 40, size 100: centre 10, cut to 0..30 with centre 15, so 30 - 2 * 5 = 20
  // remain, starting at 0.
  const int64_t kept = clipped - 2 * std::llabs(clippedCentre - centre);
  if (kept <= 0) {
    pos = static_cast<int32_t>(centre - lo < hi - centre ? lo : hi);
    extent = 0;
    return;
  }
  pos = static_cast<int32_t>(clippedCentre > centre ? lo : hi - kept);
  extent = static_cast<int32_t>(kept);
}

}  // namespace

void ClipRectAboutCentre(int32_t& x, int32_t& y, int32_t& width, int32_t& height, int32_t imageWidth,
                         int32_t imageHeight) {
  clipAxis(x, width, imageWidth);
  clipAxis(y, height, imageHeight);
}

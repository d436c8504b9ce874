// The rows of printed masks that frame the holder's photo: the match
// records of a mask search and the measures on them that need no image
// (baseline, alignment and distance of the lower and the upper row), and
// the colour-run interruption search along the band.
#pragma once

#include <cstdint>

#include "platform/imageprim/ipp_types.h"
#include "quorzel/mrz_records.h"

namespace halvorex {

inline constexpr int32_t kMaxMaskMatches = 16;

struct TMaskMatch {
  int32_t x, y;  // centre of the matched mask, top-down
  int32_t score;  // percent
  int32_t hue;    // dominant hue under the mask, 0..99
  int32_t segmentCount;
  int32_t segments[24][5];  // start x, start y, end x, end y, spare
};
static_assert(sizeof(TMaskMatch) == 125 * 4);

struct TMaskList {
  int32_t count;      // strong matches
  int32_t weakCount;  // weak matches
  TMaskMatch sorted[kMaxMaskMatches];  // strong matches by ascending x
  TMaskMatch raw[kMaxMaskMatches];     // strong by falling score, then weak
  TRect bounds;
  int32_t maskKind;
  int32_t maskWidth, maskHeight;
  int32_t hue;
  double lineWidth;
};

// The baseline of a row: the smallest y of its strong matches, or their
// mean when that minimum lies inside the row and the row is not level.
bool MaskListBaseline(const TMaskList& list, int32_t* y, int32_t* index);

// Horizontal alignment of the two rows (all matches): the mean residual of
// the pairs within 3T, period P, phase offset Q, shift S.
bool CheckMaskRowsAlignment(const TMaskList& lower, const TMaskList& upper, int32_t P, int32_t Q, int32_t T,
                            int32_t S, int32_t* offset, int32_t* lowerIndex, int32_t* upperIndex);

// Vertical distance of the two rows (strong matches) against V within E.
bool CheckMaskRowsDistance(const TMaskList& lower, const TMaskList& upper, int32_t Q, int32_t T, int32_t V,
                           int32_t E, int32_t* distance, int32_t* lowerIndex, int32_t* upperIndex);

// True when the band's colour (hue centre c, tolerance t, in percent) is
// present in the rectangle (left, top, right, bottom; top-down) of a
// bottom-up 24-bit image and not interrupted by gaps longer than G pixels
// in three consecutive rows.
bool FindPatternInterruptByHue(const uint8_t* image, int32_t step, IppiSize size, const TRect& rect, int32_t c,
                               int32_t t, int32_t G, int32_t* percent, int32_t* gapStart, int32_t* gapLength);

// The contrast map of a green plane (w x h, bottom-up): map row j holds,
// for every plane row, the darkness of strip j (w / n columns, windows of
// two strips). 0, -5501, -5503 (sizes), -5500 (no level).
int32_t BuildStripContrastMap(const uint8_t* plane, int32_t step, IppiSize size, uint8_t* map, int32_t mapStep,
                              IppiSize mapSize);

// False when the band in the rectangle (top-down) of a bottom-up 24-bit
// image shows a break of at least L pixels between the two rows; out
// percent -1 (with true) asks for the hue search as well. A rectangle
// narrower than 60 pixels is refused: true with out percent -5503.
bool FindPatternBreaks(const uint8_t* image, int32_t step, IppiSize size, const TRect& rect, const TMaskList* lower,
                       const TMaskList* upper, int32_t L, int32_t* percent, int32_t* breakStart,
                       int32_t* breakLength);

}  // namespace halvorex

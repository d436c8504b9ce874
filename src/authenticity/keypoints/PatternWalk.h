// Small rules of the key-point pattern walk: the resolution bands a
// pattern was taught at ("patternDpi") and the rounding of found shifts.
#pragma once

#include <cstdint>

namespace keypoints {

// The band of a page resolution (pixels per metre): 1 for 9001..10599,
// 2 for 7201..8799, 3 for 15001..16599, 4 above 16600, else 0.
int32_t PatternDpiBand(int32_t resolution);
// The stored band set with the band merged in: single bands 1..3 and the
// high band 4, 6 = {2, 3}, 7 = {1, 2}, 8 = {1, 3}, 5 = {1, 2, 3}; codes
// above 8 stay as they are.
int32_t MergePatternDpi(int32_t stored, int32_t band);
// Floor, raised to the ceiling only above floor + 0.5 (2.5 gives 2, 2.51
// gives 3, -2.5 gives -3).
int32_t RoundShift(float value);

}  // namespace keypoints

/*
 * Sums the frames byte by byte and divides once at the end, so truncation happens once per output
 * byte.
 */
#include "korvane/chips/AveragedFrame.h"

#include <vector>

namespace ci {

int32_t GetAveragedFrame(const FrameGrab& grab, uint8_t* buffer, uint32_t length, uint8_t count) {
  if (!grab || !buffer || length == 0 || count == 0) return -2;
  // Sixteen bits are enough: 255 frames of value 255 sum to 65025.
  std::vector<uint16_t> sum(length, 0);
  std::vector<uint8_t> frame(length);
  int32_t result = 0;
  for (uint8_t k = 0; k < count; ++k) {
    std::fill(frame.begin(), frame.end(), 0);
    result |= grab(frame.data(), length);
    for (uint32_t i = 0; i < length; ++i) sum[i] = static_cast<uint16_t>(sum[i] + frame[i]);
  }
  for (uint32_t i = 0; i < length; ++i) buffer[i] = static_cast<uint8_t>(sum[i] / count);
  return result;
}

}  // namespace ci

// Feeds arbitrary bytes to the touch display's picture check, which walks
// the JPEG segments of a host's picture up to its frame header.
#include <cstddef>
#include <cstdint>

#include "korvane/hw/display/CamDisplay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto n = static_cast<uint32_t>(size);
  ci::CCamDisplay::IsBaselineJpeg(data, n, 320, 210);
  if (size >= 4) {
    const uint32_t w = data[0] | data[1] << 8, h = data[2] | data[3] << 8;
    ci::CCamDisplay::IsBaselineJpeg(data + 4, n - 4, w, h);
  }
  return 0;
}

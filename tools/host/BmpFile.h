// A small reader of uncompressed Windows bitmap files for the host program:
// 8-bit (palette), 24-bit and 32-bit images become 8-bit grey or 24-bit
// colour rows, bottom-up and padded to 4 bytes as the library wants them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct BmpImage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;    // 8 or 24
  int32_t pixelsPerMeter = 0;  // horizontal resolution of the file
  std::vector<uint8_t> rows;   // bottom-up, each row padded to 4 bytes
};

// False, with a reason, for a file that is missing or not such a bitmap.
bool ReadBmpFile(const std::string& path, BmpImage& image, std::string& reason);

}  // namespace host

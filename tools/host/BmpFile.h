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

// Page files larger than this are not read.
inline constexpr uint64_t kMaxBmpFileSize = 256ull << 20;

// False, with a reason, for a path that is not a regular file of at most
// kMaxBmpFileSize bytes (folders, FIFOs and devices are refused without
// waiting on them), or a file that is not such a bitmap or whose header is
// inconsistent (pixels inside the headers, planes other than 1, negative
// resolutions, rows past the end).
bool ReadBmpFile(const std::string& path, BmpImage& image, std::string& reason);

}  // namespace host

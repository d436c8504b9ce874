// Stands in for the outside WLT photo decoder in tests. GetBmp reads the WLT
// file and writes next to it, under the extension ".bmp", an 8-bit grey
// bitmap of 4 x 2 pixels whose values are the file's first eight bytes. A
// file whose first byte is 0xFF is refused (answer 0), as a decoder refuses
// data it cannot read.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/export.h"

TAVRIN_EXPORT int GetBmp(const char* wltPath, int mode) {
  if (!wltPath || mode != 1) return 0;
  std::ifstream in(wltPath, std::ios::binary);
  std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.size() < 8 || static_cast<uint8_t>(data[0]) == 0xFF) return 0;

  std::string bmpPath = wltPath;
  bmpPath = bmpPath.substr(0, bmpPath.rfind('.')) + ".bmp";
  const uint32_t width = 4, height = 2, palette = 256 * 4, pixels = width * height;
  const uint32_t offset = 14 + 40 + palette;
  std::vector<uint8_t> file(offset + pixels, 0);
  auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&file[at], &v, 2); };
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&file[at], &v, 4); };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, static_cast<uint32_t>(file.size()));
  put32(10, offset);
  put32(14, 40);
  put32(18, width);
  put32(22, height);
  put16(26, 1);
  put16(28, 8);
  put32(34, pixels);
  put32(38, 2835);
  put32(42, 2835);
  for (uint32_t i = 0; i < 256; ++i) {
    file[54 + i * 4] = file[55 + i * 4] = file[56 + i * 4] = static_cast<uint8_t>(i);
  }
  std::memcpy(&file[offset], data.data(), pixels);
  std::ofstream out(bmpPath, std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return out ? 1 : 0;
}

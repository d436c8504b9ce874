// Feeds arbitrary bytes to the whole-archive zip parser (and extracts every
// entry it lists) and to the light local-header scanner.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "results/codecs/zip_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    ZipArchive archive(data, size);
    for (ZipArchiveEntry& entry : archive.entries()) entry.Extract();
  } catch (const std::range_error&) {
    // Truncated structures are reported this way by design.
  }
  std::string out;
  ZipReader::ReadEntry(data, size, "a.txt", out);
  if (size > 30) {
    // Ask for the name the first header gives, so the extraction paths run.
    size_t nameLength = data[26] | (data[27] << 8);
    if (30 + nameLength <= size)
      ZipReader::ReadEntry(data, size, std::string(reinterpret_cast<const char*>(data) + 30, nameLength), out);
  }
  InflateRawToString(data, size, size * 4);
  return 0;
}

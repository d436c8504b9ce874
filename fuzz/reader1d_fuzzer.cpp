// Feeds arbitrary measured scan lines to the 1D decoder: element widths in
// hundredths of a pixel, bars and spaces alternately, through every
// symbology the decoder tries, with and without the first-pass flag.
#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "barcodes/reader1D/Decoder1D.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace reader1D;
  if (size < 1) return 0;
  // The first byte scales the widths: one byte per element, from a
  // fraction of a module to many modules.
  const uint64_t scale = 10 + data[0] % 200;
  Widths widths;
  for (size_t i = 1; i < size; ++i) widths.push_back(static_cast<uint64_t>(data[i]) * scale);
  Decoder1D decoder;
  nlohmann::json request = nlohmann::json::object();
  decoder.decode(widths, request, true);
  decoder.decode(widths, request, false);
  Classes classes;
  decoder.quantiseElementWidths(widths, classes);
  int64_t module = 0;
  decoder.quantiseByModule(widths, module);
  decoder.clearCandidates();
  return 0;
}

// A graphic field record and the base64 text of a photo, for the chip
// portrait tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "results/codecs/base64.h"
#include "results/raw_image.h"
#include "results/records/graphic_records.h"

namespace modtest {

// A record as a parser hands it in, with its members preset.
struct GraphicField : TDocGraphicField {
  GraphicField() : TDocGraphicField{7, {1, 2, 3, 4}, "before", {nullptr, nullptr}} {}
  ~GraphicField() {
    TRawImageContainer blocks = image;
    FreeRawImageBlocks(blocks);
  }
  GraphicField(const GraphicField&) = delete;
  GraphicField& operator=(const GraphicField&) = delete;
};

inline std::string Base64(const std::vector<uint8_t>& bytes) { return Base64Encoder(bytes, 0).Result(); }

// A WLT photo whose first eight bytes the fake decoder turns into pixels.
inline std::vector<uint8_t> Photo(uint8_t first) {
  std::vector<uint8_t> bytes(1024);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  bytes[0] = first;
  return bytes;
}

}  // namespace modtest

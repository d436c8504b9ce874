// A graphic field record of the result model's layout and the base64 text
// of a photo, for the chip portrait tests.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/wintypes.h"
#include "results/raw_image.h"

namespace modtest {

struct GraphicField {
  int32_t FieldType = 7;
  RECT FieldRect{1, 2, 3, 4};
  char FieldName[256] = "before";
  TRawImageContainer image{nullptr, nullptr};
  ~GraphicField() { FreeRawImageBlocks(image); }
};

inline std::string Base64(const std::vector<uint8_t>& bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                static_cast<int>(bytes.size()));
  text.resize(static_cast<size_t>(n));
  return text;
}

// A WLT photo whose first eight bytes the fake decoder turns into pixels.
inline std::vector<uint8_t> Photo(uint8_t first) {
  std::vector<uint8_t> bytes(1024);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  bytes[0] = first;
  return bytes;
}

}  // namespace modtest

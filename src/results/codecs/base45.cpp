// Base45 decoding.
#include "results/codecs/base45.h"

#include <cstdint>
#include <cstring>

namespace {

int ValueOf(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  static constexpr char kSymbols[] = " $%*+-./:";
  const char* at = c ? std::strchr(kSymbols, c) : nullptr;
  return at ? 36 + static_cast<int>(at - kSymbols) : -1;
}

}  // namespace

int Base45Decoder::Decode(std::string& output) const {
  if (text_.empty() || text_.size() % 3 == 1) return -1;
  output.clear();
  output.reserve(text_.size() / 3 * 2 + 1);
  for (size_t i = 0; i < text_.size(); i += 3) {
    size_t group = text_.size() - i >= 3 ? 3 : 2;
    int v[3] = {0, 0, 0};
    for (size_t k = 0; k < group; ++k) {
      v[k] = ValueOf(text_[i + k]);
      if (v[k] < 0) return -1;
    }
    uint32_t value = static_cast<uint32_t>(v[0] + 45 * v[1] + 2025 * v[2]);
    if (group == 3) output += static_cast<char>((value >> 8) & 0xFF);
    output += static_cast<char>(value & 0xFF);
  }
  return 0;
}

// Base45 decoding.
#include "results/codecs/base45.h"

#include <cstring>

namespace {

int ValueOf(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  static constexpr char kSymbols[] = " $%*+-./:";
  const char* at = c ? std::strchr(kSymbols, c) : nullptr;
  return at ? 36 + static_cast<int>(at - kSymbols) : -1;
}

}  // namespace

int Base45Decoder::Decode(std::string& output) {
  position_ = text_.size();
  status_ = text_.empty() ? Empty : text_.size() % 3 == 1 ? DanglingCharacter : Ok;
  if (status_ != Ok) return -1;
  output.clear();
  output.reserve(text_.size() / 3 * 2 + 1);
  for (size_t i = 0; i < text_.size(); i += 3) {
    const size_t group = text_.size() - i >= 3 ? 3 : 2;
    int v[3] = {0, 0, 0};
    for (size_t k = 0; k < group; ++k) {
      v[k] = ValueOf(text_[i + k]);
      if (v[k] < 0) {
        status_ = InvalidCharacter;
        position_ = i + k;
        return -1;
      }
    }
    // The largest values three and two characters write ("::" is 2024) are
    // above what two bytes and one byte hold; such a group has no bytes.
    const uint32_t value = static_cast<uint32_t>(v[0] + 45 * v[1] + 2025 * v[2]);
    if (value > (group == 3 ? 0xFFFFu : 0xFFu)) {
      status_ = ValueOutOfRange;
      position_ = i;
      return -1;
    }
    if (group == 3) output += static_cast<char>(value >> 8);
    output += static_cast<char>(value & 0xFF);
  }
  return 0;
}

std::string Base45Decoder::Error() const {
  const std::string at = " at character " + std::to_string(position_);
  switch (status_) {
    case Ok: return {};
    case Empty: return "no Base45 text";
    case DanglingCharacter: return "a single Base45 character after the last group";
    case InvalidCharacter: return "a character outside the Base45 alphabet" + at;
    case ValueOutOfRange: return "a Base45 group above what its bytes hold" + at;
  }
  return {};
}

// Hexadecimal text.
#include <cstring>

#include <fmt/format.h>

#include "common/text/StringUtils.h"

namespace {
constexpr char kHexDigits[] = "0123456789ABCDEF";
}

std::string StringUtils::BytesToHex(const std::vector<uint8_t>& bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    text += kHexDigits[b >> 4];
    text += kHexDigits[b & 0x0F];
  }
  return text;
}

std::vector<uint8_t> StringUtils::HexToBytes(const std::string& text) {
  if (text.empty() || text.size() % 2 != 0) return {};
  auto digit = [](char c) -> int {
    const char* p = c ? std::strchr(kHexDigits, c) : nullptr;
    return p ? static_cast<int>(p - kHexDigits) : -1;
  };
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    int high = digit(text[i]);
    int low = digit(text[i + 1]);
    if (high < 0 || low < 0) return {};
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return bytes;
}

std::string StringUtils::ToHexString(uint32_t value, bool upperCase) {
  return upperCase ? fmt::format("0x{:08X}", value) : fmt::format("0x{:08x}", value);
}

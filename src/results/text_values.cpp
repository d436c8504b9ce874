// Switch texts, identifiers and time stamps.
#include "results/text_values.h"

#include <chrono>
#include <ctime>

bool isTrueValue(const std::u16string& text) {
  std::u16string lower;
  lower.reserve(text.size());
  for (char16_t c : text) lower += (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  return lower == u"1" || lower == u"on" || lower == u"true";
}

std::string guidToString(const uint8_t id[16]) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[id[i] >> 4];
    text += kHex[id[i] & 15];
  }
  return text;
}

void guidFromString(std::string_view text, uint8_t id[16]) {
  if (text.size() < 32) return;
  auto nibble = [](char c) -> uint8_t {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    return 0;
  };
  size_t filled = 0;
  int half = 0;
  uint8_t high = 0;
  for (char c : text) {
    if (filled == 16) break;
    if (c == '{' || c == '}' || c == '-') continue;
    if (half == 0) {
      high = nibble(c);
      half = 1;
    } else {
      id[filled++] = static_cast<uint8_t>(high << 4 | nibble(c));
      half = 0;
    }
  }
}

std::string utcTimestampText() {
  auto now = std::chrono::system_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(ms % 1000));
  return text;
}

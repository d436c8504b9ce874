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

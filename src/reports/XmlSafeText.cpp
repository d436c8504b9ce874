#include "reports/XmlSafeText.h"

#include <cstdint>
#include <iterator>

#include <utf8.h>

namespace reports {

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

// The characters of the XML 1.0 production Char.
bool allowedInXml(uint32_t c) {
  if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
  if (c < 0xD800) return true;
  if (c < 0xE000) return false;  // surrogates
  if (c < 0xFFFE) return true;
  return c >= 0x10000 && c <= 0x10FFFF;
}

// Printable ASCII and the three allowed controls: the text of nearly every
// field, passed without decoding.
bool plainAscii(std::string_view text) {
  for (char ch : text) {
    const auto c = static_cast<uint8_t>(ch);
    if (c >= 0x7F || (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D)) return false;
  }
  return true;
}

}  // namespace

std::string xmlSafeText(std::string_view text) {
  if (plainAscii(text)) return std::string(text);
  std::string valid;
  valid.reserve(text.size());
  utf8::replace_invalid(text.begin(), text.end(), std::back_inserter(valid), kReplacement);
  std::string out;
  out.reserve(valid.size());
  for (auto it = valid.begin(); it != valid.end();) {
    const uint32_t c = utf8::next(it, valid.end());
    utf8::append(allowedInXml(c) ? c : kReplacement, std::back_inserter(out));
  }
  return out;
}

}  // namespace reports

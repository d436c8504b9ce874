// Small conversions, parsing, C-string copies and random names.
#include <cstdlib>
#include <cstring>
#include <random>

#include <utf8.h>

#include "common/text/StringUtils.h"

std::string StringUtils::Utf16ToUtf8OrBytes(std::u16string_view units) {
  std::string out;
  try {
    utf8::utf16to8(units.begin(), units.end(), std::back_inserter(out));
  } catch (const utf8::exception&) {
    out.clear();
    for (char16_t unit : units) out += static_cast<char>(unit & 0xFF);
  }
  return out;
}

std::string StringUtils::Utf16BytesToUtf8(const std::vector<uint8_t>& bytes) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    units.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  std::string out;
  try {
    utf8::utf16to8(units.begin(), units.end(), std::back_inserter(out));
  } catch (const utf8::exception&) {
    return std::string(bytes.begin(), bytes.end());
  }
  return out;
}

std::string StringUtils::Concat(const std::vector<std::string>& parts) {
  size_t total = 0;
  for (const auto& part : parts) total += part.size();
  std::string out;
  out.reserve(total);
  for (const auto& part : parts) out += part;
  return out;
}

long StringUtils::StrToLong(const std::string& text, int base) {
  return std::strtol(text.c_str(), nullptr, base);
}

long StringUtils::WStrToLong(const std::u16string& text) {
  // Linux wchar_t is 32 bits: widen the units for the wide C-library parser.
  std::wstring wide(text.begin(), text.end());
  return std::wcstol(wide.c_str(), nullptr, 10);
}

bool StringUtils::IsDigitChar(char c) {
  // A sign is skipped before the number, leaving nothing to parse.
  return c >= '0' && c <= '9';
}

char* StringUtils::DupCString(const char* text) {
  if (text == nullptr) return nullptr;
  size_t length = std::strlen(text);
  char* copy = new char[length + 1];
  std::memcpy(copy, text, length + 1);
  return copy;
}

char* StringUtils::DupCStringToList(const char* text, std::list<std::unique_ptr<char[]>>& owned) {
  char* copy = DupCString(text);
  if (copy != nullptr) owned.emplace_back(copy);
  return copy;
}

std::string StringUtils::RandomString(size_t length) {
  std::random_device device;
  std::mt19937 engine(device());
  std::uniform_int_distribution<int> letter(0, 25);
  std::string out(length, 'a');
  for (char& c : out) c = static_cast<char>('a' + letter(engine));
  return out;
}

/*
 * Turns letter-coded text into raw bytes of double-byte characters. DecodeLetterCodedDBCSText
 * drives it: the input is reduced to capitals and digits, the letters A to P become hexadecimal
 * digits, and two digits make one byte. Byte pairs that do not start with a lead byte are then
 * overwritten by a blank and a question mark.
 */
#include "quorzel/formats/dbcs_text.h"

#include "quorzel/formats/format_text.h"
#include "quorzel/formats/vocabulary.h"

namespace quorzel {

bool IsCP936LeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

std::string KeepLettersAndDigits(const std::string& text) {
  std::string out;
  for (char c : text) {
    const char kept = (IsDigitChar(c) || IsCapital(c)) ? c : ' ';
    if (kept == ' ' && !out.empty() && out.back() == ' ') continue;
    out += kept;
  }
  return out;
}

std::string LettersToHexDigits(const std::string& text) {
  for (char c : text)
    if (!IsDigitChar(c) && !IsCapital(c)) return "Error";
  std::string out;
  for (char c : text) {
    // Digits pass the check above but add nothing here. "LA" gives "B0", while Q-Z become G-P,
    // which HexValue rejects, so decoding stops there.
    if (c >= 'A' && c <= 'J') out += static_cast<char>('0' + (c - 'A'));
    else if (c >= 'K' && c <= 'P') out += static_cast<char>('A' + (c - 'K'));
    else if (c >= 'Q' && c <= 'Z') out += static_cast<char>('G' + (c - 'Q'));
  }
  return out;
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string DecodeLetterCodedDBCSText(const std::string& text) {
  const std::string hex = LettersToHexDigits(KeepLettersAndDigits(text));
  std::string buffer(hex.size() / 2, '\0');  // bytes not decoded stay zero
  for (size_t i = 0; i < buffer.size(); ++i) {
    const int hi = HexValue(hex[2 * i]), lo = HexValue(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) break;
    buffer[i] = static_cast<char>(hi * 16 + lo);
  }
  // The lead-byte table is that of code page 936, the code page of 2052.
  const bool cp936 = AnsiCodePageOfLanguage(2052) == 936;
  // Steps by whole characters, so a trail byte is never tested as a lead byte.
  for (size_t i = 0; i < buffer.size(); i += 2) {
    if (cp936 && IsCP936LeadByte(static_cast<unsigned char>(buffer[i]))) continue;
    buffer[i] = ' ';
    if (i + 1 < buffer.size()) buffer[i + 1] = '?';
  }
  return buffer;
}

}  // namespace quorzel

// Utilities of the chip reader that other subsystems share.
#pragma once

#include <cstdint>
#include <string>

namespace RFIDUtils {

// Decodes one C40 pair (ISO/IEC 16022 packing, as in visible digital seals)
// and appends its characters to `text`. A first octet 254 carries one raw
// character (second octet minus one). Otherwise the pair holds three values
// of 0..39: 3 is a space, 4..13 the digits, 14..39 the capital letters; any
// other value (the shifts 0..2, or above 39) ends the pair. Returns true when
// the text ends here (a raw character or a value that is no character), false
// after three characters, when more pairs may follow.
inline bool DecodeC40Pair(uint8_t a, uint8_t b, std::string& text) {
  if (a == 254) {
    text.push_back(static_cast<char>(b - 1));
    return true;
  }
  const int v = 256 * a + b - 1;
  const int values[3] = {v / 1600, (v / 40) % 40, v % 40};
  for (int c : values) {
    if (c == 3)
      text.push_back(' ');
    else if (c >= 4 && c <= 13)
      text.push_back(static_cast<char>('0' + c - 4));
    else if (c >= 14 && c <= 39)
      text.push_back(static_cast<char>('A' + c - 14));
    else
      return true;
  }
  return false;
}

}  // namespace RFIDUtils

// Decimal text to bytes by repeated division by 256.
#include "results/codecs/decimal_bytes.h"

#include <algorithm>
#include <string_view>

std::string DivideDecimalBy256(const std::string& text) {
  std::string quotient;
  uint32_t remainder = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return "0";
    remainder = remainder * 10 + static_cast<uint32_t>(c - '0');
    uint32_t digit = remainder / 256;
    // Leading zeros of the quotient are not written.
    if (!quotient.empty() || digit != 0) quotient += static_cast<char>('0' + digit);
    remainder %= 256;
  }
  return quotient.empty() ? "0" : quotient;
}

std::vector<uint8_t> DecimalToBytes(const std::string& input) {
  std::string_view digits = input;
  digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
  bool negative = !digits.empty() && digits[0] == '-';
  if (negative) digits.remove_prefix(1);
  if (digits.empty() && !negative) digits = "0";
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return {};
  std::string text(digits);
  std::vector<uint8_t> bytes;
  while (text != "0") {
    uint8_t low = 0;
    for (char c : text) low = static_cast<uint8_t>(low * 10 + (c - '0'));
    bytes.push_back(low);
    text = DivideDecimalBy256(text);
  }
  if (negative) bytes.push_back(0xFF);
  std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

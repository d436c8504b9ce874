// Word comparison: per letter the allowed codes from the field's mask,
// alphabets, enumeration or number range, then the character comparison.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "results/records/comparison_records.h"

namespace dravlik {

// Turns an alphabet set into an allowed-code mask (codes 0..127).
class CConvertAlfabetToMask {
 public:
  virtual ~CConvertAlfabetToMask() = default;
  static void Convert(const TAlphabets& alphabets, std::array<uint8_t, 128>& mask);
};

// The length of a 256-character text: up to its terminator, at most 256.
size_t BoundedLength(const char (&text)[256]);

// Compacts a mask in place: the character after every '&' is dropped. Reads
// and writes stay within the 256 characters.
void CompactMask(char (&mask)[256]);

// Per-position alphabets from an enumeration list: the first `maskLength`
// characters of every entry, gathered by position. False when an entry holds
// a character other than a digit, a Latin letter or a code page 1251
// Cyrillic letter (0xA8, 0xB8, 0xC0-0xFF).
bool AlphabetsFromEnumeration(const char (*entries)[256], size_t count, size_t maskLength,
                              std::vector<std::string>& alphabets);

}  // namespace dravlik

// Names in a double-byte national character set written with MRZ letters:
// "A"-"P" stand for the hexadecimal digits 0-F, two letters for one byte.
#pragma once

#include <string>

namespace quorzel {

// Lead bytes of double-byte characters in code page 936 (0x81-0xFE).
bool IsCP936LeadByte(unsigned char byte);

std::string KeepLettersAndDigits(const std::string& text);
std::string LettersToHexDigits(const std::string& text);
// 8-bit text in the ANSI code page of language 2052; bytes the letters do
// not define are zero.
std::string DecodeLetterCodedDBCSText(const std::string& text);

}  // namespace quorzel

// Characters of 8-bit text: the upper halves (bytes 0x80..0xFF) of the Windows
// code pages 1250..1258 and of a Georgian table numbered 1259, and the
// extended Cyrillic letters that the control bytes 0x00..0x1F stand for in
// some 8-bit Cyrillic text. Constant data, readable from any thread.
#pragma once

#include <cstdint>
#include <span>

namespace common::modularity {

inline constexpr int32_t kFirstCodePageTable = 1250;
inline constexpr int32_t kCodePageTableCount = 10;

// The 128 characters of the bytes 0x80..0xFF of a code page (1250..1259),
// U+FFFD for a byte the code page leaves undefined; an empty span for any
// other number.
std::span<const char16_t> CodePageCharacterTable(int32_t codePage);

// The characters of the bytes 0x00..0x1F; 0x00 and 0x10 stay themselves.
std::span<const char16_t, 32> ControlByteCharacters();

}  // namespace common::modularity

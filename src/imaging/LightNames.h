// Light names in image file names: page1_IR.bmp was taken under infrared,
// scan-UV.jpg under ultraviolet; ".HR" marks a high-resolution image.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace imaging {

inline constexpr uint32_t kHighResolutionFlag = 0x40000000;
inline constexpr uint32_t kNoLight = 0xFFFFFFFF;

// True when the word occurs in the text between delimiters ('-', '_', '*',
// '.') or the ends of the text.
bool MatchesDelimitedWord(std::u16string_view text, std::u16string_view word);

// The light named in a path's file name (extension dropped, case ignored),
// with the high-resolution flag for ".HR"; kNoLight when none is named.
uint32_t LightFromFileName(std::u16string_view path);

// The file-name form of a light code; empty when the table has no row for it.
std::u16string LightToFileName(uint32_t light);

}  // namespace imaging

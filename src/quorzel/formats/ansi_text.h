// Conversions between the module's 8-bit texts, UTF-8 and UTF-16 through
// glibc iconv, by Windows code-page number.
#pragma once

#include <cstdint>
#include <string>

namespace quorzel {

// The code page of the module's own 8-bit texts.
inline constexpr int32_t kModuleAnsiCodePage = 1252;

// The iconv name of a Windows code page ("CP1251"...).
std::string CodePageCharset(int32_t code_page);
// 8-bit text of the code page to UTF-8; a byte the code page does not map
// becomes "?". A code page iconv does not know is read as 1252.
std::string AnsiToUtf8(const std::string& text, int32_t code_page);
// UTF-8 to 8-bit text of the code page; characters it cannot hold become
// "?". Invalid UTF-8 bytes are kept as they are.
std::string Utf8ToAnsi(const std::string& text, int32_t code_page = kModuleAnsiCodePage);
std::string Utf16ToUtf8(const std::u16string& text);
std::u16string Utf8ToUtf16(const std::string& text);

}  // namespace quorzel

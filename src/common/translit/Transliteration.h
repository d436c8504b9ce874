// Script conversions used to compare and repair names and barcode text:
// national scripts to Latin (ICAO tables), Latin back to Cyrillic, Chinese,
// Japanese and Korean characters to Latin syllables, and the 8-bit Cyrillic
// encodings found in barcodes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// National script to Latin by "IcaoConvert.json" (per-LCID entries first);
// units from 0x80 without an entry give '*'. Korean (1042) gives empty text.
std::string IcaoTransliterate(int32_t lcid, const std::u16string& text);
// Upper-case Latin transliteration back to Cyrillic capitals, greedy on keys
// of up to four letters; other letters are dropped, non-letters kept.
std::u16string LatinToCyrillic(const std::u16string& text);
// Chinese characters to space-separated syllables of "ChineseMapConvert.json";
// '*' for an unknown character; empty when nothing was recognised.
std::string ChineseToLatin(const std::u16string& text);
// Japanese (1041) or Korean (1042) characters to space-separated syllables.
std::string KoreanJapaneseToLatin(const std::u16string& text, int32_t lcid);

// The 70 Cyrillic letters accepted in decoded barcode text.
const std::vector<char16_t>& GetCyrillicLetterSet();
// Bytes 0x80..0xFF to characters in KOI8-R (RFC 1489).
const std::map<uint8_t, char16_t>& GetKoi8rTable();
// Bytes 0x80..0xFF to characters in Windows-1251 (0x98 has none).
const std::map<uint8_t, char16_t>& GetCp1251Table();
// Repairs Cyrillic text whose single bytes were once taken for Latin-1 and
// encoded to UTF-8 (possibly mixed with proper UTF-8 Cyrillic), reading the
// bytes through the given table; UTF-8 result, blanks trimmed.
std::string RepairCyrillicDoubleEncoding(const std::string& text,
                                         const std::map<uint8_t, char16_t>& table);
// KOI8-R bytes to text; control bytes give the extended Cyrillic letters they
// stand for, the bytes 0x20..0x7F are left out.
std::u16string Koi8rToWStr(const std::string& bytes);

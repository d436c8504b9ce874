// Latin transliteration back to Cyrillic capitals.
#include <cctype>
#include <map>

#include "common/translit/Transliteration.h"

namespace {

const std::map<std::u16string, char16_t>& LatinToCyrillicTable() {
  static const std::map<std::u16string, char16_t> table = {
      {u"A", 0x0410},   {u"AH", 0x0410},  {u"B", 0x0411},   {u"V", 0x0412},  {u"W", 0x0412},
      {u"G", 0x0413},   {u"D", 0x0414},   {u"E", 0x0415},   {u"ZH", 0x0416}, {u"J", 0x0416},
      {u"Z", 0x0417},   {u"I", 0x0418},   {u"Y", 0x0418},   {u"K", 0x041A},  {u"Q", 0x041A},
      {u"CC", 0x041A},  {u"L", 0x041B},   {u"M", 0x041C},   {u"N", 0x041D},  {u"HN", 0x041D},
      {u"O", 0x041E},   {u"P", 0x041F},   {u"R", 0x0420},   {u"S", 0x0421},  {u"C", 0x0421},
      {u"T", 0x0422},   {u"TH", 0x0422},  {u"U", 0x0423},   {u"F", 0x0424},  {u"PH", 0x0424},
      {u"KH", 0x0425},  {u"H", 0x0425},   {u"X", 0x0425},   {u"TS", 0x0426}, {u"TZ", 0x0426},
      {u"ZZ", 0x0426},  {u"CH", 0x0427},  {u"SH", 0x0428},  {u"SCH", 0x0428},
      {u"SHCH", 0x0429}, {u"IU", 0x042E}, {u"UE", 0x042E},  {u"EW", 0x042E}, {u"YA", 0x042F},
  };
  return table;
}

}  // namespace

std::u16string LatinToCyrillic(const std::u16string& text) {
  const auto& table = LatinToCyrillicTable();
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    char16_t unit = text[i];
    // Letters by the C library's default classification: A-Z and a-z.
    if (unit >= 0x80 || !std::isalpha(static_cast<unsigned char>(unit))) {
      out += unit;
      ++i;
      continue;
    }
    size_t matched = 0;
    for (size_t length = 4; length >= 1 && matched == 0; --length) {
      if (i + length > text.size()) continue;
      auto it = table.find(text.substr(i, length));
      if (it != table.end()) {
        out += it->second;
        matched = length;
      }
    }
    i += matched ? matched : 1;  // a letter without a key is dropped
  }
  return out;
}

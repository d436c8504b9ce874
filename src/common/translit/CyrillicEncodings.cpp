// 8-bit Cyrillic text in barcodes: the accepted letters, the KOI8-R and
// Windows-1251 tables, double-encoding repair and KOI8-R decoding.
#include <iterator>

#include "common/text/UtfConvert.h"
#include "common/translit/Transliteration.h"
#include "modularity/CodePageTables.h"

namespace {

#include "common/translit/CyrillicTables.inc"

std::map<uint8_t, char16_t> UpperHalfTable(const char16_t (&upperHalf)[128]) {
  std::map<uint8_t, char16_t> table;
  for (int i = 0; i < 128; ++i)
    if (upperHalf[i] != 0) table[static_cast<uint8_t>(0x80 + i)] = upperHalf[i];
  return table;
}

}  // namespace

const std::vector<char16_t>& GetCyrillicLetterSet() {
  static const std::vector<char16_t> letters = [] {
    std::vector<char16_t> v;
    for (char16_t c = 0x0410; c <= 0x044F; ++c) v.push_back(c);
    v.insert(v.end(), {0x0401, 0x0451, 0x0406, 0x0456, 0x040E, 0x045E});
    return v;
  }();
  return letters;
}

const std::map<uint8_t, char16_t>& GetKoi8rTable() {
  static const std::map<uint8_t, char16_t> table = UpperHalfTable(kKoi8rUpperHalf);
  return table;
}

const std::map<uint8_t, char16_t>& GetCp1251Table() {
  static const std::map<uint8_t, char16_t> table = UpperHalfTable(kCp1251UpperHalf);
  return table;
}

std::string RepairCyrillicDoubleEncoding(const std::string& text,
                                         const std::map<uint8_t, char16_t>& table) {
  std::u16string out;
  size_t i = 0;
  while (i < text.size() && text[i] != '\0') {
    uint8_t first = static_cast<uint8_t>(text[i]);
    if (first < 0x80) {
      out += first;
      ++i;
      continue;
    }
    if (first & 0x20) {
      out += u' ';
      ++i;
      continue;
    }
    uint8_t second = i + 1 < text.size() ? static_cast<uint8_t>(text[i + 1]) : 0;
    i += 2;
    uint32_t v = ((first & 0x1Fu) << 6) + (second & 0x3Fu);
    if (v >= 0x0410 && v <= 0x044F) {
      out += static_cast<char16_t>(v);
    } else if (v >= 0x80 && v <= 0xFF) {
      auto it = table.find(static_cast<uint8_t>(v));
      out += it != table.end() ? it->second : u' ';
    } else if (v == 0x0402 || v == 0x0403) {
      out += static_cast<char16_t>(v);
    } else {
      out += u' ';
    }
  }
  size_t begin = out.find_first_not_of(u' ');
  if (begin == std::u16string::npos) return {};
  size_t end = out.find_last_not_of(u' ');
  return UncheckedWStrToUtf8(out.substr(begin, end - begin + 1));
}

std::u16string Koi8rToWStr(const std::string& bytes) {
  const auto& koi8r = GetKoi8rTable();
  auto control = common::modularity::ControlByteCharacters();
  std::u16string out;
  for (char ch : bytes) {
    uint8_t b = static_cast<uint8_t>(ch);
    if (b >= 0x80) {
      auto it = koi8r.find(b);
      if (it != koi8r.end()) out += it->second;
    } else if (b < 0x20) {
      out += control[b];
    }
  }
  return out;
}

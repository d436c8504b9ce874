// Chinese, Japanese and Korean characters to Latin syllables.
#include <algorithm>

#include "common/resources/LookupTables.h"
#include "common/translit/Transliteration.h"

namespace {

// Nothing recognised (every unit gave '*') gives an empty text; otherwise the
// trailing blank goes.
std::string Finish(std::string out, size_t units) {
  if (static_cast<size_t>(std::count(out.begin(), out.end(), '*')) == units) return {};
  out.pop_back();
  return out;
}

}  // namespace

std::string ChineseToLatin(const std::u16string& text) {
  const ChineseMapConvert& table = GetChineseMapConvert();
  std::string out;
  for (char16_t unit : text) {
    auto it = std::find_if(table.begin(), table.end(), [unit](const auto& entry) {
      return std::find(entry.second.begin(), entry.second.end(), unit) != entry.second.end();
    });
    if (it != table.end() && !it->first.empty())
      out += it->first + ' ';
    else
      out += "* ";
  }
  return Finish(std::move(out), text.size());
}

std::string KoreanJapaneseToLatin(const std::u16string& text, int32_t lcid) {
  if (text.empty()) return {};
  const LcidRomanisationMap& table = GetMapConvertForLcid(lcid);
  if (table.empty()) return {};
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // The syllabic n of Japanese is written m before b, p and m.
    if (lcid == 1041 && text[i] == 0x3093 && i + 1 < text.size()) {
      auto next = table.find(text[i + 1]);
      if (next != table.end() && !next->second.empty() &&
          (next->second[0] == 'B' || next->second[0] == 'P' || next->second[0] == 'M')) {
        out += "M ";
        continue;
      }
    }
    auto it = table.find(text[i]);
    out += it != table.end() ? it->second + ' ' : std::string("* ");
  }
  return Finish(std::move(out), text.size());
}

#include "imseg/MaskNormalization.h"

#include <cstdlib>

#include "common/text/UtfConvert.h"

namespace imseg {

bool extractDelimited(std::u16string& text, char16_t open, char16_t close, std::u16string& extracted) {
  extracted.clear();
  const size_t start = text.find(open);
  if (start == std::u16string::npos) return false;
  const size_t end = text.find(close, start + 1);
  if (end == std::u16string::npos) return false;
  extracted = text.substr(start + 1, end - start - 1);
  text.erase(start, end - start + 1);
  return true;
}

void replaceAllWide(std::u16string& text, const std::u16string& from, const std::u16string& to) {
  if (from.empty()) return;
  for (size_t at = text.find(from); at != std::u16string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

std::vector<std::u16string> splitWide(const std::u16string& text, char16_t separator) {
  std::vector<std::u16string> pieces;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    pieces.push_back(text.substr(start, at == std::u16string::npos ? std::u16string::npos : at - start));
    if (at == std::u16string::npos) return pieces;
    start = at + 1;
  }
}

void collectLcidLists(std::u16string& text, std::set<int64_t>& lcids) {
  std::u16string list;
  while (extractDelimited(text, u'[', u']', list))
    for (const std::u16string& alternative : splitWide(list, u','))
      for (const std::u16string& piece : splitWide(alternative, u'+'))
        lcids.insert(std::strtol(UncheckedWStrToUtf8(piece).c_str(), nullptr, 10));
  std::u16string quoted;
  while (extractDelimited(text, u'"', u'"', quoted)) {
  }
}

std::u16string normalizeMaskText(const std::u16string& mask, std::set<int64_t>& lcids) {
  std::u16string text = mask;
  std::u16string block;
  extractDelimited(text, u'@', u'@', block);
  replaceAllWide(text, u"{_}", u"");
  std::u16string kept;
  for (char16_t c : text)
    if (c != u'!') kept += c;
  text = std::move(kept);
  for (size_t at = text.find(u'&'); at != std::u16string::npos; at = text.find(u'&', at)) {
    text.erase(at, 1);
    if (at < text.size()) text[at] = u'W';
  }
  collectLcidLists(text, lcids);
  return text;
}

}  // namespace imseg

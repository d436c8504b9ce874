#include "common/text/StringUtils.h"

std::u16string StringUtils::ReplaceAll(std::u16string text, const std::u16string& what,
                                       const std::u16string& with) {
  if (what.empty() || what == with) return text;
  size_t pos = 0;
  while ((pos = text.find(what, pos)) != std::u16string::npos) {
    text.replace(pos, what.size(), with);
    // A shorter or equal replacement is searched again from its own start;
    // the loop still ends: the text shrinks, or (equal length) it no longer
    // matches at this position.
    if (with.size() > what.size()) pos += with.size();
  }
  return text;
}

std::u16string StringUtils::ReplaceChar(const std::u16string& text, char16_t what, char16_t with) {
  return ReplaceAll(text, std::u16string(1, what), std::u16string(1, with));
}

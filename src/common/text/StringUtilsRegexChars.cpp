// Removal of punctuation before text comparison.

#include "common/text/StringUtils.h"

std::string StringUtils::RemoveRegexChars(const std::string& text, const std::string& keep) {
  std::string listed = "[-+*\\()<>/#,{}.:;$'=]";
  if (!keep.empty())
    std::erase_if(listed, [&](char c) { return keep.find(c) != std::string::npos; });
  std::string out = text;
  size_t before;
  do {
    before = out.size();
    for (char c : listed) std::erase(out, c);
  } while (out.size() != before);
  return out;
}

std::u16string StringUtils::RemoveRegexCharsAndBackslash(const std::u16string& text) {
  // The C++ regex library has no char16_t instantiation; the marks are single
  // code units, so removing them unit by unit gives what the two patterns
  // "[+*\\()<>/#,{}.:;$'=]" and "[\\\\]" give.
  static const std::u16string kMarks = u"+*()<>/#,{}.:;$'=\\";
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text)
    if (kMarks.find(c) == std::u16string::npos) out += c;
  return out;
}

// Splitting and replacing in byte texts.
#include "common/text/TextSplit.h"

std::vector<std::string> splitByChar(const std::string& text, char delimiter) {
  std::vector<std::string> pieces;
  if (text.empty()) return pieces;
  size_t from = 0;
  for (;;) {
    const size_t at = text.find(delimiter, from);
    if (at == std::string::npos) {
      pieces.push_back(text.substr(from));
      return pieces;
    }
    pieces.push_back(text.substr(from, at - from));
    from = at + 1;
  }
}

std::string replaceSubstrings(std::string text, const std::string& pattern,
                              const std::string& replacement, size_t start) {
  if (pattern.empty() || pattern == replacement) return text;
  size_t at = start;
  while (at <= text.size() && (at = text.find(pattern, at)) != std::string::npos) {
    text.replace(at, pattern.size(), replacement);
    if (replacement.size() > pattern.size()) at += replacement.size();
  }
  return text;
}

#include "common/files/PathText.h"

namespace {

template <typename S>
void ReplaceUntilGone(S& s, const S& what, const S& with) {
  size_t pos;
  while ((pos = s.find(what)) != S::npos) s.replace(pos, what.size(), with);
}

template <typename C>
bool IsTrimSpace(C c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

template <typename C>
std::basic_string<C> Normalize(const std::basic_string<C>& text) {
  using S = std::basic_string<C>;
  const C slash[] = {C('/'), 0}, back[] = {C('\\'), 0};
  const C back_slash[] = {C('\\'), C('/'), 0}, slash_back[] = {C('/'), C('\\'), 0};
  const C two_back[] = {C('\\'), C('\\'), 0}, two_slash[] = {C('/'), C('/'), 0};
  S s = text;
  ReplaceUntilGone(s, S(back_slash), S(slash));
  ReplaceUntilGone(s, S(slash_back), S(slash));
  ReplaceUntilGone(s, S(two_back), S(back));
  ReplaceUntilGone(s, S(two_slash), S(slash));
  for (auto& c : s)
    if (c == C('\\')) c = C('/');
  size_t begin = 0, end = s.size();
  while (begin < end && IsTrimSpace(s[begin])) ++begin;
  while (end > begin && IsTrimSpace(s[end - 1])) --end;
  s = s.substr(begin, end - begin);
  if (text.size() > 2 && text[0] == text[1] && (text[0] == C('/') || text[0] == C('\\')) && !s.empty())
    s.insert(s.begin(), C('/'));
  return s;
}

template <typename C>
std::basic_string<C> Join(const std::basic_string<C>& folder, const std::basic_string<C>& part) {
  if (folder.empty()) return Normalize(part);
  std::basic_string<C> s = Normalize(folder);
  if (s.empty() || s.back() != C('/')) s.push_back(C('/'));
  s += part;
  return Normalize(s);
}

}  // namespace

std::string NormalizePathText(const std::string& text) { return Normalize(text); }
std::u16string NormalizePathText(const std::u16string& text) { return Normalize(text); }

void AppendPathPart(std::ostream& out, const std::string& folder, const std::string& part) {
  if (!folder.empty()) {
    std::string s = Normalize(folder);
    out << s;
    if (s.empty() || s.back() != '/') out << '/';
  }
  out << part;
}

void AppendPathPart(std::u16string& out, const std::u16string& folder, const std::u16string& part) {
  if (!folder.empty()) {
    std::u16string s = Normalize(folder);
    out += s;
    if (s.empty() || s.back() != u'/') out += u'/';
  }
  out += part;
}

std::string JoinPath(const std::string& folder, const std::string& part) { return Join(folder, part); }
std::u16string JoinPath(const std::u16string& folder, const std::u16string& part) { return Join(folder, part); }

std::u16string ParentFolder(const std::u16string& path) {
  std::u16string s = Normalize(path);
  if (!s.empty() && s.back() == u'/') return s;
  size_t slash = s.rfind(u'/');
  return slash == std::u16string::npos ? std::u16string() : s.substr(0, slash + 1);
}

std::vector<std::u16string> SplitPath(const std::u16string& path) {
  std::u16string s = Normalize(path);
  std::vector<std::u16string> parts;
  size_t start = 0;
  while (start < s.size()) {
    size_t end = s.find(u'/', start);
    if (end == std::u16string::npos) end = s.size();
    if (end > start) parts.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

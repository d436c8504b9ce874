#include "common/files/SlashPath.h"

#include <sys/stat.h>

#include <vector>

#include "common/text/UtfConvert.h"

namespace {

void ReplaceAllIn(std::string& s, const std::string& what, const std::string& with) {
  if (what.empty() || what == with) return;
  size_t pos = 0;
  while ((pos = s.find(what, pos)) != std::string::npos) {
    s.replace(pos, what.size(), with);
    pos += with.size();
  }
}

bool IsClassicSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

SlashPath::SlashPath(const std::u16string& text) : text_(WStrToUtf8(text)) {}

std::string SlashPath::Normalized() const {
  std::string s = text_;
  if (!separator_.empty() && separator_ != "/") ReplaceAllIn(s, separator_, "/");
  for (char& c : s)
    if (c == '\\') c = '/';
  bool network = s.size() >= 2 && s[0] == '/' && s[1] == '/';
  std::string folded;
  folded.reserve(s.size());
  for (char c : s)
    if (!(c == '/' && !folded.empty() && folded.back() == '/')) folded.push_back(c);
  size_t start = 0;
  while (start < folded.size() && IsClassicSpace(folded[start])) ++start;
  folded.erase(0, start);
  if (folded.size() > 1 && folded.back() == '/') folded.pop_back();
  if (network) folded.insert(folded.begin(), '/');
  return folded;
}

std::string SlashPath::ToString() const {
  std::string s = Normalized();
  if (separator_ != "/") ReplaceAllIn(s, "/", separator_);
  return s;
}

std::u16string SlashPath::ToWString() const { return Utf8ToWStr(ToString()); }

std::filesystem::path SlashPath::ToNativePath() const { return std::filesystem::path(ToString()); }

std::string SlashPath::FileName() const {
  std::string s = Normalized();
  size_t slash = s.rfind('/');
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

SlashPath SlashPath::ParentPath() const {
  std::string name = FileName();
  std::string full = ToString();
  std::string cut = full.size() >= name.size() ? full.substr(0, full.size() - name.size()) : std::string();
  if (name.empty() && (cut == "/" || cut == "//")) cut.clear();
  return SlashPath(cut);
}

SlashPath SlashPath::Join(const SlashPath& first, const SlashPath& second) {
  SlashPath result = first;
  if (!second.text_.empty()) {
    if (!result.text_.empty()) result.text_ += result.separator_;
    result.text_ += second.text_;
  }
  return result;
}

SlashPath& SlashPath::Append(const SlashPath& other) {
  *this = Join(*this, other);
  return *this;
}

bool SlashPath::IsDirectory() const {
  struct stat st {};
  std::string s = ToString();
  return !s.empty() && ::stat(s.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool SlashPath::CreateDirectories() const {
  std::vector<SlashPath> chain;
  for (SlashPath p = *this; !p.text_.empty(); p = p.ParentPath()) {
    chain.push_back(p);
    if (chain.size() > 4096) break;  // a path cannot be that deep
  }
  bool last = false;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    std::string s = it->ToString();
    last = !s.empty() && ::mkdir(s.c_str(), 0777) == 0;
  }
  return last;
}

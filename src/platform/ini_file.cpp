/*
 * Turns INI text into an ordered list of sections with their entries and answers look-ups from it.
 * The constructor and FromText both go through Parse, which keeps repeated sections and keys as
 * separate records instead of merging them. Find picks the first match, and the typed readers
 * convert its string or give the fallback. The listing methods walk the records themselves, so
 * they also see the repeats. Nothing changes the records after loading.
 */
#include "platform/ini_file.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform {

namespace {

// 16 MiB. Reading stops once the text grows past this, which leaves the object empty with loaded()
// false.
constexpr size_t kMaxFileSize = 16u << 20;

// Folds A-Z by hand, so the result does not depend on the locale; other bytes, such as UTF-8
// letters beyond ASCII, must match exactly.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// '\r' is dropped because Parse splits at '\n' only, and CRLF lines would otherwise keep it. The
// result is a view into the argument's characters.
std::string_view Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

std::string_view Unquote(std::string_view s) {
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
    return s.substr(1, s.size() - 2);
  return s;
}

}  // namespace

IniFile::IniFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::string text;
  char buffer[4096];
  // read fails on the last short block, yet gcount still gives its size: 10000 bytes arrive as
  // 4096, 4096 and 1808.
  while (in.read(buffer, sizeof(buffer)) || in.gcount() > 0) {
    text.append(buffer, static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxFileSize) return;
  }
  if (in.bad()) return;
  Parse(text);
  loaded_ = true;
}

IniFile IniFile::FromText(std::string_view text) {
  IniFile file;
  file.Parse(text);
  file.loaded_ = true;
  return file;
}

void IniFile::Parse(std::string_view text) {
  // Left in place, the mark would hide a '[' at the start of the text, and that section would be
  // lost.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  Section* current = nullptr;
  size_t pos = 0;
  // pos may equal the size, so a last line without a newline is still handled; size + 1 ends the
  // loop.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    std::string_view line = Trim(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    pos = end == std::string_view::npos ? text.size() + 1 : end + 1;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      size_t close = line.find(']');
      if (close == std::string_view::npos) continue;
      sections_.push_back(Section{std::string(Trim(line.substr(1, close - 1))), {}});
      // push_back may move the sections in memory, so the pointer is taken anew after each one.
      current = &sections_.back();
      continue;
    }
    if (!current) continue;
    // The first '=' splits the line: "a=b=c" gives key "a" and value "b=c".
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = Trim(line.substr(0, eq));
    if (key.empty()) continue;
    // Trimming comes before unquoting, so blanks inside the quotes survive.
    current->entries.push_back(Entry{std::string(key), std::string(Unquote(Trim(line.substr(eq + 1))))});
  }
}

std::optional<std::string> IniFile::Find(std::string_view section, std::string_view key) const {
  for (const auto& s : sections_) {
    if (!SameName(s.name, section)) continue;
    // If this part of the section lacks the key, the search goes on to later parts of the same
    // name.
    for (const auto& e : s.entries)
      if (SameName(e.key, key)) return e.value;
  }
  return std::nullopt;
}

bool IniFile::SectionExists(std::string_view section) const {
  for (const auto& s : sections_)
    if (SameName(s.name, section)) return true;
  return false;
}

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
  return Find(section, key).has_value();
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view fallback) const {
  auto v = Find(section, key);
  return v ? *v : std::string(fallback);
}

namespace {

// A whole number in 32 bits: decimal, or hexadecimal after "0x" or "$" (a
// hexadecimal value up to 0xFFFFFFFF wraps to the signed range).
bool ParseInteger(const std::string& text, int32_t& out) {
  if (text.empty()) return false;
  bool negative = false;
  size_t i = 0;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    i += 1;
  } else if (text.size() > i + 1 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= text.size()) return false;
  // Checked by hand because strtoull would itself accept leading blanks or a second sign, as in
  // "--5".
  for (size_t k = i; k < text.size(); ++k) {
    char c = text[k];
    bool digit = (c >= '0' && c <= '9') || (base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    if (!digit) return false;
  }
  // strtoull sets errno on overflow but does not clear it on success.
  errno = 0;
  unsigned long long magnitude = std::strtoull(text.c_str() + i, nullptr, base);
  if (errno == ERANGE) return false;
  // "$FFFFFFFF" becomes -1; a hexadecimal value with a minus sign takes the range check below
  // instead, so "-$10" is -16.
  if (base == 16 && !negative && magnitude <= 0xFFFFFFFFull) {
    out = static_cast<int32_t>(static_cast<uint32_t>(magnitude));
    return true;
  }
  // The negative side reaches one further, to -2147483648; the negation is done in 64 bits, where
  // it fits.
  if (negative ? magnitude > 2147483648ull : magnitude > 2147483647ull) return false;
  long long value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
  out = static_cast<int32_t>(value);
  return true;
}

}  // namespace

int32_t IniFile::ReadInteger(std::string_view section, std::string_view key, int32_t fallback) const {
  auto v = Find(section, key);
  int32_t n = 0;
  return v && ParseInteger(*v, n) ? n : fallback;
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
  auto v = Find(section, key);
  if (!v) return fallback;
  if (SameName(*v, "true")) return true;
  if (SameName(*v, "false")) return false;
  int32_t n = 0;
  return ParseInteger(*v, n) ? n != 0 : fallback;
}

double IniFile::ReadFloat(std::string_view section, std::string_view key, double fallback) const {
  auto v = Find(section, key);
  if (!v || v->empty()) return fallback;
  std::istringstream in(*v);
  in.imbue(std::locale::classic());
  double value = 0;
  in >> value;
  if (in.fail()) return fallback;
  in >> std::ws;
  // After trailing blanks the text must be used up: "1.5" is accepted, while "1.5x" stops at the
  // 'x' and gives the fallback.
  return in.eof() ? value : fallback;
}

std::vector<std::string> IniFile::ReadSections() const {
  std::vector<std::string> names;
  for (const auto& s : sections_) {
    bool seen = false;
    // The spelling met first is kept: "Net" followed by "NET" lists only "Net".
    for (const auto& n : names) seen = seen || SameName(n, s.name);
    if (!seen) names.push_back(s.name);
  }
  return names;
}

std::vector<std::string> IniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> keys;
  for (const auto& s : sections_)
    if (SameName(s.name, section))
      for (const auto& e : s.entries) keys.push_back(e.key);
  return keys;
}

std::vector<std::string> IniFile::ReadSectionValues(std::string_view section) const {
  std::vector<std::string> lines;
  for (const auto& s : sections_)
    if (SameName(s.name, section))
      for (const auto& e : s.entries) lines.push_back(e.key + "=" + e.value);
  return lines;
}

}  // namespace platform

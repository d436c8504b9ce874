/*
 * Turns settings text into a map of sections in one pass. load reads the whole file and hands it
 * to parseText, which feeds a temporary reader line by line. A header line selects the section
 * that the following key lines fill, so line order matters, and an exception discards everything
 * read so far.
 */
#include "authenticity/config/ConfigFile.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace authconfig {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view TrimBlanks(std::string_view line) {
  while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
  while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
  return line;
}

}  // namespace

ConfigSections ConfigFile::load(const std::string& path, LineTrim trim) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return {};
  return parseText(text, trim);
}

ConfigSections ConfigFile::parseText(std::string_view text, LineTrim trim) {
  ConfigFile reader(trim);
  size_t start = 0;
  // The bound includes the size, so text ending in a line feed yields one last empty line, which
  // parseLine ignores.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    reader.parseLine(text.substr(start, end - start));
    start = end + 1;
  }
  return std::move(reader.sections_);
}

std::string ConfigFile::value(const ConfigSections& sections, const std::string& section, const std::string& key) {
  auto s = sections.find(section);
  if (s == sections.end()) return {};
  auto k = s->second.find(key);
  return k == s->second.end() ? std::string() : k->second;
}

void ConfigFile::parseLine(std::string_view line) {
  // Without trimming, a line ending in CR and LF keeps its CR, so "[name]" is then not recognised
  // as a header.
  if (trim_ == LineTrim::Blanks) line = TrimBlanks(line);
  if (line.empty() || line.front() == ';') return;
  if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
    addSection(line.substr(1, line.size() - 2));
    return;
  }
  // Lines with no '=' or with several, such as "a=b=c", are skipped without an error.
  if (std::count(line.begin(), line.end(), '=') == 1) addKeyValue(line);
}

void ConfigFile::addSection(std::string_view name) {
  std::string key(name);
  if (sections_.count(key) != 0) throw ConfigFileError(key + " appears twice in config file");
  // The pointer stays valid because std::map does not move its entries when more sections are
  // added.
  current_ = &sections_[key];
}

void ConfigFile::addKeyValue(std::string_view line) {
  if (current_ == nullptr) throw ConfigFileError(std::string(line) + " does not occur within a section");
  const size_t eq = line.find('=');
  std::string key(line.substr(0, eq));
  std::string value(line.substr(eq + 1));
  if (current_->count(key) != 0) throw ConfigFileError(key + " appears twice in section");
  current_->emplace(std::move(key), std::move(value));
}

}  // namespace authconfig

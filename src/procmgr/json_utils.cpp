#include "procmgr/json_utils.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <json/reader.h>
#include <json/writer.h>

#include "common/resources/DataFiles.h"

namespace rclhelp {

namespace {

bool skipped(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0 || c >= 0x80; }

// The kept part of the text when it has the shape of a JSON object or
// array: blanks, NUL and bytes from 0x80 (a byte-order mark, say) are passed
// over at both ends, and the first and last kept bytes must be a brace or a
// bracket. Empty when it has not.
std::string_view jsonShape(const char* text, size_t length) {
  size_t first = 0;
  while (first < length && skipped(static_cast<unsigned char>(text[first]))) ++first;
  size_t last = length;
  while (last > first && skipped(static_cast<unsigned char>(text[last - 1]))) --last;
  if (last - first < 2) return {};
  if ((text[first] == '{' || text[first] == '[') && (text[last - 1] == '}' || text[last - 1] == ']'))
    return std::string_view(text + first, last - first);
  return {};
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  size_t from = 0;
  while (true) {
    const size_t at = text.find(separator, from);
    if (at == std::string_view::npos) {
      pieces.push_back(text.substr(from));
      return pieces;
    }
    pieces.push_back(text.substr(from, at - from));
    from = at + 1;
  }
}

bool readInt(std::string_view text, int64_t& out) {
  if (text.empty()) return false;
  try {
    size_t used = 0;
    const std::string s(text);
    out = std::stoll(s, &used, 10);
    return used == s.size();
  } catch (...) {
    return false;
  }
}

bool matches(const Json::Value& element, std::string_view key, std::string_view value) {
  if (!element.isObject()) return false;
  const Json::Value* member = element.find(key.data(), key.data() + key.size());
  if (member == nullptr) return false;
  if (value == "exist") return true;
  if (member->isString()) return member->asString() == value;
  int64_t number;
  if (!readInt(value, number)) return false;
  if (member->isIntegral()) return member->isInt64() ? member->asInt64() == number : false;
  if (member->isDouble()) {
    const double d = member->asDouble();
    if (std::floor(d) != d || d < std::numeric_limits<int32_t>::min() || d > std::numeric_limits<int32_t>::max())
      return false;
    return static_cast<int64_t>(d) == number;
  }
  return false;
}

}  // namespace

Json::Value jsonFromCString(const char* text) {
  Json::Value value;
  if (text == nullptr) return value;
  const std::string_view kept = jsonShape(text, std::strlen(text));
  if (kept.empty()) return value;
  if (parseJsonBuffer(kept.data(), kept.size(), value) != 0) return Json::Value();
  return value;
}

const Json::Value& jsonValueByPath(const Json::Value& value, std::string_view path) {
  if (path.empty()) return value;
  const Json::Value* current = &value;
  for (std::string_view segment : split(path, '|')) {
    if (!current->isArray()) {
      if (!current->isObject()) return Json::Value::nullSingleton();
      const Json::Value* member = current->find(segment.data(), segment.data() + segment.size());
      if (member == nullptr) return Json::Value::nullSingleton();
      current = member;
      continue;
    }
    if (current->empty()) return Json::Value::nullSingleton();
    const auto selectors = split(segment, ',');
    if (selectors.size() == 1 && selectors[0].find('=') == std::string_view::npos) {
      int64_t index;
      if (!readInt(selectors[0], index) || index < 0 || index >= static_cast<int64_t>(current->size()))
        return Json::Value::nullSingleton();
      current = &(*current)[static_cast<Json::ArrayIndex>(index)];
      continue;
    }
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    for (std::string_view selector : selectors) {
      const size_t at = selector.find('=');
      if (at == std::string_view::npos || selector.find('=', at + 1) != std::string_view::npos)
        return Json::Value::nullSingleton();
      pairs.emplace_back(selector.substr(0, at), selector.substr(at + 1));
    }
    const Json::Value* found = nullptr;
    for (Json::ArrayIndex i = 0; i < current->size() && found == nullptr; ++i) {
      const Json::Value& element = (*current)[i];
      bool all = true;
      for (const auto& [key, wanted] : pairs) all = all && matches(element, key, wanted);
      if (all) found = &element;
    }
    if (found == nullptr) return Json::Value::nullSingleton();
    current = found;
  }
  return *current;
}

void jsonToString(const Json::Value& value, std::string& output, bool compact, unsigned precision) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = compact ? "" : "  ";
  builder["precision"] = precision;
  builder["emitUTF8"] = true;
  output = Json::writeString(builder, value);
}

Json::Value jsonFromStdString(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) return Json::Value();
  return value;
}

}  // namespace rclhelp

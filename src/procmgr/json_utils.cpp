#include "procmgr/json_utils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>
#include <utility>

#include <json/reader.h>
#include <json/writer.h>

#include "common/log/logger.h"
#include "common/resources/DataFiles.h"
#include "doctype/TextPieces.h"
#include "results/json/json_members.h"

namespace rclhelp {

namespace {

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

// One key=value selector, its value read as a number once.
struct Selector {
  std::string_view key;
  std::string_view value;
  bool exist = false;
  bool numeric = false;
  int64_t number = 0;
};

bool matches(const Json::Value& element, const Selector& selector) {
  if (!element.isObject()) return false;
  const Json::Value* member = element.find(selector.key.data(), selector.key.data() + selector.key.size());
  if (member == nullptr) return false;
  if (selector.exist) return true;
  if (member->isString()) {
    const char* begin = nullptr;
    const char* end = nullptr;
    return member->getString(&begin, &end) && std::string_view(begin, static_cast<size_t>(end - begin)) == selector.value;
  }
  if (!selector.numeric) return false;
  const int64_t number = selector.number;
  // A floating-point member is tested first: the library counts a whole one
  // as integral at any size, where it matches only within the 32-bit range.
  if (member->type() == Json::realValue) {
    const double d = member->asDouble();
    if (std::floor(d) != d || d < std::numeric_limits<int32_t>::min() || d > std::numeric_limits<int32_t>::max())
      return false;
    return static_cast<int64_t>(d) == number;
  }
  if (member->isIntegral()) return member->isInt64() ? member->asInt64() == number : false;
  return false;
}

}  // namespace

Json::Value jsonFromCString(const char* text) {
  Json::Value value;
  if (text == nullptr) return value;
  if (parseJsonBuffer(text, std::strlen(text), value) != 0) return Json::Value();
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
    std::vector<Selector> pairs;
    for (std::string_view selector : selectors) {
      const size_t at = selector.find('=');
      if (at == std::string_view::npos || selector.find('=', at + 1) != std::string_view::npos)
        return Json::Value::nullSingleton();
      Selector parsed{selector.substr(0, at), selector.substr(at + 1)};
      parsed.exist = parsed.value == "exist";
      parsed.numeric = readInt(parsed.value, parsed.number);
      pairs.push_back(parsed);
    }
    const Json::Value* found = nullptr;
    for (Json::ArrayIndex i = 0; i < current->size() && found == nullptr; ++i) {
      const Json::Value& element = (*current)[i];
      bool all = true;
      for (const Selector& selector : pairs) all = all && matches(element, selector);
      if (all) found = &element;
    }
    if (found == nullptr) return Json::Value::nullSingleton();
    current = found;
  }
  return *current;
}

int jsonToString(const Json::Value& value, std::string& output, bool compact, unsigned precision) {
  Json::StreamWriterBuilder builder;
  if (compact) builder["indentation"] = "";
  if (precision != 0) {
    builder["precision"] = precision;
    builder["precisionType"] = "decimal";
  }
  builder["emitUTF8"] = false;
  output = Json::writeString(builder, value);
  return 0;
}

std::string jsonToCompactString(const Json::Value& value) {
  std::string text;
  jsonToString(value, text, true, 0);
  return text;
}

Json::Value jsonFromStdString(const std::string& text) {
  Json::Value value;
  if (parseJsonBuffer(text.data(), text.size(), value) != 0) return Json::Value();
  return value;
}

int parseJsonCString(const char* text, Json::Value& value) {
  if (text == nullptr) return 1;
  return parseJsonBuffer(text, std::strlen(text), value);
}

int parseJsonStdString(const std::string& text, Json::Value& value) {
  return parseJsonBuffer(text.data(), text.size(), value);
}

int mergeJson(Json::Value& target, const Json::Value& source, bool overwrite) {
  if (!source.isObject()) return 0;
  for (const std::string& name : source.getMemberNames()) {
    const Json::Value& from = source[name];
    Json::Value* into = target.isObject() && target.isMember(name) ? &target[name] : nullptr;
    if (into != nullptr && into->isObject()) {
      mergeJson(*into, from, true);
    } else if (overwrite || into == nullptr) {
      target[name] = from;
    }
  }
  return 0;
}

int mergeJsonText(Json::Value& target, std::string_view text) {
  if (text.empty()) return 0;
  Json::Value value;
  if (parseJsonBuffer(text.data(), text.size(), value) == 0) mergeJson(target, value, true);
  return 0;
}

void mergeJsonPartsToValue(const std::vector<JsonMergePart>& parts, Json::Value& output) {
  output.clear();
  for (const JsonMergePart& part : parts) {
    if (const auto* value = std::get_if<const Json::Value*>(&part)) {
      if (*value != nullptr) mergeJson(output, **value, true);
      continue;
    }
    const std::string_view text = std::get<std::string_view>(part);
    Json::Value parsed;
    if (parseJsonBuffer(text.data(), text.size(), parsed) == 0) mergeJson(output, parsed, true);
  }
}

void mergeJsonPartsToText(const std::vector<JsonMergePart>& parts, std::string& output) {
  Json::Value merged;
  mergeJsonPartsToValue(parts, merged);
  jsonToString(merged, output, true, 0);
}

void removeIntsFromDelimitedString(Json::Value& value, const std::vector<int32_t>& remove,
                                   const std::string& delimiter) {
  if (remove.empty() || !value.isString()) return;
  const std::vector<std::string> pieces = splitByString(value.asString(), delimiter);
  if (pieces.empty()) return;
  std::string kept;
  bool first = true;
  for (const std::string& piece : pieces) {
    int32_t number = 0;
    std::from_chars(piece.data(), piece.data() + piece.size(), number);
    if (std::find(remove.begin(), remove.end(), number) != remove.end()) continue;
    if (!first) kept += delimiter;
    kept += std::to_string(number);
    first = false;
  }
  value = kept;
}

bool jsonArrayContainsInt(const Json::Value& value, int32_t number) {
  if (!value.isArray()) return false;
  for (const Json::Value& element : value)
    if (element.isConvertibleTo(Json::intValue) && element.asInt() == number) return true;
  return false;
}

bool jsonMemberAsBool(const Json::Value& object, const char* key, bool absent) {
  if (!object.isObject() || !object.isMember(key)) return absent;
  const Json::Value& v = object[key];
  if (v.isBool()) return v.asBool();
  if (v.isIntegral()) return v.asInt64() != 0;
  return absent;
}

Json::Value& jsonObjectMember(Json::Value& parent, const char* key) {
  const auto madeObject = [key](Json::Value& value) {
    if (value.isObject()) return;
    if (!value.isNull())
      common::log::get_logger()->log("rclhelp::jsonObjectMember", common::log::level::Info,
                                     "a value of another kind than an object left out at {}", key);
    value = Json::Value(Json::objectValue);
  };
  madeObject(parent);
  Json::Value& member = parent[key];
  madeObject(member);
  return member;
}

bool jsonArrayContainsString(const Json::Value& value, const std::string& text) {
  if (!value.isArray()) return false;
  for (const Json::Value& element : value)
    if (element.isConvertibleTo(Json::stringValue) && element.asString() == text) return true;
  return false;
}

namespace {

template <bool Unsigned>
bool intArrayMember(const rapidjson::Value& value, std::vector<int32_t>& numbers, const char* name) {
  numbers.clear();
  if (!value.IsObject() || value.MemberCount() == 0 || name == nullptr) return false;
  const rapidjson::Value& member = JsonMemberOrNull(value, name);
  if (!member.IsArray()) return false;
  for (const rapidjson::Value& element : member.GetArray()) {
    if constexpr (Unsigned)
      numbers.push_back(element.IsUint() ? static_cast<int32_t>(element.GetUint()) : 0);
    else
      numbers.push_back(element.IsInt() ? element.GetInt() : 0);
  }
  return true;
}

}  // namespace

bool getIntArrayMember(const rapidjson::Value& value, std::vector<int32_t>& numbers, const char* name) {
  return intArrayMember<false>(value, numbers, name);
}

bool getUintArrayMember(const rapidjson::Value& value, std::vector<int32_t>& numbers, const char* name) {
  return intArrayMember<true>(value, numbers, name);
}

int32_t jsonToInt32(const Json::Value& value, int32_t fallback) {
  if (value.isBool()) return value.asBool() ? 1 : 0;
  if (value.isInt()) return value.asInt();
  if (value.isDouble()) {
    const double v = value.asDouble();
    if (v > -2147483649.0 && v < 2147483648.0) return static_cast<int32_t>(v);
  }
  return fallback;
}

int32_t jsonToDocumentId(const Json::Value& value, int32_t fallback) {
  if (value.isUInt() && !value.isInt()) return static_cast<int32_t>(value.asUInt());
  return jsonToInt32(value, fallback);
}

std::optional<int32_t> jsonToNamedDocumentId(const Json::Value& value) {
  if (!value.isInt() && !value.isUInt()) return std::nullopt;
  return jsonToDocumentId(value);
}

void jsonToIntVector(const Json::Value& value, std::vector<int32_t>& out) {
  out.clear();
  if (!value.isArray()) return;
  for (const Json::Value& v : value) out.push_back(jsonToInt32(v));
}

}  // namespace rclhelp

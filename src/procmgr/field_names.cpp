// Names of field types from "TextFieldName.json".
#include "procmgr/field_names.h"

#include <json/json.h>

#include <charconv>

#include "common/resources/DataFiles.h"

std::map<int32_t, std::string> FieldNamesFromJson(const std::string& text, const std::string& section) {
  std::map<int32_t, std::string> names;
  Json::Value root;
  if (text.empty() || parseJsonBuffer(text.data(), text.size(), root) != 0 || !root.isObject()) return names;
  const Json::Value& table = root[section];
  if (!table.isObject()) return names;
  for (const std::string& member : table.getMemberNames()) {
    int32_t code = 0;
    const auto result = std::from_chars(member.data(), member.data() + member.size(), code);
    if (result.ec != std::errc() || result.ptr != member.data() + member.size()) continue;
    const Json::Value& name = table[member];
    if (name.isString()) names[code] = name.asString();
  }
  return names;
}

std::string getGraphicFieldName(int32_t graphicFieldType) {
  static const std::map<int32_t, std::string> names = [] {
    std::string text;
    readConfigFile("TextFieldName.json", text);
    return FieldNamesFromJson(text, "GraphicFieldName");
  }();
  const auto found = names.find(graphicFieldType);
  return found != names.end() ? found->second : "<unknown>";
}

std::string getTextFieldName(int32_t fieldType) {
  static const std::map<int32_t, std::string> names = [] {
    std::string text;
    readConfigFile("TextFieldName.json", text);
    return FieldNamesFromJson(text, "TextFieldName");
  }();
  const auto found = names.find(fieldType);
  return found != names.end() ? found->second : "<unknown>";
}

// Section readers of "Lex.json".
#include "lex/LexDataJson.h"

#include <cstdlib>
#include <utility>

#include "common/text/UtfConvert.h"
#include "lex/LexData.h"
#include "lex/LexRules.h"

namespace {

bool hasSection(const Json::Value& root, const char* name) {
  return root.isObject() && root.isMember(name);
}

}  // namespace

int32_t LexIntMap::get(int32_t key) const {
  if (empty()) return 0;
  const auto it = find(key);
  return it == end() ? 0 : it->second;
}

namespace Lex {

int32_t readLeadingInt(const std::string& text) {
  return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

bool isDigitsOnly(const std::string& text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

void readVirtualFieldsInfo(const Json::Value& root, LexVirtualFieldTable& table) {
  table.clear();
  if (!hasSection(root, "VirtualFieldsInfo")) return;
  const Json::Value& section = root["VirtualFieldsInfo"];
  if (!section.isObject()) return;
  for (const std::string& name : section.getMemberNames()) {
    uint16_t type = 0;
    int32_t lcid = 0;
    if (name.find('_') == std::string::npos) {
      type = static_cast<uint16_t>(readLeadingInt(name));
    } else {
      const auto parts = Lex::splitAt(name, '_');
      if (parts.size() < 2) continue;
      type = static_cast<uint16_t>(readLeadingInt(parts[0]));
      lcid = readLeadingInt(parts[1]);
    }
    std::vector<int32_t> sources;
    for (const std::string& part : Lex::splitAt(section[name].asString(), '|'))
      if (isDigitsOnly(part)) sources.push_back(readLeadingInt(part));
    table[lcid].emplace(type, std::move(sources));  // first wins
  }
}

LexRelationList readFieldRelations(const Json::Value& root) {
  LexRelationList relations;
  if (!hasSection(root, "FieldRelations")) return relations;
  const Json::Value& section = root["FieldRelations"];
  if (!section.isObject()) return relations;
  for (const std::string& name : section.getMemberNames()) {
    const auto parts = Lex::splitAt(section[name].asString(), ' ');
    if (parts.size() != 3 || !isDigitsOnly(parts[0]) || !isDigitsOnly(parts[2])) continue;
    int32_t code = 2;
    if (parts[1] == "<") code = 0;
    else if (parts[1] == "<=") code = 1;
    else if (parts[1] == ">=") code = 3;
    else if (parts[1] == ">") code = 4;
    relations.emplace(readLeadingInt(parts[0]), std::make_pair(code, readLeadingInt(parts[2])));
  }
  return relations;
}

void readRfidOptionalGroupDataParsing(LexDataJson& config) {
  if (!hasSection(config.root, "rfidOptioalGroupDataParsing")) return;
  const Json::Value& section = std::as_const(config.root)["rfidOptioalGroupDataParsing"];
  if (!section.isArray()) return;
  for (const Json::Value& element : section) {
    if (!element.isObject()) continue;
    for (const std::string& key : element.getMemberNames()) {
      if (key.empty()) continue;
      const Json::Value& groups = element[key];
      for (const std::string& groupName : groups.getMemberNames()) {
        const int32_t group = readLeadingInt(groupName);
        std::vector<std::pair<int32_t, int32_t>> pairs;
        for (const Json::Value& object : groups[groupName]) {
          const auto members = object.getMemberNames();
          if (members.empty()) continue;
          const int32_t part = object[members.front()].asInt();
          if (part == -1) continue;
          pairs.emplace_back(part, readLeadingInt(members.front()));
        }
        if (pairs.empty()) continue;  // a group that gave no pair is not kept
        config.rfidOptionalGroups[key].emplace(group, std::move(pairs));
      }
    }
  }
}

std::vector<std::u16string> readFieldTypeWords(const Json::Value& object, const std::string& section,
                                               int32_t fieldType) {
  std::vector<std::u16string> words;
  if (!object.isObject() || !object.isMember(section)) return words;
  const Json::Value& value = object[section];
  for (const std::string& name : value.getMemberNames()) {
    if (readLeadingInt(name) != fieldType) continue;
    for (const std::string& part : Lex::splitAt(value[name].asString(), '|')) words.push_back(UncheckedUtf8ToWStr(part));
    break;
  }
  return words;
}

std::vector<int32_t> readIntList(const Json::Value& object, const std::string& section, const std::string& member) {
  std::vector<int32_t> list;
  if (!object.isObject() || !object.isMember(section)) return list;
  const Json::Value& value = object[section];
  if (!value.isObject() || !value.isMember(member)) return list;
  for (const std::string& part : Lex::splitAt(value[member].asString(), '|')) list.push_back(readLeadingInt(part));
  return list;
}

std::map<std::string, std::tuple<int32_t, int32_t, int32_t>> readNamedTriples(const Json::Value& object,
                                                                              const std::string& section) {
  std::map<std::string, std::tuple<int32_t, int32_t, int32_t>> triples;
  if (!object.isObject() || !object.isMember(section)) return triples;
  const Json::Value& value = object[section];
  for (const std::string& name : value.getMemberNames()) {
    const auto parts = Lex::splitAt(value[name].asString(), ',');
    if (parts.size() != 3 || !isDigitsOnly(parts[0]) || !isDigitsOnly(parts[1]) || !isDigitsOnly(parts[2])) continue;
    triples[name] = {readLeadingInt(parts[1]), readLeadingInt(parts[2]), readLeadingInt(parts[0])};
  }
  return triples;
}

std::string getSectionText(const Json::Value& object, const std::string& section, const std::string& key) {
  if (!object.isObject() || !object.isMember(section)) return {};
  const Json::Value& value = object[section];
  if (!value.isObject() || !value.isMember(key) || !value[key].isString()) return {};
  return value[key].asString();
}

}  // namespace Lex

void LexDataJson::readFieldClasses() {
  fieldClasses.clear();
  if (!hasSection(root, "FieldClass")) return;
  const Json::Value& section = std::as_const(root)["FieldClass"];
  if (!section.isObject()) return;
  for (const std::string& name : section.getMemberNames()) {
    if (!Lex::isDigitsOnly(name)) continue;
    const int32_t fieldClass = Lex::readLeadingInt(name);
    for (const std::string& part : Lex::splitAt(section[name].asString(), '|'))
      if (Lex::isDigitsOnly(part)) fieldClasses.emplace(Lex::readLeadingInt(part), fieldClass);
  }
}

void LexDataJson::readSupportedContainerTypes() {
  supportedContainerTypes.clear();
  allSupportedContainerTypes.clear();
  const auto readSet = [&](const char* name, std::set<int32_t>& set) {
    if (!hasSection(root, name) || !std::as_const(root)[name].isArray()) return;
    for (const Json::Value& element : std::as_const(root)[name]) set.insert(element.asInt());
  };
  readSet("SupportedContainerType", supportedContainerTypes);
  readSet("AllSupportedContainerTypes", allSupportedContainerTypes);
  // The merge reads the containers of these types as text-field lists: a
  // type whose containers hold something else (bytes, another record) is
  // left out rather than read as one.
  std::erase_if(supportedContainerTypes, [](int32_t type) { return !lexsource::holdsTextFields(type); });
}

void LexDataJson::readCustomTransliterationRules() {
  customTransliteration.clear();
  if (!hasSection(root, "customTransliterationRules")) return;
  const Json::Value& section = std::as_const(root)["customTransliterationRules"];
  if (!section.isArray()) return;
  for (const Json::Value& element : section) {
    if (!element.isObject()) continue;
    std::vector<int32_t> ids;
    std::map<char16_t, std::u16string> symbols;
    if (element.isMember("docs"))
      for (const std::string& name : element["docs"].getMemberNames()) ids.push_back(Lex::readLeadingInt(name));
    if (element.isMember("symbols")) {
      const Json::Value& map = element["symbols"];
      for (const std::string& name : map.getMemberNames()) {
        const std::u16string key = UncheckedUtf8ToWStr(name);
        symbols.emplace(key.at(0), UncheckedUtf8ToWStr(map[name].asString()));
      }
    }
    if (!ids.empty() && !symbols.empty()) customTransliteration.emplace(std::move(ids), std::move(symbols));
  }
}

void LexDataJson::readRfidAdditionalFieldsLcid() {
  rfidAdditionalFieldsLcid.clear();
  if (!hasSection(root, "rfidAdditionalFieldsLcid") || !std::as_const(root)["rfidAdditionalFieldsLcid"].isObject())
    return;
  const Json::Value& section = std::as_const(root)["rfidAdditionalFieldsLcid"];
  for (const std::string& p : section.getMemberNames()) {
    if (p.empty()) continue;
    std::map<std::string, std::map<int32_t, std::vector<int32_t>>> byQ;
    for (const Json::Value& element : section[p]) {
      for (const std::string& q : element.getMemberNames()) {
        if (q.empty()) continue;
        const Json::Value& byR = element[q];
        for (const std::string& r : byR.getMemberNames()) {
          auto& list = byQ[q][Lex::readLeadingInt(r)];
          for (const Json::Value& v : byR[r]) list.push_back(v.asInt());
        }
      }
    }
    if (!byQ.empty()) rfidAdditionalFieldsLcid.emplace(p, std::move(byQ));
  }
}

void LexDataJson::readRfidNoComparison() {
  rfidNoComparison.clear();
  if (!hasSection(root, "rfidNoComparison") || !std::as_const(root)["rfidNoComparison"].isObject()) return;
  const Json::Value& section = std::as_const(root)["rfidNoComparison"];
  for (const std::string& name : section.getMemberNames()) {
    if (name.empty() || !section[name].isArray()) continue;
    std::vector<int32_t> list;
    for (const Json::Value& v : section[name]) list.push_back(v.asInt());
    if (!list.empty()) rfidNoComparison.emplace(name, std::move(list));
  }
}

void LexDataJson::readExcludeLcidsRules() {
  excludeLcidsRules.clear();
  if (!hasSection(root, "excludeLcidsRules") || !std::as_const(root)["excludeLcidsRules"].isObject()) return;
  const Json::Value& section = std::as_const(root)["excludeLcidsRules"];
  for (const std::string& name : section.getMemberNames()) {
    if (name.empty() || !section[name].isArray()) continue;
    std::vector<int32_t> list;
    for (const Json::Value& v : section[name]) list.push_back(v.asInt());
    if (!list.empty()) excludeLcidsRules.emplace(Lex::readLeadingInt(name), std::move(list));
  }
}

void LexDataJson::readCustomExtensionDOE() {
  customExtensionDOE.clear();
  if (!hasSection(root, "customExtensionDOE") || !std::as_const(root)["customExtensionDOE"].isObject()) return;
  const Json::Value& section = std::as_const(root)["customExtensionDOE"];
  for (const std::string& name : section.getMemberNames()) {
    if (name.empty()) continue;
    const Json::Value& object = section[name];
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string& member : object.getMemberNames()) pairs.emplace_back(member, object[member].asString());
    if (!pairs.empty()) customExtensionDOE.emplace(name, std::move(pairs));
  }
}

void LexDataJson::readUSCodes() {
  usCodes.clear();
  if (!hasSection(root, "USCodes")) return;
  const Json::Value& section = std::as_const(root)["USCodes"];
  if (!section.isObject()) return;
  for (const std::string& c : section.getMemberNames()) {
    std::map<std::string, std::map<std::string, std::map<std::string, std::string>>> level1;
    const Json::Value& v1 = section[c];
    for (const std::string& a : v1.getMemberNames()) {
      std::map<std::string, std::map<std::string, std::string>> level2;
      const Json::Value& v2 = v1[a];
      for (const std::string& b : v2.getMemberNames()) {
        std::map<std::string, std::string> level3;
        const Json::Value& v3 = v2[b];
        for (const std::string& d : v3.getMemberNames()) level3.emplace(d, v3[d].asString());
        if (!level3.empty()) level2.emplace(b, std::move(level3));
      }
      if (!level2.empty()) level1.emplace(a, std::move(level2));
    }
    if (!level1.empty()) usCodes.emplace(Lex::readLeadingInt(c), std::move(level1));
  }
}

void LexDataJson::clear() {
  root = Json::Value();
  fieldClasses.clear();
  supportedContainerTypes.clear();
  allSupportedContainerTypes.clear();
  rfidOptionalGroups.clear();
  customTransliteration.clear();
  rfidAdditionalFieldsLcid.clear();
  rfidNoComparison.clear();
  excludeLcidsRules.clear();
  customExtensionDOE.clear();
  usCodes.clear();
  placeOfIssueBelarus.clear();
  russiaRegionsNames.clear();
  russiaRegionsNamesOkato.clear();
  belarusAuthorityNames.clear();
  russiaAuthorityNames.clear();
  russiaAuthorityException.clear();
  placeOfBirthBelarus.clear();
  placeOfBirthBelarusAll.clear();
  russiaStamp.clear();
  russiaStampAll.clear();
  translateTablesRead = false;
}

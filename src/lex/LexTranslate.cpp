// Translation tables of the regional rules, from "LexTranslate.json".
#include "common/resources/DataFiles.h"
#include <utility>

#include "common/text/UtfConvert.h"
#include "lex/LexDataJson.h"

namespace {

std::vector<std::u16string> splitWords(const std::string& text) {
  std::vector<std::u16string> words;
  size_t start = 0;
  while (true) {
    const size_t at = text.find('|', start);
    words.push_back(UncheckedUtf8ToWStr(text.substr(start, at == std::string::npos ? std::string::npos : at - start)));
    if (at == std::string::npos) return words;
    start = at + 1;
  }
}

void readNameMap(const Json::Value& root, const char* name, std::map<std::string, std::u16string>& map) {
  const Json::Value& section = root[name];
  if (!section.isObject()) return;
  for (const std::string& key : section.getMemberNames())
    if (section[key].isString()) map[key] = UncheckedUtf8ToWStr(section[key].asString());
}

void readWordLists(const Json::Value& root, const char* name, std::initializer_list<const char*> members,
                   std::map<std::string, std::vector<std::u16string>>& lists, std::vector<std::u16string>& all) {
  const Json::Value& section = root[name];
  if (!section.isObject()) return;
  for (const char* member : members) {
    if (!section[member].isString()) continue;
    auto words = splitWords(section[member].asString());
    all.insert(all.end(), words.begin(), words.end());
    lists[member] = std::move(words);
  }
}

}  // namespace

namespace Lex {

void loadTranslateTables(LexDataJson& config) {
  // One reading per run: a missing file is not looked for again at every
  // use of an empty table.
  if (config.translateTablesRead) return;
  config.translateTablesRead = true;
  std::string text;
  readConfigFileText(nullptr, "LexTranslate.json", text);
  if (text.empty()) return;
  Json::Value root;
  parseJsonBuffer(text.data(), text.size(), root);
  config.placeOfIssueBelarus.clear();
  config.russiaRegionsNames.clear();
  config.russiaRegionsNamesOkato.clear();
  config.belarusAuthorityNames.clear();
  config.russiaAuthorityNames.clear();
  config.russiaAuthorityException.clear();
  config.placeOfBirthBelarus.clear();
  config.placeOfBirthBelarusAll.clear();
  config.russiaStamp.clear();
  config.russiaStampAll.clear();
  if (!root.isObject()) return;
  const Json::Value& issue = std::as_const(root)["Place of Issue Belarus"];
  if (issue.isObject()) {
    for (const std::string& key : issue.getMemberNames()) {
      if (!issue[key].isString()) continue;
      const std::string value = issue[key].asString();
      const size_t bar = value.find('|');
      if (bar == std::string::npos) continue;
      const size_t next = value.find('|', bar + 1);
      const std::string second = value.substr(bar + 1, next == std::string::npos ? std::string::npos : next - bar - 1);
      config.placeOfIssueBelarus.emplace(Utf8ToWStr(second), Utf8ToWStr(value.substr(0, bar)));
    }
  }
  readNameMap(root, "RussiaRegionsNames", config.russiaRegionsNames);
  readNameMap(root, "RussiaRegionsNamesOKATO", config.russiaRegionsNamesOkato);
  readNameMap(root, "BelarusAuthorityNames", config.belarusAuthorityNames);
  readNameMap(root, "RussiaAuthorityNames", config.russiaAuthorityNames);
  const Json::Value& exceptions = std::as_const(root)["RussiaAuthorityException"];
  if (exceptions.isObject())
    for (const std::string& key : exceptions.getMemberNames())
      if (exceptions[key].isString()) config.russiaAuthorityException[key] = splitWords(exceptions[key].asString());
  readWordLists(root, "Place of Birth Belarus", {"country", "region", "city", "district", "village"},
                config.placeOfBirthBelarus, config.placeOfBirthBelarusAll);
  readWordLists(root, "Russia Stamp",
                {"dates", "region", "city", "district", "village", "street", "house", "building", "flat"},
                config.russiaStamp, config.russiaStampAll);
}

}  // namespace Lex

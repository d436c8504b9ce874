#include "imseg/SymbolTables.h"

#include <cstdlib>
#include <set>
#include <string>
#include <utility>

namespace imseg {

namespace {

int32_t intOf(const Json::Value& value) {
  return value.isConvertibleTo(Json::intValue) ? value.asInt() : 0;
}

int32_t nameAsNumber(const std::string& name) { return static_cast<int32_t>(std::strtol(name.c_str(), nullptr, 10)); }

std::pair<int32_t, int32_t> maskPair(const Json::Value& value) {
  if (!value.isArray()) return {0, 0};
  return {intOf(value.get(0u, Json::Value())), intOf(value.get(1u, Json::Value()))};
}

}  // namespace

int32_t AlphabetInfo::getAlphabet(int32_t lcid, std::vector<int32_t>& alphabet) const {
  alphabet.clear();
  for (size_t i = 0; i < lcids.size() && i < alphabets.size(); ++i) {
    if (lcids[i] != lcid) continue;
    alphabet = alphabets[i];
    return 0;
  }
  return -1;
}

int32_t BaseConflictGroups::getConflictGroup(int32_t symbol, int32_t id, std::vector<int32_t>& out) const {
  out.clear();
  for (const ConflictGroups& group : groups) {
    if (group.id != id) continue;
    size_t at = 0;
    while (at < group.symbols.size() && group.symbols[at] != symbol) ++at;
    if (at == group.symbols.size() || at >= group.subgroups.size()) return -1;
    for (size_t i = 0; i < group.symbols.size() && i < group.subgroups.size(); ++i)
      if (group.subgroups[i] == group.subgroups[at]) out.push_back(group.symbols[i]);
    return 0;
  }
  return 1;
}

int32_t BaseFontsFilter::getFilter(size_t font, int32_t value) const {
  if (font >= entries.size() || entries[font].empty()) return 0;
  const std::vector<int32_t>& fontKeys = font < keys.size() ? keys[font] : std::vector<int32_t>();
  for (size_t i = 0; i < fontKeys.size() && i < entries[font].size(); ++i)
    if (fontKeys[i] == value) return entries[font][i];
  return entries[font][0];
}

SymbolsInfoByUnicode::SymbolsInfoByUnicode() {
  masks.max_load_factor(1.0f);
  pairs.max_load_factor(1.0f);
  pairs[0x3C7E85E3u][1067] = {1.0f, 0.1f};
  pairs[0xC06B7062u][72] = {0.78f, 0.1f};
}

int32_t SymbolsInfoByUnicode::primaryFlags(int32_t code) const {
  auto it = masks.find(code);
  return it == masks.end() ? 0 : it->second.first;
}

int32_t SymbolsInfoByUnicode::secondaryFlags(int32_t code) const {
  auto it = masks.find(code);
  return it == masks.end() ? 9 : it->second.second;
}

std::pair<float, float> SymbolsInfoByUnicode::pairValue(uint32_t inner, uint32_t outer) const {
  auto o = pairs.find(outer);
  if (o == pairs.end()) return {0.0f, 0.0f};
  auto i = o->second.find(inner);
  return i == o->second.end() ? std::pair<float, float>{0.0f, 0.0f} : i->second;
}

int32_t SymbolsIndexMap::indexOf(int32_t code) const {
  auto it = symbolIndex.find(code);
  return it == symbolIndex.end() ? -1 : it->second;
}

int32_t loadSymbolSettings(const Json::Value& unicodesSettings, const Json::Value& lcids, SymbolsIndexMap& tables) {
  AlphabetInfo& info = tables.info;
  std::set<int32_t> codes;
  if (lcids.isObject()) {
    const std::vector<std::string> names = lcids.getMemberNames();
    info.lcids.resize(names.size());
    info.alphabets.resize(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      info.lcids[i] = nameAsNumber(names[i]);
      std::vector<int32_t>& alphabet = info.alphabets[i];
      alphabet.clear();
      const Json::Value& list = lcids[names[i]];
      if (list.isArray())
        for (const Json::Value& code : list) alphabet.push_back(intOf(code));
      codes.insert(alphabet.begin(), alphabet.end());
    }
  }
  Json::Value settings = unicodesSettings.isObject() ? unicodesSettings : Json::Value(Json::objectValue);
  const std::pair<int32_t, int32_t> fallback = maskPair(std::as_const(settings)["default"]);
  for (int32_t code : codes) {
    const std::string name = std::to_string(code);
    std::pair<int32_t, int32_t> value = fallback;
    if (settings.isMember(name)) {
      value = maskPair(std::as_const(settings)[name]);
      settings.removeMember(name);
    }
    tables.unicodeInfo.masks.emplace(code, value);
  }
  // Members left for code points outside every alphabet still get their
  // masks and an index; a single such member without a "default" beside it
  // is read too, so its settings are not lost.
  if (settings.size() > 1 || (settings.size() == 1 && !settings.isMember("default"))) {
    for (const std::string& name : settings.getMemberNames()) {
      if (name == "default") continue;
      const int32_t code = nameAsNumber(name);
      tables.unicodeInfo.masks.emplace(code, maskPair(std::as_const(settings)[name]));
      codes.insert(code);
    }
  }
  int32_t next = static_cast<int32_t>(tables.symbolIndex.size());
  for (int32_t code : codes)
    if (tables.symbolIndex.emplace(code, next).second) ++next;
  return 0;
}

}  // namespace imseg

// Filling the JSON look-up tables from their data files.
#include "common/resources/LookupTables.h"

#include <cstdlib>
#include <utility>

#include <json/json.h>

#include "common/resources/DataFiles.h"
#include "common/resources/ResourceStore.h"
#include "common/text/UtfConvert.h"

namespace {

using common::resources::LookupTableCaches;

// Numbers in keys and category texts are read as the C library reads them:
// leading blanks, an optional sign, digits up to the first that does not fit.
int32_t ReadNumber(const std::string& text, int base) {
  return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, base));
}

// The parsed file, or a null value when the file is absent or empty. Parse
// errors keep what was read before them.
Json::Value ReadTableFile(const std::string& fileName) {
  std::string text;
  readConfigFileText(nullptr, fileName, text);
  Json::Value root;
  if (!text.empty()) parseJsonBuffer(text.data(), text.size(), root);
  return root;
}

bool IsNonEmptyObject(const Json::Value& root) { return root.isObject() && !root.empty(); }

template <typename Inner, typename Convert>
Inner ReadSection(const Json::Value& section, Convert convert) {
  Inner inner;
  for (const auto& name : section.getMemberNames()) inner[name] = convert(section[name]);
  return inner;
}

// Two-level tables: a section is stored only when it yields entries.
template <typename Map, typename Convert>
void FillSections(Map& map, const Json::Value& root, Convert convert) {
  if (!IsNonEmptyObject(root)) return;
  for (const auto& sectionName : root.getMemberNames()) {
    const Json::Value& section = root[sectionName];
    typename Map::mapped_type inner;
    for (const auto& name : section.getMemberNames()) convert(inner, name, section[name]);
    if (!inner.empty()) map[sectionName] = std::move(inner);
  }
}

void FillCountrySection(CountryCodeMap& map, const char* sectionName) {
  Json::Value root = ReadTableFile("CountriesUtils.json");
  if (!IsNonEmptyObject(root) || !root.isMember(sectionName)) return;
  const Json::Value& section = std::as_const(root)[sectionName];
  for (const auto& name : section.getMemberNames()) map[name] = section[name].asString();
}

void FillLcidRomanisation(LcidRomanisationMap& map, const char* fileName) {
  Json::Value root = ReadTableFile(fileName);
  for (const auto& name : root.getMemberNames()) map[ReadNumber(name, 10)] = std::as_const(root)[name].asString();
}

LookupTableCaches& TablesInstance() { return common::resources::instance().tables; }

}  // namespace

const IcaoConvertMap& GetIcaoConvertMap() {
  return TablesInstance().icao.get([](IcaoConvertMap& map) {
    Json::Value root = ReadTableFile("IcaoConvert.json");
    for (const auto& name : root.getMemberNames()) map[ReadNumber(name, 10)] = std::as_const(root)[name].asString();
  });
}

const ChinaUnicodesMap& GetChinaUnicodesMap() {
  return TablesInstance().chinaUnicodes.get([](ChinaUnicodesMap& map) {
    FillSections(map, ReadTableFile("ChinaUnicodes.json"),
                 [](auto& inner, const std::string& name, const Json::Value& value) {
                   inner[name] = ReadNumber(value.asString(), 16);
                 });
  });
}

const ChinaConvertMap& GetChinaConvertMap() {
  return TablesInstance().chinaConvert.get([](ChinaConvertMap& map) {
    FillSections(map, ReadTableFile("ChinaConvert.json"),
                 [](auto& inner, const std::string& name, const Json::Value& value) {
                   inner[name] = static_cast<char16_t>(ReadNumber(value.asString(), 16));
                 });
  });
}

const DLCategoriesMap& GetDLCategoriesMap() {
  return TablesInstance().dlCategories.get([](DLCategoriesMap& map) {
    Json::Value root = ReadTableFile("DLCategories.json");
    if (!IsNonEmptyObject(root)) return;
    for (const auto& name : root.getMemberNames()) {
      std::string text = std::as_const(root)[name].asString();
      std::vector<std::string> pieces(1);
      for (char c : text) {
        if (c == ',')
          pieces.emplace_back();
        else
          pieces.back() += c;
      }
      if (pieces.size() != 3) continue;
      DLCategoryFieldTypes types;
      types.textFieldType = ReadNumber(pieces[0], 10);
      types.firstDateFieldType = ReadNumber(pieces[1], 10);
      types.secondDateFieldType = ReadNumber(pieces[2], 10);
      map[name] = types;
    }
  });
}

const ROUAddressMap& GetROUAddressMap() {
  return TablesInstance().rouAddress.get([](ROUAddressMap& map) {
    Json::Value root = ReadTableFile("ROUAddress.json");
    if (root.isNull() || !IsNonEmptyObject(root)) return;
    for (const auto& sectionName : root.getMemberNames()) {
      const Json::Value& section = std::as_const(root)[sectionName];
      std::map<std::u16string, std::string> inner;
      for (const auto& name : section.getMemberNames())
        inner[UncheckedUtf8ToWStr(name)] = section[name].asString();
      if (!inner.empty()) map[UncheckedUtf8ToWStr(sectionName)] = std::move(inner);
    }
  });
}

const CountryCodeMap& GetCountryNumericCodesMap() {
  return TablesInstance().countryNumeric.get(
      [](CountryCodeMap& map) { FillCountrySection(map, "CountryCodesConvertToNumericCodes"); });
}

const CountryCodeMap& GetCountryNameToCodeMap() {
  return TablesInstance().countryNameToCode.get(
      [](CountryCodeMap& map) { FillCountrySection(map, "CountryNameConvertToCode"); });
}

const CountryCodeMap& GetCountryCodes2to3Map() {
  return TablesInstance().country2to3.get(
      [](CountryCodeMap& map) { FillCountrySection(map, "CountryCodesConvert2to3"); });
}

const ConvertCaseMap& GetConvertCaseMap() {
  return TablesInstance().convertCase.get([](ConvertCaseMap& map) {
    Json::Value root = ReadTableFile("ConvertCase.json");
    for (const auto& name : root.getMemberNames())
      map[static_cast<char16_t>(ReadNumber(name, 10) & 0xFFFF)] = std::as_const(root)[name].asInt();
  });
}

const ChineseMapConvert& GetChineseMapConvert() {
  return TablesInstance().chinese.get([](ChineseMapConvert& map) {
    Json::Value root = ReadTableFile("ChineseMapConvert.json");
    for (const auto& name : root.getMemberNames()) {
      auto& units = map[name];
      const Json::Value& value = std::as_const(root)[name];
      units.resize(value.size());
      for (Json::ArrayIndex i = 0; i < value.size(); ++i)
        units[i] = static_cast<char16_t>(value[i].asInt() & 0xFFFF);
    }
  });
}

const LcidRomanisationMap& GetMapConvertForLcid(int32_t lcid) {
  static const LcidRomanisationMap kEmpty;
  if (lcid == 1041)
    return TablesInstance().japanese.get(
        [](LcidRomanisationMap& map) { FillLcidRomanisation(map, "JapaneseMapConvert.json"); });
  if (lcid == 1042)
    return TablesInstance().korean.get(
        [](LcidRomanisationMap& map) { FillLcidRomanisation(map, "KoreanMapConvert.json"); });
  return kEmpty;
}

const LanguageNamesMap& GetLanguageNamesMap() {
  return TablesInstance().languageNames.get([](LanguageNamesMap& map) {
    Json::Value root = ReadTableFile("LanguageNames.json");
    for (const auto& name : root.getMemberNames()) map[ReadNumber(name, 16)] = std::as_const(root)[name].asString();
  });
}

// The look-up table caches held by the resource store.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "common/resources/CachedTable.h"
#include "common/resources/LookupTables.h"

namespace common::resources {

struct LookupTableCaches {
  CachedTable<IcaoConvertMap> icao;
  CachedTable<ChinaUnicodesMap> chinaUnicodes;
  CachedTable<ChinaConvertMap> chinaConvert;
  CachedTable<DLCategoriesMap> dlCategories;
  CachedTable<ROUAddressMap> rouAddress;
  CachedTable<CountryCodeMap> countryNumeric;
  CachedTable<CountryCodeMap> countryNameToCode;
  CachedTable<CountryCodeMap> country2to3;
  CachedTable<ConvertCaseMap> convertCase;
  CachedTable<ChineseMapConvert> chinese;
  CachedTable<LcidRomanisationMap> japanese;
  CachedTable<LcidRomanisationMap> korean;
  CachedTable<LanguageNamesMap> languageNames;
  // Names by code: text and graphic field types, language identifiers.
  CachedTable<std::map<int32_t, std::string>> textFieldNames;
  CachedTable<std::map<int32_t, std::string>> graphicFieldNames;
  CachedTable<std::map<int32_t, std::string>> lcidNames;

  void clearAll() {
    icao.clear();
    chinaUnicodes.clear();
    chinaConvert.clear();
    dlCategories.clear();
    rouAddress.clear();
    countryNumeric.clear();
    countryNameToCode.clear();
    country2to3.clear();
    convertCase.clear();
    chinese.clear();
    japanese.clear();
    korean.clear();
    languageNames.clear();
    textFieldNames.clear();
    graphicFieldNames.clear();
    lcidNames.clear();
  }
};

}  // namespace common::resources

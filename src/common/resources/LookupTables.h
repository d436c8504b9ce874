// JSON look-up tables that ship as data files beside the libraries. Each
// getter reads its file through the data-file loader on first use, turns it
// into an ordered map and keeps the map in the resource store for the life of
// the process. While a file is missing (or yields no entry) the getter hands
// out an empty map and tries again on the next call.
//
// The returned references stay valid for the life of the process and the
// maps they name never change: a table that gets filled later is published
// as a new map, so a caller still holding the empty one is not disturbed.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The three field types of a driving-licence category.
struct DLCategoryFieldTypes {
  int32_t firstDateFieldType = 0;   // second number of the category's text
  int32_t secondDateFieldType = 0;  // third number
  int32_t textFieldType = 0;        // first number
};

using IcaoConvertMap = std::map<int32_t, std::string>;
using ChinaUnicodesMap = std::map<std::string, std::map<std::string, int32_t>>;
using ChinaConvertMap = std::map<std::string, std::map<std::string, char16_t>>;
using DLCategoriesMap = std::map<std::string, DLCategoryFieldTypes>;
using ROUAddressMap = std::map<std::u16string, std::map<std::u16string, std::string>>;
using CountryCodeMap = std::map<std::string, std::string>;
using ConvertCaseMap = std::map<char16_t, int32_t>;
using ChineseMapConvert = std::map<std::string, std::vector<char16_t>>;
using LcidRomanisationMap = std::map<int32_t, std::string>;
using LanguageNamesMap = std::map<int32_t, std::string>;

// "IcaoConvert.json": (LCID << 16) + code unit, or the code unit alone, to Latin.
const IcaoConvertMap& GetIcaoConvertMap();
// "ChinaUnicodes.json": section to (name to hexadecimal number).
const ChinaUnicodesMap& GetChinaUnicodesMap();
// "ChinaConvert.json": section to (name to code unit).
const ChinaConvertMap& GetChinaConvertMap();
// "DLCategories.json": category to its three field types.
const DLCategoriesMap& GetDLCategoriesMap();
// "ROUAddress.json": county to (city to zip code).
const ROUAddressMap& GetROUAddressMap();
// Sections of "CountriesUtils.json".
const CountryCodeMap& GetCountryNumericCodesMap();
const CountryCodeMap& GetCountryNameToCodeMap();
const CountryCodeMap& GetCountryCodes2to3Map();
// "ConvertCase.json": code unit to code unit.
const ConvertCaseMap& GetConvertCaseMap();
// "ChineseMapConvert.json": syllable to the code units read that way.
const ChineseMapConvert& GetChineseMapConvert();
// "JapaneseMapConvert.json" for 1041, "KoreanMapConvert.json" for 1042, an
// empty map for any other LCID.
const LcidRomanisationMap& GetMapConvertForLcid(int32_t lcid);
// "LanguageNames.json": LCID to C-runtime locale name (read by
// GetLocaleNameForLcid).
const LanguageNamesMap& GetLanguageNamesMap();

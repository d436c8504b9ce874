// The country-code module: the tables of "CountriesUtils.json" (country codes
// and names, the non-standard codes that MRZs carry, MRZ format names and
// their document types, Russian visa prefixes, national transliterations),
// loaded once per process on first use.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace countriesUtils_lib {

// 0 when the code is a key of "CountryCodesConvertToName" (or, with
// allowNonstandard, of "NonstandardCodesFromMRZ"), else 11. A code that fails
// is trimmed of one leading and one trailing '<' (when longer than two
// characters); two remaining characters are converted to three through
// "CountryCodesConvert2to3" and looked up again.
int32_t CheckCountryCode(const std::string& code, bool allowNonstandard);
// The same over "CountryCodesConvertToName", "NonstandardCodesFromMRZ" and
// "NonstandardInvalidCodes".
int32_t CheckMrzCountryCode(const std::string& code);

// True when the first three characters of the text are a key of
// "RusVisaCodes".
bool isRussianVisaNumber(const std::string& text);
// The text with its first three characters replaced by the value of
// "RusVisaCodes" when they are a key; otherwise unchanged.
std::string convertRussianVisaPrefix(const std::string& text);
// Every character replaced by the key of "RusToLatin" whose value is that
// character; characters without an entry are kept.
std::string latinToCyrillic(const std::string& text);
// Each group of four code characters through "ChineseUnicodeToUTF8", '?' for
// a missing group; "?" for a value whose length is not a multiple of four.
std::string chineseCodesToText(const std::string& text);

// The name of the state code under the country (three letters, or two
// converted through "CountryCodesConvert2to3") in "States"; empty when the
// country or the state is not listed or the tables are not loaded.
std::string GetStateName(const std::string& countryCode, const std::string& stateCode);

// The name of a document type code in "DocumentTypes"; empty when the code is
// not listed or the tables are not loaded.
std::string GetDocumentTypeName(int32_t documentType);

// The withdrawn country codes ("DeprecatedCodes"), in file order; empty when
// the tables are not loaded.
std::vector<std::u16string> GetDeprecatedCodes();

// Drops the loaded tables; the next call loads them again.
void releaseCountriesUtils();

// The three-letter code of a two-letter country code ("CountryCodesConvert2to3");
// empty for any other text or a code the table does not hold.
std::string ConvertCountryCode2to3(const std::string& code);
// The name of a country code (upper-cased) in "CountryCodesConvertToName",
// every '_' a blank; the code as given when the table does not hold it.
std::string GetCountryName(const std::string& code);
// The same name, empty when the table does not hold the code (the form the
// lexical rules read).
std::string FindCountryName(const std::string& code);
// Latin transliteration of a Russian text, character by character through
// "RusToLatin"; a character the table lacks becomes the filler '<'.
std::u16string TransliterateRusToLatin(const std::u16string& text);

// Reads "CountriesUtils.json" again and publishes its tables (a failed read
// keeps the tables in use); 0 when "RusToLatin" and "RusVisaCodes" both
// have entries, else 2.
int32_t loadCountriesUtils();
bool countriesUtilsLoaded();

// CheckMrzCountryCode under the name of the module's lookups.
int32_t IsKnownMrzCountryCode(const std::string& code);
// getDocumentTypeOfMrzFormat under the name of the module's lookups.
int32_t GetDocumentTypeByMrzName(const std::string& name);
bool IsRusVisaCode(const std::string& text);
// The Cyrillic text of the first three characters when they are a key of
// "RusVisaCodes" (the rest is not carried over); else the text unchanged.
std::string ConvertRusVisaCode(const std::string& text);
// Every byte replaced by the first key (in key order) of "RusToLatin" whose
// value is exactly that character; other bytes kept. UTF-8.
std::string TransliterateLatinToRus(const std::string& text);
// One leading and one trailing '<' removed from a text longer than two.
std::string TrimFillers(const std::string& text);
// A..J become 0..9, K..Z become A..P, anything else '0'.
std::string LettersToHexDigits(const std::string& text);
// The bytes of a hexadecimal text; throws std::invalid_argument "Invalid
// hex string" for an odd length or a character that is no hex digit.
std::string HexToBytes(const std::string& text);
// Letter-coded four-character groups (LettersToHexDigits) through the
// "ChineseUnicodeToUTF8" table of "ChinaUnicodes.json" to UTF-8, '?' for a
// group it lacks; "?" for a length that is no multiple of four, empty when
// the table is missing.
std::string ChineseUnicodeToUtf8(const std::string& text);
// Blank-separated four-character telegraph codes through one of the code
// tables ("SimplifiedToUnicode", "TraditionalToUnicode"); empty when a piece
// is not four characters or not in the table, or the text is shorter than 4.
std::u16string ChineseCodesToUnicode(const std::string& text, const std::map<std::string, char16_t>& table);

}  // namespace countriesUtils_lib

// The document type code of an MRZ format name ("MRZNamesAndTypes"); 0 when
// the name or its type is unknown.
int32_t getDocumentTypeOfMrzFormat(const std::string& formatName);

// Country-code tables of "CountriesUtils.json".
#include "face/CountriesUtils.h"

#include <json/json.h>
#include <utility>

#include <cctype>

#include <map>
#include <stdexcept>
#include <memory>
#include <mutex>
#include <vector>

#include "common/resources/DataFiles.h"
#include "common/resources/LookupTables.h"
#include "common/text/StringUtils.h"
#include "common/text/UtfConvert.h"

namespace countriesUtils_lib {
namespace {

using Table = std::map<std::string, std::string>;

// One parsed state of the JSON file. It is filled in parseTables and from then on handed around
// only as a pointer to const, so readers need no lock while they search it.
struct Tables {
  std::map<std::string, Table> sections;
  // "States": country code -> state code -> name.
  std::map<std::string, Table> states;
  // "DeprecatedCodes", in file order.
  std::vector<std::u16string> deprecated;

  // The result points into this object, so it stays valid only while some shared_ptr to these
  // tables is held. Null tells a section the file lacks from one that is there but empty.
  const Table* find(const char* name) const {
    const auto it = sections.find(name);
    return it == sections.end() ? nullptr : &it->second;
  }
};

// Guards the pointer g_tables, not the tables behind it. The mutex is not recursive, so nothing
// that runs under it may call tables().
std::mutex g_mutex;
std::shared_ptr<const Tables> g_tables;

std::string upperCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The tables of the file's text; null when it gives no section. The shipped
// file holds "DocumentTypes" as one object (number -> name) and "States" as
// one object (country -> state code -> name); every section is read in that
// keyed form.
std::shared_ptr<const Tables> parseTables(const std::string& text) {
  auto loaded = std::make_shared<Tables>();
  Json::Value root;
  if (!text.empty() && parseJsonBuffer(text.data(), text.size(), root) == 0 && root.isObject()) {
    for (const auto& name : root.getMemberNames()) {
      const Json::Value& section = std::as_const(root)[name];
      // Only an array is taken as the list of codes; an object under this name goes on to be
      // stored as an ordinary section.
      if (name == "DeprecatedCodes" && section.isArray()) {
        for (const auto& code : section)
          if (code.isString()) loaded->deprecated.push_back(Utf8ToWStr(code.asString()));
        continue;
      }
      if (!section.isObject()) continue;
      if (name == "States") {
        for (const auto& country : section.getMemberNames()) {
          const Json::Value& list = section[country];
          if (!list.isObject()) continue;
          Table& names = loaded->states[country];
          for (const auto& state : list.getMemberNames())
            if (list[state].isString()) names[state] = list[state].asString();
        }
        continue;
      }
      Table& table = loaded->sections[name];
      for (const auto& key : section.getMemberNames()) {
        const Json::Value& value = section[key];
        table[key] = value.isString() ? value.asString() : value.toStyledString();
      }
    }
  }
  // States and deprecated codes alone do not make a usable file: without one ordinary section the
  // result is null, which callers treat as a failed read.
  if (loaded->sections.empty()) return nullptr;
  return loaded;
}

std::shared_ptr<const Tables> readTables() {
  std::string text;
  readConfigFileText(nullptr, "CountriesUtils.json", text);
  return parseTables(text);
}

// Loaded once under the lock and published whole; readers keep the tables
// they took even while a later load replaces them. A missing file is looked
// for again on the next call.
std::shared_ptr<const Tables> tables() {
  // The lock is held while the file is read, so threads that arrive during the first load wait for
  // it instead of each reading the file.
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_tables) return g_tables;
  if (auto loaded = readTables()) g_tables = loaded;
  if (g_tables) return g_tables;
  // Callers get an empty set instead of null, so they can search it at once. It is not stored in
  // g_tables, so the next call tries the file again and countriesUtilsLoaded stays false.
  static const std::shared_ptr<const Tables> kEmpty = std::make_shared<Tables>();
  return kEmpty;
}

// 0 when the code is a key of one of the sections, in order; 11 when it is
// in none or a section is missing.
int32_t lookUp(const Tables& t, const std::string& code, std::initializer_list<const char*> names) {
  // The order of the names matters: a hit in an early section answers 0 before a later, missing
  // one can end the search with 11.
  for (const char* name : names) {
    const Table* table = t.find(name);
    if (table == nullptr) return 11;
    if (table->count(code) != 0) return 0;
  }
  return 11;
}

// Tries the upper-cased code first and then a shortened form. "de<" becomes "DE<", is trimmed to
// "DE" and, if the conversion table maps DE to DEU, is looked up again as "DEU". Both lookups use
// the one set taken at the start, so a reload in between cannot mix two versions of the tables.
int32_t checkWithRetry(const std::string& given, std::initializer_list<const char*> names) {
  const auto t = tables();
  const std::string code = upperCase(given);
  if (lookUp(*t, code, names) == 0) return 0;
  std::string trimmed = code;
  // At most one filler goes from each end: "D<<" shrinks to "D<", which has two characters and is
  // looked up in the conversion table as it stands, while "<D<" shrinks to "D" and ends with 11.
  if (trimmed.size() > 2) {
    if (trimmed.front() == '<') trimmed.erase(0, 1);
    if (!trimmed.empty() && trimmed.back() == '<') trimmed.pop_back();
  }
  if (trimmed.size() != 2) return 11;
  const Table* convert = t->find("CountryCodesConvert2to3");
  if (convert == nullptr) return 11;
  const auto found = convert->find(trimmed);
  if (found == convert->end()) return 11;
  // The converted code must itself be a key of the same sections; an entry in the conversion table
  // alone is not enough.
  return lookUp(*t, found->second, names);
}

// Bytes of one UTF-8 character starting at `at`.
size_t utf8Length(const std::string& text, size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  // The high bits of the lead byte give the length: 0xD0 >> 5 is 6, so two bytes; 0xE4 >> 4 is 14,
  // so three. A continuation or invalid byte counts as one, so the caller's loop still moves on.
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  return std::min(n, text.size() - at);
}

}  // namespace

int32_t CheckCountryCode(const std::string& code, bool allowNonstandard) {
  if (allowNonstandard) return checkWithRetry(code, {"CountryCodesConvertToName", "NonstandardCodesFromMRZ"});
  return checkWithRetry(code, {"CountryCodesConvertToName"});
}

int32_t CheckMrzCountryCode(const std::string& code) {
  return checkWithRetry(code, {"CountryCodesConvertToName", "NonstandardCodesFromMRZ", "NonstandardInvalidCodes"});
}

bool isRussianVisaNumber(const std::string& text) {
  if (text.size() <= 2) return false;
  const Table* codes = tables()->find("RusVisaCodes");
  return codes != nullptr && codes->count(text.substr(0, 3)) != 0;
}

// With a key "ABC" whose value is "XY", "ABC1234" becomes "XY1234"; ConvertRusVisaCode gives just
// "XY" for the same text.
std::string convertRussianVisaPrefix(const std::string& text) {
  const Table* codes = tables()->find("RusVisaCodes");
  if (codes == nullptr || text.size() < 3) return text;
  const auto found = codes->find(text.substr(0, 3));
  if (found == codes->end()) return text;
  return found->second + text.substr(3);
}

std::string latinToCyrillic(const std::string& text) {
  const auto t = tables();
  const Table* table = t->find("RusToLatin");
  if (table == nullptr) return text;
  std::map<std::string, std::string> backwards;
  // The table is turned round, value to key. emplace keeps the first entry, so when several keys
  // share a Latin value the lowest key in byte order wins. Values of more than one character are
  // entered too but never match, because the loop below looks up one character at a time.
  for (const auto& [key, value] : *table) backwards.emplace(value, key);
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const size_t n = utf8Length(text, at);
    const std::string ch = text.substr(at, n);
    const auto found = backwards.find(ch);
    out += found != backwards.end() ? found->second : ch;
    at += n;
  }
  return out;
}

std::string chineseCodesToText(const std::string& text) {
  if (text.empty() || text.size() % 4 != 0) return "?";
  const Table* table = tables()->find("ChineseUnicodeToUTF8");
  std::string out;
  for (size_t at = 0; at < text.size(); at += 4) {
    const std::string group = text.substr(at, 4);
    const auto found = table != nullptr ? table->find(group) : Table::const_iterator();
    out += table != nullptr && found != table->end() ? found->second : "?";
  }
  return out;
}

std::string ConvertCountryCode2to3(const std::string& given) {
  const std::string code = upperCase(given);
  if (code.size() != 2) return {};
  const auto t = tables();
  const Table* convert = t != nullptr ? t->find("CountryCodesConvert2to3") : nullptr;
  if (convert == nullptr) return {};
  const auto found = convert->find(code);
  return found != convert->end() ? found->second : std::string();
}

// The search uses an upper-cased copy so that a code the table lacks comes back in the caller's
// own letter case: an unknown "xx1" stays "xx1". FindCountryName gives an empty text there
// instead.
std::string GetCountryName(const std::string& code) {
  std::string upper = code;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto t = tables();
  const Table* names = t != nullptr ? t->find("CountryCodesConvertToName") : nullptr;
  if (names == nullptr) return code;
  const auto found = names->find(upper);
  if (found == names->end()) return code;
  std::string name = found->second;
  for (char& c : name)
    if (c == '_') c = ' ';
  return name;
}

std::string FindCountryName(const std::string& code) {
  std::string upper = code;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto t = tables();
  const Table* names = t != nullptr ? t->find("CountryCodesConvertToName") : nullptr;
  if (names == nullptr) return {};
  const auto found = names->find(upper);
  if (found == names->end()) return {};
  std::string name = found->second;
  for (char& c : name)
    if (c == '_') c = ' ';
  return name;
}

std::u16string TransliterateRusToLatin(const std::u16string& text) {
  const auto t = tables();
  const Table* table = t != nullptr ? t->find("RusToLatin") : nullptr;
  if (table == nullptr) return text;
  // A character the table does not know becomes the filler, so that the
  // text stays within the machine-readable alphabet.
  std::u16string out;
  for (char16_t c : text) {
    // The keys are UTF-8, so each UTF-16 unit is converted by itself before the search. A value
    // may have several letters, so the output can be longer than the input.
    const auto found = table->find(UncheckedWStrToUtf8(std::u16string(1, c)));
    out += found != table->end() ? UncheckedUtf8ToWStr(found->second) : std::u16string(u"<");
  }
  return out;
}

std::string GetStateName(const std::string& countryCode, const std::string& givenState) {
  const auto t = tables();
  std::string country = upperCase(countryCode);
  const std::string stateCode = upperCase(givenState);
  // The states are filed under three-letter codes; a two-letter country
  // code is turned into its three-letter form first so that it finds them.
  if (country.size() == 2) {
    if (const Table* convert = t->find("CountryCodesConvert2to3")) {
      const auto found = convert->find(country);
      if (found != convert->end()) country = found->second;
    }
  }
  const auto list = t->states.find(country);
  if (list == t->states.end()) return {};
  const auto name = list->second.find(stateCode);
  return name == list->second.end() ? std::string() : name->second;
}

// Empty for a number without a name: the description reader leaves the
// document's description unset then, rather than writing a placeholder.
std::string GetDocumentTypeName(int32_t documentType) {
  const auto t = tables();
  const Table* names = t->find("DocumentTypes");
  if (names == nullptr) return {};
  const auto it = names->find(std::to_string(documentType));
  return it == names->end() ? std::string() : it->second;
}

std::vector<std::u16string> GetDeprecatedCodes() { return tables()->deprecated; }

// Drops only the module's own reference; a caller of tables() that still holds its shared_ptr
// keeps the tables alive.
void releaseCountriesUtils() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_tables.reset();
}

int32_t loadCountriesUtils() {
  // The file is read before the lock is taken, so lookups can go on with the earlier tables
  // meanwhile.
  std::shared_ptr<const Tables> loaded = readTables();
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!loaded) return 2;
  // The tables are replaced whole; readers holding the earlier ones keep
  // them.
  g_tables = loaded;
  // The new tables are in use by now whatever the result: 2 can also mean that they were published
  // but have no entries in one of these two sections.
  const Table* latin = loaded->find("RusToLatin");
  const Table* visa = loaded->find("RusVisaCodes");
  return latin != nullptr && !latin->empty() && visa != nullptr && !visa->empty() ? 0 : 2;
}

bool countriesUtilsLoaded() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_tables != nullptr;
}

int32_t IsKnownMrzCountryCode(const std::string& code) { return CheckMrzCountryCode(code); }

int32_t GetDocumentTypeByMrzName(const std::string& name) { return getDocumentTypeOfMrzFormat(name); }

bool IsRusVisaCode(const std::string& text) { return isRussianVisaNumber(text); }

std::string ConvertRusVisaCode(const std::string& text) {
  if (text.size() <= 2) return text;
  const auto t = tables();
  const Table* codes = t->find("RusVisaCodes");
  if (codes == nullptr) return text;
  const auto found = codes->find(text.substr(0, 3));
  return found == codes->end() ? text : found->second;
}

std::string TransliterateLatinToRus(const std::string& text) {
  const auto t = tables();
  const Table* table = t->find("RusToLatin");
  std::string out;
  for (char c : text) {
    bool mapped = false;
    if (table != nullptr) {
      // The first Cyrillic key, in key order, whose Latin value is this one
      // character.
      for (const auto& [key, value] : *table) {
        if (value.size() == 1 && value[0] == c) {
          out += key;
          mapped = true;
          break;
        }
      }
    }
    if (!mapped) out += c;
  }
  return out;
}

std::string TrimFillers(const std::string& text) {
  if (text.size() <= 2) return text;
  std::string out = text;
  if (out.front() == '<') out.erase(0, 1);
  if (!out.empty() && out.back() == '<') out.pop_back();
  return out;
}

// "ECAK" becomes "420A": E is the fifth letter, so 4, and K begins the second range. Q to Z give G
// to P, which are no hexadecimal digits. The length is kept, and ChineseUnicodeToUtf8 relies on
// that to cut groups of four.
std::string LettersToHexDigits(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c >= 'A' && c <= 'J')
      out += static_cast<char>('0' + (c - 'A'));
    else if (c >= 'K' && c <= 'Z')
      out += static_cast<char>('A' + (c - 'K'));
    else
      out += '0';
  }
  return out;
}

std::string HexToBytes(const std::string& text) {
  static const std::string kDigits = "0123456789abcdefABCDEF";
  if (text.size() % 2 != 0) throw std::invalid_argument("Invalid hex string");
  // This check has to come before the conversion, because stoi stops quietly at the first bad
  // character and would read "4G" as 4.
  for (char c : text)
    if (kDigits.find(c) == std::string::npos) throw std::invalid_argument("Invalid hex string");
  std::string out;
  for (size_t i = 0; i < text.size(); i += 2)
    out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  return out;
}

std::string ChineseUnicodeToUtf8(const std::string& text) {
  if (text.size() % 4 != 0) return "?";
  const ChinaUnicodesMap& tables = GetChinaUnicodesMap();
  const auto table = tables.find("ChineseUnicodeToUTF8");
  if (table == tables.end()) return {};
  const std::string digits = LettersToHexDigits(text);
  std::string out;
  for (size_t at = 0; at < digits.size(); at += 4) {
    const auto found = table->second.find(digits.substr(at, 4));
    if (found == table->second.end()) {
      out += '?';
      continue;
    }
    // The table's number is the UTF-8 form itself, and its last six hexadecimal digits make three
    // bytes: 0xE4B8AD gives E4 B8 AD.
    const std::string hex = StringUtils::ToHexString(static_cast<uint32_t>(found->second), false);
    out += HexToBytes(hex.substr(hex.size() - 6));
  }
  return out;
}

std::u16string ChineseCodesToUnicode(const std::string& text, const std::map<std::string, char16_t>& table) {
  if (text.size() <= 3) return {};
  std::u16string out;
  size_t at = 0;
  // The bound includes text.size() so that a blank at the end yields an empty last piece, which
  // fails the length test. "1234 " therefore gives an empty result, as do two blanks in a row.
  while (at <= text.size()) {
    const size_t blank = text.find(' ', at);
    const std::string piece = text.substr(at, blank == std::string::npos ? std::string::npos : blank - at);
    if (piece.size() != 4) return {};
    const auto found = table.find(piece);
    if (found == table.end()) return {};
    out += found->second;
    if (blank == std::string::npos) break;
    at = blank + 1;
  }
  return out;
}

}  // namespace countriesUtils_lib

int32_t getDocumentTypeOfMrzFormat(const std::string& formatName) {
  // The JSON table leads from the format name to a type name, and this list from there to the
  // number: a format listed as "dtVisaID2" gives 29. A type name missing here gives 0, so a new
  // one in the file also needs an entry in this list.
  static const std::map<std::string, int32_t> kTypes = {
      {"dtPassport", 11},          {"dtIdentityCard", 12},
      {"dtTravelDocument", 17},    {"dtResidencePermitIdentityCard", 24},
      {"dtEmergencyPassport", 26}, {"dtVisaID2", 29},
      {"dtVisaID3", 30},           {"dtDrivingLicense", 49},
      {"dtPermitToReenter", 133},  {"dtRegistrationCertificate", 206}};
  if (formatName.empty()) return 0;
  const auto t = countriesUtils_lib::tables();
  const auto* names = t->find("MRZNamesAndTypes");
  if (names == nullptr) return 0;
  const auto name = names->find(formatName);
  if (name == names->end()) return 0;
  const auto type = kTypes.find(name->second);
  return type == kTypes.end() ? 0 : type->second;
}

// The parsed lexical configuration "Lex.json" and the tables its section
// readers build. Readers visit member names in the JSON library's order
// (byte order of the names); where a key repeats, the first one read wins.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <json/value.h>

// Field type -> integer (the field classes).
class LexIntMap : public std::map<int32_t, int32_t> {
 public:
  // The value of the key; 0 when the map is empty or lacks it.
  int32_t get(int32_t key) const;
};

// LCID -> virtual field type -> its source field types.
using LexVirtualFieldTable = std::map<int32_t, std::map<uint16_t, std::vector<int32_t>>>;
// Field type A -> (relation code, field type B), equal keys in reading order.
using LexRelationList = std::multimap<int32_t, std::pair<int32_t, int32_t>>;

struct LexDataJson {
  Json::Value root;

  LexIntMap fieldClasses;
  std::set<int32_t> supportedContainerTypes;
  std::set<int32_t> allSupportedContainerTypes;
  // "rfidOptioalGroupDataParsing": key -> group -> (part number, field type).
  std::map<std::string, std::map<int32_t, std::vector<std::pair<int32_t, int32_t>>>> rfidOptionalGroups;
  // "customTransliterationRules": document ids -> code unit -> replacement.
  std::map<std::vector<int32_t>, std::map<char16_t, std::u16string>> customTransliteration;
  // "rfidAdditionalFieldsLcid": P -> Q -> key -> values.
  std::map<std::string, std::map<std::string, std::map<int32_t, std::vector<int32_t>>>> rfidAdditionalFieldsLcid;
  std::map<std::string, std::vector<int32_t>> rfidNoComparison;
  std::map<int32_t, std::vector<int32_t>> excludeLcidsRules;
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> customExtensionDOE;
  std::map<int32_t, std::map<std::string, std::map<std::string, std::map<std::string, std::string>>>> usCodes;

  // Translation tables of "LexTranslate.json".
  std::map<std::u16string, std::u16string> placeOfIssueBelarus;
  std::map<std::string, std::u16string> russiaRegionsNames;
  std::map<std::string, std::u16string> russiaRegionsNamesOkato;
  std::map<std::string, std::u16string> belarusAuthorityNames;
  std::map<std::string, std::u16string> russiaAuthorityNames;
  std::map<std::string, std::vector<std::u16string>> russiaAuthorityException;
  std::map<std::string, std::vector<std::u16string>> placeOfBirthBelarus;  // the five word lists
  std::vector<std::u16string> placeOfBirthBelarusAll;
  std::map<std::string, std::vector<std::u16string>> russiaStamp;  // the nine word lists
  std::vector<std::u16string> russiaStampAll;
  // True once the translation file was looked for in the current run (at
  // most once per run, not at every use of a table that stays empty).
  bool translateTablesRead = false;

  void readFieldClasses();
  void readSupportedContainerTypes();
  void readCustomTransliterationRules();
  void readRfidAdditionalFieldsLcid();
  void readRfidNoComparison();
  void readExcludeLcidsRules();
  void readCustomExtensionDOE();
  void readUSCodes();
  // Every table emptied and the root null.
  void clear();
};

namespace Lex {
// Decimal integer at the start of a text (blanks and a sign allowed); 0
// without digits.
int32_t readLeadingInt(const std::string& text);
// True for a text of digits only (the empty text passes).
bool isDigitsOnly(const std::string& text);

void readVirtualFieldsInfo(const Json::Value& root, LexVirtualFieldTable& table);
LexRelationList readFieldRelations(const Json::Value& root);
// Does not clear the table first.
void readRfidOptionalGroupDataParsing(LexDataJson& config);
std::vector<std::u16string> readFieldTypeWords(const Json::Value& object, const std::string& section,
                                               int32_t fieldType);
std::vector<int32_t> readIntList(const Json::Value& object, const std::string& section,
                                 const std::string& member);
// Member name -> (second, third, first) of a "a,b,c" text of digits.
std::map<std::string, std::tuple<int32_t, int32_t, int32_t>> readNamedTriples(const Json::Value& object,
                                                                              const std::string& section);

// Fills the translation tables from "LexTranslate.json", looked for at most
// once per run.
void loadTranslateTables(LexDataJson& config);
// The text under the key of the section; empty when missing.
std::string getSectionText(const Json::Value& object, const std::string& section, const std::string& key);
}  // namespace Lex

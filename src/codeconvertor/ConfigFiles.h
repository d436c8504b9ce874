// The two configuration files of the payload parsers: "CodeConvertor.json"
// (field tables per parser name, airport and airline names, code lists and
// code pairs, switches) and "ADLParameter.ini" (the data elements of each
// AAMVA standard version). Read once by the converter's initialisation and
// published process-wide.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "codeconvertor/Country.h"

namespace codeconvertor {

// Names of the special members of "CodeConvertor.json".
inline constexpr const char* kCodePairsMember = "CodePairs";
inline constexpr const char* kAirportsMember = "Airports";
inline constexpr const char* kCodeListsMember = "CodeLists";
inline constexpr const char* kAirlinesMember = "Airlines";

struct CodeConvertorSettings {
  int32_t adlFieldCheck = 0;
  std::vector<FieldTable> fieldTables;
  std::map<int, std::vector<int32_t>> codeLists;
  std::map<std::string, std::map<int, int32_t>> codePairs;
  // Text sections that are not field tables, as (name, value) pairs in order
  // (for instance "ParserSettings").
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> sections;

  // 0 when the file opens (its content is parsed whatever that gives), -1.
  int ReadFile(const std::string& path);
  // 0; 255 when "Main" or its "Standards" is missing. Clears first. The
  // airport and airline members go to the resource store.
  int Parse(const std::string& text);
  // The first table of exactly that name, or null.
  const FieldTable* findFieldTable(const std::string& name) const;
  // A value of a text section, or empty.
  std::string sectionValue(const std::string& section, const std::string& name) const;
};

struct AdlElement {
  std::string id;
  int32_t fieldType = 0;
  char requirement = 'O';
  std::string classes;     // "A" letters, "N" digits, "S" special characters
  int32_t lengthKind = 0;  // 'F' exactly `length`, 'V' at most `length`
  int32_t length = 0;

  // True when the value fits the element's length rule and classes (a space
  // is always allowed).
  bool accepts(const std::string& value) const;
};

struct AdlStandard {
  std::string name;
  std::vector<AdlElement> elements;
};

struct AdlParameters {
  std::vector<AdlStandard> standards;

  int ReadFile(const std::string& path);
  // 0; 1 for an element line before the first standard. Clears first.
  int Parse(const std::string& text);
  const AdlStandard* find(const std::string& name) const;
};

// The published configuration (null before a successful initialisation).
std::shared_ptr<const CodeConvertorSettings> PublishedCodeConvertorSettings();
std::shared_ptr<const AdlParameters> PublishedAdlParameters();
void PublishCodeConvertorSettings(std::shared_ptr<const CodeConvertorSettings> settings);
void PublishAdlParameters(std::shared_ptr<const AdlParameters> parameters);
// The published standard of exactly that name, or null.
const AdlStandard* FindAdlStandard(const std::string& name);
// A value of the published "ParserSettings" section (empty when nothing is
// published or the name is missing).
std::string ParserSetting(const std::string& name);
// The published "ADLFieldCheck" (0 when nothing is published).
int32_t AdlFieldCheck();

}  // namespace codeconvertor

// Fixtures shared by the text recognition tests: the project's sub-field
// table with a few extra entries, a field description, small symbol tables.
#pragma once

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>

#include "dochelpers/fields/field_description.h"
#include "imseg/SymbolTables.h"
#include "results/sub_fields.h"

namespace imseg_test {

// The least number of unit insertions, deletions and substitutions that
// turn `a` into `b`.
inline size_t editDistance(const std::u16string& a, const std::u16string& b) {
  std::vector<size_t> d(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) d[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t previous = d[0];
    d[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t here = d[j];
      d[j] = std::min({d[j] + 1, d[j - 1] + 1, previous + (a[i - 1] != b[j - 1] ? 1 : 0)});
      previous = here;
    }
  }
  return d[b.size()];
}

inline Json::Value parseJson(const std::string& text) {
  Json::Value value;
  std::istringstream in(text);
  in >> value;
  return value;
}

// data/SubFields.json with `extra` (a JSON array text) appended.
inline void loadSubFields(const std::string& extra = "[]") {
  std::ifstream in(std::string(TAVRIN_DATA_DIR) + "/SubFields.json");
  std::stringstream text;
  text << in.rdbuf();
  Json::Value root = parseJson(text.str());
  for (const Json::Value& entry : parseJson(extra)) root["subfields"].append(entry);
  std::lock_guard<std::mutex> lock(SubFieldsTable::Mutex());
  SubFieldsTable::Reset();
  ASSERT_EQ(LoadSubFieldsFromJsonText(Json::writeString(Json::StreamWriterBuilder(), root)), 0);
  SubFieldsTable::Complete();
}

// A zeroed description of the field type and language, with an alphabet in
// its JSON form (null for none).
inline TDocFieldDesc description(uint16_t fieldType, uint16_t lcid, const std::string& alphabet = "null") {
  TDocFieldDesc d{};
  d.wFieldType = fieldType;
  d.wLCID = lcid;
  ParseAlphabet(parseJson(alphabet), d.m_Alphabet);
  return d;
}

// Symbol tables from the JSON texts of the two settings sections.
inline imseg::SymbolsIndexMap tables(const std::string& unicodes, const std::string& lcids) {
  imseg::SymbolsIndexMap t;
  imseg::loadSymbolSettings(parseJson(unicodes), parseJson(lcids), t);
  return t;
}

}  // namespace imseg_test

// One sub-field table for the lexical rule tests: compiled masks are cached
// for the process, so every suite of the binary loads the same table.
// Roles in the field type: 105 day, 106 month, 107 year; 0 with LCID 1041 an
// era name; 601.. address parts.
#pragma once

#include <gtest/gtest.h>

#include <mutex>

#include "results/sub_fields.h"

namespace lextest {

inline constexpr const char* kRuleSubFields = R"({"subfields": [
  {"caption": "DAY", "fieldType": 105, "mask": "DD", "alphabet": {"68": true}},
  {"caption": "DAY_DD", "fieldType": 105, "mask": "DD", "alphabet": {"68": true}},
  {"caption": "DAY_D_DD", "fieldType": 105, "mask": "DD", "alphabet": {"68": true}},
  {"caption": "MONTH_DD", "fieldType": 106, "mask": "DD", "alphabet": {"68": true}},
  {"caption": "MONTH_D_DD", "fieldType": 106, "mask": "DD", "alphabet": {"68": true}},
  {"caption": "MONTH", "fieldType": 106, "mask": "WORD", "enum": "JAN|FEB|MAR|APR|MAY|JUN|JUL|AUG|SEP|OCT|NOV|DEC"},
  {"caption": "YEAR", "fieldType": 107, "mask": "DDDD", "alphabet": {"68": true}},
  {"caption": "YEAR_DD", "fieldType": 107, "mask": "DD", "alphabet": {"68": true}},
  {"caption": "ERA_JP", "fieldType": 0, "lcid": 1041, "mask": "WORD",
   "enum": "\u5927\u6b63|\u662d\u548c|\u5e73\u6210|\u4ee4\u548c"},
  {"caption": "SPACE", "fieldType": 0, "mask": "SPACE"},
  {"caption": "WORD", "fieldType": 0, "mask": "WORD"},
  {"caption": "STREET", "fieldType": 601, "mask": "STRING", "alphabet": {"67": "67", "68": "68", "83": ".-/"}},
  {"caption": "CITY", "fieldType": 602, "mask": "STRING", "alphabet": {"67": "67"}},
  {"caption": "ZIP", "fieldType": 603, "mask": "STRING", "alphabet": {"68": "68"}},
  {"caption": "ANY", "fieldType": 604, "mask": "STRING"},
  {"caption": "Sex_MF", "fieldType": 0, "mask": "WORD", "enum": "M|F"},
  {"caption": "Country_Code", "fieldType": 0, "mask": "WORD", "enum": "UTO|DEU|DDR|FRA"}
]})";

inline void LoadRuleSubFields() {
  std::lock_guard<std::mutex> lock(SubFieldsTable::Mutex());
  SubFieldsTable::Reset();
  ASSERT_EQ(parseJsonTextToValue(kRuleSubFields), 0);
  SubFieldsTable::Complete();
}

inline void UnloadRuleSubFields() {
  std::lock_guard<std::mutex> lock(SubFieldsTable::Mutex());
  SubFieldsTable::Reset();
}

}  // namespace lextest

// A small sub-field table for the mask and field-description tests, loaded
// once into the process-wide table through its JSON form.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "results/sub_fields.h"

namespace testfields {

inline const char* kSubFields = R"({"subfields": [
  {"caption": "TEXT", "mask": "TEXT", "fieldType": 0, "lcid": 0},
  {"caption": "NUM3", "mask": "DDD", "alphabet": {"68": true}},
  {"caption": "LETTERS", "mask": "CCC DD", "alphabet": {"67": "x", "68": "x"}},
  {"caption": "MONTH_NAME", "mask": "WORD", "enum": "JAN|FEB|MARCH"},
  {"caption": "YEAR_ARABIC_LD", "mask": "DDDD", "enum": "1441|1442", "alphabet": {"68": "x"}},
  {"caption": "AB_ENUM", "mask": "CC", "enum": "ab|abc|a"},
  {"caption": "A_AB", "mask": "CC", "enum": "a|ab"},
  {"caption": "ONE", "mask": "D", "alphabet": {"68": "x"}},
  {"caption": "NOALPHA", "mask": "XX"},
  {"caption": "SPACE", "mask": "SPACE"},
  {"caption": "DAY_PART", "mask": "DD", "alphabet": {"68": "x"}}
]})";

// Index of a caption in kSubFields.
inline int32_t indexOf(const std::string& caption) {
  const TOCR_VisualSubField* entries = SubFieldsTable::Entries();
  for (size_t i = 0; i < SubFieldsTable::Count(); ++i)
    if (caption == entries[i].sfName) return static_cast<int32_t>(i);
  return -1;
}

inline void loadSubFields() {
  std::lock_guard<std::mutex> lock(SubFieldsTable::Mutex());
  if (indexOf("NOALPHA") >= 0) return;
  SubFieldsTable::Reset();
  ASSERT_EQ(LoadSubFieldsFromJsonText(kSubFields), 0);
  SubFieldsTable::Complete();
}

}  // namespace testfields

// A table of payload cases run through parseData: each case names the
// parser, the payload, the expected result and the fields expected (type,
// LCID, value, mask), or "<none>" for a field that must be absent.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codeconvertor/Country.h"
#include "codeconvertor/TestFields.h"

// The table form of the Tanzania-to-Oman parser tests: field masks checked
// against the defaults of a small field table (CountryCases.h is the plain
// form the other country tests use).
namespace codeconvertor_table_test {

using codeconvertor_test::FieldList;
using codeconvertor_test::ValueOf;

struct Expect {
  uint32_t type;
  uint32_t lcid;
  std::string value;
  std::string mask = "";  // checked when the field is present; dates and
                          // numbers default to the table's masks
};

struct Case {
  std::string label;
  codeconvertor::CCountry* parser;
  std::string payload;
  int result;  // of parseData
  std::vector<Expect> fields;
};

// Dates get a date mask, the document number a character-class mask; other
// types keep their fields without a mask.
inline codeconvertor::FieldTable CaseTable(std::string_view name) {
  return codeconvertor::FieldTable{std::string(name),
                                   {{5, 1, 0, "{DAY}.{MONTH_DD}.{YEAR}"}, {2, 1, 1, "C"}}};
}

inline std::string MaskOf(const TDocVisualExtendedInfo& list, uint32_t type, uint32_t lcid) {
  const TDocVisualExtendedField* f = list.FindField((lcid << 16) | type);
  return f != nullptr && f->FieldMask != nullptr ? std::string(f->FieldMask) : std::string();
}

inline void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FieldList list;
    EXPECT_EQ(c.parser->parseData(c.payload, *list, CaseTable(c.parser->name())), c.result);
    for (const Expect& e : c.fields) {
      EXPECT_EQ(ValueOf(*list, e.type, e.lcid), e.value) << "type " << e.type << " lcid " << e.lcid;
      if (e.value == "<none>" || c.result != 0) continue;  // a failed parse gets no masks
      std::string mask = e.mask;
      if (mask.empty() && e.type == 5) mask = "{DAY}.{MONTH_DD}.{YEAR}";
      if (mask.empty() && e.type == 2) mask = std::string(e.value.size(), 'C');
      if (!mask.empty()) {
        EXPECT_EQ(MaskOf(*list, e.type, e.lcid), mask);
      }
    }
  }
}

}  // namespace codeconvertor_table_test

// A table of payload cases run through parseData: expected result and, per
// field type and LCID, the value and mask of the first such field.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codeconvertor/Country.h"
#include "codeconvertor/TestFields.h"

namespace codeconvertor_test {

using codeconvertor::CCountry;
using codeconvertor::FieldTable;
using codeconvertor::kParseDataFailed;

struct Expect {
  uint32_t type;
  uint32_t lcid;
  std::string value;  // "<none>": no such field
  std::string mask = "";  // "*": any mask
};

struct Case {
  const char* what;
  std::shared_ptr<CCountry> parser;
  std::string payload;
  int result;
  std::vector<Expect> fields;
};

inline std::string MaskOf(const TDocVisualExtendedInfo& list, uint32_t type, uint32_t lcid) {
  const TDocVisualExtendedField* f = list.FindField((lcid << 16) | type);
  return f != nullptr && f->FieldMask != nullptr ? std::string(f->FieldMask) : std::string();
}

inline void RunCases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    FieldList list;
    const int result = c.parser->parseData(c.payload, *list, FieldTable{});
    EXPECT_EQ(result, c.result == 0 ? 0 : kParseDataFailed) << c.what;
    for (const auto& e : c.fields) {
      EXPECT_EQ(ValueOf(*list, e.type, e.lcid), e.value) << c.what << " type " << e.type;
      if (e.value != "<none>" && e.mask != "*") {
        EXPECT_EQ(MaskOf(*list, e.type, e.lcid), e.mask) << c.what << " type " << e.type;
      }
    }
  }
}

}  // namespace codeconvertor_test

// Table cases of the payload parsers: a payload and every field parseData
// leaves, in order, as (field type, LCID, value, mask).
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "codeconvertor/Country.h"
#include "codeconvertor/TestFields.h"

namespace codeconvertor_test {

struct FieldRow {
  uint32_t fieldType;
  uint32_t lcid;
  std::string value;
  std::string mask;  // "" for none
  bool operator==(const FieldRow&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const FieldRow& row) {
  return out << "{" << row.fieldType << ", " << row.lcid << ", \"" << row.value << "\", \"" << row.mask << "\"}";
}

struct ParserCase {
  std::string payload;
  int result;  // of parseData
  std::vector<FieldRow> fields;
};

inline std::vector<FieldRow> RowsOf(const TDocVisualExtendedInfo& list) {
  std::vector<FieldRow> rows;
  for (uint32_t i = 0; i < list.nFields; ++i) {
    const TDocVisualExtendedField& f = list.pArrayFields[i];
    rows.push_back({f.FieldType & 0xFFFF, f.FieldType >> 16, f.Buf_Text != nullptr ? f.Buf_Text : "",
                    f.FieldMask != nullptr ? f.FieldMask : ""});
  }
  return rows;
}

// Runs every case through parseData with an empty field table.
inline void ExpectCases(codeconvertor::CCountry& parser, const std::vector<ParserCase>& cases) {
  const codeconvertor::FieldTable table{std::string(parser.name()), {}};
  for (const ParserCase& c : cases) {
    FieldList list;
    EXPECT_EQ(parser.parseData(c.payload, *list, table), c.result) << parser.name() << ": " << c.payload;
    EXPECT_EQ(RowsOf(*list), c.fields) << parser.name() << ": " << c.payload;
  }
}

}  // namespace codeconvertor_test

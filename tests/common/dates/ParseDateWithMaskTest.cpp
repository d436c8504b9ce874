// dateutils::ParseDateWithMask end to end: masks compiled by the field-mask
// compiler over a small sub-field table of days, months, years and Japanese
// eras.
#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "common/dates/DateUtils.h"
#include "results/sub_fields.h"

namespace {

// Roles in the field type: 105 day, 106 month, 107 year; 0 with LCID 1041 an
// era name.
constexpr const char* kSubFields = R"({"subfields": [
  {"caption": "DAY", "fieldType": 105, "mask": "DD",
   "alphabet": [{"isActive": true, "type": 68, "values": "0123456789X"}]},
  {"caption": "MONTH_DD", "fieldType": 106, "mask": "DD",
   "alphabet": [{"isActive": true, "type": 68, "values": "0123456789X"}]},
  {"caption": "MONTH", "fieldType": 106, "mask": "WORD",
   "enum": "JAN|FEB|MAR|APR|MAY|JUN|JUL|AUG|SEP|OCT|NOV|DEC"},
  {"caption": "YEAR", "fieldType": 107, "mask": "DDDD", "alphabet": {"68": true}},
  {"caption": "YEAR_DD", "fieldType": 107, "mask": "DD", "alphabet": {"68": true}},
  {"caption": "ERA_JP", "fieldType": 0, "lcid": 1041, "mask": "WORD",
   "enum": "\u5927\u6b63|\u662d\u548c|\u5e73\u6210|\u4ee4\u548c"},
  {"caption": "WORD", "fieldType": 0, "mask": "WORD"}
]})";

class ParseDateWithMaskTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::lock_guard<std::mutex> lock(SubFieldsTable::Mutex());
    SubFieldsTable::Reset();
    ASSERT_EQ(parseJsonTextToValue(kSubFields), 0);
    SubFieldsTable::Complete();
  }
  static void TearDownTestSuite() {
    std::lock_guard<std::mutex> lock(SubFieldsTable::Mutex());
    SubFieldsTable::Reset();
  }
};

struct Case {
  const char* text;
  const char* mask;
  int32_t lcid;
  int32_t code, day, month, year;
  bool filler, defaulted;
};

TEST_F(ParseDateWithMaskTest, Outcomes) {
  const Case cases[] = {
      {"12.05.2021", "{DAY}.{MONTH_DD}.{YEAR}", 0, -1, 12, 5, 2021, false, false},
      {"12.05.2021\n", "{DAY}.{MONTH_DD}.{YEAR}", 0, -1, 12, 5, 2021, false, false},
      {"12.05.2021\xE5\xB9\xB4", "{DAY}.{MONTH_DD}.{YEAR}", 0, -1, 12, 5, 2021, false, false},
      {"XX.05.2021", "{DAY}.{MONTH_DD}.{YEAR}", 0, -1, 7, 5, 2021, false, false},  // day left as it was
      {"12.13.2021", "{DAY}.{MONTH_DD}.{YEAR}", 0, 11, 12, 13, 7, false, false},  // read, then refused
      {"12.99.2021", "{DAY}.{MONTH_DD}.{YEAR}", 0, -1, 12, 99, 2021, false, false},
      {"12.00.2021", "{DAY}.{MONTH_DD}.{YEAR}", 0, -1, 12, 1, 2021, false, true},
      {"12 MAR 2021", "{DAY} {MONTH} {YEAR}", 0, -1, 12, 3, 2021, false, false},
      {"<<.05.2021", "{YEAR}.{MONTH_DD}.{DAY}", 0, 12, 7, 7, 7, false, false},
      {"2021.05.<<", "{YEAR}.{MONTH_DD}.{DAY}", 0, -1, 1, 5, 2021, true, false},
      {"\xE5\xB9\xB3\xE6\x88\x90" "31", "{ERA_JP}{YEAR_DD}", 1041, -1, 7, 7, 2019, false, false},
      {"\xE4\xBB\xA4\xE5\x92\x8C" "01", "{ERA_JP}{YEAR_DD}", 1041, -1, 7, 7, 2019, false, false},
      {"\xE5\xA4\xA7\xE6\xAD\xA3" "16", "{ERA_JP}{YEAR_DD}", 1041, -1, 7, 7, 16, false, false},
      {"2644", "{YEAR}", 1054, -1, 7, 7, -1, false, false},
      {"no date here", "{WORD} {DAY}", 0, 0, 7, 7, 7, false, false},
      {"12.05.2021", "{UNKNOWN}", 0, 15, 7, 7, 7, false, false},
  };
  for (const Case& c : cases) {
    int32_t day = 7, month = 7, year = 7;
    bool filler = false, defaulted = false;
    const int32_t code = dateutils::ParseDateWithMask(c.text, c.mask, day, month, year, filler, defaulted, c.lcid);
    EXPECT_EQ(code, c.code) << c.text << " " << c.mask;
    EXPECT_EQ(day, c.day) << c.text << " " << c.mask;
    EXPECT_EQ(month, c.month) << c.text << " " << c.mask;
    EXPECT_EQ(year, c.year) << c.text << " " << c.mask;
    EXPECT_EQ(filler, c.filler) << c.text << " " << c.mask;
    EXPECT_EQ(defaulted, c.defaulted) << c.text << " " << c.mask;
  }
}

}  // namespace

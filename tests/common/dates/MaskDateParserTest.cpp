// Date parsing by compiled masks, over token tables shaped as the field-mask
// compiler builds them (literals become " *x *" patterns).
#include <gtest/gtest.h>

#include <map>

#include "common/dates/DateUtils.h"
#include "common/dates/MaskDateParser.h"

namespace {

using dateutils::DateSubField;
using dateutils::MaskTokenTable;

const std::map<int32_t, DateSubField>& SubFields() {
  static const std::map<int32_t, DateSubField> fields = {
      {0, {dateutils::kRoleDay, 0, {}}},
      {1, {dateutils::kRoleMonth, 0, {}}},
      {2, {dateutils::kRoleYear, 0, {}}},
      {3, {0, 1041, {}}},
      {4, {dateutils::kRoleMonth, 0, {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP",
                                      "OCT", "NOV", "DEC", "JANUARY", "FEBRUARY"}}},
  };
  return fields;
}

const DateSubField* Lookup(int32_t index) {
  auto it = SubFields().find(index);
  return it == SubFields().end() ? nullptr : &it->second;
}

MaskTokenTable Tokens(std::initializer_list<std::tuple<const char*, const char*, int32_t>> list) {
  MaskTokenTable t;
  for (const auto& [name, pattern, index] : list) {
    t.names.push_back(name);
    t.patterns.emplace_back(pattern);
    t.subFieldIndexes.push_back(index);
  }
  return t;
}

const MaskTokenTable& DottedDate() {
  static const MaskTokenTable t = Tokens({{"DAY", "[0-9X]{2}", 0},
                                          {".", " *. *", -1},
                                          {"MONTH_DD", "[0-9X]{2}", 1},
                                          {".", " *. *", -1},
                                          {"YEAR", "[0-9]{4}", 2}});
  return t;
}
const char* kDottedMask = "{DAY}.{MONTH_DD}.{YEAR}";

struct Result {
  int32_t code, day, month, year;
  bool filler, defaulted;
};

Result Parse(const std::string& text, const std::string& mask, const MaskTokenTable& tokens,
             int32_t lcid = 0, int32_t day = 0, int32_t month = 0, int32_t year = 0) {
  Result r{0, day, month, year, false, false};
  r.code = dateutils::ParseDateWithTokens(text, mask, tokens, &Lookup, r.day, r.month, r.year,
                                          r.filler, r.defaulted, lcid);
  return r;
}

TEST(MaskDateParser, DottedDates) {
  struct Case {
    const char* text;
    int32_t code, day, month, year;
    bool defaulted;
  } cases[] = {
      {"12.05.2021", -1, 12, 5, 2021, false},
      {"12.05.2021\n", -1, 12, 5, 2021, false},
      {"12.05.2021\xE5\xB9\xB4", -1, 12, 5, 2021, false},  // trailing year sign
      {"XX.05.2021", -1, 7, 5, 2021, false},                // day left as it was
      {"12.13.2021", 11, 12, 13, 0, false},
      {"12.99.2021", -1, 12, 99, 2021, false},
      {"12.00.2021", -1, 12, 1, 2021, true},
      {"45.05.2021", -1, -1, 5, 2021, false},
      {"12.05.2021 junk", 15, 0, 0, 0, false},
      {"junk", 15, 7, 0, 0, false},
  };
  for (const auto& c : cases) {
    Result r = Parse(c.text, kDottedMask, DottedDate(), 0, 7);
    EXPECT_EQ(r.code, c.code) << c.text;
    if (c.code != -1) continue;
    EXPECT_EQ(r.day, c.day) << c.text;
    EXPECT_EQ(r.month, c.month) << c.text;
    EXPECT_EQ(r.year, c.year) << c.text;
    EXPECT_EQ(r.defaulted, c.defaulted) << c.text;
  }
}

TEST(MaskDateParser, FreeTextMasksAnswerZero) {
  EXPECT_EQ(Parse("abc", "{DAY}.{MONTH_DD}.{WORD}", DottedDate()).code, 0);
  EXPECT_EQ(Parse("abc", "{DAY}.{STRINGS_DEF}", DottedDate()).code, 15);
  EXPECT_EQ(Parse("abc", kDottedMask, DottedDate()).code, 15);
}

TEST(MaskDateParser, Fillers) {
  MaskTokenTable ymd = Tokens({{"YEAR", "[0-9]{4}", 2}, {"MONTH_DD", "[0-9X]{2}", 1}, {"DAY", "[0-9X]{2}", 0}});
  const char* mask = "{YEAR}{MONTH_DD}{DAY}";
  EXPECT_EQ(Parse("<<<<0512", mask, ymd).code, 12);
  Result r = Parse("2021<<12", mask, ymd);
  EXPECT_EQ(r.code, -1);
  EXPECT_TRUE(r.filler);
  EXPECT_EQ(r.year, 2021);
  EXPECT_EQ(r.month, 1);
  EXPECT_EQ(r.day, 12);
}

TEST(MaskDateParser, MonthNames) {
  MaskTokenTable named = Tokens({{"DAY", "[0-9X]{2}", 0},
                                 {" ", " *", -1},
                                 {"MONTH", "[A-Za-z]+", 4},
                                 {" ", " *", -1},
                                 {"YEAR", "[0-9]{4}", 2}});
  const char* mask = "{DAY} {MONTH} {YEAR}";
  EXPECT_EQ(Parse("05 feb 2021", mask, named).month, 2);
  EXPECT_EQ(Parse("05 February 2021", mask, named).month, 2);  // the 14th name: 14 - 12
  EXPECT_EQ(Parse("05 Foo 2021", mask, named, 0, 0, 0).code, 11);
  Result r = Parse("05 Foo 2021", mask, named, 0, 0, -1);
  EXPECT_EQ(r.code, -1);
  EXPECT_EQ(r.month, 1);
  EXPECT_TRUE(r.defaulted);
}

TEST(MaskDateParser, JapaneseErasAndThaiYears) {
  MaskTokenTable era = Tokens({{"ERA", "(\xE5\xA4\xA7\xE6\xAD\xA3|\xE6\x98\xAD\xE5\x92\x8C|"
                                       "\xE5\xB9\xB3\xE6\x88\x90|\xE4\xBB\xA4\xE5\x92\x8C)", 3},
                               {"YEAR", "[0-9]{1,2}", 2},
                               {".", " *. *", -1},
                               {"MONTH_DD", "[0-9X]{2}", 1}});
  const char* mask = "{ERA}{YEAR}.{MONTH_DD}";
  EXPECT_EQ(Parse("\xE5\xB9\xB3\xE6\x88\x90" "31.04", mask, era).year, 2019);  // Heisei 31
  EXPECT_EQ(Parse("\xE4\xBB\xA4\xE5\x92\x8C" "1.05", mask, era).year, 2019);   // Reiwa 1
  EXPECT_EQ(Parse("\xE5\xB9\xB3\xE6\x88\x90" "32.01", mask, era).year, 32);    // beyond Heisei

  EXPECT_EQ(Parse("12.05.2644", kDottedMask, DottedDate(), 1054).year, -1);
  EXPECT_EQ(Parse("12.05.2643", kDottedMask, DottedDate(), 1054).year, 2643);
  EXPECT_EQ(Parse("12.05.2644", kDottedMask, DottedDate(), 1049).year, 2644);
}

}  // namespace

// Khmer and Hebrew date fields.
#include <gtest/gtest.h>

#include <string>

#include "LexSubFields.h"
#include "common/dates/DateUtils.h"
#include "common/text/UtfConvert.h"
#include "lex/LexDates.h"
#include "lex/rules/LexNationalDates.h"

namespace {

constexpr int32_t kHebrew = 1037, kKhmer = 1107;

class LexNationalDates : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { lextest::LoadRuleSubFields(); }
  static void TearDownTestSuite() { lextest::UnloadRuleSubFields(); }
  void SetUp() override {
    dateutils::setTodayClock([] {
      std::tm t{};
      t.tm_year = 124, t.tm_mon = 5, t.tm_mday = 15;
      return t;
    });
    data.dateFormat = "dd.mm.yyyy";
    for (int32_t t : {3, 4, 5}) config.fieldClasses[t] = 1;
  }
  void TearDown() override { dateutils::setTodayClock({}); }
  LexFieldValue& add(int32_t key, const std::u16string& text, const std::string& mask = "", int64_t date = -1) {
    LexFieldValue& v = table[LexField::findOrAdd(table, key)].appendValue(17, 0, nullptr);
    v.text = text;
    v.mask = mask;
    v.date = date;
    return v;
  }
  LexFieldTable table;
  LexDataJson config;
  LexDataMT data;
};

TEST_F(LexNationalDates, HebrewDatesBecomeGregorian) {
  struct Case {
    const char* what;
    const char16_t* text;
    const char* expected;  // null: no value
  };
  const Case cases[] = {
      {"15 Nisan 5784", u"\u05D8\u05F4\u05D5 \u05D1\u05E0\u05D9\u05E1\u05DF \u05EA\u05E9\u05E4\u05F4\u05D3", "23.04.2024"},
      {"with the thousands", u"\u05D8\u05F4\u05D5 \u05D1\u05E0\u05D9\u05E1\u05DF \u05D4\u05EA\u05E9\u05E4\u05F4\u05D3", "23.04.2024"},
      {"20 Adar II 5784", u"\u05DB\u05F3 \u05D0\u05D3\u05E8 \u05D1\u05F3 \u05D4\u05EA\u05E9\u05E4\u05F4\u05D3", "30.03.2024"},
      {"apostrophes as marks", u"\u05D8''\u05D5 \u05E0\u05D9\u05E1\u05DF \u05EA\u05E9\u05E4''\u05D3", "23.04.2024"},
      {"a Latin letter in the year", u"\u05D8\u05D5 \u05E0\u05D9\u05E1\u05DF \u05EA\u05E9X", nullptr},
      {"an unknown month", u"\u05D8\u05D5 \u05E0\u05D9\u05E1 \u05EA\u05E9\u05E4\u05D3", nullptr},
      {"a year before 1900", u"\u05D0 \u05EA\u05E9\u05E8\u05D9 \u05D4\u05EA\u05E8\u05E1", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    table.clear();
    add(MakeFieldTypeWord(4, kHebrew), c.text);
    Lex::convertHebrewDates(table, config, data);
    const LexField* plain = table.find(4);
    if (!c.expected) {
      EXPECT_TRUE(!plain || plain->fieldType != 4);
      continue;
    }
    ASSERT_TRUE(plain && plain->fieldType == 4);
    ASSERT_EQ(plain->values.size(), 1u);
    EXPECT_EQ(WStrToUtf8(plain->values[0].text), c.expected);
    EXPECT_EQ(plain->values[0].mask, "dd.mm.yyyy");
  }
}

TEST_F(LexNationalDates, HebrewBirthDateTolerance) {
  struct Case {
    const char* what;
    std::u16string text;
    int latinDay;
    int32_t validity;
  };
  const std::u16string nisan = u" \u05E0\u05D9\u05E1\u05DF \u05EA\u05E9\u05E4\u05D3";  // Nisan 5784
  const std::u16string adar = u" \u05D0\u05D3\u05E8 \u05EA\u05E9\u05E4\u05D2";         // Adar 5783
  const Case cases[] = {
      {"one day off", u"\u05D8\u05D5" + nisan, 22, 1},
      {"two days off", u"\u05D8\u05D5" + nisan, 21, 12},
      {"two days off in Adar", u"\u05D8\u05D5" + adar, 0, 1},
      // A Latin date that was not read has no day number to differ from.
      {"a Latin date not read", u"\u05D8\u05D5" + nisan, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    table.clear();
    // 15 Adar 5783 is 8 March 2023.
    const int64_t latin = c.latinDay < 0 ? -1
                          : c.latinDay ? Lex::gregorianDayNumber(2024, 4, c.latinDay)
                                       : Lex::gregorianDayNumber(2023, 3, 6);
    add(5, u"x", "", latin);
    add(MakeFieldTypeWord(5, kHebrew), c.text);
    Lex::convertHebrewDates(table, config, data);
    EXPECT_EQ(table.find(5)->values.size(), 1u);
    EXPECT_EQ(table.find(5)->values[0].status, c.validity);
    EXPECT_EQ(table[1].values[0].status, c.validity);
  }
  EXPECT_EQ(Lex::hebrewDayNumber(5783, 12, 15), Lex::gregorianDayNumber(2023, 3, 8));
}

TEST_F(LexNationalDates, KhmerDigits) {
  add(MakeFieldTypeWord(4, kKhmer), u"\u17E1\u17E5.\u17E0\u17E3.\u17E2\u17E0\u17E2\u17E4", "{day}_KHM.{MONTH_DD}.{year}");
  Lex::convertKhmerDates(table, config, data);
  const LexField* plain = table.find(4);
  ASSERT_TRUE(plain && plain->fieldType == 4);
  EXPECT_EQ(plain->values[0].text, u"15.03.2024");
  EXPECT_EQ(plain->values[0].date, Lex::gregorianDayNumber(2024, 3, 15));

  // A Latin value of the same source that failed passes its code on.
  table.clear();
  add(4, u"16.03.2024", "", Lex::gregorianDayNumber(2024, 3, 16)).status = 12;
  add(MakeFieldTypeWord(4, kKhmer), u"\u17E1\u17E5.\u17E0\u17E3.\u17E2\u17E0\u17E2\u17E4", "{DAY}.{MONTH_DD}.{YEAR}");
  Lex::convertKhmerDates(table, config, data);
  EXPECT_EQ(table[1].values[0].status, 12);
}

TEST(LexHebrewTables, DaysMonthsAndYears) {
  const auto days = Lex::getHebrewDayNumbers();
  EXPECT_EQ(days.size(), 30u);
  EXPECT_EQ(days.at(u"\u05D8\u05D5"), 15);
  EXPECT_EQ(days.at(u"\u05DB\u05D8"), 29);
  EXPECT_EQ(Lex::getHebrewMonthNumbers().size(), 28u);
  int32_t year = 0;
  EXPECT_TRUE(Lex::parseHebrewYear(u"\u05D4\u05EA\u05E9\u05E4\u05F4\u05D3", year));
  EXPECT_EQ(year, 5784);
  EXPECT_FALSE(Lex::parseHebrewYear(u"", year));
}

}  // namespace

// Date verification against masks: kinds, special dates, national calendars
// and Republic of China years, with a fixed today.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "common/dates/DateUtils.h"
#include "lex/LexDates.h"
#include "lex/rules/LexDateRules.h"
#include "LexSubFields.h"

namespace {



class LexVerifyDate : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { lextest::LoadRuleSubFields(); }
  static void TearDownTestSuite() { lextest::UnloadRuleSubFields(); }
  void SetUp() override {
    dateutils::setTodayClock([] {
      std::tm t{};
      t.tm_year = 2024 - 1900;
      t.tm_mon = 5;
      t.tm_mday = 15;
      return t;
    });
    data.dateFormat = "yyyy-mm-dd";
  }
  void TearDown() override { dateutils::setTodayClock({}); }
  LexDataMT data;
};

constexpr int32_t kExpiry = 3, kIssue = 4, kBirth = 5, kNumber = 2, kOptional = 36, kOther = 50;
constexpr const char* kDmy = "{DAY}.{MONTH_DD}.{YEAR}";
constexpr const char* kDmyShort = "{DAY}.{MONTH_DD}.{YEAR_DD}";

struct DateCase {
  const char* what;
  const char* value;
  const char* mask;
  int32_t fieldType, lcid;
  int32_t result;
  const char* output;  // the output text afterwards
  int32_t century;     // -5: left as the caller set it
};

TEST_F(LexVerifyDate, Table) {
  const DateCase cases[] = {
      {"empty value", "", kDmy, kExpiry, 0, 11, "", -5},
      {"zeros without a year token", "000000", "{DAY}.{MONTH_DD}", kIssue, 0, 11, "000000", -5},
      {"never-expiring 99.99.99", "99.99.99", kDmyShort, kExpiry, 0, 1, "2099-01-01", 20},
      {"00.01.00 is 2100", "00.01.00", kDmyShort, kExpiry, 0, 1, "2100-01-01", 21},
      {"expiry month and year: last day", "05.2030", "{MONTH_DD}.{YEAR}", kExpiry, 0, 1, "2030-05-31", 20},
      {"expiry February of a leap year", "02.2028", "{MONTH_DD}.{YEAR}", kExpiry, 0, 1, "2028-02-29", 20},
      {"birth year only", "1985", "{YEAR}", kBirth, 0, 0, "1985-01-01", 19},
      {"expiry year only", "2030", "{YEAR}", kExpiry, 0, 1, "2030-12-31", 20},
      {"issue year only", "2020", "{YEAR}", kIssue, 0, 0, "2020-01-01", 20},
      {"other date, month and year", "05.2020", "{MONTH_DD}.{YEAR}", kOther, 0, 0, "2020-05-28", 20},
      {"Thai solar year", "15.03.2567", kDmy, kIssue, 1054, 0, "2024-03-15", 20},
      {"Persian new year", "01.01.1403", kDmy, kIssue, 1065, 0, "2024-03-20", 20},
      {"Umm al-Qura Ramadan", "01.09.1445", kDmy, kIssue, 1025, 0, "2024-03-11", 20},
      {"Hijri by another Arabic LCID", "01.09.1445", kDmy, kIssue, 15361, 0, "2024-03-11", 20},
      {"Ethiopic new year", "01.01.2016", kDmy, kIssue, 1118, 0, "2023-09-12", 20},
      {"Hijri year below the table: before 1900", "01.05.1250", kDmy, kOther, 1025, 11, "01.05.1250", -5},
      {"ROC three-digit era year", "1130515", "{YEAR_CHN}{MONTH_DD}{DAY}", kIssue, 0, 0, "2024-05-15", 20},
      {"ROC two-digit era year", "890101", "{YEAR_CHN}{MONTH_DD}{DAY}", kIssue, 0, 0, "2000-01-01", 20},
      {"ROC token not first", "0515113", "{MONTH_DD}{DAY}{YEAR_CHN}", kIssue, 0, 0, "0515113", -5},
      {"ROC value too short", "113", "{YEAR_CHN}{MONTH_DD}{DAY}", kIssue, 0, 0, "113", -5},
      {"ROC era year 0", "0000515", "{YEAR_CHN}{MONTH_DD}{DAY}", kIssue, 0, 0, "0000515", -5},
      {"caret is a space", "15 03 2020", "{DAY}^{MONTH_DD}^{YEAR}", kIssue, 0, 0, "2020-03-15", 20},
      {"born in the future", "01.01.2030", kDmy, kBirth, 0, 12, "2030-01-01", 20},
      {"born today", "15.06.2024", kDmy, kBirth, 0, 12, "2024-06-15", 20},
      {"issued today", "15.06.2024", kDmy, kIssue, 0, 0, "2024-06-15", 20},
      {"issued tomorrow", "16.06.2024", kDmy, kIssue, 0, 12, "2024-06-16", 20},
      {"expired yesterday", "14.06.2024", kDmy, kExpiry, 0, 12, "2024-06-14", 20},
      {"expires today", "15.06.2024", kDmy, kExpiry, 0, 1, "2024-06-15", 20},
      {"two-digit birth year backward", "01.02.30", kDmyShort, kBirth, 0, 0, "1930-02-01", 19},
      {"two-digit expiry year forward", "01.02.30", kDmyShort, kExpiry, 0, 1, "2030-02-01", 20},
      {"impossible day", "31.04.2020", kDmy, kIssue, 0, 11, "31.04.2020", -5},
      {"Reiwa year beyond the Gregorian 9999", "\xE4\xBB\xA4\xE5\x92\x8C" "9000", "{ERA_JP}{YEAR}", kIssue, 1041, 11, "\xE4\xBB\xA4\xE5\x92\x8C" "9000", -5},
      {"no date field", "12.05.2020", kDmy, kNumber, 0, 11, "12.05.2020", -5},
      {"optional data without date parts", "ABC", "{WORD}", kOptional, 0, 0, "ABC", -5},
      {"Taisho 1", "\xE5\xA4\xA7\xE6\xAD\xA3" "01", "{ERA_JP}{YEAR_DD}", kIssue, 1041, 0, "1912-01-01", 19},
      {"Showa 1", "\xE6\x98\xAD\xE5\x92\x8C" "01", "{ERA_JP}{YEAR_DD}", kIssue, 1041, 0, "1926-01-01", 19},
      {"Heisei 1", "\xE5\xB9\xB3\xE6\x88\x90" "01", "{ERA_JP}{YEAR_DD}", kIssue, 1041, 0, "1989-01-01", 19},
      {"Reiwa 1", "\xE4\xBB\xA4\xE5\x92\x8C" "01", "{ERA_JP}{YEAR_DD}", kIssue, 1041, 0, "2019-01-01", 20},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string value = c.value, output = "caller";
    int32_t century = -5;
    int64_t day = -7;
    const int32_t result =
        Lex::convertDate::verifyDate(value, c.mask, c.fieldType, output, century, day, data, c.lcid, nullptr);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(output, c.value[0] ? c.output : "caller");
    EXPECT_EQ(century, c.century);
    if (c.century == -5) {
      EXPECT_EQ(day, -7);
    } else {
      const int y = std::stoi(std::string(c.output, 4)), m = std::stoi(std::string(c.output + 5, 2)),
                d = std::stoi(std::string(c.output + 8, 2));
      EXPECT_EQ(day, Lex::gregorianDayNumber(y, m, d));
    }
  }
}

TEST_F(LexVerifyDate, ExpiryExtensionAndShift) {
  std::string value = "14.03.2024", output;
  int32_t century = -1;
  int64_t day = 0;
  EXPECT_EQ(Lex::convertDate::verifyDate(value, kDmy, kExpiry, output, century, day, data, 0, nullptr), 12);
  data.shiftExpiryDate = 4;
  value = "14.03.2024";
  EXPECT_EQ(Lex::convertDate::verifyDate(value, kDmy, kExpiry, output, century, day, data, 0, nullptr), 1);
  data.shiftExpiryDate = 0;
  data.expiryExtensionMonths = 1;  // 3 months to today plus 1
  value = "14.03.2024";
  EXPECT_EQ(Lex::convertDate::verifyDate(value, kDmy, kExpiry, output, century, day, data, 0, nullptr), 1);
  data.shiftExpiryDate = 1;  // the shifted far date passes the calendar's last year
  value = "31.12.9999";
  EXPECT_EQ(Lex::convertDate::verifyDate(value, kDmy, kExpiry, output, century, day, data, 0, nullptr), 1);
}

TEST_F(LexVerifyDate, MonthsToExtendedExpiry) {
  EXPECT_EQ(data.monthsToExtendedExpiry(Lex::gregorianDayNumber(2023, 4, 20)), 0);
  data.expiryExtensionMonths = 6;
  EXPECT_EQ(data.monthsToExtendedExpiry(Lex::gregorianDayNumber(2023, 4, 20)), 20);
  EXPECT_EQ(data.monthsToExtendedExpiry(-1), 5);
}

// The calendars against the civil dates ICU's calendars give for the same
// days, across the range each is used in.
TEST_F(LexVerifyDate, CalendarSweeps) {
  struct Vector {
    Lex::LexCalendar calendar;
    int y, m, d;
    int gy, gm, gd;
  };
  const Vector vectors[] = {
      {Lex::LexCalendar::Hijri, 1445, 9, 1, 2024, 3, 11},   {Lex::LexCalendar::Hijri, 1318, 1, 1, 1900, 4, 30},
      {Lex::LexCalendar::Hijri, 1400, 1, 1, 1979, 11, 20},  {Lex::LexCalendar::Hijri, 1446, 1, 1, 2024, 7, 7},
      {Lex::LexCalendar::Hijri, 1500, 12, 1, 2077, 10, 18}, {Lex::LexCalendar::Ethiopic, 2016, 1, 1, 2023, 9, 12},
      {Lex::LexCalendar::Ethiopic, 2011, 13, 5, 2019, 9, 10}, {Lex::LexCalendar::Ethiopic, 1963, 1, 1, 1970, 9, 11},
  };
  for (const Vector& v : vectors) {
    SCOPED_TRACE(std::to_string(v.y) + "-" + std::to_string(v.m) + "-" + std::to_string(v.d));
    const int64_t expected = Lex::gregorianDayNumber(v.gy, v.gm, v.gd);
    if (v.calendar == Lex::LexCalendar::Hijri)
      EXPECT_EQ(Lex::hijriDayNumber(v.y, v.m, v.d), expected);
    else
      EXPECT_EQ(Lex::ethiopicDayNumber(v.y, v.m, v.d), expected);
  }
  // The table's month starts run on without gaps: each month is 29 or 30 days.
  for (int y = 1318; y <= 1500; ++y)
    for (int m = 1; m <= 12; ++m) {
      const int64_t next = m == 12 ? (y == 1500 ? 0 : Lex::hijriDayNumber(y + 1, 1, 1)) : Lex::hijriDayNumber(y, m + 1, 1);
      if (next == 0) continue;
      const int64_t length = next - Lex::hijriDayNumber(y, m, 1);
      ASSERT_TRUE(length == 29 || length == 30) << y << "/" << m;
    }
  // The arithmetic calendar below the table stays within three days of ICU's
  // tabular calendar, its months 29 or 30 days long.
  struct Civil {
    int y, m, d;
    int gy, gm, gd;
  };
  for (const Civil& v : {Civil{1250, 5, 1, 1834, 9, 5}, Civil{1200, 1, 1, 1785, 11, 4}, Civil{1317, 12, 1, 1900, 4, 2},
                         Civil{1000, 6, 15, 1592, 3, 29}}) {
    const int64_t difference = Lex::hijriDayNumber(v.y, v.m, v.d) - Lex::gregorianDayNumber(v.gy, v.gm, v.gd);
    EXPECT_LE(std::abs(difference), 3) << v.y << "/" << v.m << "/" << v.d;
  }
  for (int y = 1200; y < 1318; ++y)
    for (int m = 1; m < 12; ++m) {
      const int64_t length = Lex::hijriDayNumber(y, m + 1, 1) - Lex::hijriDayNumber(y, m, 1);
      ASSERT_TRUE(length == 29 || length == 30) << y << "/" << m;
    }
  EXPECT_EQ(Lex::calendarOfLcid(1054), Lex::LexCalendar::Thai);
  EXPECT_EQ(Lex::calendarOfLcid(1065), Lex::LexCalendar::Persian);
  EXPECT_EQ(Lex::calendarOfLcid(16385), Lex::LexCalendar::Hijri);
  EXPECT_EQ(Lex::calendarOfLcid(17409), Lex::LexCalendar::Gregorian);
  EXPECT_EQ(Lex::calendarOfLcid(7170), Lex::LexCalendar::Gregorian);
}

TEST(LexDateHelpers, SeparateDayMonthAndKhmerMasks) {
  struct Split {
    const char* value;
    const char* mask;
    size_t position;
    int day, month;
    const char* expected;
  };
  for (const Split& s : {Split{"113515", "{YEAR}{MONTH_DD}{DAY}", 3, 15, 5, "113 5 15"},
                         Split{"113155", "{YEAR}{DAY}{MONTH_DD}", 3, 15, 5, "113 15 5"},
                         Split{"113515", "{YEAR}{MONTH_DD}", 3, 15, 5, "113515"}}) {
    std::string value = s.value;
    Lex::separateDayMonth(value, s.mask, s.position, s.day, s.month);
    EXPECT_EQ(value, s.expected) << s.value;
  }
  std::string mask = "{day}_KHM.{month}_KHM.{year}";
  Lex::khmerMaskToLatin(mask);
  EXPECT_EQ(mask, "{DAY}.{MONTH_DD}.{YEAR}");
}

}  // namespace

namespace {

TEST_F(LexVerifyDate, DurationOfStay) {
  struct DateCase {
    const char16_t* text;
    const char16_t* expected;
    int32_t inComparison;
  };
  const DateCase cases[] = {
      {u"90 days", u"90", 2},         {u"90 days, 1 months", u"90 days, 1 months", 1},
      {u"1 year, 2 days", u"2", 2},   {u"30 DAYS", u"30 DAYS", 1},
      {u"days: 30", u"days: 30", 1},  {u" 90 days.", u"90", 2},
  };
  for (const DateCase& c : cases) {
    TDocVisualExtendedField field{};
    field.InComparison = 1;
    LexFieldTable table;
    LexFieldValue& value = table[LexField::findOrAdd(table, 103)].appendValue(17, 0, &field);
    value.text = c.text;
    value.rules = {"CONV_DURATION"};
    Lex::convertDuration(table);
    EXPECT_EQ(table[0].values[0].text, c.expected);
    EXPECT_EQ(field.InComparison, c.inComparison);
  }
}

TEST_F(LexVerifyDate, YearAndMonthFields) {
  struct DateCase {
    int32_t type;
    const char16_t* text;
    const char* mask;
    const char* format;
    const char16_t* expected;
  };
  const DateCase cases[] = {
      {667, u"12.05.85", kDmyShort, "dd.mm.yyyy", u"1985"},
      {667, u"12.05.85", kDmyShort, "dd.mm.yy", u"85"},
      {671, u"05.1985", "{MONTH_DD}.{YEAR}", "dd.mm.yyyy", u"05"},
      {668, u"12.05.30", kDmyShort, "dd.mm.yyyy", u"2030"},
      {667, u"12.05.85", kDmyShort, "", u""},
  };
  for (const DateCase& c : cases) {
    data.dateFormat = c.format;
    LexFieldTable table;
    LexField& entry = table[LexField::findOrAdd(table, c.type)];
    LexFieldValue& value = entry.appendValue(17, 0, nullptr);
    value.text = c.text;
    value.mask = c.mask;
    value.rules = {"COMP_YEAR", "COMP_MONTH"};
    Lex::convertYearMonthField(entry, data);
    EXPECT_EQ(entry.values[0].text, c.expected) << c.type << " " << c.format;
    EXPECT_EQ(entry.values[0].rules, std::vector<std::string>{c.type == 671 ? "COMP_MONTH" : "COMP_YEAR"});
  }
}

}  // namespace

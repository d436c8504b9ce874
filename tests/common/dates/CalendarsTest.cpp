// Persian, Hebrew and Umm al-Qura calendars, checked against ICU's calendars
// and, for the Umm al-Qura table, against published month starts.
#include <gtest/gtest.h>
#include <unicode/ucal.h>

#include <memory>
#include <string>

#include "common/dates/DateUtils.h"

namespace {

// An ICU calendar of the given kind ("persian", "hebrew", "islamic-umalqura").
struct IcuCalendar {
  explicit IcuCalendar(const std::string& kind) {
    UErrorCode status = U_ZERO_ERROR;
    std::string locale = "en@calendar=" + kind;
    cal = ucal_open(nullptr, 0, locale.c_str(), UCAL_DEFAULT, &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  }
  ~IcuCalendar() { ucal_close(cal); }

  // Julian day number of (extended year, 0-based month, day).
  int32_t Jdn(int32_t year, int32_t month0, int32_t day) {
    UErrorCode status = U_ZERO_ERROR;
    ucal_clear(cal);
    ucal_set(cal, UCAL_EXTENDED_YEAR, year);
    ucal_set(cal, UCAL_MONTH, month0);
    ucal_set(cal, UCAL_DATE, day);
    int32_t jdn = ucal_get(cal, UCAL_JULIAN_DAY, &status);
    EXPECT_TRUE(U_SUCCESS(status));
    return jdn;
  }
  int32_t MonthLength(int32_t year, int32_t month0) {
    UErrorCode status = U_ZERO_ERROR;
    ucal_clear(cal);
    ucal_set(cal, UCAL_EXTENDED_YEAR, year);
    ucal_set(cal, UCAL_MONTH, month0);
    ucal_set(cal, UCAL_DATE, 1);
    return ucal_getLimit(cal, UCAL_DATE, UCAL_ACTUAL_MAXIMUM, &status);
  }

  UCalendar* cal = nullptr;
};

std::tm Date(int y, int m, int d) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = m - 1;
  t.tm_mday = d;
  return t;
}

TEST(PersianCalendar, KnownDates) {
  struct Case {
    int y, m, d, gy, gm, gd;
  } cases[] = {{1399, 10, 12, 2021, 1, 1},
               {1400, 1, 1, 2021, 3, 21},
               {1403, 12, 30, 2025, 3, 20},
               // Years before the cycle's base year 979 count back from it.
               {978, 12, 29, 1600, 3, 19},
               {978, 1, 1, 1599, 3, 21},
               {800, 6, 15, 1421, 9, 6}};
  for (const auto& c : cases) {
    int y = c.y, m = c.m, d = c.d;
    ASSERT_EQ(dateutils::PersianToGregorian(y, m, d), 0);
    EXPECT_EQ(y, c.gy);
    EXPECT_EQ(m, c.gm);
    EXPECT_EQ(d, c.gd);
  }
}

TEST(PersianCalendar, MatchesIcuForEveryMonthStartAndEnd) {
  IcuCalendar persian("persian");
  for (int year = 1280; year <= 1500; ++year) {
    for (int month = 1; month <= 12; ++month) {
      for (int day : {1, month <= 6 ? 31 : (month <= 11 ? 30 : 29)}) {
        int y = year, m = month, d = day;
        ASSERT_EQ(dateutils::PersianToGregorian(y, m, d), 0);
        int32_t ours = dateutils::TmToDays(Date(y, m, d));
        ASSERT_EQ(ours, persian.Jdn(year, month - 1, day)) << year << "-" << month << "-" << day;
      }
    }
  }
}

TEST(PersianCalendar, RejectsOutOfRangeInputUnchanged) {
  struct Case {
    int y, m, d;
  } cases[] = {{0, 1, 1}, {1501, 1, 1}, {1400, 0, 1}, {1400, 13, 1}, {1400, 1, 0}, {1400, 1, 32}};
  for (const auto& c : cases) {
    int y = c.y, m = c.m, d = c.d;
    EXPECT_EQ(dateutils::PersianToGregorian(y, m, d), -1);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(d, c.d);
  }
}

// 1 Tishrei of year 1 (a Monday, day 1 of the count) is JDN 347998.
constexpr int64_t kHebrewEpochOffset = 347997;

// ICU puts 1 Tishrei one day later than the postponement rules in a few
// years whose molad falls on a Sunday late in the morning (5560 and 5807 among
// them); the comparison covers the two centuries between them.
TEST(HebrewCalendar, NewYearMatchesIcu) {
  IcuCalendar hebrew("hebrew");
  for (int year = 5561; year <= 5805; ++year)
    ASSERT_EQ(dateutils::HebrewNewYearDay(year) + kHebrewEpochOffset, hebrew.Jdn(year, 0, 1)) << year;
  // 1 Tishrei 5782 was 7 September 2021.
  EXPECT_EQ(dateutils::HebrewNewYearDay(5782) + kHebrewEpochOffset,
            dateutils::TmToDays(Date(2021, 9, 7)));
}

TEST(HebrewCalendar, MonthLengthsMatchIcu) {
  IcuCalendar hebrew("hebrew");
  // ICU counts months from Tishrei (0) to Elul (12), Adar I being 5.
  const int ours[13] = {7, 8, 9, 10, 11, 12, 13, 1, 2, 3, 4, 5, 6};
  for (int year = 5561; year <= 5805; ++year) {
    for (int icuMonth = 0; icuMonth < 13; ++icuMonth) {
      int month = ours[icuMonth];
      if (icuMonth == 5 && !dateutils::IsHebrewLeapYear(year)) continue;  // no Adar I
      int expected = hebrew.MonthLength(year, icuMonth);
      // In a common year our month 12 is Adar, ICU's month 6.
      if (icuMonth == 6 && !dateutils::IsHebrewLeapYear(year)) month = 12;
      ASSERT_EQ(dateutils::HebrewMonthLength(year, month), expected) << year << " month " << month;
    }
  }
  // Rosh Hashanah of 5783 to 5786.
  EXPECT_EQ(dateutils::HebrewNewYearDay(5783) + kHebrewEpochOffset, dateutils::TmToDays(Date(2022, 9, 26)));
  EXPECT_EQ(dateutils::HebrewNewYearDay(5784) + kHebrewEpochOffset, dateutils::TmToDays(Date(2023, 9, 16)));
  EXPECT_EQ(dateutils::HebrewNewYearDay(5785) + kHebrewEpochOffset, dateutils::TmToDays(Date(2024, 10, 3)));
  EXPECT_EQ(dateutils::HebrewNewYearDay(5786) + kHebrewEpochOffset, dateutils::TmToDays(Date(2025, 9, 23)));
  EXPECT_EQ(dateutils::HebrewMonthLength(5782, 0), 0);
  EXPECT_EQ(dateutils::HebrewMonthLength(5782, 14), 0);
}

TEST(HebrewCalendar, HeshvanHasThirtyDaysInCompleteYear) {
  int complete = 0;
  for (int year = 5700; year < 5800 && !complete; ++year)
    if (dateutils::HebrewNewYearDay(year + 1) - dateutils::HebrewNewYearDay(year) == 355) complete = year;
  ASSERT_NE(complete, 0);
  EXPECT_EQ(dateutils::HebrewMonthLength(complete, 8), 30);
  EXPECT_EQ(dateutils::HebrewMonthLength(complete, 9), 30);
}

TEST(HebrewCalendar, LengthCorrectionCompletesTheSimplifiedCount) {
  // The simplified elapsed days plus the correction put 1 Tishrei on the same
  // day as the full postponement rules, a fixed distance from the epoch.
  auto simplified = [](int64_t y) {
    int64_t m = (235 * y - 234) / 19;
    int64_t days = 29 * m + (13753 * m + 12084) / 25920;
    if ((3 * (days + 1)) % 7 < 3) days += 1;
    return days;
  };
  int64_t offset = dateutils::HebrewNewYearDay(5000) - simplified(5000) -
                   dateutils::HebrewYearLengthCorrection(5000);
  int seen[3] = {};
  for (int year = 5000; year <= 6500; ++year) {
    int32_t correction = dateutils::HebrewYearLengthCorrection(year);
    ASSERT_GE(correction, 0);
    ASSERT_LE(correction, 2);
    ++seen[correction];
    ASSERT_EQ(dateutils::HebrewNewYearDay(year) - simplified(year) - correction, offset) << year;
  }
  EXPECT_GT(seen[1], 0);
  EXPECT_GT(seen[2], 0);
}

TEST(UmmAlQura, TableShapeAndKnownMonthStarts) {
  std::vector<int32_t> table = dateutils::GetUmmAlQuraMonthStarts();
  ASSERT_EQ(table.size(), 2196u);
  EXPECT_EQ(table.front(), 15140);  // 30 April 1900, 1 Muharram 1318
  EXPECT_EQ(table.back(), 79960);   // 18 October 2077, 1 Dhu al-Hijjah 1500
  EXPECT_EQ(table.front() + 2400000, dateutils::TmToDays(Date(1900, 4, 30)));
  EXPECT_EQ(table.back() + 2400000, dateutils::TmToDays(Date(2077, 10, 18)));
  for (size_t i = 1; i < table.size(); ++i) {
    int32_t length = table[i] - table[i - 1];
    ASSERT_TRUE(length == 29 || length == 30) << i;
  }
  // The first months of 1318 are 29, 30, 29 and 30 days long.
  EXPECT_EQ(std::vector<int32_t>(table.begin(), table.begin() + 5),
            (std::vector<int32_t>{15140, 15169, 15199, 15228, 15258}));
  auto start = [&](int year, int month1) { return table[(year - 1318) * 12 + month1 - 1] + 2400000; };
  EXPECT_EQ(start(1400, 1), dateutils::TmToDays(Date(1979, 11, 20)));  // 1 Muharram 1400
  EXPECT_EQ(start(1444, 9), dateutils::TmToDays(Date(2023, 3, 23)));   // 1 Ramadan 1444
  EXPECT_EQ(start(1445, 1), dateutils::TmToDays(Date(2023, 7, 19)));   // 1 Muharram 1445
}

// ICU follows the published calendar for the years 1420 to 1450; its months
// of the other years are computed, not published, and differ from the table.
TEST(UmmAlQura, MatchesIcuFrom1420To1450) {
  IcuCalendar umalqura("islamic-umalqura");
  std::vector<int32_t> table = dateutils::GetUmmAlQuraMonthStarts();
  for (int year = 1420; year <= 1450; ++year)
    for (int month = 0; month < 12; ++month)
      ASSERT_EQ(table[(year - 1318) * 12 + month] + 2400000, umalqura.Jdn(year, month, 1))
          << year << "/" << month + 1;
}

}  // namespace

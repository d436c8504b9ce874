// Gregorian dates, day numbers, month arithmetic and the comparison with today.
#include <gtest/gtest.h>

#include <stdexcept>

#include "common/dates/DateUtils.h"

namespace {

std::tm Date(int y, int m, int d) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = m - 1;
  t.tm_mday = d;
  return t;
}

std::tm Today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return Date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

std::tm ShiftDays(const std::tm& date, int days) {
  return dateutils::DaysToTm(dateutils::TmToDays(date) + days);
}

TEST(TmToDays, JulianDayNumbers) {
  struct Case {
    int y, m, d;
    int32_t jdn;
  } cases[] = {
      {2000, 1, 1, 2451545},  {2000, 2, 29, 2451604}, {1970, 1, 1, 2440588},
      {1900, 2, 29, 0},       {2021, 4, 31, 0},       {2021, 2, 29, 0},
      {2021, 13, 1, 0},       {2021, 0, 1, 0},        {2021, 1, 0, 0},
      {2021, 1, 32, 0},       {1899, 12, 31, 0},  // tm_year < 0
  };
  for (const auto& c : cases)
    EXPECT_EQ(dateutils::TmToDays(Date(c.y, c.m, c.d)), c.jdn) << c.y << "-" << c.m << "-" << c.d;
}

TEST(TmToDays, YearAboveLibraryRangeRaises) {
  EXPECT_THROW(dateutils::TmToDays(Date(10000, 1, 1)), std::out_of_range);
}

TEST(DaysToTm, RoundTripsAndRejectsFarNumbers) {
  for (int32_t jdn = 2415021; jdn < 2415021 + 80000; jdn += 37) {
    std::tm t = dateutils::DaysToTm(jdn);
    ASSERT_EQ(dateutils::TmToDays(t), jdn);
    ASSERT_EQ(t.tm_hour + t.tm_min + t.tm_sec + t.tm_wday + t.tm_yday, 0);
  }
  for (int32_t jdn : {0, 1000, 2232399, 5373485, 2147483647, -5}) {
    std::tm t = dateutils::DaysToTm(jdn);
    EXPECT_EQ(t.tm_year, 0) << jdn;
    EXPECT_EQ(t.tm_mon, 0) << jdn;
    EXPECT_EQ(t.tm_mday, 0) << jdn;
  }
  std::tm first = dateutils::DaysToTm(2232400);  // 1 January 1400
  EXPECT_EQ(first.tm_year + 1900, 1400);
}

TEST(MonthLengths, CommonAndLeapYears) {
  EXPECT_EQ(dateutils::DaysInMonth(Date(2000, 2, 1)), 29);
  EXPECT_EQ(dateutils::DaysInMonth(Date(1900, 2, 1)), 28);
  EXPECT_EQ(dateutils::DaysInMonth(Date(2024, 2, 1)), 29);
  EXPECT_EQ(dateutils::DaysInMonth(Date(2023, 4, 1)), 30);
  EXPECT_EQ(dateutils::DaysInMonth(Date(2023, 13, 1)), -1);
  EXPECT_EQ(dateutils::DaysInMonthCommonYear(1), 28);
  EXPECT_EQ(dateutils::DaysInMonthCommonYear(11), 31);
  EXPECT_EQ(dateutils::DaysInMonthCommonYear(12), -1);
  EXPECT_EQ(dateutils::DaysInMonthCommonYear(-1), -1);
}

TEST(AddMonths, ShiftsAndClampsTheDay) {
  struct Case {
    std::tm from;
    int months;
    std::tm to;
  } cases[] = {
      {Date(2021, 1, 31), 1, Date(2021, 2, 28)},   {Date(2021, 1, 15), -13, Date(2019, 12, 15)},
      {Date(2020, 1, 31), 1, Date(2020, 2, 29)},   {Date(2021, 11, 30), 3, Date(2022, 2, 28)},
      {Date(2021, 3, 31), -1, Date(2021, 2, 28)},  {Date(2021, 6, 15), 24, Date(2023, 6, 15)},
      {Date(2021, 6, 15), -30, Date(2018, 12, 15)}, {Date(2021, 12, 1), 12, Date(2022, 12, 1)},
  };
  for (auto c : cases) {
    EXPECT_EQ(dateutils::AddMonths(c.from, c.months), 0);
    EXPECT_EQ(dateutils::TmToDays(c.from), dateutils::TmToDays(c.to)) << c.months;
  }
}

TEST(CompareWithToday, Kinds) {
  std::tm today = Today();
  std::tm yesterday = ShiftDays(today, -1);
  std::tm tomorrow = ShiftDays(today, 1);

  EXPECT_EQ(dateutils::CompareWithToday(yesterday, 0, 3), 0);
  std::tm t = today;
  EXPECT_EQ(dateutils::CompareWithToday(t, 0, 3), 12);
  t = today;
  EXPECT_EQ(dateutils::CompareWithToday(t, 0, 4), 0);
  t = tomorrow;
  EXPECT_EQ(dateutils::CompareWithToday(t, 0, 4), 12);
  t = today;
  EXPECT_EQ(dateutils::CompareWithToday(t, 0, 2), 1);
  t = yesterday;
  EXPECT_EQ(dateutils::CompareWithToday(t, 0, 2), 12);
  t = today;
  EXPECT_EQ(dateutils::CompareWithToday(t, 0, 7), 11);
  std::tm bad = Date(2021, 2, 30);
  EXPECT_EQ(dateutils::CompareWithToday(bad, 0, 3), 11);
}

// The calendar ends with 9999: a date past it, as given or once shifted,
// lies after every today instead of leaving the date library's range.
TEST(CompareWithToday, ADatePastTheCalendarEndLiesAfterToday) {
  const struct {
    std::tm date;
    int32_t months, kind, expected;
  } rows[] = {
      {Date(9999, 12, 15), 1, 2, dateutils::kCompareValid},
      {Date(9999, 1, 31), 480, 2, dateutils::kCompareValid},
      {Date(10000, 1, 1), 0, 2, dateutils::kCompareValid},
      {Date(10000, 1, 1), 0, 3, dateutils::kCompareNotHeld},
      {Date(10000, 1, 1), 0, 4, dateutils::kCompareNotHeld},
  };
  for (const auto& row : rows) {
    std::tm t = row.date;
    int32_t answer = -1;
    EXPECT_NO_THROW(answer = dateutils::CompareWithToday(t, row.months, row.kind));
    EXPECT_EQ(answer, row.expected) << row.date.tm_year + 1900 << " " << row.months << " " << row.kind;
  }
}

TEST(CompareWithToday, ValidityShiftsTheDateAndLimitsMonths) {
  std::tm today = Today();
  // A date 39 years ago is still valid for 480 months, one 41 years ago not.
  std::tm recent = ShiftDays(today, -39 * 365);
  std::tm old = ShiftDays(today, -41 * 366);
  for (int months : {480, 1000}) {
    std::tm a = recent, b = old;
    EXPECT_EQ(dateutils::CompareWithToday(a, months, 2), 1) << months;
    EXPECT_EQ(dateutils::CompareWithToday(b, months, 2), 12) << months;
  }
  std::tm shifted = Date(2001, 5, 31);
  dateutils::CompareWithToday(shifted, 1, 2);
  EXPECT_EQ(shifted.tm_mon, 5);  // June
  EXPECT_EQ(shifted.tm_mday, 30);
}

}  // namespace

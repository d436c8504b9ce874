// Two-digit years and the output date text.
#include <boost/date_time/gregorian/gregorian_types.hpp>

#include "LexFixture.h"
#include "lex/LexDates.h"

namespace {

class LexDates : public lextest::LexFixture {
 protected:
  void Today(int year, int month, int day) {
    dateutils::setTodayClock([=] {
      std::tm t{};
      t.tm_year = year - 1900;
      t.tm_mon = month - 1;
      t.tm_mday = day;
      return t;
    });
  }
};

struct YearCase {
  const char* what;
  int today[3];
  int year, month, day;
  bool future;
  int window, century, validity;
  int expectedYear, expectedCentury, expectedResult;
};

TEST_F(LexDates, ExpandTwoDigitYear) {
  const YearCase cases[] = {
      {"birth 74", {2010, 1, 1}, 74, 8, 12, false, 100, -1, 0, 1974, 19, 0},
      {"expiry 12, window 10", {2010, 1, 1}, 12, 4, 15, true, 10, -1, 0, 2012, 20, 0},
      {"31.12.99 in the future", {2010, 1, 1}, 99, 12, 31, true, 10, -1, 0, 2099, 20, 1},
      {"four digits", {2010, 1, 1}, 2031, 1, 1, true, 10, -1, 0, 2031, 20, 0},
      {"far date", {2010, 1, 1}, 9999, 1, 1, true, 10, -1, 0, 9999, 20, 0},
      {"century given", {2010, 1, 1}, 45, 1, 1, false, 100, 19, 0, 1945, 19, 0},
      {"past, after today", {2026, 6, 1}, 30, 3, 15, false, 100, -1, 0, 1930, 19, 0},
      {"future beyond the window", {2026, 6, 1}, 20, 1, 1, true, 10, -1, 0, 2020, 20, 12},
      {"future 01 with validity 1", {2026, 6, 1}, 1, 1, 1, true, 10, -1, 1, 2101, 21, 1},
      {"future 01 without validity", {2026, 6, 1}, 1, 1, 1, true, 10, -1, 0, 2001, 20, 12},
      {"29 February of common years", {2026, 6, 1}, 23, 2, 29, false, 100, -1, 0, 23, -1, 11},
      {"past beyond the window", {2026, 6, 1}, 10, 1, 1, false, 10, -1, 0, 2110, 21, 12},
  };
  for (const YearCase& c : cases) {
    Today(c.today[0], c.today[1], c.today[2]);
    int32_t year = c.year;
    int32_t century = c.century;
    EXPECT_EQ(Lex::expandTwoDigitYear(year, c.month, c.day, c.future, c.window, century, c.validity),
              c.expectedResult)
        << c.what;
    EXPECT_EQ(year, c.expectedYear) << c.what;
    EXPECT_EQ(century, c.expectedCentury) << c.what;
  }
}

TEST_F(LexDates, DayNumbersMatchTheCalendarLibrary) {
  const std::pair<std::array<int, 3>, int64_t> cases[] = {
      {{2000, 1, 1}, 2451545}, {{2099, 12, 31}, 2488069}, {{9999, 1, 1}, 5373120}, {{1900, 1, 1}, 2415021}};
  for (const auto& [date, expected] : cases) {
    EXPECT_EQ(Lex::gregorianDayNumber(date[0], date[1], date[2]), expected);
    boost::gregorian::date reference(date[0], date[1], date[2]);
    EXPECT_EQ(static_cast<int64_t>(reference.julian_day()), expected);
  }
  EXPECT_EQ(Lex::gregorianDayNumber(2023, 2, 29), 0);
  EXPECT_EQ(Lex::gregorianDayNumber(1399, 12, 31), 0);
  Today(2010, 1, 1);
  EXPECT_EQ(dateutils::TodayJdn(), 2455198);
}

TEST_F(LexDates, ConvertDateToCurrentLocal) {
  LexDataMT data;
  data.dateFormat = "dd.mm.yyyy";
  std::string text = "untouched";
  int64_t day = -7;
  struct Bad {
    int year, month, day;
  };
  // Past 9999 the calendar has no day number: an impossible date, not an error.
  for (const Bad& b : {Bad{0, 1, 1}, Bad{2000, 13, 1}, Bad{2000, 1, 32}, Bad{2021, 4, 31}, Bad{10000, 1, 1}}) {
    EXPECT_FALSE(Lex::convertDateToCurrentLocal(b.year, b.month, b.day, text, day, data));
    EXPECT_EQ(text, "untouched");
    EXPECT_EQ(day, -7);
  }
  ASSERT_TRUE(Lex::convertDateToCurrentLocal(1974, 8, 12, text, day, data));
  EXPECT_EQ(text, "12.08.1974");
  EXPECT_EQ(day, 2442272);
  data.dateFormat = "yyy-mm-dd";
  const std::string system = dateutils::GetSystemShortDateFormat();
  const bool formatted = Lex::convertDateToCurrentLocal(2012, 4, 15, text, day, data);
  if (system.empty()) {
    EXPECT_FALSE(formatted) << "no format left to write with";
  } else {
    EXPECT_TRUE(formatted);
    EXPECT_EQ(data.dateFormat, system) << "the rejected format is replaced for the run";
  }
}

}  // namespace

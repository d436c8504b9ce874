// Two-digit years and the output date text of the lexical analysis.
#include "lex/LexDates.h"

#include <ctime>
#include <exception>

#include <boost/date_time/gregorian/gregorian_types.hpp>

#include "common/dates/DateUtils.h"
#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "lex/LexData.h"

namespace Lex {
namespace {

// Century years are leap years only when divisible by 400: 2000 is one, 1900 is not.
bool isLeap(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t monthLength(int32_t year, int32_t month) {
  static constexpr int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Length 0 for an impossible month makes every day of 1 or more too large for it.
  if (month < 1 || month > 12) return 0;
  return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

// Days in `count` calendar years starting at `first`.
int64_t daysInYears(int32_t first, int32_t count) {
  int64_t days = 0;
  for (int32_t i = 0; i < count; ++i) days += isLeap(first + i) ? 366 : 365;
  return days;
}

}  // namespace

bool isValidGregorianDate(int32_t year, int32_t month, int32_t day) {
  // The year range is the one boost's Gregorian dates support; checking it here keeps the date
  // constructor in gregorianDayNumber from throwing.
  if (year < 1400 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return false;
  return day <= monthLength(year, month);
}

int64_t gregorianDayNumber(int32_t year, int32_t month, int32_t day) {
  // 0 can serve as the failure mark because all supported dates have a positive day number.
  if (!isValidGregorianDate(year, month, day)) return 0;
  return boost::gregorian::date(static_cast<unsigned short>(year), static_cast<unsigned short>(month),
                                static_cast<unsigned short>(day))
      .julian_day();
}

// Year and century are read and written. The candidate starts in the current century, moves by 100
// years to the wanted side of today and is then measured against the window in days.
int32_t expandTwoDigitYear(int32_t& year, int32_t month, int32_t day, bool future, int32_t window,
                           int32_t& century, int32_t sourceValidity) {
  // Tested first, since 31.12.99 would otherwise be judged by the window like any other date.
  if (future && day == 31 && month == 12 && year == 99) {
    year = 2099;
    century = 20;
    return 1;
  }
  if (year >= 100) {
    // A full year reports its own century, 2031 gives 20; years 9900 to 9999 report 20 as well,
    // while the year itself is kept.
    century = year / 100 == 99 ? 20 : year / 100;
    return 0;
  }
  // A known century settles the year without a window check: 31 with century 20 becomes 2031.
  if (century != -1) {
    year += century * 100;
    return 0;
  }
  const std::tm now = dateutils::Today();
  const int32_t todayYear = now.tm_year + 1900;
  const int64_t today = gregorianDayNumber(todayYear, now.tm_mon + 1, now.tm_mday);
  const int32_t twoDigits = year;
  int32_t candidate = (todayYear / 100) * 100 + year;
  // The current year counts as part of the window on both sides. In 2024 a window of 10 covers
  // 2024 to 2033 ahead, 3653 days with three leap years, and 2015 to 2024 back.
  const int64_t windowDays = future ? daysInYears(todayYear, window) : daysInYears(todayYear - window + 1, window);
  const auto write = [&](int32_t value) {
    year = value;
    century = value / 100;
  };
  // Used when the window is missed: an impossible date returns 11 and leaves year and century as
  // they came, a possible one is written and returns 12.
  const auto fallback = [&](int32_t value) {
    if (value < 1900 || month < 1 || month > 12) return 11;
    if (day < 1 || day > monthLength(value, month)) return 11;
    write(value);
    return 12;
  };
  // In June 2024, 15.03.20 has passed and moves to 2120; that is beyond a window of 10, so the
  // fallback writes 2020 and returns 12.
  if (future) {
    if (!isValidGregorianDate(candidate, month, day) || gregorianDayNumber(candidate, month, day) < today)
      candidate += 100;
    // An impossible day counts as day number 0 here (the caller's date check
    // then receives the impossible date).
    if (gregorianDayNumber(candidate, month, day) - today <= windowDays) {
      write(candidate);
      return 0;
    }
    if (sourceValidity == 1 && isValidGregorianDate(candidate, month, day) && (twoDigits == 0 || twoDigits == 1)) {
      write(candidate);
      return 1;
    }
    return fallback(candidate - 100);
  }
  // In 2024 a past year 30 would lie ahead, so it becomes 1930, which a window of 100 accepts and
  // a window of 50 does not.
  if (!isValidGregorianDate(candidate, month, day) || gregorianDayNumber(candidate, month, day) > today)
    candidate -= 100;
  const int64_t number = gregorianDayNumber(candidate, month, day);
  // Unlike the future branch, an impossible day (number 0) is refused here and ends in the
  // fallback.
  if (number > 0 && today - number <= windowDays) {
    write(candidate);
    return 0;
  }
  return fallback(candidate + 100);
}

// Text and day number are assigned only at the very end, so on false the caller's values are
// unchanged.
bool convertDateToCurrentLocal(int32_t year, int32_t month, int32_t day, std::string& text, int64_t& dayNumber,
                               LexDataMT& data) {
  common::log::function_scope fs_("Lex::convertDateToCurrentLocal");
  // A date can be personal data, so it is logged only while depersonalization is off.
  if (!common::log::get_logger()->depersonalize.load())
    fs_.log(common::log::level::Debug, "input parameters: day: {}, month: {}, year: {}", day, month, year);
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31) {
    fs_.log("condition not work: year/month/day <= 0 || month/day > max value");
    return false;
  }
  std::tm check{};
  // A year before 1900 cannot be written: it is no offset of 1900 either.
  check.tm_year = year - 1900;
  check.tm_mon = month - 1;
  check.tm_mday = day;
  if (check.tm_year < 0 || day > dateutils::DaysInMonth(check)) {
    fs_.log("date is not valid");
    return false;
  }
  std::string output;
  if (!data.dateFormat.empty()) {
    if (!dateutils::applyCustomDateFormat(check, data.dateFormat, output, true)) {
      fs_.log("current date format '{}; is not valid", data.dateFormat);
      const std::string fallback = data.getDateFormat(true);
      fs_.log("try to apply date format by default {}", fallback);
      // Text left by the failed attempt must not mix with that of the second one.
      output.clear();
      if (fallback.empty() || !dateutils::applyCustomDateFormat(check, fallback, output, true)) {
        fs_.log("by default: false");
        return false;
      }
      fs_.log("date format replaced on default {}", fallback);
      // Stored only after the replacement has written a date, so that later dates of the run come
      // out in the same format.
      data.dateFormat = fallback;
    }
  } else {
    // Here the user's format serves this call only; the run's format stays empty.
    const std::string system = data.getDateFormat(true);
    if (system.empty() || !dateutils::applyCustomDateFormat(check, system, output, true)) return false;
  }
  int64_t number = 0;
  try {
    number = dateutils::TmToDays(check);
  } catch (const std::exception&) {
    // A year past 9999: no day number exists for it.
    return false;
  }
  text = output;
  dayNumber = number;
  return true;
}

}  // namespace Lex

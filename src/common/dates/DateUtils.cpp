// Gregorian dates, Julian day numbers and month arithmetic.
#include "common/dates/DateUtils.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <functional>
#include <mutex>

#include <boost/date_time/gregorian/gregorian_types.hpp>

#include "common/log/function_scope.h"

namespace dateutils {
namespace {

constexpr int32_t kCommonYearMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool IsGregorianLeapYear(int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Only the members that count; every other member is 0.
std::tm MakeTm(int32_t year, int32_t month0, int32_t day) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month0;
  t.tm_mday = day;
  return t;
}

// The calendar ends with the year 9999: a later date (a month shift or an
// added year may carry a date past it) lies after every today.
bool PastCalendarEnd(const std::tm& date) { return static_cast<int64_t>(date.tm_year) + 1900 > 9999; }

bool IsValidTm(const std::tm& date) {
  if (date.tm_year < 0 || static_cast<uint32_t>(date.tm_mon) > 11) return false;
  if (date.tm_mday < 1 || date.tm_mday > 31) return false;
  return date.tm_mday <= DaysInMonth(date);
}

std::mutex g_clockMutex;
std::function<std::tm()> g_clock;

}  // namespace

void setTodayClock(std::function<std::tm()> clock) {
  std::lock_guard<std::mutex> lock(g_clockMutex);
  g_clock = std::move(clock);
}

std::tm Today() {
  {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    if (g_clock) {
      const std::tm set = g_clock();
      return MakeTm(set.tm_year + 1900, set.tm_mon, set.tm_mday);
    }
  }
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return MakeTm(local.tm_year + 1900, local.tm_mon, local.tm_mday);
}

int32_t TodayJdn() {
  const std::tm local = Today();
  boost::gregorian::date today(static_cast<unsigned short>(local.tm_year + 1900),
                               static_cast<unsigned short>(local.tm_mon + 1),
                               static_cast<unsigned short>(local.tm_mday));
  return static_cast<int32_t>(today.julian_day());
}

int32_t DaysInMonthCommonYear(int32_t month) {
  if (month < 0 || month > 11) return -1;
  return kCommonYearMonthDays[month];
}

int32_t DaysInMonth(const std::tm& date) {
  if (date.tm_mon < 0 || date.tm_mon > 11) return -1;
  if (date.tm_mon == 1 && IsGregorianLeapYear(static_cast<int64_t>(date.tm_year) + 1900)) return 29;
  return kCommonYearMonthDays[date.tm_mon];
}

int32_t TmToDays(const std::tm& date) {
  if (!IsValidTm(date)) return 0;
  // Years above 9999 are left to the date library, which rejects them.
  boost::gregorian::date d(boost::gregorian::greg_year(static_cast<unsigned short>(
                               std::min<int64_t>(static_cast<int64_t>(date.tm_year) + 1900, 65535))),
                           static_cast<unsigned short>(date.tm_mon + 1),
                           static_cast<unsigned short>(date.tm_mday));
  return static_cast<int32_t>(d.julian_day());
}

std::tm DaysToTm(int32_t jdn) {
  try {
    // The library's day-number conversion narrows the year to 16 bits; keep
    // far-away numbers from wrapping into the valid range.
    static const int64_t first = boost::gregorian::date(1400, 1, 1).julian_day();
    static const int64_t last = boost::gregorian::date(9999, 12, 31).julian_day();
    if (jdn < first || jdn > last) throw boost::gregorian::bad_year();
    auto ymd = boost::gregorian::gregorian_calendar::from_day_number(
        static_cast<boost::gregorian::gregorian_calendar::date_int_type>(jdn));
    boost::gregorian::date d(ymd.year, ymd.month, ymd.day);
    return MakeTm(d.year(), d.month() - 1, d.day());
  } catch (const std::exception& e) {
    common::log::function_scope fs("DateUtils");
    fs.log(common::log::level::Error, "EXCEPTION!!! fromJulianDate: invalid gregorian date: {}",
           e.what());
    return std::tm{};
  }
}

int32_t AddMonths(std::tm& date, int32_t months) {
  int32_t n = months;
  if (std::abs(n) > 11) {
    date.tm_year += n / 12;
    n %= 12;
  }
  if (date.tm_mon + n > 11) {
    date.tm_year += 1;
    n -= 12;
  }
  if (date.tm_mon + n < 0) {
    date.tm_year -= 1;
    n += 12;
  }
  date.tm_mon += n;
  int32_t length = DaysInMonth(date);
  if (length > 0 && date.tm_mday > length) date.tm_mday = length;
  return 0;
}

int32_t CompareWithToday(std::tm& date, int32_t months, int32_t kind) {
  if (!IsValidTm(date)) return kCompareInvalid;
  return CompareWithDay(date, months, kind, DaysToTm(TodayJdn()));
}

int32_t CompareWithDay(std::tm& date, int32_t months, int32_t kind, const std::tm& today) {
  if (!IsValidTm(date)) return kCompareInvalid;
  int32_t todayDays = TmToDays(today);
  switch (kind) {
    case 2: {
      AddMonths(date, std::clamp(months, -480, 480));
      if (PastCalendarEnd(date)) return kCompareValid;
      return TmToDays(date) >= todayDays ? kCompareValid : kCompareNotHeld;
    }
    case 3:
      if (PastCalendarEnd(date)) return kCompareNotHeld;
      return TmToDays(date) < todayDays ? kCompareBefore : kCompareNotHeld;
    case 4:
      if (PastCalendarEnd(date)) return kCompareNotHeld;
      return TmToDays(date) <= todayDays ? kCompareBefore : kCompareNotHeld;
    default:
      return kCompareInvalid;
  }
}

}  // namespace dateutils

// UTC times of the driving-licence records.
#include "mdlr/MdlTime.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace mdlr {

namespace {

// Converts between UTC tick counts starting at 1970-01-01 and calendar fields, and on that basis
// parses and formats times. Parsing splits a reference time into these fields, overwrites those
// found in the text and converts back, so whatever the text lacks comes from the reference. The
// calendar arithmetic uses years that begin in March, which puts the leap day last. The current
// time comes from the system clock unless a test clock, shared behind a mutex, is set.
struct Civil {
  int64_t year = 1970;
  int month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // January and February count as the end of the previous March-based year.
  y -= m <= 2 ? 1 : 0;
  // Rounds down for negative years as well: -1 gives (-1 - 399) / 400 = -1, where plain division
  // would give 0.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day of the year counted from 1 March, which is 0; 1 January is (153 * 10 + 2) / 5 = 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days. For 1970-01-01 the era is 4 and doe is 135080, so 584388 + 135080
  // - 719468 = 0.
  return era * 146097 + doe - 719468;
}

Civil CivilFromTicks(Ticks ticks) {
  int64_t seconds = ticks / kTicksPerSecond;
  // Division truncates toward zero, so a time before 1970 needs this step down: -1 tick belongs to
  // second -1, not 0.
  if (ticks % kTicksPerSecond < 0) --seconds;
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  // Same correction for days: second -1 becomes day -1 with 86399 left, which is 23:59:59 on
  // 1969-12-31.
  if (rest < 0) rest += 86400, --days;
  Civil c;
  c.hour = static_cast<int>(rest / 3600);
  c.minute = static_cast<int>(rest / 60 % 60);
  c.second = static_cast<int>(rest % 60);
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The corrections take out leap days before dividing by 365. Day 1460, the leap day closing the
  // first four years, gives (1460 - 1) / 365 = 3 and so stays in year 3.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month counted from March: day 306 gives 1532 / 153 = 10, which the line for c.month turns into
  // January.
  const int64_t mp = (5 * doy + 2) / 153;
  c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  c.year = yoe + era * 400 + (c.month <= 2 ? 1 : 0);
  return c;
}

// Reads one to `most` digits and moves pos past them, so "7" matches as well as "07". Without a
// digit it returns false and leaves pos alone.
bool Digits(const std::string& text, size_t& pos, size_t most, int64_t& value) {
  const size_t start = pos;
  value = 0;
  while (pos < text.size() && pos - start < most && text[pos] >= '0' && text[pos] <= '9')
    value = value * 10 + (text[pos++] - '0');
  return pos > start;
}

std::mutex& ClockMutex() {
  static std::mutex mutex;
  return mutex;
}

std::function<Ticks()>& TestClock() {
  static std::function<Ticks()> clock;
  return clock;
}

}  // namespace

// Fields are not range-checked and any excess carries over: 31 February 2023 becomes 3 March, and
// second 60 becomes the start of the next minute.
Ticks ticksFromCivil(int64_t year, int month, int day, int hour, int minute, int second) {
  const int64_t seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return seconds * kTicksPerSecond;
}

// Stops at the first mismatch but still returns ticks, made of the fields read so far and those of
// now. Callers tell the cases apart by `complete`.
ParsedTime parseTime(const std::string& text, const char* format, Ticks now) {
  Civil c = CivilFromTicks(now);
  // A format without hours means midnight, not the time of day of now.
  if (std::strchr(format, 'H') == nullptr) c.hour = c.minute = c.second = 0;
  ParsedTime result;
  size_t pos = 0;
  bool matched = true;
  for (const char* f = format; *f != '\0' && matched; ++f) {
    if (*f != '%') {
      matched = pos < text.size() && text[pos] == *f;
      if (matched) ++pos;
      continue;
    }
    ++f;
    int64_t value = 0;
    switch (*f) {
      case 'Y':
        matched = Digits(text, pos, 4, value);
        if (matched) c.year = value;
        break;
      case 'm':
        matched = Digits(text, pos, 2, value) && value >= 1 && value <= 12;
        if (matched) c.month = static_cast<int>(value);
        break;
      case 'd':
        matched = Digits(text, pos, 2, value) && value >= 1 && value <= 31;
        if (matched) c.day = static_cast<int>(value);
        break;
      case 'H':
        matched = Digits(text, pos, 2, value) && value <= 23;
        if (matched) c.hour = static_cast<int>(value);
        break;
      case 'M':
        matched = Digits(text, pos, 2, value) && value <= 59;
        if (matched) c.minute = static_cast<int>(value);
        break;
      case 'S':
        // 60 is accepted for a leap second.
        matched = Digits(text, pos, 2, value) && value <= 60;
        if (matched) c.second = static_cast<int>(value);
        break;
      default: matched = false;
    }
  }
  result.complete = matched;
  int64_t offset = 0;  // seconds east of UTC
  if (matched) {
    // Fraction digits are skipped without being added, so the result is in whole seconds.
    if (pos < text.size() && text[pos] == '.') {
      ++pos;
      while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    }
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      const int sign = text[pos] == '-' ? -1 : 1;
      size_t at = pos + 1;
      int64_t hours = 0, minutes = 0;
      // An offset is read in the form +02:00; any other trailing text leaves it at 0, meaning UTC.
      if (Digits(text, at, 2, hours) && at < text.size() && text[at] == ':' && (++at, Digits(text, at, 2, minutes)) &&
          hours <= 23 && minutes <= 59)
        offset = sign * (hours * 3600 + minutes * 60);
    }
  }
  // The offset is subtracted to reach UTC: 12:00:00+02:00 becomes 10:00:00.
  result.ticks = ticksFromCivil(c.year, c.month, c.day, c.hour, c.minute, c.second) - offset * kTicksPerSecond;
  return result;
}

std::string formatTime(Ticks ticks, const char* format) {
  const Civil c = CivilFromTicks(ticks);
  std::string out;
  char buffer[32];
  for (const char* f = format; *f != '\0'; ++f) {
    // A lone % at the end of the format is copied as it is.
    if (*f != '%' || f[1] == '\0') {
      out += *f;
      continue;
    }
    switch (*++f) {
      case 'Y': std::snprintf(buffer, sizeof buffer, "%04lld", static_cast<long long>(c.year)); break;
      case 'm': std::snprintf(buffer, sizeof buffer, "%02d", c.month); break;
      case 'd': std::snprintf(buffer, sizeof buffer, "%02d", c.day); break;
      case 'H': std::snprintf(buffer, sizeof buffer, "%02d", c.hour); break;
      case 'M': std::snprintf(buffer, sizeof buffer, "%02d", c.minute); break;
      case 'S': std::snprintf(buffer, sizeof buffer, "%02d", c.second); break;
      // An unknown letter stands for itself, so %% yields a single %.
      default: buffer[0] = *f, buffer[1] = '\0';
    }
    out += buffer;
  }
  return out;
}

Ticks currentTime() {
  {
    std::lock_guard<std::mutex> lock(ClockMutex());
    // The test clock runs with the mutex held and must not call currentTime or setClockForTesting.
    if (TestClock()) return TestClock()();
  }
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, kTicksPerSecond>>>(since).count();
}

// An empty function brings back the system clock.
void setClockForTesting(std::function<Ticks()> clock) {
  std::lock_guard<std::mutex> lock(ClockMutex());
  TestClock() = std::move(clock);
}

}  // namespace mdlr

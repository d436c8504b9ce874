// Times of the driving-licence records: signed 64-bit counts of
// 100-nanosecond ticks since 1970-01-01 00:00:00 UTC, read from and written
// to the texts of the response in UTC, and the clock the checks compare
// with. UTC rather than the computer's local time: the response's times are
// UTC (a trailing "Z" or an offset), so the validity checks and the dates
// handed out do not move with the zone the reader runs in.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace mdlr {

using Ticks = int64_t;
inline constexpr int64_t kTicksPerSecond = 10'000'000;

inline constexpr const char* kDateFormat = "%Y-%m-%d";
inline constexpr const char* kDateTimeFormat = "%Y-%m-%dT%H:%M:%S";

struct ParsedTime {
  Ticks ticks = 0;
  // False when the text did not match the whole format.
  bool complete = false;
};

// Reads the text field by field against a format of %Y, %m, %d, %H, %M, %S
// and literal characters, in UTC. Reading starts from the calendar fields
// of `now` (the time of day at 00:00:00 for a format without one): the
// fields read replace them, and at a mismatch the rest keep them. After a
// complete match, fractional seconds are skipped and a zone designator "Z"
// or a numeric offset "+hh:mm" / "-hh:mm" is applied; anything else after
// the format is ignored.
ParsedTime parseTime(const std::string& text, const char* format, Ticks now);

// The time in UTC as "%Y-%m-%d" or "%Y-%m-%dT%H:%M:%S" (any format of the
// six fields), without a zone designator.
std::string formatTime(Ticks ticks, const char* format);

// Seconds and calendar fields, UTC.
Ticks ticksFromCivil(int64_t year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// The current time from the system clock, or from the clock set for tests.
Ticks currentTime();
// Replaces the clock (tests only); an empty function restores the system
// clock.
void setClockForTesting(std::function<Ticks()> clock);

}  // namespace mdlr

// Two-digit years and the output date text of the lexical analysis.
#pragma once

#include <cstdint>
#include <string>

struct LexDataMT;

namespace Lex {

// Completes a two-digit year by a window of `window` years before today
// (past) or from today on (`future`). 0 inside the window, 1 an accepted
// special case (31.12.99 in the future; with `sourceValidity` 1 a year 00 or
// 01 beyond the window), 11 an impossible date, 12 outside the window (the
// nearest year is still written). A year of 100 or more is kept; a given
// century (not -1) is added.
int32_t expandTwoDigitYear(int32_t& year, int32_t month, int32_t day, bool future, int32_t window,
                           int32_t& century, int32_t sourceValidity);
// Writes the date in the run's date format (the user's short date format
// when it is empty) and its day number; false for an invalid date or when no
// format can write it. A format the writer rejects is replaced by the
// user's short date format for the rest of the run.
bool convertDateToCurrentLocal(int32_t year, int32_t month, int32_t day, std::string& text, int64_t& dayNumber,
                               LexDataMT& data);
// The host platform always has the locale services the formatting needs.
inline bool isVistaOrLater() { return true; }

// Julian day number of a valid Gregorian date (years 1400..9999), else 0.
int64_t gregorianDayNumber(int32_t year, int32_t month, int32_t day);
bool isValidGregorianDate(int32_t year, int32_t month, int32_t day);

}  // namespace Lex

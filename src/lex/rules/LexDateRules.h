// Date verification against date masks, with the national calendars the
// documents use, and the small date routines around it.
#pragma once

#include <cstdint>
#include <string>

#include "lex/LexData.h"

namespace Lex {

namespace convertDate {

// Reads `value` against `mask` for a field of type `fieldType`, converts a
// national calendar chosen by `lcid` (0 Gregorian), completes missing parts by
// the date kind, places two-digit years and checks the date against today.
// On success `outputText` is the date in the run's format and `century` and
// `dayNumber` are written. Results: 0 accepted, 1 an expiry date not expired,
// 11 syntax error, 12 not plausible (expired, born in the future, issued in
// the future), or the mask parser's failure code. `value` is working storage.
int32_t verifyDate(std::string& value, const std::string& mask, int32_t fieldType, std::string& outputText,
                   int32_t& century, int64_t& dayNumber, LexDataMT& data, int32_t lcid,
                   const TDocVisualExtendedField* source);

}  // namespace convertDate

// The calendar of an LCID as the date verifier converts it.
enum class LexCalendar { Gregorian, Thai, Persian, Ethiopic, Hijri };
LexCalendar calendarOfLcid(int32_t lcid);

// Julian day number of a Hijri date: the Umm al-Qura table for the years it
// covers, the arithmetic calendar for years 100..1317; 0 when none exists.
int64_t hijriDayNumber(int32_t year, int32_t month, int32_t day);
// Julian day number of an Ethiopic date.
int64_t ethiopicDayNumber(int32_t year, int32_t month, int32_t day);

// Inserts a space into `value` at `position` and another after the first
// date part the mask names (month or day) when its decimal text follows.
// Nothing unless the mask holds both "MONTH" and "DAY".
void separateDayMonth(std::string& value, const std::string& mask, size_t position, int32_t day, int32_t month);
// Rule "CONV_DURATION" on the duration of stay (key 103): "90 days" becomes
// "90" (its source field then counts as compared by number); texts with
// months or years stay.
void convertDuration(LexFieldTable& table);
// Year of birth, year of expiry and month of birth (667, 668, 671) written
// with the year or month letters of the run's date format.
void convertYearMonthField(LexField& entry, LexDataMT& data);
// Upper-cases the mask, removes every "_KHM" and makes "{MONTH}" "{MONTH_DD}".
void khmerMaskToLatin(std::string& mask);

}  // namespace Lex

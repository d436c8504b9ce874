// Calendar arithmetic shared by the modules that read dates from documents:
// Gregorian dates and Julian day numbers, month arithmetic, the comparison of
// a document date with today, the Persian, Hebrew and Umm al-Qura calendars,
// letter masks (D, M, Y) and the classification of date field types.
//
// Dates are `struct tm` values of which only tm_mday (1..31), tm_mon (0..11)
// and tm_year (year - 1900) count; produced values have every other member 0.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace dateutils {

// Julian day number of a date (1 January 2000 is 2451545); 0 when the date is
// invalid. A year above 9999 raises the date library's out-of-range error.
int32_t TmToDays(const std::tm& date);
// The date of a Julian day number; the all-zero date (with a log line) when
// the number lies outside the years 1400..9999.
std::tm DaysToTm(int32_t jdn);
// Days of the date's month in the date's year; -1 for a month outside 0..11.
int32_t DaysInMonth(const std::tm& date);
// Days of a month (0..11) in a common year; -1 outside the range.
int32_t DaysInMonthCommonYear(int32_t month);
// Shifts the date by a signed number of months, keeping the day when the new
// month is long enough, else moving it to the month's last day. Returns 0.
int32_t AddMonths(std::tm& date, int32_t months);

// Today's local calendar date (only tm_mday, tm_mon and tm_year set). A clock
// set here replaces the machine's for every date rule (tests fix "today" this
// way); an empty function restores the machine's local date.
void setTodayClock(std::function<std::tm()> clock);
std::tm Today();
// Julian day number of Today().
int32_t TodayJdn();

// Result codes of CompareWithToday.
inline constexpr int32_t kCompareBefore = 0;     // kinds 3 and 4 hold
inline constexpr int32_t kCompareValid = 1;      // kind 2 holds
inline constexpr int32_t kCompareInvalid = 11;   // bad date or unknown kind
inline constexpr int32_t kCompareNotHeld = 12;   // the kind's test failed

// Compares a document date with today's local date. Kind 2: valid for
// `months` months (the date itself is shifted, months limited to -480..480);
// kind 3: strictly before today; kind 4: today or earlier. A date past the
// year 9999 (as given or once shifted) lies after every today: kind 2
// holds, kinds 3 and 4 do not.
int32_t CompareWithToday(std::tm& date, int32_t months, int32_t kind);
// The same against a given day instead of today's local date.
int32_t CompareWithDay(std::tm& date, int32_t months, int32_t kind, const std::tm& today);

// Arithmetic Persian (33-year cycle) date to Gregorian, in place; 0, or -1 for
// input outside year 1..1500, month 1..12, day 1..31 (nothing changed then).
int32_t PersianToGregorian(int32_t& year, int32_t& month, int32_t& day);

// Days from the Hebrew calendar's epoch to 1 Tishrei of a Hebrew year, with
// the four postponement rules. Day 1 of the count is a Monday.
int64_t HebrewNewYearDay(int32_t year);
// The year-length correction (0, 1 or 2) that goes with the simplified count
// of elapsed days.
int32_t HebrewYearLengthCorrection(int32_t year);
// Length of a Hebrew month (Nisan = 1 .. Adar II = 13): 29 or 30, 0 for a
// month outside 1..13.
int32_t HebrewMonthLength(int32_t year, int32_t month);
// True for a Hebrew leap year ((7y + 1) mod 19 < 7).
bool IsHebrewLeapYear(int32_t year);

// Umm al-Qura month table: the Julian day number minus 2,400,000 of the first
// day of every Hijri month from Muharram 1318 to Dhu al-Hijjah 1500 (2196
// values). A new vector on every call.
std::vector<int32_t> GetUmmAlQuraMonthStarts();
inline constexpr int32_t kUmmAlQuraFirstYear = 1318;
inline constexpr int32_t kUmmAlQuraLastYear = 1500;

// Writes the date in the layout of a letter mask such as DD.MM.YYYY (one or two
// D; one, two or three M, three giving the month's abbreviated name; two or
// four Y, a single Y counting as four). A bad letter count fails (false, output
// unchanged, error logged) when `reportErrors` is set; otherwise the failing
// part is left empty.
bool applyCustomDateFormat(const std::tm& date, const std::string& mask, std::string& output,
                           bool reportErrors);
// Turns a letter mask into the placeholder form read by ParseDateWithMask
// ({DAY}, {DAY_D_DD}, {MONTH_DD}, {MONTH_D_DD}, {YEAR}, {YEAR_DD}). The mask
// receives the result; a copy is returned.
std::string PlaceholdersFromMask(std::string& mask);
// Rewrites a date text read by a letter mask (such as 5.12.20 with dd.mm.yy)
// as year-month-day; empty when the text does not fit the mask or the day or
// month is out of range. Two-digit years above 48 go to the 1900s.
std::string ReformatDate(const std::string& date, const std::string& mask, bool singleLetters);
// The user's short date format as a letter mask (UTF-8), or empty.
std::string GetSystemShortDateFormat();
// The local time as "%Y.%m.%d-%H.%M.%S" followed by "." and the sub-second
// part of the system time in 100 ns units.
std::string MakeTimeStamp();
// The local time as "%Y_%m_%d %H_%M_%S" (file names of debug dumps).
std::string getLocalTimeString();

// Japanese eras: index 1..4 of an era name (UTF-8), 0 for an unknown name.
int32_t JapaneseEraIndex(const std::string& eraName);
// Gregorian year of a year of an era; the year unchanged when it is not
// positive, the era is unknown or the year lies beyond the era's length.
int32_t JapaneseEraToGregorianYear(int32_t eraYear, int32_t eraIndex);

// Result codes of ParseDateWithMask.
inline constexpr int32_t kParseOk = -1;
inline constexpr int32_t kParseFreeText = 0;
inline constexpr int32_t kParseBadValue = 11;
inline constexpr int32_t kParseLeadingFiller = 12;
inline constexpr int32_t kParseNoFit = 15;

// Reads day, month and year out of a recognised date text guided by a mask in
// placeholder form. Values are written only for the parts that set them; the
// flags are only ever set to true.
int32_t ParseDateWithMask(const std::string& text, const std::string& mask, int32_t& day,
                          int32_t& month, int32_t& year, bool& fillerReplaced,
                          bool& monthDefaulted, int32_t lcid);

}  // namespace dateutils

// Kinds of date a visual field type holds: 0 none, 1 another date, 2 end of
// validity, 3 birth, 4 start of validity. Unless `excludeDLCategories` is set,
// the driving-licence category dates of the category table count as kind 1.
int32_t GetDateFieldKind(int32_t fieldType, bool excludeDLCategories);
// True when the type is the second date field type of a driving-licence
// category in the category table.
bool IsDLCategoryFieldType(int32_t fieldType);

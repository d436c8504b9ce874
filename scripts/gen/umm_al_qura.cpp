// Prints the first day of every Hijri month from Muharram 1318 to Dhu al-Hijjah
// 1500 in the Umm al-Qura calendar, as Julian day number - 2,400,000, one
// C initialiser line per year. The calendar data is ICU's.
#include <unicode/ucal.h>

#include <cstdio>

int main() {
  UErrorCode status = U_ZERO_ERROR;
  UCalendar* cal = ucal_open(nullptr, 0, "en@calendar=islamic-umalqura", UCAL_DEFAULT, &status);
  if (U_FAILURE(status)) {
    std::fprintf(stderr, "ucal_open: %s\n", u_errorName(status));
    return 1;
  }
  for (int year = 1318; year <= 1500; ++year) {
    std::printf("   ");
    for (int month = 0; month < 12; ++month) {
      ucal_clear(cal);
      ucal_set(cal, UCAL_EXTENDED_YEAR, year);
      ucal_set(cal, UCAL_MONTH, month);
      ucal_set(cal, UCAL_DATE, 1);
      int32_t jdn = ucal_get(cal, UCAL_JULIAN_DAY, &status);
      if (U_FAILURE(status)) {
        std::fprintf(stderr, "ucal_get: %s\n", u_errorName(status));
        return 1;
      }
      std::printf(" %d,", jdn - 2400000);
    }
    std::printf("  // %d\n", year);
  }
  ucal_close(cal);
  return 0;
}

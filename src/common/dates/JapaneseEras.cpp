// Japanese era years to Gregorian years.
#include <iterator>

#include "common/dates/DateUtils.h"

namespace dateutils {
namespace {

struct Era {
  const char* name;
  int32_t firstYear;
  int32_t years;
};
// Taishō, Shōwa, Heisei, Reiwa (open-ended).
constexpr Era kEras[] = {
    {"\xE5\xA4\xA7\xE6\xAD\xA3", 1912, 15},
    {"\xE6\x98\xAD\xE5\x92\x8C", 1926, 64},
    {"\xE5\xB9\xB3\xE6\x88\x90", 1989, 31},
    {"\xE4\xBB\xA4\xE5\x92\x8C", 2019, 9998},
};

}  // namespace

int32_t JapaneseEraIndex(const std::string& eraName) {
  for (size_t i = 0; i < std::size(kEras); ++i)
    if (eraName == kEras[i].name) return static_cast<int32_t>(i + 1);
  return 0;
}

int32_t JapaneseEraToGregorianYear(int32_t eraYear, int32_t eraIndex) {
  if (eraYear <= 0 || eraIndex < 1 || eraIndex > static_cast<int32_t>(std::size(kEras)))
    return eraYear;
  const Era& era = kEras[eraIndex - 1];
  if (eraYear > era.years) return eraYear;
  return era.firstYear + eraYear - 1;
}

}  // namespace dateutils

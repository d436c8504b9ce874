// Values computed from one entry of the field table into another: ages and
// other whole years, the remaining term of validity, a date some months
// later, country names from codes and Russian issuing authorities.
#pragma once

#include <cstdint>

#include "lex/LexData.h"
#include "lex/LexDataJson.h"

namespace Lex {

// Whole years from each dated source value to today into the emptied target;
// with a threshold, validity 12 for fewer years.
void makeYearsSince(const LexFieldTableEntry& source, LexFieldTableEntry& target, int32_t threshold);
// Whole years from each dated value of `first` to the first dated value of
// `second` (of the same source unless `anySource`) that is not earlier.
void makeYearsBetween(const LexFieldTableEntry& first, const LexFieldTableEntry& second, LexFieldTableEntry& target,
                      bool anySource);
// Whole months of validity left (with the run's expiry shift) appended to
// the target; true when a value was made.
bool makeRemainderTerm(const LexFieldTableEntry& source, LexFieldTableEntry& target, LexDataMT& runContext);
// Each dated source value moved by the months into the emptied target, in
// the run's date format; validity 12 for a date before today, else 1.
void makeDatePlusMonths(int32_t months, const LexFieldTableEntry& source, LexFieldTableEntry& target,
                        LexDataMT& runContext);
// The country name of each code (two-letter codes first made three-letter)
// into the emptied target; an unknown code gives an empty name.
void makeCountryNames(const LexFieldTableEntry& source, LexFieldTableEntry& target);
// The Russian region of a document number ("RussiaRegionsNames" and
// "RussiaRegionsNamesOKATO") into the emptied target.
void makeAuthorityByRegion(const LexFieldTableEntry& source, LexFieldTableEntry& target, LexDataJson& lexData);
// The authority of a six-digit code ("RussiaAuthorityNames"): confirms or
// replaces the target value of the same source, else adds one.
void makeAuthorityName(const LexFieldTableEntry& source, LexFieldTableEntry& target, LexDataJson& lexData);

}  // namespace Lex

// Expiry dates as YYMMDD; a century later for the special dates.
#include "MrzErrorCorrectorLib/DateRules.h"
#include "MrzErrorCorrectorLib/FieldCorrectors/FieldCorrectors.h"

namespace mrz_error_corrector {

// Corrects a year-first expiry date in three pairs and leaves the date rules to check.
std::string CExpiryDateCorrector_YYMMDD::correct(const CandidateString& candidates) const {
  if (candidates.size() != 6) MRZ_CORRECTOR_FAIL("Invalid field size");
  return acceptCorrection(correctParts(candidates), candidates);
}

// Fillers are refused and the year is taken from 2000 on; with isNextCentury_ set, a matching
// text, or one with no patterns to match, moves 100 years later.
bool CExpiryDateCorrector_YYMMDD::check(const std::string& text) const {
  return isValidMrzDate(text, true, true, 0, isNextCentury_ && matchesSpecialDates(specialDates_, text));
}

std::string CExpiryDateCorrector_YYMMDD::getMask() const { return "{YEAR_DD}{MONTH_DD}{DAY}"; }

}  // namespace mrz_error_corrector

// Expiry dates as DDMMYY; a century later for the special dates.
#include "MrzErrorCorrectorLib/DateRules.h"
#include "MrzErrorCorrectorLib/FieldCorrectors/FieldCorrectors.h"

namespace mrz_error_corrector {

// Corrects a day-first expiry date in three pairs; the date rules, including the later century,
// apply in check alone.
std::string CExpiryDateCorrector_DDMMYY::correct(const CandidateString& candidates) const {
  if (candidates.size() != 6) MRZ_CORRECTOR_FAIL("Invalid field size");
  return acceptCorrection(correctParts(candidates), candidates);
}

// The special patterns are matched against the text in its own day-first order, before reordering.
// With isNextCentury_ set and a match, "010130" means 2130, not 2030.
bool CExpiryDateCorrector_DDMMYY::check(const std::string& text) const {
  return isValidMrzDate(ddmmyyToYymmdd(text.substr(0, 6)), true, true, 0,
                        isNextCentury_ && matchesSpecialDates(specialDates_, text));
}

std::string CExpiryDateCorrector_DDMMYY::getMask() const { return "{DAY}{MONTH_DD}{YEAR_DD}"; }

}  // namespace mrz_error_corrector

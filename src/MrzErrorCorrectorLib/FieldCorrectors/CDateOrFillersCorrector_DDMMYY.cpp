// Past dates as DDMMYY, digits or fillers.
#include "MrzErrorCorrectorLib/DateRules.h"
#include "MrzErrorCorrectorLib/FieldCorrectors/FieldCorrectors.h"

namespace mrz_error_corrector {

// Corrects a day-first past date in three pairs, without checking that the result is a date; that
// is left to check.
std::string CDateOrFillersCorrector_DDMMYY::correct(const CandidateString& candidates) const {
  if (candidates.size() != 6) MRZ_CORRECTOR_FAIL("Invalid field size");
  return acceptCorrection(correctParts(candidates), candidates);
}

// The length is tested first because ddmmyyToYymmdd cuts at fixed offsets and throws on very short
// text.
bool CDateOrFillersCorrector_DDMMYY::check(const std::string& text) const {
  return text.size() == 6 && isValidMrzDate(ddmmyyToYymmdd(text), false, false, 1, false);
}

std::string CDateOrFillersCorrector_DDMMYY::getMask() const { return "{DAY}{MONTH_DD}{YEAR_DD}"; }

}  // namespace mrz_error_corrector

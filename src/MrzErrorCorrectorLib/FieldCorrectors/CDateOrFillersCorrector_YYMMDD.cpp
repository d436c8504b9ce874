// Past dates as YYMMDD, digits or fillers.
#include "MrzErrorCorrectorLib/DateRules.h"
#include "MrzErrorCorrectorLib/FieldCorrectors/FieldCorrectors.h"

namespace mrz_error_corrector {

// Corrects a year-first past date in three pairs and leaves the judgement of the result to check.
std::string CDateOrFillersCorrector_YYMMDD::correct(const CandidateString& candidates) const {
  if (candidates.size() != 6) MRZ_CORRECTOR_FAIL("Invalid field size");
  return acceptCorrection(correctParts(candidates), candidates);
}

// The length test is in isValidMrzDate; unknown months and days may be fillers, and the date must
// lie before today.
bool CDateOrFillersCorrector_YYMMDD::check(const std::string& text) const {
  return isValidMrzDate(text, false, false, 1, false);
}

std::string CDateOrFillersCorrector_YYMMDD::getMask() const { return "{YEAR_DD}{MONTH_DD}{DAY}"; }

}  // namespace mrz_error_corrector

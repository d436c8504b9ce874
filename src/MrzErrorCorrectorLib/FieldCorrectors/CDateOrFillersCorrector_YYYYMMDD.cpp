// Past dates as YYYYMMDD, digits or fillers.
#include "MrzErrorCorrectorLib/DateRules.h"
#include "MrzErrorCorrectorLib/FieldCorrectors/FieldCorrectors.h"

namespace mrz_error_corrector {

// Corrects a past date with a four-digit year, read as parts of four, two and two positions.
std::string CDateOrFillersCorrector_YYYYMMDD::correct(const CandidateString& candidates) const {
  if (candidates.size() != 8) MRZ_CORRECTOR_FAIL("Invalid field size");
  return acceptCorrection(correctParts(candidates), candidates);
}

// With four year digits no century is chosen, so always2000 and plus100 have no effect on such a
// text.
bool CDateOrFillersCorrector_YYYYMMDD::check(const std::string& text) const {
  return isValidMrzDate(text, false, false, 1, false);
}

std::string CDateOrFillersCorrector_YYYYMMDD::getMask() const { return "{YEAR}{MONTH_DD}{DAY}"; }

}  // namespace mrz_error_corrector

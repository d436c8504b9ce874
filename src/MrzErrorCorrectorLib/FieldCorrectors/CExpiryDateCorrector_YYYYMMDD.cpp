// Expiry dates as YYYYMMDD.
#include "MrzErrorCorrectorLib/DateRules.h"
#include "MrzErrorCorrectorLib/FieldCorrectors/FieldCorrectors.h"

namespace mrz_error_corrector {

std::string CExpiryDateCorrector_YYYYMMDD::correct(const CandidateString& candidates) const {
  if (candidates.size() != 8) MRZ_CORRECTOR_FAIL("Invalid field size");
  return acceptCorrection(correctParts(candidates), candidates);
}

bool CExpiryDateCorrector_YYYYMMDD::check(const std::string& text) const {
  // The first eight characters are judged; a shorter text is simply not a
  // date (no out-of-range failure).
  return isValidMrzDate(text.substr(0, 8), true, true, 0, isNextCentury_);
}

std::string CExpiryDateCorrector_YYYYMMDD::getMask() const { return "{YEAR}{MONTH_DD}{DAY}"; }

}  // namespace mrz_error_corrector

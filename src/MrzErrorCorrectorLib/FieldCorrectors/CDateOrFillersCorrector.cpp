// Past dates as YYMMDD or DDMMYY, digits or fillers.
#include "MrzErrorCorrectorLib/DateRules.h"
#include "MrzErrorCorrectorLib/FieldCorrectors/FieldCorrectors.h"

namespace mrz_error_corrector {

// Corrects a six-character date whose order is not known in advance. Unlike the correctors for a
// fixed order, it runs check on the corrected text first and returns the best text when neither
// order gives a past date.
std::string CDateOrFillersCorrector::correct(const CandidateString& candidates) const {
  if (candidates.size() != 6) MRZ_CORRECTOR_FAIL("Invalid field size");
  const std::string text = correctParts(candidates);
  if (!check(text)) return candidates.bestText();
  return acceptCorrection(text, candidates);
}

// "311299" is tried as it stands, then as "991231".
bool CDateOrFillersCorrector::check(const std::string& text) const {
  if (text.size() != 6) return false;
  return isValidMrzDate(text, false, false, 1, false) || isValidMrzDate(ddmmyyToYymmdd(text), false, false, 1, false);
}

std::string CDateOrFillersCorrector::getMask() const { return "{YEAR_DD}{MONTH_DD}{DAY}"; }

}  // namespace mrz_error_corrector

// Past months as YYMM, digits or fillers.
#include "MrzErrorCorrectorLib/DateRules.h"
#include "MrzErrorCorrectorLib/FieldCorrectors/FieldCorrectors.h"

namespace mrz_error_corrector {

// Corrects a year and month in two pairs; a wrong candidate count gives an empty text here instead
// of a failure.
std::string CDateOrFillersCorrector_YYMM::correct(const CandidateString& candidates) const {
  if (candidates.size() != 4) return {};
  return acceptCorrection(correctParts(candidates), candidates);
}

// The filler day counts as the first, so "2405<<" is judged as 1 May.
bool CDateOrFillersCorrector_YYMM::check(const std::string& text) const {
  return text.size() == 4 && isValidMrzDate(text + "<<", false, false, 1, false);
}

std::string CDateOrFillersCorrector_YYMM::getMask() const { return "{YEAR_DD}{MONTH_DD}"; }

}  // namespace mrz_error_corrector

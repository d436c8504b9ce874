// Name fields that may hold the digits 2 to 9.
#include "MrzErrorCorrectorLib/FieldCorrectors/FieldCorrectors.h"

namespace mrz_error_corrector {

std::string CNameWithDigitsCorrector::correct(const CandidateString& candidates) const {
  if (candidates.size() != fieldSize_) MRZ_CORRECTOR_FAIL("Invalid field size");
  bool all = false;
  std::string text = firstAcceptedText(
      candidates, [](char c) { return isMrzLetter(c) || c == '<' || (c >= '2' && c <= '9'); }, &all);
  if (!all) text = candidates.bestText();
  return acceptCorrection(text, candidates);
}

bool CNameWithDigitsCorrector::check(const std::string&) const { return true; }

std::string CNameWithDigitsCorrector::getMask() const { return "STRING"; }

}  // namespace mrz_error_corrector

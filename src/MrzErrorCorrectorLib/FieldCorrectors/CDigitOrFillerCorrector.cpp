// Fields of digits and fillers.
#include <algorithm>

#include "MrzErrorCorrectorLib/FieldCorrectors/FieldCorrectors.h"

namespace mrz_error_corrector {
namespace {
// Works for numeric fields that may be padded: correct and check share this predicate, which takes
// digits and the filler.
bool accepted(char c) { return isMrzDigit(c) || c == '<'; }
}  // namespace

std::string CDigitOrFillerCorrector::correct(const CandidateString& candidates) const {
  if (candidates.size() != fieldSize_) MRZ_CORRECTOR_FAIL("Invalid field size");
  return acceptCorrection(firstAcceptedText(candidates, accepted), candidates);
}

// Looks at characters only; neither the length nor the place of the fillers matters, so "1<2"
// passes.
bool CDigitOrFillerCorrector::check(const std::string& text) const {
  return std::all_of(text.begin(), text.end(), accepted);
}

std::string CDigitOrFillerCorrector::getMask() const { return std::string(fieldSize_, 's'); }

}  // namespace mrz_error_corrector

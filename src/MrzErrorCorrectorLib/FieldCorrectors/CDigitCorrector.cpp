// Fields of digits.
#include <algorithm>

#include "MrzErrorCorrectorLib/FieldCorrectors/FieldCorrectors.h"

namespace mrz_error_corrector {
namespace {
// Reduces each position to a digit where the alternatives allow it, with this one predicate
// serving both correct and check.
bool accepted(char c) { return isMrzDigit(c); }
}  // namespace

std::string CDigitCorrector::correct(const CandidateString& candidates) const {
  if (candidates.size() != fieldSize_) MRZ_CORRECTOR_FAIL("Invalid field size");
  return acceptCorrection(firstAcceptedText(candidates, accepted), candidates);
}

// Only the characters are tested, so a text of another length, even an empty one, passes.
bool CDigitCorrector::check(const std::string& text) const { return std::all_of(text.begin(), text.end(), accepted); }

std::string CDigitCorrector::getMask() const { return std::string(fieldSize_, 'D'); }

}  // namespace mrz_error_corrector

// Fields of letters.
#include <algorithm>

#include "MrzErrorCorrectorLib/FieldCorrectors/FieldCorrectors.h"

namespace mrz_error_corrector {
namespace {
// Handles fields limited to the capital letters A to Z; the filler is not accepted, in correct or
// in check.
bool accepted(char c) { return isMrzLetter(c); }
}  // namespace

std::string CLetterCorrector::correct(const CandidateString& candidates) const {
  if (candidates.size() != fieldSize_) MRZ_CORRECTOR_FAIL("Invalid field size");
  return acceptCorrection(firstAcceptedText(candidates, accepted), candidates);
}

// Tests characters and not length, so an empty text passes.
bool CLetterCorrector::check(const std::string& text) const { return std::all_of(text.begin(), text.end(), accepted); }

std::string CLetterCorrector::getMask() const { return std::string(fieldSize_, 'C'); }

}  // namespace mrz_error_corrector

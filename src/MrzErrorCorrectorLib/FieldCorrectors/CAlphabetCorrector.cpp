// Fields whose characters come from a free alphabet.
#include <algorithm>

#include "MrzErrorCorrectorLib/FieldCorrectors/FieldCorrectors.h"

namespace mrz_error_corrector {

// Takes the accepted alternatives from alphabet_ for a field of fixed length and lets
// acceptCorrection weigh the result against the best text; a wrong candidate count is a failure,
// while check just returns false for a wrong length.
std::string CAlphabetCorrector::correct(const CandidateString& candidates) const {
  if (candidates.size() != fieldSize_) MRZ_CORRECTOR_FAIL("Invalid field size");
  const auto accepted = [this](char c) { return alphabet_.find(c) != std::string::npos; };
  return acceptCorrection(firstAcceptedText(candidates, accepted), candidates);
}

bool CAlphabetCorrector::check(const std::string& text) const {
  return text.size() == fieldSize_ &&
         std::all_of(text.begin(), text.end(), [this](char c) { return alphabet_.find(c) != std::string::npos; });
}

std::string CAlphabetCorrector::getMask() const { return std::string(fieldSize_, 's'); }

}  // namespace mrz_error_corrector

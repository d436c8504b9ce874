// Fields of fillers only.
#include <algorithm>

#include "MrzErrorCorrectorLib/FieldCorrectors/FieldCorrectors.h"

namespace mrz_error_corrector {
namespace {
// Handles padding fields, where the filler is the one accepted character for correct and check
// alike.
bool accepted(char c) { return c == '<'; }
}  // namespace

std::string CFillerCorrector::correct(const CandidateString& candidates) const {
  if (candidates.size() != fieldSize_) MRZ_CORRECTOR_FAIL("Invalid field size");
  return acceptCorrection(firstAcceptedText(candidates, accepted), candidates);
}

// The length is not tested, so an empty text passes too; correct is stricter and fails on a wrong
// candidate count.
bool CFillerCorrector::check(const std::string& text) const { return std::all_of(text.begin(), text.end(), accepted); }

std::string CFillerCorrector::getMask() const { return std::string(fieldSize_, 's'); }

}  // namespace mrz_error_corrector

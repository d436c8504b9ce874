// Document codes: the list correction over alternatives pruned at 51.
#include "MrzErrorCorrectorLib/FieldCorrectors/FieldCorrectors.h"

namespace mrz_error_corrector {

std::string CDocumentCodeCorrector::correct(const CandidateString& candidates) const {
  if (candidates.size() != length_) MRZ_CORRECTOR_FAIL("Invalid field size");
  CandidateString pruned = candidates;
  pruned.prune(pruneLimit);
  return correctFromList(pruned);
}

}  // namespace mrz_error_corrector

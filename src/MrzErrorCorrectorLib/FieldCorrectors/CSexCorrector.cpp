// The sex: 'M', 'F' or '<' ('H' is kept when nothing else is offered).
#include "MrzErrorCorrectorLib/FieldCorrectors/FieldCorrectors.h"

namespace mrz_error_corrector {

std::string CSexCorrector::correct(const CandidateString& candidates) const {
  if (candidates.size() != 1) MRZ_CORRECTOR_FAIL("Invalid field size");
  return acceptCorrection(firstAcceptedText(candidates, [](char c) { return c == 'M' || c == 'F' || c == '<'; }),
                          candidates);
}

bool CSexCorrector::check(const std::string& text) const {
  return text.size() == 1 && (text[0] == 'M' || text[0] == 'F' || text[0] == '<' || text[0] == 'H');
}

}  // namespace mrz_error_corrector

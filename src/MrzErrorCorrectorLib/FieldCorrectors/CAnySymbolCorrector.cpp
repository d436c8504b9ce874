// Any symbol: the best text, checked by length only.
#include "MrzErrorCorrectorLib/FieldCorrectors/FieldCorrectors.h"

namespace mrz_error_corrector {

std::string CAnySymbolCorrector::correct(const CandidateString& candidates) const { return candidates.bestText(); }

bool CAnySymbolCorrector::check(const std::string& text) const { return text.size() == fieldSize_; }

std::string CAnySymbolCorrector::getMask() const { return std::string(fieldSize_, 's'); }

}  // namespace mrz_error_corrector

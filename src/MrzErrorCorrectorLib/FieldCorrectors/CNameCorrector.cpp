// Name fields: letters and fillers, with stray characters removed from the
// filler tail.
#include <algorithm>

#include "MrzErrorCorrectorLib/FieldCorrectors/FieldCorrectors.h"

namespace mrz_error_corrector {
namespace {

bool accepted(char c) { return isMrzLetter(c) || c == '<'; }

// A character after four or more fillers and followed by two fillers is
// taken for a filler.
std::string cleanFillerRuns(const std::string& t) {
  std::string out = t;
  const size_t n = t.size();
  size_t run = 0;
  for (size_t k = 0; k < n; ++k) {
    if (t[k] == '<') {
      out[k] = '<';
      ++run;
    } else if (run >= 4 && k + 2 < n && t[k + 1] == '<' && t[k + 2] == '<') {
      out[k] = '<';
    } else {
      out[k] = t[k];
      run = 0;
    }
  }
  return out;
}

}  // namespace

std::string CNameCorrector::correct(const CandidateString& candidates) const {
  if (candidates.size() != fieldSize_) MRZ_CORRECTOR_FAIL("Invalid field size");
  return acceptCorrection(cleanFillerRuns(firstAcceptedText(candidates, accepted)), candidates);
}

bool CNameCorrector::check(const std::string& text) const { return std::all_of(text.begin(), text.end(), accepted); }

std::string CNameCorrector::getMask() const { return "STRING"; }

}  // namespace mrz_error_corrector

// Country codes: the most probable combination that the country tables know.
#include "MrzErrorCorrectorLib/FieldCorrectors/FieldCorrectors.h"
#include "MrzErrorCorrectorLib/TextOperations.h"
#include "face/CountriesUtils.h"

namespace mrz_error_corrector {

// Tries the combinations of the pruned alternatives and keeps the one with the highest probability
// sum whose first three characters are a known country code. Without such a code the best pruned
// text is used, and acceptCorrection weighs the result against the pruned candidates.
std::string CCountryCodeCorrector::correct(const CandidateString& candidates) const {
  CandidateString pruned = candidates;
  pruned.prune(41);
  std::string best;
  double bestSum = 0;
  bool enumerable = !pruned.empty();
  // One position without alternatives rules out the search.
  for (const auto& list : pruned.positions()) enumerable = enumerable && !list.empty();
  if (enumerable) {
    CandidateCombinations combinations(pruned);
    double sum = 0;
    for (std::string text = combinations.current(sum); !text.empty(); text = combinations.next(sum)) {
      // The strict comparison keeps the earlier of two equal sums.
      if (text.size() >= 3 && sum > bestSum && countriesUtils_lib::CheckMrzCountryCode(text.substr(0, 3)) == 0) {
        best = text;
        bestSum = sum;
      }
    }
  }
  if (best.empty()) best = pruned.bestText();
  return acceptCorrection(best, pruned);
}

bool CCountryCodeCorrector::check(const std::string& text) const { return isKnownCountryCode(text); }

}  // namespace mrz_error_corrector

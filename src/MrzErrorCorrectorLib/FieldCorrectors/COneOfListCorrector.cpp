// Values from a fixed list of texts of one length.
#include "MrzErrorCorrectorLib/FieldCorrectors/FieldCorrectors.h"

namespace mrz_error_corrector {

COneOfListCorrector::COneOfListCorrector(std::set<std::string> values) : values_(std::move(values)) {
  if (values_.empty()) MRZ_CORRECTOR_FAIL("Possible document codes list is empty");
  length_ = values_.begin()->size();
  for (const auto& v : values_)
    if (v.size() != length_) MRZ_CORRECTOR_FAIL("Possible document codes are different length");
}

std::string COneOfListCorrector::correctFromList(const CandidateString& candidates) const {
  std::string chosen = candidates.bestText();
  bool enumerable = true;
  for (const auto& list : candidates.positions()) enumerable = enumerable && !list.empty();
  if (enumerable && !candidates.empty()) {
    double bestSum = 0;
    double sum = 0;
    CandidateCombinations combinations(candidates);
    for (std::string text = combinations.current(sum); !text.empty(); text = combinations.next(sum)) {
      if (sum > bestSum && values_.count(text) != 0) {
        chosen = text;
        bestSum = sum;
      }
    }
  }
  return acceptCorrection(chosen, candidates);
}

std::string COneOfListCorrector::correct(const CandidateString& candidates) const {
  if (candidates.size() != length_) MRZ_CORRECTOR_FAIL("Invalid field size");
  return correctFromList(candidates);
}

}  // namespace mrz_error_corrector

// Composite fields: runs of equal mask digits, each corrected by its own
// sub-corrector.
#include "MrzErrorCorrectorLib/FieldCorrectors/FieldCorrectors.h"

namespace mrz_error_corrector {

// Corrects and checks a field made of different kinds of parts. Each mask digit is an index into
// subCorrectors_, and splitByMask cuts the candidates or the text into runs of equal digits for
// the sub-correctors. The joined result of correct is weighed once more as a whole.
CMaskCorrector::CMaskCorrector(std::string mask, std::vector<std::shared_ptr<IFieldCorrector>> subCorrectors)
    : mask_(std::move(mask)), subCorrectors_(std::move(subCorrectors)) {
  for (char c : mask_)
    if (!isMrzDigit(c)) MRZ_CORRECTOR_FAIL("Mask contains not digit elements");
}

// Mask "00112" gives segments of two, two and one positions for sub-correctors 0, 1 and 2; in
// "0010" sub-corrector 0 serves two separate segments.
std::vector<CMaskCorrector::MaskSegment> CMaskCorrector::splitByMask(const CandidateString* candidates,
                                                                     const std::string& text) const {
  std::vector<MaskSegment> segments;
  for (size_t i = 0; i < mask_.size(); ++i) {
    if (i == 0 || mask_[i] != mask_[i - 1]) {
      MaskSegment segment;
      // A mask digit beyond the list throws std::out_of_range here, not in the constructor.
      segment.corrector = subCorrectors_.at(static_cast<size_t>(mask_[i] - '0'));
      segments.push_back(std::move(segment));
    }
    if (candidates != nullptr) segments.back().candidates.push_back(candidates->at(i));
    if (!text.empty()) segments.back().text.push_back(text.at(i));
  }
  return segments;
}

std::string CMaskCorrector::correct(const CandidateString& candidates) const {
  if (candidates.size() != mask_.size()) MRZ_CORRECTOR_FAIL("Invalid field size");
  std::string text;
  // An empty sub-corrector leaves its segment at the best text, and check accepts that segment
  // unseen.
  for (const auto& segment : splitByMask(&candidates, candidates.bestText()))
    text += segment.corrector ? segment.corrector->correct(segment.candidates) : segment.candidates.bestText();
  return acceptCorrection(text, candidates);
}

bool CMaskCorrector::check(const std::string& text) const {
  for (const auto& segment : splitByMask(nullptr, text))
    if (segment.corrector && !segment.corrector->check(segment.text)) return false;
  return true;
}

std::string CMaskCorrector::getMask() const {
  std::string mask;
  for (const auto& sub : subCorrectors_) {
    const std::string part = sub ? sub->getMask() : std::string();
    // One part without a mask leaves the whole field without one.
    if (part.empty()) return {};
    mask += part;
  }
  return mask;
}

}  // namespace mrz_error_corrector

// The part-by-part digit-or-filler reading shared by the date correctors.
#include "MrzErrorCorrectorLib/DateRules.h"
#include "MrzErrorCorrectorLib/FieldCorrectors/FieldCorrectors.h"

namespace mrz_error_corrector {

// Cuts the candidates into year, month and day sized parts and lets each choose digits or fillers
// on its own, so an unknown day can follow a known year; sizes other than six and eight are read
// as two pairs.
std::string CAbstractDateCorrector::correctParts(const CandidateString& candidates) {
  std::vector<size_t> parts;
  if (candidates.size() == 6)
    parts = {2, 2, 2};
  else if (candidates.size() == 8)
    parts = {4, 2, 2};
  else
    parts = {2, 2};
  std::string text;
  size_t first = 0;
  for (size_t n : parts) {
    text += chooseDigitsOrFillers(candidates.slice(first, n));
    first += n;
  }
  return text;
}

}  // namespace mrz_error_corrector

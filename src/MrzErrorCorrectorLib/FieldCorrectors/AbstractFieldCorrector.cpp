// The acceptance rule and the failure text shared by the field correctors.
#include <cmath>
#include <stdexcept>
#include <string>

#include "MrzErrorCorrectorLib/FieldCorrectors/FieldCorrectors.h"

namespace mrz_error_corrector {

// Holds the character classes and the rule by which the correctors choose between their corrected
// text and the most probable one, and builds the exception for their failures.
bool isMrzLetter(char c) { return c >= 'A' && c <= 'Z'; }
bool isMrzDigit(char c) { return c >= '0' && c <= '9'; }

std::string acceptCorrection(const std::string& corrected, const CandidateString& candidates) {
  const std::string best = candidates.bestText();
  const double pBest = candidates.textProbability(best);
  const double pCorr = candidates.textProbability(corrected);
  const double ratio = pCorr * 100.0 / pBest;
  // The correction loses only below 14 percent of the best text's probability: against 50, 6 gives
  // 12 and loses, 7 gives 14 and wins. A zero pBest gives NaN or infinity, and the correction
  // stands.
  if (!std::isnan(ratio) && !std::isinf(ratio) && ratio < 14.0) return best;
  return corrected;
}

void throwCorrectorError(const char* file, int line, const char* message) {
  std::string path = file;
  const auto root = path.rfind("MrzErrorCorrectorLib/");
  if (root != std::string::npos) path.erase(0, root);
  const auto dot = path.rfind('.');
  // A dot inside a directory name is not an extension and stays.
  if (dot != std::string::npos && path.find('/', dot) == std::string::npos) path.erase(dot);
  throw std::logic_error("File: " + path + "\nLine: " + std::to_string(line) + "\nMsg: " + message);
}

}  // namespace mrz_error_corrector

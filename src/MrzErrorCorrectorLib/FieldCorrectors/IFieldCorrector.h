// The field corrector interface: turns the recognition alternatives of a
// field's characters into the most plausible text the field can hold, checks
// a text and gives the field's mask. Correctors are immutable and shared.
#pragma once

#include <memory>
#include <string>

#include "MrzErrorCorrectorLib/SymbolCandidates.h"

namespace mrz_error_corrector {

class IFieldCorrector {
 public:
  virtual ~IFieldCorrector() = default;
  virtual std::string correct(const CandidateString& candidates) const = 0;
  virtual bool check(const std::string& text) const = 0;
  virtual std::string getMask() const = 0;
};

class AbstractFieldCorrector : public IFieldCorrector {};

// The 14 per cent rule: the corrected text, unless its probability is below
// 14 per cent of the best text's, in which case the best text.
std::string acceptCorrection(const std::string& corrected, const CandidateString& candidates);

// Raises std::logic_error "File: <path>\nLine: <line>\nMsg: <message>", the
// path taken relative to the source root and without its extension.
[[noreturn]] void throwCorrectorError(const char* file, int line, const char* message);

// The text of the first accepted alternative of every position (the first
// alternative when none is accepted, '\0' for an empty position); `all` tells
// whether every position had an accepted alternative.
template <typename Accept>
std::string firstAcceptedText(const CandidateString& candidates, Accept accept, bool* all = nullptr) {
  std::string text;
  text.reserve(candidates.size());
  bool every = true;
  for (const auto& list : candidates.positions()) {
    char chosen = list.empty() ? '\0' : list.front().symbol;
    bool found = false;
    for (const auto& c : list) {
      if (accept(c.symbol)) {
        chosen = c.symbol;
        found = true;
        break;
      }
    }
    every = every && found;
    text.push_back(chosen);
  }
  if (all != nullptr) *all = every;
  return text;
}

}  // namespace mrz_error_corrector

#define MRZ_CORRECTOR_FAIL(message) ::mrz_error_corrector::throwCorrectorError(__FILE__, __LINE__, message)

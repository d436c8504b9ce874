// Recognition alternatives of MRZ characters: per position a ranked list of
// symbols with probabilities, look-alike widening and pruning, and the
// enumeration of candidate texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mrz_error_corrector {

struct SymbolCandidate {
  char symbol = 0;
  int32_t probability = 0;  // percent, 0 to 100

  bool operator==(const SymbolCandidate& o) const { return symbol == o.symbol && probability == o.probability; }
};

// The alternatives of one position, most probable first.
using SymbolCandidates = std::vector<SymbolCandidate>;

// The first group of "0O", "1I", "8B", "5S" holding the symbol; empty when
// none does.
std::string lookAlikeGroup(char symbol);

class CandidateString {
 public:
  CandidateString() = default;
  explicit CandidateString(std::vector<SymbolCandidates> positions) : positions_(std::move(positions)) {}
  // One position per character with the single alternative (character, p).
  static CandidateString fromText(const std::string& text, int32_t probability = 100);

  // Adds look-alike alternatives to one position in place.
  static void expandConfusables(SymbolCandidates& list);
  // Cuts every position's list at the first drop above maxDrop (look-alikes
  // of one group may drop up to 99).
  void prune(int32_t maxDrop);

  // The first alternative of every position ('\0' for an empty position).
  std::string bestText() const;
  // Sum of the probabilities of the text's characters at their positions; 0
  // when the length differs or a character is no alternative of its place.
  int32_t textProbability(const std::string& text) const;
  // Positions first to first + count - 1 (std::out_of_range outside).
  CandidateString slice(size_t first, size_t count) const;

  size_t size() const { return positions_.size(); }
  bool empty() const { return positions_.empty(); }
  SymbolCandidates& operator[](size_t i) { return positions_[i]; }
  const SymbolCandidates& operator[](size_t i) const { return positions_[i]; }
  SymbolCandidates& at(size_t i) { return positions_.at(i); }
  const SymbolCandidates& at(size_t i) const { return positions_.at(i); }
  void push_back(SymbolCandidates list) { positions_.push_back(std::move(list)); }
  void append(const CandidateString& other) {
    positions_.insert(positions_.end(), other.positions_.begin(), other.positions_.end());
  }
  void clear() { positions_.clear(); }
  const std::vector<SymbolCandidates>& positions() const { return positions_; }
  bool operator==(const CandidateString& o) const { return positions_ == o.positions_; }

 private:
  std::vector<SymbolCandidates> positions_;
};

// The probability of a symbol in one position's list (first occurrence), 0
// when absent; -1 in `index` when absent.
int32_t candidateProbability(const SymbolCandidates& list, char symbol, int* index = nullptr);

// Odometer over the alternatives of every position, the last position
// turning fastest. Every position must hold at least one alternative.
class CandidateCombinations {
 public:
  explicit CandidateCombinations(CandidateString candidates);
  void reset();
  // The text at the current indexes and the sum of their probabilities.
  std::string current(double& score) const;
  // Advances and returns the new current text; empty (score unchanged) when
  // every index already stands at its last alternative.
  std::string next(double& score);

 private:
  CandidateString candidates_;
  std::vector<size_t> indexes_;
};

}  // namespace mrz_error_corrector

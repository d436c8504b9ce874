// Symbol candidates and look-alike symbols.
#include "MrzErrorCorrectorLib/SymbolCandidates.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace mrz_error_corrector {
namespace {

using PairTable = std::vector<std::pair<char, char>>;

// Symbol, then an alternative that may be read for it, in table order.
const PairTable& wideTable() {
  // Each pair is listed in both directions because expandConfusables compares only the first
  // member with the symbol read. Table order also decides how added alternatives of equal
  // probability rank, since the later sort is stable.
  static const PairTable table = {{'O', '0'}, {'0', 'O'}, {'O', 'Q'}, {'Q', 'O'}, {'O', 'D'}, {'D', 'O'},
                                  {'B', '8'}, {'8', 'B'}, {'B', '0'}, {'0', 'B'}, {'B', 'O'}, {'O', 'B'},
                                  {'Z', '2'}, {'2', 'Z'}, {'I', '1'}, {'1', 'I'}, {'1', 'T'}, {'T', '1'},
                                  {'A', 'R'}, {'R', 'A'}, {'<', 'L'}, {'L', '<'}, {'<', 'C'}, {'C', '<'}};
  return table;
}

const PairTable& narrowTable() {
  static const PairTable table = {{'O', '0'}, {'0', 'O'}, {'O', 'Q'}, {'Q', 'O'}, {'I', '1'},
                                  {'1', 'I'}, {'1', 'T'}, {'T', '1'}, {'B', '8'}, {'8', 'B'}};
  return table;
}

int findSymbol(const SymbolCandidates& list, char symbol) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].symbol == symbol) return static_cast<int>(i);
  return -1;
}

}  // namespace

std::string lookAlikeGroup(char symbol) {
  static const char* const kGroups[] = {"0O", "1I", "8B", "5S"};
  for (const char* group : kGroups)
    if (symbol == group[0] || symbol == group[1]) return group;
  return {};
}

int32_t candidateProbability(const SymbolCandidates& list, char symbol, int* index) {
  const int i = findSymbol(list, symbol);
  if (index != nullptr) *index = i;
  return i < 0 ? 0 : list[static_cast<size_t>(i)].probability;
}

CandidateString CandidateString::fromText(const std::string& text, int32_t probability) {
  CandidateString out;
  out.positions_.reserve(text.size());
  for (char c : text) out.positions_.push_back({SymbolCandidate{c, probability}});
  return out;
}

void CandidateString::expandConfusables(SymbolCandidates& list) {
  if (list.empty()) return;
  // The first entry decides for the whole position: from 96 percent on, just the narrow pairs are
  // tried. An 'O' at 97 gains '0' and 'Q', while at 90 it also gains 'D' and 'B'.
  const PairTable& table = list.front().probability >= 96 ? narrowTable() : wideTable();
  // Entries added below lie past this bound and are not expanded themselves, so a 'D' brings in
  // 'O' but not the '0' that 'O' would add.
  const size_t original = list.size();
  bool grew = false;
  for (size_t k = 0; k < original; ++k) {
    // Symbol and probability are copied because push_back may reallocate the list and invalidate
    // references into it.
    const char t = list[k].symbol;
    const int32_t p = list[k].probability;
    if (p <= 13) continue;
    // An alternative ranks 10 below its source: 90 gives 80, and 14, the lowest value that gets
    // here, gives 4.
    const int32_t d = std::max(p - 10, 1);
    for (const auto& [from, alternative] : table) {
      if (from != t) continue;
      const int at = findSymbol(list, alternative);
      if (at < 0) {
        list.push_back({alternative, d});
        grew = true;
      } else if (static_cast<size_t>(at) > k && list[static_cast<size_t>(at)].probability < d) {
        // Only entries behind k are raised. One that was present from the start then expands with
        // its new value: 'O' at 90 lifts '0' from 50 to 80, and '0' offers its own alternatives at
        // 70.
        list[static_cast<size_t>(at)].probability = d;
      }
    }
  }
  if (grew)
    std::stable_sort(list.begin(), list.end(),
                     [](const SymbolCandidate& a, const SymbolCandidate& b) { return a.probability > b.probability; });
}

void CandidateString::prune(int32_t maxDrop) {
  for (auto& list : positions_) {
    if (list.empty()) continue;
    SymbolCandidates kept{list.front()};
    char c = list.front().symbol;
    int32_t q = list.front().probability;
    for (size_t i = 1; i < list.size(); ++i) {
      const auto [s, r] = list[i];
      // The drop is measured from the last kept entry, not from the top. With maxDrop 20, the
      // values 90, 75, 60, 30 drop by 15, 15 and 30, so the first three stay.
      const int32_t drop = q - r;
      if (drop > maxDrop) {
        const std::string group = lookAlikeGroup(c);
        // '0' at 99 followed by 'O' at 5 survives any maxDrop, as both share a group and 94 is
        // below 100. The break also discards everything after the failing entry.
        if (group.empty() || group.find(s) == std::string::npos || drop >= 100) break;
      }
      kept.push_back(list[i]);
      c = s;
      q = r;
    }
    list = std::move(kept);
  }
}

std::string CandidateString::bestText() const {
  std::string text;
  text.reserve(positions_.size());
  for (const auto& list : positions_) text.push_back(list.empty() ? '\0' : list.front().symbol);
  return text;
}

int32_t CandidateString::textProbability(const std::string& text) const {
  if (text.size() != positions_.size() || text.empty()) return 0;
  int32_t sum = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const int32_t p = candidateProbability(positions_[i], text[i]);
    // An alternative listed with probability 0 counts as absent and voids the whole sum.
    if (p == 0) return 0;
    sum += p;
  }
  return sum;
}

CandidateString CandidateString::slice(size_t first, size_t count) const {
  if (count == 0) return {};
  // Subtracting instead of adding first and count keeps a huge count from wrapping around. A count
  // of 0 has returned before this test, whatever first is.
  if (first > positions_.size() || count > positions_.size() - first) throw std::out_of_range("CandidateString::slice");
  return CandidateString(
      std::vector<SymbolCandidates>(positions_.begin() + static_cast<std::ptrdiff_t>(first),
                                    positions_.begin() + static_cast<std::ptrdiff_t>(first + count)));
}

CandidateCombinations::CandidateCombinations(CandidateString candidates) : candidates_(std::move(candidates)) {
  // Checked once here because current() reads an entry of each position and next() takes a
  // remainder by the list size.
  for (const auto& list : candidates_.positions())
    if (list.empty()) throw std::invalid_argument("CandidateCombinations: a position without alternatives");
  reset();
}

void CandidateCombinations::reset() { indexes_.assign(candidates_.size(), 0); }

std::string CandidateCombinations::current(double& score) const {
  std::string text;
  text.reserve(indexes_.size());
  double sum = 0;
  for (size_t i = 0; i < indexes_.size(); ++i) {
    const SymbolCandidate& c = candidates_[i][indexes_[i]];
    text.push_back(c.symbol);
    sum += c.probability;
  }
  score = sum;
  return text;
}

std::string CandidateCombinations::next(double& score) {
  bool last = true;
  for (size_t i = 0; i < indexes_.size(); ++i)
    if (indexes_[i] + 1 < candidates_[i].size()) last = false;
  // The indexes stay at the end, so further calls keep returning empty text until reset(). With no
  // positions at all the first call ends here.
  if (last) return {};
  // A wheel that wraps to 0 carries into the one before it. With 2 and 3 alternatives, (0,2)
  // becomes (1,0).
  for (size_t i = indexes_.size(); i-- > 0;) {
    indexes_[i] = (indexes_[i] + 1) % candidates_[i].size();
    if (indexes_[i] != 0) break;
  }
  return current(score);
}

}  // namespace mrz_error_corrector

/*
 * Combines the sequences that several recognition results give for the same lines into one
 * sequence per line. visit() folds the results in one after another through mergeSequences(),
 * which aligns two sequences and adds up their probabilities, and then settles the winner of each
 * position. Probabilities are sums and not averages, so they can exceed 1 and grow with the number
 * of agreeing results.
 */
#include "imseg/ConfidenceVouter.h"

#include <algorithm>
#include <string>

#include "imseg/TextAlignment.h"

namespace imseg {
namespace {

void sortHypotheses(CTCHypoth& s) {
  s.secondaryHypoth.sort([](const CTCHypoth& a, const CTCHypoth& b) { return a.probability > b.probability; });
}

// Adds `x`'s probability to the first hypothesis with its code, or a copy of
// `x` to the list.
void mergeHypothesis(std::list<CTCHypoth>& list, const CTCHypoth& x) {
  for (CTCHypoth& h : list) {
    if (h.symbol == x.symbol) {
      h.probability += x.probability;
      return;
    }
  }
  list.push_back(x);
}

}  // namespace

CTCSequence SeqConfidenceVouter::mergeSequences(const CTCSequence& first, const CTCSequence& second) {
  if (first.empty()) return second;
  if (second.empty()) return first;
  std::vector<int32_t> operations;
  alignTexts(unitsOf(first), unitsOf(second), operations);
  CTCSequence out;
  out.reserve(operations.size());
  size_t i = 0, k = 0;
  // i walks through first and k through second. A match or mismatch advances both, while a symbol
  // found on one side alone is kept with its own probability.
  for (int32_t op : operations) {
    if (op == kAlignMatch && i < first.size() && k < second.size()) {
      CTCHypoth merged = first[i];
      merged.probability += second[k].probability;
      for (const CTCHypoth& h : second[k].secondaryHypoth) mergeHypothesis(merged.secondaryHypoth, h);
      sortHypotheses(merged);
      out.push_back(std::move(merged));
      ++i;
      ++k;
    } else if (op == kAlignInsertion && i < first.size()) {
      out.push_back(first[i]);
      ++i;
    } else if (op == kAlignDeletion && k < second.size()) {
      out.push_back(second[k]);
      ++k;
    } else if (op == kAlignMismatch && i < first.size() && k < second.size()) {
      CTCHypoth winner = second[k];
      CTCHypoth other = first[i];
      // The loser is kept as a hypothesis, so later results that agree with it can still add to
      // its probability.
      if (other.probability > winner.probability) std::swap(winner, other);
      mergeHypothesis(winner.secondaryHypoth, other);
      sortHypotheses(winner);
      for (const CTCHypoth& h : other.secondaryHypoth) mergeHypothesis(winner.secondaryHypoth, h);
      sortHypotheses(winner);
      out.push_back(std::move(winner));
      ++i;
      ++k;
    }
  }
  return out;
}

void SeqConfidenceVouter::dropUnlikely(CTCSequence& sequence) {
  sequence.erase(std::remove_if(sequence.begin(), sequence.end(),
                                [](const CTCHypoth& s) { return static_cast<double>(s.probability) < 0.01; }),
                 sequence.end());
}

void SeqConfidenceVouter::visit(RichTextLines& lines) {
  const std::vector<RichTextLines>& results = lines.ensembleResults;
  if (results.empty()) return;
  // The first result sets the number of lines; further lines in other results are ignored.
  const size_t n = results.front().lineRects.size();
  std::vector<CTCSequence> merged(n);
  for (const RichTextLines& r : results) {
    for (size_t j = 0; j < r.lineSequences.size() && j < n; ++j) {
      merged[j] = merged[j].empty() ? r.lineSequences[j] : mergeSequences(merged[j], r.lineSequences[j]);
    }
  }
  for (CTCSequence& line : merged) {
    // Null symbols go only after the last merge, so they still take part in the alignments.
    line.erase(std::remove_if(line.begin(), line.end(), [](const CTCHypoth& s) { return s.symbol == kNullSymbol; }),
               line.end());
    // A single result has nothing to vote on and also skips the removal of unlikely symbols.
    if (results.size() == 1) continue;
    for (CTCHypoth& s : line) {
      for (auto it = s.secondaryHypoth.begin(); it != s.secondaryHypoth.end();) {
        // A hypothesis with the winner's label is the same reading, so 0.5 and 0.3 become 0.8
        // before the winner is compared with its rivals.
        if (it->label == s.label) {
          s.probability += it->probability;
          it = s.secondaryHypoth.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (CTCHypoth& s : line) {
      sortHypotheses(s);  // std::list::sort is stable
      for (const CTCHypoth& h : s.secondaryHypoth) {
        // Lets a reading win by its sum. If three results give A 0.6, B 0.5 and B 0.4 at one
        // position, A leads the merges, but B has gathered 0.9 and replaces it here. After the
        // sort the first hypothesis is the largest, so no later one can replace it.
        if (h.probability > s.probability) {
          s.character = h.character;
          s.symbol = h.symbol;
          s.probability = h.probability;
          s.label = h.label;
        }
      }
    }
    dropUnlikely(line);
  }
  for (CTCSequence& line : merged) lines.lineSequences.push_back(std::move(line));
  lines.lineSteps = results.front().lineSteps;
}

}  // namespace imseg

/*
 * Prices every pairing of the first i symbols with the first j mask positions in a cost matrix,
 * then walks back from the last cell to collect the output. Fill and walk price a step with the
 * same helpers, so the walk finds the step taken by computing its cost again. Both reach
 * chooseHypothesis, which may overwrite the scratch symbol in the caller's AlignmentCosts. One
 * costs object therefore serves one alignment at a time, and a chosen hypothesis must be copied
 * before the next choice.
 */
#include "imseg/SequenceAlignment.h"

#include <cmath>

#include "common/log/function_scope.h"

namespace imseg {
namespace {

namespace lg = common::log;

constexpr float kEpsilon = 1.1920929e-7f;
constexpr int64_t kTrash = 0x2020;

// The label UINT64_MAX together with probability -1 marks "no hypothesis"; substitutionCost tests
// exactly this pair, so the two places must change together.
CTCHypoth nullHypothesis() {
  CTCHypoth h;
  h.symbol = kNullSymbol;
  h.character = 0xFFFF;
  h.label = UINT64_MAX;
  h.column = 0;
  h.probability = -1.0f;
  return h;
}

bool isTrashKind(const SymbolConstraint& c) { return c.kind == 2 || c.kind == 3; }

float skipCost(const AlignmentCosts& costs, const SymbolConstraint& c) {
  if (c.kind == 0) return costs.skipCostSingle;
  if (c.kind == 3) return costs.skipCostOptional;
  return costs.matchCost;
}

float substitutionCost(AlignmentCosts& costs, const CTCHypoth& s, const SymbolConstraint& c) {
  if (isTrashKind(c)) return s.probability / static_cast<float>(costs.trashDivisor);
  const CTCHypoth& h = chooseHypothesis(costs, s, c);
  const bool nothing = std::fabs(h.probability - (-1.0f)) <= kEpsilon && h.label == UINT64_MAX;
  return nothing || !c.isAllowed(static_cast<uint64_t>(h.symbol)) ? costs.mismatchCost : costs.matchCost;
}

}  // namespace

const CTCHypoth& chooseHypothesis(AlignmentCosts& costs, const CTCHypoth& symbol, const SymbolConstraint& constraint) {
  if (isTrashKind(constraint)) {
    costs.scratch = symbol;
    costs.scratch.symbol = kTrash;
    costs.scratch.character = static_cast<char16_t>(kTrash);
    return costs.scratch;
  }
  if (constraint.isAllowed(static_cast<uint64_t>(symbol.symbol))) return symbol;
  for (const CTCHypoth& h : symbol.secondaryHypoth) {
    // Stopping at the first different probability relies on equally probable hypotheses standing
    // first in the list.
    if (std::fabs(h.probability - symbol.probability) > kEpsilon) break;
    if (constraint.isAllowed(static_cast<uint64_t>(h.symbol))) return h;
  }
  costs.scratch = nullHypothesis();
  return costs.scratch;
}

CTCHypoth alignmentPlaceholder(const SymbolConstraint& constraint) {
  CTCHypoth p;
  // A position allowing just "<" yields "<"; one allowing ten digits, or with an empty allowed
  // set, yields "?".
  const int64_t code = constraint.allowed.size() == 1 ? static_cast<int64_t>(*constraint.allowed.begin()) : '?';
  p.symbol = code;
  p.character = static_cast<char16_t>(code & 0xFFFF);
  p.label = UINT64_MAX;
  p.column = 0;
  p.position = 0.0f;
  p.probability = 1.0f;
  p.placeholder = true;
  return p;
}

float NeedlemanWulschAlg::alignSeqs(const CTCSequence& symbols, AlignmentCosts& costs,
                                    const std::vector<SymbolConstraint>& mask, CTCSequence& aligned) {
  lg::function_scope scope("NeedlemanWulschAlg::alignSeqs", lg::level::Debug);
  lg::function_scope_guard guard(scope);
  const size_t n = symbols.size(), m = mask.size();
  const size_t width = m + 1;
  std::vector<float> d((n + 1) * width);
  auto at = [&d, width](size_t i, size_t j) -> float& { return d[i * width + j]; };

  scope.log("cumSum calc begin");
  at(0, 0) = 0.0f;
  // With no symbols left, the remaining positions can only be skipped; the first column likewise
  // drops symbols when no positions are left.
  for (size_t j = 1; j <= m; ++j) at(0, j) = at(0, j - 1) + skipCost(costs, mask[j - 1]);
  for (size_t i = 1; i <= n; ++i) at(i, 0) = at(i - 1, 0) + (symbols[i - 1].probability + costs.deletionExtraCost);
  scope.log("cumSum calc end");

  // An expanded run repeats one constraint over many positions: the
  // substitution cost of a symbol is worked out once per run of equal
  // positions.
  std::vector<size_t> group(m);
  std::vector<size_t> representative;
  for (size_t j = 0; j < m; ++j) {
    // Kinds 2 and 3 may share a group because their substitution cost is the same. Their skip
    // costs differ, so skipCost is still asked for each position.
    const bool same = j > 0 && isTrashKind(mask[j]) == isTrashKind(mask[j - 1]) &&
                      mask[j].allowed == mask[j - 1].allowed && mask[j].forbidden == mask[j - 1].forbidden;
    if (!same) representative.push_back(j);
    group[j] = representative.size() - 1;
  }
  std::vector<float> substitutionRow(representative.size());

  scope.log("seq_aligned fill begin");
  for (size_t i = 1; i <= n; ++i) {
    const CTCHypoth& s = symbols[i - 1];
    const float deletion = s.probability + costs.deletionExtraCost;
    for (size_t g = 0; g < representative.size(); ++g)
      substitutionRow[g] = substitutionCost(costs, s, mask[representative[g]]);
    for (size_t j = 1; j <= m; ++j) {
      const SymbolConstraint& c = mask[j - 1];
      const float diagonal = substitutionRow[group[j - 1]] + at(i - 1, j - 1);
      const float up = deletion + at(i - 1, j);
      const float left = skipCost(costs, c) + at(i, j - 1);
      const float best = up <= left ? up : left;
      // With the default costs, a symbol at 0.9 against a single position that forbids it costs 5
      // as a mismatch, but 0.9 + 2 = 2.9 when dropped with the position skipped, so 2.9 is stored.
      at(i, j) = best < diagonal ? best : diagonal;
    }
  }

  std::vector<CTCHypoth> reversed;  // collected from the end
  reversed.reserve(n + m);
  size_t i = n, j = m;
  while (i > 0 || j > 0) {
    if (i > 0 && j > 0) {
      const CTCHypoth& s = symbols[i - 1];
      const SymbolConstraint& c = mask[j - 1];
      const float here = at(i, j);
      const float substitution = substitutionCost(costs, s, c);
      const float skip = skipCost(costs, c);
      // The comparisons are exact because each sum is rebuilt from the operands used in the fill.
      // On a tie the order of the branches decides: substitution, then dropping the symbol, then
      // skipping the position.
      if (here == at(i - 1, j - 1) && substitution == 0.0f) {
        reversed.push_back(chooseHypothesis(costs, s, c));
        --i;
        --j;
      } else if (here == substitution + at(i - 1, j - 1)) {
        // A costly substitution loses the recognised symbol: a placeholder stands in when the
        // position lists allowed codes, and nothing is written otherwise.
        if (substitution != 0.0f && !c.allowed.empty()) reversed.push_back(alignmentPlaceholder(c));
        --i;
        --j;
      } else if (here == (s.probability + costs.deletionExtraCost) + at(i - 1, j)) {
        --i;
      } else if (here == skip + at(i, j - 1)) {
        if (skip != 0.0f && !c.allowed.empty()) reversed.push_back(alignmentPlaceholder(c));
        --j;
      } else {
        // Only a cost that is not a number gets here: the symbol is dropped
        // so that the walk still ends.
        --i;
        --j;
      }
    } else if (j == 0) {
      --i;
    } else {
      const SymbolConstraint& c = mask[j - 1];
      // A position that costs nothing to skip, such as an empty run under the default costs,
      // leaves no placeholder.
      if (skipCost(costs, c) != 0.0f && !c.allowed.empty()) reversed.push_back(alignmentPlaceholder(c));
      --j;
    }
  }
  scope.log("seq_aligned fill end");

  scope.log("create vector from list begin");
  aligned.assign(std::make_move_iterator(reversed.rbegin()), std::make_move_iterator(reversed.rend()));
  scope.log("create vector from list end");
  return at(n, m);
}

}  // namespace imseg

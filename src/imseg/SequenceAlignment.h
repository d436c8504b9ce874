// Alignment of the recognised symbols of one line with one expanded mask
// alternative by a Needleman-Wunsch cost matrix: symbols that fit their
// position, placeholders where a position got none, nothing for symbols the
// mask has no room for.
#pragma once

#include <cstdint>
#include <vector>

#include "imseg/SymbolConstraint.h"
#include "imseg/TextLines.h"

namespace imseg {

// The costs of the mask alignment, and a scratch symbol it overwrites.
struct AlignmentCosts {
  CTCHypoth scratch;
  float matchCost = 0.0f;          // an allowed symbol; a run or trash run left empty
  float deletionExtraCost = 0.0f;  // added to a symbol's probability when it gets no position
  float skipCostSingle = 2.0f;     // a single-symbol position left empty
  float skipCostOptional = 0.1f;   // an optional trash position left empty
  float mismatchCost = 5.0f;       // a symbol its position does not allow
  int32_t trashDivisor = 3;        // a symbol on trash costs its probability divided by this
};

// The hypothesis to use for `symbol` at a position of `constraint`: a trash
// marker (a copy with code U+2020) for trash positions, the symbol when
// allowed, else its first equally probable secondary hypothesis that is
// allowed, else the null hypothesis. A marker or the null hypothesis lives
// in the costs' scratch symbol until that is written again.
const CTCHypoth& chooseHypothesis(AlignmentCosts& costs, const CTCHypoth& symbol, const SymbolConstraint& constraint);

// The symbol put where a position got no recognised symbol: the position's
// only allowed code point, else "?"; probability 1, no network class.
CTCHypoth alignmentPlaceholder(const SymbolConstraint& constraint);

class NeedlemanWulschAlg {
 public:
  // The total cost (lower is better); `aligned` receives the aligned
  // symbols in reading order.
  static float alignSeqs(const CTCSequence& symbols, AlignmentCosts& costs, const std::vector<SymbolConstraint>& mask,
                         CTCSequence& aligned);
};

}  // namespace imseg

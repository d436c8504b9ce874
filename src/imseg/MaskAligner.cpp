#include "imseg/MaskAligner.h"

#include <limits>
#include <string>

#include "common/log/function_scope.h"
#include "imseg/TextAlignment.h"

namespace imseg {
namespace {

namespace lg = common::log;

constexpr float kLargestCost = std::numeric_limits<float>::max();

}  // namespace

void Seq2MaskAligner::visit(RichTextLines& lines) {
  process(lines.lineSequences);
  const size_t n = std::min(lines.lineSequences.size(), lines.lineContexts.size());
  for (size_t i = 0; i < n; ++i) lines.lineContexts[i].writeOutputs(lines.lineSequences[i]);
}

void Seq2MaskAligner::process(std::vector<CTCSequence>& sequences) { alignLines(sequences); }

void Seq2MaskAligner::alignLines(std::vector<CTCSequence>& sequences) {
  lg::function_scope scope("Seq2MaskAligner::process", lg::level::Debug);
  lg::function_scope_guard guard(scope);
  AlignmentCosts costs;
  CTCSequence aligned;
  for (size_t i = 0; i < sequences.size(); ++i) {
    scope.log("process seq {}", i);
    CTCSequence& sequence = sequences[i];
    if (!sequence.empty()) {
      scope.log("parse mask begin");
      const std::vector<ConstraintList>& alternatives =
          i < m_maskInfo.lineConstraints.size() ? m_maskInfo.lineConstraints[i] : m_maskInfo.defaultAlternatives;
      scope.log("parse mask end, masks count {}", alternatives.size());
      float bestCost = kLargestCost;
      CTCSequence best;
      bool found = false;
      for (const ConstraintList& alternative : alternatives) {
        const std::vector<SymbolConstraint> expanded = expandMask(sequence, alternative);
        const float cost = NeedlemanWulschAlg::alignSeqs(sequence, costs, expanded, aligned);
        if (cost < bestCost) {  // a cost that is not a number never wins
          bestCost = cost;
          best.swap(aligned);
          found = true;
        }
      }
      if (found) sequence = std::move(best);
    }
    correctXOnMap(sequence);
  }
}

std::vector<SymbolConstraint> Seq2MaskAligner::expandMask(const CTCSequence& sequence,
                                                          const std::vector<SymbolConstraint>& alternative) {
  const size_t n = sequence.size();
  std::vector<SymbolConstraint> expanded;
  expanded.reserve(alternative.size() * (n + 1));
  for (const SymbolConstraint& c : alternative) {
    expanded.push_back(c);
    if (c.kind == 0 || c.kind == 3) continue;
    for (size_t k = 1; k < n; ++k) expanded.push_back(c);
    SymbolConstraint& last = expanded.back();
    if (last.kind == 1) {
      last.kind = 0;
    } else if (last.kind == 2) {
      last.kind = 3;
    }
  }
  return expanded;
}

void Seq2MaskAligner::correctXOnMap(CTCSequence& sequence) {
  lg::function_scope scope("Seq2MaskAligner::correctXOnMap", lg::level::Debug);
  lg::function_scope_guard guard(scope);
  const size_t n = sequence.size();
  if (n < 2) return;
  // The average step over neighbouring positioned symbols, measured before
  // anything is placed. Signed arithmetic: a column that goes back lowers the
  // step instead of wrapping it round to a huge one.
  int64_t stepSum = 0;
  int64_t pairs = 0;
  for (size_t k = 1; k < n; ++k) {
    if (sequence[k].column != 0 && sequence[k - 1].column != 0) {
      stepSum += static_cast<int64_t>(sequence[k].column) - static_cast<int64_t>(sequence[k - 1].column);
      ++pairs;
    }
  }
  const int64_t averageStep = pairs ? stepSum / pairs : 0;
  for (size_t k = 1; k < n; ++k) {
    CTCHypoth& s = sequence[k];
    if (!(s.placeholder && s.column == 0 && s.label == UINT64_MAX)) continue;
    const int64_t a = static_cast<int64_t>(sequence[k - 1].column);
    size_t next = k + 1;
    while (next < n && sequence[next].column == 0) ++next;
    int64_t column;
    if (next < n) {
      const int64_t b = static_cast<int64_t>(sequence[next].column);
      const int64_t places = static_cast<int64_t>(next - k);
      column = a + (b - a) / (places + 1);
    } else {
      column = a + averageStep;
    }
    s.column = static_cast<uint64_t>(std::max<int64_t>(column, 0));
  }
}

void Seq2MaskAlignerLineBreaksDoesNotMatter::process(std::vector<CTCSequence>& sequences) {
  std::vector<CTCSequence> united = uniteSeqs(sequences);
  alignLines(united);
  sequences = splitSeqs(united.front(), sequences);
}

std::vector<CTCSequence> Seq2MaskAlignerLineBreaksDoesNotMatter::uniteSeqs(const std::vector<CTCSequence>& sequences) {
  lg::function_scope scope("Seq2MaskAlignerLineBreaksDoesNotMatter::uniteSeqs", lg::level::Debug);
  lg::function_scope_guard guard(scope);
  std::vector<CTCSequence> out(1);
  size_t total = 0;
  for (const CTCSequence& s : sequences) total += s.size();
  out.front().reserve(total);
  for (const CTCSequence& s : sequences) out.front().insert(out.front().end(), s.begin(), s.end());
  return out;
}

std::vector<CTCSequence> Seq2MaskAlignerLineBreaksDoesNotMatter::splitSeqs(const CTCSequence& aligned,
                                                                           const std::vector<CTCSequence>& input) {
  std::vector<CTCSequence> out(input.size());
  CTCSequence unitedInput;
  for (const CTCSequence& s : input) unitedInput.insert(unitedInput.end(), s.begin(), s.end());
  const std::u16string from = unitsOf(unitedInput), to = unitsOf(aligned);
  if (from.empty() || to.empty()) return out;
  std::vector<int32_t> operations;
  alignTexts(from, to, operations);
  // Per symbol of the united input, the range of the aligned sequence it
  // gives.
  std::vector<std::pair<size_t, size_t>> ranges;
  ranges.reserve(operations.size());
  size_t t = 0;
  for (int32_t op : operations) {
    if (op == kAlignMatch || op == kAlignMismatch) {
      ranges.emplace_back(t, t + 1);
      t += 1;
    } else if (op == kAlignInsertion) {
      ranges.emplace_back(t, t);
    } else if (op == kAlignDeletion) {
      ranges.emplace_back(t, t + 2);
      t += 2;
    }
  }
  size_t first = 0;
  for (size_t line = 0; line < input.size(); ++line) {
    for (size_t k = first; k < first + input[line].size() && k < ranges.size(); ++k) {
      const size_t begin = std::min(ranges[k].first, aligned.size());
      const size_t end = std::min(ranges[k].second, aligned.size());
      out[line].insert(out[line].end(), aligned.begin() + static_cast<std::ptrdiff_t>(begin),
                       aligned.begin() + static_cast<std::ptrdiff_t>(end));
    }
    first += input[line].size();
  }
  return out;
}

}  // namespace imseg

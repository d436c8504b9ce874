/*
 * Cleans decoded lines with chains of small correctors, each of which edits one CTCSequence in
 * place and owns the next one. The Corrector constructor builds a chain per line mask; visit()
 * runs the chain with the line's index and then derives positions from columns. Sequences start as
 * frames, so blanks and repeats carry meaning: the bracket and blank-run correctors read the
 * blanks, and MergeRepeats(true) removes them for good. Order therefore matters, since a step that
 * needs blanks finds nothing to work on once they are gone.
 */
#include "imseg/Correctors.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "imseg/MaskNormalization.h"
#include "imseg/TuningParameters.h"

namespace imseg {
namespace {

constexpr int64_t kSpace = 32;

bool isBlank(const CTCHypoth& s) { return s.symbol == kNullSymbol; }

// A symbol the correctors make: no network class, no alternatives.
CTCHypoth madeSymbol(int64_t code, uint64_t column, float probability) {
  CTCHypoth s;
  s.character = static_cast<char16_t>(code & 0xFFFF);
  s.symbol = code;
  // UINT64_MAX marks a symbol that no class produced; DeleteFalseSpaces tests for it and leaves
  // such spaces alone.
  s.label = UINT64_MAX;
  s.column = column;
  s.probability = probability;
  return s;
}

float framesBetween(const CTCHypoth& a, const CTCHypoth& b) {
  // Columns are unsigned, so they become floats before the subtraction: 3 - 5 in uint64_t would
  // wrap to a huge distance instead of giving 2.
  return std::fabs(static_cast<float>(b.column) - static_cast<float>(a.column));
}

}  // namespace

void MergeRepeats::correct(CTCSequence& sequence) {
  // Compacted in place: the masks run this on every beam extension.
  size_t kept = 0;
  uint64_t previousLabel = 0;
  float previousProbability = 0.0f;
  for (size_t k = 0; k < sequence.size(); ++k) {
    CTCHypoth& s = sequence[k];
    const uint64_t label = s.label;
    const float probability = s.probability;
    if (!isBlank(s)) {
      // The comparison is with the frame before, dropped blanks included, not with the last symbol
      // kept. So A, A, blank, A gives two As: the blank's label separates the last one. The kept
      // == 0 test protects sequence[kept - 1] when only dropped blanks came before.
      if (k == 0 || previousLabel != label || kept == 0) {
        if (kept != k) sequence[kept] = std::move(s);
        ++kept;
      } else if (probability > previousProbability) {
        sequence[kept - 1] = std::move(s);
      }
    } else if (!m_dropBlanks) {
      if (kept != k) sequence[kept] = std::move(s);
      ++kept;
    }
    previousLabel = label;
    previousProbability = probability;
  }
  sequence.resize(kept);
}

void TwinSymbolsCorrector::correct(CTCSequence& sequence) {
  static const std::vector<std::pair<int64_t, int64_t>> kTwinSymbolPairs = {{40, 41}};
  auto findFirst = [&](int64_t code) {
    return std::find_if(sequence.begin(), sequence.end(), [code](const CTCHypoth& s) { return s.symbol == code; });
  };
  // The blank in [from, to) whose alternative `code` is the most probable
  // above 0.001; the earlier blank on equal probabilities.
  auto restore = [&](CTCSequence::iterator from, CTCSequence::iterator to, int64_t code) {
    CTCSequence::iterator best = sequence.end();
    float bestProbability = 0.001f;
    for (auto it = from; it != to; ++it) {
      if (!isBlank(*it)) continue;
      for (const CTCHypoth& alternative : it->secondaryHypoth) {
        if (alternative.symbol == code && alternative.probability > bestProbability) {
          bestProbability = alternative.probability;
          best = it;
        }
      }
    }
    if (best != sequence.end()) {
      best->symbol = code;
      best->character = static_cast<char16_t>(code & 0xFFFF);
    }
  };
  for (const auto& [open, close] : kTwinSymbolPairs) {
    auto a = findFirst(open);
    auto b = findFirst(close);
    // Acts when exactly one half is present. A closing bracket is sought after the lone opening
    // one, an opening bracket before the lone closing one, so the restored pair stands in reading
    // order.
    if (a != sequence.end() && b == sequence.end()) {
      restore(a, sequence.end(), close);
    } else if (b != sequence.end() && a == sequence.end()) {
      restore(sequence.begin(), b, open);
    }
  }
}

void DeleteSequentialSpaces::correct(CTCSequence& sequence) {
  if (sequence.size() < 2) return;
  auto isSpaceLike = [](int64_t code) { return code == 32 || code == 46 || code == 45; };
  size_t kept = 1;
  for (size_t k = 1; k < sequence.size(); ++k) {
    // The last kept symbol is the reference, so a run of any length leaves its first symbol:
    // "a...b" becomes "a.b". Different marks side by side, such as ".-", both stay.
    if (sequence[k].symbol == sequence[kept - 1].symbol && isSpaceLike(sequence[k].symbol)) continue;
    if (kept != k) sequence[kept] = std::move(sequence[k]);
    ++kept;
  }
  sequence.resize(kept);
}

void DeleteLastSpaces::correct(CTCSequence& sequence) {
  // A line of spaces alone ends up empty: the back loop stops at one symbol and the front loop
  // then takes it. A blank at an edge would stop either loop.
  if (sequence.empty()) return;
  while (sequence.size() > 1 && sequence.back().symbol == kSpace) sequence.pop_back();
  while (!sequence.empty() && sequence.front().symbol == kSpace) sequence.erase(sequence.begin());
}

void DeleteLowProbableSymbols::correct(CTCSequence& sequence) {
  sequence.erase(std::remove_if(sequence.begin(), sequence.end(),
                                [this](const CTCHypoth& s) {
                                  return s.symbol != kNullSymbol && s.symbol != kSpace && s.probability < m_lowProb;
                                }),
                 sequence.end());
}

void DeleteFalseSpaces::correct(CTCSequence& sequence) {
  if (sequence.size() == 1 && sequence.front().symbol == kSpace) {
    sequence.clear();
    return;
  }
  const size_t n = sequence.size();
  if (m_lcid != 1067 || n < 3) return;
  int64_t sum = 0;
  for (size_t i = 1; i < n; ++i)
    sum += static_cast<int64_t>(static_cast<int32_t>(sequence[i].column) - static_cast<int32_t>(sequence[i - 1].column));
  // The mean distance is fixed before any deletion, so removals do not shift the limit. Columns 0,
  // 10, 14, 18, 40 give 40 / 4 = 10 and, with a factor of 0.46, a limit of 4.6; a space at 14 lies
  // 4 from both neighbours and goes.
  const float step = static_cast<float>(sum) / static_cast<float>(n - 1);
  const float limit = step * m_gapFactor;
  for (size_t k = 1; k + 1 < sequence.size();) {
    const CTCHypoth& s = sequence[k];
    // Both sides must be narrow. The loop bounds leave out the first and last symbols, so k - 1
    // and k + 1 exist even as the sequence shrinks.
    if (s.symbol == kSpace && s.label != UINT64_MAX && framesBetween(s, sequence[k + 1]) <= limit &&
        framesBetween(sequence[k - 1], s) <= limit) {
      sequence.erase(sequence.begin() + static_cast<std::ptrdiff_t>(k));  // the next symbol is tested here again
    } else {
      ++k;
    }
  }
}

void DeleteFalseSymbolsAtEdges::correct(CTCSequence& sequence) {
  const size_t n = sequence.size();
  if (n < 5) return;
  // Measured without the two edge symbols, so a stray edge cannot widen the limits that judge it.
  const float step = framesBetween(sequence[1], sequence[n - 2]) / static_cast<float>(n - 2);
  const float hard = step * m_hardFactor;
  const float soft = step * m_softFactor;
  auto outlying = [&](const CTCHypoth& edge, const CTCHypoth& neighbour) {
    const float distance = framesBetween(edge, neighbour);
    // Beyond the hard limit an edge goes however probable it is; beyond the soft one it goes only
    // when it is also weak.
    return distance > hard || (edge.probability < m_probThreshold && distance > soft);
  };
  if (outlying(sequence[0], sequence[1])) sequence.erase(sequence.begin());
  // The size is read again after the possible erase. At least four symbols remain, so m - 2 is
  // valid.
  const size_t m = sequence.size();
  if (outlying(sequence[m - 1], sequence[m - 2])) sequence.pop_back();
}

float measureSymbolGaps(const CTCSequence& s) {
  const size_t n = s.size();
  if (n == 0) return 0.0f;
  std::vector<float> centres;
  float c = 0.0f;
  for (size_t k = 0; k + 1 < n; ++k) {
    if (isBlank(s[k])) continue;
    c += 1.0f;
    // A run ends where the next symbol differs. With one-frame runs each centre is k + 0.5: A,
    // blank, blank, B, blank, C gives 0.5, 3.5, 5.5 and the gaps 3 and 2.
    if (s[k].symbol == s[k + 1].symbol) continue;
    centres.push_back(c * 0.5f + static_cast<float>(k));
    c = 0.0f;
  }
  if (!isBlank(s[n - 1])) centres.push_back((c + 1.0f) * 0.5f + static_cast<float>(n - 1));
  // Zero tells ReplaceMultiNullBySpace that there is no spacing to go by, and it then adds no
  // spaces.
  if (centres.size() < 3) return 0.0f;
  std::vector<float> gaps;
  for (size_t k = 1; k < centres.size(); ++k) gaps.push_back(centres[k] - centres[k - 1]);
  std::sort(gaps.begin(), gaps.end());
  // With an even count this is the upper of the two middle gaps: 2 and 3 give 3.
  return gaps[gaps.size() / 2];
}

ReplaceMultiNullBySpace::ReplaceMultiNullBySpace(int32_t lcid, std::unique_ptr<ICorrector> next)
    : ReplaceMultiNullBySpace(lcid, getTuningParameter("m_sigmaCoeff", lcid), getTuningParameter("m_sigmaCoeff2", lcid),
                              std::move(next)) {}

void ReplaceMultiNullBySpace::correct(CTCSequence& sequence) {
  if (sequence.size() < 2) return;
  if (std::find(m_excludedLcids.begin(), m_excludedLcids.end(), m_lcid) != m_excludedLcids.end()) return;
  // Repeats must go so that they do not stretch the gaps, but blanks must stay because the loop
  // below counts them. Excluded languages have returned by now, with their repeats untouched.
  MergeRepeats(false).correct(sequence);
  const float m = measureSymbolGaps(sequence);
  if (m == 0.0f) return;
  // The whole part of the median gap plus at least one blank more. A gap of 3 with a coefficient
  // of 0.5 gives 3 + 1 = 4, so the fourth blank in a row becomes a space.
  const int64_t runLength =
      std::max<int64_t>(static_cast<int64_t>(std::trunc(m_sigmaCoeff * m)), 1) + static_cast<int64_t>(std::trunc(m));
  // A length of 1 would turn every blank between symbols into a space.
  if (runLength <= 1) return;
  auto first = std::find_if(sequence.begin(), sequence.end(), [](const CTCHypoth& s) { return !isBlank(s); });
  if (first == sequence.end()) return;
  // Counting runs from the first symbol to the last, so the blank margins of a line gain no
  // spaces.
  const size_t begin = static_cast<size_t>(first - sequence.begin());
  size_t end = sequence.size();  // one past the last symbol
  while (end > begin && isBlank(sequence[end - 1])) --end;
  size_t blanks = 0;
  for (size_t k = begin; k < end; ++k) {
    if (!isBlank(sequence[k])) {
      blanks = 0;
      continue;
    }
    // The count restarts after each space, so with a length of 4 a stretch of 8 blanks yields two
    // spaces; DeleteSequentialSpaces can shrink them to one once the blanks between are gone.
    if (++blanks == static_cast<size_t>(runLength)) {
      sequence[k] = madeSymbol(kSpace, sequence[k].column, 1.0f);
      blanks = 0;
    }
  }
}

void CorrectSparseFont::correct(CTCSequence& s) {
  const size_t n = s.size();
  if (n >= 5) {
    bool spaced = true;
    // Each odd index must hold a space: "A B C" becomes "ABC", while "A BC D" has C at index 3 and
    // goes on to the gap test.
    for (size_t k = 1; k < n; k += 2) spaced = spaced && s[k].symbol == kSpace;
    if (spaced) {
      s.erase(std::remove_if(s.begin(), s.end(), [](const CTCHypoth& h) { return h.symbol == kSpace; }), s.end());
      return;
    }
  }
  // Without property 27 the Corrector passes a threshold of 0, which leaves just the joining
  // above.
  if (m_threshold <= 0.0f || n < 2) return;
  std::vector<float> spaceGaps, letterGaps;
  int64_t last = 0;
  bool spaceSeen = false;
  for (size_t k = 1; k < n; ++k) {
    const CTCHypoth& p = s[k - 1];
    const CTCHypoth& q = s[k];
    if (isBlank(p)) continue;
    if (q.symbol == kSpace) {
      spaceSeen = true;
      continue;
    }
    if (p.symbol == q.symbol) continue;
    const auto d = static_cast<float>(static_cast<int64_t>(q.column) - last);
    // After a space, `last` still holds the column of the letter before it, so d spans the whole
    // distance between the two letters.
    if (spaceSeen) {
      spaceGaps.push_back(d);
      spaceSeen = false;
    } else {
      letterGaps.push_back(d);
    }
    last = static_cast<int64_t>(q.column);
  }
  // Without a letter gap there is nothing to compare the spaces with.
  if (spaceGaps.empty() || letterGaps.empty()) return;
  std::sort(letterGaps.begin(), letterGaps.end());
  float reference = letterGaps.front();
  size_t bestCount = 0;
  // Finds the most frequent letter gap in the sorted list, the smaller one on a tie: 4, 4, 5, 9
  // gives 4.
  for (size_t k = 0; k < letterGaps.size();) {
    size_t j = k + 1;
    while (j < letterGaps.size() && letterGaps[j] - letterGaps[j - 1] < 1.1920929e-7f) ++j;
    if (j - k > bestCount) {
      bestCount = j - k;
      reference = letterGaps[k];
    }
    k = j;
  }
  std::vector<bool> marked(spaceGaps.size(), false);
  bool any = false;
  for (size_t l = 0; l < spaceGaps.size(); ++l) {
    // With a reference of 4 and a threshold of 0.7, a gap of 5 gives 0.8 and loses its space,
    // while a gap of 10 gives 0.4 and keeps it. The zero test avoids a division by zero.
    if (spaceGaps[l] != 0.0f && reference / spaceGaps[l] > m_threshold) marked[l] = any = true;
  }
  if (!any) return;
  CTCSequence kept;
  size_t spaceIndex = 0;
  for (const CTCHypoth& h : s) {
    if (h.symbol == kSpace) {
      // A trailing space has no letter after it and so adds no gap; the bound check keeps such a
      // space.
      const bool drop = spaceIndex < marked.size() && marked[spaceIndex];
      ++spaceIndex;
      if (drop) continue;
    }
    kept.push_back(h);
  }
  s = std::move(kept);
}

void BankCardNumberForbidDigitsCorrector::correct(CTCSequence& sequence) {
  if (!sequence.empty() && sequence.front().symbol == 0x30) sequence.clear();
}

void BankCardLowProbCorrector::correct(CTCSequence& sequence) {
  if (sequence.empty()) return;
  float sum = 0.0f;
  for (const CTCHypoth& s : sequence) sum += s.probability;
  // Spaces count in the mean, made ones with probability 1. Symbols at 0.9, 0.8 and 0.4 average
  // 0.7, which passes a threshold of 0.4 but empties the line at 0.75.
  if (m_threshold > sum / static_cast<float>(sequence.size())) sequence.clear();
}

void ReplaceSymbolsNotFromCodepage::correct(CTCSequence& sequence) {
  if (m_lcid != 1068) return;
  for (CTCHypoth& s : sequence) {
    if (s.symbol == 0x04D8) s.symbol = 0x018F;
    else if (s.symbol == 0x04D9) s.symbol = 0x0259;
    else continue;
    // `character` holds the same code as a 16-bit unit, so the two fields have to change together.
    s.character = static_cast<char16_t>(s.symbol);
  }
}

void CorrectUrduSymbolsSequence::correct(CTCSequence& sequence) {
  // With a single symbol, front() and back() would be the same element and it would be written
  // twice.
  if (sequence.size() < 3) return;
  CTCSequence kept;
  kept.push_back(sequence.front());
  for (size_t k = 1; k + 1 < sequence.size(); ++k) {
    // Neighbours are read from the unchanged input, not from `kept`, so one removal cannot affect
    // the next test.
    if (sequence[k].symbol == 0x0650 && sequence[k - 1].symbol == 0x0627 && sequence[k + 1].symbol == 0x0628) continue;
    kept.push_back(sequence[k]);
  }
  kept.push_back(sequence.back());
  sequence = std::move(kept);
}

Corrector::Corrector(int32_t lcid, const std::vector<std::shared_ptr<IFieldMask>>& lineMasks,
                     const FieldProperties& properties) {
  m_defaultCorrector = std::make_shared<DeleteFalseSpaces>(lcid, 0.46f, std::make_unique<MergeRepeats>(true));
  for (const auto& mask : lineMasks) {
    const float sparseThreshold = properties.has(27) ? std::stof(properties.text(27)) : 0.0f;
    // Built from the inside out: each corrector takes the chain so far as its next. The
    // twin-symbol and blank-run correctors, which need blanks, therefore sit inside the
    // MergeRepeats that drops them; keep that nesting when adding a step.
    std::unique_ptr<ICorrector> chain = std::make_unique<TwinSymbolsCorrector>();
    chain = std::make_unique<ReplaceMultiNullBySpace>(lcid, std::move(chain));
    // A null mask counts as not strict. The strict chain leaves out the correctors that delete
    // symbols for low probability or for their distance at the edges.
    if (mask && mask->isStrict()) {
      chain = std::make_unique<MergeRepeats>(true, std::move(chain));
      chain = std::make_unique<DeleteSequentialSpaces>(std::move(chain));
      chain = std::make_unique<DeleteLastSpaces>(std::move(chain));
      chain = std::make_unique<LingvoCorrector>(lcid, std::move(chain));
      chain = std::make_unique<VocabCorrector>(VocabularyRecord{}, std::move(chain));
    } else {
      chain = std::make_unique<DeleteLowProbableSymbols>(getTuningParameter("m_lowProb", -1), lcid, std::move(chain));
      chain = std::make_unique<MergeRepeats>(true, std::move(chain));
      chain = std::make_unique<DeleteSequentialSpaces>(std::move(chain));
      chain = std::make_unique<DeleteLastSpaces>(std::move(chain));
      chain = std::make_unique<CorrectSparseFont>(sparseThreshold, std::move(chain));
      chain = std::make_unique<DeleteFalseSymbolsAtEdges>(6.0f, 0.9f, 12.0f, std::move(chain));
      chain = std::make_unique<LingvoCorrector>(lcid, std::move(chain));
      chain = std::make_unique<VocabCorrector>(VocabularyRecord{}, std::move(chain));
      chain = std::make_unique<DeleteFalseSpaces>(lcid, 0.46f, std::move(chain));
    }
    // With both properties set, both checks wrap the chain and the stricter 0.75 decides.
    if (properties.has(12)) chain = std::make_unique<BankCardLowProbCorrector>(0.4f, std::move(chain));
    if (properties.has(13)) chain = std::make_unique<BankCardLowProbCorrector>(0.75f, std::move(chain));
    if (lcid == 1068) {
      chain = std::make_unique<ReplaceSymbolsNotFromCodepage>(lcid, std::move(chain));
    } else if (lcid == 1056) {
      chain = std::make_unique<CorrectUrduSymbolsSequence>(std::move(chain));
    }
    m_lineCorrectors.push_back(std::shared_ptr<ICorrector>(std::move(chain)));
  }
}

void Corrector::visit(RichTextLines& lines) {
  for (size_t i = 0; i < lines.lineSequences.size(); ++i) {
    CTCSequence& sequence = lines.lineSequences[i];
    ICorrector& chain = i < m_lineCorrectors.size() ? *m_lineCorrectors[i] : *m_defaultCorrector;
    chain.apply(sequence);
    if (i < lines.lineContexts.size() && lines.lineContexts[i].m_level == 2)
      lines.lineContexts[i].writeSequence("seq2_afterLogicalCorrection.txt", sequence);
    const float scale = i < lines.lineScales.size() ? lines.lineScales[i] : 1.0f;
    // Set after the chain has run, because correctors can insert symbols that carry just a column.
    // Column 50 at a scale of 2.5 gives position 125.
    for (CTCHypoth& s : sequence) s.position = static_cast<float>(s.column) * scale;
  }
  // Nested results use the same chains, matched by their own line index.
  for (RichTextLines& nested : lines.ensembleResults) visit(nested);
}

}  // namespace imseg

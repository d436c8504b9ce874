#include "imseg/SequenceAlignment.h"

#include <edlib.h>
#include <gtest/gtest.h>

#include <cmath>

#include "CtcTestSupport.h"

namespace {

using imseg::CTCHypoth;
using imseg::CTCSequence;
using imseg::SymbolConstraint;
using imseg_test::symbolOf;

SymbolConstraint just(std::set<uint64_t> allowed, int32_t kind = 0) {
  return SymbolConstraint(std::move(allowed), {}, kind, -1);
}

CTCSequence symbolsOf(const std::u16string& text, float probability) {
  CTCSequence out;
  for (size_t k = 0; k < text.size(); ++k) out.push_back(symbolOf(text[k], 10 + 4 * k, probability, text[k]));
  return out;
}

std::u16string codesOf(const CTCSequence& sequence) {
  std::u16string out;
  for (const CTCHypoth& s : sequence) out += static_cast<char16_t>(s.symbol);
  return out;
}

TEST(SequenceAlignment, CostsAndAlignedSymbols) {
  const SymbolConstraint trash({}, {}, 2, -1);
  const SymbolConstraint trashMarked({0x2020}, {}, 2, -1);
  struct Case {
    const char* what;
    CTCSequence symbols;
    std::vector<SymbolConstraint> mask;
    float cost;
    std::u16string aligned;
  } cases[] = {
      {"no symbols: every skip, placeholders for single and optional positions",
       {},
       {just({'7'}), just({'7', '8'}), SymbolConstraint({'x'}, {}, 1, -1), just({'t'}, 3), just({}, 0)},
       2.0f + 2.0f + 0.0f + 0.1f + 2.0f,
       u"7?t"},
      {"no constraints: every deletion", symbolsOf(u"AB", 0.25f), {}, 0.5f, u""},
      {"a match", symbolsOf(u"AB", 0.5f), {just({'A'}), just({'B'})}, 0.0f, u"AB"},
      {"a refused symbol goes, its position gets its placeholder", symbolsOf(u"AX", 0.9f), {just({'A'}), just({'7'})},
       2.9f, u"A7"},
      {"trash of probability 0.6 costs 0.2 and goes", symbolsOf(u"A%", 0.6f), {just({'A'}), trash}, 0.2f, u"A"},
      {"trash with an allowed symbol leaves its placeholder", symbolsOf(u"%", 0.6f), {trashMarked}, 0.2f, u"\u2020"},
      {"trash of probability 0 comes out as the trash marker", symbolsOf(u"%", 0.0f), {trash}, 0.0f, u"\u2020"},
      {"an optional trash position left empty", symbolsOf(u"A", 0.5f), {just({'A'}), just({}, 3)}, 0.1f, u"A"},
      {"a symbol the mask has no room for", symbolsOf(u"AZB", 0.4f), {just({'A'}), just({'B'})}, 0.4f, u"AB"},
  };
  for (const Case& c : cases) {
    imseg::AlignmentCosts costs;
    CTCSequence aligned{symbolOf('q', 1)};  // replaced
    const float cost = imseg::NeedlemanWulschAlg::alignSeqs(c.symbols, costs, c.mask, aligned);
    EXPECT_NEAR(cost, c.cost, 1e-6) << c.what;
    EXPECT_EQ(codesOf(aligned), c.aligned) << c.what;
  }
}

TEST(SequenceAlignment, PlaceholdersHypothesesAndMarkers) {
  imseg::AlignmentCosts costs;
  CTCSequence aligned;
  // Left without a symbol: the only allowed digit, probability 1, no class,
  // marked as put in by the alignment.
  imseg::NeedlemanWulschAlg::alignSeqs({}, costs, {just({'7'})}, aligned);
  ASSERT_EQ(aligned.size(), 1u);
  EXPECT_EQ(aligned[0].symbol, '7');
  EXPECT_EQ(aligned[0].character, u'7');
  EXPECT_FLOAT_EQ(aligned[0].probability, 1.0f);
  EXPECT_EQ(aligned[0].label, UINT64_MAX);
  EXPECT_EQ(aligned[0].column, 0u);
  EXPECT_TRUE(aligned[0].placeholder);

  // A symbol its position refuses, with an allowed hypothesis of the same
  // probability: it costs nothing and the hypothesis is the one kept.
  CTCHypoth b = symbolOf('8', 12, 0.5f, 8);
  b.secondaryHypoth.push_back(symbolOf('B', 12, 0.5f, 66));
  const float cost = imseg::NeedlemanWulschAlg::alignSeqs({b}, costs, {just({'B'})}, aligned);
  EXPECT_FLOAT_EQ(cost, 0.0f);
  ASSERT_EQ(aligned.size(), 1u);
  EXPECT_EQ(aligned[0].symbol, 'B');
  EXPECT_FALSE(aligned[0].placeholder);

  // Trash of probability 0: a copy of the symbol coded U+2020.
  CTCHypoth t = symbolOf('%', 30, 0.0f, 5);
  t.secondaryHypoth.push_back(symbolOf('&', 30, 0.0f, 6));
  imseg::NeedlemanWulschAlg::alignSeqs({t}, costs, {SymbolConstraint({}, {}, 2, -1)}, aligned);
  ASSERT_EQ(aligned.size(), 1u);
  EXPECT_EQ(aligned[0].symbol, 0x2020);
  EXPECT_EQ(aligned[0].character, u'\u2020');
  EXPECT_EQ(aligned[0].column, 30u);
  EXPECT_EQ(aligned[0].label, 5u);
  EXPECT_EQ(aligned[0].secondaryHypoth.size(), 1u);
}

TEST(SequenceAlignment, HypothesisChoice) {
  CTCHypoth s = symbolOf('8', 3, 0.5f, 8);
  s.secondaryHypoth.push_back(symbolOf('x', 3, 0.5f, 1));
  s.secondaryHypoth.push_back(symbolOf('B', 3, 0.5f, 2));
  s.secondaryHypoth.push_back(symbolOf('C', 3, 0.4f, 3));
  struct Case {
    SymbolConstraint c;
    int64_t symbol;
    float probability;
  } cases[] = {
      {just({'8'}), '8', 0.5f},                        // the symbol itself
      {just({'B'}), 'B', 0.5f},                        // an equally probable hypothesis
      {just({'C'}), imseg::kNullSymbol, -1.0f},        // the walk stops at a less probable one
      {just({'Q'}), imseg::kNullSymbol, -1.0f},        // nothing fits
      {SymbolConstraint({}, {}, 3, -1), 0x2020, 0.5f},  // a trash position
  };
  for (const Case& c : cases) {
    imseg::AlignmentCosts costs;
    const CTCHypoth& h = imseg::chooseHypothesis(costs, s, c.c);
    EXPECT_EQ(h.symbol, c.symbol);
    EXPECT_FLOAT_EQ(h.probability, c.probability);
    if (c.symbol == imseg::kNullSymbol) {
      EXPECT_EQ(h.character, 0xFFFF);
      EXPECT_EQ(h.label, UINT64_MAX);
      EXPECT_TRUE(h.secondaryHypoth.empty());
    }
  }
}

TEST(SequenceAlignment, FreeDiagonalsAndSkippedPositions) {
  // "A" (probability 2) against a run of A and the single position B: the
  // free diagonal keeps A, the B position is left with its placeholder.
  imseg::AlignmentCosts costs;
  CTCSequence aligned;
  const float cost = imseg::NeedlemanWulschAlg::alignSeqs(symbolsOf(u"A", 2.0f), costs,
                                                          {just({'A'}, 1), just({'B'})}, aligned);
  EXPECT_FLOAT_EQ(cost, 2.0f);
  EXPECT_EQ(codesOf(aligned), u"AB");
  // Dropping the symbol and skipping the position (2 + 2) is cheaper than
  // the mismatch (5): the position keeps its placeholder only.
  const float c2 = imseg::NeedlemanWulschAlg::alignSeqs(symbolsOf(u"X", 2.0f), costs, {just({'B'})}, aligned);
  EXPECT_FLOAT_EQ(c2, 4.0f);
  EXPECT_EQ(codesOf(aligned), u"B");
  // A mismatch cheaper than both: the symbol gives way to the placeholder.
  costs.mismatchCost = 1.0f;
  const float c3 = imseg::NeedlemanWulschAlg::alignSeqs(symbolsOf(u"X", 0.5f), costs, {just({'B'})}, aligned);
  EXPECT_FLOAT_EQ(c3, 1.0f);
  ASSERT_EQ(codesOf(aligned), u"B");
  EXPECT_TRUE(aligned[0].placeholder);
}

TEST(SequenceAlignment, ProbabilitiesClampedDepthFirst) {
  CTCHypoth s = symbolOf('A', 0, 2.5f);
  CTCHypoth h = symbolOf('B', 0, 1.5f);
  h.secondaryHypoth.push_back(symbolOf('C', 0, 7.0f));
  s.secondaryHypoth.push_back(h);
  s.secondaryHypoth.push_back(symbolOf('D', 0, 0.25f));
  s.clampProbability();
  EXPECT_FLOAT_EQ(s.probability, 1.0f);
  EXPECT_FLOAT_EQ(s.secondaryHypoth.front().probability, 1.0f);
  EXPECT_FLOAT_EQ(s.secondaryHypoth.front().secondaryHypoth.front().probability, 1.0f);
  EXPECT_FLOAT_EQ(s.secondaryHypoth.back().probability, 0.25f);
}

// With probabilities 1 and unit costs the alignment is the edit distance:
// checked against edlib's.
TEST(SequenceAlignment, UnitCostsGiveEdlibsEditDistance) {
  const std::pair<std::string, std::string> pairs[] = {
      {"kitten", "sitting"}, {"flaw", "lawn"},          {"intention", "execution"}, {"", "abc"},
      {"abc", ""},           {"PASSPORT", "PASPORT"},   {"IVANOV", "IVANOVA"},      {"0123456789", "9876543210"},
      {"aaaa", "a"},         {"GUMBO", "GAMBOL"},       {"same", "same"},           {"MUSTERMANN<<ERIKA", "MUSTERMAN<ERIKA<"},
  };
  for (const auto& [a, b] : pairs) {
    CTCSequence seq;
    for (char ch : a) seq.push_back(symbolOf(ch, 1, 1.0f, static_cast<uint64_t>(ch)));
    std::vector<SymbolConstraint> mask;
    for (char ch : b) mask.push_back(just({static_cast<uint64_t>(ch)}));
    imseg::AlignmentCosts costs;
    costs.matchCost = 0.0f;
    costs.mismatchCost = 1.0f;
    costs.skipCostSingle = 1.0f;
    costs.deletionExtraCost = 0.0f;
    CTCSequence aligned;
    const float cost = imseg::NeedlemanWulschAlg::alignSeqs(seq, costs, mask, aligned);
    int expected;
    if (a.empty() || b.empty()) {
      expected = static_cast<int>(std::max(a.size(), b.size()));
    } else {
      EdlibAlignResult r = edlibAlign(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                      edlibNewAlignConfig(-1, EDLIB_MODE_NW, EDLIB_TASK_DISTANCE, nullptr, 0));
      ASSERT_EQ(r.status, EDLIB_STATUS_OK);
      expected = r.editDistance;
      edlibFreeAlignResult(r);
    }
    EXPECT_FLOAT_EQ(cost, static_cast<float>(expected)) << a << " / " << b;
    EXPECT_EQ(aligned.size(), b.size()) << a << " / " << b;  // one symbol or placeholder per position
  }
}

TEST(SequenceAlignment, CostsThatAreNotNumbersStillEnd) {
  imseg::AlignmentCosts costs;
  CTCSequence aligned;
  const float cost =
      imseg::NeedlemanWulschAlg::alignSeqs(symbolsOf(u"AB", std::nanf("")), costs, {just({'Q'}), just({'R'})}, aligned);
  EXPECT_TRUE(std::isnan(cost) || cost >= 0.0f);
}

}  // namespace

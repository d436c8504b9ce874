/*
 * Votes several recognition results of the same lines into one and checks text, probabilities,
 * labels and hypotheses of the outcome. The results go into ensembleResults of a RichTextLines,
 * visit() merges them line by line and appends the merged sequences to lineSequences, and the
 * tests read them back from there. Pairwise merging and the dropping of unlikely symbols are also
 * called directly, as static functions that need no RichTextLines.
 */
#include "imseg/ConfidenceVouter.h"

#include <gtest/gtest.h>

#include "CtcTestSupport.h"

namespace {

using imseg::CTCHypoth;
using imseg::CTCSequence;
using imseg::RichTextLines;
using imseg::SeqConfidenceVouter;
using imseg_test::symbolOf;

// A label of 0 means "use the code as the label", so a real label 0 cannot be asked for. Symbols
// share column 1, which leaves code, probability and label as the only differences between them.
CTCHypoth sym(char32_t code, float probability, uint64_t label = 0) {
  return symbolOf(code, 1, probability, label ? label : static_cast<uint64_t>(code));
}

// A result of one line per sequence given.
RichTextLines vouterResult(std::vector<CTCSequence> sequences, int32_t step = 0) {
  RichTextLines r;
  for (size_t k = 0; k < sequences.size(); ++k) r.lineRects.emplace_back(0, static_cast<int>(10 * k), 100, 10);
  r.lineSequences = std::move(sequences);
  // Counted from lineRects because the sequences parameter has just been moved from.
  r.lineSteps.assign(r.lineRects.size(), step);
  return r;
}

// The cast keeps the low 16 bits, so a null symbol 0x10FFFF left in a result shows up as 0xFFFF
// and fails the comparison instead of vanishing.
std::u16string vouterCodes(const CTCSequence& sequence) {
  std::u16string out;
  for (const CTCHypoth& s : sequence) out += static_cast<char16_t>(s.symbol);
  return out;
}

// Gives -1 when the code is absent, a value no probability takes. The first match is returned, so
// a duplicate entry stays hidden unless the size of secondaryHypoth is checked too.
float hypothesisProbability(const CTCHypoth& s, int64_t code) {
  for (const CTCHypoth& h : s.secondaryHypoth)
    if (h.symbol == code) return h.probability;
  return -1.0f;
}

// lineSequences starts empty here, so index 0 of the returned value is the first merged line.
RichTextLines voted(std::vector<RichTextLines> results) {
  RichTextLines lines;
  lines.ensembleResults = std::move(results);
  SeqConfidenceVouter().visit(lines);
  return lines;
}

TEST(ConfidenceVouter, AgreementsAddUpAndDisagreementsKeepTheLikelier) {
  struct Case {
    const char* what;
    std::vector<CTCSequence> variants;  // one line each
    std::u16string text;
    // Agreeing probabilities are summed without normalising, so 0.6 and 0.5 give 1.1. In the last
    // case the two readings of A make 0.4 + 0.5 = 0.9 and beat B, although its 0.7 is above either
    // of them alone.
    std::vector<float> probabilities;
  } cases[] = {
      {"agreeing 0.6 and 0.5", {{sym('A', 0.6f), sym('B', 0.6f)}, {sym('A', 0.5f), sym('B', 0.5f)}}, u"AB", {1.1f, 1.1f}},
      {"A 0.4 against B 0.7", {{sym('A', 0.4f)}, {sym('B', 0.7f)}}, u"B", {0.7f}},
      {"the newer result wins a tie", {{sym('A', 0.5f)}, {sym('B', 0.5f)}}, u"B", {0.5f}},
      {"the older result wins when likelier", {{sym('A', 0.8f)}, {sym('B', 0.5f)}}, u"A", {0.8f}},
      {"a symbol of one result keeps its probability", {{sym('A', 0.5f), sym('X', 0.3f)}, {sym('A', 0.5f)}},
       u"AX", {1.0f, 0.3f}},
      {"below 0.01 it goes", {{sym('A', 0.5f), sym('X', 0.005f)}, {sym('A', 0.5f)}}, u"A", {1.0f}},
      {"only null symbols", {{sym(0x10FFFF, 0.9f)}, {sym(0x10FFFF, 0.9f)}}, u"", {}},
      {"three results: ties favour the newest", {{sym('A', 0.5f)}, {sym('B', 0.5f)}, {sym('C', 0.5f)}}, u"C", {0.5f}},
      {"three results: two agreeing outvote one", {{sym('A', 0.4f)}, {sym('B', 0.7f)}, {sym('A', 0.5f)}}, u"A", {0.9f}},
  };
  for (const Case& c : cases) {
    std::vector<RichTextLines> results;
    // Each variant becomes a result of its own, oldest first; the order matters because ties go to
    // the newer result.
    for (const auto& v : c.variants) results.push_back(vouterResult({v}));
    const RichTextLines lines = voted(std::move(results));
    ASSERT_EQ(lines.lineSequences.size(), 1u) << c.what;
    const CTCSequence& out = lines.lineSequences[0];
    EXPECT_EQ(vouterCodes(out), c.text) << c.what;
    // Bounded by both sizes, so a wrong length is reported by the text check above and not by
    // reading past the end.
    for (size_t k = 0; k < out.size() && k < c.probabilities.size(); ++k)
      EXPECT_NEAR(out[k].probability, c.probabilities[k], 1e-6) << c.what << " " << k;
  }
}

TEST(ConfidenceVouter, TheLoserJoinsTheWinnersHypotheses) {
  CTCHypoth b = sym('B', 0.7f);
  // The winner already carries an A of 0.1, so the losing A must be added to that entry, 0.1 + 0.4
  // = 0.5, and not be listed a second time.
  b.secondaryHypoth.push_back(sym('A', 0.1f));
  const CTCSequence merged = SeqConfidenceVouter::mergeSequences({sym('A', 0.4f)}, {b});
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].symbol, 'B');
  EXPECT_FLOAT_EQ(merged[0].probability, 0.7f);
  EXPECT_FLOAT_EQ(hypothesisProbability(merged[0], 'A'), 0.5f);  // summed into the A it had
  EXPECT_EQ(merged[0].secondaryHypoth.size(), 1u);

  // Matches merge their hypotheses by code, most probable first.
  CTCHypoth x = sym('X', 0.5f), y = sym('X', 0.4f);
  // K is in both and sums to 0.1 + 0.1 = 0.2; H is in one and keeps 0.3, which puts it in front.
  x.secondaryHypoth.push_back(sym('K', 0.1f));
  y.secondaryHypoth.push_back(sym('H', 0.3f));
  y.secondaryHypoth.push_back(sym('K', 0.1f));
  const CTCSequence both = SeqConfidenceVouter::mergeSequences({x}, {y});
  ASSERT_EQ(both.size(), 1u);
  EXPECT_FLOAT_EQ(both[0].probability, 0.9f);
  ASSERT_EQ(both[0].secondaryHypoth.size(), 2u);
  EXPECT_EQ(both[0].secondaryHypoth.front().symbol, 'H');
  EXPECT_FLOAT_EQ(hypothesisProbability(both[0], 'K'), 0.2f);

  // An empty side gives the other.
  EXPECT_EQ(vouterCodes(SeqConfidenceVouter::mergeSequences({}, {sym('Q', 0.1f)})), u"Q");
  EXPECT_EQ(vouterCodes(SeqConfidenceVouter::mergeSequences({sym('Q', 0.1f)}, {})), u"Q");
}

TEST(ConfidenceVouter, HypothesesOfTheSameClassFoldIntoTheSymbol) {
  // "0" read with a look-alike "O" of the same class (0.3) and a "Q" of
  // another (0.6): the fold makes 0.2 + 0.3 = 0.5 < 0.6, so "Q" wins.
  CTCHypoth zero = sym('0', 0.2f, 5);
  zero.secondaryHypoth.push_back(sym('O', 0.3f, 5));
  zero.secondaryHypoth.push_back(sym('Q', 0.6f, 9));
  // Too weak to win, this symbol is here to make a second result, since folding does not happen
  // with one.
  CTCHypoth other = sym('7', 0.001f, 12);
  const RichTextLines lines = voted({vouterResult({{zero}}), vouterResult({{other}})});
  ASSERT_EQ(lines.lineSequences.size(), 1u);
  ASSERT_EQ(vouterCodes(lines.lineSequences[0]), u"Q");
  EXPECT_FLOAT_EQ(lines.lineSequences[0][0].probability, 0.6f);
  // The promoted hypothesis brings its own label along with its code and probability.
  EXPECT_EQ(lines.lineSequences[0][0].label, 9u);
  EXPECT_EQ(hypothesisProbability(lines.lineSequences[0][0], 'O'), -1.0f);  // folded away

  // With one result nothing is folded, chosen or dropped.
  const RichTextLines single = voted({vouterResult({{zero, sym(0x10FFFF, 0.9f), sym('X', 0.001f)}})});
  // X survives with 0.001, below the 0.01 that drops symbols after a vote of several results; the
  // null symbol is gone even so.
  EXPECT_EQ(vouterCodes(single.lineSequences[0]), u"0X");
  EXPECT_FLOAT_EQ(single.lineSequences[0][0].probability, 0.2f);
  EXPECT_EQ(single.lineSequences[0][0].secondaryHypoth.size(), 2u);
}

TEST(ConfidenceVouter, LinesAndSteps) {
  // No results: untouched.
  RichTextLines untouched;
  untouched.lineSequences.push_back({sym('Z', 0.5f)});
  untouched.lineSteps = {3};
  SeqConfidenceVouter().visit(untouched);
  EXPECT_EQ(untouched.lineSequences.size(), 1u);
  EXPECT_EQ(untouched.lineSteps, std::vector<int32_t>{3});

  // Two lines; the second result reads only the first; the steps are the
  // first result's; the merged lines are appended.
  RichTextLines lines;
  // A line that was there before the vote keeps index 0, so the merged lines are found at 1 and 2.
  lines.lineSequences.push_back({sym('Z', 0.5f)});
  lines.ensembleResults = {vouterResult({{sym('A', 0.5f)}, {sym('B', 0.5f)}}, 7), vouterResult({{sym('A', 0.25f)}}, 9)};
  SeqConfidenceVouter().visit(lines);
  ASSERT_EQ(lines.lineSequences.size(), 3u);
  EXPECT_EQ(vouterCodes(lines.lineSequences[1]), u"A");
  EXPECT_FLOAT_EQ(lines.lineSequences[1][0].probability, 0.75f);
  EXPECT_EQ(vouterCodes(lines.lineSequences[2]), u"B");
  // The steps cover the two merged lines only, although lineSequences holds three entries.
  EXPECT_EQ(lines.lineSteps, (std::vector<int32_t>{7, 7}));
  EXPECT_EQ(lines.ensembleResults.size(), 2u);  // the results stay

  // Compared in double precision: the float nearest 0.01 lies below it.
  CTCSequence q = {sym('A', 0.0099f), sym('B', 0.01f), sym('C', 0.011f)};
  SeqConfidenceVouter::dropUnlikely(q);
  EXPECT_EQ(vouterCodes(q), u"C");
}

}  // namespace

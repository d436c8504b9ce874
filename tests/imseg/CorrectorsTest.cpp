/*
 * Runs the correctors of recognised symbol sequences one by one on small hand-made lines, then
 * together through Corrector. A line is built with frames(), where "_" stands for the null symbol,
 * or symbol by symbol when columns and labels matter; apply() edits it in place and textOf() reads
 * it back. The last test checks how Corrector chooses a chain for each line from the mask's
 * strictness, the language id and the field properties, and what lines without a mask get.
 */
#include "imseg/Correctors.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "CtcTestSupport.h"
#include "imseg/TuningParameters.h"

namespace {

using imseg::CTCHypoth;
using imseg::CTCSequence;
using imseg::RichTextLines;
using imseg_test::frames;
using imseg_test::symbolOf;
using imseg_test::textOf;
using imseg_test::utf8;

// The key -1 holds the default: m_secondHypProbDivisor gives 10000 for it and for 1049 alike. An
// unknown name gives 0.0 and no error.
TEST(TuningParameters, ValuesByLanguageWithTheDefaultKey) {
  struct Case {
    const char* name;
    int32_t lcid;
    float value;
  } cases[] = {
      {"m_sigmaCoeff", 1067, 1.81f}, {"m_sigmaCoeff", 3079, 1.7f},   {"m_sigmaCoeff", 1033, 3.0f},
      {"m_sigmaCoeff2", 1067, 1.48f}, {"m_lowProb", 1032, 0.4f},      {"m_lowProb", 1049, 0.0f},
      {"m_secondHypProbDivisor", 1049, 10000.0f}, {"m_secondHypProbDivisor", -1, 10000.0f},
      {"minLanguageCharProb", 7, 0.034f}, {"no such name", -1, 0.0f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(imseg::getTuningParameter(c.name, c.lcid), c.value) << c.name << c.lcid;
}

TEST(MergeRepeats, RunsOfOneClassKeepTheirMostProbableFrame) {
  struct Case {
    std::u16string in;
    // Repeats have to be merged before the blanks are dropped: "A_A" must give "AA", because the
    // blank separates two real letters, while "AA" is one letter seen in two frames.
    bool dropBlanks;
    std::u16string out;
  } cases[] = {
      {u"A_A", true, u"AA"}, {u"AA", true, u"A"},       {u"A_A", false, u"A_A"},
      {u"__", true, u""},    {u"1--2", true, u"1-2"},   {u"_A__AB_", false, u"_A__AB_"},
  };
  for (const Case& c : cases) {
    CTCSequence s = frames(c.in);
    imseg::MergeRepeats(c.dropBlanks).apply(s);
    EXPECT_EQ(utf8(textOf(s)), utf8(c.out)) << utf8(c.in);
  }
  // 0.5, 0.4, 0.45: each frame is compared with the frame before it.
  CTCSequence s = frames(u"AAA");
  // The last frame replaces its neighbour since 0.45 > 0.4, so column 2 is kept although the first
  // frame has the highest value, 0.5.
  s[0].probability = 0.5f;
  s[1].probability = 0.4f;
  s[2].probability = 0.45f;
  imseg::MergeRepeats(true).apply(s);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].column, 2u);
}

TEST(SimpleCorrectors, SpacesRunsAndLowProbabilities) {
  struct Case {
    // Selects the corrector: "sequential" shortens runs of spaces, dots and hyphens but leaves
    // "aa" alone; "last" trims spaces at both ends of the line, not just the end.
    const char* name;
    std::u16string in;
    std::u16string out;
  } cases[] = {
      {"sequential", u"1--2", u"1-2"}, {"sequential", u"a  b..c", u"a b.c"}, {"sequential", u"aa", u"aa"},
      {"last", u"   ", u""},         {"last", u"  ab  ", u"ab"},          {"last", u"", u""},
  };
  for (const Case& c : cases) {
    CTCSequence s = frames(c.in);
    // The std::string makes this a comparison of text; == on two const char* would compare
    // addresses.
    if (std::string(c.name) == "sequential") imseg::DeleteSequentialSpaces().apply(s);
    else imseg::DeleteLastSpaces().apply(s);
    EXPECT_EQ(utf8(textOf(s)), utf8(c.out)) << c.name << " " << utf8(c.in);
  }
  CTCSequence s = frames(u"ab _c");
  // The letter b, the space and the blank all fall to 0.1, but only b may go: spaces and null
  // symbols are exempt from the limit.
  s[1].probability = 0.1f;
  s[2].probability = 0.1f;
  s[3].probability = 0.1f;
  // With a limit of 0.0 nothing is removed, so the same sequence can be used again below.
  imseg::DeleteLowProbableSymbols(0.0f, 0).apply(s);
  EXPECT_EQ(s.size(), 5u);
  imseg::DeleteLowProbableSymbols(0.4f, 1032).apply(s);
  EXPECT_EQ(utf8(textOf(s)), "a _c");
}

TEST(TwinSymbolsCorrector, RestoresTheMissingBracketFromABlank) {
  struct Case {
    std::u16string in;
    // Probability of the missing bracket as a hypothesis of the blank. 0.002 is enough to restore
    // it, 0.001 is not.
    float probability;
    std::u16string out;
  } cases[] = {
      {u"(ab_", 0.002f, u"(ab)"},
      {u"(ab_", 0.001f, u"(ab_"},
      {u"_ab)", 0.5f, u"(ab)"},
      {u"ab)_", 0.5f, u"ab)_"},  // the opening half is searched before ")" only
  };
  for (const Case& c : cases) {
    CTCSequence s = frames(c.in);
    // 40 is "(" and 41 is ")": a line without an opening bracket is offered that one, any other
    // line the closing one.
    const int64_t missing = c.in.find(u'(') == std::u16string::npos ? 40 : 41;
    for (CTCHypoth& h : s) {
      if (h.symbol == imseg::kNullSymbol) h.secondaryHypoth.push_back(symbolOf(missing, h.column, c.probability));
    }
    imseg::TwinSymbolsCorrector().apply(s);
    EXPECT_EQ(utf8(textOf(s)), utf8(c.out)) << utf8(c.in) << " " << c.probability;
  }
}

TEST(FalseSpacesAndEdges, OneSpaceLinesArmenianSpacesAndOutlyingEdges) {
  CTCSequence one = frames(u" ");
  // A line that is nothing but a space becomes empty, also in a language whose narrow spaces are
  // kept.
  imseg::DeleteFalseSpaces(1033, 0.46f).apply(one);
  EXPECT_TRUE(one.empty());

  // Symbols every 10 frames, a network space 2 frames from both neighbours.
  CTCSequence line;
  for (int k = 0; k < 4; ++k) line.push_back(symbolOf(u'A' + k, 10 * k, 0.9f, k));
  line.insert(line.begin() + 2, symbolOf(32, 12, 0.9f, 7));
  // After the insertion index 3 is C, so this must follow it. C moves from 20 to 14 and the space
  // at 12 lies 2 frames from B at 10 and 2 from C.
  line[3].column = 14;
  CTCSequence armenian = line;
  imseg::DeleteFalseSpaces(1067, 0.46f).apply(armenian);
  EXPECT_EQ(utf8(textOf(armenian)), "ABCD");
  CTCSequence other = line;
  // The same line in another language keeps its space, so the removal above depends on 1067.
  imseg::DeleteFalseSpaces(1033, 0.46f).apply(other);
  EXPECT_EQ(utf8(textOf(other)), "AB CD");
  CTCSequence made = line;
  made[2].label = UINT64_MAX;  // a space made by a corrector stays
  imseg::DeleteFalseSpaces(1067, 0.46f).apply(made);
  EXPECT_EQ(utf8(textOf(made)), "AB CD");

  struct Case {
    uint64_t firstColumn;
    float firstProbability;
    // With E at 200 the gap after D is 160 frames against 10 between B, C and D, and E is removed.
    uint64_t lastColumn;
    std::u16string out;
  } cases[] = {
      {10, 0.95f, 50, u"ABCDE"},  // no outlier: step 10
      {0, 0.95f, 50, u"ABCDE"},   // 20 frames, within 12 steps
      {0, 0.5f, 50, u"ABCDE"},    // improbable but only 2 steps away
      {0, 0.5f, 200, u"ABCD"},    // the last is 16 steps away
  };
  for (const Case& c : cases) {
    // Second to fourth symbols at 20, 30, 40: step = 20 / 3.
    CTCSequence s = {symbolOf('A', c.firstColumn, c.firstProbability), symbolOf('B', 20), symbolOf('C', 30),
                     symbolOf('D', 40), symbolOf('E', c.lastColumn)};
    imseg::DeleteFalseSymbolsAtEdges(6.0f, 0.9f, 12.0f).apply(s);
    EXPECT_EQ(utf8(textOf(s)), utf8(c.out)) << c.firstColumn << " " << c.lastColumn;
  }
  // The mirror case at the start: A lies 100 frames before B while the others are 3 apart, and its
  // probability is low, so it goes and E stays.
  CTCSequence far = {symbolOf('A', 0, 0.5f), symbolOf('B', 100), symbolOf('C', 103), symbolOf('D', 106),
                     symbolOf('E', 109)};
  imseg::DeleteFalseSymbolsAtEdges(6.0f, 0.9f, 12.0f).apply(far);
  EXPECT_EQ(utf8(textOf(far)), "BCDE");
}

// Symbols every `step` frames with the blank runs given between them.
CTCSequence spacedLine(const std::vector<int>& blankRuns) {
  // n blank runs give n + 1 letters. Blanks use up columns too, so {3, 3} puts the letters at 0, 4
  // and 8.
  CTCSequence s;
  uint64_t column = 0;
  for (size_t k = 0; k <= blankRuns.size(); ++k) {
    s.push_back(symbolOf(u'a' + static_cast<int>(k), column++, 0.9f, k));
    // The line ends with a letter; without this break the loop below would read past the end of
    // blankRuns.
    if (k == blankRuns.size()) break;
    for (int b = 0; b < blankRuns[k]; ++b) s.push_back(symbolOf(imseg::kNullSymbol, column++, 0.9f, 99));
  }
  return s;
}

TEST(ReplaceMultiNullBySpace, LongBlankRunsBecomeSpaces) {
  // Symbols every 4 frames: m = 4; L1 = 12 + 4 = 16 with 3.0, 6 + 4 = 10 with 1.7.
  EXPECT_FLOAT_EQ(imseg::measureSymbolGaps(spacedLine({3, 3, 3, 3})), 4.0f);
  // A single gap is too little to measure and gives 0.
  EXPECT_FLOAT_EQ(imseg::measureSymbolGaps(spacedLine({3})), 0.0f);
  struct Case {
    int32_t lcid;
    // Length of the run between c and d. At 1033 a run of 15 gives no space, 16 gives one and 32
    // two, one for each full 16; at 3079 the limit is 10.
    int run;
    std::u16string out;
  } cases[] = {
      {1033, 15, u"abc_defg"}, {1033, 16, u"abc defg"}, {1033, 32, u"abc  defg"},
      {3079, 9, u"abc_defg"},  {3079, 10, u"abc defg"}, {1041, 40, u"abc_defg"},
      {1042, 40, u"abc_defg"}, {2052, 40, u"abc_defg"}, {10000, 40, u"abc_defg"},
  };
  for (const Case& c : cases) {
    // The five runs of 3 around the tested one set the usual gap of 4 from which the limit is
    // worked out.
    CTCSequence s = spacedLine({3, 3, c.run, 3, 3, 3});
    imseg::ReplaceMultiNullBySpace corrector(c.lcid);
    corrector.apply(s);
    // Blanks left are collapsed to one mark for the comparison.
    std::u16string text;
    for (const CTCHypoth& h : s) {
      if (h.symbol != imseg::kNullSymbol) text += static_cast<char16_t>(h.symbol);
      else if (text.empty() || text.back() != u'_') text += u'_';
    }
    std::u16string joined;
    for (char16_t ch : text) {
      // Leaves letters and inserted spaces only, so the check does not depend on how many blanks
      // remain around them.
      if (ch != u'_') joined += ch;
    }
    const bool excluded = c.lcid == 1041 || c.lcid == 1042 || c.lcid == 2052 || c.lcid == 10000;
    if (excluded) {
      // For these languages the corrector must leave the line alone: even 40 blanks are neither
      // replaced nor removed, so the length equals that of a freshly built line.
      EXPECT_EQ(s.size(), spacedLine({3, 3, c.run, 3, 3, 3}).size()) << c.lcid;
    } else {
      // A case written with "_" expects no space at all, hence the plain letters.
      const std::u16string expected = c.out.find(u'_') == std::u16string::npos ? c.out : u"abcdefg";
      EXPECT_EQ(utf8(joined), utf8(expected)) << c.lcid << " " << c.run;
    }
  }
  // Fewer than three symbol runs: never a space.
  CTCSequence two = spacedLine({40});
  imseg::ReplaceMultiNullBySpace(1033).apply(two);
  for (const CTCHypoth& h : two) EXPECT_NE(h.symbol, 32);
}

TEST(CorrectSparseFont, LetterSpacedTextAndNarrowSpaces) {
  struct Case {
    std::u16string in;
    std::u16string out;
  } spaced[] = {{u"A B C D E", u"ABCDE"}, {u"A B ", u"A B "}, {u"AB C D E", u"AB C D E"}};
  for (const Case& c : spaced) {
    CTCSequence s = frames(c.in);
    // All spaces go only when each letter is set apart: in "AB C D E" the one pair without a space
    // is enough to keep the rest.
    imseg::CorrectSparseFont(0.0f).apply(s);
    EXPECT_EQ(utf8(textOf(s)), utf8(c.out)) << utf8(c.in);
  }
  // Letter gaps 2, 3, 3, 3 (r = 3); then a space and a gap of `gap`.
  for (auto [gap, kept] : {std::pair<uint64_t, bool>{3, false}, {6, true}}) {
    CTCSequence s = {symbolOf('a', 0, 0.9f, 1), symbolOf('b', 2, 0.9f, 2), symbolOf('c', 5, 0.9f, 3),
                     symbolOf('d', 8, 0.9f, 4), symbolOf('e', 11, 0.9f, 5), symbolOf(32, 12, 0.9f, 6),
                     symbolOf('f', 11 + gap, 0.9f, 7)};
    // With gap 3 the f is at 14, as far from e as the letters are from each other, so the space is
    // false and goes. With gap 6 it is at 17, twice that distance, and the space stays.
    imseg::CorrectSparseFont(0.7f).apply(s);
    EXPECT_EQ(utf8(textOf(s)), kept ? "abcde f" : "abcdef") << gap;
  }
}

TEST(ScriptAndCardCorrectors, CardLinesSchwasAndKasra) {
  CTCSequence card = frames(u"0123");
  // A leading 0 empties the whole line, not just the digit; in "1023" below the 0 comes second and
  // nothing changes.
  imseg::BankCardNumberForbidDigitsCorrector().apply(card);
  EXPECT_TRUE(card.empty());
  card = frames(u"1023");
  imseg::BankCardNumberForbidDigitsCorrector().apply(card);
  EXPECT_EQ(card.size(), 4u);

  // The frames share one probability, so it is also their mean. The limit itself passes: 0.75 is
  // kept, 0.74 empties the line.
  for (auto [mean, emptied] : {std::pair<float, bool>{0.74f, true}, {0.75f, false}}) {
    CTCSequence date = frames(u"1225", mean);
    imseg::BankCardLowProbCorrector(0.75f).apply(date);
    EXPECT_EQ(date.empty(), emptied) << mean;
  }

  for (auto [lcid, expected] : {std::pair<int32_t, char16_t>{1068, 0x018F}, {1049, 0x04D8}}) {
    CTCSequence s = frames(std::u16string{0x04D8, 0x04D9});
    // For 1068 the Cyrillic schwas U+04D8 and U+04D9 become the Latin U+018F and U+0259; for 1049
    // they stay.
    imseg::ReplaceSymbolsNotFromCodepage(lcid).apply(s);
    EXPECT_EQ(s[0].symbol, expected) << lcid;
    // symbol and character hold the same code and have to be changed together.
    EXPECT_EQ(s[0].character, expected) << lcid;
    EXPECT_EQ(s[1].symbol, lcid == 1068 ? 0x0259 : 0x04D9);
  }

  struct Case {
    std::u16string in;
    std::u16string out;
  } urdu[] = {
      {{0x0627, 0x0650, 0x0628}, {0x0627, 0x0628}},
      {{0x0650, 0x0627, 0x0628}, {0x0650, 0x0627, 0x0628}},
      {{0x0627, 0x0628, 0x0650}, {0x0627, 0x0628, 0x0650}},
      {{0x0627, 0x0650}, {0x0627, 0x0650}},
  };
  for (const Case& c : urdu) {
    CTCSequence s = frames(c.in);
    // U+0650 is removed only between two letters; at the start or the end of the line it stays.
    imseg::CorrectUrduSymbolsSequence().apply(s);
    EXPECT_EQ(textOf(s), c.out);
  }
}

// A mask whose strictness is chosen.
class StrictnessMask : public imseg::FieldMaskArbitrarySymbols {
 public:
  explicit StrictnessMask(bool strict) : m_strict(strict) {}
  bool isStrict() override { return m_strict; }

 private:
  bool m_strict;
};

TEST(CorrectorStage, ChainsByMaskLanguageAndProperties) {
  // "(" with later blanks, a low-probability symbol, letter-spaced text: the
  // strict chain restores the bracket and merges; the other chain also drops
  // the low symbol (Greek, 0.4) and joins spaced letters.
  auto run = [](bool strict, int32_t lcid, const imseg::FieldProperties& properties, CTCSequence s) {
    std::vector<std::shared_ptr<imseg::IFieldMask>> masks{std::make_shared<StrictnessMask>(strict)};
    imseg::Corrector corrector(lcid, masks, properties);
    RichTextLines lines;
    lines.lineSequences.push_back(std::move(s));
    // The scale turns columns into positions: the B of "A_B" is at column 2, and 2 * 2.5 gives the
    // 5.0 expected below.
    lines.lineScales = {2.5f};
    corrector.visit(lines);
    return lines.lineSequences[0];
  };
  CTCSequence spaced = frames(u"A B C D E");
  // The strict chain does not join letter-spaced text; the same input loses its spaces in the
  // other chain.
  EXPECT_EQ(utf8(textOf(run(true, 1033, {}, spaced))), "A B C D E");
  EXPECT_EQ(utf8(textOf(run(false, 1033, {}, spaced))), "ABCDE");

  CTCSequence low = frames(u"AABBCC");
  // Both frames of B are lowered, because merging keeps the more probable one and a single low
  // frame would not show in the result.
  low[2].probability = low[3].probability = 0.3f;
  EXPECT_EQ(utf8(textOf(run(false, 1032, {}, low))), "ABC");  // the chain reads the key -1: 0.0
  const CTCSequence positioned = run(true, 1033, {}, frames(u"A_B"));
  ASSERT_EQ(positioned.size(), 2u);
  EXPECT_FLOAT_EQ(positioned[1].position, 5.0f);

  imseg::FieldProperties cardDate;
  // Key 13 brings in the mean probability check: 0.74 empties the line and 0.75 keeps it, as with
  // BankCardLowProbCorrector above.
  cardDate.values[13] = "";
  EXPECT_TRUE(run(true, 1033, cardDate, frames(u"12", 0.74f)).empty());
  EXPECT_EQ(run(true, 1033, cardDate, frames(u"12", 0.75f)).size(), 2u);

  // The probability of 0.9 keeps the line above the 0.75 limit, which cardDate still applies, so
  // the schwa replacement can be seen.
  EXPECT_EQ(run(true, 1068, cardDate, frames(std::u16string{0x04D8}, 0.9f))[0].symbol, 0x018F);

  imseg::FieldProperties bad;
  // Property values are parsed in the constructor, so a bad one throws before any line is visited:
  // "wide" is no number, while "1e60" is one but exceeds the range of a float.
  bad.values[27] = "wide";
  std::vector<std::shared_ptr<imseg::IFieldMask>> masks{std::make_shared<StrictnessMask>(false)};
  EXPECT_THROW(imseg::Corrector(1033, masks, bad), std::invalid_argument);
  bad.values[27] = "1e60";
  EXPECT_THROW(imseg::Corrector(1033, masks, bad), std::out_of_range);

  // Lines past the chains get the default: repeats merged, a lone space gone.
  imseg::Corrector none(1033, {}, {});
  RichTextLines lines;
  // In the second line the two spaces first merge into one, which is then removed as the only
  // symbol left.
  lines.lineSequences = {frames(u"AA_B"), frames(u"  ")};
  RichTextLines nested;
  nested.lineSequences = {frames(u"CC")};
  // visit() also corrects the lines of the nested results, so "CC" becomes "C" there.
  lines.ensembleResults.push_back(nested);
  none.visit(lines);
  EXPECT_EQ(utf8(textOf(lines.lineSequences[0])), "AB");
  EXPECT_TRUE(lines.lineSequences[1].empty());
  EXPECT_EQ(utf8(textOf(lines.ensembleResults[0].lineSequences[0])), "C");
}

}  // namespace

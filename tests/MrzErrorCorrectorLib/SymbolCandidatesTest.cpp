// Look-alike widening, pruning, text probabilities and the odometer.
#include <gtest/gtest.h>

#include <algorithm>

#include "MrzErrorCorrectorLib/SymbolCandidates.h"

using namespace mrz_error_corrector;

namespace {

// Takes the list by value because the expansion works in place, so a test can pass a literal and
// compare the result.
SymbolCandidates expanded(SymbolCandidates list) {
  CandidateString::expandConfusables(list);
  return list;
}

// The symbols with a given probability, sorted (their order is free).
std::string symbolsAt(const SymbolCandidates& list, int32_t p) {
  std::string s;
  for (const auto& c : list)
    if (c.probability == p) s.push_back(c.symbol);
  std::sort(s.begin(), s.end());
  return s;
}

TEST(SymbolCandidatesTest, ExpandsByTheNarrowOrWideTable) {
  // Added look-alikes get the source's probability less 10. At 97 the letter O brings in two of
  // them, at 90 the wider table brings in four.
  const auto narrow = expanded({{'O', 97}});
  ASSERT_EQ(narrow.size(), 3u);
  EXPECT_EQ(narrow[0], (SymbolCandidate{'O', 97}));
  EXPECT_EQ(symbolsAt(narrow, 87), "0Q");

  const auto wide = expanded({{'O', 90}});
  ASSERT_EQ(wide.size(), 5u);
  EXPECT_EQ(symbolsAt(wide, 80), "0BDQ");

  // At 13 nothing is added, while 14 still yields alternatives at 4.
  EXPECT_EQ(expanded({{'1', 13}}), (SymbolCandidates{{'1', 13}}));
  const auto low = expanded({{'1', 14}});
  EXPECT_EQ(symbolsAt(low, 4), "IT");
}

TEST(SymbolCandidatesTest, RaisedAlternativeIsExpandedWithItsNewProbability) {
  // B is a look-alike of 8, so it rises from 20 to 60 - 10 = 50. Its own look-alikes then follow
  // at 40; with the old value they would have come in at 10.
  const auto list = expanded({{'8', 60}, {'B', 20}});
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0], (SymbolCandidate{'8', 60}));
  EXPECT_EQ(list[1], (SymbolCandidate{'B', 50}));
  EXPECT_EQ(symbolsAt(list, 40), "0O");
}

// The limit of 20 applies between neighbours: 90, 75, 60 falls by 15 each time and survives whole,
// though the ends lie 30 apart. D goes after a drop of 60, but O stays behind 0 after the same
// drop, and even at probability 0 unless the leader has 100.
TEST(SymbolCandidatesTest, PruneKeepsLookAlikesAcrossLargeDrops) {
  struct Case {
    SymbolCandidates in;
    size_t kept;
  } cases[] = {
      {{{'0', 90}, {'O', 30}}, 2},
      {{{'0', 90}, {'D', 30}}, 1},
      {{{'0', 99}, {'O', 0}}, 2},
      {{{'0', 100}, {'O', 0}}, 1},
      {{{'A', 90}, {'B', 75}, {'C', 60}}, 3},
  };
  for (const auto& c : cases) {
    CandidateString s(std::vector<SymbolCandidates>{c.in});
    s.prune(20);
    EXPECT_EQ(s[0].size(), c.kept) << c.in[0].symbol << c.in[1].symbol;
  }
  CandidateString empty(std::vector<SymbolCandidates>{{}});
  empty.prune(5);
  EXPECT_TRUE(empty[0].empty());
}

TEST(SymbolCandidatesTest, TextProbabilityAndBestText) {
  CandidateString s(std::vector<SymbolCandidates>{{{'A', 90}}, {{'B', 80}, {'8', 10}}});
  // The sum of the positions, 90 + 80. One character that is not among the candidates, or a
  // different length, makes the whole result 0.
  EXPECT_EQ(s.textProbability("AB"), 170);
  EXPECT_EQ(s.textProbability("A8"), 100);
  EXPECT_EQ(s.textProbability("AC"), 0);
  EXPECT_EQ(s.textProbability("A"), 0);
  EXPECT_EQ(CandidateString().textProbability(""), 0);
  EXPECT_EQ(s.bestText(), "AB");
  CandidateString holes(std::vector<SymbolCandidates>{{}, {{'X', 5}}});
  // A position without candidates yields a zero character, which keeps later positions aligned.
  // The explicit length 2 is needed because the literal would otherwise end at that character.
  EXPECT_EQ(holes.bestText(), std::string("\0X", 2));
  EXPECT_EQ(s.slice(1, 1).bestText(), "B");
  EXPECT_TRUE(s.slice(1, 0).empty());
  EXPECT_THROW(s.slice(1, 2), std::out_of_range);
  EXPECT_EQ(lookAlikeGroup('S'), "5S");
  EXPECT_EQ(lookAlikeGroup('X'), "");
}

TEST(SymbolCandidatesTest, OdometerTurnsTheLastPositionFastest) {
  CandidateCombinations odometer(
      CandidateString(std::vector<SymbolCandidates>{{{'A', 60}, {'B', 40}}, {{'C', 70}, {'D', 30}}}));
  double score = 0;
  EXPECT_EQ(odometer.current(score), "AC");
  EXPECT_EQ(score, 130);
  const std::pair<std::string, double> expected[] = {{"AD", 90}, {"BC", 110}, {"BD", 70}};
  for (const auto& [text, sum] : expected) {
    EXPECT_EQ(odometer.next(score), text);
    EXPECT_EQ(score, sum);
  }
  // At the end the odometer returns an empty text and leaves the score at its last value, so
  // callers must test the text.
  EXPECT_EQ(odometer.next(score), "");
  EXPECT_EQ(score, 70);
  odometer.reset();
  EXPECT_EQ(odometer.current(score), "AC");
}

}  // namespace

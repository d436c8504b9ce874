/*
 * Exercises the way from a text line's class scores to its text, bottom up: masks that say which
 * code point may come next, the table from classes to code points, softmax, the beam search, and
 * the alternatives attached to a decoded symbol. Decoding takes a score matrix with a row per
 * frame and a column per class, the blank in the last column. A decoded line holds one symbol per
 * frame, blanks included, so its text is compared after repeats are merged. Masks carry state that
 * both setSequence and isComplete move, so the order of calls inside a test matters.
 */
#include "imseg/CtcDecoding.h"

#include <gtest/gtest.h>

#include <random>

#include "CtcTestSupport.h"

namespace {

using imseg::CTCHypoth;
using imseg::CTCSequence;
using imseg::SymbolConstraint;
using imseg_test::symbolOf;
using imseg_test::textOf;
using imseg_test::utf8;

SymbolConstraint decodingOnly(std::set<uint64_t> codes) { return SymbolConstraint(std::move(codes), {}, 0, -1); }

// Rows of probabilities (or logits) as a float matrix.
cv::Mat matrix(const std::vector<std::vector<float>>& rows) {
  // The width comes from the first row, so at least one row is needed and the rest must be as
  // long: a shorter one would leave elements unset, because cv::Mat does not clear its memory.
  cv::Mat m(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()), CV_32FC1);
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size(); ++c) m.at<float>(static_cast<int>(r), static_cast<int>(c)) = rows[r][c];
  return m;
}

// Taken by value because the merge edits the sequence in place; the caller's per-frame symbols
// stay as decoded.
std::u16string mergedText(CTCSequence s) {
  imseg::MergeRepeats(true).apply(s);
  return textOf(s);
}

TEST(FieldMasks, ConstrainedArbitraryAndEither) {
  auto mask = std::make_shared<imseg::FieldMaskConstrained>(
      std::vector<SymbolConstraint>{decodingOnly({'A'}), decodingOnly({'1', '2'})});
  EXPECT_EQ(mask->level(), 3u);
  EXPECT_TRUE(mask->isStrict());
  // An empty prefix puts the mask at its first position, where 'A' and the blank may follow but
  // not a digit of the second position.
  mask->setSequence({});
  EXPECT_TRUE(mask->isSymbolAllowed('A'));
  EXPECT_FALSE(mask->isSymbolAllowed('1'));
  EXPECT_TRUE(mask->isSymbolAllowed(imseg::kNullSymbol));
  mask->setSequence(imseg_test::frames(u"AA_"));  // merged: "A"
  EXPECT_TRUE(mask->isSymbolAllowed('2'));
  EXPECT_FALSE(mask->isSymbolAllowed('A'));
  EXPECT_TRUE(mask->isComplete(imseg_test::frames(u"A_2")));
  // '1' was a legal second symbol after "AA_". It is refused now because isComplete has moved the
  // mask on to "A_2", which fills both positions.
  EXPECT_FALSE(mask->isSymbolAllowed('1'));  // past the last position
  EXPECT_FALSE(mask->isComplete(imseg_test::frames(u"A")));
  EXPECT_FALSE(mask->isComplete(imseg_test::frames(u"B2")));
  // "B2" breaks the first position, and that state refuses even the blank, which the empty prefix
  // accepted.
  EXPECT_FALSE(mask->isSymbolAllowed(imseg::kNullSymbol));  // violated

  imseg::FieldMaskArbitrarySymbols any;
  EXPECT_EQ(any.level(), 1u);
  EXPECT_FALSE(any.isConstrained());
  EXPECT_TRUE(any.isComplete(imseg_test::frames(u"xyz")));

  auto digits = std::make_shared<imseg::FieldMaskConstrained>(std::vector<SymbolConstraint>{decodingOnly({'7'})});
  // Shares the mask that "B2" has just left in its violated state. 'A' is accepted below because
  // setSequence on the combination also resets its parts.
  imseg::FieldMaskLogicalOr either(mask, digits);
  either.setSequence({});
  EXPECT_TRUE(either.isSymbolAllowed('7'));
  EXPECT_TRUE(either.isSymbolAllowed('A'));
  EXPECT_FALSE(either.isSymbolAllowed('1'));
  EXPECT_TRUE(either.isComplete(imseg_test::frames(u"7")));
  EXPECT_TRUE(either.isComplete(imseg_test::frames(u"A1")));
  // Neither part accepts "71" by itself: the single-digit mask has no second position and the
  // other must start with 'A'. Positions of the two parts are not mixed.
  EXPECT_FALSE(either.isComplete(imseg_test::frames(u"71")));
  EXPECT_EQ(either.level(), 3u);
  EXPECT_TRUE(either.isStrict());
}

TEST(ClassCodes, OwnCodeThenAllowedLookAlikes) {
  const std::vector<int32_t> alphabet{'A', 'B', 'Z', 0x10FFFF};
  // The result has one entry per alphabet code, in alphabet order. 'A' keeps its own code first
  // and gains the allowed 1040, while 'Z', which has no allowed code, becomes a lone -1.
  const auto codes = imseg::buildClassCodes(alphabet, {'A', 1040, 'B'});
  ASSERT_EQ(codes.size(), 4u);
  EXPECT_EQ(codes[0], (std::vector<int64_t>{'A', 1040}));
  EXPECT_EQ(codes[1], (std::vector<int64_t>{'B'}));
  EXPECT_EQ(codes[2], (std::vector<int64_t>{-1}));
  EXPECT_EQ(codes[3], (std::vector<int64_t>{-1}));
  // When a class's own code is not allowed, an allowed look-alike stands alone in its entry.
  EXPECT_EQ(imseg::buildClassCodes({'O'}, {'0'})[0], (std::vector<int64_t>{'0'}));
}

TEST(ClassCodes, ADisabledLetterHandsItsScoresToItsDigit) {
  // Classes I, 1, x, blank; "I" may not stand anywhere, "1" takes its scores.
  const std::vector<int32_t> alphabet{'I', '1', 'x'};
  const auto codes = imseg::buildClassCodes(alphabet, {'1', 'x'});
  // Row 0 has I = 5 and 1 = 1, so '1' rises to 5; row 1 has I = 0 and 1 = 3, so '1' keeps 3. The
  // emptied "I" column gets -2 in both rows, the minimum of the whole matrix, since row 1's own
  // minimum is 0.
  cv::Mat scores = matrix({{5.0f, 1.0f, 0.0f, -2.0f}, {0.0f, 3.0f, 4.0f, 1.0f}});
  imseg::restrictScores(codes, scores, alphabet);
  EXPECT_FLOAT_EQ(scores.at<float>(0, 0), -2.0f);
  EXPECT_FLOAT_EQ(scores.at<float>(1, 0), -2.0f);
  EXPECT_FLOAT_EQ(scores.at<float>(0, 1), 5.0f);
  EXPECT_FLOAT_EQ(scores.at<float>(1, 1), 3.0f);
  EXPECT_FLOAT_EQ(scores.at<float>(1, 2), 4.0f);
  EXPECT_FLOAT_EQ(scores.at<float>(0, 3), -2.0f);  // the blank column is never disabled
}

TEST(Softmax, RowsSumToOneAndKeepTheirOrder) {
  cv::Mat p = imseg::softmaxRows(matrix({{1000.0f, 999.0f, 0.0f}, {0.0f, 0.0f, 0.0f}}));
  // exp(1000) overflows even a double, so the result has to come from differences within the row:
  // 1 / (1 + e^-1) is about 0.731.
  EXPECT_NEAR(p.at<float>(0, 0), 1.0f / (1.0f + std::exp(-1.0f)), 1e-6);
  EXPECT_FLOAT_EQ(p.at<float>(0, 2), 0.0f);  // underflows to 0
  EXPECT_NEAR(p.at<float>(1, 1), 1.0f / 3.0f, 1e-7);
}

// Textbook best-path decoding: per-frame arg-max, repeats merged, blanks
// (the last class) dropped.
std::u16string bestPath(const cv::Mat& logits, const std::vector<int32_t>& alphabet) {
  std::u16string text;
  int previous = -1;
  for (int t = 0; t < logits.rows; ++t) {
    const float* row = logits.ptr<float>(t);
    // max_element returns the first of equal values, so a tie goes to the lower class, the same
    // rule the beam search is held to below.
    const int best = static_cast<int>(std::max_element(row, row + logits.cols) - row);
    if (best != previous && best < static_cast<int>(alphabet.size())) text += static_cast<char16_t>(alphabet[best]);
    // Blanks are remembered too. With class 0 as 'A', the frames "A_A" read "AA", while "AA"
    // without a blank reads "A".
    previous = best;
  }
  return text;
}

TEST(DecodeLine, ArbitraryMaskIsTextbookBestPath) {
  // A fixed seed repeats the same trials. The standard fixes the output of mt19937 but not that of
  // normal_distribution, so a failing trial number carries over only between runs on the same
  // standard library.
  std::mt19937 random(20261228);
  std::normal_distribution<float> normal(0.0f, 3.0f);
  const std::vector<int32_t> alphabet{'1', '2', '3', '4', '5', '6', '7', '8', '9', '#', '<', '-'};
  const std::set<int64_t> allowed(alphabet.begin(), alphabet.end());
  imseg::DecodingParameters parameters{10000.0f, alphabet};
  for (int trial = 0; trial < 200; ++trial) {
    // Gives 1 to 120 frames; the added 1 avoids a matrix without rows.
    const int frames = 1 + static_cast<int>(random() % 120);
    cv::Mat logits(frames, static_cast<int>(alphabet.size()) + 1, CV_32FC1);
    // The last column, the blank, is raised by 2 so that it wins often enough to separate repeated
    // symbols.
    for (int t = 0; t < frames; ++t)
      for (int c = 0; c < logits.cols; ++c) logits.at<float>(t, c) = normal(random) + (c + 1 == logits.cols ? 2.0f : 0.0f);
    CTCSequence sequence;
    imseg::decodeLine(parameters, sequence, allowed, std::make_shared<imseg::FieldMaskArbitrarySymbols>(), logits);
    ASSERT_EQ(sequence.size(), static_cast<size_t>(frames));
    ASSERT_EQ(utf8(mergedText(sequence)), utf8(bestPath(logits, alphabet))) << "trial " << trial;
  }
}

TEST(BeamSearch, TiesRepeatsDuplicateTextsAndScores) {
  const imseg::ClassCodes codes{{'A'}, {'B'}};  // class 2 is the blank
  // Arbitrary mask: one path, the lower class on equal probabilities.
  imseg::CTCBeamSearch greedy(std::make_shared<imseg::FieldMaskArbitrarySymbols>(), 1);
  const float tie[] = {0.4f, 0.4f, 0.2f};
  greedy.step(tie, 3, codes, 0);
  ASSERT_EQ(greedy.beam.size(), 1u);
  EXPECT_EQ(greedy.beam[0]->hypoth->symbol, 'A');

  // A repeat of the previous code point passes a mask that refuses it.
  auto oneA = std::make_shared<imseg::FieldMaskConstrained>(std::vector<SymbolConstraint>{decodingOnly({'A'})});
  imseg::CTCBeamSearch constrained(oneA, 2);
  // Columns are A, B, blank. The first step refuses B and leaves "A" (0.5) and "_" (0.2). The
  // second gives "AA" 0.25, "A_" 0.1, "_A" 0.1 and "__" 0.04. 'A' is past the mask's only position
  // by then, but a repeat adds nothing to the merged text.
  const float row[] = {0.5f, 0.3f, 0.2f};
  constrained.step(row, 3, codes, 0);
  constrained.step(row, 3, codes, 1);
  std::set<std::u16string> paths;
  for (const auto& node : constrained.beam) paths.insert(textOf(imseg::pathToSymbols(node)));
  EXPECT_TRUE(paths.count(u"AA"));
  EXPECT_FALSE(paths.count(u"AB"));
  EXPECT_FALSE(paths.count(u"B_"));
  // "A_" and "_A" read the same text: only the higher-scoring one stays.
  size_t singleA = paths.count(u"A_") + paths.count(u"_A");
  EXPECT_EQ(singleA, 0u);  // "AA" (0.25) outscores both (0.1) and reads "A" too

  // A probability of 0 scores as the smallest positive float, never as 1.
  EXPECT_LT(imseg::pathScoreOf(0.0f), imseg::pathScoreOf(std::numeric_limits<float>::min()));
  // Negative input is clamped to the same floor as 0. That floor lies below numeric_limits::min(),
  // which is the smallest normal float and not the smallest positive one.
  EXPECT_FLOAT_EQ(imseg::pathScoreOf(-1.0f), imseg::pathScoreOf(0.0f));
  auto anything =
      std::make_shared<imseg::FieldMaskConstrained>(std::vector<SymbolConstraint>{decodingOnly({'A', 'B'})});
  imseg::CTCBeamSearch underflow(anything, 1);
  const float withZero[] = {0.0f, 0.5f, 0.5f};
  underflow.step(withZero, 3, codes, 0);
  // The 1 given to the constructor does not cut this beam to one node: all three classes stay,
  // best first, and the class with probability 0 comes last.
  ASSERT_EQ(underflow.beam.size(), 3u);
  EXPECT_NE(underflow.beam[0]->hypoth->symbol, 'A');
  EXPECT_EQ(underflow.beam[2]->hypoth->symbol, 'A');

  // A best score of exactly 0 (probability 1) prunes every negative score.
  std::vector<std::shared_ptr<imseg::CTCBeamNode>> nodes;
  // The best score is in the middle, so prune cannot take the first node for the best. The score
  // also shifts the code (-5, 0, -1), which keeps the three symbols distinct.
  for (float score : {-0.5f, 0.0f, -0.1f}) {
    auto node = std::make_shared<imseg::CTCBeamNode>();
    node->hypoth = std::make_shared<CTCHypoth>(symbolOf('A' + static_cast<int>(score * 10), 0));
    node->score = score;
    nodes.push_back(node);
  }
  underflow.prune(nodes);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_FLOAT_EQ(nodes[0]->score, 0.0f);
}

TEST(DecodeLine, ConstrainedSearchAndItsFallback) {
  const std::vector<int32_t> alphabet{'O', '0', 'B', '8'};
  const std::set<int64_t> allowed{'O', '0', 'B', '8'};
  imseg::DecodingParameters parameters{10000.0f, alphabet};
  // The greedy path reads "OB"; the mask wants two digits.
  cv::Mat logits = matrix({{3.0f, 2.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f, 3.0f},
                           {0.0f, 0.0f, 3.0f, 2.5f, 0.0f}});
  // In frame 0 'O' (3) beats '0' (2), and in frame 2 'B' (3) beats '8' (2.5). The mask refuses
  // both letters, so the runner-up of each frame is taken and the text is "08".
  auto twoDigits = std::make_shared<imseg::FieldMaskConstrained>(
      std::vector<SymbolConstraint>{decodingOnly({'0', '8'}), decodingOnly({'0', '8'})});
  CTCSequence sequence;
  imseg::decodeLine(parameters, sequence, allowed, twoDigits, logits);
  EXPECT_EQ(utf8(mergedText(sequence)), "08");
  // Three digits cannot be read from two frames: the greedy path stays.
  logits = matrix({{3.0f, 2.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 3.0f, 2.5f, 0.0f}});
  auto threeDigits = std::make_shared<imseg::FieldMaskConstrained>(
      std::vector<SymbolConstraint>{decodingOnly({'0', '8'}), decodingOnly({'0', '8'}), decodingOnly({'0', '8'})});
  // The constrained search still returns a path although the mask cannot be completed, so an empty
  // result is not what triggers the fallback.
  EXPECT_FALSE(imseg::decodeConstrained(threeDigits, logits, imseg::softmaxRows(logits),
                                        imseg::buildClassCodes(alphabet, allowed))
                   .empty());
  // The sequence still holds "08" from the first call; reading "OB" shows that it is replaced and
  // not appended to.
  imseg::decodeLine(parameters, sequence, allowed, threeDigits, logits);
  EXPECT_EQ(utf8(mergedText(sequence)), "OB");
}

TEST(Alternatives, SecondHypothesesAboveTheDivisorAndLookAlikes) {
  const imseg::ClassCodes codes{{'A'}, {'B'}, {'C'}};
  // With a symbol probability of 0.6 and a divisor of 10000 the lower bound is 0.00006, so 0.0001
  // is added and 0.00005 is not. A value equal to the symbol's own 0.6 still counts, but 0.7 lies
  // above it and is left out.
  struct Case {
    float other;
    bool added;
  } cases[] = {{0.0001f, true}, {0.00005f, false}, {0.6f, true}, {0.7f, false}};
  for (const Case& c : cases) {
    CTCHypoth s = symbolOf('A', 0, 0.6f, 0);
    const float row[] = {0.6f, c.other, 0.0f, 0.0f};
    imseg::addSecondHypotheses(10000.0f, row, 4, codes, s);
    EXPECT_EQ(s.secondaryHypoth.size(), c.added ? 1u : 0u) << c.other;
  }
  // Look-alike copies carry the symbol's probability and come first.
  CTCHypoth s = symbolOf('A', 3, 0.6f, 0);
  // Group order: Greek Alpha, then Cyrillic A, each only when allowed.
  imseg::addLookAlikeAlternatives({'A', 913, 1040}, s);
  ASSERT_EQ(s.secondaryHypoth.size(), 2u);
  EXPECT_EQ(s.secondaryHypoth.front().symbol, 913);
  EXPECT_EQ(s.secondaryHypoth.back().symbol, 1040);
  s.secondaryHypoth.clear();
  imseg::addLookAlikeAlternatives({'A', 1040}, s);
  // This call comes after the look-alikes and appends behind them, which gives 1040, 'B', 'C'. The
  // symbol's own class 0 and the blank in the last column are not listed.
  const float row[] = {0.6f, 0.6f, 0.3f, 0.0f};
  imseg::addSecondHypotheses(10000.0f, row, 4, codes, s);
  ASSERT_EQ(s.secondaryHypoth.size(), 3u);
  auto it = s.secondaryHypoth.begin();
  EXPECT_EQ(it->symbol, 1040);
  EXPECT_EQ(it->character, 1040);
  EXPECT_FLOAT_EQ(it->probability, 0.6f);
  EXPECT_EQ((++it)->symbol, 'B');
  EXPECT_EQ((++it)->symbol, 'C');
}

}  // namespace

// The candidate search and the final ranking on hand-made references whose
// distances to an all-white character are set by the number of black
// pixels: a reduced reference with m black pixels of 187 scores
// sqrt(1 - m / 187) against it, a full one sqrt(1 - m / 770).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "common/LogCapture.h"
#include "dravlik/candidate_search.h"
#include "dravlik/character_prep.h"
#include "dravlik/compare_mrz.h"
#include "dravlik/final_ranking.h"

namespace {

using namespace dravlik;

cv::Mat WithBlack(int rows, int cols, int black) {
  cv::Mat m(rows, cols, CV_8UC1, cv::Scalar(255));
  for (int i = 0; i < black; ++i) m.at<uint8_t>(i / cols, i % cols) = 0;
  return m;
}

class Search : public ::testing::Test {
 protected:
  Search() : white_(37, 24, CV_8UC1, cv::Scalar(255)) { object_.workingImage.create(17, 11, CV_8UC1); }

  // Code c gets sub-fonts with the given black-pixel counts (variant 0 only)
  // and full references with `fullBlack` black pixels.
  void Reference(char c, std::vector<int> reducedBlack, int fullBlack = 0) {
    auto& reduced = object_.references.reduced[c];
    auto& full = object_.references.full[c];
    auto& scores = object_.references.scores[c];
    reduced.assign(reducedBlack.size() + 1, {});
    full.assign(reducedBlack.size() + 1, {});
    scores.assign(reducedBlack.size() + 1, {});
    for (size_t j = 0; j < reducedBlack.size(); ++j) {
      reduced[j] = {WithBlack(17, 11, reducedBlack[j]), cv::Mat()};
      full[j] = {WithBlack(35, 22, fullBlack), cv::Mat()};
      scores[j] = {0, 0};
    }
  }
  void Allow(const char* codes) {
    TAlphabets a{};
    std::strncpy(a.Parts[0].apValues, codes, 255);
    object_.SetAlphabets(a);
  }
  std::string CandidateCodes() const {
    std::string s;
    for (const Candidate& c : object_.candidates) s += static_cast<char>(c.code);
    return s;
  }
  static int32_t Distance(int black) { return ScoreDistance(std::sqrt(1.0 - black / 187.0)); }

  CCompareMRZ object_;
  cv::Mat white_;
};

TEST_F(Search, TheHandMadeDistancesAreWhereTheCasesNeedThem) {
  object_.workingImage.setTo(255);
  const std::vector<std::pair<int, int32_t>> expected = {{7, 10192},  {11, 10307}, {14, 10396}, {27, 10810},
                                                          {30, 10913}, {46, 11516}, {50, 11683}, {57, 11993},
                                                          {67, 12483}};
  for (const auto& [black, distance] : expected)
    EXPECT_EQ(ScoreDistance(CorrelationScore(object_.workingImage, WithBlack(17, 11, black))), distance) << black;
}

TEST_F(Search, AClearFillerEndsTheSearchWithNoCandidates) {
  Reference('<', {11});  // 10307
  Reference('K', {0});
  Allow("<KXC4AB");
  ASSERT_EQ(LocalProces::FastSearchMRZ2(object_, white_), 0);
  EXPECT_TRUE(object_.candidates.empty());
  EXPECT_EQ(object_.references.scores['K'][0][0], 0) << "'K' was not tried";
  EXPECT_FALSE(object_.mask['<']);
}

TEST_F(Search, AFarFillerEndsOnlyThePriorityStage) {
  Reference('<', {57});  // 11993
  Reference('K', {7});   // 10192
  Allow("<KXC4");
  ASSERT_EQ(LocalProces::FastSearchMRZ2(object_, white_), 0);
  // 'K' is found by the main stage; '<' keeps its place in the ranking but
  // is 1800 behind.
  EXPECT_EQ(CandidateCodes(), "K");
  EXPECT_EQ(object_.candidates[0].distance, 10192);
}

TEST_F(Search, APositionWithoutTheFillerSkipsThePriorityStage) {
  tavrin_test::LogCapture log;
  Reference('4', {7});
  Allow("0123456789");
  ASSERT_EQ(LocalProces::FastSearchMRZ2(object_, white_), 0);
  EXPECT_EQ(CandidateCodes(), "4");
  EXPECT_EQ(log.count("ASCII4MRZ_2"), 0u);

  // With the filler allowed, every priority character that is not allowed
  // or has no references is logged and skipped: '<', 'K', 'X' and 'C'.
  Allow("<4");
  ASSERT_EQ(LocalProces::FastSearchMRZ2(object_, white_), 0);
  EXPECT_EQ(log.count("LocalProces::FastSearchMRZ2 ASCII4MRZ_2[CurrSymbol].empty()"), 4u);
  EXPECT_EQ(CandidateCodes(), "4");
}

struct DecisionCase {
  const char* name;
  std::vector<int> black;  // of the codes A, B, C, D in that order
  const char* candidates;
  const char* stillAllowed;
};

class Decisions : public Search, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(Decisions, KeepTheCodesThatAreCloseEnough) {
  const DecisionCase& c = GetParam();
  std::string codes;
  for (size_t i = 0; i < c.black.size(); ++i) {
    Reference(static_cast<char>('A' + i), {c.black[i]});
    codes += static_cast<char>('A' + i);
  }
  Allow(codes.c_str());
  ASSERT_EQ(LocalProces::FastSearchMRZ2(object_, white_), 0);
  EXPECT_EQ(CandidateCodes(), c.candidates);
  std::string allowed;
  for (char code : codes)
    if (object_.mask[code]) allowed += code;
  EXPECT_EQ(allowed, c.stillAllowed);
}

INSTANTIATE_TEST_SUITE_P(
    Ranking, Decisions,
    ::testing::Values(
        // 10192 then 11683: q > 0.95 and a gap above 1400: the best alone.
        DecisionCase{"ClearBest", {7, 50}, "A", "AB"},
        // 10810 then 12483 (q < 0.95, gap 1673): the two best are refined.
        DecisionCase{"TwoBest", {27, 67, 67}, "AB", "AB"},
        // 10396, 10913, 11516 (q > 0.95, gaps 517 and 1120): the third is dropped.
        DecisionCase{"CloseSecond", {14, 30, 46}, "AB", "AB"},
        // Equal distances: the lower code first.
        DecisionCase{"Equal", {30, 30}, "AB", "AB"},
        // Nothing below 11111: the ranking is kept as it is.
        DecisionCase{"AllFar", {57, 67, 50}, "CAB", "ABC"}),
    [](const ::testing::TestParamInfo<DecisionCase>& info) { return std::string(info.param.name); });

TEST_F(Search, MoreThanFiveCodesLeaveOnlyTheRankedOnesAllowed) {
  const char* codes = "ABCDEFG";
  for (int i = 0; i < 7; ++i) Reference(codes[i], {57 + i});
  Allow(codes);
  ASSERT_EQ(LocalProces::FastSearchMRZ2(object_, white_), 0);
  EXPECT_EQ(CandidateCodes(), "ABCDE");
  EXPECT_FALSE(object_.mask['F']);
  EXPECT_FALSE(object_.mask['G']);
  EXPECT_TRUE(object_.mask['E']);
}

TEST_F(Search, TheSubFontLimitBoundsTheScan) {
  Reference('A', {30, 30, 30, 30, 30});
  Allow("A");
  int32_t two = 2;
  ASSERT_EQ(object_.SetParam(kParamSubFontLimit, &two), 0);
  EXPECT_EQ(object_.subFontLimit, 3u);
  ASSERT_EQ(LocalProces::FastSearchMRZ2(object_, white_), 0);
  for (int j = 0; j < 5; ++j) EXPECT_EQ(object_.references.scores['A'][j][0] != 0, j < 3) << j;
  // The refinement keeps the three nearest pairs of the code.
  EXPECT_EQ(object_.candidates.size(), 3u);

  int32_t zero = 0;
  ASSERT_EQ(object_.SetParam(kParamSubFontLimit, &zero), 0);
  EXPECT_EQ(object_.subFontLimit, 1001u);
}

TEST_F(Search, WithoutAWorkingImageTheSearchThrows) {
  CCompareMRZ fresh;
  EXPECT_THROW(LocalProces::FastSearchMRZ2(fresh, white_), std::logic_error);
  cv::Mat empty;
  EXPECT_EQ(LocalProces::FastSearchMRZ2(object_, empty), -3);
}

// Final ranking: the full references decide between close codes.
struct RankingCase {
  const char* name;
  int fullBlackFirst, fullBlackSecond;
  int count;
  float p0, p1;
};

class Ranking : public Search, public ::testing::WithParamInterface<RankingCase> {};

TEST_P(Ranking, ReportsTheScoresOrAClearWinner) {
  const RankingCase& c = GetParam();
  Reference('8', {14}, c.fullBlackFirst);
  Reference('B', {30}, c.fullBlackSecond);
  Allow("8B");
  cv::Mat character = white_.clone();
  mrz_compare::TSymbolCandidates out{};
  ASSERT_EQ(RankCharacter(object_, character, out), 0);
  EXPECT_EQ(out.count, c.count);
  const bool bFirst = c.fullBlackSecond < c.fullBlackFirst;
  if (c.count == 0) {
    mrz_compare::TSymbolCandidates zero{};
    EXPECT_EQ(std::memcmp(&out, &zero, sizeof(out)), 0);
    return;
  }
  EXPECT_EQ(out.slots[0].code, bFirst ? 'B' : '8');
  EXPECT_EQ(out.slots[1].code, bFirst ? '8' : 'B');
  EXPECT_NEAR(out.slots[0].probability, c.p0, 0.002);
  EXPECT_NEAR(out.slots[1].probability, c.p1, 0.002);
}

INSTANTIATE_TEST_SUITE_P(
    Scores, Ranking,
    ::testing::Values(RankingCase{"Above090By013", 104, 277, 1, 0.99f, 0.80f},
                      RankingCase{"Above094By011", 60, 214, 1, 0.99f, 0.85f},
                      RankingCase{"Close", 75, 200, 2, 0.95f, 0.86f},
                      RankingCase{"EqualLowerFirst", 200, 200, 2, 0.86f, 0.86f},
                      RankingCase{"SecondWins", 200, 75, 2, 0.95f, 0.86f},
                      RankingCase{"AllZero", 770, 770, 0, 0, 0}),
    [](const ::testing::TestParamInfo<RankingCase>& info) { return std::string(info.param.name); });

TEST_F(Search, NoOrOneCandidateIsReportedAtPointNineNine) {
  Allow("AB");
  cv::Mat character = white_.clone();
  mrz_compare::TSymbolCandidates out{};
  ASSERT_EQ(RankCharacter(object_, character, out), 0);
  EXPECT_EQ(out.count, 1);
  EXPECT_EQ(out.slots[0].code, '<') << "an unreadable cell reads as the filler";
  EXPECT_FLOAT_EQ(out.slots[0].probability, 0.99f);

  Reference('A', {7});
  Allow("AB");
  ASSERT_EQ(RankCharacter(object_, character, out), 0);
  EXPECT_EQ(out.count, 1);
  EXPECT_EQ(out.slots[0].code, 'A');
  EXPECT_FLOAT_EQ(out.slots[0].probability, 0.99f);
}

}  // namespace

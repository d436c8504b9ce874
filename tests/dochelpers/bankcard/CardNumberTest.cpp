// Card number layouts on synthetic text blocks of a 1000 x 630 card image,
// the field regions below the number, Luhn variants of recognised lines,
// and the hand-off to the text detector (a fake module for command 316).
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>
#include <opencv2/core.hpp>

#include "dochelpers/bankcard/card_fields.h"
#include "dochelpers/bankcard/card_number_layout.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/record_memory.h"

namespace {

CardNumberResult Card() {
  CardNumberResult r;
  r.imageWidth = 1000;
  r.imageHeight = 630;
  return r;
}

// A card whose number was found at `box`, of the layout `ccType`.
CardNumberResult NumberAt(const cv::Rect& box, int32_t ccType = 0) {
  CardNumberResult r = Card();
  r.x = box.x;
  r.y = box.y;
  r.w = box.width;
  r.h = box.height;
  r.ccType = ccType;
  return r;
}

// Blocks of the given aspects (height 40, score 0.9) on one line at y = 300,
// one block height apart.
std::vector<TextBlock> Line(std::initializer_list<float> aspects, int x = 100, int gap = 40) {
  std::vector<TextBlock> blocks;
  for (float a : aspects) {
    const int w = static_cast<int>(a * 40.0f + 0.5f);
    blocks.push_back(TextBlock{x, 300, w, 40, 0.9f});
    x += w + gap;
  }
  return blocks;
}

}  // namespace

TEST(CardNumberLayout, FourGroupsOfFour) {
  CardNumberResult result = Card();
  ASSERT_EQ(FilterTextBlocksByAspect(Line({3, 3, 3, 3}), result), 0);
  EXPECT_EQ(result.ccType, 4444);
  EXPECT_EQ(cv::Rect(result.x, result.y, result.w, result.h), cv::Rect(100, 300, 600, 40));
  EXPECT_EQ(result.resolution, static_cast<int32_t>(600.0f * 1000.0f / 66.0f));
  ASSERT_EQ(result.blocks.size(), 4u);
  float score = 0;
  int32_t outliers = -1;
  ASSERT_TRUE(ScoreCardNumberLayout(result, kCardBlockAspects, Line({3, 3, 3, 3}),
                                    BuildCardNumberLayouts().find(4444)->second, score, outliers));
  EXPECT_EQ(outliers, 0);
  // Only the centre error is left: |315 - 320| x 2 / 315 over eight errors.
  EXPECT_NEAR(score, (1.0f - 0.9f + (10.0f / 315.0f) / 8.0f) * 0.5f, 1e-5);
}

TEST(CardNumberLayout, MergedGroupsAndTheFourFiveThreeLayout) {
  CardNumberResult merged = Card();
  FilterTextBlocksByAspect(Line({3, 7.02f, 3}), merged);
  EXPECT_EQ(merged.ccType, 4444);  // the layout (0, 2, 0)
  CardNumberResult amex = Card();
  FilterTextBlocksByAspect(Line({3, 4.3f, 3.85f}), amex);
  EXPECT_EQ(amex.ccType, 453);
  EXPECT_EQ(amex.resolution, static_cast<int32_t>(static_cast<float>(amex.w) * 1000.0f / 46.5f));
}

TEST(CardNumberLayout, FilteringAndRejection) {
  CardNumberResult result = Card();
  std::vector<TextBlock> blocks = Line({3, 3, 3, 3});
  blocks.push_back(TextBlock{10, 10, 3 * 157, 157, 0.9f});  // a quarter of the image tall
  std::vector<TextBlock> kept;
  FilterTextBlocksByAspect(blocks, result, &kept);
  EXPECT_EQ(kept.size(), 4u);

  // Nothing scores below 0.4 with detection scores of 0: earlier blocks and
  // the resolution stay.
  CardNumberResult unsure = Card();
  unsure.blocks = {cv::Rect(1, 2, 3, 4)};
  unsure.resolution = 77;
  std::vector<TextBlock> weak = Line({3, 3, 3, 3});
  for (TextBlock& b : weak) b.score = 0.0f;
  FilterTextBlocksByAspect(weak, unsure);
  EXPECT_EQ(unsure.ccType, 0);
  EXPECT_EQ(unsure.w, 0);
  EXPECT_EQ(unsure.resolution, 77);
  ASSERT_EQ(unsure.blocks.size(), 1u);

  // A three-group line with one block out of shape is not refitted.
  CardNumberResult odd = Card();
  FilterTextBlocksByAspect(Line({3, 5.3f, 3.85f}), odd);
  EXPECT_EQ(odd.ccType, 0);

  // Neighbours overlapping by more than 0.8 block heights never score.
  float score = 0;
  int32_t outliers = 0;
  std::vector<TextBlock> overlapping = Line({3, 3, 3, 3});
  overlapping[1].x -= 40 + 35;
  EXPECT_FALSE(ScoreCardNumberLayout(Card(), kCardBlockAspects, overlapping,
                                     BuildCardNumberLayouts().find(4444)->second, score, outliers));
}

TEST(CardNumberLayout, FourGroupsRefitted) {
  // The third group was detected too narrow (still within the aspect
  // filter): one outlier, refitted onto the ideal layout.
  std::vector<TextBlock> blocks = Line({3, 3, 3, 3});
  blocks[2].w = 87;
  CardNumberResult result = Card();
  FilterTextBlocksByAspect(blocks, result);
  EXPECT_EQ(result.ccType, 4444);
  ASSERT_EQ(result.blocks.size(), 4u);
  EXPECT_EQ(result.blocks[2], cv::Rect(420, 300, 120, 40));
  EXPECT_EQ(result.w, 600);
}

TEST(CardNumberLayout, HelpersClusterAndCombine) {
  EXPECT_FLOAT_EQ(RobustMean({1, 2, 3, 100}, 3), 2.0f);
  EXPECT_FLOAT_EQ(RobustMean({1, 2, 3, 100}, 0), 26.5f);
  const auto combinations = EnumerateCombinations(4, 2);
  ASSERT_EQ(combinations.size(), 6u);
  EXPECT_EQ(combinations.front(), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(combinations[2], (std::vector<int32_t>{0, 3}));
  EXPECT_EQ(combinations.back(), (std::vector<int32_t>{2, 3}));

  std::vector<TextBlock> blocks = Line({3, 3});
  blocks.push_back(TextBlock{100, 500, 90, 30, 0.5f});  // another line
  blocks.push_back(TextBlock{300, 302, 60, 20, 0.5f});  // same centre, height too different
  const auto clusters = ClusterTextBlocks(blocks, 0.3f, 0.3f);
  ASSERT_EQ(clusters.size(), 3u);
  EXPECT_EQ(clusters[0].blocks.size(), 2u);
  EXPECT_EQ(clusters[0].rect, cv::Rect(100, 300, 280, 40));
  EXPECT_TRUE(ClusterTextBlocks({}, 0.3f, 0.3f).empty());
}

TEST(CardNumberIo, JsonDrawingAndDetector) {
  CardNumberResult result = NumberAt({100, 301, 600, 40}, 4444);
  result.angle = 1.5f;
  Json::Value json;
  CardNumberToJson(json, result);
  EXPECT_EQ(json["w"].asInt(), 600);
  EXPECT_EQ(json["center"]["x"].asInt(), 400);
  EXPECT_EQ(json["center"]["y"].asInt(), 321);
  EXPECT_DOUBLE_EQ(json["angle"].asDouble(), 1.5);

  cv::Mat grey(10, 10, CV_8UC1, cv::Scalar(0));
  grey.row(0).setTo(200);
  const cv::Mat drawn = DrawCardTextBlocks(grey, {cv::Rect(2, 2, 4, 4)}, cv::Scalar(0, 0, 255));
  ASSERT_EQ(drawn.type(), CV_8UC3);
  EXPECT_EQ(drawn.at<cv::Vec3b>(9, 0)[0], 200);  // flipped
  EXPECT_EQ(drawn.at<cv::Vec3b>(2, 2), cv::Vec3b(0, 0, 255));
  EXPECT_EQ(drawn.at<cv::Vec3b>(3, 3), cv::Vec3b(0, 0, 0));

  class Detector : public moduleprocessgl::IProcessFunction {
   public:
    Detector() : IProcessFunction({316}) {}
    int process(int, const TResultContainerList*, const char* json, TResultContainerList**,
                char** text) override {
      request = json == nullptr ? "" : json;
      *text = answer.data();
      return 0;
    }
    std::string request;
    std::string answer =
        R"([{"x":10,"y":20,"width":30,"height":12,"prob":0.75},{"x":"bad","prob":1},7])";
  };
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  const auto id = orchestrator.RegisterModule<Detector>();
  auto module = orchestrator.GetTypedModule<Detector>().lock();
  std::vector<TextBlock> blocks;
  char* answer = nullptr;
  EXPECT_EQ(DetectCardTextBlocks(nullptr, blocks, &answer), 0);
  EXPECT_EQ(module->request, R"({"minDetectProb":0})");
  EXPECT_EQ(answer, module->answer.data());
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].w, 30);
  EXPECT_FLOAT_EQ(blocks[0].score, 0.75f);
  EXPECT_EQ(blocks[1].x, 0);  // a member of the wrong type reads as 0
  module.reset();
  orchestrator.Unregister(id);
}

TEST(BankCardFields, DateAndNameRegions) {
  CardNumberResult number = NumberAt({100, 300, 600, 40}, 4444);
  number.blocks = {cv::Rect(100, 300, 120, 40)};
  std::vector<TextBlock> blocks = {
      {100, 450, 120, 30, 0.8f}, {240, 452, 150, 30, 0.8f}, {410, 450, 100, 30, 0.8f},  // name
      {400, 345, 100, 30, 0.8f},  // validity date, upper
      {380, 372, 100, 24, 0.8f},  // a second block below the number, nearer its centre
      {100, 100, 200, 30, 0.8f},  // above the number
      {100, 500, 100, 50, 0.8f},  // taller than the number
  };
  const auto entries = LocateBankCardFields(number, blocks, false);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].fieldType, 494);
  EXPECT_EQ(entries[0].lcid, 10001);
  ASSERT_EQ(entries[0].blocks.size(), 1u);
  EXPECT_EQ(entries[0].blocks[0].y, 345);  // the upper one, though the lower one is nearer
  EXPECT_EQ(entries[1].fieldType, 25);
  EXPECT_EQ(entries[1].lcid, 10002);
  ASSERT_EQ(entries[1].blocks.size(), 1u);  // one block spanning the line
  const TextBlock& name = entries[1].blocks[0];
  EXPECT_EQ(cv::Rect(name.x, name.y, name.w, name.h), cv::Rect(100, 450, 410, 32));
  EXPECT_FLOAT_EQ(name.score, 1.0f);
  EXPECT_TRUE(number.blocks.empty());
  EXPECT_EQ(blocks.front().y, 100);  // sorted by y in place

  std::vector<TextBlock> none;
  EXPECT_TRUE(LocateBankCardFields(number, none, false).empty());
}

// A 4-5-3 card whose validity date lies below the middle of the number: the
// first eligible block is the date, however far it is from the number's
// corner.
TEST(BankCardFields, ValidityDateOfAFifteenDigitCard) {
  CardNumberResult number = NumberAt({80, 300, 700, 45}, 453);
  number.blocks = {cv::Rect(80, 300, 180, 45)};
  std::vector<TextBlock> blocks = {{480, 350, 120, 30, 0.8f}};
  const auto entries = LocateBankCardFields(number, blocks, false);
  ASSERT_EQ(entries.size(), 2u);
  ASSERT_EQ(entries[0].blocks.size(), 1u);
  const TextBlock& date = entries[0].blocks[0];
  EXPECT_EQ(cv::Rect(date.x, date.y, date.w, date.h), cv::Rect(480, 350, 120, 30));
}

TEST(BankCardFields, ValidThruClipping) {
  const CardNumberResult number = NumberAt({100, 300, 600, 40});
  const cv::Rect below(100, 340, 600, 64);
  TextBlock best;  // empty: still eligible
  TextBlock left{150, 350, 200, 30, 0.8f};
  EXPECT_TRUE(IsValidThruCandidate(left, best, number, below, 4444));
  EXPECT_EQ(left.x, 300);  // moved right to a third of the region
  EXPECT_EQ(left.w, 50);
  TextBlock gone{150, 350, 100, 30, 0.8f};
  EXPECT_FALSE(IsValidThruCandidate(gone, best, number, below, 4444));
  TextBlock low{400, 350, 100, 20, 0.8f};  // 20 / 40 is below 0.52
  EXPECT_FALSE(IsValidThruCandidate(low, best, number, below, 4444));
  // 4-5-3 cards: clipped to the region's right edge; while the best block is
  // empty, a block farther from the number's corner than the image's corner
  // is still taken.
  TextBlock wide{200, 350, 600, 30, 0.8f};
  EXPECT_TRUE(IsValidThruCandidate(wide, best, number, below, 453));
  EXPECT_EQ(wide.w, 500);
  TextBlock far{600, 350, 300, 30, 0.8f};
  EXPECT_TRUE(IsValidThruCandidate(far, best, number, below, 453));
  EXPECT_EQ(far.w, 100);
  const TextBlock chosen{400, 350, 100, 30, 0.8f};
  TextBlock later{400, 350, 100, 30, 0.8f};
  EXPECT_FALSE(IsValidThruCandidate(later, chosen, number, below, 4444));
}

namespace {

// A recognised line: per symbol its candidate codes, best first.
struct Line16 {
  explicit Line16(const std::vector<std::string>& symbols) {
    line.SymbolsCount = static_cast<uint32_t>(symbols.size());
    line.StringResult = storage.data();
    storage.resize(symbols.size());
    line.StringResult = storage.data();
    for (size_t i = 0; i < symbols.size(); ++i) {
      TSymbolResult& s = storage[i];
      std::memset(&s, 0, sizeof s);
      s.CandidatesCount = static_cast<uint32_t>(symbols[i].size());
      for (size_t c = 0; c < symbols[i].size() && c < 4; ++c) {
        s.ListOfCandidates[c].SymbolCode = static_cast<uint8_t>(symbols[i][c]);
      }
    }
  }
  static std::vector<std::string> Digits(const std::string& text) {
    std::vector<std::string> out;
    for (char c : text) out.emplace_back(1, c);
    return out;
  }
  std::vector<TSymbolResult> storage;
  TStringResultSDK line{};
};

std::vector<int32_t> DigitList(const std::string& text) {
  std::vector<int32_t> d;
  for (char c : text) d.push_back(c - '0');
  return d;
}

}  // namespace

TEST(LuhnVariants, PublishedTestNumbers) {
  for (const char* number : {"4111111111111111", "5555555555554444", "378282246310005",
                             "6011111111111117", "4012888888881881", "371449635398431"}) {
    EXPECT_TRUE(bankcard::PassesLuhn(DigitList(number))) << number;
  }
  EXPECT_FALSE(bankcard::PassesLuhn(DigitList("4111111111111112")));
  EXPECT_FALSE(bankcard::PassesLuhn(DigitList("378282246310006")));
}

TEST(LuhnVariants, FirstReadingAndOneSymbolChanges) {
  // A first reading that passes is the only answer.
  std::vector<std::string> passing = Line16::Digits("4111111111111111");
  passing[3] = "17";
  Line16 good(passing);
  auto variants = bankcard::GenerateLuhnVariants(good.line, {});
  ASSERT_EQ(variants.size(), 1u);
  EXPECT_EQ(variants[0], DigitList("4111111111111111"));

  // The check digit was misread as 2; its second candidate is 1. Blanks are
  // left out; a second candidate of another symbol gives another answer.
  std::vector<std::string> symbols = Line16::Digits("4111 1111 1111 1112");
  symbols.back() = "21";
  symbols[0] = "49";
  Line16 misread(symbols);
  variants = bankcard::GenerateLuhnVariants(misread.line, {});
  EXPECT_EQ(variants, (std::vector<std::vector<int32_t>>{DigitList("4111111111111111")}));
  // 9111 1111 1111 1112 would need the first digit 9 and the last 2 changed at
  // once: never both.
  for (const auto& next : NextSymbolVariants(misread.line, {0, 0, 0, 0, -2, 0, 0, 0, 0, -2, 0, 0, 0, 0, -2, 0, 0, 0, 1}, {})) {
    EXPECT_EQ(next.back(), 1);  // only the position already changed moves on
  }
  // Restricted to the first position, the fix is out of reach.
  EXPECT_TRUE(bankcard::GenerateLuhnVariants(misread.line, {0}).empty());
  Line16 one(Line16::Digits("4"));
  EXPECT_TRUE(bankcard::GenerateLuhnVariants(one.line, {}).empty());
}

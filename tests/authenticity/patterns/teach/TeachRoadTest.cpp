// The teach, store and check road over the rendered Utopia cards: teaching
// in mode 1 from jittered genuine cards, the three blobs handed out, a reset,
// the blobs taken back, and Process of genuine and altered cards.
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "authenticity/patterns/MaskLumData.h"
#include "authenticity/patterns/elements/Identification.h"
#include "authenticity/patterns/elements/PatternTeaching.h"
#include "authenticity/patterns/teach/TeachFixture.h"

namespace {

using namespace teachtest;

class TeachRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    patterns::RegisterPatternIdentification();
    patterns::RegisterPatternTeaching();
    patterns::GetMaskLumData()->clear();
  }
  void TearDown() override { patterns::GetMaskLumData()->clear(); }
};

// Cards 1..n taught in mode 1; the blobs of the engine afterwards.
std::array<std::string, 3> TeachCards(CPatterns& engine, int n) {
  EXPECT_EQ(SetJson(engine, kUtopiaTeachDescription), 0);
  EXPECT_EQ(TeachMode(engine, 1), 0);
  for (int card = 1; card <= n; ++card) {
    Card c(Genuine(card));
    EXPECT_TRUE(c.ok) << card;
    if (card == 1) EXPECT_EQ(engine.process(908, c.list.get(), nullptr, nullptr), 0);
    EXPECT_EQ(engine.process(903, c.list.get(), nullptr, nullptr), 0) << card;
  }
  EXPECT_EQ(engine.sampleCounter, n);
  EXPECT_EQ(engine.process(904, nullptr, nullptr, nullptr), 0);
  return GetBlobs(engine);
}

// The white page of a genuine card with the "UTOPIA" print painted over in
// the paper's colour.
cv::Mat ErasedText(int card) {
  cv::Mat white = cv::imread(Genuine(card) + "/white.bmp", cv::IMREAD_COLOR);
  if (white.empty()) return white;
  const double px = 7874 / 1000.0;
  const cv::Rect text(static_cast<int>(27 * px), static_cast<int>(19 * px), static_cast<int>(33 * px),
                      static_cast<int>(8 * px));
  white(text).setTo(cv::mean(white(cv::Rect(2, 2, 20, 20))));
  return white;
}

TEST_F(TeachRoad, TaughtReferencesCheckGenuineAndErasedCards) {
  ASSERT_TRUE(Card(Genuine(1)).ok) << "rendered sets missing";
  std::array<std::string, 3> blobs;
  {
    CPatterns engine;
    blobs = TeachCards(engine, 10);
    // Other lights only: the key-point descriptions and their etalons.
    EXPECT_FALSE(blobs[0].empty());
    EXPECT_TRUE(blobs[1].empty());
    EXPECT_TRUE(blobs[2].empty());
    int json = 0, jpeg = 0;
    for (uint32_t i = 0; i < engine.otherStore.count; ++i) {
      json += engine.otherStore.slots[i].type == 7 ? 1 : 0;
      jpeg += engine.otherStore.slots[i].type == 8 ? 1 : 0;
    }
    EXPECT_EQ(json, 2);
    EXPECT_EQ(jpeg, 2);
    EXPECT_NE(engine.otherStatus, 0);
    const Json::Value& text = engine.description[21];
    for (const char* key : {"channel", "resolution", "shiftLimits", "detectorKeyPoints", "descriptorImg",
                            "totalNsamples", "cellInliersParams"})
      EXPECT_TRUE(text.isMember(key)) << key;
    EXPECT_EQ(text["resolution"].asInt(), 8000);
    EXPECT_EQ(text["shiftLimits"].asString(), "0,0,159,159 ");
    EXPECT_TRUE(engine.description[22]["templateMatching"].asBool());
    EXPECT_TRUE(engine.description[22].isMember("threshTemplateMatching"));
  }

  CPatterns engine;
  EXPECT_EQ(engine.process(914, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(SetBlob(engine, 0, blobs[0]), 0);
  ASSERT_EQ(engine.description.size(), 2u);
  ASSERT_EQ(engine.templateImages.size(), 2u);
  for (int card : {11, 12, 13, 14, 15}) {
    Card c(Genuine(card));
    const Verdict v = Process(engine, c.list.get());
    std::string seen;
    for (const auto& e : v.elements) seen += " " + std::to_string(e[0]) + ":" + std::to_string(e[1]) + "/" + std::to_string(e[2]);
    SCOPED_TRACE("code " + std::to_string(v.code) + seen);
    EXPECT_EQ(v.resultOf(21), 1) << "card " << card;
    EXPECT_EQ(v.resultOf(22), 1) << "card " << card;
  }
  Card erased(Genuine(16), ErasedText(16));
  const Verdict v = Process(engine, erased.list.get());
  EXPECT_EQ(v.resultOf(21), 0);
  EXPECT_EQ(v.resultOf(22), 1);
}

TEST_F(TeachRoad, UpdateWithNothingToLearnKeepsTheStamps) {
  ASSERT_TRUE(Card(Genuine(1)).ok) << "rendered sets missing";
  std::array<std::string, 3> blobs;
  {
    CPatterns engine;
    blobs = TeachCards(engine, 4);
  }
  CPatterns engine;
  ASSERT_EQ(SetBlob(engine, 0, blobs[0]), 0);
  const uint16_t other = engine.otherStatus;
  ASSERT_NE(other, 0);
  // A page under a light no pattern uses: nothing is checked, nothing learnt.
  Card c(Genuine(5));
  List unrelated;
  unrelated.add(c.ir->container);
  EXPECT_EQ(engine.process(905, unrelated.get(), nullptr, nullptr), 0);
  EXPECT_EQ(engine.otherStatus, other);
  EXPECT_EQ(engine.uvStatus, 0);
  EXPECT_EQ(engine.description.size(), 2u);
  // A genuine card at another resolution band widens the taught bands: the
  // stores are rebuilt from the description (no status record until the
  // next SizeData) and stamped anew.
  Card scanned(Genuine(5), cv::Mat(), 9500);
  EXPECT_EQ(engine.process(905, scanned.list.get(), nullptr, nullptr), 0);
  EXPECT_NE(engine.otherStatus, other);
  EXPECT_EQ(engine.otherStore.count, 4u);
  EXPECT_NE(engine.description[21]["patternDpi"].asInt(), 0);
}

}  // namespace

// Teaching on the rendered Utopia card sets: the ultraviolet wave band as a
// key-point pattern, the ultraviolet logo as a template-matching pattern and
// the ink patch's colour, each cut at its nominal place from jittered
// genuine cards; the taught patterns are then checked by the manager.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/keypoints/KeyPointsManager.h"
#include "authenticity/keypoints/Oracle.h"
#include "authenticity/patterns/PatternJsonForms.h"
#include "authenticity/keypoints/TeachEntry.h"
#include "results/records/authenticity_records.h"

namespace {

using namespace keypoints;

// Pixels per metre: 200 / 0.0254 = 7874.02, cut to a whole number. kPxPerMm is the same density in
// the unit that Cut needs.
constexpr int kUtopiaPpm = 7874;  // the sets are drawn at 200 dpi
constexpr double kPxPerMm = 200.0 / 25.4;

// rect repeats the four millimetre numbers as text for the JSON parameters, while Cut works from
// the numbers, so change both together. light is the stem of the page image's file name.
struct Print {
  const char* light;
  double l, t, r, b;  // millimetres, top-down
  const char* rect;
};
const Print kWaveBand{"uv", 28, 40, 82, 52, "28,40,82,52"};
const Print kLogo{"uv", 30, 4, 46, 18, "30,4,46,18"};
const Print kInk{"white", 50, 4, 60, 12, "50,4,60,12"};

// The print's nominal area of one card, as the pattern module cuts it.
cv::Mat Cut(const std::string& set, const Print& p, int flags = cv::IMREAD_GRAYSCALE) {
  const cv::Mat page = cv::imread(std::string(TAVRIN_SECURITYSET_DIR) + "/" + set + "/" + p.light + ".bmp", flags);
  if (page.empty()) return page;
  // Position and size are truncated separately: the wave band at 28,40,82,52 starts at pixel
  // 220,314 and is 425 by 94.
  const cv::Rect r(static_cast<int>(p.l * kPxPerMm), static_cast<int>(p.t * kPxPerMm),
                   static_cast<int>((p.r - p.l) * kPxPerMm), static_cast<int>((p.b - p.t) * kPxPerMm));
  return page(r).clone();
}

cv::Mat Genuine(int card, const Print& p) { return Cut("genuine-" + std::to_string(card), p); }

// The id has to be the 7 that Teach passes to the manager's calls. For key points the
// templateMatching key is left out, not set to 0.
Json::Value UtopiaParams(const Print& p, bool templateMatching) {
  Json::Value v;
  v["id"] = 7;
  v["resolution"] = kUtopiaPpm;
  v["rect"] = p.rect;
  v["staticFlag"] = 1;
  if (templateMatching) v["templateMatching"] = 1;
  return v;
}

// Pattern 7 saved from card 1 and taught from cards 1 .. count.
Json::Value Teach(CKeyPointsManager& m, const Print& p, int count, bool templateMatching) {
  // saveEtalon is not handed the image, so the crop and its resolution go into the manager before
  // the call.
  m.m_etalonImage = Genuine(1, p);
  m.m_imageResolution = kUtopiaPpm;
  Json::Value params = UtopiaParams(p, templateMatching);
  EXPECT_EQ(m.saveEtalon(params), 0);
  // Card 1 is already the saved pattern, so samples start at card 2 and 12 cards make 11 samples.
  // These are EXPECT checks because ASSERT cannot stand in a function that returns a value.
  for (int card = 2; card <= count; ++card) EXPECT_EQ(m.addTeachSample(7, Genuine(card, p)), 0);
  for (int card = 1; card <= count; ++card) {
    const cv::Mat ink = Cut("genuine-" + std::to_string(card), kInk, cv::IMREAD_COLOR);
    // Averages the middle half of the patch, away from its border: the 78 by 62 pixel crop is read
    // from 19,15 over 39 by 31.
    const cv::Scalar bgr = cv::mean(ink(cv::Rect(ink.cols / 4, ink.rows / 4, ink.cols / 2, ink.rows / 2)));
    // OpenCV keeps blue first, so the channels are turned round to red, green, blue; fractions are
    // dropped.
    m.addSampleColor(7, {static_cast<uint8_t>(bgr[2]), static_cast<uint8_t>(bgr[1]), static_cast<uint8_t>(bgr[0])},
                     true);
  }
  Json::Value taught;
  int32_t light = 0;
  EXPECT_EQ(teach::getStatResults(m, 7, taught, light), 0);
  return taught;
}

// Works on a copy of the taught parameters, so one check cannot alter the next. The element starts
// zeroed, so a process call that fills in nothing counts as a failure, and the verdict is read
// before the element's data is freed.
bool Passes(CKeyPointsManager& m, const Json::Value& taught, const cv::Mat& crop) {
  Json::Value p = taught;
  TAuthenticityImageElement e{};
  m.process(p, crop, {}, e);
  const bool ok = e.ElementResult == 1 && e.ElementDiagnose == 1;
  FreeAuthenticityElementData(e);
  return ok;
}

TEST(TeachUtopia, WaveBandTaughtAsKeyPoints) {
  ASSERT_FALSE(Genuine(1, kWaveBand).empty()) << "rendered sets missing";
  CKeyPointsManager m;
  const Json::Value taught = Teach(m, kWaveBand, 12, false);
  EXPECT_EQ(taught["templateMatching"].asInt(), 0);
  for (const char* key : {"threshTemplateMatching", "detectorKeyPoints", "descriptorImg", "cellInliersParams",
                          "cellsCoordinates", "totalInliersTresh", "totalInliersMean", "totalNsamples", "hue",
                          "hueDisp", "shiftX", "shiftY", "stdShiftX", "stdShiftY", "patternDpi"})
    EXPECT_TRUE(taught.isMember(key)) << key;
  EXPECT_EQ(taught["totalNsamples"].asInt(), 11);
  // The cards' ink colours hardly vary: the hue is the one colorsys gives
  // the first card's colour.
  const SampleColor first = m.m_sampleColors[7].front();
  const std::string hue = oracle::Run("hue " + std::to_string(first[0]) + "," + std::to_string(first[1]) + "," +
                                      std::to_string(first[2]));
  ASSERT_FALSE(hue.empty()) << "colorsys oracle";
  EXPECT_NEAR(taught["hue"].asInt(), std::stoi(hue), 2);
  EXPECT_LE(taught["hueDisp"].asInt(), 2);
  EXPECT_GE(taught["totalInliersTresh"].asInt(), 15);
  EXPECT_FALSE(patterns::readCellsFromJson(taught, "cellInliersParams").empty());

  // Cards 13 to 22 took no part in the teaching on 1 to 12, so the pattern has to hold for cards
  // it was not taught from.
  for (int card = 13; card <= 22; ++card) EXPECT_TRUE(Passes(m, taught, Genuine(card, kWaveBand))) << card;
  cv::Mat erased = Genuine(14, kWaveBand);
  // The paper tone has to be read before the fill, which then paints over the left 318 of 425
  // columns.
  const cv::Scalar paper = cv::mean(erased(cv::Rect(0, 0, 4, 4)));
  erased(cv::Rect(0, 0, erased.cols * 3 / 4, erased.rows)).setTo(paper);
  EXPECT_FALSE(Passes(m, taught, erased));
}

TEST(TeachUtopia, LogoTaughtAsTemplate) {
  ASSERT_FALSE(Genuine(1, kLogo).empty()) << "rendered sets missing";
  CKeyPointsManager m;
  const Json::Value taught = Teach(m, kLogo, 5, true);
  EXPECT_GE(taught["threshTemplateMatching"].asInt(), 55);
  EXPECT_EQ(taught["threshOk"].asInt(), taught["threshTemplateMatching"].asInt());
  EXPECT_FALSE(taught.isMember("cellInliersParams"));
  for (int card = 6; card <= 12; ++card) EXPECT_TRUE(Passes(m, taught, Genuine(card, kLogo))) << card;
  EXPECT_FALSE(Passes(m, taught, Cut("erased_pattern-100", kLogo)));
}

TEST(TeachUtopia, GroupsOfTheWaveBand) {
  ASSERT_FALSE(Genuine(1, kWaveBand).empty()) << "rendered sets missing";
  struct Case {
    int cards;
    size_t grouped;  // representatives and members together
  };
  // The card counts include the saved pattern, so these cases have 1, 2 and 10 samples. The sum
  // does not simply follow the sample count: one sample gives 2, two give 0.
  for (const Case c : {Case{2, 2}, Case{3, 0}, Case{11, 10}}) {
    CKeyPointsManager m;
    m.m_etalonImage = Genuine(1, kWaveBand);
    Json::Value params = UtopiaParams(kWaveBand, false);
    ASSERT_EQ(m.saveEtalon(params), 0);
    for (int card = 2; card <= c.cards; ++card) ASSERT_EQ(m.addTeachSample(7, Genuine(card, kWaveBand)), 0);
    std::vector<int32_t> representatives, members, outliers;
    ASSERT_EQ(teach::getSampleGroups(m, representatives, members, outliers), 0);
    EXPECT_EQ(representatives.size() + members.size(), c.grouped) << c.cards;
    EXPECT_TRUE(outliers.empty()) << c.cards;
  }
  // Five samples, the fourth one cut from the logo instead of the band.
  CKeyPointsManager m;
  m.m_etalonImage = Genuine(1, kWaveBand);
  Json::Value params = UtopiaParams(kWaveBand, false);
  ASSERT_EQ(m.saveEtalon(params), 0);
  for (int card = 2; card <= 5; ++card) {
    cv::Mat sample = Genuine(card, kWaveBand);
    // The logo crop is stretched to the band's size, so the sample differs in content and not in
    // dimensions.
    if (card == 4) cv::resize(Genuine(card, kLogo), sample, sample.size());
    ASSERT_EQ(m.addTeachSample(7, sample), 0);
  }
  std::vector<int32_t> representatives, members, outliers;
  ASSERT_EQ(teach::getSampleGroups(m, representatives, members, outliers), 0);
  // Outliers are zero-based positions among the added samples: card 2 is 0, card 3 is 1 and card 4
  // is 2.
  EXPECT_EQ(outliers, (std::vector<int32_t>{2}));
}

}  // namespace

// The optically variable ink check: the hue range on the hue circle, the
// jump count, the colour measurement of rendered ink discs and the
// element's course over frames.
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/holo/HoloFixtures.h"
#include "authenticity/holo/HoloPhoto.h"
#include "authenticity/holo/LivenessChecks.h"
#include "authenticity/holo/OviColor.h"
#include "common/LogCapture.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/rcl_holder.h"

using common::container::RclHolder;
using nlohmann::json;

namespace {

// An ink disc of the given colour (BGR) on a light grey, slightly noisy
// background: a frame of 300 x 200 with the element at (120, 70, 60, 60).
cv::Mat inkFrame(cv::Scalar bgr, uint64_t seed = 1) {
  cv::Mat frame(200, 300, CV_8UC3, cv::Scalar::all(215));
  cv::Mat noise(frame.size(), CV_8UC3);
  cv::RNG rng(seed);
  rng.fill(noise, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(6));
  frame -= noise;
  cv::circle(frame, {150, 100}, 16, bgr, cv::FILLED);
  return frame;
}

// The colour of OpenCV hue h (0-179) at lightness 0.45 and saturation 0.7.
cv::Scalar inkColour(double h) {
  cv::Mat hls(1, 1, CV_32FC3, cv::Scalar(h * 2.0, 0.45, 0.7));
  cv::Mat bgr;
  cv::cvtColor(hls, bgr, cv::COLOR_HLS2BGR);
  const cv::Vec3f v = bgr.at<cv::Vec3f>(0, 0);
  return cv::Scalar(std::round(v[0] * 255), std::round(v[1] * 255), std::round(v[2] * 255));
}

}  // namespace

TEST(OviHueRange, RulesOnTheHueCircle) {
  struct Case {
    std::vector<int32_t> hues;
    int32_t lo, hi, width;
  };
  const Case cases[] = {
      {{20, 30, 32}, 20, 32, 12},
      {{20, 30, 31}, 20, 31, 11},
      {{175, 5}, 5, 175, 10},     // passes through 0
      {{175, 5, 8}, 8, 175, 13},  // then narrows from below
      {{5, 175}, 5, 175, 10},
      {{160, 170, 20}, 20, 160, 40},
  };
  for (const Case& c : cases) {
    int32_t lo = c.hues[0], hi = c.hues[0], width = 0;
    for (size_t i = 1; i < c.hues.size(); ++i) width = holo::updateHueRange(lo, hi, c.hues[i]);
    EXPECT_EQ(lo, c.lo);
    EXPECT_EQ(hi, c.hi);
    EXPECT_EQ(width, c.width);
  }
  EXPECT_EQ(holo::hueDistance(175, 5), 10);
  EXPECT_EQ(holo::hueDistance(5, 180), 5);
}

namespace {

class OviTest : public ::testing::Test {
 protected:
  void SetUp() override {
    holo = std::make_unique<CHoloPhoto>(orchestrator);
    checks = dynamic_cast<holo::LivenessChecks*>(&holo->checkers());
    ASSERT_NE(checks, nullptr);
    holo->mutableElementRects()[kElement] = HoloRect{120, 70, 60, 60};
    holo->mutableElementKinds()[kElement] = LivenessElementKind::Ovi;
    holo->setImageResolution(7874);
    page.addImage(cv::Mat(200, 300, CV_8UC3, cv::Scalar::all(215)), 6, 7874);
    holderPtr = std::make_unique<RclHolder>(page.list());
  }
  void TearDown() override { FreeAuthenticityElementData(record); }

  // Hues fed straight into the element state (first hue = set-up).
  std::vector<bool> feed(const std::vector<int32_t>& hues) {
    checks->oviStates()[kElement] = holo::OviState{cv::Mat(), hues[0], hues[0]};
    checks->oviPrevHue()[kElement] = hues[0];
    checks->oviBigDiffCount()[kElement] = 0;
    std::vector<bool> confirmed;
    for (size_t i = 1; i < hues.size(); ++i) {
      int32_t before = 0, after = 0;
      bool jumped = false;
      confirmed.push_back(checks->addOviHue(kElement, hues[i], before, after, jumped));
    }
    return confirmed;
  }

  static constexpr int32_t kElement = 12;
  common::modularity::ModuleOrchestrator orchestrator;
  std::unique_ptr<CHoloPhoto> holo;
  holo::LivenessChecks* checks = nullptr;
  holotest::Frame page;
  std::unique_ptr<RclHolder> holderPtr;
  TAuthenticityImageElement record{};
};

}  // namespace

TEST_F(OviTest, RangeOrJumpsConfirm) {
  struct Case {
    std::vector<int32_t> hues;
    std::vector<bool> confirmed;
  };
  const Case cases[] = {
      {{20, 30, 32}, {false, true}},
      {{20, 30, 31}, {false, false}},
      {{175, 5, 8}, {false, true}},
      {{10, 17, 10, 17}, {false, false, true}},  // three jumps of 7, range 7
      {{10, 5, 0, 175}, {false, false, true}},   // steps of 5, no jump: the range 175..10 spans 15
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hues.back());
    EXPECT_EQ(feed(c.hues), c.confirmed);
  }
}

TEST_F(OviTest, MeasuredHuesMatchTheRenderedColours) {
  // Hues of the rendered colours as Python's colorsys gives them (x 180).
  struct Case {
    cv::Scalar bgr;
    double colorsysHue;
  };
  const Case cases[] = {
      {{34, 61, 195}, 5.03},   {{34, 142, 195}, 20.12}, {{34, 195, 195}, 30.0},   {{34, 195, 34}, 60.0},
      {{195, 142, 34}, 99.88}, {{195, 34, 88}, 130.06}, {{195, 34, 195}, 150.0},  {{61, 34, 195}, 174.97},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colorsysHue);
    const cv::Mat crop = inkFrame(c.bgr)(cv::Rect(113, 63, 74, 74));
    cv::Mat templ;
    int32_t hue = -1;
    bool shape = false;
    ASSERT_EQ(holo::getObjectMaskAndColor(crop, templ, 0.7f, hue, shape, false), 0);
    EXPECT_TRUE(shape);
    EXPECT_FALSE(templ.empty());
    // Measured hues are the hue plane's value plus one.
    EXPECT_LE(holo::hueDistance(hue - 1, static_cast<int32_t>(std::lround(c.colorsysHue))), 1);
  }
}

TEST_F(OviTest, TemplateScoreMustExceedTheThreshold) {
  const cv::Mat first = inkFrame(inkColour(20))(cv::Rect(113, 63, 74, 74));
  cv::Mat templ;
  int32_t hue = -1;
  bool shape = false;
  ASSERT_EQ(holo::getObjectMaskAndColor(first, templ, 0.7f, hue, shape, false), 0);
  // A later crop: the best score over the three channels, as the check
  // computes it.
  const cv::Mat later = inkFrame(inkColour(40), 7)(cv::Rect(81, 31, 138, 138));
  std::vector<cv::Mat> planes;
  cv::split(later, planes);
  cv::Mat scores;
  cv::matchTemplate(planes[0], templ, scores, cv::TM_CCOEFF_NORMED);
  double lowest = 0, highest = 0;
  cv::minMaxLoc(scores, &lowest, &highest);
  const float score = static_cast<float>(std::max(std::abs(lowest), std::abs(highest)));
  ASSERT_GT(score, 0.7f);
  // The blue plane comes first: a threshold equal to its score is no match
  // for it, so the check moves on (and the others score lower here).
  tavrin_test::LogCapture log;
  EXPECT_EQ(holo::getObjectMaskAndColor(later, templ, std::nextafter(score, 0.0f), hue, shape, false), 0);
  EXPECT_TRUE(shape);
  // The matching channel's score is logged as a percentage.
  EXPECT_EQ(log.count(fmt::format("element shape probability: {} %", score * 100)), 1u);
  EXPECT_NE(holo::getObjectMaskAndColor(later, templ, 1.0f, hue, shape, false), 0);
  EXPECT_FALSE(shape);
}

TEST_F(OviTest, NoTemplateFromPaleOrGlaringCrops) {
  cv::Mat templ;
  int32_t hue = -1;
  bool shape = false;
  const cv::Mat pale(60, 60, CV_8UC3, cv::Scalar::all(200));  // every low percentile at 175 or above
  EXPECT_EQ(holo::getObjectMaskAndColor(pale, templ, 0.7f, hue, shape, false), -1);
  EXPECT_TRUE(templ.empty());
  const cv::Mat white(60, 60, CV_8UC3, cv::Scalar::all(255));
  EXPECT_EQ(holo::getObjectMaskAndColor(white, templ, 0.7f, hue, shape, false), -1);
  EXPECT_EQ(holo::getObjectMaskAndColor(cv::Mat(), templ, 0.7f, hue, shape, false), -1);
  cv::Mat mask(4, 4, CV_8UC1, cv::Scalar(255)), hues(5, 4, CV_8UC1, cv::Scalar(3));
  int32_t out = -1;
  EXPECT_EQ(holo::dominantHue(mask, hues, out), -1);
}

TEST_F(OviTest, ElementOverFrames) {
  ASSERT_EQ(checks->initOviElement(*holderPtr, kElement, inkFrame(inkColour(20)), record), 0);
  EXPECT_EQ(record.ElementType, 41);
  ASSERT_EQ(checks->oviStates().count(kElement), 1u);
  EXPECT_EQ(holo->elementReferences().count(kElement), 1u);
  const int32_t first = checks->oviPrevHue()[kElement];
  EXPECT_LE(holo::hueDistance(first, 21), 1);

  ASSERT_EQ(checks->checkOviElement(*holderPtr, kElement, inkFrame(inkColour(22), 2), record), 0);
  EXPECT_NE(record.ElementResult, 1);
  ASSERT_EQ(checks->checkOviElement(*holderPtr, kElement, inkFrame(inkColour(40), 3), record), 0);
  EXPECT_EQ(record.ElementResult, 1);
  EXPECT_EQ(record.ElementDiagnose, 1);
  EXPECT_TRUE(record.HasImage());
  EXPECT_TRUE(record.HasEtalonImage());
  // A confirmed element is left as it is.
  EXPECT_EQ(checks->checkOviElement(*holderPtr, kElement, cv::Mat(), record), 0);
  EXPECT_EQ(record.ElementResult, 1);
}

TEST_F(OviTest, TimeOutWithoutEnoughChange) {
  holo->setMakeDataForPackage({{"ovi", true}});
  ASSERT_EQ(checks->initOviElement(*holderPtr, kElement, inkFrame(inkColour(60)), record), 0);
  ASSERT_EQ(checks->checkOviElement(*holderPtr, kElement, inkFrame(inkColour(62), 2), record), 0);
  holo->setRequestFlags(true, true, true);
  ASSERT_EQ(checks->checkOviElement(*holderPtr, kElement, inkFrame(inkColour(63), 3), record), 0);
  EXPECT_EQ(record.ElementResult, 0);
  EXPECT_EQ(record.ElementDiagnose, 186);
  EXPECT_FALSE(holo->docLivenessPack().oviAreas[kElement].empty());
  const json& e = holo->docLivenessPack().frameEntry(0)[std::to_string(kElement)];
  EXPECT_EQ(e["oviElemID"], kElement);
  EXPECT_TRUE(e.contains("oviElemHueRange"));
}

TEST_F(OviTest, MissingReferenceOrResolutionCannotRun) {
  // No set-up: no reference crop.
  ASSERT_EQ(checks->checkOviElement(*holderPtr, kElement, inkFrame(inkColour(20)), record), 0);
  EXPECT_EQ(record.ElementResult, 0);
  EXPECT_EQ(record.ElementDiagnose, 184);
  // A frame without resolution after a good set-up.
  FreeAuthenticityElementData(record);
  record = TAuthenticityImageElement{};
  ASSERT_EQ(checks->initOviElement(*holderPtr, kElement, inkFrame(inkColour(20)), record), 0);
  holo->setImageResolution(0);
  ASSERT_EQ(checks->checkOviElement(*holderPtr, kElement, inkFrame(inkColour(40)), record), 0);
  EXPECT_EQ(record.ElementDiagnose, 184);
  // An empty frame.
  holo->setImageResolution(7874);
  ASSERT_EQ(checks->checkOviElement(*holderPtr, kElement, cv::Mat(), record), 0);
  EXPECT_EQ(record.ElementDiagnose, 184);
}

// The sample groups the engine hands to the teaching client (935): its
// sample paths grouped by the sample statistics of the key-point manager of
// its identification stage, which the element library registers.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>

#include "authenticity/keypoints/KeyPointsManager.h"
#include "authenticity/keypoints/PatternCrops.h"
#include "authenticity/keypoints/TeachEntry.h"
#include "authenticity/patterns/CPatterns.h"
#include "authenticity/patterns/MaskLumData.h"
#include "authenticity/patterns/elements/Identification.h"
#include "authenticity/patterns/elements/PatternTeaching.h"
#include "procmgr/json_utils.h"

namespace {

using croptest::Damage;
using croptest::Texture;
using keypoints::CKeyPointsManager;

// Pattern 7 taught from a guilloche reference (the manager's sample 0) and
// four samples of it with noise, of which the third (position 2, the
// engine's sample number 2) is a photo-like crop that shares nothing with
// the others.
void Collect(CKeyPointsManager& m) {
  const cv::Mat reference = croptest::drawCrop(Texture::Guilloche, {160, 80});
  m.m_etalonImage = reference;
  m.m_imageResolution = 8000;
  Json::Value p(Json::objectValue);
  p["id"] = 7;
  p["resolution"] = 8000;
  p["rect"] = "0,0,20,10";
  p["staticFlag"] = 1;
  ASSERT_EQ(m.saveEtalon(p), 0);
  for (int n = 0; n < 4; ++n) {
    const cv::Mat sample = n == 2 ? croptest::drawCrop(Texture::Photo, {160, 80}, 21)
                                  : croptest::shiftedSample(reference, 0, 0, 0, Damage::Noise, 100 + n);
    ASSERT_EQ(m.addTeachSample(7, sample), 0);
  }
}

class SampleGroups : public ::testing::Test {
 protected:
  void SetUp() override {
    patterns::RegisterPatternIdentification();
    patterns::RegisterPatternTeaching();
  }
  void TearDown() override { patterns::GetMaskLumData()->clear(); }
  // The groups of 935 by path; an empty map when it failed.
  static std::map<std::string, int> Groups(patterns::CPatterns& engine) {
    patterns::PatternDataRecord record{};
    std::map<std::string, int> groups;
    if (engine.process(935, &record, nullptr, nullptr) != 0)
      return groups;
    const Json::Value v = rclhelp::jsonFromStdString(std::string(static_cast<const char*>(record.data), record.length));
    for (const Json::Value& sample : v["samples"]) groups[sample["path"].asString()] = sample["group"].asInt();
    return groups;
  }
};

TEST_F(SampleGroups, PathsTakeTheGroupsOfTheKeyPointStatistics) {
  // The manager's own answer on the same samples: its representatives give
  // group 1, its members 3, its outliers 4.
  std::vector<int32_t> lists[3];
  {
    CKeyPointsManager twin;
    Collect(twin);
    ASSERT_EQ(keypoints::teach::getSampleGroups(twin, lists[0], lists[1], lists[2]), 0);
  }
  ASSERT_EQ(lists[2], (std::vector<int32_t>{2})) << "the photo crop is the outlier";
  std::map<int32_t, int> expected;
  for (int g = 0; g < 3; ++g)
    for (int32_t n : lists[g]) expected[n] = g == 0 ? 1 : g == 1 ? 3 : 4;
  ASSERT_EQ(expected.size(), 4u) << "every sample is in one group";

  patterns::CPatterns engine;
  CKeyPointsManager* m = patterns::PatternKeyPointsManager(engine);
  ASSERT_NE(m, nullptr);
  Collect(*m);
  const std::string paths[4] = {"/teach/SAMPLE-0-0000", "/teach/SAMPLE-1-0001", "/teach/SAMPLE-2-0002",
                                "/teach/SAMPLE-3-0003"};
  for (int32_t n = 0; n < 4; ++n) engine.samplePaths[n] = paths[n];
  const std::map<std::string, int> groups = Groups(engine);
  // The base sample is group 1 whatever the statistics say of it.
  EXPECT_EQ(groups, (std::map<std::string, int>{
                        {paths[0], 1}, {paths[1], expected[1]}, {paths[2], 4}, {paths[3], expected[3]}}));
  EXPECT_EQ(engine.samplePaths.count(0), 0u) << "the base sample leaves the paths";
}

}  // namespace

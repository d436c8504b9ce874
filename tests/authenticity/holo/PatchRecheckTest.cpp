// The re-check of a stored document-liveness package: the element list and
// its "livenessParams" filter, hologram shape over stored crops (stand-in
// classifier: present = mean grey level / 255), ink, geometry and the
// colour-change answer of the estimation module.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/holo/HoloFixtures.h"
#include "authenticity/holo/HoloPhoto.h"
#include "authenticity/holo/LivenessChecks.h"
#include "common/files/FilePathCallback.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/rcl_holder.h"

using common::container::RclHolder;
using nlohmann::json;

namespace {

void answerRecheckHolo(const char* name, char* answer) {
  std::string path;
  const std::string n(name);
  if (n.rfind("holo/", 0) == 0) path = std::string(TAVRIN_TEST_DATA_DIR) + "/nn/" + n;
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

cv::Mat grey(int level) { return cv::Mat(40, 60, CV_8UC3, cv::Scalar::all(level)); }

// An ink disc of OpenCV hue h on light grey, 74 x 74.
cv::Mat ink(double h, uint64_t seed) {
  cv::Mat hls(1, 1, CV_32FC3, cv::Scalar(h * 2.0, 0.45, 0.7)), bgr;
  cv::cvtColor(hls, bgr, cv::COLOR_HLS2BGR);
  const cv::Vec3f v = bgr.at<cv::Vec3f>(0, 0);
  cv::Mat crop(74, 74, CV_8UC3, cv::Scalar::all(215));
  cv::Mat noise(crop.size(), CV_8UC3);
  cv::RNG rng(seed);
  rng.fill(noise, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(6));
  crop -= noise;
  cv::circle(crop, {37, 37}, 16, cv::Scalar(std::round(v[0] * 255), std::round(v[1] * 255), std::round(v[2] * 255)),
             cv::FILLED);
  return crop;
}

class PatchRecheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetFilePathFunction(&answerRecheckHolo);
    estimation = std::make_shared<holotest::StandIn>(holotest::commandList({2669, 2670, 2671}));
    ASSERT_TRUE(orchestrator.Register(estimation, 1, "EstimationStandIn", {}));
    holo = std::make_unique<CHoloPhoto>(orchestrator);
    page.addImage(cv::Mat(100, 200, CV_8UC3, cv::Scalar::all(200)), 6, 7874);
    page.addCandidate(7);
    holder = std::make_unique<RclHolder>(page.list());
  }
  void TearDown() override {
    for (TAuthenticityImageElement& r : records) FreeAuthenticityElementData(r);
    SetFilePathFunction(nullptr);
  }

  int32_t run() { return holo->checkers().runPatchCheck(*holder, pack, records); }
  const TAuthenticityImageElement& only() {
    EXPECT_EQ(records.size(), 1u);
    return records.at(0);
  }
  void objects(const json& types) { pack.metadata["objectsType"] = types; }

  common::modularity::ModuleOrchestrator orchestrator;
  std::shared_ptr<holotest::StandIn> estimation;
  std::unique_ptr<CHoloPhoto> holo;
  holotest::Frame page;
  std::unique_ptr<RclHolder> holder;
  DocLivenessPack pack;
  std::vector<TAuthenticityImageElement> records;
};

}  // namespace

TEST_F(PatchRecheckTest, LivenessParamsDropKindsAndKeepThoseWithoutAFlag) {
  std::map<int32_t, int32_t> o{{2, 2}, {3, 3}, {5, 5}, {6, 6}, {7, 7}, {99, 8}};
  holo::LivenessChecks::filterObjectsByLivenessParams(o, json{{"checkOVI", false}, {"checkGeometry", true}});
  EXPECT_EQ(o, (std::map<int32_t, int32_t>{{2, 2}, {5, 5}, {7, 7}, {99, 8}}));

  objects({{"3", 3}, {"16", 6}});
  holo->setLivenessParams(json{{"checkOVI", false}});
  EXPECT_EQ(run(), -1);
  EXPECT_TRUE(records.empty());
  // Floating holograms and dynamic prints stay, unchecked.
  objects({{"5", 5}, {"17", 7}});
  ASSERT_EQ(run(), 0);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].ElementID, 5);
  EXPECT_EQ(records[0].ElementResult, 0);
  EXPECT_EQ(records[0].ElementDiagnose, 0);
  objects(json::object());
  EXPECT_EQ(run(), -1);
}

TEST_F(PatchRecheckTest, HologramShapeNeedsAbsenceFirst) {
  struct Case {
    std::vector<int> levels;
    uint16_t result, diagnose;
  };
  const Case cases[] = {
      {{248, 26, 250}, 0, 183},  // 0.97 on the first crop
      {{26, 128, 245}, 1, 1},    // 0.10, 0.50, 0.96
      {{26, 128, 200}, 0, 183},
  };
  for (const Case& c : cases) {
    pack.clear();
    objects({{"2", 2}});
    for (size_t f = 0; f < c.levels.size(); ++f) pack.holoAreas[2][static_cast<int32_t>(f)] = grey(c.levels[f]);
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(only().ElementType, 6);
    EXPECT_EQ(only().ElementResult, c.result);
    EXPECT_EQ(only().ElementDiagnose, c.diagnose);
    EXPECT_TRUE(only().HasImage());
    EXPECT_TRUE(only().HasEtalonImage());
  }
  EXPECT_EQ(holo->docId(), 7);
}

TEST_F(PatchRecheckTest, HologramShapeWithoutNetworkStaysUndecided) {
  holotest::Frame other;
  other.addImage(cv::Mat(100, 200, CV_8UC3, cv::Scalar::all(200)), 6, 7874);
  other.addCandidate(99);  // no network for it
  holder = std::make_unique<RclHolder>(other.list());
  objects({{"2", 2}, {"99", 8}});
  pack.holoAreas[2][0] = grey(26);
  pack.metadata["frameIndx"] = 1;
  ASSERT_EQ(run(), 0);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].ElementResult, 2);
  EXPECT_EQ(records[0].ElementDiagnose, 0);
  holder.reset();
}

TEST_F(PatchRecheckTest, InkSeries) {
  objects({{"12", 3}});
  pack.oviAreas[12][0] = ink(20, 1);
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(only().ElementType, 41);
  EXPECT_EQ(only().ElementResult, 0);
  EXPECT_EQ(only().ElementDiagnose, 186);
  EXPECT_TRUE(only().HasImage());
  EXPECT_TRUE(only().HasEtalonImage());

  for (TAuthenticityImageElement& r : records) FreeAuthenticityElementData(r);
  holo->reset();
  objects({{"12", 3}});
  const double hues[] = {20, 26, 40, 41};
  for (int f = 0; f < 4; ++f) pack.oviAreas[12][f] = ink(hues[f], static_cast<uint64_t>(f + 1));
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(only().ElementResult, 1);
  EXPECT_EQ(only().ElementDiagnose, 1);

  // A first crop without the object: the set-up moves to the next crop
  // instead of measuring the range from nothing.
  for (TAuthenticityImageElement& r : records) FreeAuthenticityElementData(r);
  holo->reset();
  pack.clear();
  objects({{"12", 3}});
  pack.oviAreas[12][0] = cv::Mat(74, 74, CV_8UC3, cv::Scalar::all(200));
  pack.oviAreas[12][1] = ink(20, 2);
  pack.oviAreas[12][2] = ink(22, 3);
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(only().ElementResult, 0);
  EXPECT_EQ(only().ElementDiagnose, 186);

  // Hardly any change by the last crop.
  for (TAuthenticityImageElement& r : records) FreeAuthenticityElementData(r);
  holo->reset();
  pack.clear();
  objects({{"12", 3}});
  for (int f = 0; f < 3; ++f) pack.oviAreas[12][f] = ink(60 + f, static_cast<uint64_t>(f + 1));
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(only().ElementResult, 0);
  EXPECT_EQ(only().ElementDiagnose, 186);
}

TEST_F(PatchRecheckTest, GeometryFromTheRecordedAngles) {
  holo->mutableParams().docAngleMinRange = 8;
  struct Case {
    std::vector<int> angles;
    uint16_t result, diagnose;
    int32_t min, max;
  };
  for (const Case& c : {Case{{-9, 0, 9}, 1, 1, -9, 9}, Case{{-3, 5}, 0, 186, -3, 5}}) {
    pack.clear();
    objects({{"99", 8}});
    pack.metadata["frameIndx"] = c.angles.size();
    for (size_t f = 0; f < c.angles.size(); ++f)
      pack.frameEntry(static_cast<int32_t>(f))["bounds"] = {{"Angle", c.angles[f]}};
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(only().ElementType, 55);
    EXPECT_EQ(only().ElementResult, c.result);
    EXPECT_EQ(only().ElementDiagnose, c.diagnose);
    EXPECT_EQ(only().ElementID, 0);
    EXPECT_EQ(holo->angleMin(), c.min);
    EXPECT_EQ(holo->angleMax(), c.max);
  }
  // The frame count comes with the package: the recorded frames below it
  // are read where they are, and no entry is added for the others.
  pack.clear();
  objects({{"99", 8}});
  pack.metadata["frameIndx"] = 100000;
  pack.frameEntry(0)["bounds"] = {{"Angle", -9}};
  pack.frameEntry(70000)["bounds"] = {{"Angle", 9}};
  pack.frameEntry(100000)["bounds"] = {{"Angle", 30}};
  pack.metadata["frames"]["007"] = {{"bounds", {{"Angle", 40}}}};
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(only().ElementResult, 1);
  EXPECT_EQ(holo->angleMin(), -9);
  EXPECT_EQ(holo->angleMax(), 9);
  EXPECT_EQ(pack.metadata["frames"].size(), 4u);
  pack.metadata["frames"].erase("70000");
  pack.metadata["frameIndx"] = 2147483647;
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(only().ElementResult, 1);
  EXPECT_EQ(holo->angleMax(), 30);
  EXPECT_EQ(pack.metadata["frames"].size(), 3u);
  // No angles: left out of the result; no frame count: no result either.
  pack.clear();
  objects({{"99", 8}});
  pack.metadata["frameIndx"] = 2;
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(only().ElementType, 0);
  pack.metadata.erase("frameIndx");
  holo::LivenessChecks& checks = dynamic_cast<holo::LivenessChecks&>(holo->checkers());
  TAuthenticityImageElement record{};
  EXPECT_EQ(checks.runPatchGeometry(pack, record), 2);
  EXPECT_EQ(record.ElementResult, 0);
}

TEST_F(PatchRecheckTest, ColourChangeAnswerOfTheEstimationModule) {
  TAuthenticityImageElement found{};
  found.ElementResult = 1;
  found.ElementDiagnose = 1;
  found.PercentValue = 87;
  void* pointers[] = {&found};
  TAuthenticityCheckResult c{0x80000, 1, 1, pointers};
  TAuthenticityCheckResult* checks[] = {&c};
  TAuthenticityCheckList list{1, checks};
  TResultContainer answer{};
  answer.result_type = 20;
  answer.buffer = reinterpret_cast<uint8_t*>(&list);
  TResultContainerList answerList{1, &answer};
  const FrameSeries* seenSeries = nullptr;
  estimation->answer = [&](int command, const TResultContainerList* input, TResultContainerList** out) {
    if (command == 2669) seenSeries = reinterpret_cast<const FrameSeries*>(input->List[0].buffer);
    if (command == 2671 && out) *out = &answerList;
    return 0;
  };
  objects({{"2", 1}});
  pack.holoAreas[2][0] = grey(90);
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(seenSeries, &pack.holoAreas[2]);
  EXPECT_EQ(estimation->calls[2670], 1);
  EXPECT_EQ(only().ElementType, 5);
  EXPECT_EQ(only().ElementResult, 1);
  EXPECT_EQ(only().PercentValue, 87u);

  // An answer that carries nothing leaves the record empty.
  found = TAuthenticityImageElement{};
  for (TAuthenticityImageElement& r : records) FreeAuthenticityElementData(r);
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(only().ElementType, 0);
  EXPECT_EQ(only().ElementID, 2);
}

// The ink element's rectangles come with the package: at the 32-bit limits
// the crop is taken whole and the element's area is left out; a rectangle
// on the page gives the area, turned to the page's rows.
TEST_F(PatchRecheckTest, InkRectanglesOfThePackageAtThe32BitLimits) {
  struct Case {
    json inArea, elementRect;
    TRect area;
  };
  const json huge{{"x", 2147483647}, {"y", 2147483647}, {"width", 2147483647}, {"height", 2147483647}};
  const json low{{"x", -2147483648LL}, {"y", -2147483648LL}, {"width", 2147483647}, {"height", -2147483648LL}};
  const Case cases[] = {
      {huge, huge, TRect{0, 0, 0, 0}},
      {low, low, TRect{0, 0, 0, 0}},
      {json{{"x", 2147483647}, {"y", -1}, {"width", 5}, {"height", 5}},
       json{{"x", 5}, {"y", 10}, {"width", 20}, {"height", 30}}, TRect{5, 60, 25, 90}},
  };
  for (const Case& c : cases) {
    for (TAuthenticityImageElement& r : records) FreeAuthenticityElementData(r);
    holo->reset();
    pack.clear();
    objects({{"12", 3}});
    const double hues[] = {20, 26, 40, 41};
    for (int f = 0; f < 4; ++f) pack.oviAreas[12][f] = ink(hues[f], static_cast<uint64_t>(f + 1));
    pack.frameEntry(0)["12"] = {{"oviRectInArea", c.inArea}, {"oviElemRect", c.elementRect}};
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(only().ElementResult, 1);
    EXPECT_EQ(only().Area.left, c.area.left);
    EXPECT_EQ(only().Area.top, c.area.top);
    EXPECT_EQ(only().Area.right, c.area.right);
    EXPECT_EQ(only().Area.bottom, c.area.bottom);
  }
}

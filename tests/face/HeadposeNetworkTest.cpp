// The shipped head-pose network (data/auth/DNNRPH.dat, trained by
// scripts/docnets/train_headpose.py on rendered heads) on held-out renders
// that script stored with torch's decoded outputs
// (tests/data/nn/portrait/headpose/expected.json): the OpenCV runner must
// find the same best face and give the same three angles, and the check's
// verdict must follow those angles.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include <json/json.h>
#include <opencv2/imgcodecs.hpp>

#include "common/files/FilePathCallback.h"
#include "face/DnnInitializer.h"
#include "face/FieldPosFixture.h"
#include "face/PortraitNets.h"

using fieldpos_test::Page;
using fieldpos_test::Pages;

namespace {

const std::string kFolder = std::string(TAVRIN_TEST_DATA_DIR) + "/nn/portrait/headpose/";

// The path callback for this fixture: a name is answered with the file of that name under
// TAVRIN_DATA_DIR, cut to kFilePathBufferSize - 1 characters if it is longer.
void answerShipped(const char* name, char* answer) {
  const std::string path = std::string(TAVRIN_DATA_DIR) + "/" + std::string(name);
  path.copy(answer, kFilePathBufferSize - 1);
  // std::string::copy writes no terminator, so it is set here, behind the last character copied.
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

// The parse result is not looked at: an unreadable file gives a value without "renders", which the
// callers notice by their counts (at least 8 renders, at least one passed and one failed).
Json::Value expected() {
  std::ifstream in(kFolder + "expected.json");
  std::ostringstream s;
  s << in.rdbuf();
  Json::Value v;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream text(s.str());
  Json::parseFromStream(builder, text, &v, &errors);
  return v;
}

class ShippedHeadpose : public ::testing::Test {
 protected:
  void SetUp() override {
    // The callback is needed just while the network loads; it is taken back at once, so the tests
    // run without one.
    SetFilePathFunction(&answerShipped);
    nuvex::initDnnHolderSync(net_);
    SetFilePathFunction(nullptr);
  }
  CHeadposeChecker net_;
};

TEST_F(ShippedHeadpose, SameAnglesAsTorchOnHeldOutRenders) {
  ASSERT_TRUE(net_.ready);
  EXPECT_EQ(net_.netInputWidth, 160);
  EXPECT_EQ(net_.netInputHeight, 120);
  EXPECT_EQ(net_.inputChannels, 3);
  // Keeps the parsed document alive, since renders below is a reference into it.
  const Json::Value all = expected();
  const Json::Value& renders = all["renders"];
  ASSERT_GE(renders.size(), 8u);
  int compared = 0;
  for (const Json::Value& r : renders) {
    const std::string file = r["file"].asString();
    const cv::Mat portrait = cv::imread(kFolder + file, cv::IMREAD_COLOR);
    ASSERT_FALSE(portrait.empty()) << file;
    std::vector<cv::Rect> faces;
    std::vector<std::vector<cv::Point>> landmarks;
    std::vector<std::vector<float>> angles;
    ASSERT_TRUE(net_.detectFaces(portrait, faces, landmarks, angles)) << file;
    // A render without "torchAngles" is one where no face is expected: detectFaces must still
    // return true, but with no angles.
    if (!r.isMember("torchAngles")) {
      EXPECT_TRUE(angles.empty()) << file;
      continue;
    }
    ASSERT_FALSE(angles.empty()) << file;
    ASSERT_EQ(angles[0].size(), 3u);
    ASSERT_EQ(landmarks[0].size(), 8u);
    for (Json::ArrayIndex k = 0; k < 3; ++k)
      EXPECT_NEAR(angles[0][k], r["torchAngles"][k].asDouble(), 1e-4) << file << " angle " << k;
    // The same best face: x, y, width and height in portrait pixels.
    const cv::Rect& f = faces[0];
    const int got[4] = {f.x, f.y, f.width, f.height};
    for (Json::ArrayIndex k = 0; k < 4; ++k) EXPECT_NEAR(got[k], r["torchFace"][k].asDouble(), 1.0) << file;
    ++compared;
  }
  // Counts just the renders with angles, so a set made up mainly of faceless renders does not pass
  // on the size check above.
  EXPECT_GE(compared, 8);
}

TEST_F(ShippedHeadpose, VerdictFollowsTheAnglesOfTheBestFace) {
  ASSERT_TRUE(net_.ready);
  const Json::Value all = expected();
  int passed = 0, failed = 0;
  for (const Json::Value& r : all["renders"]) {
    if (!r.isMember("torchAngles")) continue;
    const cv::Mat portrait = cv::imread(kFolder + r["file"].asString(), cv::IMREAD_COLOR);
    ASSERT_FALSE(portrait.empty());
    std::vector<float> torch;
    for (const Json::Value& v : r["torchAngles"]) torch.push_back(v.asFloat());
    // The expected verdict comes from torch's stored angles, not from those of the network under
    // test, so checkHeadpose is compared with an independent result.
    const int32_t verdict = HeadposeChecker::judgeAngles({torch});
    Page page;
    page.portrait(TRect{0, 0, portrait.cols, portrait.rows}, portrait);
    Pages pages;
    // Preset to 7 so that a call which returns 0 without writing the flag does not pass for a
    // verdict of 1.
    int32_t flag = 7;
    ASSERT_EQ(HeadposeChecker::checkHeadpose(net_, pages.list({&page}), flag), 0) << r["file"].asString();
    EXPECT_EQ(flag, verdict) << r["file"].asString();
    (verdict == 1 ? passed : failed)++;
  }
  // The stored renders hold heads on both sides of the limits.
  EXPECT_GT(passed, 0);
  EXPECT_GT(failed, 0);
}

}  // namespace

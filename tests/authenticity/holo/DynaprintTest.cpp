// The dynamic-print check on rendered glyphs: references alternate in the
// element area of the frames; the references are ".dyn" files (PNG bytes)
// read by name.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/holo/Dynaprint.h"
#include "authenticity/holo/HoloFixtures.h"
#include "common/files/FilePathCallback.h"

using nlohmann::json;

namespace {

// A global because the path callback is a plain function pointer without state; it has to be set
// before answerDyn is installed.
std::filesystem::path gFolder;

// Answers a name under auth/ with the file of that name in gFolder, and other names or absent
// files with an empty string. The caller's buffer must hold kFilePathBufferSize bytes; copy()
// writes no terminator, so one byte is kept for it.
void answerDyn(const char* name, char* answer) {
  std::string path;
  const std::string n(name);
  if (n.rfind("auth/", 0) == 0 && std::filesystem::exists(gFolder / n.substr(5))) path = (gFolder / n.substr(5)).string();
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

// Glyph k (0, 1 or 2) as a grey picture of 40 x 40 on white.
cv::Mat glyph(int k, int size = 40) {
  cv::Mat g(size, size, CV_8UC3, cv::Scalar::all(255));
  const double s = size / 40.0;
  if (k == 0) cv::line(g, cv::Point(int(6 * s), int(6 * s)), cv::Point(int(34 * s), int(34 * s)), cv::Scalar::all(0), int(6 * s));
  if (k == 0) cv::line(g, cv::Point(int(34 * s), int(6 * s)), cv::Point(int(6 * s), int(34 * s)), cv::Scalar::all(0), int(6 * s));
  if (k == 1) cv::circle(g, cv::Point(size / 2, size / 2), int(13 * s), cv::Scalar::all(0), int(5 * s));
  if (k == 2) cv::rectangle(g, cv::Rect(int(4 * s), int(16 * s), int(32 * s), int(8 * s)), cv::Scalar::all(0), cv::FILLED);
  return g;
}

// A frame of 200 x 150 with glyph k (none for -1) drawn at (80, 55); the
// element rectangle is (80, 55, 40, 40).
cv::Mat frameWith(int k, int scaleDown = 1) {
  cv::Mat frame(150, 200, CV_8UC3, cv::Scalar::all(255));
  cv::Mat noise(frame.size(), CV_8UC3);
  // A fixed seed per glyph gives the same noise in each run. It takes 0 to 19 off white, so the
  // background lies between 236 and 255.
  cv::RNG rng(static_cast<uint64_t>(k + 5));
  rng.fill(noise, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(20));
  frame -= noise;
  if (k >= 0) {
    const int size = 40 / scaleDown;
    cv::Mat g = glyph(k, size);
    cv::Mat target = frame(cv::Rect(80 / scaleDown, 55 / scaleDown, size, size));
    // target is a view into frame, so the darker pixel of the two is written in place and the
    // noise stays where the glyph is white.
    cv::min(target, g, target);
  }
  return frame;
}

const cv::Rect kElement(80, 55, 40, 40);

class DynaprintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    page.addImage(cv::Mat(150, 200, CV_8UC3, cv::Scalar::all(255)), 6, 7874);
    params = {{"channel", 1}, {"number", 1}};
  }
  void TearDown() override { FreeAuthenticityElementData(record); }
  // Shrinks the element rectangle with the same integer divisions as frameWith(): at scaleDown 2
  // both use (40, 27, 20, 20), as 55 / 2 is cut to 27.
  int32_t check(int k, int32_t resolution = 7874, int scaleDown = 1) {
    const cv::Rect rect(kElement.x / scaleDown, kElement.y / scaleDown, kElement.width / scaleDown,
                        kElement.height / scaleDown);
    return print.check(page.list(), frameWith(k, scaleDown), resolution, rect, params, record);
  }
  void load(int count) {
    for (int k = 0; k < count; ++k) print.addEtalon(glyph(k), 1);
  }

  holotest::Frame page;
  HoloPhoto::Dynaprint print;
  json params;
  TAuthenticityImageElement record{};
};

}  // namespace

TEST_F(DynaprintTest, TwoOfThreeIsNotEnoughTwoOfTwoPasses) {
  struct Case {
    int etalons;
    std::vector<int> frames;
    uint16_t result;
  };
  // Frame k shows only glyph k, so in the last row etalon 0 gets two hits and one miss, and etalon
  // 1 one hit and two misses. Glyph 0 comes twice in each row, hence the fixed count of 2 below.
  const Case cases[] = {
      {3, {0, 1, 0, 1}, 0},  // two of three confirmed: 66 %
      {2, {0, 1, 0, 1}, 1},
      {2, {0, 1, 0}, 0},     // the second etalon missed only once
  };
  for (const Case& c : cases) {
    print.clear();
    // Pictures of the row before are released before the record is zeroed; zeroing first would
    // lose the pointers to them.
    FreeAuthenticityElementData(record);
    record = TAuthenticityImageElement{};
    load(c.etalons);
    for (int k : c.frames) ASSERT_EQ(check(k), 0);
    EXPECT_EQ(record.ElementResult, c.result);
    EXPECT_EQ(print.etalons()[0].positives, 2u);
  }
  // This is the record of the last row: it has its pictures although its result is 0.
  EXPECT_TRUE(record.HasImage());
  EXPECT_TRUE(record.HasEtalonImage());
}

// With a single etalon, a match is a match of all of them and does not show that the print
// changes, so the hit is taken back. The blank frame matches none and counts as a miss.
TEST_F(DynaprintTest, FramesMatchingEveryEtalonAreNotCounted) {
  load(1);
  ASSERT_EQ(check(0), 0);
  EXPECT_EQ(print.etalons()[0].positives, 0u);  // taken back
  ASSERT_EQ(check(-1), 0);
  EXPECT_EQ(print.etalons()[0].negatives, 1u);
}

TEST_F(DynaprintTest, HalfResolutionFramesAreScaledUp) {
  load(2);
  // 3937 is half of 7874, so the 20-pixel glyph is brought to the 40 pixels of the etalon before
  // matching.
  ASSERT_EQ(check(0, 3937, 2), 0);
  EXPECT_EQ(print.etalons()[0].positives, 1u);
  EXPECT_EQ(print.etalons()[1].negatives, 1u);
  // At its own resolution the small glyph matches nothing.
  ASSERT_EQ(check(0, 7874, 2), 0);
  EXPECT_EQ(print.etalons()[0].positives, 1u);
}

TEST_F(DynaprintTest, NoEtalonsLeaveTheRecordAlone) {
  ASSERT_EQ(check(0), 0);
  EXPECT_EQ(record.ElementResult, 0);
  EXPECT_FALSE(record.HasImage());
}

TEST_F(DynaprintTest, InvalidInput) {
  load(2);
  HoloPhoto::Dynaprint other;
  EXPECT_EQ(print.check(page.list(), cv::Mat(), 7874, kElement, params, record), -1);
  EXPECT_EQ(print.check(page.list(), frameWith(0), 99, kElement, params, record), -1);
  EXPECT_EQ(print.check(page.list(), frameWith(0), 7874, kElement, json(), record), -1);
  EXPECT_EQ(print.check(nullptr, frameWith(0), 7874, kElement, params, record), -1);
  EXPECT_EQ(print.check(page.list(), frameWith(0), 7874, cv::Rect(500, 500, 10, 10), params, record), -1);
  EXPECT_EQ(print.check(page.list(), cv::Mat(0, 0, CV_8UC3), 7874, kElement, params, record), -1);
}

TEST_F(DynaprintTest, EtalonFilesByNumberUntilTheFirstGap) {
  char pattern[] = "/tmp/dynaprint-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  gFolder = pattern;
  auto write = [](const std::string& name, const std::vector<uint8_t>& bytes, size_t keep) {
    std::ofstream out(gFolder / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(std::min(keep, bytes.size())));
  };
  std::vector<uint8_t> png;
  for (int k = 0; k < 3; ++k) {
    cv::imencode(".png", glyph(k), png);
    // Number 3 is left out, so the search ends there and 41_4.dyn is not loaded: two pictures, not
    // three.
    write("41_" + std::to_string(k == 2 ? 4 : k + 1) + ".dyn", png, png.size());  // 1, 2 and 4
  }
  cv::imencode(".png", glyph(0), png);
  write("42_1.dyn", png, png.size() / 3);  // truncated
  SetFilePathFunction(&answerDyn);

  EXPECT_EQ(print.loadEtalons(nullptr, 41, params), 0);
  EXPECT_EQ(print.pictures().size(), 2u);
  ASSERT_EQ(print.etalons().size(), 2u);
  EXPECT_EQ(print.etalons()[0].image.channels(), 1);
  // Loading starts afresh: the two pictures of element 41 are gone, and a file that cannot be
  // decoded yields none without turning the call into an error.
  EXPECT_EQ(print.loadEtalons(nullptr, 42, params), 0);
  EXPECT_TRUE(print.pictures().empty());
  EXPECT_EQ(print.loadEtalons(nullptr, 0, params), -1);
  EXPECT_EQ(print.loadEtalons(nullptr, 41, json::object()), -1);

  // The callback would otherwise outlive this test and go on looking in a folder that is gone.
  SetFilePathFunction(nullptr);
  std::filesystem::remove_all(gFolder);
}

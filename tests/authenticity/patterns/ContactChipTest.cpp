// The contact-chip check: the allowed classes of a description, the chip
// square cut from a rendered ID-1 card at the ISO/IEC 7816-2 contact
// positions, the classifier trained here run by our runner against the
// scores torch gave on held-out plates, and the element of the check.
#include "authenticity/patterns/ContactChip.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/LogCapture.h"
#include "common/ScratchFolder.h"
#include "platform/registry.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"

namespace {

using patterns::AllowedChipClasses;
using patterns::CContactChipClassifier;

Json::Value Parse(const std::string& text) {
  Json::Value v;
  std::istringstream in(text);
  Json::CharReaderBuilder b;
  std::string errors;
  EXPECT_TRUE(Json::parseFromStream(b, in, &v, &errors)) << errors;
  return v;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::string kPlates = std::string(TAVRIN_TEST_DATA_DIR) + "/contactchip/";

// ID-1 card (85.60 x 53.98 mm) at 11811 pixels per metre.
constexpr int32_t kPpm = 11811;
constexpr double kPxPerMm = kPpm / 1000.0;
// The contact area C1..C8 in mm from the card's top left corner.
constexpr double kLeft = 10.25, kTop = 19.23, kRight = 19.87, kBottom = 28.85;
constexpr double kCardH = 53.98;

// The chip's relative rectangle: metres from the bottom left corner, as a
// text in units of 1e-9.
std::string RelRect() {
  auto n = [](double mm) { return std::to_string(static_cast<long long>(std::llround(mm * 1e6))); };
  return n(kLeft) + "," + n(kCardH - kTop) + "," + n(kRight) + "," + n(kCardH - kBottom);
}

// A white card page (top-down), with `plate` pasted into the chip square.
cv::Mat Card(const cv::Mat& plate = cv::Mat()) {
  cv::Mat card(static_cast<int>(kCardH * kPxPerMm), static_cast<int>(85.60 * kPxPerMm), CV_8UC3,
               cv::Scalar(205, 210, 215));
  if (!plate.empty()) {
    const double side = 1.2 * (kBottom - kTop) * kPxPerMm;
    const int cx = static_cast<int>((kLeft + kRight) / 2 * kPxPerMm), cy = static_cast<int>((kTop + kBottom) / 2 * kPxPerMm);
    const cv::Rect r(cx - static_cast<int>(side / 2), cy - static_cast<int>(side / 2), static_cast<int>(side),
                     static_cast<int>(side));
    cv::Mat scaled;
    cv::resize(plate, scaled, r.size(), 0, 0, cv::INTER_LINEAR);
    scaled.copyTo(card(r));
  }
  return card;
}

// The card as the white raw image of a holder (rows stored bottom-up).
struct WhitePage {
  explicit WhitePage(const cv::Mat& topDown) {
    cv::Mat stored;
    cv::flip(topDown, stored, 0);
    raw = rawImageFromMat(stored, kPpm, kPpm);
    TResultContainer c{};
    c.result_type = 1;
    c.light = 6;
    c.buf_length = sizeof raw;
    c.buffer = reinterpret_cast<uint8_t*>(&raw);
    containers.push_back(c);
    list.Count = 1;
    list.List = containers.data();
    holder.addReferencesFromList(&list);
  }
  ~WhitePage() { FreeRawImageBlocks(raw); }
  TRawImageContainer raw{};
  std::vector<TResultContainer> containers;
  TResultContainerList list{};
  common::container::RclHolder holder;
};

bool LoadNetwork(CContactChipClassifier& net) {
  nuvex::initDnnHolderFromData(net, ReadAll(std::string(TAVRIN_DATA_DIR) + "/auth/DNNCCH.dat"));
  return net.ready;
}

TEST(ContactChip, AllowedClasses) {
  struct Case {
    const char* desc;
    std::vector<int32_t> classes;
  } cases[] = {
      {R"({"contactChipTypeList":"7, 12"})", {7, 12}},
      {R"({"contactChipTypeList":"3","contactChipType":9})", {3}},
      {R"({"contactChipType":9})", {9}},
      {R"({"contactChipTypeList":""})", {}},
      {R"({"number":1})", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(AllowedChipClasses(Parse(c.desc)), c.classes) << c.desc;
}

TEST(ContactChip, ChipSquareOfTheContactArea) {
  WhitePage page(Card());
  const Json::Value chip = Parse(R"({"number":1,"contactChipType":1,"relRect":")" + RelRect() + R"("})");
  cv::Rect rect;
  cv::Mat image;
  TRect area{};
  ASSERT_EQ(patterns::GetContactChipImage(page.holder, chip, rect, image, area), 0);
  // The square of 1.2 x the longer side (9.62 mm) around the contact area.
  const double side = 1.2 * (kBottom - kTop) * kPxPerMm;
  EXPECT_NEAR(rect.width, side, 2.0);
  EXPECT_EQ(rect.width, rect.height);
  EXPECT_NEAR(rect.x + rect.width / 2.0, (kLeft + kRight) / 2 * kPxPerMm, 2.0);
  EXPECT_NEAR(rect.y + rect.height / 2.0, (kCardH - (kTop + kBottom) / 2) * kPxPerMm, 3.0) << "stored rows";
  EXPECT_EQ(image.size(), rect.size());
  EXPECT_NEAR(area.top + rect.height / 2.0, (kTop + kBottom) / 2 * kPxPerMm, 3.0) << "area rows from the top";

  // Near the page's edge the square is clipped.
  const Json::Value edge = Parse(R"({"number":1,"relRect":"0,5000000,9000000,0"})");
  ASSERT_EQ(patterns::GetContactChipImage(page.holder, edge, rect, image, area), 0);
  EXPECT_EQ(rect.x, 0);
  EXPECT_EQ(rect.y, 0);
  EXPECT_LT(rect.width, static_cast<int>(1.2 * 9 * kPxPerMm));

  common::container::RclHolder none;
  EXPECT_EQ(patterns::GetContactChipImage(none, chip, rect, image, area), -1);
}

TEST(ContactChip, OurRunnerGivesTorchsScores) {
  CContactChipClassifier net;
  ASSERT_TRUE(LoadNetwork(net));
  EXPECT_EQ(net.netInputWidth, 64);
  EXPECT_EQ(net.netInputHeight, 64);
  const Json::Value expected = Parse(ReadAll(kPlates + "torch_scores.json"));
  ASSERT_EQ(expected["plates"].size(), 8u);
  for (const Json::Value& p : expected["plates"]) {
    const cv::Mat plate = cv::imread(kPlates + p["file"].asString(), cv::IMREAD_COLOR);
    ASSERT_FALSE(plate.empty()) << p["file"].asString();
    cv::Mat stored;
    cv::flip(plate, stored, 0);  // the classifier reads rows as a raw image stores them
    int32_t found = -1;
    float score = 0;
    ASSERT_EQ(net.classify(stored, found, score), 0);
    EXPECT_EQ(found, p["class"].asInt()) << p["file"].asString();
    ASSERT_EQ(net.outputs.size(), 2u);
    ASSERT_EQ(net.outputs[0].size(), 128u);
    ASSERT_EQ(net.outputs[1].size(), 128u);
    for (Json::ArrayIndex i = 0; i < 128; ++i) {
      EXPECT_NEAR(net.outputs[0][i], p["scores"][i].asDouble(), 1e-4) << p["file"].asString() << " score " << i;
      // The logits of untrained classes reach -150: 1e-4 of their size.
      const double logit = p["logits"][i].asDouble();
      EXPECT_NEAR(net.outputs[1][i], logit, 1e-4 * std::max(1.0, std::fabs(logit))) << p["file"].asString() << " logit " << i;
    }
  }
  int32_t found = -1;
  float score = 0;
  EXPECT_EQ(net.classify(cv::Mat(), found, score), 2);
}

// Networks that answer fewer than 128 scores, or no second output, are
// failed runs: nothing is read past their outputs and the element is not
// given a verdict.
TEST(ContactChip, UnusableOutputsAreAFailedRun) {
  for (const char* file : {"short_scores.dat", "one_output.dat"}) {
    CContactChipClassifier net;
    nuvex::initDnnHolderFromData(net, ReadAll(kPlates + file));
    ASSERT_TRUE(net.ready) << file;
    const cv::Mat plate(64, 64, CV_8UC3, cv::Scalar(60, 170, 215));
    int32_t found = -1;
    float score = 0;
    EXPECT_EQ(net.classify(plate, found, score), 1) << file;
    EXPECT_EQ(found, -1) << file;
    WhitePage page(Card(plate));
    const Json::Value chip = Parse(R"({"number":1,"contactChipType":1,"relRect":")" + RelRect() + R"("})");
    TAuthenticityImageElement slot{};
    tavrin_test::LogCapture log;
    EXPECT_EQ(net.verifyContactChip(page.holder, chip, slot), 1) << file;
    EXPECT_EQ(+slot.ElementDiagnose, 0) << file;
    EXPECT_EQ(+slot.ElementType, 51) << file;
    EXPECT_EQ(log.count("model run error"), 1u) << file;
    FreeAuthenticityElementData(slot);
  }
}

TEST(ContactChip, ElementOfTheCheck) {
  CContactChipClassifier net;
  ASSERT_TRUE(LoadNetwork(net));
  const Json::Value expected = Parse(ReadAll(kPlates + "torch_scores.json"));
  const Json::Value& first = expected["plates"][0];
  const int32_t chipClass = first["class"].asInt();
  WhitePage page(Card(cv::imread(kPlates + first["file"].asString(), cv::IMREAD_COLOR)));
  struct Case {
    std::string allowed;
    int32_t code;
    uint16_t result, diagnose;
  };
  const int32_t other = (chipClass + 1) % 4;
  const Case cases[] = {
      {std::to_string(chipClass), 0, 1, 1},
      {std::to_string(other) + ", " + std::to_string(chipClass), 0, 1, 1},
      {std::to_string(other), 0, 0, 29},
  };
  for (const Case& c : cases) {
    const Json::Value chip =
        Parse(R"({"number":1,"contactChipTypeList":")" + c.allowed + R"(","relRect":")" + RelRect() + R"("})");
    TAuthenticityImageElement slot{};
    tavrin_test::LogCapture log;
    EXPECT_EQ(net.verifyContactChip(page.holder, chip, slot), c.code) << c.allowed;
    EXPECT_EQ(+slot.ElementResult, +c.result) << c.allowed;
    EXPECT_EQ(+slot.ElementDiagnose, +c.diagnose) << c.allowed;
    EXPECT_EQ(+slot.ElementType, 51);
    EXPECT_TRUE(slot.HasImage());
    EXPECT_EQ(log.count("Chip type: " + std::to_string(chipClass) + " (by desc - "), 1u) << c.allowed;
    FreeAuthenticityElementData(slot);
  }
  struct Bad {
    const char* desc;
    const char* line;
  } bad[] = {
      {R"({"number":1,"relRect":"1,2,3,4"})", "Contact chip type not found in desc"},
      {R"({"contactChipType":1,"relRect":"1,2,3,4"})", "wrong chip description"},
      {R"({"number":1,"contactChipType":1,"relRect":"1,2,1,2"})", "invalid chip image"},
  };
  for (const Bad& b : bad) {
    TAuthenticityImageElement slot{};
    tavrin_test::LogCapture log;
    EXPECT_EQ(net.verifyContactChip(page.holder, Parse(b.desc), slot), 255) << b.desc;
    EXPECT_EQ(+slot.ElementDiagnose, 0);
    EXPECT_EQ(log.count(b.line), 1u) << b.desc;
    FreeAuthenticityElementData(slot);
  }
}

// The sample image of a chip class comes from the registered data folder;
// an unset or relative one gives none, not a copy below the working folder.
class ChipSample : public tavrin_test::ScratchFolder {};

TEST_F(ChipSample, OnlyFromAnAbsoluteDataFolder) {
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(cv::imencode(".jpg", cv::Mat(8, 8, CV_8UC3, cv::Scalar(40, 80, 120)), jpeg));
  const std::string bytes(jpeg.begin(), jpeg.end());
  WriteFile("data/documents/_chips/3.jpg", bytes);
  WriteFile("work/documents/_chips/3.jpg", bytes);
  WriteFile("work/rel/documents/_chips/3.jpg", bytes);
  struct Case {
    const char* what;
    std::string dataPath;  // the product's "DataPath", "" for none
    int32_t expected;
  } cases[] = {
      {"no data folder", "", -1},
      {"a relative data folder", "rel", -1},
      {"the registered data folder", Path("data"), 0},
  };
  const std::filesystem::path previous = std::filesystem::current_path();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::registry::DeleteValue(platform::registry::Hive::CurrentUser, u"Software\\Tavrin\\Orvessa (x64)",
                                    u"DataPath");
    if (!c.dataPath.empty())
      platform::registry::SetString(platform::registry::Hive::CurrentUser, u"Software\\Tavrin\\Orvessa (x64)",
                                    u"DataPath", std::u16string(c.dataPath.begin(), c.dataPath.end()));
    std::filesystem::current_path(Path("work"));
    cv::Mat image;
    const int32_t result = patterns::LoadChipEtalonImage(3, image);
    std::filesystem::current_path(previous);
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(image.empty(), c.expected != 0);
  }
}

}  // namespace

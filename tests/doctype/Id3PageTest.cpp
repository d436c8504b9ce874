// The fast national-ID road on the generated ID-3 page of its one document
// type (scripts/gen_mrz_pages.py --set id3), with the shipped description
// (data/descriptions/1369317533.json), the real binding module and the real
// MRZ detector; text recognition (306) and lexical analysis (651) are
// stand-ins. The page is read with and without its MRZ in all four
// orientations.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <json/json.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "common/files/FilePathCallback.h"
#include "doctype/binding/BindProcess.h"
#include "doctype/fastid/FastIdProcess.h"
#include "modularity/ModuleOrchestrator.h"
#include "mrz/MRZDetectorExt.h"
#include "MrzErrorCorrectorLib/MrzCorrectorInfo.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/records/bind_records.h"
#include "results/records/candidate_records.h"
#include "results/records/document_position_records.h"
#include "HostPage.h"
#include "NumberPages.h"

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void answerFromData(const char* name, char* answer) {
  const std::string path = std::string(TAVRIN_DATA_DIR) + "/" + name;
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

// The description module's answer to 2700 (the shipped description's
// text), text recognition and lexical analysis.
class StandIns : public moduleprocessgl::IProcessFunction {
 public:
  StandIns() : IProcessFunction({2700, 306, 651}) {}
  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** text) override {
    holder_.clear();
    if (output != nullptr) *output = &holder_.list();
    commands.push_back(command);
    if (command == 2700) {
      TResultContainer c{};
      c.result_type = 64;
      c.buf_length = static_cast<uint32_t>(description.size());
      c.buffer = reinterpret_cast<uint8_t*>(description.data());
      holder_.addCopy(c);
      return 0;
    }
    if (command == 306) {
      recognitionInput = input != nullptr ? input->Count : 0;
      if (text != nullptr) *text = answer.data();
    }
    (void)json;
    return 0;
  }
  std::string description = readFile(std::string(TAVRIN_DATA_DIR) + "/descriptions/1369317533.json");
  std::string answer = R"({"Result": true})";
  std::vector<int> commands;
  uint32_t recognitionInput = 0;

 private:
  common::container::RclHolder holder_;
};

using Page = tavrin_test::HostPage;


constexpr uint64_t kStandIns = 0x1d3a0001, kBinding = 0x1d3a0002, kMrz = 0x1d3a0003;

class Id3Page : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SetFilePathFunction(&answerFromData);
    auto info = mrz_error_corrector::MrzCorrectorInfo::instance();
    ASSERT_TRUE(mrz_error_corrector::MrzCorrectorInfo::init(*info, std::string(TAVRIN_DATA_DIR) + "/mrz_formats.json"));
  }
  static void TearDownTestSuite() { SetFilePathFunction(nullptr); }
  void SetUp() override {
    rusdocfastprocess::clearCachedDescription();
    standIns = std::make_shared<StandIns>();
    auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
    ASSERT_TRUE(orchestrator.Register(standIns, kStandIns, "StandIns", {}));
    ASSERT_TRUE(orchestrator.Register(std::make_shared<bind_lib::BindProcess>(), kBinding, "bind_lib::BindProcess", {}));
    auto mrz = std::make_shared<MRZDetectorExt>();
    ASSERT_EQ(mrz->process(205, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_TRUE(orchestrator.Register(mrz, kMrz, "MRZDetectorExt", {}));
  }
  void TearDown() override {
    auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
    for (uint64_t id : {kStandIns, kBinding, kMrz}) orchestrator.Unregister(id);
    rusdocfastprocess::clearCachedDescription();
  }
  static cv::Mat load(const std::string& name, Json::Value& truth) {
    const std::string base = std::string(TAVRIN_TEST_DATA_DIR) + "/doctype/id3/" + name;
    Json::Reader().parse(readFile(base + ".json"), truth);
    return cv::imread(base + ".png", cv::IMREAD_COLOR);
  }
  std::vector<const TResultContainer*> byType(uint32_t type) const {
    std::vector<const TResultContainer*> found;
    for (uint32_t i = 0; out != nullptr && i < out->Count; ++i)
      if (out->List[i].result_type == type) found.push_back(&out->List[i]);
    return found;
  }
  std::shared_ptr<StandIns> standIns;
  TResultContainerList* out = nullptr;
  Json::Value status;
};

}  // namespace

TEST_F(Id3Page, ReadByItsNumberWithoutAnMrzInEveryOrientation) {
  Json::Value truth;
  const cv::Mat upright = load("id3_plain", truth);
  ASSERT_FALSE(upright.empty());
  const int origin = truth["pageOrigin"][0].asInt();
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(testing::Message() << "orientation " << i);
    standIns->commands.clear();
    rusdocfastprocess::Process module;
    Page page(tavrin_test::turnedForOrientation(upright, i));
    char* text = nullptr;
    ASSERT_EQ(module.process(12700, &page.holder.list(), R"({"processParam": {"singleImageProcess": true}})", &out,
                             &text),
              0);
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(Json::Reader().parse(text, status));
    EXPECT_EQ(status["ProcessingFinished"].asInt(), 1);
    // The type is the module's one document.
    const auto chosen = byType(9);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(reinterpret_cast<const TOneCandidate*>(chosen[0]->buffer)->ID, 1369317533);
    // Bound by the real binding module from 0.7.
    const auto bound = byType(70);
    ASSERT_FALSE(bound.empty());
    const auto* bind = reinterpret_cast<const TBindResult*>(bound[0]->buffer);
    ASSERT_GT(bind->nLayers, 0);
    EXPECT_GE(bind->pArrayResults[0].position[0].probability, 0.7f);
    // The page: 125 x 88 mm at the resolution the number gives (300 dpi).
    const auto positions = byType(85);
    ASSERT_EQ(positions.size(), 1u);
    const TBoundsResult p = *reinterpret_cast<const TBoundsResult*>(positions[0]->buffer);
    const int32_t format = p.docFormat, width = p.Width, height = p.Height, left = p.LeftTop.x;
    EXPECT_EQ(format, 2);
    EXPECT_NEAR(width, truth["size"][0].asInt(), 0.04 * truth["size"][0].asInt());
    EXPECT_NEAR(height, truth["size"][1].asInt(), 0.04 * truth["size"][1].asInt());
    EXPECT_NEAR(left, origin, 20);
    // Text recognition got the page and the bind result; then lexical analysis.
    EXPECT_EQ(standIns->recognitionInput, 2u);
    EXPECT_EQ(std::count(standIns->commands.begin(), standIns->commands.end(), 651), 1);
    EXPECT_EQ(byType(68).size(), 1u);
  }
}

TEST_F(Id3Page, ReadByItsMrzInEveryOrientation) {
  Json::Value truth;
  const cv::Mat upright = load("id3_mrz", truth);
  ASSERT_FALSE(upright.empty());
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(testing::Message() << "orientation " << i);
    standIns->commands.clear();
    rusdocfastprocess::Process module;
    Page page(tavrin_test::turnedForOrientation(upright, i));
    char* text = nullptr;
    ASSERT_EQ(module.process(12700, &page.holder.list(), R"({"processParam": {"singleImageProcess": true}})", &out,
                             &text),
              0);
    ASSERT_TRUE(Json::Reader().parse(text, status));
    EXPECT_EQ(status["ProcessingFinished"].asInt(), 1);
    // The MRZ road: the detector's results, the page cropped by the MRZ, no
    // number search (no bind, no text recognition), then lexical analysis.
    EXPECT_FALSE(byType(3).empty());
    EXPECT_TRUE(byType(9).empty());
    EXPECT_EQ(std::count(standIns->commands.begin(), standIns->commands.end(), 306), 0);
    EXPECT_EQ(std::count(standIns->commands.begin(), standIns->commands.end(), 651), 1);
    const auto images = byType(1);
    ASSERT_EQ(images.size(), 1u);
    const cv::Mat crop = matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(images[0]->buffer));
    // The crop holds the page (turned or not), a little more or less.
    const int longer = std::max(crop.cols, crop.rows), shorter = std::min(crop.cols, crop.rows);
    EXPECT_NEAR(longer, truth["size"][0].asInt(), 0.08 * truth["size"][0].asInt());
    EXPECT_NEAR(shorter, truth["size"][1].asInt(), 0.08 * truth["size"][1].asInt());
  }
}

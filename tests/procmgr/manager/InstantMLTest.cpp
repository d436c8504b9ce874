// instantML requests of the processing manager against a fake tagging
// service (ping and upload through a fake data-transfer module) and a fake
// scenario manager whose image answer is set per case.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>
#include <json/value.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "common/files/FilePathCallback.h"
#include "common/images/dib_mat.h"
#include "modularity/InstantMLNetworks.h"
#include "modularity/FakeModule.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/helpers/raw_image_helpers.h"
#include "procmgr/json_utils.h"
#include "procmgr/manager/InstantML.h"
#include "procmgr/manager/ProcMgr.h"
#include "results/codecs/base64.h"
#include "results/records/candidate_records.h"
#include "results/records/image_quality_records.h"
#include "results/records/document_position_records.h"
#include "results/rcl_holder.h"

namespace {

using common::container::RclHolder;
using common::modularity::ModuleOrchestrator;
using rclhelp::jsonFromStdString;

constexpr ModuleOrchestrator::ModuleId kInstantFakeId = 0x5EED0103;
constexpr char kToken[] = "00112233445566778899aabbccddeeff00112233";

Json::Value TaggerConfig() {
  Json::Value config(Json::objectValue);
  config["taggerHosts"].append("https://tagger.test/");
  Base64Encoder options(std::string(R"({"timeout":3000})"));
  config["taggerPingOptions"] = options.Result();
  config["taggerPingAnswerHash"] = procmgr::pingAnswerHash("pong", 31);
  config["instantMLAuthToken"] = kToken;
  return config;
}

// A raw image whose rows are 0, 1, 2, ... from the first stored row.
void addStripedImage(RclHolder& holder, uint32_t type) {
  TRawImageContainer* image = rclhelp::createRawImage(8, 6, 1);
  cv::Mat view = common::images::WrapDib(image->bmi, image->bits);
  for (int y = 0; y < view.rows; ++y) view.row(y).setTo(y * 10);
  TResultContainer c{};
  c.result_type = type;
  c.light = 6;
  c.buffer = reinterpret_cast<uint8_t*>(image);
  c.buf_length = sizeof(TRawImageContainer);
  holder.addOwned(c);
}

// A raw image holding the page (top row first), stored bottom row first.
void addPageImage(RclHolder& holder, uint32_t type, const cv::Mat& page) {
  TRawImageContainer* image = rclhelp::createRawImage(page.cols, page.rows, page.channels());
  cv::Mat view = common::images::WrapDib(image->bmi, image->bits);
  cv::flip(page, view, 0);
  TResultContainer c{};
  c.result_type = type;
  c.light = 6;
  c.buffer = reinterpret_cast<uint8_t*>(image);
  c.buf_length = sizeof(TRawImageContainer);
  holder.addOwned(c);
}

// Data files from the shipped data folder.
void fromShippedData(const char* name, char* answer) {
  const std::string path = std::string(TAVRIN_DATA_DIR) + "/" + name;
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

class InstantMLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& o = ModuleOrchestrator::Instance();
    id_ = o.RegisterModule<procmgr::ProcMgr>();
    manager_ = o.GetTypedModule<procmgr::ProcMgr>().lock();
    ASSERT_NE(manager_, nullptr);
    manager_->setConfig(TaggerConfig());
    settings = procmgr::InstantMLSettings::fromConfig(TaggerConfig());
    fake_ = std::make_shared<modtest::FakeModule>(
        std::initializer_list<int32_t>{12900, 12205, 12204, 2704, 13801},
        [this](int command, const TResultContainerList* input, const char* text, TResultContainerList** output,
               char** outputText) { return Answer(command, input, text, output, outputText); });
    ASSERT_TRUE(o.Register(fake_, kInstantFakeId, "fake tagger", {}));
    position.docFormat = 0;
    position.Width = 8;
    position.Height = 6;
    check.type = 3;
    check.result = 1;
    checks.Count = 1;
    checks.List = checkList;
    checkList[0] = &check;
    candidate.ID = 4321;
    procmgr::nncheck::setDocLivenessNetwork({});
    procmgr::nncheck::setElectronicDeviceClassifier({});
  }
  void TearDown() override {
    procmgr::nncheck::setDocLivenessNetwork({});
    procmgr::nncheck::setElectronicDeviceClassifier({});
    manager_.reset();
    ModuleOrchestrator::Instance().Unregister(kInstantFakeId);
    ModuleOrchestrator::Instance().Unregister(id_);
  }

  int Answer(int command, const TResultContainerList* input, const char* text, TResultContainerList** output,
             char**) {
    ++calls[command];
    if (command == 2704 || command == 13801) return 1;
    if (command == 12204) {
      produced.clear();
      if (page.empty())
        addStripedImage(produced, 1);
      else
        addPageImage(produced, 1, page);
      auto add = [&](uint32_t type, void* record, uint32_t size) {
        TResultContainer c{};
        c.result_type = type;
        c.buffer = reinterpret_cast<uint8_t*>(record);
        c.buf_length = size;
        produced.add(c);
      };
      if (withPosition) add(85, &position, sizeof(position));
      add(30, &checks, sizeof(checks));
      add(9, &candidate, sizeof(candidate));
      *output = &produced.list();
      return 0;
    }
    if (command != 12900) return 0;
    const Json::Value options = jsonFromStdString(text);
    const std::string url = options["url"].asString();
    answers.clear();
    std::string reply;
    if (url == "https://tagger.test/tagger/ping") {
      reply = "pong";
    } else {
      uploads.push_back(options);
      uploadBodies.push_back(std::string());
      uploadImages.push_back(std::vector<uint8_t>());
      for (uint32_t i = 0; input != nullptr && i < input->Count; ++i) {
        const TResultContainer& c = input->List[i];
        if (c.result_type == 64) uploadBodies.back().assign(reinterpret_cast<const char*>(c.buffer), c.buf_length);
        if (c.result_type == 112) uploadImages.back().assign(c.buffer, c.buffer + c.buf_length);
      }
      reply = uploadReply;
    }
    if (reply.empty()) return 0;
    replyText = reply;
    TResultContainer c{};
    c.result_type = 64;
    c.buffer = reinterpret_cast<uint8_t*>(replyText.data());
    c.buf_length = static_cast<uint32_t>(replyText.size());
    answers.addCopy(c);
    *output = &answers.list();
    return 0;
  }

  // An instantML image request with one raw image (and an uncropped copy
  // when asked).
  int Request(const std::string& instantML, bool uncropped = false, int command = 12104) {
    RclHolder input;
    auto add = [&](uint32_t type) { page.empty() ? addStripedImage(input, type) : addPageImage(input, type, page); };
    add(1);
    if (uncropped) add(16);
    const std::string json = R"({"processParam":{"scenario":"Mrz","instantML":)" + instantML + "}}";
    TResultContainerList* out = nullptr;
    char* text = nullptr;
    const int result = ModuleOrchestrator::Instance().Call(command, &input.list(), json.c_str(), &out, &text);
    answer = jsonFromStdString(text != nullptr ? text : "");
    return result;
  }

  ModuleOrchestrator::ModuleId id_ = 0;
  std::shared_ptr<procmgr::ProcMgr> manager_;
  std::shared_ptr<modtest::FakeModule> fake_;
  procmgr::InstantMLSettings settings;
  std::map<int, int> calls;
  RclHolder produced, answers;
  TDocumentPosition position{};
  TImageQualityCheck check{};
  TImageQualityCheck* checkList[1] = {};
  TImageQualityCheckList checks{};
  TOneCandidate candidate{};
  bool withPosition = true;
  // When set, the page of every raw image of the request and of the
  // scenario's answer; else a small striped image.
  cv::Mat page;
  std::string uploadReply = R"({"id":5})";
  std::string replyText;
  std::vector<Json::Value> uploads;
  std::vector<std::string> uploadBodies;
  std::vector<std::vector<uint8_t>> uploadImages;
  Json::Value answer;
};

TEST_F(InstantMLTest, SetupTurnsTheAttributeIntoAScenario) {
  struct Case {
    int attribute;
    bool accepted;
    const char* scenario;
    std::vector<int> types;
    const char* changedPath;  // a member the row sets to true
    const char* imageType;
  };
  const Case cases[] = {
      {60, true, "DocType", {7, 1, 2, 85, 30}, "processParam|imageQa|colornessCheck", "cropped"},
      {97, true, "Locate", {7, 1, 2, 85, 30}, "processParam|returnUncroppedImage", "original"},
      {132, true, "FullAuth", {7, 1, 2, 85, 20, 9, 30}, "processParam|authParams|checkPhotoEmbedding", "cropped"},
      {209, true, "FullAuth", {7, 1, 2, 85, 20, 9, 30}, "processParam|imageQa|occlusionCheck", "cropped"},
      {203, true, "DocType", {7, 1, 2, 85, 9, 30}, "processParam|checkDocLivenessNN", "cropped"},
      {61, false, "Mrz", {7}, nullptr, "original"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attribute);
    Json::Value request = jsonFromStdString(
        R"({"processParam":{"scenario":"Mrz","resultTypeOutput":[7],"instantML":{"host":"https://tagger.test/","imageType":"original","attribute_id":)" +
        std::to_string(c.attribute) + "}}}");
    calls.clear();
    EXPECT_EQ(procmgr::setupInstantML(request, settings, [this] { ++calls[-1]; }), c.accepted);
    EXPECT_EQ(calls[-1], 1);  // the new document comes before the table
    EXPECT_EQ(request["processParam"]["scenario"].asString(), c.scenario);
    std::vector<int> types;
    for (const auto& t : request["processParam"]["resultTypeOutput"]) types.push_back(t.asInt());
    EXPECT_EQ(types, c.types);
    if (c.changedPath != nullptr) EXPECT_TRUE(rclhelp::jsonValueByPath(request, c.changedPath).asBool());
    EXPECT_EQ(request["processParam"]["instantML"]["imageType"].asString(), c.imageType);
  }
  // A host that is not configured gets no ping and refuses the request.
  Json::Value request = jsonFromStdString(R"({"processParam":{"instantML":{"host":"https://other.test/","attribute_id":60}}})");
  calls.clear();
  EXPECT_FALSE(procmgr::setupInstantML(request, settings, [this] { ++calls[-1]; }));
  EXPECT_EQ(calls[12900], 0);
  EXPECT_EQ(calls[-1], 0);
}

TEST_F(InstantMLTest, RefusedSetupAnswersFiveAndFinished) {
  for (int command : {12101, 12104}) {
    EXPECT_EQ(Request(R"({"host":"https://other.test/","attribute_id":60})", false, command), 5);
    EXPECT_EQ(answer["ProcessingFinished"].asInt(), 1);
    EXPECT_EQ(calls[12204], 0);
  }
}

TEST_F(InstantMLTest, ColornessVerdictUploadsTheCroppedImageUpsideDown) {
  ASSERT_EQ(Request(R"({"host":"https://tagger.test/","attribute_id":60,"id_dataset":12})"), 0);
  EXPECT_EQ(answer["ProcessingFinished"].asInt(), 1);
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0]["url"].asString(), "https://tagger.test/tagger/file/add-file");
  EXPECT_EQ(uploads[0]["http_headers"][0].asString(), std::string("Authorization: token ") + kToken);
  EXPECT_EQ(uploads[0]["timeout"].asInt(), 15000);
  EXPECT_EQ(uploads[0]["ssl_verifypeer"].asInt(), 1);
  const Json::Value body = jsonFromStdString(uploadBodies[0]);
  EXPECT_EQ(body["user_id"].asInt(), 76);
  EXPECT_EQ(body["id_dataset"].asInt(), 12);
  EXPECT_EQ(body["document_id"].asInt(), 0);  // the row's result types keep no document type
  EXPECT_EQ(body["imageFormat"].asString(), ".png");
  const cv::Mat png = cv::imdecode(uploadImages[0], cv::IMREAD_GRAYSCALE);
  ASSERT_EQ(png.rows, 6);
  EXPECT_EQ(png.at<uint8_t>(0, 0), 50);  // the last stored row first
  EXPECT_EQ(png.at<uint8_t>(5, 0), 0);
}

TEST_F(InstantMLTest, UploadDecisions) {
  struct Case {
    const char* name;
    std::string instantML;
    bool position;
    bool uncropped;
    int colorness;
    std::string reply;
    size_t uploads;
    int finished;
  };
  const std::string host = R"("host":"https://tagger.test/",)";
  const Case cases[] = {
      {"no document position, forced", host + R"("attribute_id":60,"forceUpload":true})", false, false, 1, "{}", 0, 0},
      {"verdict differs", host + R"("attribute_id":60})", true, false, 0, R"({"id":1})", 0, 0},
      {"verdict differs, forced", host + R"("attribute_id":60,"forceUpload":true})", true, false, 0, R"({"id":1})", 1, 1},
      {"needResult 0 met", host + R"("attribute_id":60,"needResult":0})", true, false, 0, R"({"id":1})", 1, 1},
      {"empty service answer", host + R"("attribute_id":60})", true, false, 1, "", 1, 0},
      {"unknown image type", host + R"("attribute_id":97,"forceUpload":true,"imageType":"sideways"})", true, false, 1,
       R"({"id":1})", 0, 0},
      // The row asks for uncropped images: the request makes them.
      {"original image", host + R"("attribute_id":97,"forceUpload":true})", true, false, 1, R"({"id":1})", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uploads.clear();
    withPosition = c.position;
    check.result = c.colorness;
    uploadReply = c.reply;
    EXPECT_EQ(Request("{" + c.instantML, c.uncropped), 0);
    EXPECT_EQ(uploads.size(), c.uploads);
    EXPECT_EQ(answer["ProcessingFinished"].asInt(), c.finished);
  }
}

TEST_F(InstantMLTest, NetworkVerdictsAndTheirOneLoadAttempt) {
  int loads = 0;
  struct Case {
    const char* name;
    bool loads;
    int verdict;
    size_t uploads;
  };
  const Case cases[] = {{"network ready, live", true, 1, 1}, {"network ready, not live", true, 0, 0},
                        {"network data missing", false, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    loads = 0;
    uploads.clear();
    procmgr::nncheck::setDocLivenessNetwork(
        {[&, ok = c.loads] { ++loads; return ok; }, [v = c.verdict](RclHolder& holder) { return holder.hasType(9) ? v : 2; }});
    for (int round = 0; round < 2; ++round)
      EXPECT_EQ(Request(R"({"host":"https://tagger.test/","attribute_id":203})"), 0);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(uploads.size(), 2 * c.uploads);
    if (!uploadBodies.empty()) EXPECT_EQ(jsonFromStdString(uploadBodies.back())["document_id"].asInt(), 4321);
  }
  // The electronic-device classifier judges the request's images.
  procmgr::nncheck::setElectronicDeviceClassifier(
      {[] { return true; }, [](RclHolder& holder) { return holder.hasType(16) ? 1 : 0; }});
  uploads.clear();
  EXPECT_EQ(Request(R"({"host":"https://tagger.test/","attribute_id":97})", true), 0);
  EXPECT_EQ(uploads.size(), 1u);
}

// The networks the main library registers, loaded from the shipped data on
// the first check: the verdict of the network decides the upload, so a page
// uploads exactly when "needResult" is the network's verdict.
TEST_F(InstantMLTest, ShippedNetworksJudgeRenderedPages) {
  struct ShippedData {
    ShippedData() { SetFilePathFunction(&fromShippedData); }
    ~ShippedData() { SetFilePathFunction(nullptr); }
  } shippedData;
  common::modularity::RegisterInstantMLNetworks();
  struct Case {
    int attribute;
    const char* sample;
    int verdict;
  } cases[] = {
      // Electronic device: 1 a printed page, 0 a recapture inside a device.
      {97, "quality/sharp.jpg", 1},
      {97, "quality/device.jpg", 0},
      // A page one pixel wide is no input for it: nothing runs, no verdict.
      {97, nullptr, 2},
      // Document liveness: 1 a printed page, 0 a page recaptured from a screen.
      {203, "docliveness/live_00.jpg", 1},
      {203, "docliveness/live_03.jpg", 1},
      {203, "docliveness/screen_00.jpg", 0},
      {203, "docliveness/screen_05.jpg", 0},
  };
  for (const Case& c : cases) {
    const std::string name = c.sample != nullptr ? c.sample : "one pixel wide";
    page = c.sample != nullptr ? cv::imread(std::string(TAVRIN_TEST_DATA_DIR) + "/" + c.sample, cv::IMREAD_COLOR)
                               : cv::Mat(40, 1, CV_8UC3, cv::Scalar::all(128));
    ASSERT_FALSE(page.empty()) << name;
    position.Width = page.cols;
    position.Height = page.rows;
    for (int needResult : {0, 1}) {
      SCOPED_TRACE(name + " needResult " + std::to_string(needResult));
      uploads.clear();
      const std::string request = R"({"host":"https://tagger.test/","attribute_id":)" + std::to_string(c.attribute) +
                                  R"(,"needResult":)" + std::to_string(needResult) + "}";
      EXPECT_EQ(Request(request, c.attribute == 97), 0);
      EXPECT_EQ(uploads.size(), needResult == c.verdict ? 1u : 0u);
      EXPECT_EQ(answer["ProcessingFinished"].asInt(), needResult == c.verdict ? 1 : 0);
    }
  }
}

}  // namespace

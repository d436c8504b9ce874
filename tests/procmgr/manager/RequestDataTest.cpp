// Request data: the data-tagging service's file query and ping through a
// fake data-transfer module, the common base of file paths, the folder load,
// and the request decoder's part of the request holder.
#include <filesystem>
#include <optional>
#include <tuple>
#include <vector>
#include <unistd.h>

#include <gtest/gtest.h>
#include <json/value.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "common/images/dib_mat.h"
#include "common/images/image_lists.h"
#include "common/AllowedRequestFolder.h"
#include "common/threads/RequestScope.h"
#include "modularity/FakeModule.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/helpers/raw_image_helpers.h"
#include "procmgr/json_utils.h"
#include "procmgr/manager/RequestContainers.h"
#include "procmgr/manager/RequestData.h"
#include "results/codecs/base64.h"
#include "results/json/container_json.h"
#include "results/json/container_list_json.h"
#include "results/records/device_type_records.h"

namespace {

using common::container::RclHolder;
using common::modularity::ModuleOrchestrator;
using rclhelp::jsonFromStdString;
using rclhelp::jsonToCompactString;

constexpr ModuleOrchestrator::ModuleId kTransferId = 0x12900099;

class RequestDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    procmgr::json::resetReachabilityForTest();
    transfer_ = std::make_shared<modtest::FakeModule>(
        std::initializer_list<int32_t>{12900},
        [this](int, const TResultContainerList*, const char* json, TResultContainerList** output, char**) {
          const Json::Value request = jsonFromStdString(json != nullptr ? json : "");
          sent.push_back(request);
          const std::string url = request["url"].asString();
          answerText = url.find("tagger/ping") != std::string::npos ? pingAnswer : fileAnswer;
          // The body comes back as a byte-array container.
          answerList.clear();
          TResultContainer body{};
          body.result_type = 64;
          body.buffer = reinterpret_cast<uint8_t*>(answerText.data());
          body.buf_length = static_cast<uint32_t>(answerText.size());
          answerList.add(body);
          if (output != nullptr) *output = &answerList.list();
          return 0;
        });
    ASSERT_TRUE(ModuleOrchestrator::Instance().Register(transfer_, kTransferId, "fake transfer", {}));
    Base64Encoder options(std::string(R"({"http_headers":["Authorization: token abc"],"timeout":3000})"));
    settings.taggerPingOptions = options.Result();
    settings.taggerHosts = {"https://tagger.test/"};
    settings.pingAnswerHash = procmgr::pingAnswerHash("pong", settings.pingHashConstant);
    settings.pingAnswerHashSet = true;
  }
  void TearDown() override { ModuleOrchestrator::Instance().Unregister(kTransferId); }

  std::shared_ptr<modtest::FakeModule> transfer_;
  std::vector<Json::Value> sent;
  std::string fileAnswer = R"([{"path":"/data/a/1.jpg"},{"nopath":1}])";
  std::string pingAnswer = "pong";
  std::string answerText;
  RclHolder answerList;
  procmgr::ServiceSettings settings;
};

TEST_F(RequestDataTest, FileQueryTakesStringPathsAndGoesOnlyToConfiguredHosts) {
  auto files = procmgr::json::getFilesListForTransactions(
      jsonFromStdString(R"({"tagger":{"url":"https://tagger.test/","id_trans":5,"auth":"T0K"}})"), settings);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], "/data/a/1.jpg");
  ASSERT_EQ(sent.size(), 1u);
  // The answer is sent and read through the transfer module's request JSON.
  EXPECT_EQ(sent[0]["url"].asString(), "https://tagger.test/tagger/attributes/explore");
  struct Case {
    const char* name;
    std::string tagger;
  };
  for (const Case& c : std::vector<Case>{
           {"id as text", R"({"url":"https://tagger.test/","id_trans":"5","auth":"T"})"},
           {"no auth", R"({"url":"https://tagger.test/","id_trans":5})"},
           {"unconfigured host", R"({"url":"https://elsewhere.test/","id_trans":5,"auth":"T"})"},
       }) {
    SCOPED_TRACE(c.name);
    sent.clear();
    EXPECT_TRUE(procmgr::json::getFilesListForTransactions(jsonFromStdString(R"({"tagger":)" + c.tagger + "}"), settings).empty());
    EXPECT_TRUE(sent.empty());  // no query (and no token) sent
  }
}

TEST_F(RequestDataTest, ThePingGuardsTheTransactionPath) {
  const Json::Value request =
      jsonFromStdString(R"({"tagger":{"url":"https://tagger.test/","trans_path":"/data/t"}})");
  pingAnswer = "wrong";
  EXPECT_TRUE(procmgr::json::getFilesListForTransactionPath(request, settings).empty());
  pingAnswer = "pong";
  auto files = procmgr::json::getFilesListForTransactionPath(request, settings);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], "/data/t");
  const size_t pings = sent.size();
  procmgr::json::getFilesListForTransactionPath(request, settings);
  EXPECT_EQ(sent.size(), pings);  // reachable: no second ping
  EXPECT_FALSE(procmgr::checkConnection("", settings));
  EXPECT_FALSE(procmgr::checkConnection("https://elsewhere.test/", settings));
  EXPECT_EQ(procmgr::pingAnswerHash("", 31), 0u);
  EXPECT_EQ(procmgr::pingAnswerHash("ab", 31), static_cast<uint32_t>('b' * 31 + 'a'));
}

TEST_F(RequestDataTest, ATaggerWithoutUrlDecodesTheRequest) {
  RclHolder holder;
  bool decrypted = false;
  const std::string text = R"({"tagger":{"id_trans":1},"List":[{"result_type":64,"page_idx":0,"light":0,"buf_length":3,"list_idx":0,"ByteArray":"QUJD"}]})";
  Json::Value request = jsonFromStdString(text);
  procmgr::parseRequestData(12101, text, request, holder, decrypted, settings);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(holder.findByType(64).size(), 1u);
  EXPECT_TRUE(holder.findByType(51).empty());  // the parameters container is gone again
  EXPECT_FALSE(request.isMember("List"));
  EXPECT_FALSE(decrypted);
}

// Within a host's custom request the tagging service's samples are loaded
// only from inside the folders the host allows, by either road (the folder
// the request names after the service's ping, the files the service's
// answer names): a folder elsewhere, reached with "..", or through a link
// out of the allowed folder loads nothing. The host's own requests load the
// samples from each.
TEST_F(RequestDataTest, ACustomRequestLoadsTaggerSamplesOnlyInsideTheAllowedFolders) {
  namespace fs = std::filesystem;
  const fs::path base = testing::TempDir() + std::to_string(::getpid()) + "-procmgr-tagger";
  const tavrin_test::AllowedRequestFolder allowed((base / "allowed").string());
  for (const char* folder : {"allowed/samples", "outside"})
    fs::create_directories(base / folder),
        cv::imwrite((base / folder / "WHITE.jpg").string(), cv::Mat(20, 30, CV_8UC3, cv::Scalar(10, 20, 30)));
  fs::create_directory_symlink(base / "outside", base / "allowed" / "away");
  // A folder inside the allowed one whose only image is a link to one outside.
  fs::create_directories(base / "allowed" / "linked");
  fs::create_symlink(base / "outside" / "WHITE.jpg", base / "allowed" / "linked" / "WHITE.jpg");
  const std::string list =
      R"("List":[{"result_type":64,"page_idx":0,"light":0,"buf_length":3,"list_idx":0,"ByteArray":"QUJD"}])";
  const struct {
    fs::path file;
    bool inside;
  } files[] = {
      {base / "allowed" / "samples" / "WHITE.jpg", true},
      {base / "outside" / "WHITE.jpg", false},
      {base / "allowed" / ".." / "outside" / "WHITE.jpg", false},
      {base / "allowed" / "away" / "WHITE.jpg", false},
      {base / "allowed" / "linked", false},
  };
  for (const auto& f : files) {
    fileAnswer = R"([{"path":")" + f.file.string() + R"("}])";
    struct Case {
      const char* road;
      std::string tagger;
    } cases[] = {
        {"the folder the request names", R"({"url":"https://tagger.test/","trans_path":")" + f.file.string() + "\"}"},
        {"the files the service names", R"({"url":"https://tagger.test/","id_trans":5,"auth":"T0K"})"},
    };
    for (const Case& c : cases) {
      for (const bool request : {true, false}) {
        SCOPED_TRACE(f.file.string() + ", " + c.road + (request ? ", within a custom request" : ", from the host"));
        procmgr::json::resetReachabilityForTest();
        sent.clear();
        const std::string text = R"({"tagger":)" + c.tagger + "," + list + "}";
        Json::Value parsed = jsonFromStdString(text);
        RclHolder holder;
        bool decrypted = false;
        {
          std::optional<common::threads::RequestScope> scope;
          if (request) scope.emplace();
          procmgr::parseRequestData(12101, text, parsed, holder, decrypted, settings);
        }
        EXPECT_FALSE(sent.empty()) << "the service is asked";
        EXPECT_EQ(holder.findByType(1).empty(), request && !f.inside) << "the sample loaded";
        EXPECT_TRUE(holder.findByType(64).empty()) << "the samples take the place of the request's containers";
      }
    }
  }
  fs::remove_all(base);
}

TEST(CommonBasePath, SharedLeadingComponents) {
  using P = std::filesystem::path;
  struct Case {
    std::vector<P> paths;
    P base;
  };
  for (const Case& c : std::vector<Case>{{{"/data/a/1.jpg", "/data/a/2.jpg"}, "/data/a"},
                                         {{"/data/a/1.jpg"}, "/data/a/1.jpg"},
                                         {{"/data/a/1.jpg", "/other/2.jpg"}, "/"},
                                         {{}, ""}})
    EXPECT_EQ(procmgr::commonBasePath(c.paths), c.base);
}

TEST(LoadFromFiles, RootRelativeAndMissingBasesLoadNothing) {
  for (const std::vector<std::filesystem::path>& files :
       std::vector<std::vector<std::filesystem::path>>{{"/a/1.jpg", "/b/2.jpg"}, {"rel/1.jpg", "rel/2.jpg"}, {}}) {
    RclHolder holder;
    procmgr::image::loadFromFiles(files, holder);
    EXPECT_EQ(holder.list().Count, 0u);
  }
  const std::string folder = testing::TempDir() + std::to_string(::getpid()) + "-procmgr-load";
  std::filesystem::create_directories(folder);
  cv::Mat image(20, 30, CV_8UC3, cv::Scalar(10, 20, 30));
  cv::imwrite(folder + "/WHITE.jpg", image);
  cv::imwrite(folder + "/UV.jpg", image);
  RclHolder holder;
  procmgr::image::loadFromFiles({folder + "/WHITE.jpg", folder + "/UV.jpg"}, holder);
  EXPECT_GE(holder.findByType(1).size(), 1u);
  std::filesystem::remove_all(folder);
}

TEST(RequestData, PdfMarkerChipFilterAndDecryptedPackages) {
  procmgr::ServiceSettings settings;
  // A device type of 0x40000000 marks a PDF request; other values stay. A
  // processParam of another kind gives way to the mark. The record decides
  // whatever its length: 8 where the main library stores it, 0 from a host's
  // JSON list.
  for (const char* text : {"{}", R"({"processParam":"text"})", R"({"processParam":[1]})"})
    for (uint32_t value : {0x40000000u, 7u})
      for (uint32_t length : {uint32_t{sizeof(TDeviceTypeInfo)}, 8u, 0u}) {
        SCOPED_TRACE(testing::Message() << text << " length " << length);
        RclHolder holder;
        TDeviceTypeInfo record{};
        record.devType = value;
        TResultContainer c{};
        c.result_type = 82;
        c.buffer = reinterpret_cast<uint8_t*>(&record);
        c.buf_length = length;
        holder.add(c);
        Json::Value request = jsonFromStdString(text);
        bool decrypted = false;
        procmgr::parseRequestData(12101, text, request, holder, decrypted, settings);
        const Json::Value& mark = rclhelp::jsonValueByPath(request, "processParam|requestContainsPdf");
        EXPECT_EQ(mark.isBool() && mark.asBool(), value == 0x40000000u);
        EXPECT_EQ(holder.findByType(82).size(), value == 0x40000000u ? 0u : 1u);
      }
  // Chip containers leave a 12104 request that does not reprocess them.
  for (int command : {12104, 12101}) {
    RclHolder holder;
    uint8_t byte = 1;
    TResultContainer c{};
    c.result_type = 102;
    c.buffer = &byte;
    c.buf_length = 1;
    holder.add(c);
    Json::Value request = jsonFromStdString(R"({"processParam":{"reprocessRfidSession":false}})");
    bool decrypted = false;
    procmgr::parseRequestData(command, jsonToCompactString(request), request, holder, decrypted, settings);
    EXPECT_EQ(holder.findByType(102).size(), command == 12104 ? 0u : 1u);
  }
  // A request whose key opens its package carries the package's containers.
  const std::vector<uint8_t> key = procmgr::newPackageKey();
  ASSERT_EQ(key.size(), 48u);
  const std::string inner =
      R"({"List":[{"result_type":64,"page_idx":0,"light":0,"buf_length":3,"list_idx":0,"ByteArray":"QUJD"}]})";
  const std::string sealed = procmgr::sealPackage(inner, key);
  Base64Encoder sealedText(sealed);
  const std::string outer = R"({"List":[{"result_type":49,"page_idx":0,"light":0,"buf_length":)" +
                            std::to_string(sealed.size()) + R"(,"list_idx":0,"EncryptedRCL":")" + sealedText.Result() +
                            R"("}]})";
  RclHolder holder;
  procmgr::addPackageKey(holder, key);  // the key comes with the caller's containers
  bool decrypted = false;
  procmgr::decodeRequestContainers(outer, holder, decrypted);
  EXPECT_TRUE(decrypted);
  EXPECT_EQ(holder.findByType(64).size(), 1u);
  // A wrong key opens nothing.
  RclHolder wrong;
  procmgr::addPackageKey(wrong, procmgr::newPackageKey());
  bool opened = false;
  procmgr::decodeRequestContainers(outer, wrong, opened);
  EXPECT_FALSE(opened);
  EXPECT_TRUE(wrong.findByType(64).empty());
}

TEST(ResultPackage, BuiltFromTheKeyAndOpenedWithIt) {
  RclHolder holder;
  const std::vector<uint8_t> key = procmgr::newPackageKey();
  procmgr::addPackageKey(holder, key);
  uint8_t session[4] = {1, 2, 3, 4};
  TResultContainer c{};
  c.result_type = 48;
  c.buffer = session;
  c.buf_length = sizeof(session);
  holder.add(c);
  procmgr::buildResultPackage(holder, {1, 16, 48});
  const auto packages = holder.findByType(49);
  ASSERT_EQ(packages.size(), 1u);
  const std::string plain = procmgr::openPackage(*packages[0], *holder.findByType(50)[0]);
  const Json::Value package = jsonFromStdString(plain);
  ASSERT_EQ(package["List"].size(), 1u);
  EXPECT_EQ(package["List"][0]["result_type"].asInt(), 48);
  EXPECT_EQ(package["List"][0]["buffer"].asString(), "AQIDBA==");
  procmgr::buildResultPackage(holder, {1, 16, 48});
  EXPECT_EQ(holder.findByType(49).size(), 1u);  // one package only
}

// A small raw image of the light and page, its pixels from the seed.
void addImage(RclHolder& holder, uint32_t light, uint32_t page, int seed) {
  TRawImageContainer* image = rclhelp::createRawImage(24, 10, 3);
  cv::Mat view = common::images::WrapDib(image->bmi, image->bits);
  cv::theRNG().state = static_cast<uint64_t>(seed);
  cv::randu(view, 0, 255);
  common::images::AddOwnedRawImage(holder, *image, 1, light, page);
  delete image;
}

TEST(RequestContainers, AnImageTheInputHoldsIsNotDecodedAgain) {
  // The request text carries White, IR and UV of page 0; the input list holds
  // them as the custom module request hands them (decoded from the same
  // text), some of them, or other images. An image is held once; one that
  // differs in its light, page or pixels is another image and is added.
  RclHolder sent;
  addImage(sent, 6, 0, 1);
  addImage(sent, 24, 0, 2);
  addImage(sent, 128, 0, 4);
  const std::string text = ContainerListToJson(sent.list());
  RclHolder fromText;
  ASSERT_TRUE(JsonToContainerList(text, fromText));
  ASSERT_EQ(fromText.findByType(1).size(), 3u);
  struct Case {
    const char* what;
    std::vector<uint32_t> given;                              // lights taken from the text
    std::vector<std::tuple<uint32_t, uint32_t, int>> others;  // light, page, seed
    size_t images;
  } cases[] = {
      {"no input", {}, {}, 3},
      {"all given", {6, 24, 128}, {}, 3},
      {"White and UV given", {6, 128}, {}, 3},
      {"White given", {6}, {}, 3},
      {"other pixels", {}, {{6, 0, 3}}, 4},
      {"another light", {}, {{64, 0, 1}}, 4},
      {"another page", {}, {{6, 1, 1}}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RclHolder input;
    for (uint32_t light : c.given) input.addReferences(fromText.findByTypeAndLight(1, light));
    for (const auto& [light, page, seed] : c.others) addImage(input, light, page, seed);
    RclHolder holder;
    holder.addReferencesFromList(&input.list());
    bool decrypted = false;
    procmgr::decodeRequestContainers(text, holder, decrypted);
    EXPECT_EQ(holder.findByType(1).size(), c.images);
    // The text's IR and UV images are held once whatever the input holds.
    EXPECT_EQ(holder.findByTypeAndLight(1, 24).size(), 1u);
    EXPECT_EQ(holder.findByTypeAndLight(1, 128).size(), 1u);
  }
}

}  // namespace

// The calls made on a request's behalf that read only its parameters get it
// without the input data members, everything else unchanged.
TEST(RequestData, TextWithoutDataKeepsEverythingButTheInputData) {
  const Json::Value request = jsonFromStdString(
      R"({"processParam":{"scenario":"FullProcess","log":true},"tag":"t1","List":[{"result_type":1}],)"
      R"("images":[{"data":"AAAA"}],"imagesList":[],"ContainerList":{"List":[]},"livePortrait":"AA==",)"
      R"("extPortrait":"AA==","dtc":"AA==","systemInfo":{"x":1}})");
  const Json::Value light = jsonFromStdString(procmgr::requestTextWithoutData(request));
  EXPECT_EQ(light, jsonFromStdString(R"({"processParam":{"scenario":"FullProcess","log":true},"tag":"t1",)"
                                     R"("systemInfo":{"x":1}})"));
  struct Case {
    const char* what;
    Json::Value value;
    std::string text;
  };
  const Case cases[] = {{"null", Json::Value(), ""},
                        {"empty object", Json::Value(Json::objectValue), "{}"},
                        {"array", jsonFromStdString("[1]"), "[1]"}};
  for (const Case& c : cases) EXPECT_EQ(procmgr::requestTextWithoutData(c.value), c.text) << c.what;
}

// The face-service client and the two face steps against a fake
// data-transfer module (12900) with canned service replies and a fake
// face-detection module (401).
#include <gtest/gtest.h>
#include <json/json.h>
#include <opencv2/core.hpp>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "CannedModule.h"
#include "common/LogCapture.h"
#include "procmgr/ProcessParams.h"
#include "procmgr/face/ExtPortrait.h"
#include "procmgr/json_utils.h"
#include "procmgr/steps/Steps.h"
#include "results/image/mat_raw_image.h"
#include "results/rcl_holder.h"
#include "results/raw_image.h"
#include "results/record_memory.h"
#include "results/records/authenticity_records.h"
#include "results/records/face_detection_records.h"
#include "results/records/graphic_records.h"

namespace {

using common::container::RclHolder;
using processmanagerdefault::TExtPortraitProcessor;
using processmanagerdefault::TFaceDetector;
using rclhelp::FaceServiceRequest;
using tavrin_test::CannedModule;
using tavrin_test::ScopedCannedModule;

// An environment variable set for one scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, hadOld_ = true;
    if (value != nullptr) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedVariable() {
    if (hadOld_) setenv(name_.c_str(), old_.c_str(), 1);
    else unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  bool hadOld_ = false;
};

// The face service behind the fake data-transfer module: records the
// options and bodies it is sent and answers with the canned reply.
struct FakeService {
  ScopedCannedModule module{{12900}};
  std::string reply;
  int answer = 0;
  std::vector<Json::Value> options;
  std::vector<std::string> bodies;
  std::shared_ptr<RclHolder> output = std::make_shared<RclHolder>();

  FakeService() {
    module->respondWith(12900, [this](const TResultContainerList* input, const std::string& json) {
      options.push_back(rclhelp::jsonFromStdString(json));
      std::string body;
      for (uint32_t i = 0; input != nullptr && i < input->Count; ++i)
        if (input->List[i].result_type == 64)
          body.assign(reinterpret_cast<const char*>(input->List[i].buffer), input->List[i].buf_length);
      bodies.push_back(body);
      output->clear();
      if (!reply.empty()) output->AddContainer(64, reply.data(), static_cast<uint32_t>(reply.size()));
      CannedModule::Answer a;
      a.code = answer;
      a.output = output;
      return a;
    });
  }
};

// Portrait containers drawn for a test.
class Portraits {
 public:
  ~Portraits() {
    for (auto& f : fields_) FreeRawImageBlocks(f->image);
  }
  TResultContainer add(uint32_t type) {
    cv::Mat image(40, 30, CV_8UC3, cv::Scalar(90, 140, 190));
    fields_.push_back(std::make_unique<TDocGraphicField>());
    fields_.back()->FieldType = 201;
    fields_.back()->image = rawImageFromMat(image, 11811, 11811);
    infos_.push_back(std::make_unique<TDocGraphicsInfo>(TDocGraphicsInfo{1, fields_.back().get()}));
    TResultContainer c{};
    c.result_type = type;
    c.buffer = reinterpret_cast<uint8_t*>(infos_.back().get());
    c.buf_length = sizeof(TDocGraphicsInfo);
    return c;
  }

 private:
  std::vector<std::unique_ptr<TDocGraphicField>> fields_;
  std::vector<std::unique_ptr<TDocGraphicsInfo>> infos_;
};

const TAuthenticityImageElement* FirstElement(RclHolder& holder, uint32_t type) {
  const auto found = holder.findByType(type);
  if (found.empty()) return nullptr;
  const auto* list = reinterpret_cast<const TAuthenticityCheckList*>(found[0]->buffer);
  return static_cast<const TAuthenticityImageElement*>(list->List[0]->List[0]);
}

Json::Value Settings(const char* text) { return rclhelp::jsonFromStdString(text); }

}  // namespace

TEST(ExtPortraitClient, AddressesThatAreAccepted) {
  FakeService service;
  struct Case {
    const char* settings;
    bool configured;
    const char* url;
  } cases[] = {
      {"{}", true, "http://127.0.0.1:41101"},
      {R"({"url": "https://faces.example/api/faces/"})", true, "https://faces.example"},
      {R"({"url": "http://faces.example"})", false, "http://faces.example"},
      {R"({"url": "http://faces.example", "allowPlainHttp": true})", true, "http://faces.example"},
      {R"({"url": "http://localhost:9000"})", true, "http://localhost:9000"},
      {R"({"url": "ftp://faces.example"})", false, "ftp://faces.example"},
  };
  for (const Case& c : cases) {
    TExtPortrait client;
    EXPECT_EQ(client.Configure(Settings(c.settings)), c.configured) << c.settings;
    EXPECT_EQ(client.url(), c.url) << c.settings;
  }
  TExtPortrait client;
  EXPECT_FALSE(client.Configure(Json::Value("text")));
  EXPECT_FALSE(client.isConfigured());
  EXPECT_TRUE(client.Configure(Settings(R"({"threshold": 101, "serviceTimeout": 0})")));
  EXPECT_EQ(client.threshold(), 50u);
  EXPECT_EQ(client.serviceTimeout(), 3000u);
  // The SERVICE mode asks nothing; the probe of the AUTO mode goes out.
  EXPECT_TRUE(service.options.empty());
  service.answer = 1;
  EXPECT_FALSE(client.Configure(Settings(R"({"mode": "AUTO"})")));
  ASSERT_EQ(service.options.size(), 1u);
  EXPECT_EQ(service.options[0]["method"], "GET");
  EXPECT_EQ(service.options[0]["url"], "http://127.0.0.1:41101/api/faces/ping");
}

TEST(ExtPortraitClient, ComparisonThroughTheDataTransferModule) {
  FakeService service;
  service.reply = R"({"results":[{"first":3,"second":1,"score":0.5,"similarity":0.91}]})";
  Portraits portraits;
  RclHolder input;
  input.add(portraits.add(6));
  input.add(portraits.add(32));
  TExtPortrait client;
  RclHolder output;
  EXPECT_EQ(client.Verify(input, output), 13);  // not configured yet
  EXPECT_TRUE(service.bodies.empty());
  tavrin_test::LogCapture log;
  ASSERT_TRUE(client.Configure(Settings(R"({"url": "https://faces.example", "proxy": "http://proxy:3128",
                                            "proxy_userpwd": "user:secret", "serviceTimeout": 1500})")));
  EXPECT_EQ(client.Verify(input, output), 0);
  ASSERT_EQ(service.options.size(), 1u);
  const Json::Value& sent = service.options[0];
  EXPECT_EQ(sent["url"], "https://faces.example/api/faces");
  EXPECT_EQ(sent["method"], "POST");
  EXPECT_EQ(sent["ssl_verifypeer"], 1);
  EXPECT_EQ(sent["ssl_verifyhost"], 2);
  EXPECT_EQ(sent["timeout"], 1500);
  EXPECT_EQ(sent["proxy_userpwd"], "user:secret");
  EXPECT_EQ(sent["http_headers"][0], "Content-Type: application/json");
  const Json::Value body = rclhelp::jsonFromStdString(service.bodies[0]);
  ASSERT_EQ(body["images"].size(), 2u);
  const TAuthenticityImageElement* element = FirstElement(output, 34);
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(element->ElementType, 19);
  EXPECT_EQ(element->PercentValue, 91u);
  EXPECT_EQ(element->ElementResult, 1);
  EXPECT_TRUE(output.findByType(64).empty());
  // The address by its host only; never the credentials or the reply.
  const std::vector<testlog::Captured> lines = log.take();
  auto logged = [&lines](const std::string& text) {
    size_t n = 0;
    for (const auto& line : lines) n += line.message.find(text) != std::string::npos;
    return n;
  };
  EXPECT_EQ(logged("face service at host faces.example"), 1u);
  EXPECT_EQ(logged("user:secret"), 0u);
  EXPECT_EQ(logged(service.reply), 0u);
  EXPECT_EQ(logged("\"similarity\""), 0u);

  // A server error reaches the parser as 152.
  service.answer = 500;
  service.reply.clear();
  RclHolder failed;
  EXPECT_EQ(client.Verify(input, failed), 0);
  EXPECT_EQ(FirstElement(failed, 34)->ElementDiagnose, 152);
}

TEST(ExtPortraitClient, SearchChildAndImageBlock) {
  FakeService service;
  service.reply = R"({"persons":[{"id":"p1"}]})";
  Portraits portraits;
  RclHolder input;
  input.add(portraits.add(32));
  TExtPortrait client;
  ASSERT_TRUE(client.Configure(Settings(R"({"mode": "match+search", "search": {"limit": 2}})")));
  RclHolder output;
  EXPECT_EQ(client.Verify(input, output), 0);
  ASSERT_EQ(service.options.size(), 1u);
  EXPECT_EQ(service.options[0]["url"], "http://127.0.0.1:41101/api/search");
  const Json::Value body = rclhelp::jsonFromStdString(service.bodies[0]);
  EXPECT_EQ(body["search"]["limit"], 2);
  EXPECT_TRUE(body["image"].isObject());
  EXPECT_EQ(output.findByType(40).size(), 1u);

  // Without a live or external portrait the block may go; with one image
  // and no search nothing is sent at all.
  TExtPortrait matcher;
  ASSERT_TRUE(matcher.Configure(Settings(R"({"blockKey": "12345678"})")));
  RclHolder documents;
  documents.add(portraits.add(6));
  documents.add(portraits.add(103));
  RclHolder blockOut;
  EXPECT_EQ(matcher.Verify(documents, blockOut, false, true), 0);
  EXPECT_EQ(service.options.back()["url"], "http://127.0.0.1:41101/api/faces/sdk");
  FaceServiceRequest again(documents);
  again.settings.blockKey = "12345678";
  const std::vector<uint8_t> block = rclhelp::packRequestImages(again, again.metadata);
  EXPECT_EQ(service.bodies.back(), std::string(block.begin(), block.end()));

  const size_t sent = service.options.size();
  RclHolder lone;
  lone.add(portraits.add(6));
  RclHolder loneOut;
  EXPECT_EQ(matcher.Verify(lone, loneOut), 0);
  EXPECT_EQ(service.options.size(), sent);
}

TEST(ExtPortraitClient, ChildRule) {
  FakeService service;
  Portraits portraits;
  TExtPortrait client;
  ASSERT_TRUE(client.Configure(Settings("{}")));
  struct Case {
    int ageAtIssue, ageAtExpiry;
    bool child;
  } cases[] = {{12, 30, true}, {13, 17, true}, {20, 18, false}};
  for (const Case& c : cases) {
    RclHolder input;
    input.add(portraits.add(6));
    input.add(portraits.add(32));
    FaceServiceRequest request(input);
    request.metadata["ageAtIssue"] = c.ageAtIssue;
    request.metadata["ageAtExpiry"] = c.ageAtExpiry;
    RclHolder output;
    client.SendRequest(request, output, false);
    EXPECT_EQ(request.isChild, c.child) << c.ageAtIssue << " " << c.ageAtExpiry;
    EXPECT_EQ(client.lastWasChild(), c.child);
  }
}

TEST(ExtPortraitClient, DetectionRequest) {
  FakeService service;
  Portraits portraits;
  RclHolder input;
  input.add(portraits.add(6));
  TExtPortrait client;
  ASSERT_TRUE(client.Configure(Settings("{}")));
  RclHolder output;
  service.reply = R"({"results":{"detections":[]}})";
  EXPECT_EQ(client.SendDetectRequest(input, output), service.reply);
  EXPECT_EQ(service.options.back()["url"], "http://127.0.0.1:41101/api/detect");
  EXPECT_TRUE(rclhelp::jsonFromStdString(service.bodies.back())["image"].isString());
}

// --- The external portrait step ---

TEST(ExtPortraitStep, SettingsFromRequestEnvironmentAndDefaults) {
  FakeService service;
  ScopedVariable mode("TAVRIN_FACEAPI_MODE", "match+search");
  ScopedVariable threshold("TAVRIN_FACEAPI_THRESHOLD", "0x40");
  ScopedVariable timeout("TAVRIN_FACEAPI_SERVICETIMEOUT", "010");
  TExtPortraitProcessor step;
  EXPECT_TRUE(step.init(nullptr, R"({"processParam":{"faceApi":{"url":"https://faces.example"}}})"));
  EXPECT_EQ(step.faceApiSettings()["mode"], "match+search");
  EXPECT_EQ(step.faceApiSettings()["threshold"], 64);
  EXPECT_EQ(step.faceApiSettings()["serviceTimeout"], 8);
  EXPECT_EQ(step.faceApiSettings()["search"], "{}");
  EXPECT_EQ(step.faceService().threshold(), 64u);
  EXPECT_EQ(step.faceService().operation(), "match+search");

  // Without a faceApi object nothing is configured.
  TExtPortraitProcessor bare;
  ScopedVariable noMode("TAVRIN_FACEAPI_MODE", nullptr);
  ScopedVariable noThreshold("TAVRIN_FACEAPI_THRESHOLD", nullptr);
  ScopedVariable noTimeout("TAVRIN_FACEAPI_SERVICETIMEOUT", nullptr);
  EXPECT_FALSE(bare.init(nullptr, "{}"));
  // The URL from the environment, the defaults for the rest.
  ScopedVariable url("TAVRIN_FACEAPI_URL", "https://env.example");
  TExtPortraitProcessor fromEnvironment;
  EXPECT_TRUE(fromEnvironment.init(nullptr, "{}"));
  EXPECT_EQ(fromEnvironment.faceService().url(), "https://env.example");
  EXPECT_EQ(fromEnvironment.faceApiSettings()["mode"], "match");
  // A faceApi that is no object is read as none: the environment fills it.
  TExtPortraitProcessor shaped;
  EXPECT_TRUE(shaped.init(nullptr, R"({"processParam":{"faceApi":"https://faces.example"}})"));
  EXPECT_EQ(shaped.faceService().url(), "https://env.example");
  // A variable that is no number fails the initialisation.
  ScopedVariable bad("TAVRIN_FACEAPI_CHILDAGETHRESHOLD", "twelve");
  TExtPortraitProcessor failing;
  EXPECT_FALSE(failing.init(nullptr, "{}"));
  EXPECT_FALSE(failing.isInitialized());
}

TEST(ExtPortraitStep, UseFaceApiSwitch) {
  FakeService service;
  TExtPortraitProcessor step;
  ASSERT_TRUE(step.init(nullptr, R"({"processParam":{"faceApi":{}}})"));
  const ProcessParams none = ProcessParams::fromJson(rclhelp::jsonFromStdString("{}"));
  const ProcessParams off = ProcessParams::fromJson(rclhelp::jsonFromStdString(R"({"useFaceApi": false})"));
  const ProcessParams on = ProcessParams::fromJson(rclhelp::jsonFromStdString(R"({"useFaceApi": true})"));
  {
    ScopedVariable variable("TAVRIN_USEFACEAPI", "ON");
    EXPECT_TRUE(step.needsProcessing(none, nullptr));
    EXPECT_FALSE(step.needsProcessing(off, nullptr));
  }
  {
    ScopedVariable variable("TAVRIN_USEFACEAPI", nullptr);
    EXPECT_FALSE(step.needsProcessing(none, nullptr));
    EXPECT_TRUE(step.needsProcessing(on, nullptr));
  }
  TExtPortraitProcessor uninitialised;
  EXPECT_FALSE(uninitialised.needsProcessing(on, nullptr));
  EXPECT_TRUE(uninitialised.isFinished(on));
}

TEST(ExtPortraitStep, ProcessAnswersAndTheOneCallOverride) {
  FakeService service;
  service.reply = R"({"results":[{"first":3,"second":1,"similarity":0.7}]})";
  Portraits portraits;
  RclHolder input;
  input.add(portraits.add(6));
  input.add(portraits.add(32));
  TExtPortraitProcessor step;
  RclHolder output;
  EXPECT_EQ(step.Process(&input.list(), Json::Value(), output), 1);  // not set up
  ASSERT_TRUE(step.init(nullptr, R"({"processParam":{"faceApi":{"url":"https://faces.example","threshold":60}}})"));
  EXPECT_EQ(step.Process(nullptr, Json::Value(), output), 2);

  // checkPhotoComparison false: nothing is asked.
  const Json::Value disabled = rclhelp::jsonFromStdString(R"({"processParam":{"authParams":{"checkPhotoComparison":false}}})");
  EXPECT_EQ(step.Process(&input.list(), disabled, output), 0);
  EXPECT_TRUE(service.options.empty());

  // A one-call address; the stored settings come back afterwards.
  const Json::Value overridden = rclhelp::jsonFromStdString(R"({"processParam":{"faceApi":{"url":"https://other.example"}}})");
  EXPECT_EQ(step.Process(&input.list(), overridden, output), 0);
  ASSERT_EQ(service.options.size(), 1u);
  EXPECT_EQ(service.options[0]["url"], "https://other.example/api/faces");
  EXPECT_EQ(FirstElement(output, 34)->ElementResult, 1);  // 70 against the stored 60
  EXPECT_EQ(step.faceService().url(), "https://faces.example");
  EXPECT_EQ(step.faceService().threshold(), 60u);
  RclHolder again;
  EXPECT_EQ(step.Process(&input.list(), Json::Value(), again), 0);
  EXPECT_EQ(service.options.back()["url"], "https://faces.example/api/faces");
}

// --- The face detection step ---

namespace {

Json::Value Boxes(const char* text) { return rclhelp::jsonFromStdString(text); }

std::vector<TFaceDetectionItem> Detections(RclHolder& holder) {
  std::vector<TFaceDetectionItem> items;
  for (TResultContainer* c : holder.findByType(97)) {
    const auto* r = reinterpret_cast<const TFaceDetectionResult*>(c->buffer);
    for (int32_t i = 0; i < r->Count; ++i) items.push_back(r->Res[i]);
  }
  return items;
}

}  // namespace

TEST(FaceDetectorStep, BoxesFromTheRequest) {
  TFaceDetector step;
  RclHolder output;
  EXPECT_FALSE(step.addFacesFromMetadata(100, 80, Json::Value(), nullptr, output, 0));
  EXPECT_FALSE(step.addFacesFromMetadata(100, 80, Boxes(R"({"faceMetadata": {}})"), nullptr, output, 0));
  EXPECT_FALSE(step.addFacesFromMetadata(100, 80, Boxes(R"({"faceMetadata": []})"), nullptr, output, 0));
  const Json::Value request = Boxes(R"({"faceMetadata": [
      {"bounds": {"x": 0, "y": 10, "width": 100, "height": 30, "rollAngle": 45}},
      {"bounds": {"x": 80, "y": 0, "width": 30, "height": 20}},
      {"bounds": {"x": 10, "y": 5, "width": 20, "height": 20, "rollAngle": 90}},
      {"bounds": "not an object"}, 7]})");
  EXPECT_TRUE(step.addFacesFromMetadata(100, 80, request, nullptr, output, 3));
  const std::vector<TFaceDetectionItem> faces = Detections(output);
  ASSERT_EQ(faces.size(), 2u);  // the box past the right edge is dropped
  EXPECT_EQ(faces[0].Orientation, 1);
  EXPECT_EQ(faces[0].FaceRect.left, 0);
  EXPECT_EQ(faces[0].FaceRect.top, 40);     // 80 - 30 - 10
  EXPECT_EQ(faces[0].FaceRect.right, 100);  // x 0 with the full width is accepted
  EXPECT_EQ(faces[0].FaceRect.bottom, 70);
  EXPECT_EQ(faces[0].Probability, 90);
  EXPECT_EQ(faces[0].LightType, 6u);
  EXPECT_EQ(faces[1].Orientation, 8);
  EXPECT_EQ(output.findByType(97)[0]->page_idx, 3u);
  EXPECT_TRUE(output.isOwned(*output.findByType(97)[0]));
  EXPECT_TRUE(step.isDone());

  // The members are read as integers: a fraction is cut toward zero, a
  // text reads as 0.
  TFaceDetector fractions;
  RclHolder cut;
  EXPECT_TRUE(fractions.addFacesFromMetadata(
      100, 80,
      Boxes(R"({"faceMetadata": [{"bounds": {"x": 10.5, "y": 5.9, "width": 20.5, "height": 20.2, "rollAngle": 90.7}},
                                 {"bounds": {"x": "10", "y": 0, "width": 30, "height": 20}}]})"),
      nullptr, cut, 0));
  const std::vector<TFaceDetectionItem> read = Detections(cut);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].FaceRect.left, 10);
  EXPECT_EQ(read[0].FaceRect.top, 55);  // 80 - 20 - 5
  EXPECT_EQ(read[0].FaceRect.right, 30);
  EXPECT_EQ(read[0].FaceRect.bottom, 75);
  EXPECT_EQ(read[0].Orientation, 8);
  EXPECT_EQ(read[1].FaceRect.left, 0);
  EXPECT_EQ(read[1].FaceRect.right, 30);

  // Only invalid boxes: done because a detection container is there.
  TFaceDetector second;
  EXPECT_TRUE(second.addFacesFromMetadata(100, 80, Boxes(R"({"faceMetadata": [{"bounds": {"x": -1}}]})"),
                                          nullptr, output, 0));
  RclHolder empty;
  EXPECT_FALSE(second.addFacesFromMetadata(100, 80, Boxes(R"({"faceMetadata": [{"bounds": {"x": -1}}]})"),
                                           nullptr, empty, 0));
}

TEST(FaceDetectorStep, ModuleDetectionAndPages) {
  TFaceDetector step;
  RclHolder output;
  EXPECT_EQ(step.Detect(nullptr, output), 4);
  {
    ScopedCannedModule detector({401});
    auto answer = std::make_shared<RclHolder>();
    auto* items = results::NewArray<TFaceDetectionItem>(1);
    items[0].Probability = 70;
    auto* faces = new TFaceDetectionResult{1, items, 0, 0, 0};
    TResultContainer c{};
    c.result_type = 97;
    c.buffer = reinterpret_cast<uint8_t*>(faces);
    c.buf_length = sizeof(TFaceDetectionResult);
    answer->addOwned(c);
    detector->answer(401, 0, answer);
    ASSERT_TRUE(step.init(nullptr, nullptr));
    EXPECT_EQ(step.Detect(nullptr, output), 0);
    EXPECT_TRUE(step.isDone());
    EXPECT_FALSE(step.needsProcessing(ProcessParams(), &output.list()));
  }
  RclHolder pages;
  TResultContainer a{}, b{};
  a.result_type = 1;
  b.result_type = 1;
  b.page_idx = 1;
  pages.add(a);
  pages.addReferencesFrom(output);
  TFaceDetector::dropMultiPageDetections(pages);
  EXPECT_TRUE(pages.hasType(97));  // one page
  pages.add(b);
  TFaceDetector::dropMultiPageDetections(pages);
  EXPECT_FALSE(pages.hasType(97));
}

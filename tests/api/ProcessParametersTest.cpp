// Lumtar40::SetExternalJson: the stored process parameters, the library
// options, the settings objects, the start-up files, and that no secret of
// the settings ever reaches the log.
#include "ApiTestSupport.h"
#include "api/LibraryOptions.h"
#include "api/ProcessingOptions.h"
#include "common/LogCapture.h"
#include "common/log/logger.h"
#include "procmgr/DePersonalizeRules.h"
#include "results/json/json_text.h"

namespace {

using apitest::ApiTest;

// Feeds JSON texts to SetExternalJson and checks the return code together with the state it leaves
// behind: the stored parameter text, the two option objects, the depersonalisation rules, the
// logger and the main object. Set() is the way in for these tests and Stored() reads back the kept
// text. Several tests change the logger, so TearDown restores its threshold and flag before the
// base class runs. StartupFilesTest comes from the other side: it writes files into the product
// folder and restarts the library, so that the settings arrive through Initialize.
class ProcessParametersTest : public ApiTest {
 protected:
  int32_t Set(const std::string& text) { return object->SetExternalJson(text.c_str()); }
  std::string Stored() { return lumtar40::StoredProcessParams(); }
  void TearDown() override {
    common::log::get_logger()->threshold = common::log::level::Info;
    common::log::get_logger()->depersonalize = false;
    ApiTest::TearDown();
  }
};

TEST_F(ProcessParametersTest, OnlyObjectsAreAccepted) {
  // Code 12 stands for a wrong root type, empty text, broken syntax and a null pointer alike. An
  // object without any known key is still accepted.
  EXPECT_EQ(Set("[1,2]"), 12);
  EXPECT_EQ(Set(""), 12);
  EXPECT_EQ(Set("{not json"), 12);
  EXPECT_EQ(object->SetExternalJson(nullptr), 12);
  EXPECT_EQ(Set("{}"), 0);
  // Nesting beyond the limit is refused before it is parsed.
  EXPECT_EQ(Set(std::string(2000, '[') + std::string(2000, ']')), 12);
}

TEST_F(ProcessParametersTest, LogLevelNames) {
  struct Case {
    const char* name;
    int32_t level;
  };
  // Letter case does not matter. Neighbouring cases expect different levels (2, 4, 0, 3), so a
  // name that left the threshold alone would fail on the number of the case before it.
  for (const Case& c : {Case{"wArNiNg", 2}, Case{"Debug", 4}, Case{"FatalError", 0}, Case{"verbose", 3}}) {
    EXPECT_EQ(Set(std::string(R"({"processParam":{"logLevel":")") + c.name + "\"}}"), 0);
    EXPECT_EQ(common::log::get_logger()->threshold, c.level) << c.name;
  }
}

TEST_F(ProcessParametersTest, ProcessParamIsReplacedWholeAndKeptByOtherCalls) {
  EXPECT_EQ(Set(R"({"processParam":{"a":1}})"), 0);
  EXPECT_EQ(Stored(), R"({"processParam":{"a":1}})");
  // A call without processParam must leave the stored text as it was, even though it changes an
  // option.
  EXPECT_EQ(Set(R"({"processParameters":{"stopOnMrz":true}})"), 0);
  EXPECT_EQ(Stored(), R"({"processParam":{"a":1}})");
  EXPECT_TRUE(lumtar40::LibOptions().stopOnMrz);
  // The new object is not merged into the old one: after {"a":1} and then {"b":2} only b is left.
  EXPECT_EQ(Set(R"({"processParam":{"b":2}})"), 0);
  EXPECT_EQ(Stored(), R"({"processParam":{"b":2}})");
}

TEST_F(ProcessParametersTest, OptionsTakeOnlyTheirOwnJsonType) {
  apitest::FakeReader* reader = AddReader(reader_kind::kOwn);
  lumtar40::LibraryOptions& o = lumtar40::LibOptions();
  // Each value has the wrong JSON type: a negative number for an unsigned option, an integer for a
  // floating one, a string for a boolean. Such values are skipped one by one and the call still
  // returns 0.
  EXPECT_EQ(Set(R"({"processParameters":{"threadMode":-1,"imageQualityGlareThreshold":1,"mrzPreProcess":"no"}})"), 0);
  EXPECT_FALSE(o.threadModeSet);
  EXPECT_FLOAT_EQ(o.imageQualityGlareThreshold, 0.3f);
  EXPECT_TRUE(o.mrzPreProcess);
  // The threshold is taken now because 1.0 is written as a floating number, where the plain 1
  // above was not. The mode 2.5 is still no unsigned integer.
  EXPECT_EQ(Set(R"({"processParameters":{"threadMode":2.5,"imageQualityGlareThreshold":1.0,"mrzPreProcess":false}})"),
            0);
  EXPECT_FALSE(o.threadModeSet);
  EXPECT_FLOAT_EQ(o.imageQualityGlareThreshold, 1.0f);
  EXPECT_FALSE(o.mrzPreProcess);
  EXPECT_EQ(Set(R"({"processParameters":{"threadMode":3}})"), 0);
  // Sending the same mode again must not reach the reader: it records a single 3, and nothing from
  // the two refused values before.
  EXPECT_EQ(Set(R"({"processParameters":{"threadMode":3}})"), 0);
  EXPECT_EQ(reader->threadModes, std::vector<uint32_t>{3});
  // One JSON object feeds two option objects: the first two keys end up in Options(), the
  // resolution in LibOptions().
  EXPECT_EQ(Set(R"({"processParameters":{"bsiTr03135Version2Minor":4,"noQuorzel":true,"targetPPM":11811}})"), 0);
  EXPECT_EQ(lumtar40::Options().reportMinorVersion, 4);
  EXPECT_TRUE(lumtar40::Options().noMrzReader);
  EXPECT_EQ(o.targetPPM, 11811u);
}

TEST_F(ProcessParametersTest, TopLevelVideoOptionsNeedProcessParameters) {
  lumtar40::LibraryOptions& o = lumtar40::LibOptions();
  // These flags belong at the root, beside processParameters. Alone they are ignored, and so they
  // are inside that object; an empty processParameters next to them is enough.
  EXPECT_EQ(Set(R"({"sensorInVideodetection":true})"), 0);
  EXPECT_FALSE(o.sensorInVideodetection);
  EXPECT_EQ(Set(R"({"processParameters":{"sensorInVideodetection":true}})"), 0);
  EXPECT_FALSE(o.sensorInVideodetection);
  EXPECT_EQ(Set(R"({"processParameters":{},"sensorInVideodetection":true,"videodetectionCanReading":false})"), 0);
  EXPECT_TRUE(o.sensorInVideodetection);
  EXPECT_FALSE(o.videodetectionCanReading);
}

TEST_F(ProcessParametersTest, FaceApiIsCopiedFromExtPortraitOnlyWithUseFaceApi) {
  // No extPortrait has been given yet, so the stored text gains no faceApi.
  EXPECT_EQ(Set(R"({"processParam":{"useFaceApi":true}})"), 0);
  EXPECT_EQ(Stored(), R"({"processParam":{"useFaceApi":true}})");
  // This call carries no processParam, yet the stored text changes: the portrait settings are
  // added to it as faceApi.
  EXPECT_EQ(Set(R"({"processParameters":{"extPortrait":{"url":"https://faces.example"}}})"), 0);
  EXPECT_EQ(Stored(), R"({"processParam":{"useFaceApi":true,"faceApi":{"url":"https://faces.example"}}})");
  EXPECT_EQ(lumtar40::ExtPortraitSettings(), R"({"url":"https://faces.example"})");
}

TEST_F(ProcessParametersTest, DepersonalisationRules) {
  EXPECT_EQ(Set(R"({"dePersonalize":[{"country":"UTO"},{"textFieldTypes":[2]}]})"), 0);
  EXPECT_EQ(DePersonalizeRules().size(), 2u);
  // The rules may also come as toHide inside processParam. They replace the earlier list, so two
  // rules become one.
  EXPECT_EQ(Set(R"({"processParam":{"toHide":[{"textFieldTypes":[3, 51]}]}})"), 0);
  ASSERT_EQ(DePersonalizeRules().size(), 1u);
  EXPECT_EQ(DePersonalizeRules()[0].textFieldTypes, (std::vector<uint32_t>{3, 51}));
  // An empty array clears the rules; it does not count as a missing key.
  EXPECT_EQ(Set(R"({"dePersonalize":[]})"), 0);
  EXPECT_TRUE(DePersonalizeRules().empty());
  EXPECT_EQ(Set(R"({"processParam":{"depersonalizeLog":true}})"), 0);
  EXPECT_TRUE(common::log::get_logger()->depersonalize);
  // When both objects carry the flag with different values, the one in processParameters decides.
  EXPECT_EQ(Set(R"({"processParam":{"depersonalizeLog":true},"processParameters":{"depersonalizeLog":false}})"), 0);
  EXPECT_FALSE(common::log::get_logger()->depersonalize);
}

TEST_F(ProcessParametersTest, PreProcessingScenario) {
  tavrin_test::LogCapture log;
  // Unusable entries keep their place: [6,-1,"x"] becomes {6, 0, 0}, and the 5, which is no
  // object, still makes a second step with default values.
  EXPECT_EQ(Set(R"({"processParameters":{},"preProcessScenario":[
      {"docName":"Utopia passport","lightsRequired":[6,-1,"x"],"stopOnSuccess":true}, 5]})"),
            0);
  ASSERT_EQ(object->PreProcessScenario().size(), 2u);
  const TPreProcessScenarioStep& step = object->PreProcessScenario()[0];
  EXPECT_EQ(step.docName, "Utopia passport");
  EXPECT_EQ(step.lightsRequired, (std::vector<uint32_t>{6, 0, 0}));
  EXPECT_TRUE(step.stopOnSuccess);
  EXPECT_FALSE(object->PreProcessScenario()[1].stopOnSuccess);
  EXPECT_EQ(log.count("Lumtar40.dll: loaded preprocessing scenario."), 1u);
  // processParameters without a scenario beside it drops the loaded one.
  EXPECT_EQ(Set(R"({"processParameters":{}})"), 0);
  EXPECT_FALSE(object->HasPreProcessScenario());
}

TEST_F(ProcessParametersTest, ANewTargetResolutionDropsTheFileImages) {
  TResultContainer file = apitest::BytesResult(2, "encoded");
  object->AddToImageResultsList(&file);
  apitest::Release(file);
  // A resolution of 0 leaves the image list alone; only the real new value below empties it.
  EXPECT_EQ(Set(R"({"processParameters":{"targetPPM":0}})"), 0);
  EXPECT_EQ(object->ImageResults().Count, 1u);
  EXPECT_EQ(Set(R"({"processParameters":{"targetPPM":15748}})"), 0);
  EXPECT_EQ(object->ImageResults().Count, 0u);
}

TEST_F(ProcessParametersTest, SecretsNeverReachTheLog) {
  // Log depersonalisation is off, so the masking of secrets must work without it.
  common::log::get_logger()->depersonalize = false;
  tavrin_test::LogCapture log;
  const std::string text = R"({"processParam":{"faceApi":{"url":"https://faces.example","proxy_userpwd":"user:SECRETPW",
      "apiKey":"KEY123"}},"iata":{"url":"https://tps.example","bgrdata":{"token":"TOKEN123"}},
      "processParameters":{"extPortrait":{"password":"PASS456"}}})";
  EXPECT_EQ(Set(text), 0);
  bool logged = false;
  for (const auto& line : log.take()) {
    // The harmless address has to turn up in some line; otherwise a log that left the settings out
    // altogether would pass the checks for secrets.
    logged = logged || line.message.find("faces.example") != std::string::npos;
    for (const char* secret : {"SECRETPW", "KEY123", "TOKEN123", "PASS456"})
      EXPECT_EQ(line.message.find(secret), std::string::npos) << line.message;
  }
  // The settings themselves are logged, with the secrets masked.
  EXPECT_TRUE(logged);
}

class StartupFilesTest : public ApiTest {
 protected:
  std::string Product(const std::string& name) { return "xdg-data/Tavrin/Orvessa (x64)/" + name; }
  // Restarts the library so that the files written before are read. The stored text is cleared in
  // between, so whatever it holds afterwards came from the start-up, and the object pointer is
  // fetched again.
  void Reinitialise() {
    lumtar40::Free();
    lumtar40::SetStoredProcessParams({});
    ASSERT_EQ(lumtar40::Initialize(nullptr, 0), 0);
    object = lumtar40::MainObject();
  }
};

TEST_F(StartupFilesTest, PreProcessScenarioFileWinsOverTheReaderSettings) {
  WriteFile(Product("preProcessScenario.json"), R"({"processParam":{"from":"scenario"}})");
  WriteFile(Product("TavrinReader.json"), R"({"processParam":{"from":"reader"}})");
  // Both files are present and set the same key, so the stored text shows which one was used.
  Reinitialise();
  EXPECT_EQ(lumtar40::StoredProcessParams(), R"({"processParam":{"from":"scenario"}})");
}

TEST_F(StartupFilesTest, EmptyStartupFileIsNotPassedOn) {
  WriteFile(Product("TavrinReader.json"), "");
  Reinitialise();
  EXPECT_EQ(lumtar40::StoredProcessParams(), "");
}

TEST_F(StartupFilesTest, DatabaseConfiguration) {
  WriteFile(Product("db.json"), R"({"config":{"a":1}})");
  Reinitialise();
  // Only the value under "config" becomes the configuration, hence the key is looked up without
  // that level.
  EXPECT_EQ(object->Configuration()["a"].asInt(), 1);
  WriteFile(Product("db.json"), R"({"version":"1"})");
  // The second file has no "config", and the value of the earlier start must not survive.
  Reinitialise();
  EXPECT_TRUE(object->Configuration().isNull());
}

}  // namespace

// The default scenario manager against fake modules: its command table, the
// resets, result generation's readiness and hand-back, the page accounting,
// the liveness parameters and filters, the session-log files, the
// captured-image filter and the resolution estimate from the format table.
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <json/value.h>
#include <nlohmann/json.hpp>

#include "common/files/FilePathCallback.h"
#include "common/resources/DatabaseCheck.h"
#include "imaging/ImagingCommands.h"
#include "CannedModule.h"
#include "modularity/FakeModule.h"
#include "modularity/ModuleOrchestrator.h"
#include "common/threads/RequestScope.h"
#include "procmgr/container_helpers.h"
#include "procmgr/ProcessParams.h"
#include "procmgr/defaultmgr/ProcMgrDefault.h"
#include "procmgr/helpers/format_helpers.h"
#include "procmgr/helpers/raw_image_helpers.h"
#include "procmgr/json_utils.h"
#include "procmgr/scenario/Bookkeeping.h"
#include "procmgr/container_json.h"
#include "results/json/transaction_info.h"
#include "results/rcl_holder.h"
#include "results/record_memory.h"
#include "results/records/authenticity_records.h"
#include "results/records/barcode_records.h"
#include "results/records/chip_data_records.h"
#include "results/records/face_detection_records.h"
#include "results/records/candidate_records.h"
#include "results/records/graphic_records.h"
#include "results/records/text_result_records.h"
#include "results/records/verified_field_records.h"
#include "results/records/visual_field_records.h"

namespace {

using common::container::RclHolder;
using common::modularity::ModuleOrchestrator;
using procmgrdefault::ProcMgrDefault;

constexpr ModuleOrchestrator::ModuleId kFakeId = 0x5EED0100;

// Answers the image added, for its pixels.
TRawImageContainer* addRawImage(RclHolder& holder, int32_t w, int32_t h, uint32_t light, uint32_t page,
                                uint32_t list = 0, int32_t channels = 1) {
  TRawImageContainer* image = rclhelp::createRawImage(w, h, channels);
  TResultContainer c{};
  c.result_type = 1;
  c.light = light;
  c.buf_length = sizeof(TRawImageContainer);
  c.buffer = reinterpret_cast<uint8_t*>(image);
  c.page_idx = page;
  c.list_idx = list;
  holder.addOwned(c);
  return image;
}

void addPosition(RclHolder& holder, int32_t w, int32_t h, uint32_t page, int32_t format) {
  TDocumentPosition p{};
  p.docFormat = format;
  p.Width = w;
  p.Height = h;
  p.Center = {w / 2, h / 2};
  p.LeftTop = {0, h};
  p.RightTop = {w, h};
  p.LeftBottom = {0, 0};
  p.RightBottom = {w, 0};
  TResultContainer c{};
  c.result_type = 85;
  c.buffer = reinterpret_cast<uint8_t*>(&p);
  c.buf_length = sizeof(p);
  c.page_idx = page;
  holder.addCopy(c);
}

// The private debug root (the user's local data folder) pointed into a
// scratch folder for one test, and given back afterwards.
struct ScratchDebugRoot {
  explicit ScratchDebugRoot(const std::string& name)
      : base(::testing::TempDir() + "/" + std::to_string(::getpid()) + "-" + name) {
    std::filesystem::remove_all(base);
    const char* kept = std::getenv("XDG_DATA_HOME");
    hadHome = kept != nullptr;
    if (hadHome) keptHome = kept;
    ::setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
    root = base / "data" / "Tavrin" / "Logs";
    std::filesystem::create_directories(root);
    std::filesystem::permissions(root, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  }
  ~ScratchDebugRoot() {
    if (hadHome)
      ::setenv("XDG_DATA_HOME", keptHome.c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(base);
  }
  std::filesystem::path base, root;
  bool hadHome = false;
  std::string keptHome;
};

int32_t resolutionOf(RclHolder& holder) {
  const auto raws = holder.findByType(1);
  return reinterpret_cast<TRawImageContainer*>(raws.front()->buffer)->bmi->bmiHeader.biXPelsPerMeter;
}

TEST(DpiToPpm, TruncatesInSinglePrecision) {
  const struct {
    int32_t dpi;
    int32_t ppm;
  } cases[] = {{300, 11811}, {1000, 39370}, {200, 7874}, {96, 3779}};
  for (const auto& c : cases) EXPECT_EQ(procmgrdefault::dpiToPpm(c.dpi), c.ppm) << c.dpi;
}

TEST(EstimateResolutionFromDocFormat, IdOneCardAtItsRenderedResolution) {
  // ISO/IEC 7810 ID-1, 85.6 x 54 mm, rendered at 300 and 1000 dpi.
  const struct {
    int32_t w, h;
    int32_t expected;
  } cases[] = {{1011, 638, 11811}, {3370, 2126, 39370}};
  for (const auto& c : cases) {
    RclHolder holder;
    addRawImage(holder, c.w, c.h, 6, 0);
    addPosition(holder, c.w, c.h, 0, 0);
    rclhelp::setDocFormat(holder, 0);
    ProcMgrDefault::estimateResolutionFromDocFormat(holder);
    EXPECT_NEAR(resolutionOf(holder), c.expected, c.expected / 500) << c.w;
  }
}

TEST(EstimateResolutionFromDocFormat, LeavesKnownResolutionsAndUnpositionedImages) {
  RclHolder known;
  addRawImage(known, 1011, 638, 6, 0);
  reinterpret_cast<TRawImageContainer*>(known.findByType(1).front()->buffer)->bmi->bmiHeader.biXPelsPerMeter = 5000;
  addPosition(known, 1011, 638, 0, 0);
  ProcMgrDefault::estimateResolutionFromDocFormat(known);
  EXPECT_EQ(resolutionOf(known), 5000);
  RclHolder bare;
  addRawImage(bare, 1011, 638, 6, 0);
  ProcMgrDefault::estimateResolutionFromDocFormat(bare);
  EXPECT_EQ(resolutionOf(bare), 0);
}

Json::Value parse(const std::string& text) { return rclhelp::jsonFromStdString(text); }

TEST(CheckLivenessAuthFilters, SwitchesAndFilters) {
  const struct {
    const char* processParam;
    bool expected;
    const char* rejectedSwitch;  // a switch that must read false afterwards
  } cases[] = {
      {R"({"checkAuth": false, "authParams": {"livenessParams": {"checkHolo": true}}})", false, nullptr},
      {R"({})", true, nullptr},
      {R"({"authParams": {}})", true, nullptr},
      {R"({"authParams": {"checkLiveness": false}})", false, nullptr},
      {R"({"authParams": {"livenessParams": {"checkOVI": false, "checkMLI": false, "checkDynaprint": false,
          "checkGeometry": false, "checkHolo": false, "checkED": false, "deepAnalysis": false,
          "checkBlackAndWhiteCopy": false}}})",
       false, nullptr},
      {R"({"authParams": {"livenessParams": {"checkOVI": false, "checkMLI": false, "checkDynaprint": false,
          "checkGeometry": false, "checkHolo": true, "checkHoloFilter": {"excludeDocIDs": [777]}, "checkED": false,
          "deepAnalysis": false, "checkBlackAndWhiteCopy": false}}})",
       false, "checkHolo"},
      {R"({"authParams": {"livenessParams": {"checkOVI": false, "checkMLI": false, "checkDynaprint": false,
          "checkGeometry": false, "checkHolo": true, "checkHoloFilter": {"docIDs": [777]}, "checkED": false,
          "deepAnalysis": false, "checkBlackAndWhiteCopy": false}}})",
       true, nullptr},
      {R"({"authParams": {"checkLivenessFilter": {"excludeDocIDs": [777]}}})", false, nullptr},
      // A mistyped liveness set reads as an absent one.
      {R"({"authParams": {"livenessParams": true}})", true, nullptr},
  };
  for (const auto& c : cases) {
    RclHolder holder;
    Json::Value description;
    description["document"]["number"] = 777;
    TResultContainerList::AddDocumentJson(holder, &description, 0);
    Json::Value pp = parse(c.processParam);
    EXPECT_EQ(procmgrdefault::checkLivenessAuthFilters(holder, pp), c.expected) << c.processParam;
    if (c.rejectedSwitch != nullptr) EXPECT_FALSE(pp["authParams"]["livenessParams"][c.rejectedSwitch].asBool());
  }
}

TEST(BarcodeSameness, CountTypeAndFirstModuleLength) {
  struct Barcode {
    uint32_t count;
    int32_t type;
    int32_t length;  // -1: no modules
  };
  const struct {
    Barcode a, b;
    bool same;
  } cases[] = {
      {{1, 3, 40}, {1, 3, 40}, true},   {{1, 3, 40}, {1, 3, 41}, false}, {{1, 3, 40}, {1, 4, 40}, false},
      {{1, 3, 40}, {2, 3, 40}, false},  {{0, 3, 40}, {0, 3, 40}, false}, {{1, 3, -1}, {1, 3, -1}, false},
  };
  for (const auto& c : cases) {
    TBarCodeModule modules[2] = {};
    TDocBarCodeField fields[2][2] = {};
    TDocBarCodeInfo infos[2] = {};
    TResultContainer containers[2] = {};
    const Barcode* both[2] = {&c.a, &c.b};
    for (int i = 0; i < 2; ++i) {
      modules[i].mLength = both[i]->length;
      for (auto& f : fields[i]) {
        f.bcType_DECODE = both[i]->type;
        f.bcCountModule = both[i]->length >= 0 ? 1 : 0;
        f.bcDataModule = both[i]->length >= 0 ? &modules[i] : nullptr;
      }
      infos[i].nFields = both[i]->count;
      infos[i].pArrayFields = fields[i];
      containers[i].result_type = 5;
      containers[i].buffer = reinterpret_cast<uint8_t*>(&infos[i]);
    }
    EXPECT_EQ(procmgrdefault::isSameBarcode(containers[0], containers[1]), c.same)
        << c.a.count << c.a.type << c.a.length << " " << c.b.count << c.b.type << c.b.length;
  }
}

TEST(PageIndexAlignment, BarcodesFollowTheFirstPositionOnOnePage) {
  const struct {
    std::vector<uint32_t> barcodePages;
    uint32_t positionPage;
    std::vector<uint32_t> expected;
  } cases[] = {{{3}, 3, {3}}, {{255, 255}, 1, {1, 1}}, {{0}, 2, {0}}};
  for (const auto& c : cases) {
    RclHolder holder;
    TDocBarCodeInfo info{};
    for (uint32_t page : c.barcodePages) {
      TResultContainer barcode{};
      barcode.result_type = 5;
      barcode.buffer = reinterpret_cast<uint8_t*>(&info);
      barcode.page_idx = page;
      holder.add(barcode);
    }
    addPosition(holder, 10, 10, c.positionPage, 0);
    procmgrdefault::alignBarcodePages(holder);
    std::vector<uint32_t> got;
    for (auto* b : holder.findByType(5)) got.push_back(b->page_idx);
    EXPECT_EQ(got, c.expected);
  }
}

TEST(PageIndexAlignment, LivenessDataFollowsTheImageOfItsList) {
  RclHolder holder;
  addRawImage(holder, 8, 8, 6, 2, 0);
  uint8_t data[4] = {};
  for (uint32_t list : {0u, 1u}) {
    TResultContainer live{};
    live.result_type = 42;
    live.buffer = data;
    live.buf_length = sizeof(data);
    live.list_idx = list;
    live.page_idx = 0;
    holder.add(live);
  }
  procmgrdefault::alignLivenessDataPages(holder);
  const auto live = holder.findByType(42);
  ASSERT_EQ(live.size(), 1u);  // the list without an image loses its data
  EXPECT_EQ(live.front()->list_idx, 0u);
  EXPECT_EQ(live.front()->page_idx, 2u);
}

class DefaultManager : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& o = ModuleOrchestrator::Instance();
    id_ = o.RegisterModule<ProcMgrDefault>();
    manager_ = o.GetTypedModule<ProcMgrDefault>().lock();
    ASSERT_NE(manager_, nullptr);
    fake_ = std::make_shared<modtest::FakeModule>(
        std::initializer_list<int32_t>{2400, 2403, 2406, 14502, 2700, 12501, 12510, 15300, 655, 12700, 13401, 1703,
                                       1704, 15501, 15502, 15505},
        [this](int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
               char** text) {
          jsons[command] = json != nullptr ? json : "";
          inputTypes[command].clear();
          for (uint32_t i = 0; input != nullptr && i < input->Count; ++i)
            inputTypes[command].push_back(input->List[i].result_type);
          if (command == 2700) {
            // The description module's form: {"id": N} in, the text in a
            // byte-array container out.
            const Json::Value request = parse(json != nullptr ? json : "");
            if (!request.isObject() || !request["id"].isIntegral() || output == nullptr) return 2;
            descriptionOutput.clear();
            TResultContainer bytes{};
            bytes.result_type = 64;
            bytes.buffer = reinterpret_cast<uint8_t*>(description.data());
            bytes.buf_length = static_cast<uint32_t>(description.size());
            descriptionOutput.addCopy(bytes);
            *output = &descriptionOutput.list();
            return 0;
          }
          if (command == 12501) {
            if (output != nullptr && chipOutput.list().Count != 0) *output = &chipOutput.list();
            return chipResult;
          }
          if (command == 12510) {
            if (output != nullptr && sessionOutput.list().Count != 0) *output = &sessionOutput.list();
            return 0;
          }
          if (command == 655) return 0;
          if (command == 12700 || command == 1703 || command == 1704 || command >= 15501) {
            moduleOutput.clear();
            if (command != 12700) addRawImage(moduleOutput, 16, 12, 6, 0);
            if (command == 12700) moduleOutput.addCopiesFromList(&fastIdOutput.list());
            if (output != nullptr) *output = &moduleOutput.list();
            if (text != nullptr) *text = stepAnswer.data();
            return 0;
          }
          if (command == 13401) {
            if (output != nullptr && cropOutput.list().Count != 0) *output = &cropOutput.list();
            return cropResult;
          }
          if (command == 15300) {
            if (text != nullptr) *text = readerAnswer.data();
            return 0;
          }
          if (command == 14502) {
            if (output != nullptr) *output = nullptr;
            if (text != nullptr) *text = sorterAnswer.data();
            return 0;
          }
          ++mrzReads;
          return 1;
        });
    ASSERT_TRUE(o.Register(fake_, kFakeId, "fake modules", {}));
  }
  void TearDown() override {
    manager_.reset();
    ModuleOrchestrator::Instance().Unregister(kFakeId);
    ModuleOrchestrator::Instance().Unregister(id_);
  }
  int Call(int command, const std::string& json, const TResultContainerList* input = nullptr) {
    TResultContainerList* output = nullptr;
    char* text = nullptr;
    const int result = ModuleOrchestrator::Instance().Call(command, input, json.empty() ? nullptr : json.c_str(),
                                                           &output, &text);
    answer = text != nullptr ? parse(text) : Json::Value();
    outputList = output;
    return result;
  }

  ModuleOrchestrator::ModuleId id_ = 0;
  std::shared_ptr<ProcMgrDefault> manager_;
  std::shared_ptr<modtest::FakeModule> fake_;
  std::string sorterAnswer = "{}";
  std::string readerAnswer = R"({"engaged":true})";
  std::string stepAnswer = "{}";
  int cropResult = 0;
  int chipResult = 0;
  RclHolder chipOutput;
  RclHolder descriptionOutput;
  RclHolder sessionOutput;
  RclHolder moduleOutput;
  RclHolder fastIdOutput;  // what the fast identity-card module adds to its answer
  RclHolder cropOutput;    // the graphics module's answer
  std::string description = R"({"document":{"number":777,"dMRZ":1}})";
  std::map<int, std::string> jsons;
  std::map<int, std::vector<uint32_t>> inputTypes;
  int mrzReads = 0;
  Json::Value answer;
  TResultContainerList* outputList = nullptr;
};

TEST_F(DefaultManager, RegistersTheCommandTableInItsOrder) {
  const std::vector<int32_t> expected = {12203, 12204, 12201, 12202, 12206, 12205, 12209, 12212, 12213, 12500,
                                         12210, 12214, 12215, 12217, 12218, 12219, 205, 206, 210, 211};
  std::vector<int32_t> got;
  for (auto c : manager_->supportedCommands) got.push_back(static_cast<int32_t>(c));
  EXPECT_EQ(got, expected);
}

TEST_F(DefaultManager, SmallCommandsAndResets) {
  const struct {
    int command;
    int result;
    int32_t pageIndexAfter;
  } cases[] = {
      {12209, 0, 1}, {12209, 0, 2}, {12212, 0, 2}, {12206, 1, 2}, {210, 2, 2}, {211, 2, 2},
      {12218, 2, 2}, {205, 0, 2},  {12205, 0, 0}, {12209, 0, 1}, {206, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Call(c.command, ""), c.result) << c.command;
    EXPECT_EQ(manager_->pageIndex(), c.pageIndexAfter) << c.command;
    EXPECT_NE(manager_->getProcessStep(), 3);
  }
}

TEST_F(DefaultManager, FrameResetKeepsThePageFormat) {
  rclhelp::setDocFormat(manager_->pageHolder(), 1);
  manager_->resetFrame();
  EXPECT_EQ(rclhelp::getDocFormat(manager_->frameHolder(), {95}), 1);
}

TEST_F(DefaultManager, TrimmingClearsFlagsOfStepsThatAreNotInitialised) {
  const struct {
    uint32_t flags;
    bool doLex;
    uint32_t expectedFlags;
    bool expectedLex;
  } cases[] = {{0x40 | 0x10 | 0x8, true, 0x8, false}, {0x8, false, 0x8, false}, {0x0, true, 0x0, false}};
  for (const auto& c : cases) {
    ProcessParams params;
    params.scenarioFlags = c.flags;
    params.doLex = c.doLex;
    manager_->trimScenarioFlags(params);
    EXPECT_EQ(params.scenarioFlags, c.expectedFlags);
    EXPECT_EQ(params.doLex, c.expectedLex);
  }
}

TEST_F(DefaultManager, InformationAnswerNeedsAHolder) {
  EXPECT_EQ(Call(12215, ""), 2);
  RclHolder target;
  RclHolder input;
  input.addHolderContainer(&target);
  // The versions stand in the XML's information element, which carries
  // them where system information may be returned.
  SetSystemInfoReturnOverride(1);
  const int answered = Call(12215, "", &input.list());
  SetSystemInfoReturnOverride(-1);
  EXPECT_EQ(answered, 0);
  const auto bytes = target.findByType(64);
  ASSERT_EQ(bytes.size(), 1u);
  const Json::Value info = parse(std::string(reinterpret_cast<const char*>(bytes.front()->buffer),
                                             strnlen(reinterpret_cast<const char*>(bytes.front()->buffer),
                                                     bytes.front()->buf_length)));
  ASSERT_TRUE(info.isArray());
  EXPECT_EQ(info.size(), 3u);
  EXPECT_TRUE(info[0].isObject());
  EXPECT_EQ(info[1]["Count"].asInt(), 1);
  EXPECT_EQ(info[2]["ContainerList"]["Count"].asInt(), 1);
  // The virtual reader in both device lists: its record names it, and its
  // XML carries the name and the library's version in both version texts.
  for (const Json::Value& devices : {info[1], info[2]["ContainerList"]}) {
    const Json::Value& device = devices["List"][0];
    EXPECT_EQ(device["result_type"].asInt(), 31);
    EXPECT_EQ(device["DeviceInfo"]["Name"].asString(), "Virtual Reader");
    const std::string xml = device["XML_buffer"].asString();
    EXPECT_NE(xml.find("<DEVICE_INFO>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<Name>Virtual Reader</Name>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<DeviceType>Virtual Reader</DeviceType>"), std::string::npos) << xml;
    const std::string version = common::resources::kCoreVersion;
    EXPECT_NE(xml.find("<Version>" + version + "</Version>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<SDKVersion>" + version + "</SDKVersion>"), std::string::npos) << xml;
  }
}

// The information query runs on the processing manager's own worker while
// the request thread initialises and frees the steps: the steps' initialised
// flags are read by the one and written by the other (shown by a
// ThreadSanitizer run).
TEST_F(DefaultManager, InformationAnswerWhileTheStepsAreInitialised) {
  RclHolder target;
  RclHolder input;
  input.addHolderContainer(&target);
  int answered = -1;
  std::thread query([&] { answered = manager_->process(12215, &input.list(), nullptr, nullptr, nullptr); });
  TResultContainerList* output = nullptr;
  char* text = nullptr;
  const int initialised = manager_->process(12203, nullptr, nullptr, &output, &text);
  const int freed = manager_->process(206, nullptr, nullptr, &output, &text);
  query.join();
  EXPECT_EQ(initialised, 0);
  EXPECT_EQ(freed, 0);
  EXPECT_EQ(answered, 0);
  EXPECT_EQ(target.findByType(64).size(), 1u);
}

std::string gDataFolder;
void answerFromFolder(const char* name, char* answer) {
  const std::string path = gDataFolder + "/" + name;
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

// The database file keeps its description under "documets_database" or at
// its top level: either names the database.
TEST_F(DefaultManager, InformationAnswerNamesTheDatabase) {
  for (const char* text : {R"({"documets_database": {"id": "TEST", "version": 7, "description": "made here"}})",
                           R"({"id": "TEST", "version": 7, "description": "made here"})"}) {
    SCOPED_TRACE(text);
    gDataFolder = ::testing::TempDir() + "/" + std::to_string(::getpid()) + "-procmgrdefault-db";
    std::filesystem::create_directories(gDataFolder);
    std::ofstream(gDataFolder + "/db.json") << text;
    SetFilePathFunction(&answerFromFolder);
    RclHolder target;
    RclHolder input;
    input.addHolderContainer(&target);
    const int result = Call(12215, "", &input.list());
    SetFilePathFunction(nullptr);
    std::filesystem::remove_all(gDataFolder);
    ASSERT_EQ(result, 0);
    const auto bytes = target.findByType(64);
    ASSERT_EQ(bytes.size(), 1u);
    const Json::Value info = parse(std::string(reinterpret_cast<const char*>(bytes.front()->buffer),
                                               strnlen(reinterpret_cast<const char*>(bytes.front()->buffer),
                                                       bytes.front()->buf_length)));
    const Json::Value& database = info[0]["documents-database"];
    EXPECT_EQ(database["id"].asString(), "TEST");
    EXPECT_EQ(database["version"].asString(), "7");
    EXPECT_EQ(database["description"].asString(), "made here");
    EXPECT_TRUE(database.isMember("export-date"));
    EXPECT_EQ(database["export-date"].asString(), "");
  }
}

TEST_F(DefaultManager, ReadinessOfTheProcessingCommands) {
  // Without initialised steps nothing is located: a still image is always
  // ready; a video frame of an unfinished scenario is not, unless it is the
  // last frame; 12500 without a chip module is ready as well.
  const struct {
    int command;
    const char* json;
    int expectedResult;
    int ready;
    int more;
  } cases[] = {
      {12204, R"({"processParam": {"scenario": "Mrz"}})", 0, 1, 0},
      {12201, R"({"processParam": {"scenario": "Mrz"}})", 0, 0, -1},
      {12201, R"({"processParam": {"scenario": "Mrz"}, "test": {"isLastFrame": true}})", 0, 2, 0},
  };
  Call(12203, "");
  for (const auto& c : cases) {
    Call(12205, "");
    RclHolder input;
    addRawImage(input, 64, 48, 6, 0);
    EXPECT_EQ(Call(c.command, c.json, &input.list()), c.expectedResult) << c.json;
    EXPECT_EQ(answer["ProcessingFinished"].asInt(), c.ready) << c.json;
    EXPECT_EQ(answer["morePagesAvailable"].asInt(), c.more) << c.json;
    EXPECT_EQ(answer["ChipPage"].asInt(), 0);
    ASSERT_NE(outputList, nullptr);
    bool status = false;
    for (uint32_t i = 0; i < outputList->Count; ++i) status |= outputList->List[i].result_type == 33;
    EXPECT_TRUE(status) << c.json;
  }
}

TEST_F(DefaultManager, NotReadyHandsBackOnlyTheProgressList) {
  Call(12203, "");
  Call(12205, "");
  RclHolder input;
  addRawImage(input, 64, 48, 6, 0);
  Call(12201, R"({"processParam": {"scenario": "Mrz"}})", &input.list());
  ASSERT_NE(outputList, nullptr);
  for (uint32_t i = 0; i < outputList->Count; ++i) {
    const uint32_t t = outputList->List[i].result_type;
    EXPECT_TRUE(t == 85 || t == 30 || t == 9 || t == 33) << t;
  }
}

TEST_F(DefaultManager, EncryptedReadyAnswerCarriesNoStatus) {
  Call(12205, "");
  RclHolder input;
  addRawImage(input, 64, 48, 6, 0);
  Call(12204, R"({"processParam": {"scenario": "Mrz", "encryptResults": true}})", &input.list());
  ASSERT_NE(outputList, nullptr);
  for (uint32_t i = 0; i < outputList->Count; ++i) {
    const uint32_t t = outputList->List[i].result_type;
    EXPECT_TRUE(t == 1 || t == 16 || t == 48) << t;
  }
}

// Every processParam member the preparation reads, sent with a value of every
// JSON kind: a member of a kind it does not take is left out, and the still
// image is processed and answered all the same.
TEST_F(DefaultManager, PreparationTakesEveryProcessParamMemberOfAnyKind) {
  std::vector<std::string> members = {
      "scenario", "srcImageInfo", "uvTorchPresent", "disableFocusingCheck", "fieldTypesFilter", "timeout",
      "timeoutFromFirstDetect", "timeoutFromFirstDocType", "timeoutLiveness", "scenarioOriginal", "noGraphics",
      "processParam", "processParamDisable", "checkAuth", "processAuth", "doCompressOutImages",
      "doExtendProcessingMode", "singleImageProcess", "doDetectCan", "doFlipYAxis", "doLex", "log", "stopOnMrz",
      "returnCroppedBarcode", "parseBarcodes", "dateFormat", "measureSystem", "lexAnalysisDepth", "shiftExpiryDate",
      "convertCase", "minimalHolderAge", "serializeContainers", "debugSaveRFIDSession", "barcodeParserType",
      "strictBarcodeDigitalSignatureCheck", "codeConvertRusCodes", "xmlResults", "disableAuthResolutionFilter",
      "splitNames", "generateNumericCodes", "selectLongestNames", "strictDLCategoryExpiry", "generateAlpha2Codes",
      "dbPath", "extendedStopList", "documentIdList", "resultTypeOutput", "config", "authSafeModeSettings",
      "authParams", "imageQa", "boundsParam", "backendProcessing", "customParams"};
  for (const auto& [key, bits] : getScenarioFlagKeys()) members.push_back(key);
  const char* values[] = {"null", "true", "false", "7", "-3", "2.5", "4294967296", R"("text")", "[]", "[1, \"a\"]",
                          "{}", R"({"0": 1})"};
  Call(12203, "");
  // The request and its processParam of every kind.
  for (const char* value : values) {
    for (const std::string& json : {std::string(value), R"({"processParam": )" + std::string(value) + "}"}) {
      SCOPED_TRACE(json);
      Call(12205, "");
      RclHolder input;
      addRawImage(input, 64, 48, 6, 0);
      EXPECT_EQ(Call(12204, json, &input.list()), 0);
      EXPECT_TRUE(answer.isObject() && answer.isMember("ProcessingFinished"));
    }
  }
  for (const std::string& member : members) {
    for (const char* value : values) {
      SCOPED_TRACE(member + ": " + value);
      Call(12205, "");
      RclHolder input;
      addRawImage(input, 64, 48, 6, 0);
      // The member comes first, so that a later "scenario" does not give way
      // to it; "scenario" itself is the member under test in its own row.
      const std::string scenario = member == "scenario" ? "" : R"(, "scenario": "Mrz")";
      const std::string json = R"({"processParam": {")" + member + R"(": )" + value + scenario + "}}";
      EXPECT_EQ(Call(12204, json, &input.list()), 0);
      EXPECT_TRUE(answer.isObject() && answer.isMember("ProcessingFinished"));
      EXPECT_NE(outputList, nullptr);
    }
  }
}

TEST_F(DefaultManager, StillImageAlwaysAnswersZero) {
  // The MRZ step's module answers 1 (a failure); the still image still answers 0.
  Call(12203, "");
  Call(12205, "");
  RclHolder input;
  addRawImage(input, 64, 48, 6, 0);
  EXPECT_EQ(Call(12204, R"({"processParam": {"scenario": "Mrz"}})", &input.list()), 0);
  EXPECT_GE(mrzReads, 1);
}

// A ready still image hands its frame's results to the document once.
// The commands that run no frame of their own still generate a result: the
// last frame's results are in the page and the document already, and
// handed over again they would stand beside the first copies, one more with
// each such command.
TEST_F(DefaultManager, CommandsWithoutAFrameHandTheLastFrameOverOnlyOnce) {
  // The results from containers empty the document first: only the
  // containers of the list (none here) are its results.
  const struct {
    const char* name;
    int32_t command;
    const char* json;
    bool torchImage;
    size_t held;
  } cases[] = {
      {"a still image without scenario flags", 12204, R"({"processParam": {}})", false, 1},
      {"a full-authenticity torch image that waits for its set", 12204,
       R"({"processParam": {"scenario": "FullAuth"}})", true, 1},
      {"the results from containers", 12217, R"({"processParam": {"scenario": "Mrz"}})", false, 0},
      {"the driving-licence retrieval", 12219, R"({"processParam": {"scenario": "Mrz"}})", false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Call(12203, "");
    Call(12205, "");
    TDocVisualExtendedInfo mrz{};
    TResultContainer text{};
    text.result_type = 3;
    text.buffer = reinterpret_cast<uint8_t*>(&mrz);
    text.buf_length = sizeof(mrz);
    RclHolder page;
    page.add(text);
    addRawImage(page, 2, 2, 6, 0);
    ASSERT_EQ(Call(12204, R"({"processParam": {"scenario": "Mrz"}})", &page.list()), 0);
    ASSERT_EQ(manager_->outputHolder().findByType(3).size(), 1u);
    for (int i = 0; i < 2; ++i) {
      RclHolder input;
      if (c.torchImage) {
        addRawImage(input, 2, 2, 6, 0);
        input.getAll().front()->XML_length = 1;
      }
      Call(c.command, c.json, &input.list());
      EXPECT_EQ(manager_->outputHolder().findByType(3).size(), c.held) << "after " << i + 1;
    }
  }
}

// The first field type of each text result (MRZ, chip text) of the holder,
// in holder order: the mark the tests below give each request's result.
std::vector<uint32_t> textMarks(RclHolder& holder, uint32_t type) {
  std::vector<uint32_t> marks;
  for (const TResultContainer* c : holder.findByType(type)) {
    const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(c->buffer);
    marks.push_back(info != nullptr && info->nFields != 0 ? info->pArrayFields[0].FieldType : 0);
  }
  return marks;
}

// Adds, owned, a text result of the type whose one field has the mark as
// its type.
void addMarkedText(RclHolder& holder, uint32_t type, uint32_t mark, uint32_t page) {
  auto* info = new TDocVisualExtendedInfo{};
  info->Reset(1);
  info->pArrayFields[0].FieldType = mark;
  TResultContainer c{};
  c.result_type = type;
  c.buffer = reinterpret_cast<uint8_t*>(info);
  c.buf_length = sizeof(*info);
  c.page_idx = page;
  holder.addOwned(c);
}

// A page processed again hands the document its new results in place of
// the ones it handed before: the document holds one result of each kind a
// page, the latest, whatever page index the host gives. A new page keeps
// the earlier page's results beside its own.
TEST_F(DefaultManager, APageProcessedAgainReplacesItsResultsInTheDocument) {
  struct Step {
    int32_t command;
    uint32_t mark;  // the MRZ's mark, for a still image; 0 for no MRZ
    uint32_t page;  // the page index the host gives the still image's containers
    uint32_t list = 0;
  };
  const Step kNewPage{12209, 0, 0};
  const struct {
    const char* name;
    std::vector<Step> steps;
    std::vector<uint32_t> marks;  // the document's MRZ results, in order
    size_t images;                // the document's page images
  } cases[] = {
      {"one page", {{12204, 1, 0}}, {1}, 1},
      {"the same page three times", {{12204, 1, 0}, {12204, 2, 0}, {12204, 3, 0}}, {3}, 1},
      {"two pages", {{12204, 1, 0}, kNewPage, {12204, 2, 1}}, {1, 2}, 2},
      {"two pages the host both calls page 0", {{12204, 1, 0}, kNewPage, {12204, 2, 0}}, {1, 2}, 2},
      {"two pages, the second twice", {{12204, 1, 0}, kNewPage, {12204, 2, 1}, {12204, 3, 1}}, {1, 3}, 2},
      {"two pages, each twice", {{12204, 1, 0}, {12204, 2, 0}, kNewPage, {12204, 3, 1}, {12204, 4, 1}}, {2, 4}, 2},
      // The page's MRZ stays and takes the new image's list index.
      {"the same page again under another list index, without an MRZ", {{12204, 1, 0, 0}, {12204, 0, 0, 1}}, {1}, 1},
  };
  const std::string json = R"({"processParam": {"scenario": "Mrz"}})";
  Call(12203, "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Call(12205, "");
    for (const Step& step : c.steps) {
      if (step.command != 12204) {
        Call(step.command, json);
        continue;
      }
      RclHolder input;
      if (step.mark != 0) addMarkedText(input, 3, step.mark, step.page);
      addRawImage(input, 2, 2, 6, step.page, step.list);
      EXPECT_EQ(Call(12204, json, &input.list()), 0);
    }
    EXPECT_EQ(textMarks(manager_->outputHolder(), 3), c.marks);
    EXPECT_EQ(manager_->outputHolder().findByType(1).size(), c.images);
    ASSERT_NE(outputList, nullptr);
    RclHolder handedBack(outputList);
    EXPECT_EQ(textMarks(handedBack, 3), c.marks);
  }
}

// A later image of a page that finds nothing of a kind leaves what an
// earlier image of the page found in the document: the white image's
// document position stays when the page's ultraviolet or infrared image
// follows alone, and so does the white image; a position or an image of
// the same light found again takes the earlier one's place.
TEST_F(DefaultManager, ALaterImageThatFindsNothingKeepsWhatTheEarlierFound) {
  struct Image {
    uint32_t light;
    int32_t position;  // the mark (format) of the position found, or -1
  };
  using Shown = std::pair<uint32_t, int32_t>;  // an image's light, and its width: the step that gave it
  const struct {
    const char* name;
    std::vector<Image> images;
    std::vector<int32_t> positions;  // the document's positions, by mark
    std::set<Shown> shown;           // the document's page images
  } cases[] = {
      {"white alone", {{6, 1}}, {1}, {{6, 1}}},
      {"white, then ultraviolet alone", {{6, 1}, {128, -1}}, {1}, {{6, 1}, {128, 2}}},
      {"white, then infrared alone", {{6, 1}, {24, -1}}, {1}, {{6, 1}, {24, 2}}},
      {"white, ultraviolet, infrared", {{6, 1}, {128, -1}, {24, -1}}, {1}, {{6, 1}, {128, 2}, {24, 3}}},
      {"white, then white that finds none", {{6, 1}, {6, -1}}, {1}, {{6, 2}}},
      {"white, then white that finds another", {{6, 1}, {6, 2}}, {2}, {{6, 2}}},
      {"ultraviolet that finds one, then white that finds another", {{128, 1}, {6, 2}}, {2}, {{128, 1}, {6, 2}}},
  };
  const std::string json = R"({"processParam": {"scenario": "Mrz"}})";
  Call(12203, "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Call(12205, "");
    int32_t step = 0;
    for (const Image& image : c.images) {
      RclHolder input;
      if (step == 0) addMarkedText(input, 3, 7, 0);
      ++step;
      if (image.position >= 0) addPosition(input, 2, 2, 0, image.position);
      addRawImage(input, step, 2, image.light, 0);
      ASSERT_EQ(Call(12204, json, &input.list()), 0);
    }
    ASSERT_NE(outputList, nullptr);
    RclHolder handedBack(outputList);
    for (RclHolder* holder : {&manager_->outputHolder(), &handedBack}) {
      std::vector<int32_t> positions;
      for (const TResultContainer* p : holder->findByType(85))
        positions.push_back(reinterpret_cast<const TDocumentPosition*>(p->buffer)->docFormat);
      EXPECT_EQ(positions, c.positions);
      std::set<Shown> shown;
      std::vector<uint32_t> lights;
      for (const TResultContainer* i : holder->findByType(1)) {
        const auto* raw = reinterpret_cast<const TRawImageContainer*>(i->buffer);
        shown.insert({i->light, raw->bmi->bmiHeader.biWidth});
        lights.push_back(i->light);
      }
      EXPECT_EQ(shown, c.shown);
      EXPECT_EQ(lights.size(), c.shown.size());
      EXPECT_EQ(textMarks(*holder, 3), std::vector<uint32_t>{7});
    }
  }
}

// A frame that is not ready shows the page's results beside the document's
// in the full result: what the page handed the document before is there
// once, as the document's.
TEST_F(DefaultManager, AFrameNotReadyShowsThePageHandedOverOnce) {
  Call(12203, "");
  Call(12205, "");
  RclHolder still;
  addMarkedText(still, 17, 1, 0);
  addRawImage(still, 2, 2, 6, 0);
  ASSERT_EQ(Call(12204, R"({"processParam": {"scenario": "Mrz"}})", &still.list()), 0);
  RclHolder frame;
  addRawImage(frame, 2, 2, 6, 0);
  Call(12201, R"({"processParam": {"scenario": "Mrz"}})", &frame.list());
  ASSERT_EQ(answer["ProcessingFinished"].asInt(), 0);
  EXPECT_EQ(textMarks(manager_->fullResultHolder(), 17), std::vector<uint32_t>{1});
}

// A page is turned upright by its document's description when it is handed
// to the document, and once: the commands that hand the page over again
// without a frame of their own, and a still image of the page that brings
// no new image, leave the document's image as it was turned.
TEST_F(DefaultManager, APageIsTurnedUprightOnce) {
  description = R"({"document":{"number":777,"dMRZ":1,"dOrientation":90}})";
  const struct {
    const char* name;
    const char* json;
    bool torchImage;
  } cases[] = {
      {"a still image without scenario flags", R"({"processParam": {}})", false},
      {"a full-authenticity torch image that waits for its set", R"({"processParam": {"scenario": "FullAuth"}})",
       true},
      {"a still image of the page without an image", R"({"processParam": {"scenario": "Mrz"}})", false},
  };
  Call(12203, "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Call(12205, "");
    RclHolder input;
    addRawImage(input, 4, 2, 6, 0);
    TOneCandidate candidate{};
    candidate.ID = 777;
    TResultContainer chosen{};
    chosen.result_type = 9;
    chosen.buffer = reinterpret_cast<uint8_t*>(&candidate);
    chosen.buf_length = sizeof(candidate);
    input.addCopy(chosen);
    ASSERT_EQ(Call(12204, R"({"processParam": {"scenario": "Mrz"}})", &input.list()), 0);
    for (int i = 0; i < 3; ++i) {
      const auto images = manager_->outputHolder().findByType(1);
      ASSERT_EQ(images.size(), 1u) << "after " << i;
      const auto& header = reinterpret_cast<const TRawImageContainer*>(images.front()->buffer)->bmi->bmiHeader;
      EXPECT_EQ(header.biWidth, 2) << "after " << i;
      EXPECT_EQ(std::abs(header.biHeight), 4) << "after " << i;
      RclHolder next;
      if (c.torchImage) {
        addRawImage(next, 2, 2, 6, 0);
        next.getAll().front()->XML_length = 1;
      }
      Call(12204, c.json, &next.list());
    }
  }
}

// The holder's face outside the document, cut from a still image for a
// one-shot identification, is the document's live portrait: a later still
// image's portrait takes its place.
TEST_F(DefaultManager, ALivePortraitOfAStillImageReplacesTheDocuments) {
  const std::string json =
      R"({"processParam": {"scenario": "Mrz", "oneShotIdentification": true, "useFaceApi": true}})";
  // The portrait cut around each request's face, in a fresh document.
  const auto portraitWidth = [](RclHolder& holder) {
    const auto portraits = holder.findByType(32);
    if (portraits.size() != 1) return -1;
    const auto* graphics = reinterpret_cast<const TDocGraphicsInfo*>(portraits.front()->buffer);
    return graphics->pArrayFields[0].image.bmi->bmiHeader.biWidth;
  };
  const auto send = [&](int32_t faceSide) {
    RclHolder input;
    addRawImage(input, 64, 64, 6, 0);
    // A record as the library makes it: its array is read by the count it
    // was allocated with.
    TFaceDetectionItem* items = results::NewArray<TFaceDetectionItem>(1);
    items[0].FaceRect = {10, 10, 10 + faceSide, 10 + faceSide};
    TFaceDetectionResult faces{};
    faces.Count = 1;
    faces.Res = items;
    TResultContainer c{};
    c.result_type = 97;
    c.buffer = reinterpret_cast<uint8_t*>(&faces);
    c.buf_length = sizeof(faces);
    input.add(c);
    const int result = Call(12204, json, &input.list());
    results::DeleteArray(items);
    ASSERT_EQ(result, 0);
  };
  Call(12203, "");
  Call(12205, "");
  send(20);
  const int32_t second = portraitWidth(manager_->outputHolder());
  Call(12205, "");
  send(10);
  const int32_t first = portraitWidth(manager_->outputHolder());
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  ASSERT_NE(first, second);
  send(20);
  EXPECT_EQ(portraitWidth(manager_->outputHolder()), second);
}

// Chip data a still image brings belongs to the document once: the request
// hands it to the document itself, and the same request again, or another
// with newer chip data, replaces it there; a still image without chip data
// leaves the document's.
TEST_F(DefaultManager, ChipDataOfAStillImageIsHeldOnce) {
  const struct {
    const char* name;
    std::vector<uint32_t> requests;  // each request's chip text mark, 0 for none
    std::vector<uint32_t> marks;     // the document's chip texts
  } cases[] = {
      {"once", {1}, {1}},
      {"the same twice", {1, 1}, {1}},
      {"newer chip data", {1, 2}, {2}},
      {"then a page without chip data", {1, 0}, {1}},
  };
  const std::string json = R"({"processParam": {"scenario": "Mrz"}})";
  Call(12203, "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Call(12205, "");
    for (uint32_t mark : c.requests) {
      TDocBinaryInfo binary{};
      RclHolder input;
      addRawImage(input, 2, 2, 6, 0);
      if (mark != 0) {
        addMarkedText(input, 102, mark, 0);
        TResultContainer data{};
        data.result_type = 104;
        data.buffer = reinterpret_cast<uint8_t*>(&binary);
        data.buf_length = sizeof(binary);
        input.add(data);
      }
      EXPECT_EQ(Call(12204, json, &input.list()), 0);
    }
    EXPECT_EQ(textMarks(manager_->outputHolder(), 102), c.marks);
    EXPECT_EQ(manager_->outputHolder().findByType(104).size(), 1u);
    ASSERT_NE(outputList, nullptr);
    RclHolder handedBack(outputList);
    EXPECT_EQ(textMarks(handedBack, 102), c.marks);
    EXPECT_EQ(handedBack.findByType(104).size(), 1u);
  }
}

// The caller's list and the request record last only for its call, and a
// record the document holder lets go is gone for the page and result
// holders too: after every command of each sequence, every buffer the
// manager's holders reference is one of their own (none of the caller's,
// none of the call's request, none released). Each command gets a fresh
// input, freed when it returns.
TEST_F(DefaultManager, HoldersReferenceOnlyTheirOwnBuffersAfterEachCommand) {
  const std::string still = R"({"processParam": {"scenario": "Mrz", "returnUncroppedImage": true}})";
  const std::string plain = R"({"processParam": {"scenario": "Mrz"}})";
  const std::string last = R"({"processParam": {"scenario": "Mrz", "returnUncroppedImage": true},)"
                           R"( "test": {"isLastFrame": true}})";
  const struct Step {
    int command;
    const std::string& json;
  } kStill{12204, still}, kStillPlain{12204, plain}, kFrame{12201, still}, kFramePlain{12201, plain},
      kPortrait{12213, plain}, kResults{12217, plain}, kDocument{12205, plain}, kPage{12209, plain}, kLast{12201, last};
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"a still image, then the portrait", {kStill, kPortrait}},
      {"a frame, then the portrait", {kFrame, kPortrait}},
      {"a still image, then a frame", {kStill, kFrame}},
      {"a still image without the uncropped images, then a frame", {kStillPlain, kFramePlain}},
      {"a still image, then results from containers", {kStill, kResults}},
      {"a still image, then a new document", {kStill, kDocument}},
      {"frames, a new page, a frame", {kFrame, kFrame, kPage, kFrame}},
      {"a frame, then the last frame, then a frame", {kFramePlain, kLast, kFrame}},
      {"a still image, then the last frame, then results from containers", {kStill, kLast, kResults}},
  };
  Call(12203, "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Call(12205, "");
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.command);
      {
        RclHolder input;
        addRawImage(input, 64, 48, 6, 0);
        addRawImage(input, 64, 48, 6, 0);
        input.list().List[1].result_type = 16;
        TOneCandidate candidate{};
        candidate.ID = 777;
        TResultContainer chosen{};
        chosen.result_type = 9;
        chosen.buffer = reinterpret_cast<uint8_t*>(&candidate);
        chosen.buf_length = sizeof(candidate);
        input.addCopy(chosen);
        for (auto [type, text] : {std::pair<uint32_t, std::string>{64, std::string(24, 'x')},
                                  std::pair<uint32_t, std::string>{111, R"({"rotation":0})"}}) {
          TResultContainer bytes{};
          bytes.result_type = type;
          bytes.buffer = reinterpret_cast<uint8_t*>(text.data());
          bytes.buf_length = static_cast<uint32_t>(text.size());
          input.addCopy(bytes);
        }
        Call(step.command, step.json, &input.list());
      }
      const std::pair<const char*, RclHolder*> holders[] = {
          {"frame", &manager_->frameHolder()},   {"page", &manager_->pageHolder()},
          {"page image", &manager_->pageImageHolder()}, {"output", &manager_->outputHolder()},
          {"finish", &manager_->finishHolder()}, {"full result", &manager_->fullResultHolder()}};
      std::set<const uint8_t*> own;
      for (const auto& [name, holder] : holders)
        for (const TResultContainer* r : holder->getAll())
          if (const uint8_t* buffer = r->buffer; holder->isOwned(*r)) own.insert(buffer);
      for (const auto& [name, holder] : holders)
        for (const TResultContainer* r : holder->getAll()) {
          const uint8_t* buffer = r->buffer;
          EXPECT_TRUE(buffer == nullptr || own.count(buffer) != 0) << name << " holder, type " << r->result_type;
        }
    }
  }
}

TEST_F(DefaultManager, FrameCommandSetsListIndicesAndShiftsInfrared) {
  Call(12205, "");
  Call(12209, "");
  RclHolder input;
  addRawImage(input, 64, 48, 6, 0, 0);
  addRawImage(input, 64, 48, 6, 0, 1);
  Call(12203, "");
  Call(12201, R"({"processParam": {"scenario": "Mrz"}})", &input.list());
  ASSERT_EQ(manager_->pageHolder().findByType(1).size(), 2u);
  for (auto* c : manager_->pageHolder().findByType(1)) EXPECT_EQ(c->list_idx, 1u);
  RclHolder infrared;
  addRawImage(infrared, 64, 48, 24, 0, 0);
  addRawImage(infrared, 64, 48, 6, 0, 0);
  // An infrared image makes the frame a still image: the page goes to the output.
  Call(12201, R"({"processParam": {"scenario": "Mrz"}})", &infrared.list());
  EXPECT_EQ(answer["ProcessingFinished"].asInt(), 1);
  ASSERT_TRUE(manager_->outputHolder().hasRawImageOfLight(24));
  for (auto* c : manager_->outputHolder().findByType(1)) {
    if (c->light == 24) {
      EXPECT_EQ(c->list_idx, 1001u);
      EXPECT_EQ(c->page_idx, 1000u);
    } else {
      EXPECT_EQ(c->list_idx, 1u);
    }
  }
}

TEST_F(DefaultManager, FastIdentityCardScenario) {
  // A still image is read as the full process; a video frame goes to the
  // direct scenario, whose routine is not part of this build.
  Call(12203, "");
  Call(12205, "");
  RclHolder input;
  addRawImage(input, 64, 48, 6, 0);
  EXPECT_EQ(Call(12204, R"({"processParam": {"scenario": "Id3Rus"}})", &input.list()), 0);
  EXPECT_EQ(manager_->scenarioCode(), 13);  // FullProcess
  EXPECT_EQ(answer["ProcessingFinished"].asInt(), 1);
  // A video frame goes to the fast identity-card step and the cropper.
  cropResult = 7;
  Call(12205, "");
  EXPECT_EQ(Call(12201, R"({"processParam": {"scenario": "Id3Rus"}})", &input.list()), 7);
  EXPECT_TRUE(jsons.count(655));
  EXPECT_TRUE(jsons.count(12700));
  EXPECT_TRUE(jsons.count(13401));
  EXPECT_EQ(answer["ProcessingFinished"].asInt(), 0);  // the step's text had none
  EXPECT_EQ(answer["ChipPage"].asInt(), 0);
}

TEST_F(DefaultManager, FastIdentityCardCropsIntoTheStepsGraphics) {
  // The fast identity-card module answers a portrait field; the graphics
  // module crops the same field again and adds a signature. The cropper
  // works in the output holder, so its fields merge into the held Graphics
  // record instead of standing beside it.
  RclHolder images;  // the fields' pixels, copied with each record
  auto graphics = [&images](RclHolder& holder, std::initializer_list<std::pair<int32_t, TRect>> fields) {
    TDocGraphicField* array = results::NewArray<TDocGraphicField>(fields.size());
    size_t n = 0;
    for (const auto& [type, rect] : fields) {
      array[n] = TDocGraphicField{};
      array[n].FieldType = type;
      array[n].FieldRect = rect;
      array[n].image = *addRawImage(images, 8, 8, 6, 0);
      ++n;
    }
    TDocGraphicsInfo info{static_cast<uint32_t>(n), array};
    TResultContainer c{};
    c.result_type = 6;
    c.light = 6;
    c.buf_length = sizeof(info);
    c.buffer = reinterpret_cast<uint8_t*>(&info);
    holder.addCopy(c);
    results::DeleteArray(array);
  };
  addRawImage(fastIdOutput, 16, 12, 6, 0);
  graphics(fastIdOutput, {{201, TRect{10, 10, 50, 60}}});
  graphics(cropOutput, {{201, TRect{11, 10, 50, 61}}, {204, TRect{60, 70, 90, 80}}});
  Call(12203, "");
  Call(12205, "");
  RclHolder input;
  addRawImage(input, 64, 48, 6, 0);
  EXPECT_EQ(Call(12201, R"({"processParam": {"scenario": "Id3Rus"}})", &input.list()), 0);
  ASSERT_NE(outputList, nullptr);
  std::vector<const TDocGraphicsInfo*> held;
  for (uint32_t i = 0; i < outputList->Count; ++i)
    if (outputList->List[i].result_type == 6 && outputList->List[i].buffer != nullptr)
      held.push_back(reinterpret_cast<const TDocGraphicsInfo*>(outputList->List[i].buffer));
  ASSERT_EQ(held.size(), 1u);
  ASSERT_EQ(held.front()->nFields, 2u);
  EXPECT_EQ(held.front()->pArrayFields[0].FieldType, 201);
  EXPECT_EQ(held.front()->pArrayFields[0].FieldRect.left, 11);  // the cropper's portrait
  EXPECT_EQ(held.front()->pArrayFields[1].FieldType, 204);
}

TEST_F(DefaultManager, DirectScenariosAnswerWithTheirModule) {
  struct Case {
    const char* name;
    int command;
    std::string request;
    std::string stepAnswer;
    int module;  // the module command that must run
    const char* member;  // an answer member taken from the step text, or null
  };
  const Case cases[] = {
      {"face match, still image", 12204, R"({"processParam":{"scenario":"FaceMatch","faceApi":{"mode":"match"}}})",
       "{}", 15501, nullptr},
      {"face search, create is no object", 12201,
       R"({"processParam":{"scenario":"FaceSearch","faceApi":{"create":true}}})", R"({"found":2})", 15502, "FaceSearch"},
      {"face search, create", 12201, R"({"processParam":{"scenario":"FaceSearch","faceApi":{"create":{"id":1}}}})",
       R"({"found":0})", 15505, "FaceSearch"},
      {"ipi with a document", 12201, R"({"processParam":{"scenario":"Ipi"},"document":{"id":1}})",
       R"({"ipiParams":{"k":1}})", 1703, "ipiParams"},
      {"ipi without a document", 12201, R"({"processParam":{"scenario":"Ipi"}})", R"({"ipiParams":{"k":2}})", 1704,
       "ipiParams"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Call(12205, "");
    RclHolder input;
    addRawImage(input, 64, 48, 6, 0);
    stepAnswer = c.stepAnswer;
    for (int m : {1703, 1704, 15501, 15502, 15505}) jsons.erase(m);
    EXPECT_EQ(Call(c.command, c.request, &input.list()), 0);
    EXPECT_TRUE(jsons.count(c.module));
    for (int m : {1703, 1704, 15501, 15502, 15505})
      if (m != c.module) EXPECT_FALSE(jsons.count(m)) << m;
    EXPECT_EQ(answer["ProcessingFinished"].asInt(), 1);
    EXPECT_TRUE(answer["ContainerList"].isObject());
    if (c.member != nullptr) {
      const Json::Value step = parse(c.stepAnswer);
      EXPECT_EQ(answer[c.member], std::string(c.member) == "FaceSearch" ? step : step[c.member]);
    }
  }
  // The face service gets processParam.faceApi unchanged.
  Call(12205, "");
  RclHolder input;
  addRawImage(input, 64, 48, 6, 0);
  Call(12204, R"({"processParam":{"scenario":"FaceMatch","faceApi":{"mode":"match","limit":3}}})", &input.list());
  EXPECT_EQ(parse(jsons[15501]), parse(R"({"mode":"match","limit":3})"));
}

// The request's image is copied into the portrait record the face step
// reads (a copy that once failed the whole command); without a face service
// set up the step itself answers nothing, so only the command's answer is
// looked at here (the step's exchange is the face-service tests' own).
TEST_F(DefaultManager, APortraitRequestWithAnImageIsAnswered) {
  Call(12205, "");
  RclHolder input;
  addRawImage(input, 64, 48, 6, 0);
  EXPECT_EQ(Call(12213, R"({"processParam":{}})", &input.list()), 0);
}

TEST_F(DefaultManager, APortraitRequestAnswersNoTextOfAnEarlierStep) {
  Call(12205, "");
  RclHolder input;
  addRawImage(input, 64, 48, 6, 0);
  stepAnswer = R"({"found":2})";
  ASSERT_EQ(Call(12201, R"({"processParam":{"scenario":"FaceSearch","faceApi":{"create":true}}})", &input.list()), 0);
  ASSERT_TRUE(answer.isMember("FaceSearch"));
  // The face-service step writes no text of its own: the portrait's answer
  // holds nothing of the face search before it.
  Call(12213, R"({"processParam":{}})");
  EXPECT_FALSE(answer.isMember("found")) << rclhelp::jsonToCompactString(answer);
}

TEST_F(DefaultManager, ResultsFromContainersAddMissingDescriptions) {
  TOneCandidate candidate{};
  candidate.ID = 777;
  // Either way the page ends with one description: the module's or its own.
  const struct {
    bool withDescription;
    size_t descriptions;
  } cases[] = {{false, 1}, {true, 1}};
  for (const auto& c : cases) {
    RclHolder input;
    TResultContainer chosen{};
    chosen.result_type = 9;
    chosen.buffer = reinterpret_cast<uint8_t*>(&candidate);
    chosen.buf_length = sizeof(candidate);
    input.addCopy(chosen);
    if (c.withDescription) {
      Json::Value own;
      own["document"]["number"] = 777;
      TResultContainerList::AddDocumentJson(input, &own, 0);
    }
    EXPECT_EQ(Call(12217, R"({"processParam": {"scenario": "FullProcess"}})", &input.list()), 0);
    EXPECT_EQ(manager_->outputHolder().findByType(63).size(), c.descriptions) << c.withDescription;
    EXPECT_EQ(answer["ProcessingFinished"].asInt(), 1);
  }
}

// With chip data in the document, an ICAO IDB seal is handed to the code
// converter for its signature; a document whose seal element is already
// there, or whose barcode is another kind of seal, is not.
TEST_F(DefaultManager, SealSignatureOfAnIdbBarcodeWithChipData) {
  int converterCalls = 0;
  auto converter = std::make_shared<modtest::FakeModule>(
      std::initializer_list<int32_t>{1102},
      [&](int, const TResultContainerList*, const char*, TResultContainerList** out, char**) {
        ++converterCalls;
        if (out != nullptr) *out = nullptr;
        return 0;
      });
  auto& o = ModuleOrchestrator::Instance();
  ASSERT_TRUE(o.Register(converter, kFakeId + 1, "fake code converter", {}));
  const std::string idb = "RDBB0123", vdsNc = R"({"data":{"a":1},"sig":{"b":2}})";
  const struct {
    const std::string* payload;
    bool sealElement;
    int calls;
  } cases[] = {{&idb, false, 1}, {&idb, true, 0}, {&vdsNc, false, 0}};
  for (const auto& c : cases) {
    converterCalls = 0;
    RclHolder input;
    auto* barcodes = new TDocBarCodeInfo{1, results::NewArray<TDocBarCodeField>(1)};
    barcodes->pArrayFields[0].bcCountModule = 1;
    barcodes->pArrayFields[0].bcDataModule = results::NewArray<TBarCodeModule>(1);
    barcodes->pArrayFields[0].bcDataModule[0].mData = results::NewBytes(c.payload->data(), c.payload->size());
    barcodes->pArrayFields[0].bcDataModule[0].mLength = static_cast<int32_t>(c.payload->size());
    TResultContainer record{};
    record.result_type = 5;
    record.buffer = reinterpret_cast<uint8_t*>(barcodes);
    record.buf_length = sizeof(TDocBarCodeInfo);
    input.addOwned(record);
    TDocBinaryInfo chip{};
    record.result_type = 104;
    record.buffer = reinterpret_cast<uint8_t*>(&chip);
    record.buf_length = sizeof(TDocBinaryInfo);
    input.addCopy(record);
    if (c.sealElement) {
      auto* element = new TAuthenticityElement{};
      element->ElementType = 50;
      auto* check = new TAuthenticityCheckResult{0x10000, 1, 1, results::NewArray<void*>(1)};
      check->List[0] = element;
      auto* authenticity = new TAuthenticityCheckList{1, results::NewArray<TAuthenticityCheckResult*>(1)};
      authenticity->List[0] = check;
      record.result_type = 20;
      record.buffer = reinterpret_cast<uint8_t*>(authenticity);
      record.buf_length = sizeof(TAuthenticityCheckList);
      input.addOwned(record);
    }
    EXPECT_EQ(Call(12217, R"({"processParam": {"scenario": "FullProcess"}})", &input.list()), 0);
    EXPECT_EQ(converterCalls, c.calls) << *c.payload << " " << c.sealElement;
  }
  converter.reset();
  o.Unregister(kFakeId + 1);
}

// The chip module answers in the chip interface's codes: a reading that
// went well (1) makes the chip session answer 0, any other code is passed on.
TEST_F(DefaultManager, ChipSessionAnswersZeroForAReadChip) {
  const struct {
    int chip;
    int expected;
  } cases[] = {{1, 0}, {0, 0}, {2, 2}, {static_cast<int>(0x80000001u), static_cast<int>(0x80000001u)}};
  for (const auto& c : cases) {
    chipResult = c.chip;
    EXPECT_EQ(Call(12500, R"({"processParam": {"scenario": "FullProcess"}})"), c.expected) << c.chip;
  }
}

// The chip interface lays its results out flat: arrays without an
// allocation length, as a host's. They are copied into the output all the
// same, and the session answers the read chip with 0.
TEST_F(DefaultManager, ChipResultsLaidOutFlatReachTheOutput) {
  TDocVisualExtendedField fields[2]{};
  fields[0].FieldType = 2;
  fields[1].FieldType = 8;
  TDocVisualExtendedInfo text{};
  text.nFields = 2;
  text.pArrayFields = fields;
  TResultContainer chipText{};
  chipText.result_type = 102;
  chipText.buffer = reinterpret_cast<uint8_t*>(&text);
  chipText.buf_length = sizeof(text);
  chipOutput.add(chipText);
  chipResult = 1;
  EXPECT_EQ(Call(12500, R"({"processParam": {"scenario": "FullProcess"}})"), 0);
  const auto copied = manager_->outputHolder().findByType(102);
  ASSERT_EQ(copied.size(), 1u);
  // Container members are packed: compared through locals.
  const uint8_t* copiedBuffer = copied.front()->buffer;
  const uint8_t* sourceBuffer = chipText.buffer;
  ASSERT_NE(copiedBuffer, sourceBuffer);
  const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(copiedBuffer);
  ASSERT_EQ(info->nFields, 2u);
  EXPECT_EQ(info->pArrayFields[1].FieldType, 8);
  chipOutput.clear();
}

// The chip reading, of the chip or of the chip data the request brings,
// gets the request's chip options when the host makes the request
// directly. Within a host's custom request it gets none of them (they
// would stay set for the host, and name files and service addresses for
// the chip interface to read): the chip session and the reparse of the
// request's chip data (which takes the request's containers) get a text of
// the manager's own and read with the host's settings.
TEST_F(DefaultManager, ChipReadingTakesTheRequestsChipOptionsOnlyFromTheHost) {
  auto reparse = std::make_shared<modtest::FakeModule>(
      std::initializer_list<int32_t>{12509},
      [&](int command, const TResultContainerList*, const char* json, TResultContainerList**, char**) {
        jsons[command] = json != nullptr ? json : "";
        return 1;
      });
  auto& o = ModuleOrchestrator::Instance();
  ASSERT_TRUE(o.Register(reparse, kFakeId + 1, "fake chip reparse", {}));
  const std::string request =
      R"({"processParam": {"scenario": "FullProcess"}, "RFIDTEST_OPTIONS": {"PassiveAuth": "true",)"
      R"( "LoadCRLFromRemote": "true", "PKD_PA": "/pa", "TerminalCertificate": "/ta.cvcert", "MRZ": "P<UTO"},)"
      R"( "tccParams": {"serviceUrlTA": "http://127.0.0.1:9/ta"}})";
  uint8_t bytes[] = {1, 3, 5, 7};
  TResultContainer session{};
  session.result_type = 48;
  session.buffer = bytes;
  session.buf_length = sizeof(bytes);
  TResultContainerList withData{1, &session};
  for (const bool custom : {true, false}) {
    for (const auto& [command, input] :
         {std::pair<int, const TResultContainerList*>{12501, nullptr}, {12509, &withData}}) {
      SCOPED_TRACE(std::string(custom ? "custom request, " : "direct request, ") + std::to_string(command));
      jsons.erase(command);
      std::optional<common::threads::RequestScope> scope;
      if (custom) scope.emplace();
      const int result = Call(12500, request, input);
      scope.reset();
      EXPECT_EQ(result, 0);
      ASSERT_TRUE(jsons.count(command));
      const Json::Value sent = parse(jsons[command]);
      if (custom) {
        EXPECT_FALSE(sent.isMember("RFIDTEST_OPTIONS")) << jsons[command];
        EXPECT_FALSE(sent.isMember("tccParams")) << jsons[command];
        EXPECT_FALSE(sent.isMember("processParam")) << jsons[command];
      } else {
        EXPECT_EQ(sent["RFIDTEST_OPTIONS"], parse(request)["RFIDTEST_OPTIONS"]);
        EXPECT_EQ(sent["tccParams"], parse(request)["tccParams"]);
      }
    }
  }
  reparse.reset();
  o.Unregister(kFakeId + 1);
}

TEST_F(DefaultManager, ChipSessionWithoutRequestDataUsesTheStoredMrz) {
  Call(12205, "");
  TDocVisualExtendedInfo mrz{};
  TResultContainer text{};
  text.result_type = 3;
  text.buffer = reinterpret_cast<uint8_t*>(&mrz);
  text.buf_length = sizeof(mrz);
  manager_->outputHolder().addCopy(text);
  EXPECT_EQ(Call(12500, R"({"processParam": {"scenario": "FullProcess"}})"), 0);
  ASSERT_TRUE(inputTypes.count(12501));
  EXPECT_NE(std::find(inputTypes[12501].begin(), inputTypes[12501].end(), 3u), inputTypes[12501].end());
  EXPECT_EQ(manager_->pageIndex(), 1);
  EXPECT_EQ(answer["ProcessingFinished"].asInt(), 1);
}

// The hash of a chip session read in this document joins the finished
// answer's input hashes, also after the hashes the request came with, and
// only once.
TEST_F(DefaultManager, ChipSessionHashJoinsTheInputHashes) {
  uint8_t bytes[] = {1, 3, 5, 7};
  TResultContainer session{};
  session.result_type = 48;
  session.buffer = bytes;
  session.buf_length = sizeof(bytes);
  sessionOutput.add(session);
  const std::string chip = hashRfidSession(sessionOutput);
  ASSERT_FALSE(chip.empty());
  const struct {
    std::string given;
    std::vector<std::string> expected;
  } cases[] = {{"", {chip}},
               {R"("inputHash": ["front"],)", {"front", chip}},
               {R"("inputHash": "front",)", {"front", chip}},
               {R"("inputHash": [")" + chip + R"("],)", {chip}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    Call(12205, "");
    EXPECT_EQ(Call(12500, "{" + c.given + R"("processParam": {"scenario": "FullProcess", "debugGetImageHash": true}})"),
              0);
    ASSERT_TRUE(answer.isArray());
    const Json::Value& hashes = answer[1]["inputHash"];
    ASSERT_TRUE(hashes.isArray());
    std::vector<std::string> got;
    for (const auto& h : hashes) got.push_back(h.asString());
    EXPECT_EQ(got, c.expected);
  }
  sessionOutput.clear();
}

TEST_F(DefaultManager, ExpectedPagesOfAnIdOneFirstPage) {
  // BorderStamp (22) never waits for another page; Capture (18) and
  // FullProcess (13) count the second side of an ID-1 card.
  const struct {
    int32_t scenario;
    int32_t page;
    int32_t format;
    int32_t expected;
  } cases[] = {{13, 0, 0, 1}, {13, 1, 0, 0}, {13, 0, 4, 0}, {22, 0, 0, 0}, {18, 0, 0, 1}};
  for (const auto& c : cases) {
    manager_->resetDocument();
    manager_->setScenarioCode(c.scenario);
    manager_->setPageIndex(c.page);
    rclhelp::setDocFormat(manager_->pageHolder(), c.format);
    EXPECT_EQ(manager_->countExpectedPages(), c.expected) << c.scenario << " " << c.page << " " << c.format;
  }
}

// The description's own number and its child documents are read as the
// candidates carry document numbers: one above the signed range (written
// unsigned by the database) keeps its bits, so the chosen document is not
// counted among the pages still to come.
TEST_F(DefaultManager, ExpectedPagesOfADocumentNumberAboveTheSignedRange) {
  constexpr uint32_t kNumber = 3069557249u;
  TOneCandidate candidate{};
  candidate.ID = static_cast<int32_t>(kNumber);
  TResultContainer chosen{};
  chosen.result_type = 9;
  chosen.buffer = reinterpret_cast<uint8_t*>(&candidate);
  chosen.buf_length = sizeof(candidate);
  Json::Value description = parse(R"({"document":{"number":3069557249,"childDocuments":[3069557249,5],
      "dType":178}})");
  TResultContainer json{};
  json.result_type = 63;
  json.buffer = reinterpret_cast<uint8_t*>(&description);
  manager_->resetDocument();
  manager_->setScenarioCode(13);
  manager_->setPageIndex(0);
  manager_->pageHolder().add(chosen);
  manager_->outputHolder().add(chosen);
  manager_->outputHolder().add(json);
  EXPECT_EQ(manager_->countExpectedPages(), 1);
  EXPECT_EQ(manager_->documentIds(), (std::vector<int32_t>{5}));
  manager_->resetDocument();
}

TEST_F(DefaultManager, OutputResolutionOfTheFrame) {
  // Positions without images are only resized: the document is not marked
  // located. With images the page is done and the document is located.
  const struct {
    bool withImage;
    bool located;
  } cases[] = {{false, false}, {true, true}};
  for (const auto& c : cases) {
    manager_->resetDocument();
    manager_->resetFrame();
    if (c.withImage) addRawImage(manager_->frameHolder(), 200, 120, 6, 0);
    addPosition(manager_->frameHolder(), 200, 120, 0, 0);
    RclHolder source;
    manager_->updateWorkDpi(parse(R"({"processParam": {"imageDpiOutMax": 300}})"), source, false);
    EXPECT_EQ(manager_->locator.isLocated(), c.located) << c.withImage;
    EXPECT_EQ(manager_->frameHolder().hasType(1), c.withImage);
  }
}

TEST_F(DefaultManager, HologramRunWithoutWork) {
  // Without the liveness or hologram bits in the document's profile and
  // without forced capture, nothing is asked of the hologram step.
  const struct {
    const char* request;
    bool doneBefore;
  } cases[] = {
      {R"({"processParam": {"checkHologram": true, "authParams": {"checkLiveness": true}}})", false},
      {R"({"processParam": {}})", false},
      {R"({"processParam": {"forceHologramCapture": false}})", true},
  };
  for (const auto& c : cases) {
    manager_->resetDocument();
    manager_->holoCheck.setDone(c.doneBefore);
    RclHolder request;
    manager_->runLivenessCheck(parse(c.request), request);
    EXPECT_TRUE(manager_->holoCheck.isDone()) << c.request;
    EXPECT_FALSE(manager_->processingFinished());
  }
}

// The chip session goes only into a session folder below the private debug
// root (the user's local data folder, pointed into a scratch folder here).
TEST_F(DefaultManager, SessionLogFiles) {
  const ScratchDebugRoot scratch("procmgrdefault-session");
  const std::filesystem::path& base = scratch.base;
  const std::filesystem::path& root = scratch.root;
  const std::string folder = (root / "session").string();
  const std::filesystem::path outside = base / "outside";
  std::filesystem::create_directories(outside);
  std::filesystem::create_directory_symlink(outside, root / "link");
  uint8_t bytes[] = {1, 2, 3, 4};
  const struct {
    std::string folder;
    bool withData;
    bool expected;
  } cases[] = {{"", true, true},
               {folder, false, true},
               {outside.string(), true, true},
               {(root / "link").string(), true, true},
               {(root / ".." / ".." / "escape").string(), true, true},
               {folder, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    Json::Value json(Json::objectValue);
    json["sessionLogFolder"] = c.folder;
    RclHolder holder;
    if (c.withData) {
      TResultContainer session{};
      session.result_type = 48;
      session.buffer = bytes;
      session.buf_length = sizeof(bytes);
      holder.add(session);
    }
    EXPECT_EQ(procmgrdefault::saveContainerToSessionLog(*manager_, json, holder, "RFID_Session.dat", 48), c.expected);
  }
  EXPECT_TRUE(std::filesystem::is_empty(outside));
  EXPECT_FALSE(std::filesystem::exists(base / "data" / "escape"));
  struct stat dir {}, file {};
  ASSERT_EQ(::stat(folder.c_str(), &dir), 0);
  ASSERT_EQ(::stat((folder + "/RFID_Session.dat").c_str(), &file), 0);
  EXPECT_EQ(dir.st_mode & 0777, 0700u);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  EXPECT_EQ(file.st_size, 4);
}

// The chip session of 12510 is saved with debugSaveRFIDSession whether or not
// the request also asks for it in its output.
TEST_F(DefaultManager, ChipSessionSavedToTheSessionLog) {
  const ScratchDebugRoot scratch("procmgrdefault-chip-session");
  uint8_t bytes[] = {9, 8, 7, 6, 5};
  TResultContainer session{};
  session.result_type = 48;
  session.buffer = bytes;
  session.buf_length = sizeof(bytes);
  sessionOutput.add(session);
  const struct {
    const char* options;
    bool saved;
  } cases[] = {{R"("debugSaveRFIDSession": true)", true},
               {R"("debugSaveRFIDSession": true, "returnPackageForReprocess": true)", true},
               {R"("debugSaveRFIDSession": false)", false}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const std::filesystem::path folder = scratch.root / ("session" + std::to_string(n++));
    Call(12205, "");
    const std::string request = std::string(R"({"sessionLogFolder": ")") + folder.string() +
                                R"(", "processParam": {"scenario": "FullProcess", )" + c.options + "}}";
    EXPECT_EQ(Call(12500, request), 0);
    std::ifstream in(folder / "RFID_Session.dat", std::ios::binary);
    ASSERT_EQ(in.is_open(), c.saved);
    if (!c.saved) continue;
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(saved, std::string(reinterpret_cast<const char*>(bytes), sizeof(bytes)));
  }
  sessionOutput.clear();
}

TEST_F(DefaultManager, LivenessParametersOfTheRequest) {
  const struct {
    int32_t scenario;
    const char* processParam;
    int32_t flag;
    const char* expectedAuthParams;  // null: no authParams written
    bool holoDone;
  } cases[] = {
      {13, R"({"scenarioOriginal": "CreditCard", "checkHologram": true})", 0, nullptr, true},
      {15, R"({"singleImageProcess": true})", 1,
       R"({"livenessParams": {"checkOVI": false, "checkMLI": false, "checkHolo": false, "checkDynaprint": false,
           "checkGeometry": false, "checkED": true, "deepAnalysis": true}, "checkLiveness": true})",
       false},
      {15, R"({"authParams": {"livenessParams": {"checkOVI": false, "checkMLI": false, "checkHolo": false,
           "checkDynaprint": false, "checkGeometry": false, "checkED": false, "deepAnalysis": false}}})",
       0,
       R"({"livenessParams": {"checkOVI": false, "checkMLI": false, "checkHolo": false, "checkDynaprint": false,
           "checkGeometry": false, "checkED": false, "deepAnalysis": false}, "checkLiveness": false})",
       false},
      {15, R"({"processAuth": 2})", 0, nullptr, false},
      {13, R"({"backendProcessing": {"makeDataForPackage": {"forceCapture": true}}, "authParams": {"x": 1}})", 1,
       R"({"livenessParams": {"checkOVI": true, "checkMLI": true, "checkHolo": true, "checkDynaprint": true,
           "checkGeometry": true, "checkED": false, "deepAnalysis": false}})",
       false},
  };
  for (const auto& c : cases) {
    manager_->resetDocument();
    manager_->setScenarioCode(c.scenario);
    Json::Value pp = parse(c.processParam);
    ProcessParams params;
    RclHolder request;
    int32_t flag = -1;
    manager_->initDocLivenessParams(request, pp, params, flag);
    EXPECT_EQ(flag, c.flag) << c.processParam;
    if (c.expectedAuthParams == nullptr) {
      EXPECT_FALSE(pp.isMember("authParams")) << c.processParam;
    } else {
      EXPECT_EQ(pp["authParams"], parse(c.expectedAuthParams)) << c.processParam;
    }
    EXPECT_EQ(manager_->holoCheck.isDone(), c.holoDone) << c.processParam;
    // Only the members the routine sets are added; what it merely reads is not.
    const Json::Value given = parse(c.processParam);
    for (const std::string& name : pp.getMemberNames())
      EXPECT_TRUE(given.isMember(name) || name == "authParams" || name == "returnUncroppedImage")
          << name << " in " << c.processParam;
  }
}

TEST_F(DefaultManager, CapturedImageFilterFollowsTheSorter) {
  const struct {
    const char* answer;
    size_t rawsLeft;
    bool infraredLeft;
    bool ultravioletLeft;
    bool reread;
  } cases[] = {
      {R"({"6": [1]})", 0, false, false, false},
      {R"({"24": [0, 1]})", 2, false, true, true},
      {R"({"128": [1]})", 2, true, false, false},
      {R"({"6": [0], "24": [0]})", 3, true, true, false},
  };
  for (const auto& c : cases) {
    sorterAnswer = c.answer;
    mrzReads = 0;
    RclHolder frame;
    addRawImage(frame, 32, 32, 6, 0);
    addRawImage(frame, 32, 32, 24, 0);
    addRawImage(frame, 32, 32, 128, 0);
    manager_->filterCapturedImages(frame, nullptr);
    EXPECT_EQ(frame.findByType(1).size(), c.rawsLeft) << c.answer;
    EXPECT_EQ(frame.hasRawImageOfLight(24), c.infraredLeft) << c.answer;
    EXPECT_EQ(frame.hasRawImageOfLight(128), c.ultravioletLeft) << c.answer;
    EXPECT_EQ(mrzReads > 0, c.reread) << c.answer;
  }
}

TEST_F(DefaultManager, TorchSetWithTwoWhiteDetectionsIsRefused) {
  RclHolder input;
  addRawImage(input, 64, 48, 6, 0, 0);
  addPosition(input, 30, 20, 0, 0);
  addPosition(input, 30, 20, 0, 0);
  for (auto* c : input.findByType(85)) c->list_idx = 0;
  RclHolder output;
  Json::Value conditions(Json::objectValue);
  EXPECT_EQ(manager_->cropImagesFromTorch(input, output, conditions, Json::Value()), 1);
  EXPECT_EQ(output.list().Count, 0u);
}

TEST_F(DefaultManager, ElectronicDeviceVerdictOfAPage) {
  EXPECT_EQ(manager_->getOverallElectronicDeviceStatus(manager_->pageHolder(), Json::Value()), 2);
  const struct {
    int32_t device;  // check 100, -1 for missing
    int32_t screen;  // check 6, -1 for missing
    const char* liveness;
    int32_t expected;
  } cases[] = {
      {1, 1, "{}", 1},
      {1, 0, "{}", 0},  // a failed screen-capture check with checkMoire on
      {1, 0, R"({"checkMoire": false})", 1},
      {0, 1, "{}", 0},
      {0, 1, R"({"checkED": false})", 1},
      {-1, 1, "{}", 2},
      {-1, -1, "{}", 2},
  };
  for (const auto& c : cases) {
    std::vector<TImageQualityCheck> checks;
    if (c.device >= 0) checks.push_back({100, c.device, 0, nullptr, 0, 0, 0});
    if (c.screen >= 0) checks.push_back({6, c.screen, 0, nullptr, 0, 0, 0});
    std::vector<TImageQualityCheck*> pointers;
    for (auto& check : checks) pointers.push_back(&check);
    TImageQualityCheckList list{static_cast<uint32_t>(pointers.size()), 0, pointers.data()};
    RclHolder page;
    TResultContainer quality{};
    quality.result_type = 30;
    quality.buffer = reinterpret_cast<uint8_t*>(&list);
    quality.buf_length = sizeof(list);
    page.add(quality);
    EXPECT_EQ(manager_->getOverallElectronicDeviceStatus(page, parse(c.liveness)), c.expected)
        << c.device << " " << c.screen << " " << c.liveness;
  }
}

TEST_F(DefaultManager, ElectronicDeviceCheckIsSkippedWhereItCannotJudge) {
  TOneCandidate known{};
  known.ID = 777;
  TOneCandidate unknown{};
  const struct {
    const char* name;
    TOneCandidate* candidate;
    const char* request;
  } cases[] = {
      {"unknown document", &unknown, R"({"processParam": {}})"},
      {"no document", nullptr, R"({"processParam": {}})"},
      {"both checks off", &known,
       R"({"processParam": {"authParams": {"livenessParams": {"checkED": false, "checkBlackAndWhiteCopy": false}}}})"},
  };
  for (const auto& c : cases) {
    RclHolder frame;
    addRawImage(frame, 64, 48, 6, 0);
    if (c.candidate != nullptr) {
      TResultContainer chosen{};
      chosen.result_type = 9;
      chosen.buffer = reinterpret_cast<uint8_t*>(c.candidate);
      chosen.buf_length = sizeof(TOneCandidate);
      frame.addCopy(chosen);
    }
    RclHolder setAside;
    manager_->runCheckElectronicDevice(parse(c.request), frame, setAside);
    EXPECT_FALSE(frame.hasType(20)) << c.name;
  }
}

// A known document's check is merged into the frame's authenticity result:
// the merge copies the check list by its arrays' recorded sizes.
TEST_F(DefaultManager, ElectronicDeviceCheckOfAKnownDocumentJoinsTheFrame) {
  TOneCandidate known{};
  known.ID = 777;
  RclHolder frame;
  addRawImage(frame, 64, 48, 6, 0);
  TResultContainer chosen{};
  chosen.result_type = 9;
  chosen.buffer = reinterpret_cast<uint8_t*>(&known);
  chosen.buf_length = sizeof(TOneCandidate);
  frame.addCopy(chosen);
  RclHolder setAside;
  manager_->runCheckElectronicDevice(parse(R"({"processParam": {}})"), frame, setAside);
  const auto results = frame.findByType(20);
  ASSERT_EQ(results.size(), 1u);
  const auto* list = reinterpret_cast<const TAuthenticityCheckList*>(results.front()->buffer);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Count, 1);
  const TAuthenticityCheckResult* check = list->List[0];
  const uint32_t type = check->Type;
  EXPECT_EQ(type, 0x200000u);
  ASSERT_GE(check->Count, 1);
  const int32_t element = static_cast<const TAuthenticityImageElement*>(check->List[0])->ElementType;
  EXPECT_EQ(element, 40);
}


// The package commands and the engagement request take their arguments from
// containers; these helpers make them.
struct PackageInput {
  nlohmann::json package;
  RclHolder target;
  TResultContainer parts[2]{};
  TResultContainerList list{};
  explicit PackageInput(bool withHolder) {
    parts[0].result_type = 44;
    parts[0].buffer = reinterpret_cast<uint8_t*>(&package);
    parts[0].buf_length = 8;
    parts[1].result_type = 43;
    parts[1].buffer = reinterpret_cast<uint8_t*>(&target);
    parts[1].buf_length = 8;
    list = {withHolder ? 2u : 1u, parts};
  }
};

void addBytes(RclHolder& holder, uint32_t type, const std::vector<uint8_t>& bytes, uint32_t light = 0,
              uint32_t page = 0) {
  std::vector<uint8_t> copy = bytes;
  TResultContainer c{};
  c.result_type = type;
  c.buffer = copy.data();
  c.buf_length = static_cast<uint32_t>(copy.size());
  c.light = light;
  c.page_idx = page;
  holder.addCopy(c);
}

std::vector<uint32_t> elementTypes(const nlohmann::json& package) {
  std::vector<uint32_t> types;
  if (package.contains("srcContainers"))
    for (const auto& e : package["srcContainers"]) types.push_back(e["result_type"].get<uint32_t>());
  return types;
}

TEST_F(DefaultManager, PopulatePackageReplacesElementsOfTheSameIdentity) {
  RclHolder& full = manager_->fullResultHolder();
  addRawImage(full, 64, 48, 6, 0);
  full.findByType(1).back()->result_type = 16;
  addBytes(full, 48, {1, 2, 3});
  addBytes(full, 48, {1, 2, 3});  // a duplicate of the same identity
  addBytes(full, 42, {9}, 0, 1);
  addBytes(full, 111, {'{', '}'});
  addBytes(full, 64, {5});  // not a source type
  addBytes(full, 48, {});   // no bytes: no element
  PackageInput in(false);
  ASSERT_EQ(Call(210, "", &in.list), 0);
  EXPECT_EQ(elementTypes(in.package), std::vector<uint32_t>({16, 48, 48, 42, 111}));
  const nlohmann::json& image = in.package["srcContainers"][0];
  EXPECT_EQ(image["buf_length"], sizeof(TRawImageContainer));
  const auto& jpeg = image["buffer"].get_binary();
  ASSERT_GE(jpeg.size(), 2u);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  ASSERT_EQ(Call(210, "", &in.list), 0);
  EXPECT_EQ(in.package["srcContainers"].size(), 5u);
  EXPECT_EQ(Call(210, "", nullptr), 2);
}

TEST_F(DefaultManager, PopulateRclFromPackageRebuildsContainers) {
  RclHolder source;
  addRawImage(source, 40, 30, 6, 0);
  PackageInput in(true);
  in.package["srcContainers"] = nlohmann::json::array();
  in.package["srcContainers"].push_back(rclhelp::containerToJson(source.findByType(1)[0]));
  in.package["srcContainers"].push_back(
      {{"result_type", 48}, {"buffer", nlohmann::json::binary({4, 5})}, {"buf_length", 2}, {"page_idx", 1},
       {"list_idx", 2}, {"light", 0}, {"exposure", 7}});
  in.package["srcContainers"].push_back({{"result_type", 85}, {"buffer", nlohmann::json::binary({1})}});
  in.package["srcContainers"].push_back({{"result_type", 111}, {"buffer", nlohmann::json::binary({'{', '}'})}});
  struct Case {
    const char* request;
    std::vector<uint32_t> types;
  };
  const Case cases[] = {
      {R"({"processParam":{"backendProcessing":{"quickReprocess":true}}})", {48, 85}},
      {"{}", {1, 48, 85, 111}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    in.target.clear();
    ASSERT_EQ(Call(211, c.request, &in.list), 0);
    std::vector<uint32_t> types;
    for (TResultContainer* r : in.target.getAll()) types.push_back(r->result_type);
    EXPECT_EQ(types, c.types);
  }
  const auto images = in.target.findByType(1);
  ASSERT_EQ(images.size(), 1u);
  const auto* raw = reinterpret_cast<TRawImageContainer*>(images[0]->buffer);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw->bmi->bmiHeader.biWidth, 40);
  const TResultContainer* chip = in.target.findByType(48)[0];
  EXPECT_EQ(std::vector<uint8_t>(chip->buffer, chip->buffer + chip->buf_length), std::vector<uint8_t>({4, 5}));
  EXPECT_EQ(+chip->page_idx, 1u);
  EXPECT_EQ(+chip->list_idx, 2u);
  EXPECT_EQ(+chip->XML_length, 7u);
  const uint8_t* unknownBuffer = in.target.findByType(85)[0]->buffer;
  EXPECT_EQ(unknownBuffer, nullptr);
  // A broken element ends the run with 2; what was added stays.
  in.package["srcContainers"].push_back({{"result_type", "not a number"}});
  in.target.clear();
  EXPECT_EQ(Call(211, "{}", &in.list), 2);
  EXPECT_EQ(in.target.list().Count, 4u);
  PackageInput noHolder(false);
  EXPECT_EQ(Call(211, "{}", &noHolder.list), 2);
}

std::string Base64Url(const std::vector<uint8_t>& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  uint32_t buffer = 0;
  int bits = 0;
  for (uint8_t b : bytes) {
    buffer = (buffer << 8) | b;
    bits += 8;
    while (bits >= 6) {
      out.push_back(kAlphabet[(buffer >> (bits - 6)) & 63]);
      bits -= 6;
    }
  }
  if (bits > 0) out.push_back(kAlphabet[(buffer << (6 - bits)) & 63]);
  return out;
}

std::string AnnexDEngagementQr() {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/mdl/annex-d-vectors.json");
  const nlohmann::json vectors = nlohmann::json::parse(in);
  const std::string hex = vectors.at("ISO_18013_5_ANNEX_D_DEVICE_ENGAGEMENT").get<std::string>();
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return "mdoc:" + Base64Url(bytes);
}

TEST_F(DefaultManager, EngagementTakesTheQrTextOfTheLastResult) {
  const std::string qr = AnnexDEngagementQr();
  ASSERT_GT(qr.size(), 100u);
  struct Case {
    const char* name;
    std::vector<std::string> fields;  // "" for a field without text
    std::string request;
    int result;
    std::string sentQr;  // empty: nothing sent
  };
  const std::string lookUp = R"({"mDLR":{"deviceEngagement":{"type":0}}})";
  const Case cases[] = {
      {"second field begins with the prefix", {"x" + qr, qr}, lookUp, 0, qr},
      {"request carries its own text", {"mdoc:other"}, R"({"mDLR":{"deviceEngagement":{"type":0,"dataQR":"mdoc:own"}}})",
       0, "mdoc:own"},
      {"other engagement type", {}, R"({"mDLR":{"deviceEngagement":{"type":1}}})", 0, ""},
      {"first field without text", {"", qr}, lookUp, -1, ""},
      {"no field begins with the prefix", {"abc", " mdoc:x"}, lookUp, -1, ""},
      {"no barcode text at all", {}, lookUp, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> texts = c.fields;
    std::vector<TDocVisualExtendedField> fields(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
      fields[i] = TDocVisualExtendedField{};
      fields[i].Buf_Text = texts[i].empty() ? nullptr : texts[i].data();
      fields[i].Buf_Length = static_cast<int32_t>(texts[i].size());
    }
    TDocVisualExtendedInfo info{};
    info.nFields = static_cast<uint32_t>(fields.size());
    info.pArrayFields = fields.data();
    manager_->finishHolder().clear();
    if (!fields.empty()) {
      TResultContainer container{};
      container.result_type = 18;
      container.buffer = reinterpret_cast<uint8_t*>(&info);
      container.buf_length = sizeof(info);
      manager_->finishHolder().add(container);
    }
    jsons.erase(15300);
    const int result = Call(12218, c.request);
    if (c.result >= 0) {
      EXPECT_EQ(result, c.result);
      ASSERT_TRUE(jsons.count(15300));
      const Json::Value sent = parse(jsons[15300]);
      if (!c.sentQr.empty()) EXPECT_EQ(sent["mDLR"]["deviceEngagement"]["dataQR"].asString(), c.sentQr);
      else EXPECT_FALSE(sent["mDLR"]["deviceEngagement"].isMember("dataQR"));
      EXPECT_TRUE(answer["engaged"].asBool());
    } else {
      EXPECT_NE(result, 0);
      EXPECT_FALSE(jsons.count(15300));
    }
    manager_->finishHolder().clear();
  }
}


TEST_F(DefaultManager, RetrievalAnswersTheServerDocumentsOrTheResults) {
  // The reader answers a server retrieval with the documents as text and no
  // containers, a device retrieval with containers (and no text).
  std::string readerText;
  RclHolder readerOutput;
  auto reader = std::make_shared<modtest::FakeModule>(
      std::initializer_list<int32_t>{15301},
      [&](int, const TResultContainerList*, const char*, TResultContainerList** output, char** text) {
        if (output != nullptr) *output = readerOutput.list().Count != 0 ? &readerOutput.list() : nullptr;
        if (text != nullptr && !readerText.empty()) *text = readerText.data();
        return 0;
      });
  constexpr ModuleOrchestrator::ModuleId kReaderId = 0x5EED0101;
  ASSERT_TRUE(ModuleOrchestrator::Instance().Register(reader, kReaderId, "fake reader", {}));
  const std::string documents = R"({"documents":[{"family_name":"X"}],"version":"1.0"})";
  struct Case {
    const char* name;
    std::string text;
    bool containers;
  };
  for (const Case& c : {Case{"server retrieval", documents, false}, Case{"device retrieval", "", true}}) {
    SCOPED_TRACE(c.name);
    readerText = c.text;
    readerOutput.clear();
    if (c.containers) addRawImage(readerOutput, 8, 8, 6, 0);
    const int result = Call(12219, R"({"mDLR":{"dataRetrieval":{"docRequests":[]}}})");
    EXPECT_EQ(result, 0);
    if (c.containers) {
      EXPECT_FALSE(answer.isMember("documents"));
      EXPECT_TRUE(answer.isMember("ProcessingFinished"));
    } else {
      EXPECT_EQ(answer, parse(documents));
    }
  }
  ModuleOrchestrator::Instance().Unregister(kReaderId);
}

// A two-page booklet (format ID-3 on both pages) handed in as containers: the
// result options act on what is handed back.
class BookletResult : public DefaultManager {
 protected:
  void SetUp() override {
    DefaultManager::SetUp();
    zelm.dFormat = 2;
    candidate.ID = 777;
    candidate.ZelmIDList = &zelm;
    for (uint32_t page : {0u, 1u}) {
      TResultContainer chosen{};
      chosen.result_type = 9;
      chosen.buffer = reinterpret_cast<uint8_t*>(&candidate);
      chosen.buf_length = sizeof(candidate);
      chosen.page_idx = page;
      input.addCopy(chosen);
    }
    addRawImage(input, 100, 70, 6, 0);
    addRawImage(input, 120, 80, 6, 1);
  }
  int Generate(const std::string& processParam) {
    return Call(12217, R"({"processParam": )" + processParam + "}", &input.list());
  }
  std::vector<const TResultContainer*> handedBack(uint32_t type) const {
    std::vector<const TResultContainer*> found;
    for (uint32_t i = 0; outputList != nullptr && i < outputList->Count; ++i)
      if (outputList->List[i].result_type == type) found.push_back(&outputList->List[i]);
    return found;
  }

  TZelmIDList zelm{};
  TOneCandidate candidate{};
  RclHolder input;
};

TEST_F(BookletResult, LexicalAnalysisRunsInTheFullResult) {
  // The lexical step replaces the text result it finds: the one handed in
  // with the containers is gone, the analysis's own is handed back.
  tavrin_test::ScopedCannedModule lexical({650, 651});
  auto addText = [](RclHolder& holder, uint32_t status) {
    TTextResult text{};
    text.status = status;
    TResultContainer c{};
    c.result_type = 36;
    c.buf_length = sizeof(text);
    c.buffer = reinterpret_cast<uint8_t*>(&text);
    holder.addCopy(c);
  };
  auto answer = std::make_shared<RclHolder>();
  TListVerifiedFields fields{};
  TResultContainer verified{};
  verified.result_type = 15;
  verified.buf_length = sizeof(fields);
  verified.buffer = reinterpret_cast<uint8_t*>(&fields);
  answer->addCopy(verified);
  addText(*answer, 1);
  lexical->answer(651, 0, answer);
  addText(input, 7);
  Call(12203, "");
  EXPECT_EQ(Generate(R"({"scenario": "FullProcess"})"), 0);
  ASSERT_EQ(lexical->callsOf(651).size(), 1u);
  const auto texts = handedBack(36);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(reinterpret_cast<const TTextResult*>(texts.front()->buffer)->status, 1u);
}

// The face-service step behind a canned data-transfer module: the
// document's portrait is handed in with the containers, and the service
// answers the live portrait against it with the similarity given.
class FaceServiceResult : public BookletResult {
 protected:
  void SetUp() override {
    BookletResult::SetUp();
    addPortrait(input, 6);
    Call(12203, R"({"processParam": {"faceApi": {"url": "https://faces.example"}}})");
  }
  // A record of the type with one portrait field.
  void addPortrait(RclHolder& holder, uint32_t type) {
    TDocGraphicsInfo info{1, results::NewArray<TDocGraphicField>(1)};
    info.pArrayFields[0] = TDocGraphicField{};
    info.pArrayFields[0].FieldType = 201;
    info.pArrayFields[0].image = *addRawImage(images, 16, 12, 6, 0, 0, 3);
    TResultContainer c{};
    c.result_type = type;
    c.buf_length = sizeof(info);
    c.buffer = reinterpret_cast<uint8_t*>(&info);
    holder.addCopy(c);
    results::DeleteArray(info.pArrayFields);
  }
  // A Portrait_Comparison record of one comparison of the live portrait
  // with the document's.
  void addComparison(RclHolder& holder, uint32_t percent) {
    auto* element = new TAuthenticityImageElement{};
    element->ElementType = 19;
    element->ElementDiagnose = 150;
    element->PercentValue = percent;
    auto* check = new TAuthenticityCheckResult{0x8000, 0, 1, results::NewArray<void*>(1)};
    check->List[0] = element;
    auto* list = new TAuthenticityCheckList{1, results::NewArray<TAuthenticityCheckResult*>(1)};
    list->List[0] = check;
    TResultContainer c{};
    c.result_type = 34;
    c.buf_length = 12;
    c.buffer = reinterpret_cast<uint8_t*>(list);
    holder.addCopy(c);
    FreeAuthenticityCheckList(list);
  }
  void answerSimilarity(const char* similarity) {
    const std::string reply = std::string(R"({"results":[{"first":3,"second":1,"similarity":)") + similarity + "}]}";
    TResultContainer bytes{};
    bytes.result_type = 64;
    bytes.buf_length = static_cast<uint32_t>(reply.size());
    bytes.buffer = reinterpret_cast<uint8_t*>(const_cast<char*>(reply.data()));
    auto output = std::make_shared<RclHolder>();
    output->addCopy(bytes);
    service->clearAnswers(12900);
    service->answer(12900, 0, output);
  }
  // The percentages of the portrait comparisons, one list per
  // Portrait_Comparison record.
  static std::vector<std::vector<uint32_t>> comparisons(const std::vector<const TResultContainer*>& records) {
    std::vector<std::vector<uint32_t>> found;
    for (const TResultContainer* c : records) {
      found.emplace_back();
      const auto* list = reinterpret_cast<const TAuthenticityCheckList*>(c->buffer);
      for (int32_t i = 0; list != nullptr && i < list->Count; ++i) {
        if (list->List[i] == nullptr || list->List[i]->Type != 0x8000) continue;
        for (int32_t e = 0; e < list->List[i]->Count; ++e)
          found.back().push_back(static_cast<const TAuthenticityImageElement*>(list->List[i]->List[e])->PercentValue);
      }
    }
    return found;
  }
  std::vector<std::vector<uint32_t>> handedBackComparisons() const { return comparisons(handedBack(34)); }
  // The Portrait_Comparison records the document's results hold for the
  // next result generation.
  std::vector<std::vector<uint32_t>> heldComparisons() {
    const auto held = manager_->outputHolder().findByType(34);
    return comparisons({held.begin(), held.end()});
  }

  tavrin_test::ScopedCannedModule service{{12900}};
  RclHolder images;  // the portraits' pixels, copied with each record
};

TEST_F(FaceServiceResult, ComparisonReplacesTheOneInTheFullResult) {
  // The comparison handed in with the containers is replaced by the
  // service's: one Portrait_Comparison record is handed back, the new one.
  addPortrait(input, 32);
  addComparison(input, 10);
  answerSimilarity("0.75");
  EXPECT_EQ(Generate(R"({"scenario": "FullProcess", "useFaceApi": true})"), 0);
  ASSERT_EQ(service->callsOf(12900).size(), 1u);
  EXPECT_EQ(handedBackComparisons(), (std::vector<std::vector<uint32_t>>{{75}}));
}

TEST_F(FaceServiceResult, PortraitRequestReplacesTheEarlierComparison) {
  // A second live portrait of the same document: its comparison takes the
  // place of the first one's in the document's results, which the next
  // result generation hands back.
  EXPECT_EQ(Generate(R"({"scenario": "FullProcess"})"), 0);
  RclHolder live;
  addRawImage(live, 16, 12, 6, 0, 0, 3);
  answerSimilarity("0.5");
  EXPECT_EQ(Call(12213, R"({"processParam": {}})", &live.list()), 0);
  EXPECT_EQ(heldComparisons(), (std::vector<std::vector<uint32_t>>{{50}}));
  answerSimilarity("0.75");
  EXPECT_EQ(Call(12213, R"({"processParam": {}})", &live.list()), 0);
  ASSERT_EQ(service->callsOf(12900).size(), 2u);
  EXPECT_EQ(heldComparisons(), (std::vector<std::vector<uint32_t>>{{75}}));
}

TEST_F(BookletResult, DoublePageSpreadImageOnRequest) {
  const struct {
    const char* processParam;
    size_t images;
    bool spread;
  } cases[] = {
      {R"({"scenario": "FullProcess"})", 2, false},
      {R"({"scenario": "FullProcess", "generateDoublePageSpreadImage": true})", 3, true},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Generate(c.processParam), 0) << c.processParam;
    const auto images = handedBack(1);
    EXPECT_EQ(images.size(), c.images) << c.processParam;
    const TResultContainer* spread = nullptr;
    for (const auto* image : images)
      if (image->page_idx == 2) spread = image;
    ASSERT_EQ(spread != nullptr, c.spread) << c.processParam;
    if (spread == nullptr) continue;
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(spread->buffer);
    EXPECT_EQ(raw->bmi->bmiHeader.biWidth, 120);
    EXPECT_EQ(raw->bmi->bmiHeader.biHeight, 160);
  }
}

TEST_F(BookletResult, XmlFormsOfTheHandedBackContainers) {
  for (const bool xml : {false, true}) {
    const std::string pp = std::string(R"({"scenario": "FullProcess", "xmlResults": )") + (xml ? "true" : "false") + "}";
    ASSERT_EQ(Generate(pp), 0);
    ASSERT_NE(outputList, nullptr);
    size_t withXml = 0;
    for (uint32_t i = 0; i < outputList->Count; ++i) {
      const TResultContainer& c = outputList->List[i];
      if (c.XML_buffer == nullptr) continue;
      ++withXml;
      const std::string text(reinterpret_cast<const char*>(c.XML_buffer), c.XML_length);
      EXPECT_EQ(text.rfind("<?xml", 0), 0u) << c.result_type;
      EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(c.XML_buffer)), c.XML_length) << c.result_type;
    }
    if (!xml) {
      EXPECT_EQ(withXml, 0u);
      continue;
    }
    // The page images, the chosen documents and the status at least.
    EXPECT_GE(withXml, 5u);
    for (uint32_t type : {1u, 9u, 33u}) {
      const auto found = handedBack(type);
      ASSERT_FALSE(found.empty()) << type;
      for (const auto* c : found) EXPECT_NE(c->XML_buffer, nullptr) << type;
    }
  }
}

// Compressed output with the raw images asked for too: the JPEG files are
// encoded from views of the 32-bit page images (white and infrared on both
// pages), which are handed back as they were and keep their pixels through
// later imaging commands.
TEST_F(BookletResult, CompressingTheImagesLeavesTheRawImagesTheirPixels) {
  input.removeByType(1);
  auto level = [](uint32_t i, uint32_t page, uint32_t light) { return static_cast<uint8_t>(i * 7 + page * 101 + light); };
  for (uint32_t page : {0u, 1u})
    for (uint32_t light : {6u, 24u}) {
      TRawImageContainer* raw = addRawImage(input, 40, 30, light, page, 0, 4);
      for (uint32_t i = 0; i < raw->bmi->bmiHeader.biSizeImage; ++i) raw->bits[i] = level(i, page, light);
    }
  ASSERT_EQ(Generate(R"({"scenario": "FullProcess", "resultTypeOutput": [1, 2], "doCompressOutImages": true})"), 0);
  EXPECT_EQ(handedBack(2).size(), 4u);
  // The imaging library frees what it made for this thread at its next
  // command.
  imaging::ImagingParamBlock release{nullptr, nullptr};
  imaging::ExecuteCommand(imaging::kCommandRelease, &release);
  const auto images = handedBack(1);
  ASSERT_EQ(images.size(), 4u);
  for (const TResultContainer* image : images) {
    SCOPED_TRACE(testing::Message() << "page " << image->page_idx << ", light " << image->light);
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(image->buffer);
    ASSERT_EQ(raw->bmi->bmiHeader.biBitCount, 32);
    size_t wrong = 0;
    for (uint32_t i = 0; i < raw->bmi->bmiHeader.biSizeImage; ++i)
      if (raw->bits[i] != level(i, image->page_idx, image->light)) ++wrong;
    EXPECT_EQ(wrong, 0u);
  }
}

// Raw-image records longer than the image record carry encoded files; the
// compression relabels them as files where they stand, the one the finish
// holder owns (as after de-personalisation) still owned, its bytes intact
// (freed memory is scrambled, so a record left on released bytes shows).
TEST_F(DefaultManager, CompressionRelabelsEncodedFilesWhereTheyStand) {
  std::vector<uint8_t> file(48, 0);  // the first words zero: no image blocks to follow
  for (size_t i = 16; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 5 + 1);
  RclHolder& finish = manager_->finishHolder();
  finish.clear();
  TResultContainer referenced{};
  referenced.result_type = 1;
  referenced.light = 6;
  referenced.buf_length = static_cast<uint32_t>(file.size());
  referenced.buffer = file.data();
  finish.add(referenced);
  addRawImage(finish, 8, 8, 6, 0, 1, 3);
  TResultContainer bytes = referenced;
  bytes.result_type = 2;
  bytes.light = 128;
  finish.addCopy(bytes);  // an owned copy of the file's bytes
  finish.list().List[2].result_type = 1;
  mallopt(M_PERTURB, 0xA5);  // (the sanitizers poison freed memory instead)
  manager_->compressFinishImages();
  mallopt(M_PERTURB, 0);
  const TResultContainerList& list = finish.list();
  ASSERT_GE(list.Count, 3u);
  EXPECT_EQ(list.List[0].result_type, 2u);
  EXPECT_EQ(+list.List[0].buffer, file.data());
  EXPECT_EQ(list.List[1].result_type, 1u);
  EXPECT_EQ(list.List[2].result_type, 2u);
  EXPECT_EQ(list.List[2].light, 128u);
  EXPECT_TRUE(finish.isOwned(list.List[2]));
  ASSERT_NE(+list.List[2].buffer, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(list.List[2].buffer, list.List[2].buffer + file.size()), file);
  // The raw image gets its encoded file; the two files are not encoded again.
  EXPECT_EQ(finish.findByType(2).size(), 3u);
  finish.clear();
}

// The liveness module's whole frames: it gets the liveness data, the request
// and a hand-over container for the finish holder, and what it writes there
// is handed back.
TEST_F(DefaultManager, GeometryFramesJoinTheAnswer) {
  std::vector<uint32_t> seen;
  RclHolder frames;
  auto holo = std::make_shared<modtest::FakeModule>(
      std::initializer_list<int32_t>{13507},
      [&](int, const TResultContainerList* in, const char*, TResultContainerList**, char**) {
        seen.clear();
        for (uint32_t i = 0; in != nullptr && i < in->Count; ++i) {
          seen.push_back(in->List[i].result_type);
          if (in->List[i].result_type == 51) {
            const auto* request = reinterpret_cast<const Json::Value*>(in->List[i].buffer);
            EXPECT_TRUE(request != nullptr && (*request)["processParam"]["returnGeometryFrames"].asBool());
          }
          if (in->List[i].result_type != 43) continue;
          auto* target = reinterpret_cast<RclHolder*>(in->List[i].buffer);
          frames.clear();
          addRawImage(frames, 32, 24, 0x4000006, 0, 7);
          frames.transferOwnershipTo(*target);
        }
        return 0;
      });
  auto& o = ModuleOrchestrator::Instance();
  ASSERT_TRUE(o.Register(holo, kFakeId + 1, "fake liveness module", {}));
  for (const bool wanted : {false, true}) {
    seen.clear();
    RclHolder in;
    addRawImage(in, 64, 48, 6, 0);
    addBytes(in, 42, {1, 2, 3, 4});
    const std::string request = std::string(R"({"processParam": {"scenario": "Mrz", "returnGeometryFrames": )") +
                                (wanted ? "true" : "false") + "}}";
    EXPECT_EQ(Call(12204, request, &in.list()), 0);
    bool holoFrame = false;
    for (uint32_t i = 0; outputList != nullptr && i < outputList->Count; ++i)
      if (outputList->List[i].result_type == 1 && outputList->List[i].light == 0x4000006 &&
          outputList->List[i].list_idx == 7)
        holoFrame = true;
    EXPECT_EQ(holoFrame, wanted);
    if (!wanted) {
      EXPECT_TRUE(seen.empty());
      continue;
    }
    for (uint32_t type : {42u, 51u, 43u})
      EXPECT_NE(std::find(seen.begin(), seen.end(), type), seen.end()) << type;
  }
  holo.reset();
  o.Unregister(kFakeId + 1);
}

TEST(PdfPageAlignment, FollowsTheFirstLocatedPosition) {
  const struct {
    std::vector<std::pair<uint32_t, bool>> positions;  // page, with a record
    uint32_t expected;
  } cases[] = {
      {{}, 0},
      {{{3, true}}, 3},
      {{{4, false}, {5, true}, {6, true}}, 5},
  };
  for (const auto& c : cases) {
    RclHolder holder;
    addBytes(holder, 46, {'{', '}'});
    TDocumentPosition p{};
    for (const auto& [page, record] : c.positions) {
      TResultContainer position{};
      position.result_type = 85;
      position.page_idx = page;
      if (record) {
        position.buffer = reinterpret_cast<uint8_t*>(&p);
        position.buf_length = sizeof(p);
      }
      holder.add(position);
    }
    procmgrdefault::alignPdfPages(holder);
    EXPECT_EQ(holder.findByType(46).front()->page_idx, c.expected) << c.positions.size();
  }
}

// A liveness video frame is recognised as the document the page already
// shows: the page's chosen document, placed on the frame's image, is handed
// to the document-type step instead of a new recognition.
TEST_F(DefaultManager, LivenessFrameKeepsThePageDocument) {
  auto recognition = std::make_shared<modtest::FakeModule>(
      std::initializer_list<int32_t>{2501, 2504, 2505}, modtest::Answer(0));
  auto& o = ModuleOrchestrator::Instance();
  ASSERT_TRUE(o.Register(recognition, kFakeId + 2, "fake recognition module", {}));
  ASSERT_EQ(Call(12203, ""), 0);
  for (const bool onPage : {false, true}) {
    Call(12205, "");
    TOneCandidate known{};
    known.ID = 777;
    if (onPage) {
      TResultContainer chosen{};
      chosen.result_type = 9;
      chosen.buffer = reinterpret_cast<uint8_t*>(&known);
      chosen.buf_length = sizeof(known);
      chosen.page_idx = 5;
      chosen.list_idx = 9;
      manager_->pageHolder().addCopy(chosen);
    }
    const int before = recognition->CallCount(2505);
    RclHolder in;
    addRawImage(in, 64, 48, 0x4000006, 3);
    Call(12201, R"({"processParam": {"scenario": "DocType", "checkHologram": true}})", &in.list());
    const auto chosen = manager_->frameHolder().findByType(9);
    ASSERT_EQ(chosen.size(), onPage ? 1u : 0u);
    EXPECT_EQ(recognition->CallCount(2505) - before, onPage ? 0 : 1);
    if (!onPage) continue;
    // On the frame's image (list index 0 under 12201); the recognised page
    // is tagged with its document.
    EXPECT_EQ(chosen.front()->list_idx, 0u);
    EXPECT_EQ(chosen.front()->page_idx, 777u);
    EXPECT_EQ(reinterpret_cast<const TOneCandidate*>(chosen.front()->buffer)->ID, 777);
  }
  recognition.reset();
  o.Unregister(kFakeId + 2);
}

TEST(PositionMarks, MarkedForCutThenGivenBack) {
  RclHolder holder;
  addPosition(holder, 100, 60, 0, 0);
  addPosition(holder, 100, 60, 1, 0);
  auto positions = rclhelp::getDocumentPositions(holder);
  ASSERT_EQ(positions.size(), 2u);
  positions[1]->PerspectiveTr = 1;
  const auto marks = procmgrdefault::markPositionsForCut(holder);
  for (const TDocumentPosition* p : positions) EXPECT_EQ(p->PerspectiveTr, 1);
  procmgrdefault::restorePositionMarks(holder, marks);
  EXPECT_EQ(positions[0]->PerspectiveTr, 0);
  EXPECT_EQ(positions[1]->PerspectiveTr, 1);
}

TEST_F(DefaultManager, RecognisedPageGetsItsOutputSize) {
  // A position the locator left unmarked (an image already cut) is sized
  // for the output resolution once its type is recognised, and keeps its
  // own mark; a position flagged as a document of its own, or a frame with
  // a rendered PDF page's text, is left as located.
  auto recognition = std::make_shared<modtest::FakeModule>(
      std::initializer_list<int32_t>{2501, 2504, 2505}, modtest::Answer(0));
  auto& o = ModuleOrchestrator::Instance();
  ASSERT_TRUE(o.Register(recognition, kFakeId + 2, "fake recognition module", {}));
  ASSERT_EQ(Call(12203, ""), 0);
  const struct {
    uint8_t status;
    bool pdfText;
    int32_t width;
  } cases[] = {
      // 2000 px over the ID-1 card's 85.6 mm is above 300 dpi (11811 ppm):
      // the output width is the card's width at 11811 ppm.
      {0, false, 1011},
      {8, false, 2000},
      {0, true, 2000},
  };
  for (const auto& c : cases) {
    Call(12205, "");
    RclHolder in;
    addRawImage(in, 64, 48, 6, 0);
    addPosition(in, 2000, 1262, 0, 0);
    auto* position = rclhelp::getDocumentPositions(in).front();
    position->ResultStatus = c.status;
    if (c.pdfText) {
      static char pdfJson[] = "{}";
      TResultContainer text{};
      text.result_type = 46;
      text.buffer = reinterpret_cast<uint8_t*>(pdfJson);
      text.buf_length = sizeof(pdfJson);
      in.add(text);
    }
    const int before = recognition->CallCount(2504);
    Call(12204,
         R"({"processParam": {"doctype": true, "doExtendProcessingMode": false, "mrzDetect": false,)"
         R"( "imageDpiOutMax": 300}})",
         &in.list());
    EXPECT_EQ(recognition->CallCount(2504) - before, 1) << int(c.status) << c.pdfText;
    EXPECT_EQ(position->Width, c.width) << int(c.status) << c.pdfText;
    EXPECT_EQ(position->PerspectiveTr, 0) << int(c.status) << c.pdfText;
  }
  recognition.reset();
  o.Unregister(kFakeId + 2);
}

// A barcode that the host's scanner read reaches the barcode module whether
// or not the document type is recognised and whichever page it names: the
// frame's copies of the scanner's barcodes are handed to the module and kept
// alive until its answer has been compared with them.
TEST_F(DefaultManager, ScannerBarcodeReachesTheBarcodeModule) {
  TOneCandidate known{};
  known.ID = 777;
  bool recognise = false;
  RclHolder recognitionOutput;
  auto recognition = std::make_shared<modtest::FakeModule>(
      std::initializer_list<int32_t>{2501, 2504, 2505},
      [&](int command, const TResultContainerList*, const char*, TResultContainerList** output, char**) {
        if (command == 2501 || !recognise) return 0;
        recognitionOutput.clear();
        TResultContainer chosen{};
        chosen.result_type = 9;
        chosen.buffer = reinterpret_cast<uint8_t*>(&known);
        chosen.buf_length = sizeof(known);
        recognitionOutput.addCopy(chosen);
        if (output != nullptr) *output = &recognitionOutput.list();
        return 0;
      });
  // The module's own reading: a barcode of another symbology on the image's
  // page that ends the page's reading.
  static uint8_t cameraText[] = "CAMERA";
  TBarCodeModule cameraModule{};
  cameraModule.mLength = 6;
  cameraModule.mData = cameraText;
  TDocBarCodeField cameraField{};
  cameraField.bcType_DECODE = 5;
  cameraField.bcCountModule = 1;
  cameraField.bcDataModule = &cameraModule;
  TDocBarCodeInfo cameraInfo{1, &cameraField};
  std::vector<std::string> seen;  // the module texts of the barcodes handed to the module
  RclHolder barcodeOutput;
  auto reader = std::make_shared<modtest::FakeModule>(
      std::initializer_list<int32_t>{2280, 2281, 2282},
      [&](int, const TResultContainerList* input, const char*, TResultContainerList** output, char**) {
        for (uint32_t i = 0; input != nullptr && i < input->Count; ++i) {
          const TResultContainer& c = input->List[i];
          const auto* info = reinterpret_cast<const TDocBarCodeInfo*>(c.buffer);
          if (c.result_type != 5 || info == nullptr) continue;
          for (uint32_t f = 0; f < info->nFields; ++f) {
            const TDocBarCodeField& field = info->pArrayFields[f];
            if (field.bcCountModule > 0 && field.bcDataModule != nullptr && field.bcDataModule[0].mData != nullptr)
              seen.emplace_back(reinterpret_cast<const char*>(field.bcDataModule[0].mData),
                                static_cast<size_t>(field.bcDataModule[0].mLength));
          }
        }
        // The answer is built as the module builds its records, in the
        // library's own arrays.
        barcodeOutput.clear();
        TResultContainer read{};
        read.result_type = 5;
        read.buffer = reinterpret_cast<uint8_t*>(CopyHostDocBarCodeInfo(cameraInfo));
        read.buf_length = sizeof(cameraInfo);
        barcodeOutput.addOwned(read);
        if (output != nullptr) *output = &barcodeOutput.list();
        return 0;
      });
  auto& o = ModuleOrchestrator::Instance();
  ASSERT_TRUE(o.Register(recognition, kFakeId + 2, "fake recognition module", {}));
  ASSERT_TRUE(o.Register(reader, kFakeId + 3, "fake barcode module", {}));
  ASSERT_EQ(Call(12203, ""), 0);

  static uint8_t scannerText[] = "SCANNED";
  TBarCodeModule scannerModule{};
  scannerModule.mLength = 7;
  scannerModule.mData = scannerText;
  TDocBarCodeField scannerField{};
  scannerField.bcType_DECODE = 3;
  scannerField.bcCountModule = 1;
  scannerField.bcDataModule = &scannerModule;
  TDocBarCodeInfo scannerInfo{1, &scannerField};
  const struct {
    bool recognised;
    bool samePage;  // the scanner's barcode names the image's page
  } cases[] = {{false, true}, {false, false}, {true, true}, {true, false}};
  for (const auto& c : cases) {
    Call(12205, "");
    recognise = c.recognised;
    seen.clear();
    RclHolder in;
    addRawImage(in, 64, 48, 6, 0);
    TResultContainer scanned{};
    scanned.result_type = 5;
    scanned.buffer = reinterpret_cast<uint8_t*>(&scannerInfo);
    scanned.buf_length = sizeof(scannerInfo);
    scanned.page_idx = c.samePage ? 0 : 1;
    in.add(scanned);
    const int reads = reader->CallCount(2281);
    Call(12204, R"({"processParam": {"doctype": true, "barcode": true, "doExtendProcessingMode": false,)"
                R"( "mrzDetect": false}})",
         &in.list());
    const std::string row = std::string(c.recognised ? "recognised" : "not recognised") +
                            (c.samePage ? ", same page" : ", another page");
    EXPECT_EQ(manager_->frameHolder().hasType(9), c.recognised) << row;
    EXPECT_EQ(reader->CallCount(2281) - reads, 1) << row;
    EXPECT_NE(std::find(seen.begin(), seen.end(), "SCANNED"), seen.end()) << row;
  }
  recognition.reset();
  reader.reset();
  o.Unregister(kFakeId + 3);
  o.Unregister(kFakeId + 2);
}

}  // namespace

// A still image that brings the liveness data of a collected package has that
// package checked again (the patch check), not a video frame's hologram run.
TEST_F(DefaultManager, LivenessDataOfTheImageIsCheckedAsAPatch) {
  std::map<int, std::vector<uint32_t>> seen;  // the input types of each call
  std::map<int, std::string> texts;
  auto hologram = std::make_shared<modtest::FakeModule>(
      std::initializer_list<int32_t>{13503, 13505},
      [&](int command, const TResultContainerList* input, const char* json, TResultContainerList**, char**) {
        for (uint32_t i = 0; input != nullptr && i < input->Count; ++i) seen[command].push_back(input->List[i].result_type);
        texts[command] = json != nullptr ? json : "";
        return 0;
      });
  auto& o = ModuleOrchestrator::Instance();
  ASSERT_TRUE(o.Register(hologram, kFakeId + 3, "fake hologram module", {}));
  ASSERT_EQ(Call(12203, ""), 0);
  Call(12205, "");
  RclHolder in;
  addRawImage(in, 64, 48, 6, 0);
  addBytes(in, 42, {1, 2, 3, 4});
  Call(12204, R"({"processParam": {"scenario": "FullAuth"}})", &in.list());
  EXPECT_EQ(hologram->CallCount(13503), 0);
  ASSERT_EQ(hologram->CallCount(13505), 1);
  EXPECT_NE(std::find(seen[13505].begin(), seen[13505].end(), 42u), seen[13505].end());
  EXPECT_EQ(parse(texts[13505])["processParam"]["scenario"].asString(), "FullAuth");
  hologram.reset();
  o.Unregister(kFakeId + 3);
}

// On a liveness video the document locator takes every frame as it comes: the
// series count it reads from the request's own location settings is zero.
// The side filter goes into the processing parameters' own location
// settings, which take the place of a value of another kind there.
TEST_F(DefaultManager, LivenessVideoLocatesWithoutASeries) {
  std::string locateRequest;
  auto locator = std::make_shared<modtest::FakeModule>(
      std::initializer_list<int32_t>{514, 523},
      [&](int command, const TResultContainerList*, const char* json, TResultContainerList**, char**) {
        if (command == 523) locateRequest = json != nullptr ? json : "";
        return 0;
      });
  auto& o = ModuleOrchestrator::Instance();
  ASSERT_TRUE(o.Register(locator, kFakeId + 4, "fake location module", {}));
  ASSERT_EQ(Call(12203, ""), 0);
  for (const char* bounds : {"", R"(, "boundsParam": "text")", R"(, "boundsParam": [1])"}) {
    SCOPED_TRACE(bounds);
    locateRequest.clear();
    Call(12205, "");
    RclHolder in;
    addRawImage(in, 64, 48, 0x4000006, 0);
    Call(12201, std::string(R"({"boundsParam": {"processImageCountMax": 3},
                    "processParam": {"scenario": "Locate", "checkHologram": true)") + bounds + "}}",
         &in.list());
    ASSERT_FALSE(locateRequest.empty());
    const Json::Value request = parse(locateRequest);
    EXPECT_EQ(request["boundsParam"]["processImageCountMax"].asInt(), 0) << locateRequest;
    EXPECT_TRUE(request["processParam"]["doublePageSpread"].asBool());
    EXPECT_DOUBLE_EQ(request["processParam"]["boundsParam"]["kSideFilterMin"].asDouble(), 0.45);
  }
  locator.reset();
  o.Unregister(kFakeId + 4);
}

// De-personalisation hides the data from the handed-back results only: the
// document's own results (its MRZ, which a chip reading of the document
// takes its access key from) keep their text.
TEST_F(DefaultManager, DePersonalisedAnswerLeavesTheDocumentResults) {
  std::string mrz = "P<UTOERIKSSON<<ANNA<MARIA";
  TDocVisualExtendedField field{};
  field.wFieldType = 51;
  field.Buf_Text = mrz.data();
  field.Buf_Length = static_cast<int32_t>(mrz.size());
  TDocVisualExtendedInfo info{1, &field};
  RclHolder in;
  TResultContainer c{};
  c.result_type = 3;
  c.buffer = reinterpret_cast<uint8_t*>(&info);
  c.buf_length = sizeof(info);
  in.add(c);
  const auto textOf = [](const TResultContainer* container) {
    const auto* text = reinterpret_cast<const TDocVisualExtendedInfo*>(container->buffer);
    const TDocVisualExtendedField& first = text->pArrayFields[0];
    return std::string(first.Buf_Text, strnlen(first.Buf_Text, static_cast<size_t>(first.Buf_Length)));
  };
  Call(12205, "");
  Call(12217, R"({"processParam": {"dePersonalize": [{"allTextFields": true}]}})", &in.list());
  ASSERT_NE(outputList, nullptr);
  RclHolder handedBack;
  handedBack.addReferencesFromList(outputList);
  ASSERT_FALSE(handedBack.findByType(3).empty());
  EXPECT_EQ(textOf(handedBack.findByType(3).front()), std::string(mrz.size(), '*'));
  const auto kept = manager_->outputHolder().findByType(3);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(textOf(kept.front()), mrz);
}
// The location answers the picture a page was found in as its uncropped
// image, and the document keeps it (with returnUncroppedImage): one a page,
// the latest frame's, not one for every frame or still image located.
TEST_F(DefaultManager, TheDocumentKeepsOneUncroppedImageAPage) {
  RclHolder located;
  int32_t width = 0;  // the uncropped image of each location gets a new width
  auto locator = std::make_shared<modtest::FakeModule>(
      std::initializer_list<int32_t>{514, 511, 523},
      [&](int, const TResultContainerList*, const char*, TResultContainerList** out, char**) {
        located.clear();
        addPosition(located, 64, 48, 0, 0);
        addRawImage(located, ++width, 48, 6, 0);
        located.list().List[1].result_type = 16;
        if (out != nullptr) *out = &located.list();
        return 0;
      });
  auto& o = ModuleOrchestrator::Instance();
  ASSERT_TRUE(o.Register(locator, kFakeId + 1, "fake locator", {}));
  const struct {
    const char* name;
    std::vector<int32_t> commands;
    std::vector<int32_t> widths;  // of the document's uncropped images, in order
  } cases[] = {
      {"a still image", {12204}, {1}},
      {"the same page in three still images", {12204, 12204, 12204}, {3}},
      {"three frames", {12201, 12201, 12201}, {3}},
      {"two pages", {12204, 12209, 12204}, {1, 2}},
      {"two pages in two frames each", {12201, 12201, 12209, 12201, 12201}, {2, 4}},
  };
  Call(12203, "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Call(12205, "");
    width = 0;
    for (int32_t command : c.commands) {
      RclHolder input;
      addRawImage(input, 64, 48, 6, 0);
      Call(command, R"({"processParam": {"scenario": "Locate", "returnUncroppedImage": true}})", &input.list());
    }
    std::vector<int32_t> widths;
    for (const TResultContainer* u : manager_->outputHolder().findByType(16))
      widths.push_back(reinterpret_cast<const TRawImageContainer*>(u->buffer)->bmi->bmiHeader.biWidth);
    EXPECT_EQ(widths, c.widths);
  }
  locator.reset();
  o.Unregister(kFakeId + 1);
}


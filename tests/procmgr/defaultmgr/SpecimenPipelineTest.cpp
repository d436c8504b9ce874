// The rendered ICAO 9303 specimen passport page through the processing
// manager's image request and the default scenario manager, with the real
// MRZ detector, document locator and captured-image sorter modules: the page
// is finished, the MRZ is handed back, and the sorter's verdict on spoiled
// copies drops the images of the rejected light; with stand-ins for the type
// and text modules, a text reading that the time budget cuts short is
// reported as such.
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <json/value.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "MrzErrorCorrectorLib/DateRules.h"
#include "common/LogCapture.h"
#include "MrzErrorCorrectorLib/MrzCorrectorInfo.h"
#include "common/files/FilePathCallback.h"
#include "docloc/module/Bounds.h"
#include "lex/CLex.h"
#include "modularity/ModuleOrchestrator.h"
#include "mrz/ImageSorter.h"
#include "mrz/MRZDetectorExt.h"
#include "procmgr/defaultmgr/ProcMgrDefault.h"
#include "procmgr/helpers/geometry_helpers.h"
#include "procmgr/json_utils.h"
#include "procmgr/manager/ProcMgr.h"
#include "results/codecs/base64.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/records/candidate_records.h"
#include "results/records/status_records.h"
#include "results/records/visual_field_records.h"
#include "MrzErrorCorrectorLib/MrzTestData.h"

namespace {

using common::modularity::ModuleOrchestrator;

void answerFromData(const char* name, char* answer) {
  const std::string path = std::string(TAVRIN_DATA_DIR) + "/" + name;
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

std::string specimenPath() {
  return std::string(TAVRIN_DATA_DIR) + "/../tests/data/mainproc/specimens/td3-passport.png";
}

std::string base64Of(const std::vector<uchar>& bytes) {
  Base64Encoder encoder(bytes.data(), bytes.size());
  return encoder.Result();
}

std::string base64Png(const cv::Mat& image) {
  std::vector<uchar> bytes;
  cv::imencode(".png", image, bytes);
  return base64Of(bytes);
}

// The file as rendered, with its resolution.
std::string base64File(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uchar> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return base64Of(bytes);
}

// The text recognition module in its place, on the scenario manager's clock:
// before each field it asks the manager whether the time-out expired, as the
// engine does, and leaves the rest unread when it did; reading one field
// takes `fieldMs` of that clock.
class TimedTextModule : public moduleprocessgl::IProcessFunction {
 public:
  TimedTextModule() : IProcessFunction({302, 306}) {}
  int process(int, const TResultContainerList*, const char*, TResultContainerList** output, char**) override {
    fields.ClearFields();
    for (const auto& [type, value] : {std::pair{8, "VISUAL SURNAME"}, std::pair{9, "VISUAL GIVEN NAMES"}}) {
      if (rclhelp::isProcMgrFinished()) break;
      nowMs += fieldMs;
      fields.AddTextField(value, 0, static_cast<uint16_t>(type), std::string());
    }
    holder.clear();
    TResultContainer c{};
    c.result_type = 17;
    c.buf_length = sizeof(TDocVisualExtendedInfo);
    c.buffer = reinterpret_cast<uint8_t*>(&fields);
    holder.add(c);
    if (output != nullptr) *output = &holder.list();
    return 0;
  }
  ~TimedTextModule() override {
    holder.clear();
    fields.Clear();
  }
  static inline int64_t nowMs = 0;
  static inline int64_t fieldMs = 0;
  TDocVisualExtendedInfo fields{0, nullptr, 0};
  common::container::RclHolder holder;
};

// The document type module in its place: every page is of type 2010, a
// type without a stored description.
class KnownTypeModule : public moduleprocessgl::IProcessFunction {
 public:
  KnownTypeModule() : IProcessFunction({2501, 2504, 2700}) {}
  int process(int command, const TResultContainerList* input, const char*, TResultContainerList** output,
              char**) override {
    if (command != 2504) return 0;
    holder.clear();
    TResultContainer c{};
    for (uint32_t i = 0; input != nullptr && i < input->Count; ++i)
      if (input->List[i].result_type == 1) c.page_idx = input->List[i].page_idx;
    c.result_type = 9;
    c.buf_length = sizeof(candidate);
    c.buffer = reinterpret_cast<uint8_t*>(&candidate);
    holder.add(c);
    if (output != nullptr) *output = &holder.list();
    return 0;
  }
  ~KnownTypeModule() override { holder.clear(); }
  TOneCandidate candidate{.ID = 2010, .P = 1.0};
  common::container::RclHolder holder;
};

class SpecimenPipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    SetFilePathFunction(&answerFromData);
    auto& o = ModuleOrchestrator::Instance();
    o.RegisterModule<procmgrdefault::ProcMgrDefault>();
    o.RegisterModule<procmgr::ProcMgr>();
    o.RegisterModule<MRZDetectorExt>();
    o.RegisterModule<CImageSorter>();
    if (withLocator_) o.RegisterModule<Bounds>();
    if (withLexical_) o.RegisterModule<CLex>();
    if (withText_) {
      o.RegisterModule<KnownTypeModule>();
      o.RegisterModule<TimedTextModule>();
    }
    mrz_error_corrector::setMrzClock([] { return mrz_test::day(2010, 1, 1); });
    mrz_test::loadFormats();
    // The modules load their data, then the scenario manager's steps see them.
    std::vector<std::shared_ptr<moduleprocessgl::IProcessFunction>> modules = {o.GetTypedModule<MRZDetectorExt>().lock(), o.GetTypedModule<CImageSorter>().lock()};
    if (withLocator_) modules.push_back(o.GetTypedModule<Bounds>().lock());
    if (withLexical_) modules.push_back(o.GetTypedModule<CLex>().lock());
    for (auto module : modules) {
      ASSERT_NE(module, nullptr);
      TResultContainerList* out = nullptr;
      module->process(205, nullptr, nullptr, &out, nullptr);
    }
    ASSERT_EQ(o.Call(12203, nullptr, nullptr, nullptr, nullptr), 0);
    page = cv::imread(specimenPath(), cv::IMREAD_COLOR);
    ASSERT_FALSE(page.empty()) << specimenPath();
  }
  void TearDown() override {
    auto& o = ModuleOrchestrator::Instance();
    if (withText_) {
      o.UnregisterModule<TimedTextModule>();
      o.UnregisterModule<KnownTypeModule>();
    }
    if (withLexical_) o.UnregisterModule<CLex>();
    if (withLocator_) o.UnregisterModule<Bounds>();
    o.UnregisterModule<CImageSorter>();
    o.UnregisterModule<MRZDetectorExt>();
    o.UnregisterModule<procmgr::ProcMgr>();
    o.UnregisterModule<procmgrdefault::ProcMgrDefault>();
    mrz_error_corrector::setMrzClock(nullptr);
  }
  int Process(const cv::Mat& image, const std::string& processParam) {
    return ProcessData(base64Png(image), processParam);
  }
  int ProcessData(const std::string& data, const std::string& processParam) {
    const std::string request = R"({"processParam":)" + processParam +
                                R"(,"images":[{"light":6,"pageIdx":0,"data":")" + data + R"("}]})";
    TResultContainerList* output = nullptr;
    char* text = nullptr;
    const int result = ModuleOrchestrator::Instance().Call(12104, nullptr, request.c_str(), &output, &text);
    answerText = text != nullptr ? text : "";
    answer = rclhelp::jsonFromStdString(answerText);
    types.clear();
    for (uint32_t i = 0; output != nullptr && i < output->Count; ++i) types.push_back(output->List[i].result_type);
    handedBack = output;
    return result;
  }
  bool handsBack(uint32_t type) const { return std::find(types.begin(), types.end(), type) != types.end(); }
  // The buffer of the first handed-back container of the type, null when none.
  template <class Record>
  const Record* handedBackRecord(uint32_t type) const {
    for (uint32_t i = 0; handedBack != nullptr && i < handedBack->Count; ++i)
      if (handedBack->List[i].result_type == type) return reinterpret_cast<const Record*>(handedBack->List[i].buffer);
    return nullptr;
  }

  bool withLocator_ = false;
  bool withLexical_ = false;
  bool withText_ = false;
  const TResultContainerList* handedBack = nullptr;
  cv::Mat page;
  std::string answerText;
  Json::Value answer;
  std::vector<uint32_t> types;
};

TEST_F(SpecimenPipeline, ImageRequestReadsTheMrzAndFinishesThePage) {
  ASSERT_EQ(ProcessData(base64File(specimenPath()), R"({"scenario":"Mrz"})"), 0) << answerText.substr(0, 300);
  EXPECT_EQ(answer["ProcessingFinished"].asInt(), 1) << answerText.substr(0, 300);
  EXPECT_EQ(answer["morePagesAvailable"].asInt(), 0) << answerText.substr(0, 300);
  EXPECT_TRUE(handsBack(3)) << answerText.substr(0, 300);
  EXPECT_TRUE(handsBack(33)) << answerText.substr(0, 300);
  for (const char* value : {"L898902C3", "ERIKSSON", "UTO"})
    EXPECT_NE(answerText.find(value), std::string::npos) << value;
}

// The document locator crops the page, so that the frame holds the images the
// sorter judges.
class SpecimenPipelineLocated : public SpecimenPipeline {
 protected:
  void SetUp() override {
    withLocator_ = true;
    SpecimenPipeline::SetUp();
  }
};

TEST_F(SpecimenPipelineLocated, LocatedPageIsJudgedByTheSorter) {
  ASSERT_EQ(ProcessData(base64File(specimenPath()), R"({"scenario":"MrzAndLocate","checkAndFilterImages":true})"), 0)
      << answerText.substr(0, 300);
  EXPECT_EQ(answer["ProcessingFinished"].asInt(), 1);
  EXPECT_TRUE(handsBack(110));
  EXPECT_TRUE(handsBack(85));
}

// White and infrared copies of the rendered page, one of them spoiled: the
// sorter's verdict drops the images of the rejected light, and a dropped
// infrared image has the MRZ read again from what is left.
TEST_F(SpecimenPipeline, SorterVerdictDropsTheImagesOfARejectedLight) {
  cv::Mat grey;
  cv::cvtColor(page, grey, cv::COLOR_BGR2GRAY);
  cv::Mat bright;
  grey.convertTo(bright, -1, 1.0, 200.0);
  const struct {
    const char* name;
    cv::Mat white;
    cv::Mat infrared;
    bool whiteKept;
    bool infraredKept;
    bool mrzRead;
  } cases[] = {
      {"sharp", grey, grey, true, true, false},
      {"over-exposed infrared", grey, bright, true, false, true},
      {"over-exposed white", bright, grey, false, false, false},
  };
  auto manager = ModuleOrchestrator::Instance().GetTypedModule<procmgrdefault::ProcMgrDefault>().lock();
  for (const auto& c : cases) {
    // Raw images keep their rows bottom-up.
    cv::Mat whiteRows, infraredRows;
    cv::flip(c.white, whiteRows, 0);
    cv::flip(c.infrared, infraredRows, 0);
    TRawImageContainer white = rawImageFromMat(whiteRows, 11811, 11811);
    TRawImageContainer infrared = rawImageFromMat(infraredRows, 11811, 11811);
    common::container::RclHolder frame;
    for (auto [raw, light] : {std::pair{&white, 6u}, std::pair{&infrared, 24u}}) {
      TResultContainer container{};
      container.result_type = 1;
      container.light = light;
      container.buf_length = sizeof(TRawImageContainer);
      container.buffer = reinterpret_cast<uint8_t*>(raw);
      frame.add(container);
    }
    manager->filterCapturedImages(frame, nullptr);
    EXPECT_TRUE(frame.hasType(110)) << c.name;
    EXPECT_EQ(frame.hasRawImageOfLight(6), c.whiteKept) << c.name;
    EXPECT_EQ(frame.hasRawImageOfLight(24), c.infraredKept) << c.name;
    EXPECT_EQ(frame.hasType(3), c.mrzRead) << c.name;
    frame.clear();
    FreeRawImageBlocks(white);
    FreeRawImageBlocks(infrared);
  }
}

// With the lexical analysis module the whole result is analysed: the
// handed-back list also holds the lexical list and the text result.
class SpecimenPipelineAnalysed : public SpecimenPipeline {
 protected:
  void SetUp() override {
    withLexical_ = true;
    SpecimenPipeline::SetUp();
  }
};

TEST_F(SpecimenPipelineAnalysed, FinishListHoldsTheLexicalResults) {
  ASSERT_EQ(ProcessData(base64File(specimenPath()), R"({"scenario":"Mrz"})"), 0) << answerText.substr(0, 300);
  EXPECT_EQ(answer["ProcessingFinished"].asInt(), 1);
  EXPECT_TRUE(handsBack(3));
  EXPECT_TRUE(handsBack(15));
  EXPECT_TRUE(handsBack(36));
}

// A text reading that outlasts the image request's time budget (the liveness
// timer's 10 s, which runs from the request whatever the scenario) is cut
// short: the answer says the result is ready by time-out, the log says why,
// and the status passes no check that the missing fields could have failed.
// The reading's time is the manager's own clock, so the machine's speed
// plays no part.
class SpecimenPipelineTimedText : public SpecimenPipeline {
 protected:
  void SetUp() override {
    withLocator_ = true;
    withText_ = true;
    SpecimenPipeline::SetUp();
  }
};

TEST_F(SpecimenPipelineTimedText, ATextReadingCutShortByTheTimeOutSaysSo) {
  const struct {
    int64_t fieldMs;
    std::vector<std::string> values;
    int ready;
    int32_t overall;
  } cases[] = {
      {0, {"VISUAL SURNAME", "VISUAL GIVEN NAMES"}, 1, 1},
      {4000, {"VISUAL SURNAME", "VISUAL GIVEN NAMES"}, 1, 1},
      {11000, {"VISUAL SURNAME"}, 2, 2},
  };
  auto manager = ModuleOrchestrator::Instance().GetTypedModule<procmgrdefault::ProcMgrDefault>().lock();
  ASSERT_NE(manager, nullptr);
  for (const auto& c : cases) {
    TimedTextModule::nowMs = 0;
    TimedTextModule::fieldMs = c.fieldMs;
    manager->timers() = ProcessTimers([] { return TimedTextModule::nowMs; });
    tavrin_test::LogCapture capture;
    ASSERT_EQ(ProcessData(base64File(specimenPath()), R"({"scenario":"FullProcess","log":true})"), 0)
        << answerText.substr(0, 300);
    EXPECT_EQ(answer["ProcessingFinished"].asInt(), c.ready) << c.fieldMs;
    EXPECT_EQ(capture.count("the processing time-out expired before every text field was read"), c.ready == 2 ? 1u : 0u)
        << c.fieldMs;
    const auto* read = handedBackRecord<TDocVisualExtendedInfo>(17);
    ASSERT_NE(read, nullptr) << c.fieldMs;
    std::vector<std::string> values;
    for (uint32_t i = 0; i < read->nFields; ++i) {
      // Copied out first: the packed record's pointer member may lie unaligned.
      const char* text = read->pArrayFields[i].Buf_Text;
      values.emplace_back(text != nullptr ? text : "");
    }
    EXPECT_EQ(values, c.values) << c.fieldMs;
    const auto* status = handedBackRecord<TStatusResult>(33);
    ASSERT_NE(status, nullptr) << c.fieldMs;
    EXPECT_EQ(status->detailsOptical.mrz, 1) << c.fieldMs;
    EXPECT_EQ(status->optical, c.overall) << c.fieldMs;
    EXPECT_EQ(status->overallStatus, c.overall) << c.fieldMs;
    ASSERT_EQ(ModuleOrchestrator::Instance().Call(12105, nullptr, nullptr, nullptr, nullptr), 0);
  }
}

}  // namespace

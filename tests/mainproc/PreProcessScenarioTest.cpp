// The pre-process scenarios: the MRZ test, the reordering of "moveBack"
// scenarios, "stopOnSuccess", and the hand-written "preProcessScenario.json";
// the whole pass on a reader whose pre-shot the test scripts, with stand-in
// modules for the visual zone, the lexical analysis and the document
// location.
#include <cstring>
#include <fstream>
#include <sstream>

#include "api/ApiTestSupport.h"
#include "common/LogCapture.h"
#include "mainproc/FunctionalLibraries.h"
#include "mainproc/PageList.h"
#include "mainproc/wrappers/WrapperTestSupport.h"
#include "results/record_memory.h"
#include "results/records/document_position_records.h"
#include "results/records/text_result_records.h"
#include "results/records/video_document_position_records.h"

namespace {

using apitest::ApiTest;

TPreProcessScenarioStep Step(const std::string& name, bool uncropped, const std::string& mrz, bool present,
                             bool moveBack = false, bool stop = false) {
  TPreProcessScenarioStep s;
  s.docName = name;
  s.docIDs = name;  // the identity used when a scenario moves
  s.uncropped = uncropped;
  s.docMrz = mrz;
  s.mrzPresent = present;
  s.moveBack = moveBack;
  s.stopOnSuccess = stop;
  return s;
}

class PreProcessScenarioTest : public ApiTest {
 protected:
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& s : object->PreProcessScenarios()) names.push_back(s.docName);
    return names;
  }
  bool Run(bool uncropped, const std::string& mrz, int32_t& stop) {
    lumtar::PageList list;
    uint8_t white = 0;
    return object->ProcessScenario(uncropped, stop, list, white, mrz);
  }
};

TEST_F(PreProcessScenarioTest, TheMrzTest) {
  struct Case {
    std::string docMrz;
    bool present;
    std::string mrz;
    bool match;
  };
  const Case cases[] = {
      {"", false, "", true},
      {"", false, "P<UTO", false},
      {"", true, "P<UTO", true},
      {"", true, "", false},
      {"P<", false, "P<UTO", true},
      {"I<", false, "P<UTO", false},
      // Another beginning, but an MRZ was read and one is asked for.
      {"I<", true, "P<UTO", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.docMrz + "/" + c.mrz);
    object->PreProcessScenarios() = {Step("one", true, c.docMrz, c.present)};
    object->PreProcessScenarios()[0].docIDs.clear();
    int32_t stop = 0;
    EXPECT_EQ(Run(true, c.mrz, stop), c.match);
  }
}

TEST_F(PreProcessScenarioTest, UncroppedScenariosOnlyOnTheUncroppedPreShot) {
  object->PreProcessScenarios() = {Step("cropped", false, "", false)};
  object->PreProcessScenarios()[0].docIDs.clear();
  int32_t stop = 0;
  EXPECT_FALSE(Run(true, "", stop));
  EXPECT_TRUE(Run(false, "", stop));
}

TEST_F(PreProcessScenarioTest, StopOnSuccessAndMovingScenarios) {
  // Scenario names double as their identities; only "d" matches the MRZ.
  object->PreProcessScenarios() = {Step("a", true, "X", false), Step("b", true, "Y", false),
                                   Step("c", true, "Z", false), Step("d", true, "P", false, true, true)};
  // The scenarios that miss are told apart by their keys (their MRZ test
  // fails before the key is looked at); "d" has none.
  object->PreProcessScenarios()[3].docIDs = "";
  int32_t stop = 0;
  // Without a document type key, a match at index 3 moves to the front.
  EXPECT_TRUE(Run(true, "P<UTO", stop));
  EXPECT_EQ(stop, 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"d", "a", "b", "c"}));
}

TEST_F(PreProcessScenarioTest, AMissAtTheFrontGoesToTheBack) {
  object->PreProcessScenarios() = {Step("miss", true, "X", false, true), Step("hit", true, "P", false)};
  object->PreProcessScenarios()[1].docIDs.clear();
  int32_t stop = 0;
  EXPECT_TRUE(Run(true, "P<UTO", stop));
  EXPECT_EQ(stop, 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"hit", "miss"}));
}

TEST_F(PreProcessScenarioTest, ScenariosThatAllMissEndTheWalk) {
  object->PreProcessScenarios() = {Step("a", true, "X", false, true), Step("b", true, "Y", false, true)};
  int32_t stop = 0;
  EXPECT_FALSE(Run(true, "P<UTO", stop));
  EXPECT_EQ(object->PreProcessScenarios().size(), 2u);
}

TEST_F(PreProcessScenarioTest, TheShippedScenarioFileLoads) {
  std::ifstream in(std::string(TAVRIN_SOURCE_DIR) + "/data/preProcessScenario.json");
  std::stringstream text;
  text << in.rdbuf();
  ASSERT_FALSE(text.str().empty());
  ASSERT_EQ(object->SetExternalJson(text.str().c_str()), 0);
  const auto& scenarios = object->PreProcessScenarios();
  ASSERT_EQ(scenarios.size(), 3u);
  EXPECT_EQ(scenarios[0].docName, "Boarding pass");
  EXPECT_TRUE(scenarios[0].stopOnSuccess);
  EXPECT_EQ(scenarios[0].successResults, (std::vector<uint32_t>{18}));
  EXPECT_EQ(scenarios[1].docMrz, "P");
  EXPECT_TRUE(scenarios[1].mrzPresent);
  EXPECT_FALSE(scenarios[2].uncropped);
  EXPECT_EQ(scenarios[2].lightsOptional, (std::vector<uint32_t>{6, 128}));
}

// A reader whose pre-shot makes one small infrared frame, or answers
// `shotAnswer`; its frame processing answers `processAnswer`.
class PreShotReader : public TReaderDevice {
 public:
  PreShotReader() : TReaderDevice(reader_kind::kOwn) { connectedMark = true; }
  int32_t AcquireImages(int32_t, const std::vector<uint32_t>& lights, int32_t, int32_t) override {
    ++shots;
    if (shotAnswer != 0) return shotAnswer;
    for (uint32_t light : lights) {
      auto r = std::make_unique<TScannedImage>();
      r->light = light;
      r->page = -1;
      r->flags = 0x3;
      r->Init(64, 48, 8);
      r->image.SetResolution(11811, 11811);
      currentImages.items.push_back(std::move(r));
    }
    return 0;
  }
  int32_t ProcessAquiredImages(bool, bool, bool) override { return processAnswer; }

  int32_t shots = 0;
  int32_t shotAnswer = 0;
  int32_t processAnswer = 0;
};

class PreProcessPassTest : public wraptest::WrapperTest {
 protected:
  void SetUp() override {
    WrapperTest::SetUp();
    object->Readers().push_back(std::make_unique<PreShotReader>());
    object->SelectReader(static_cast<int32_t>(object->Readers().size()) - 1);
    reader = static_cast<PreShotReader*>(object->Readers().back().get());
  }
  void TearDown() override {
    lumtar::Wrappers().visualOcr.Free(true);
    lumtar::Wrappers().bounds.Free(true);
    apitest::Release(visualText);
    apitest::Release(lexicalText);
    WrapperTest::TearDown();
  }
  // The visual OCR wrapper on stand-ins: the text recognition reads
  // `visualText`; the lexical analysis answers a text result with one value
  // from the visual zone for each visual field it was handed.
  void StartVisualOcr() {
    const std::vector<int> commands{2701, 2702, 2501, 2509, 1300, 300, 13200, 650, 13500, 2280, 1100, 2504,
                                    2700, 2703, 1301, 13401, 1500, 302, 309, 2281, 1101, 12519, 13501, 655,
                                    651, 660, 2408};
    modules = AddStandIn(commands, [this](const wraptest::Call& call, common::container::RclHolder& out) {
      if (call.command == 302) out.add(visualText);
      if (call.command == 651 || call.command == 660) Lexical(call, out);
      return 0;
    });
    lumtar::Wrappers().visualOcr.SetName("Plendar");
    ASSERT_TRUE(lumtar::Wrappers().visualOcr.Init());
  }
  void Lexical(const wraptest::Call& call, common::container::RclHolder& out) {
    apitest::Release(lexicalText);
    const TDocVisualExtendedInfo* visual = nullptr;
    for (uint32_t i = 0; call.input && i < call.input->Count; ++i)
      if (call.input->List[i].result_type == 17)
        visual = reinterpret_cast<const TDocVisualExtendedInfo*>(call.input->List[i].buffer);
    auto* text = new TTextResult{};
    const uint32_t count = visual ? visual->nFields : 0;
    text->fieldCount = count;
    text->fieldList = results::NewArray<TTextField>(count);
    for (uint32_t i = 0; i < count; ++i) {
      const TDocVisualExtendedField& f = visual->pArrayFields[i];
      TTextField& field = text->fieldList[i];
      field.fieldType = f.wFieldType;
      field.value = results::NewText(f.Buf_Text);
      field.valueCount = 1;
      field.valueList = results::NewArray<TTextFieldValue>(1);
      field.valueList[0].value = results::NewText(f.Buf_Text);
      field.valueList[0].containerType = 17;
    }
    lexicalText = wraptest::View(36, text, sizeof *text);
    out.add(lexicalText);
  }
  // A chosen document type stored for the page, as a recognised one is.
  void StoreChosenType() {
    uint8_t record[60]{};
    TResultContainer chosen = wraptest::View(9, record, sizeof record, static_cast<uint32_t>(object->CurrentPage()));
    object->AddResult(&chosen, true);
  }

  PreShotReader* reader = nullptr;
  std::shared_ptr<wraptest::StandIn> modules;
  TResultContainer visualText = apitest::TextResult(17, {{8, "ERIKSSON"}});
  TResultContainer lexicalText{};
};

TEST_F(PreProcessPassTest, AFailedPreShotOrFrameProcessingRunsNoScenario) {
  struct Case {
    const char* name;
    int32_t shot;
    int32_t processing;
    int32_t answer;
    size_t scenariosRun;
  };
  const Case cases[] = {
      {"shot and processed", 0, 0, 1, 1},
      {"frame processing failed", 0, 62, 0, 0},
      {"shot failed", 54, 0, 54, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One scenario that matches a pre-shot without an MRZ and ends the
    // command on its success.
    object->PreProcessScenarios() = {Step("any", true, "", false, false, true)};
    object->PreProcessScenarios()[0].docIDs.clear();
    reader->shotAnswer = c.shot;
    reader->processAnswer = c.processing;
    int32_t answer = 0;
    size_t run = 0;
    {
      tavrin_test::LogCapture log;
      answer = object->DoPreProcessScenario();
      run = log.count("Preprocess scenario: any");
    }
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(run, c.scenariosRun);
    // The pre-shot's frames never outlive the pass.
    EXPECT_TRUE(reader->currentImages.Empty());
  }
}

TEST_F(PreProcessPassTest, ExtraLightsCountOnlyWhenTheirFramesWereProcessed) {
  const std::pair<int32_t, bool> cases[] = {{0, true}, {62, false}};
  for (const auto& [processing, answer] : cases) {
    SCOPED_TRACE(processing);
    reader->processAnswer = processing;
    reader->currentImages.Clear();
    lumtar::PageList list;
    uint8_t white = 0;
    EXPECT_EQ(object->AddRequiredLights(white, list, {6}, false), answer);
  }
}

TEST_F(PreProcessPassTest, TheVisualZoneReadByAScenarioReachesTheLexicalAnalysis) {
  StartVisualOcr();
  StoreChosenType();
  TPreProcessScenarioStep s = Step("visual", true, "", false, false, true);
  s.docIDs.clear();
  s.successResults = {17};
  object->PreProcessScenarios() = {s};
  size_t gotOcrData = 0;
  {
    tavrin_test::LogCapture log;
    EXPECT_EQ(object->DoPreProcessScenario(), 1);
    gotOcrData = log.count("got OCR data");
  }
  EXPECT_EQ(gotOcrData, 1u);
  std::vector<wraptest::Call> lexical = modules->CallsOf(651);
  for (const wraptest::Call& call : modules->CallsOf(660)) lexical.push_back(call);
  ASSERT_EQ(lexical.size(), 1u);
  const std::vector<uint32_t>& types = lexical[0].inputTypes;
  EXPECT_NE(std::find(types.begin(), types.end(), 17u), types.end());
  const TResultContainer* stored = object->FindResultByType(36);
  ASSERT_TRUE(stored && stored->buffer);
  const auto* text = reinterpret_cast<const TTextResult*>(stored->buffer);
  ASSERT_EQ(text->fieldCount, 1u);
  EXPECT_EQ(text->fieldList[0].fieldType, 8);
  ASSERT_EQ(text->fieldList[0].valueCount, 1u);
  EXPECT_EQ(text->fieldList[0].valueList[0].containerType, 17u);
  EXPECT_STREQ(text->fieldList[0].valueList[0].value, "ERIKSSON");
}

TEST_F(PreProcessPassTest, TheLocatedDocumentIsStoredAsItsNormalisedPosition) {
  // The locator finds the document on the 64 x 48 pre-shot, a quarter of
  // each side in from its edges.
  TDocumentPosition found{};
  found.docFormat = 1;
  found.Angle = 1.5f;
  found.Width = 48;
  found.Height = 36;
  found.Center = POINT{32, 24};
  found.LeftTop = POINT{8, 6};
  found.RightTop = POINT{56, 6};
  found.RightBottom = POINT{56, 42};
  found.LeftBottom = POINT{8, 42};
  auto bounds = AddStandIn({514, 511, 512}, [&found](const wraptest::Call& call, common::container::RclHolder& out) {
    if (call.command == 511) out.add(wraptest::View(85, &found, sizeof found));
    return 0;
  });
  ASSERT_TRUE(wraptest::StartStandInBounds());
  lumtar::TDocBoundLocator& locator = lumtar::Wrappers().bounds;
  // A scenario only for the cropped document: the uncropped walk misses.
  object->PreProcessScenarios() = {Step("cropped", false, "", false)};
  object->PreProcessScenarios()[0].docIDs.clear();
  size_t cropped = 0;
  {
    tavrin_test::LogCapture log;
    EXPECT_EQ(object->DoPreProcessScenario(), 0);
    cropped = log.count("Preprocess scenario: cropped");
  }
  EXPECT_EQ(cropped, 1u);
  EXPECT_EQ(bounds->CallsOf(511).size(), 1u);
  EXPECT_EQ(bounds->CallsOf(512).size(), 1u);
  const TResultContainer* stored = object->FindResultByTypeAndPage(86, object->CurrentPage());
  ASSERT_TRUE(stored && stored->buffer);
  ASSERT_EQ(stored->buf_length, sizeof(TVideoDocumentPosition));
  TVideoDocumentPosition position{};
  std::memcpy(&position, stored->buffer, sizeof position);
  const float expected[4][2] = {{0.125f, 0.125f}, {0.125f, 0.875f}, {0.875f, 0.875f}, {0.875f, 0.125f}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(position.corners[i].x, expected[i][0]) << i;
    EXPECT_FLOAT_EQ(position.corners[i].y, expected[i][1]) << i;
  }
  EXPECT_FLOAT_EQ(position.ugol, 1.5f);
  EXPECT_FLOAT_EQ(position.area, 0.5625f);
  EXPECT_EQ(position.docType, 1);
  // The pass leaves the locator without its last position.
  EXPECT_EQ(locator.StoredDocumentPosition(), nullptr);

  // A position the locator already holds is taken as it is: nothing is
  // located or stored again.
  object->RemoveResultsOfType(86);
  locator.StoreDocumentPosition(&found);
  {
    tavrin_test::LogCapture log;
    object->DoPreProcessScenario();
    cropped = log.count("Preprocess scenario: cropped");
  }
  EXPECT_EQ(cropped, 1u);
  EXPECT_EQ(bounds->CallsOf(511).size(), 1u);
  EXPECT_EQ(object->FindResultByType(86), nullptr);
}

}  // namespace

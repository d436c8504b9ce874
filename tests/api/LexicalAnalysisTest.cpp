// The lexical-analysis command over the stored results with a stand-in
// lexical module: the input list and its page rule, the host's chip text
// data, the transfer switch, the watch-list check and the keyboard output
// that follows.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <json/json.h>

#include "api/KeyboardWedge.h"
#include "api/ResultQueries.h"
#include "api/LibraryOptions.h"
#include "api/ProcessingOptions.h"
#include "common/LogCapture.h"
#include "mainproc/wrappers/WrapperTestSupport.h"
#include "mainproc/wrappers/AuxWrappers.h"
#include "modularity/StartupGlobals.h"
#include "results/record_memory.h"
#include "results/records/verified_field_records.h"
#include "results/records/visual_field_records.h"

namespace {

std::vector<uint32_t> g_delivered;
void OnResult(const TResultContainer* c, int32_t*, int32_t*) { g_delivered.push_back(c->result_type); }

int32_t AcceptSettings(const char*) { return 1; }
TResultContainer* ThrowingLookup(TResultContainer*) { throw std::runtime_error("database gone"); }

// The lexical result the stand-in answers: the surname field.
void AddLexicalResult(common::container::RclHolder& out) {
  // The field array is allocated the way the library's records are, so the
  // copy can read its element count.
  TVerifiedFieldMap* field = results::NewArray<TVerifiedFieldMap>(1);
  field->wFieldType = 8;
  char surname[] = "ERIKSSON";
  field->Field_MRZ = surname;
  TListVerifiedFields list{1, field, nullptr, 1};
  TResultContainerList::AddResult(out, 15, &list, sizeof list, 0);
  field->Field_MRZ = nullptr;
  results::DeleteArray(field);
}

class LexicalAnalysisTest : public wraptest::WrapperTest {
 protected:
  void SetUp() override {
    WrapperTest::SetUp();
    g_delivered.clear();
    lumtar40::State().resultCallback = &OnResult;
    std::vector<int> commands{2701, 2702, 2501, 2509, 1300, 300, 13200, 650, 13500, 2280, 1100,
                              2504, 2700, 2703, 1301, 13401, 1500, 302, 309, 2281, 1101, 12519,
                              13501, 655, 651, 660, 2408};
    modules = AddStandIn(commands, [this](const wraptest::Call& call, common::container::RclHolder& out) {
      if (call.command != 651 && call.command != 660) return 0;
      inputs.push_back(call.inputTypes);
      for (uint32_t i = 0; i < call.input->Count; ++i)
        if (call.input->List[i].result_type == 76)
          depths.push_back(reinterpret_cast<intptr_t>(call.input->List[i].buffer));
      if (!lexicalAnswers) return 3;
      AddLexicalResult(out);
      if (expertAnswers) TResultContainerList::Add(out, 21, &expertRecord, sizeof expertRecord, 0);
      return 0;
    });
    ocr().SetName("Plendar");
    ASSERT_TRUE(ocr().Init());
  }
  void TearDown() override {
    ocr().Free(true);
    lumtar::Wrappers().blacklist.init = nullptr;
    lumtar::Wrappers().blacklist.getCountByLastName = nullptr;
    ResetBlacklistDatabaseReadyForTesting();
    lumtar40::State().resultCallback = nullptr;
    lumtar40::Options().lexAnalysisDepth = 0;
    com_to_hid::SetSoftwareAdapterSink(nullptr);
    com_to_hid::ResetSettings();
    common::modularity::SetExternalJson(Json::Value());
    WrapperTest::TearDown();
  }
  static TVisualOCR& ocr() { return lumtar::Wrappers().visualOcr; }
  // A connected reader and the lexical capability.
  void Ready() {
    AddReader(reader_kind::kOwn);
    lumtar40::State().capabilities = lumtar40::State().capabilities | 0x200;
  }

  std::shared_ptr<wraptest::StandIn> modules;
  std::vector<std::vector<uint32_t>> inputs;
  std::vector<intptr_t> depths;
  bool lexicalAnswers = true;
  bool expertAnswers = false;
  int32_t expertRecord = 1;
};

TEST_F(LexicalAnalysisTest, WithoutAReaderNothingIsStored) {
  TResultContainer chip = apitest::TextResult(102, {{8, "ERIKSSON"}});
  EXPECT_EQ(Run(44, reinterpret_cast<intptr_t>(chip.buffer)), 52);
  EXPECT_EQ(object->CountResultsOfType(102), 0u);
  EXPECT_TRUE(inputs.empty());
  apitest::Release(chip);
}

TEST_F(LexicalAnalysisTest, WithoutTheCapabilityTheCommandIsNotOffered) {
  AddReader(reader_kind::kOwn);
  lumtar40::State().capabilities = 0;
  EXPECT_EQ(Run(44), -1);
  EXPECT_TRUE(inputs.empty());
}

TEST_F(LexicalAnalysisTest, TheStoredInputOfTheAnalysisAndTheTransfer) {
  Ready();
  object->SetCurrentPage(0);
  for (uint32_t type : {3u, 17u, 6u, 104u}) {
    TResultContainer c = type == 6 ? apitest::GraphicsResult(6, 0) : apitest::TextResult(type, {{8, "ERIKSSON"}}, 0);
    object->AddResult(&c, false);
    // Released by the layout it was made with (104 has the text layout).
    if (type == 104) c.result_type = 3;
    apitest::Release(c);
  }
  lumtar40::Options().lexAnalysisDepth = 2;
  EXPECT_EQ(Run(44), 0);
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0], (std::vector<uint32_t>{3, 17, 104, 76}));
  EXPECT_EQ(depths, std::vector<intptr_t>{2});
  EXPECT_EQ(object->CountResultsOfType(15), 1u);
  EXPECT_EQ(std::count(g_delivered.begin(), g_delivered.end(), 15u), 1);
}

TEST_F(LexicalAnalysisTest, ChipTextDataIsStoredAndAnOutputAddressKeepsTheResultFromTheHost) {
  Ready();
  object->SetCurrentPage(1);
  TResultContainer old = apitest::TextResult(102, {{8, "OLD"}}, 1);
  object->AddResult(&old, false);
  apitest::Release(old);
  TResultContainer chip = apitest::TextResult(102, {{8, "ERIKSSON"}});
  int32_t out = 0;
  EXPECT_EQ(Run(44, reinterpret_cast<intptr_t>(chip.buffer), reinterpret_cast<intptr_t>(&out)), 0);
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0], (std::vector<uint32_t>{76, 102}));
  ASSERT_EQ(object->CountResultsOfType(102), 1u);
  const auto* stored = static_cast<const TDocVisualExtendedInfo*>(object->FindResultBuffer(102));
  ASSERT_NE(stored, nullptr);
  EXPECT_STREQ(stored->pArrayFields[0].Buf_Text, "ERIKSSON");
  EXPECT_EQ(object->FindResultByType(102)->page_idx, 1u);
  EXPECT_EQ(std::count(g_delivered.begin(), g_delivered.end(), 15u), 0);
  apitest::Release(chip);
}

TEST_F(LexicalAnalysisTest, WithoutACurrentPageOnlyUnassignedResultsTakePart) {
  Ready();
  object->SetCurrentPage(-1);
  TResultContainer paged = apitest::TextResult(3, {{8, "A"}}, 0);
  TResultContainer loose = apitest::TextResult(17, {{8, "A"}}, 0xFFFFFFFFu);
  object->AddResult(&paged, false);
  object->AddResult(&loose, false);
  apitest::Release(paged);
  apitest::Release(loose);
  EXPECT_EQ(Run(44), 0);
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0], (std::vector<uint32_t>{17, 76}));
}

TEST_F(LexicalAnalysisTest, AFailedAnalysisAnswersZeroAndTransfersNothing) {
  Ready();
  lexicalAnswers = false;
  EXPECT_EQ(Run(44), 0);
  EXPECT_EQ(inputs.size(), 1u);
  EXPECT_EQ(object->CountResultsOfType(15), 0u);
  EXPECT_TRUE(g_delivered.empty());
}

TEST_F(LexicalAnalysisTest, AWatchListFailureIsLoggedAndTheCommandStillAnswersZero) {
  Ready();
  lumtar::Wrappers().blacklist.init = &AcceptSettings;
  lumtar::Wrappers().blacklist.getCountByLastName = &ThrowingLookup;
  tavrin_test::LogCapture log;
  EXPECT_EQ(Run(44), 0);
  EXPECT_EQ(log.count("BlacklistCheck processing failed: database gone"), 1u);
  EXPECT_EQ(std::count(g_delivered.begin(), g_delivered.end(), 15u), 1);
}

TEST_F(LexicalAnalysisTest, TheKeyboardOutputTypesTheAnalysedSurname) {
  Ready();
  object->SetCurrentPage(0);
  com_to_hid::KeyEventRecorder recorder;
  com_to_hid::SetSoftwareAdapterSink(&recorder);
  Json::Value root;
  ASSERT_TRUE(Json::Reader().parse(R"({"com_to_hid": {"port": "uinput", "format": "%S%",
      "fields": [{"name": "S", "textField": [{"type": 8}]}]}})",
                                   root));
  common::modularity::SetExternalJson(root);
  EXPECT_EQ(Run(44), 0);
  // Shift+Alt+keypad 0 to Latin, then the eight capitals, each with Shift.
  size_t letters = 0;
  for (const auto& e : recorder.events)
    if (e.down && e.keyCode != 42 && e.keyCode != 56 && e.keyCode != 82) ++letters;
  EXPECT_EQ(letters, 8u);
  // The answer of the command stays the analysis' when nothing can be typed.
  com_to_hid::SetSoftwareAdapterSink(nullptr);
  ASSERT_TRUE(Json::Reader().parse(R"({"com_to_hid": {"port": "/dev/no-such-adapter", "format": "x"}})", root));
  common::modularity::SetExternalJson(root);
  EXPECT_EQ(Run(44), 0);
}

// The document-check report runs the analysis the command runs when none
// is stored: over the analysis' own input with the depth, and without
// handing its result to the host.
TEST_F(LexicalAnalysisTest, TheReportRunsTheAnalysisOfTheCommand) {
  Ready();
  object->SetCurrentPage(0);
  for (uint32_t type : {3u, 6u}) {
    TResultContainer c = type == 6 ? apitest::GraphicsResult(6, 0) : apitest::TextResult(type, {{8, "ERIKSSON"}}, 0);
    object->AddResult(&c, false);
    apitest::Release(c);
  }
  const char* report = nullptr;
  EXPECT_EQ(Run(89, 0, reinterpret_cast<intptr_t>(&report)), 0);
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0], (std::vector<uint32_t>{3, 76}));
  EXPECT_EQ(object->CountResultsOfType(15), 1u);
  EXPECT_EQ(std::count(g_delivered.begin(), g_delivered.end(), 15u), 0);
  // Stored now: a second report request does not analyse again.
  EXPECT_EQ(Run(89, 0, reinterpret_cast<intptr_t>(&report)), 0);
  EXPECT_EQ(inputs.size(), 1u);
}

// The expert analysis reads what the page's modules left: the MRZ text and
// print quality, the visual-zone text, the barcode texts, the host's extra
// inputs, and for the expert stage also the page's authenticity result.
TEST_F(LexicalAnalysisTest, TheExpertAnalysisTakesEveryResultOfThePage) {
  Ready();
  lumtar40::State().capabilities = lumtar40::State().capabilities | 0x8000;
  TResultContainer mrz = apitest::TextResult(3, {{8, "ERIKSSON"}}, 0);
  std::vector<uint8_t> qualityRecord(11424, 0);
  TResultContainer quality{};
  quality.result_type = 7;
  quality.buffer = qualityRecord.data();
  quality.buf_length = static_cast<uint32_t>(qualityRecord.size());
  TDocVisualExtendedInfo text{1, nullptr, 0};
  TDocVisualExtendedInfo barcodeText{1, nullptr, 0};
  int32_t authenticity = 0;
  int32_t chip = 0;
  TMRZReader& reader = lumtar::Wrappers().mrzReader;
  reader.lastResult = &mrz;
  reader.lastQuality = &quality;
  ocr().textResult = &text;
  ocr().barcodes.textRecords = {&barcodeText};
  ocr().lastAuthenticity = &authenticity;

  // The stand-in gives no expert result: the analysis fails after both stages.
  EXPECT_EQ(Run(70, reinterpret_cast<intptr_t>(&chip)), 54);
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(inputs[0], (std::vector<uint32_t>{3, 7, 17, 18, 102}));
  EXPECT_EQ(inputs[1], (std::vector<uint32_t>{3, 7, 17, 18, 102, 20}));

  reader.lastResult = nullptr;
  reader.lastQuality = nullptr;
  ocr().textResult = nullptr;
  ocr().barcodes.textRecords.clear();
  ocr().lastAuthenticity = nullptr;
  apitest::Release(mrz);
}

// Before a page is assigned, the expert analysis of the host's chip data
// leaves its lexical result where the result query finds it.
TEST_F(LexicalAnalysisTest, TheExpertAnalysisResultIsFoundBeforeAPageIsAssigned) {
  Ready();
  lumtar40::State().capabilities = lumtar40::State().capabilities | 0x8000;
  object->SetCurrentPage(-1);
  expertAnswers = true;
  TResultContainer chip = apitest::TextResult(102, {{8, "ERIKSSON"}});
  EXPECT_EQ(Run(70, reinterpret_cast<intptr_t>(chip.buffer)), 0);
  EXPECT_EQ(std::count(g_delivered.begin(), g_delivered.end(), 15u), 1);
  const TResultContainer* found = lumtar40::CheckResult(15, 0, 0, 0);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->page_idx, 0xFFFFFFFFu);
  apitest::Release(chip);
}

}  // namespace

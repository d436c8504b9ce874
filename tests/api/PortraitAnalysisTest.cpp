// The portrait graphical analysis command: when it answers -1 or 52, the
// child-document rule of the own verification library, the comparison
// results stored and delivered, the portrait check of the whole-document
// authenticity result added and replaced, the generated empty comparison,
// and the face-service route against a scripted local server.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "PortraitFixtures.h"
#include "ServiceTestSupport.h"
#include "api/ApiTestSupport.h"
#include "api/FaceService.h"
#include "api/LibraryOptions.h"
#include "mainproc/FunctionalLibraries.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/rcl_holder.h"
#include "results/record_memory.h"
#include "results/records/authenticity_records.h"
#include "results/text_values.h"

namespace {

using common::container::RclHolder;

constexpr int32_t kAnalyze = 86;
constexpr int32_t kPortraitCheck = 0x8000;

std::vector<uint32_t> g_delivered;
void OnResult(const TResultContainer* c, int32_t*, int32_t*) { g_delivered.push_back(c->result_type); }

// An authenticity container of image elements, allocated the library's
// way and owned by the holder: (check type, element types).
void AddCheckList(RclHolder& holder, uint32_t resultType,
                  const std::vector<std::pair<int32_t, std::vector<int32_t>>>& checks, uint32_t listIndex = 0) {
  auto* list = new TAuthenticityCheckList{0, nullptr};
  for (const auto& [type, elementTypes] : checks) {
    auto* check = new TAuthenticityCheckResult{type, 1, 0, nullptr};
    check->List = results::NewArray<void*>(elementTypes.size());
    for (int32_t elementType : elementTypes) {
      if (AuthenticityElementKindOf(type) == AuthenticityElementKind::Image) {
        auto* element = new TAuthenticityImageElement{};
        element->ElementType = static_cast<uint16_t>(elementType);
        element->ElementResult = 1;
        check->List[check->Count++] = element;
      } else {
        auto* element = new TAuthenticityElement{};
        element->ElementType = elementType;
        element->ElementResult = 1;
        check->List[check->Count++] = element;
      }
    }
    list->Add(check);
  }
  TResultContainer c{};
  c.result_type = resultType;
  c.buf_length = sizeof(TAuthenticityCheckList);
  c.buffer = reinterpret_cast<uint8_t*>(list);
  c.list_idx = listIndex;
  holder.addOwned(c);
}

int32_t ElementType(int32_t checkType, const void* element) {
  return AuthenticityElementKindOf(checkType) == AuthenticityElementKind::Image
             ? static_cast<const TAuthenticityImageElement*>(element)->ElementType
             : static_cast<const TAuthenticityElement*>(element)->ElementType;
}

// The first stored container of the type on any page, or null.
const TResultContainer* Stored(Lumtar40& object, uint32_t type) {
  std::lock_guard<std::recursive_mutex> lock(object.ResultsMutex());
  const TResultContainerPointersList& list = object.Results();
  for (uint32_t i = 0; i < list.Count; ++i)
    if (list.List[i]->result_type == type) return list.List[i];
  return nullptr;
}

// The own face verification library: answers its initialisation (12800)
// and its comparison (12801) with the scripted code and output.
class Verifier : public moduleprocessgl::IProcessFunction {
 public:
  Verifier() : IProcessFunction({static_cast<moduleprocessgl::eProcessGlCommands>(12800),
                                 static_cast<moduleprocessgl::eProcessGlCommands>(12801)}) {}
  int process(int command, const TResultContainerList* input, const char*, TResultContainerList** output,
              char**) override {
    if (command != 12801) return 0;
    ++comparisons;
    inputTypes.clear();
    for (uint32_t i = 0; input && input->List && i < input->Count; ++i) inputTypes.push_back(input->List[i].result_type);
    if (output) *output = &answer.list();
    return code;
  }
  int code = 0;
  int comparisons = 0;
  std::vector<uint32_t> inputTypes;
  RclHolder answer;
};

class PortraitAnalysisTest : public apitest::ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    g_delivered.clear();
    lumtar40::State().resultCallback = &OnResult;
    reader = AddReader(0);
    reader->flags = 0x4000;
    object->ConnectedReaders().push_back(reader);
    object->SetCurrentPage(0);
    lumtar40::State().capabilities = 0x4000;
    verifier = std::make_shared<Verifier>();
    ASSERT_TRUE(common::modularity::ModuleOrchestrator::Instance().Register(verifier, kVerifierId, "FaceVerificator", {}));
    ASSERT_TRUE(lumtar::Wrappers().faceVerificator.Init());
    // The own library is used unless the face service is configured.
    Settings(R"({"mode": "legacy"})");
  }
  void TearDown() override {
    lumtar::Wrappers().faceVerificator.Free();
    common::modularity::ModuleOrchestrator::Instance().Unregister(kVerifierId);
    lumtar40::State().resultCallback = nullptr;
    lumtar40::State().capabilities = 0;
    lumtar40::SetExtPortraitSettings({});
    lumtar40::ConfigureFaceService("{}");
    ApiTest::TearDown();
  }
  int32_t Settings(const std::string& extPortrait) {
    const std::string text = R"({"processParameters": {"extPortrait": )" + extPortrait + "}}";
    return object->SetExternalJson(text.c_str());
  }
  void StoreMrzDates(const std::string& birth, const std::string& expiry) {
    TResultContainer mrz = apitest::TextResult(3, {{5, birth}, {3, expiry}});
    object->AddResult(&mrz, true);
    apitest::Release(mrz);
  }
  // The element types of the whole-document authenticity result's checks,
  // by check type; empty without the container.
  std::vector<std::pair<int32_t, std::vector<int32_t>>> WholeDocumentChecks() {
    std::vector<std::pair<int32_t, std::vector<int32_t>>> checks;
    size_t containers = 0;
    std::lock_guard<std::recursive_mutex> lock(object->ResultsMutex());
    const TResultContainerPointersList& list = object->Results();
    for (uint32_t i = 0; i < list.Count; ++i) {
      const TResultContainer* c = list.List[i];
      if (c->result_type != 20 || c->list_idx != 255) continue;
      ++containers;
      const auto* checkList = reinterpret_cast<const TAuthenticityCheckList*>(c->buffer);
      for (int32_t k = 0; k < checkList->Count; ++k) {
        std::vector<int32_t> types;
        for (int32_t e = 0; e < checkList->List[k]->Count; ++e)
          types.push_back(ElementType(checkList->List[k]->Type, checkList->List[k]->List[e]));
        checks.emplace_back(checkList->List[k]->Type, types);
      }
    }
    EXPECT_LE(containers, 1u);
    return checks;
  }
  int32_t Analyze(const TResultContainerList* p = nullptr) { return Run(kAnalyze, reinterpret_cast<intptr_t>(p)); }

  static constexpr uint64_t kVerifierId = 0x7e570f00;
  apitest::FakeReader* reader = nullptr;
  std::shared_ptr<Verifier> verifier;
  portraittest::Portraits portraits;
};

TEST_F(PortraitAnalysisTest, WhenNoComparisonIsOffered) {
  struct Case {
    const char* name;
    bool reader;
    uint32_t capabilities;
    bool ownLibrary;
    const char* settings;
    int32_t answer;
  };
  const std::vector<Case> cases = {
      {"no connected reader", false, 0x4000, true, R"({"mode": "legacy"})", 52},
      {"no face capability", true, 0, true, R"({"mode": "legacy"})", -1},
      {"neither library nor service", true, 0x4000, false, R"({"mode": "legacy"})", -1},
      {"AUTO mode without its service", true, 0x4000, true, R"({"mode": "auto", "serviceTimeout": 50})", 0},
      {"the own library", true, 0x4000, true, R"({"mode": "legacy"})", 0},
  };
  for (const Case& c : cases) {
    Settings(c.settings);
    if (!c.reader) object->ConnectedReaders().clear();
    lumtar40::State().capabilities = c.capabilities;
    if (!c.ownLibrary) lumtar::Wrappers().faceVerificator.Free();
    verifier->comparisons = 0;
    EXPECT_EQ(Analyze(), c.answer) << c.name;
    EXPECT_EQ(verifier->comparisons, c.answer == 0 ? 1 : 0) << c.name;
    if (!c.reader) object->ConnectedReaders().push_back(reader);
    if (!c.ownLibrary) ASSERT_TRUE(lumtar::Wrappers().faceVerificator.Init());
  }
  // SERVICE mode (the mode of a client never told otherwise) without a
  // service: nothing, although the own library is there.
  Settings(R"({"mode": "service", "url": "http://faces.example"})");
  EXPECT_FALSE(lumtar40::FaceServiceEnabled());
  verifier->comparisons = 0;
  EXPECT_EQ(Analyze(), -1);
  EXPECT_EQ(verifier->comparisons, 0);
}

TEST_F(PortraitAnalysisTest, AChildsDocumentIsNotComparedByTheOwnLibrary) {
  struct Case {
    std::string birth, expiry;
    int32_t answer;
  };
  const std::vector<Case> cases = {
      {"150101", "240101", -1},  // 9 years
      {"150101", "250101", 0},   // 10 years
      {"950101", "030101", -1},  // 103 - 95
      {"300101", "250101", 0},   // 125 - 30: a holder born over a century before expiry passes
      {"15", "24", 0},           // too short to read
      {"AB0101", "240101", 0},   // no year
  };
  for (const Case& c : cases) {
    object->RemoveResultsOfType(3);
    StoreMrzDates(c.birth, c.expiry);
    verifier->comparisons = 0;
    EXPECT_EQ(Analyze(), c.answer) << c.birth << " " << c.expiry;
    EXPECT_EQ(verifier->comparisons, c.answer == 0 ? 1 : 0) << c.birth << " " << c.expiry;
  }
}

TEST_F(PortraitAnalysisTest, AGivenPortraitWithoutAComparisonGetsAnEmptyResult) {
  TResultContainer document = portraits.add(6, 0);
  document.page_idx = 0;
  object->AddExternalResult(&document);
  TResultContainer live = portraits.add(32, 1);
  TResultContainerList p{1, &live};
  EXPECT_EQ(Analyze(&p), 0);
  // The verifier was given the stored portrait and the taken live one.
  EXPECT_NE(std::find(verifier->inputTypes.begin(), verifier->inputTypes.end(), 32u), verifier->inputTypes.end());
  EXPECT_NE(std::find(verifier->inputTypes.begin(), verifier->inputTypes.end(), 6u), verifier->inputTypes.end());
  EXPECT_EQ(object->CountResultsOfType(32), 1u);
  ASSERT_GE(object->CountResultsOfType(34), 1u);
  EXPECT_NE(std::find(g_delivered.begin(), g_delivered.end(), 34u), g_delivered.end());
  const auto* checks = reinterpret_cast<const TAuthenticityCheckList*>(Stored(*object, 34) ? Stored(*object, 34)->buffer : nullptr);
  ASSERT_NE(checks, nullptr);
  ASSERT_GT(checks->Count, 0);
  ASSERT_GT(checks->List[0]->Count, 0);
  EXPECT_EQ(static_cast<const TAuthenticityImageElement*>(checks->List[0]->List[0])->ElementDiagnose, 151);

  // Without a given portrait nothing is generated.
  g_delivered.clear();
  EXPECT_EQ(Analyze(), 0);
  EXPECT_EQ(object->CountResultsOfType(34), 0u);
  EXPECT_TRUE(g_delivered.empty());
}

TEST_F(PortraitAnalysisTest, TheVerifiersResultsAreStoredAndDelivered) {
  AddCheckList(verifier->answer, 34, {{kPortraitCheck, {19}}});
  AddCheckList(verifier->answer, 20, {{kPortraitCheck, {19}}});
  EXPECT_EQ(Analyze(), 0);
  EXPECT_EQ(object->CountResultsOfType(34), 1u);
  EXPECT_EQ(g_delivered, (std::vector<uint32_t>{34, 20}));
  // No whole-document authenticity result yet: a new one.
  EXPECT_EQ(WholeDocumentChecks(), (std::vector<std::pair<int32_t, std::vector<int32_t>>>{{kPortraitCheck, {19}}}));
}

TEST_F(PortraitAnalysisTest, ASecondRunReplacesThePortraitCheck) {
  RclHolder stored;
  AddCheckList(stored, 20, {{0x1, {1}}, {kPortraitCheck, {29, 30}}}, 255);
  object->AddResult(&stored.list().List[0], true);
  ASSERT_EQ(WholeDocumentChecks().size(), 2u);

  AddCheckList(verifier->answer, 20, {{kPortraitCheck, {19}}});
  const std::vector<std::pair<int32_t, std::vector<int32_t>>> expected = {{0x1, {1}}, {kPortraitCheck, {19}}};
  for (int run = 0; run < 2; ++run) {
    g_delivered.clear();
    EXPECT_EQ(Analyze(), 0) << run;
    EXPECT_EQ(WholeDocumentChecks(), expected) << run;
    EXPECT_EQ(g_delivered, std::vector<uint32_t>{20}) << run;
  }
  // Its XML form is made again from the new checks.
  ASSERT_NE(Stored(*object, 20), nullptr);
  EXPECT_EQ(Stored(*object, 20)->XML_buffer, nullptr);
}

TEST_F(PortraitAnalysisTest, AFailedVerifierKeepsTheAnswerButNotItsCheck) {
  AddCheckList(verifier->answer, 20, {{kPortraitCheck, {19}}});
  verifier->code = 3;
  EXPECT_EQ(Analyze(), 0);
  EXPECT_TRUE(WholeDocumentChecks().empty());
}

// The face-service route against a scripted local server.
class PortraitServiceTest : public PortraitAnalysisTest {
 protected:
  void SetUp() override {
    PortraitAnalysisTest::SetUp();
    server = std::make_unique<servicetest::RecordingServer>(Path(""));
    ASSERT_GT(server->Port(), 0);
  }
  void TearDown() override {
    PortraitAnalysisTest::TearDown();
    server.reset();
  }
  servicetest::DataTransfer transfer;
  std::unique_ptr<servicetest::RecordingServer> server;
};

TEST_F(PortraitServiceTest, TheServiceComparesTheGivenPortrait) {
  server->Answer(200, R"({"results":[{"first":3,"second":1,"score":0.8,"similarity":0.93}]})");
  ASSERT_EQ(Settings(R"({"url": ")" + server->Url() + R"(", "mode": "service"})"), 0);
  ASSERT_TRUE(lumtar40::FaceServiceEnabled());
  TResultContainer document = portraits.add(6, 0);
  document.page_idx = 0;
  object->AddExternalResult(&document);
  TResultContainer live = portraits.add(32, 1);
  TResultContainerList p{1, &live};
  EXPECT_EQ(Analyze(&p), 0);
  EXPECT_EQ(verifier->comparisons, 0);
  const std::vector<servicetest::Request> requests = server->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method + " " + requests[0].path, "POST /api/faces");
  const nlohmann::json body = nlohmann::json::parse(requests[0].body);
  EXPECT_EQ(body.value("tag", ""), guidToString(object->DocumentId()));
  ASSERT_EQ(body["images"].size(), 2u);
  const auto* checks = reinterpret_cast<const TAuthenticityCheckList*>(Stored(*object, 34) ? Stored(*object, 34)->buffer : nullptr);
  ASSERT_NE(checks, nullptr);
  const auto* element = static_cast<const TAuthenticityImageElement*>(checks->List[0]->List[0]);
  EXPECT_EQ(+element->PercentValue, 93u);
  EXPECT_NE(std::find(g_delivered.begin(), g_delivered.end(), 34u), g_delivered.end());
}

// A reader whose feature word has the video bit 0x8 counts as a live camera:
// the service takes the portraits of a document without a live one as one
// image block.
TEST_F(PortraitServiceTest, AReaderWithLiveVideoAllowsTheImageBlock) {
  server->Answer(200, R"({"results":[]})");
  ASSERT_EQ(Settings(R"({"url": ")" + server->Url() + R"(", "mode": "service"})"), 0);
  reader->flags = 0x4000 | 0x8;
  reader->power = 0;
  // The document's portrait and the chip's.
  TResultContainer document = portraits.add(6, 0);
  document.page_idx = 0;
  object->AddExternalResult(&document);
  TResultContainer chip = portraits.add(103, 1);
  chip.page_idx = 0;
  object->AddExternalResult(&chip);
  EXPECT_EQ(Analyze(), 0);
  const std::vector<servicetest::Request> requests = server->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method + " " + requests[0].path, "POST /api/faces/sdk");
}

}  // namespace

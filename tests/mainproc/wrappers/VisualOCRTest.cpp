// The visual OCR wrapper and its members against stand-in modules: the
// capability masks, the document type with the host's answer, page
// processing and transfer, barcodes, authenticity, lexical analysis, text
// recognition's field filter and the barcode member's payload handling.
#include "mainproc/wrappers/VisualOCR.h"

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <json/json.h>

#include "WrapperTestSupport.h"
#include "api/ProcessingOptions.h"
#include "common/LogCapture.h"
#include "common/files/FilePathCallback.h"
#include "common/resources/ResourceStore.h"
#include "lex/CLex.h"
#include "results/record_memory.h"
#include "results/sub_fields.h"
#include "results/records/authenticity_records.h"
#include "results/records/barcode_records.h"
#include "results/records/bind_records.h"
#include "results/records/candidate_records.h"
#include "results/records/database_check_records.h"
#include "results/records/device_type_records.h"
#include "results/records/graphic_records.h"
#include "results/records/main_document_records.h"
#include "results/records/mrz_quality_records.h"
#include "api/LibraryOptions.h"

namespace {

// What the host's callbacks saw, and what the host answers.
struct Host {
  std::vector<uint32_t> delivered;
  std::vector<bool> deliveredWithBuffer;
  std::vector<std::pair<int64_t, int64_t>> notifications;
  int32_t postAction = 0;
  int32_t documentId = 0;
};
Host* g_host = nullptr;

void OnResult(const TResultContainer* c, int32_t* postAction, int32_t* parameter) {
  g_host->delivered.push_back(c->result_type);
  g_host->deliveredWithBuffer.push_back(c->buffer != nullptr);
  if (postAction) *postAction = g_host->postAction;
  if (parameter) *parameter = g_host->documentId;
}
void OnNotification(int64_t code, int64_t value) { g_host->notifications.emplace_back(code, value); }

// Barcodes with the given results; each with one data module.
void AddBarcodes(common::container::RclHolder& out, const std::vector<int32_t>& results,
                 const std::string& payload = "DATA") {
  TBarCodeModule* modules = results::NewArray<TBarCodeModule>(results.size());
  TDocBarCodeField* fields = results::NewArray<TDocBarCodeField>(results.size());
  for (size_t i = 0; i < results.size(); ++i) {
    modules[i].mLength = static_cast<int32_t>(payload.size());
    modules[i].mData = reinterpret_cast<uint8_t*>(const_cast<char*>(payload.data()));
    fields[i].bcCodeResult = results[i];
    fields[i].bcCountModule = 1;
    fields[i].bcDataModule = results::NewArray<TBarCodeModule>(1);
    fields[i].bcDataModule[0] = modules[i];
  }
  TDocBarCodeInfo info{static_cast<uint32_t>(results.size()), fields};
  TResultContainerList::AddResult(out, 5, &info, sizeof info, 0);
  for (size_t i = 0; i < results.size(); ++i) results::DeleteArray(fields[i].bcDataModule);
  results::DeleteArray(fields);
  results::DeleteArray(modules);
}

class VisualOCRTest : public wraptest::WrapperTest {
 protected:
  void SetUp() override {
    WrapperTest::SetUp();
    g_host = &host;
    lumtar40::State().resultCallback = &OnResult;
    lumtar40::State().notificationCallback = &OnNotification;
    object->SetCurrentPage(0);
    candidates[0].ID = 1001;
    candidates[1].ID = 1002;
    std::vector<int> commands{2701, 2702, 2501, 2509, 1300, 300, 13200, 650, 13500, 2280, 1100,
                              2504, 2700, 2703, 1301, 13401, 1500, 302, 309, 2281, 1101, 12519,
                              13501, 655, 651, 660, 2408};
    modules = AddStandIn(commands, [this](const wraptest::Call& call, common::container::RclHolder& out) {
      const auto it = handlers.find(call.command);
      if (it != handlers.end()) return it->second(call, out);
      return refused.count(call.command) ? 3 : 0;
    });
    handlers[2504] = [this](const wraptest::Call&, common::container::RclHolder& out) {
      TCandidatesList list{recResult, 2, candidates};
      TResultContainerList::AddResult(out, 8, &list, sizeof list, 0);
      return 0;
    };
    ocr.SetName("Plendar");
  }
  void TearDown() override {
    ocr.Free(true);
    lumtar40::State().resultCallback = nullptr;
    lumtar40::State().notificationCallback = nullptr;
    lumtar40::Options().customDocTypeMode = false;
    lumtar40::Options().excludedCapabilities = 0;
    lumtar40::Options().excludedAuthCapabilities = 0;
    for (TRawImageContainer* image : images) apitest::FreeImage(image);
    WrapperTest::TearDown();
  }
  TResultContainerList* Page() {
    images.push_back(apitest::MakeImage(32, 24, 8));
    records = {wraptest::View(1, images.back(), 16, 0, 6)};
    list = TResultContainerList{1, records.data()};
    return &list;
  }
  std::vector<std::string> JsonOf(int command) {
    std::vector<std::string> texts;
    for (const wraptest::Call& c : modules->CallsOf(command)) texts.push_back(c.hasJson ? c.json : "null");
    return texts;
  }

  Host host;
  TVisualOCR ocr;
  std::shared_ptr<wraptest::StandIn> modules;
  std::map<int, wraptest::StandIn::Handler> handlers;
  std::set<int> refused;
  TOneCandidate candidates[2]{};
  uint32_t recResult = 0;
  std::vector<TRawImageContainer*> images;
  std::vector<TResultContainer> records;
  TResultContainerList list{};
};

TEST_F(VisualOCRTest, VerifiedSealsOfAPageGiveItsStatus) {
  ASSERT_TRUE(ocr.Init());
  lumtar40::SetStoredProcessParams(R"({"processParam": {"checkVDS": true}})");
  handlers[2281] = [](const wraptest::Call&, common::container::RclHolder& out) {
    AddBarcodes(out, {0}, std::string("\xDC\x03rest", 6));
    return 0;
  };
  // The chip module answers the seals' data, not a status.
  uint8_t sealData[16] = {};
  handlers[12519] = [&sealData](const wraptest::Call&, common::container::RclHolder& out) {
    out.add(wraptest::View(104, sealData, sizeof sealData));
    return 0;
  };
  const auto now = [] {
    return std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10000000>>>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  const int64_t before = now();
  ocr.ProcessBarcodesList(Page());
  const int64_t after = now();
  lumtar40::SetStoredProcessParams("");
  EXPECT_EQ(modules->CallsOf(12519).size(), 1u);
  // The seal times reach the main object, where the report reads them, as
  // times of day in order.
  const int64_t times[3] = {object->sealTimes[0], object->sealTimes[1], object->sealTimes[2]};
  EXPECT_GE(times[0], before);
  EXPECT_LE(times[0], times[1]);
  EXPECT_LE(times[1], times[2]);
  EXPECT_LE(times[2], after);
  const TResultContainer* status = object->FindResultByTypeAndPage(33, 0);
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(status->buffer != nullptr);
  EXPECT_NE(object->FindResultByTypeAndPage(104, 0), nullptr);
}

TEST_F(VisualOCRTest, InitComputesTheMasksFromItsMembers) {
  lumtar40::Options().excludedCapabilities = 0x200;
  lumtar40::Options().excludedAuthCapabilities = 0x400000;
  {
    tavrin_test::LogCapture log;
    ASSERT_TRUE(ocr.Init());
    EXPECT_EQ(log.count("------ VISUAL_OCR: ----> local_caps = 0XFFFFFDFF"), 1u);
  }
  EXPECT_EQ(modules->CallsOf(2701).size(), 1u);
  EXPECT_TRUE(ocr.recPass.IsActive());
  EXPECT_TRUE(ocr.bind.IsActive());
  EXPECT_TRUE(ocr.barcodes.IsActive());
  EXPECT_FALSE(ocr.lex.IsActive());
  EXPECT_TRUE(ocr.authenticityMask & 0x10000);
  EXPECT_EQ(ocr.FeatureWord(), ocr.capabilityMask);
  ocr.Free(true);
  EXPECT_EQ(ocr.FeatureWord(), 0u);
  EXPECT_EQ(modules->CallsOf(2702).size(), 1u);
  EXPECT_EQ(modules->CallsOf(2509).size(), 1u);

  // Recognition refused: the masks shrink to what works without it.
  lumtar40::Options().excludedCapabilities = 0;
  lumtar40::Options().excludedAuthCapabilities = 0;
  refused = {2501, 2280};
  ASSERT_TRUE(ocr.Init());
  EXPECT_EQ(ocr.capabilityMask, 0x55FEFu & ~0x20u);
  EXPECT_EQ(ocr.authenticityMask, 3u);
  EXPECT_FALSE(ocr.bind.IsActive());
  EXPECT_TRUE(ocr.lex.IsActive());
  EXPECT_FALSE(ocr.lex.authenticityMode);

  // A reader variant without visual-zone processing gets nothing.
  ocr.Free(true);
  AddReader(2)->deviceType = 0xD962333;
  EXPECT_FALSE(ocr.Init());
}

TEST_F(VisualOCRTest, DocumentTypeFromCandidatesAndTheHostsAnswer) {
  ASSERT_TRUE(ocr.Init());
  // Recognition result 14 is delivered like success; the first candidate
  // is chosen when the host continues.
  recResult = 14;
  EXPECT_TRUE(ocr.FindDocumentType(Page(), false));
  EXPECT_EQ(ocr.chosen.Id(), 1001);
  EXPECT_EQ(host.delivered, (std::vector<uint32_t>{8, 9}));
  ASSERT_NE(object->FindResultByTypeAndPage(9, 0), nullptr);

  // The host cancels.
  host.delivered.clear();
  host.postAction = 1;
  EXPECT_FALSE(ocr.FindDocumentType(Page(), false));
  EXPECT_EQ(host.delivered, std::vector<uint32_t>{8});

  // Custom mode: an empty candidates container, the ID only from the host;
  // an ID outside the candidates is still finalised, without the flag.
  lumtar40::Options().customDocTypeMode = true;
  host.delivered.clear();
  host.deliveredWithBuffer.clear();
  host.postAction = 0;
  host.documentId = 4242;
  EXPECT_FALSE(ocr.FindDocumentType(Page(), false));
  EXPECT_EQ(host.delivered, (std::vector<uint32_t>{8, 9}));
  EXPECT_FALSE(host.deliveredWithBuffer[0]);
  EXPECT_EQ(ocr.chosen.Id(), 4242);
  EXPECT_FALSE(ocr.documentTypeChosen);
}

TEST_F(VisualOCRTest, DocumentFilterFromTheCustomKey) {
  ASSERT_TRUE(ocr.Init());
  auto* filter = static_cast<TMainDocumentInfo*>(ocr.BuildDocFilter("1234|5678"));
  ASSERT_NE(filter, nullptr);
  ASSERT_EQ(filter->ChildCount, 2u);
  EXPECT_EQ(filter->ChildDocumentsList[0].ID, 1234u);
  EXPECT_EQ(filter->ChildDocumentsList[1].ID, 5678u);
  TVisualOCR::FreeDocFilter(filter);
  filter = static_cast<TMainDocumentInfo*>(ocr.BuildDocFilter("77"));
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->ChildCount, 1u);
  TVisualOCR::FreeDocFilter(filter);
  EXPECT_EQ(ocr.BuildDocFilter("NOT_A_KEY"), nullptr);
}

TEST_F(VisualOCRTest, PageProcessingFollowsItsArgumentsAndFlags) {
  ASSERT_TRUE(ocr.Init());
  TDocGraphicField* fields = results::NewArray<TDocGraphicField>(1);
  fields[0].FieldType = 209;
  TDocGraphicsInfo graphics{1, fields};
  TDocVisualExtendedInfo emptyText{};
  const std::string split = "split-info";
  handlers[13401] = [&](const wraptest::Call&, common::container::RclHolder& out) {
    out.add(wraptest::View(6, &graphics, 12));
    return 0;
  };
  handlers[302] = [&](const wraptest::Call&, common::container::RclHolder& out) {
    out.add(wraptest::View(17, &emptyText, 12));
    out.add(wraptest::View(52, split.data(), static_cast<uint32_t>(split.size())));
    return 0;
  };
  // Without the document's flags only the force argument runs the stages.
  EXPECT_TRUE(ocr.Process(Page(), true, true, false));
  EXPECT_TRUE(modules->CallsOf(13401).empty());
  EXPECT_TRUE(modules->CallsOf(302).empty());
  EXPECT_TRUE(ocr.Process(Page(), false, true, true));
  EXPECT_EQ(modules->CallsOf(1500).size(), 1u);
  EXPECT_EQ(modules->CallsOf(13401).size(), 1u);
  EXPECT_TRUE(modules->CallsOf(302).empty());
  EXPECT_TRUE(ocr.Process(Page(), true, true, true));
  // The filter is always cleared after text recognition.
  EXPECT_EQ(JsonOf(309).back(), "{\"fieldTypesFilter\":[]}");
  ocr.TransferResult(true, true);
  // Graphic fields of type 209 only: nothing; no text fields: no text
  // result, but the fields-split text is stored.
  EXPECT_EQ(object->FindResultByTypeAndPage(6, 0), nullptr);
  EXPECT_EQ(object->FindResultByTypeAndPage(17, 0), nullptr);
  const TResultContainer* stored = object->FindResultByTypeAndPage(52, 0);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored->buffer), stored->buf_length), split);
  results::DeleteArray(fields);
}

TEST_F(VisualOCRTest, DateOfIssueMovesThePageToItsVariant) {
  // The date masks are compiled over a sub-field table of days, months and
  // years.
  {
    std::lock_guard<std::mutex> lock(SubFieldsTable::Mutex());
    SubFieldsTable::Reset();
    ASSERT_EQ(parseJsonTextToValue(R"({"subfields": [
      {"caption": "DAY_DD", "fieldType": 105, "mask": "DD", "alphabet": {"68": true}},
      {"caption": "MONTH_DD", "fieldType": 106, "mask": "DD", "alphabet": {"68": true}},
      {"caption": "YEAR", "fieldType": 107, "mask": "DDDD", "alphabet": {"68": true}}]})"),
              0);
    SubFieldsTable::Complete();
  }
  // The page's description lists two variants; the second was issued from
  // 2012 on, the first until 2009.
  const std::map<int, std::string> descriptions{{2001, R"({"document":{"number":2001,"dIssuedTo":39800}})"},
                                                {2002, R"({"document":{"number":2002,"dIssuedFrom":40900}})"}};
  handlers[2700] = [&](const wraptest::Call& call, common::container::RclHolder& out) {
    const auto at = call.json.find("\"id\":");
    if (at == std::string::npos) return 2;
    const auto it = descriptions.find(std::stoi(call.json.substr(at + 5)));
    if (it == descriptions.end()) return 2;
    out.add(wraptest::View(64, it->second.data(), static_cast<uint32_t>(it->second.size())));
    return 0;
  };
  std::string text = "15.06.2012", mask = "{DAY_DD}.{MONTH_DD}.{YEAR}";
  TDocVisualExtendedField field{};
  field.FieldType = 4;  // date of issue
  field.Buf_Text = text.data();
  field.Buf_Length = static_cast<int32_t>(text.size() + 1);
  field.FieldMask = mask.data();
  TDocVisualExtendedInfo recognised{};
  recognised.nFields = 1;
  recognised.pArrayFields = &field;
  handlers[302] = [&](const wraptest::Call&, common::container::RclHolder& out) {
    out.add(wraptest::View(17, &recognised, 12));
    return 0;
  };
  ASSERT_TRUE(ocr.Init());
  std::string description = R"({"document":{"number":2000,"dIDList":[2001,2002]}})";
  TResultContainerList* page = Page();
  records.push_back(wraptest::View(68, description.c_str(), static_cast<uint32_t>(description.size() + 1)));
  list = TResultContainerList{static_cast<uint32_t>(records.size()), records.data()};
  EXPECT_TRUE(ocr.Process(page, true, false, true));
  const TResultContainer* chosen = object->FindResultByTypeAndPage(9, 0);
  ASSERT_NE(chosen, nullptr);
  const uint8_t* candidate = chosen->buffer;  // a packed record's member, read by value
  ASSERT_NE(candidate, nullptr);
  EXPECT_EQ(reinterpret_cast<const TOneCandidate*>(candidate)->ID, 2002);
  const TResultContainer* stored = object->FindResultByTypeAndPage(68, 0);
  ASSERT_NE(stored, nullptr);
  EXPECT_NE(std::string(reinterpret_cast<const char*>(stored->buffer)).find("2002"), std::string::npos);
  EXPECT_EQ(JsonOf(2703).size(), 1u);
  std::lock_guard<std::mutex> lock(SubFieldsTable::Mutex());
  SubFieldsTable::Reset();
}

TEST_F(VisualOCRTest, RequiredFieldsFilterTextRecognition) {
  ASSERT_TRUE(ocr.Init());
  int32_t* types = results::NewArray<int32_t>(2);
  types[0] = 25;
  types[1] = 26;
  TRequiredOcrFields required{2, types};
  TResultContainer input[2] = {wraptest::View(77, &required, 12), wraptest::View(1, nullptr, 0)};
  TResultContainerList in{2, input};
  TResultContainerList* output = nullptr;
  refused = {302};
  EXPECT_EQ(ocr.imSegger.Process(&in, &output, "{}"), 3);
  EXPECT_EQ(output, nullptr);
  EXPECT_EQ(JsonOf(309), (std::vector<std::string>{"{\"fieldTypesFilter\":[25,26]}", "{\"fieldTypesFilter\":[]}"}));
  EXPECT_EQ(lumtar::MakeJsonIntArrayObject("", nullptr), "");
  EXPECT_EQ(lumtar::MakeJsonIntArrayObject("k", nullptr), "{\"k\":[]}");
  results::DeleteArray(types);
}

TEST_F(VisualOCRTest, PageBarcodesNeedOneReadBarcodeFramesNeedAll) {
  ASSERT_TRUE(ocr.Init());
  handlers[2281] = [](const wraptest::Call&, common::container::RclHolder& out) {
    AddBarcodes(out, {3});
    AddBarcodes(out, {5, 0});
    return 0;
  };
  TDocVisualExtendedInfo* text = nullptr;
  TResultContainer textResult = apitest::TextResult(18, {{2, std::string("A\x01" "B\tC\x1f", 6)}});
  text = reinterpret_cast<TDocVisualExtendedInfo*>(textResult.buffer);
  handlers[1101] = [&](const wraptest::Call& call, common::container::RclHolder& out) {
    // The last barcode container is converted.
    const auto* info = reinterpret_cast<const TDocBarCodeInfo*>(call.input->List[0].buffer);
    EXPECT_GE(info->nFields, 1u);
    out.add(textResult);
    return 0;
  };
  ocr.ProcessBarcodesList(Page());
  const TResultContainer* stored = object->FindResultByTypeAndPage(5, 0);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(reinterpret_cast<const TDocBarCodeInfo*>(stored->buffer)->nFields, 2u);
  // Control characters other than tab become dots.
  EXPECT_EQ(text->pArrayFields[0].GetValue().substr(0, 6), "A.B\tC.");
  ASSERT_NE(object->FindResultByTypeAndPage(18, 0), nullptr);

  // The frame form refuses a list with a failed barcode.
  TResultContainerPointersList output{0, nullptr, 0};
  EXPECT_FALSE(ocr.ProcessBarcodesFrame(Page(), &output));
  EXPECT_EQ(output.Count, 0u);
  // The frame read verifies seals although the parameters do not ask.
  handlers[2281] = [](const wraptest::Call&, common::container::RclHolder& out) {
    AddBarcodes(out, {0}, std::string("\xDC\x03rest", 6));
    return 0;
  };
  EXPECT_TRUE(ocr.ProcessBarcodesFrame(Page(), &output));
  EXPECT_EQ(wraptest::TypesOf(nullptr).size(), 0u);
  EXPECT_EQ(modules->CallsOf(12519).size(), 1u);
  ASSERT_GE(output.Count, 1u);
  EXPECT_EQ(output.List[0]->result_type, 5u);
  for (uint32_t i = 0; i < output.Count; ++i) FreeResultContainer(output.List[i]);
  output.Borrowed = 1;
  output.Clear();
  apitest::Release(textResult);
}

TEST_F(VisualOCRTest, MissingBarcodesAreReportedWithoutADocumentType) {
  ASSERT_TRUE(ocr.Init());
  lumtar::Switches().switches = lumtar::feature::kBarcodes;
  ocr.TransferBarcodesResult();
  EXPECT_EQ(host.notifications, (std::vector<std::pair<int64_t, int64_t>>{{0, 66}}));
  ocr.documentTypeChosen = true;
  ocr.TransferBarcodesResult();
  EXPECT_EQ(host.notifications.size(), 1u);
}

TEST_F(VisualOCRTest, AuthenticityRequestCarriesTheChecksAndTheSafeMode) {
  ASSERT_TRUE(ocr.Init());
  lumtar::Switches().authenticityChecks = 0x3;
  TDeviceTypeInfo device{};
  device.devType = 0x10000007;
  device.execColorCompensation = 1;
  TResultContainer page[2] = {wraptest::View(1, nullptr, 0), wraptest::View(82, &device, 72)};
  TResultContainerList in{2, page};
  ocr.ProcessAuthenticity(&in);
  Json::Value request;
  Json::Reader().parse(JsonOf(13501).back(), request);
  // No MRZ with a located rectangle: check 0x2 is withdrawn.
  EXPECT_EQ(request["processParam"]["processAuth"].asUInt(), 0x1u);
  EXPECT_EQ(request["processParam"]["deviceId"].asUInt(), 0x10000007u);
  EXPECT_TRUE(request["processParam"]["uvBackgroundCompensated"].asBool());
  EXPECT_TRUE(request["processParam"]["authSafeMode"].asBool());

  // The host's own safe-mode choice stays; a located MRZ keeps check 0x2.
  lumtar40::SetStoredProcessParams("{\"processParam\":{\"authSafeMode\":false}}");
  TResultContainer mrz = apitest::TextResult(3, {{51, "P<UTO"}});
  reinterpret_cast<TDocVisualExtendedInfo*>(mrz.buffer)->pArrayFields[0].FieldRect = TRect{1, 1, 50, 20};
  StoreAndRelease(mrz, true);
  ocr.ProcessAuthenticity(&in);
  Json::Reader().parse(JsonOf(13501).back(), request);
  EXPECT_EQ(request["processParam"]["processAuth"].asUInt(), 0x3u);
  EXPECT_FALSE(request["processParam"]["authSafeMode"].asBool());
  lumtar40::SetStoredProcessParams("");
}

TEST_F(VisualOCRTest, LexicalAnalysisClearsOldResultsEvenWhenItFails) {
  ASSERT_TRUE(ocr.Init());
  object->SetCurrentPage(3);
  TDatabaseCheckResult database{2, nullptr, nullptr, nullptr};
  TResultContainer check = wraptest::View(28, &database, sizeof database, 1);
  object->AddResult(&check, false);
  StoreAndRelease(apitest::TextResult(17, {{1, "X"}}, 1));
  TResultContainer in = wraptest::View(17, nullptr, 0);
  TResultContainerList input{1, &in};
  tavrin_test::LogCapture log;
  EXPECT_FALSE(ocr.ProcessOCRAnalyze(&input, 3, "{}"));
  EXPECT_EQ(log.count("------ VISUAL_OCR: ----> LEX ANALYZE: ePC_Lex_Process FAILED"), 1u);
  EXPECT_EQ(object->CountResultsOfType(28), 0u);
  EXPECT_EQ(object->CountResultsOfType(17), 1u);
  // Parameters first, then the analysis command of the lexical mode (the
  // authenticity mode while authenticity bit 0x400000 is not excluded).
  EXPECT_EQ(JsonOf(655), std::vector<std::string>{"{}"});
  EXPECT_TRUE(ocr.lex.authenticityMode);
  EXPECT_EQ(modules->CallsOf(660).size(), 1u);
  ocr.lex.authenticityMode = false;
  ocr.ProcessOCRAnalyze(&input, 3, "{}");
  EXPECT_EQ(modules->CallsOf(651).size(), 1u);
}

TEST_F(VisualOCRTest, MrzPrintQualityIsMeasuredAgainForAnExpiryException) {
  // The re-measure gives the textual filling 1; the caller's record takes it
  // only for a document whose expiry has an exception.
  handlers[2408] = [](const wraptest::Call&, common::container::RclHolder& out) {
    static TDocMRZTestQuality measured{};
    measured.TEXTUAL_FILLING = 1;
    out.add(wraptest::View(7, &measured, sizeof measured));
    return 0;
  };
  // The analysis answers something.
  static const char kAnswer[] = "{}";
  for (int command : {651, 660})
    handlers[command] = [](const wraptest::Call&, common::container::RclHolder& out) {
      out.add(wraptest::View(64, kAnswer, sizeof kAnswer));
      return 0;
    };
  ASSERT_TRUE(ocr.Init());
  struct Case {
    const char* name;
    std::string expiryMask;
    int32_t checkSums;
    bool measured;
  };
  const Case cases[] = {
      {"unlimited expiry", "{DAY_DD}{MONTH_DD}{YEAR_DD}(UNLIMITED)", 1, true},
      {"check digit failed, no exception", "{DAY_DD}{MONTH_DD}{YEAR_DD}", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = modules->CallsOf(2408).size();
    TResultContainer mrz = apitest::TextResult(3, {{51, "I<UTO"}, {3, "<<<<<<"}});
    std::string mask = c.expiryMask;
    reinterpret_cast<TDocVisualExtendedInfo*>(mrz.buffer)->pArrayFields[1].FieldMask = mask.data();
    TDocMRZTestQuality quality{};
    quality.CHECK_SUMS = c.checkSums;
    TResultContainer input[2] = {mrz, wraptest::View(7, &quality, sizeof quality)};
    TResultContainerList list{2, input};
    ocr.ProcessOCRAnalyze(&list, 0, "{}");
    EXPECT_EQ(modules->CallsOf(2408).size() - before, c.measured ? 1u : 0u);
    EXPECT_EQ(quality.TEXTUAL_FILLING, c.measured ? 1 : 0);
    reinterpret_cast<TDocVisualExtendedInfo*>(mrz.buffer)->pArrayFields[1].FieldMask = nullptr;
    apitest::Release(mrz);
  }
}

// The lexical module itself behind the analysis commands: the page's
// lexical-analysis result (15) and text result (36) are stored.
TEST_F(VisualOCRTest, LexicalAnalysisStoresTheVerifiedListAndTheTextResult) {
  CLex lexical;
  lexical.process(653, nullptr, R"({"SupportedContainerType": [3, 17], "AllSupportedContainerTypes": [3, 17]})",
                  nullptr, nullptr);
  ASSERT_EQ(lexical.process(205, nullptr, nullptr, nullptr, nullptr), 0);
  for (int command : {651, 660})
    handlers[command] = [&lexical, command](const wraptest::Call& call, common::container::RclHolder& out) {
      TResultContainerList* produced = nullptr;
      const int answer = lexical.process(command, call.input, nullptr, &produced, nullptr);
      out.addReferencesFromList(produced);
      return answer;
    };
  ASSERT_TRUE(ocr.Init());
  ocr.lex.authenticityMode = false;
  TResultContainer mrz = apitest::TextResult(3, {{8, "ERIKSSON"}, {2, "L898902C3"}}, 0);
  TResultContainer visual = apitest::TextResult(17, {{8, "ERIKSSON"}, {2, "L898902C3"}}, 0);
  // The readers mark their fields as taking part in the comparison.
  for (TResultContainer* c : {&mrz, &visual}) {
    auto* info = reinterpret_cast<TDocVisualExtendedInfo*>(c->buffer);
    for (uint32_t i = 0; i < info->nFields; ++i) info->pArrayFields[i].InComparison = 1;
  }
  TResultContainer records[] = {mrz, visual};
  TResultContainerList input{2, records};
  EXPECT_TRUE(ocr.ProcessOCRAnalyze(&input, 0, "{}"));
  EXPECT_EQ(object->CountResultsOfType(15), 1u);
  EXPECT_EQ(object->CountResultsOfType(36), 1u);
  const TResultContainer* stored = object->FindResultByType(15);
  ASSERT_NE(stored, nullptr);
  ASSERT_NE(+stored->buffer, nullptr);
  const auto* verified = reinterpret_cast<const TListVerifiedFields*>(stored->buffer);
  ASSERT_EQ(verified->Count, 2u);
  for (uint32_t i = 0; i < verified->Count; ++i) EXPECT_EQ(verified->pFieldMaps[i].Matrix[5], 3) << i;
  apitest::Release(mrz);
  apitest::Release(visual);
}

// Shipped data files for the lexical module of the next test.
void FromShippedData(const char* name, char* answer) {
  const std::string path = std::string(TAVRIN_DATA_DIR) + "/" + name;
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

// The lexical module's finishing steps behind the analysis: a Russian-script
// visual surname is transliterated and agrees with the MRZ spelling, and the
// specimen values of the shipped stop list (the ICAO Doc 9303 sample holder)
// mark the document "SPECIMEN".
TEST_F(VisualOCRTest, LexicalAnalysisTransliteratesAndFindsTheSpecimen) {
  CLex lexical;
  lexical.process(653, nullptr,
                  R"({"SupportedContainerType": [3, 17], "AllSupportedContainerTypes": [3, 17],
                      "TransliterationRules": {"types": "8|9|25"}})",
                  nullptr, nullptr);
  ASSERT_EQ(lexical.process(205, nullptr, nullptr, nullptr, nullptr), 0);
  handlers[651] = [&lexical](const wraptest::Call& call, common::container::RclHolder& out) {
    TResultContainerList* produced = nullptr;
    const int answer = lexical.process(651, call.input, nullptr, &produced, nullptr);
    out.addReferencesFromList(produced);
    return answer;
  };
  ASSERT_TRUE(ocr.Init());
  SetFilePathFunction(&FromShippedData);
  common::resources::clearCaches();
  ocr.lex.authenticityMode = false;
  TResultContainer mrz =
      apitest::TextResult(3, {{1, "UTO"}, {8, "ERIKSSON"}, {9, "ANNA MARIA"}, {2, "L898902C3"}}, 0);
  TResultContainer visual = apitest::TextResult(17, {{8, "\xD0\xAD\xD0\xA0\xD0\x98\xD0\x9A\xD0\xA1\xD0\xA1\xD0\x9E\xD0\x9D"},
                                                     {2, "L898902C3"}},
                                                0);
  auto* visualInfo = reinterpret_cast<TDocVisualExtendedInfo*>(visual.buffer);
  visualInfo->pArrayFields[0].SetValue("\xD0\xAD\xD0\xA0\xD0\x98\xD0\x9A\xD0\xA1\xD0\xA1\xD0\x9E\xD0\x9D", 1049, 8);
  for (TResultContainer* c : {&mrz, &visual}) {
    auto* info = reinterpret_cast<TDocVisualExtendedInfo*>(c->buffer);
    for (uint32_t i = 0; i < info->nFields; ++i) info->pArrayFields[i].InComparison = 1;
  }
  TResultContainer records[] = {mrz, visual};
  TResultContainerList input{2, records};
  // The field's mask names the transliteration rule.
  visualInfo->pArrayFields[0].SetFieldMask("{TEXT}{_@21(TRANSLITERATE)@}");
  EXPECT_TRUE(ocr.ProcessOCRAnalyze(&input, 0, "{}"));
  const TResultContainer* stored = object->FindResultByType(15);
  ASSERT_NE(stored, nullptr);
  ASSERT_NE(+stored->buffer, nullptr);
  const auto* verified = reinterpret_cast<const TListVerifiedFields*>(stored->buffer);
  const TVerifiedFieldMap* surname = nullptr;
  const TVerifiedFieldMap* status = nullptr;
  for (uint32_t i = 0; i < verified->Count; ++i) {
    if (verified->pFieldMaps[i].FieldType == 8) surname = &verified->pFieldMaps[i];
    if (verified->pFieldMaps[i].FieldType == 682) status = &verified->pFieldMaps[i];
  }
  ASSERT_NE(surname, nullptr);
  ASSERT_NE(+surname->Field_Visual, nullptr);
  EXPECT_STREQ(surname->Field_Visual, "ERIKSSON");
  EXPECT_EQ(surname->Matrix[5], 3) << "MRZ against visual";
  ASSERT_NE(status, nullptr);
  ASSERT_NE(+status->Field_MRZ, nullptr);
  EXPECT_STREQ(status->Field_MRZ, "SPECIMEN");
  apitest::Release(mrz);
  apitest::Release(visual);
  {
    common::resources::ResourceStore& store = common::resources::instance();
    std::lock_guard<std::mutex> lock(store.extendedStopListMutex);
    store.extendedStopList.clear();
  }
  common::resources::clearCaches();
  SetFilePathFunction(nullptr);
}

TEST_F(VisualOCRTest, DocumentLevelAuthenticityAndExpertAnalysis) {
  ASSERT_TRUE(ocr.Init());
  TResultContainer authenticity = apitest::AuthenticityResult({{1, {1}}, {1, {1}}});
  handlers[13501] = [&](const wraptest::Call&, common::container::RclHolder& out) {
    out.add(authenticity);
    return 0;
  };
  StoreAndRelease(apitest::AuthenticityResult({{1, {1}}}, 255));
  TResultContainerPointersList all{0, nullptr, 1};
  TResultContainer page = wraptest::View(1, nullptr, 0);
  all.Add(&page);
  // Without authenticity output requested the result is kept, not stored;
  // the old document-level result is removed either way.
  ocr.ProcessAuthenticityComplex(&all);
  EXPECT_TRUE(ocr.HasComplexResult());
  EXPECT_EQ(object->FindResultByTypeAndPage(20, 255), nullptr);
  lumtar::Switches().switches = lumtar::feature::kAuthenticity;
  ocr.ProcessAuthenticityComplex(&all);
  const TResultContainer* stored = object->FindResultByTypeAndPage(20, 255);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(reinterpret_cast<const TAuthenticityCheckList*>(stored->buffer)->Count, 2);
  // The request carries no safe mode, whatever the reader.
  EXPECT_EQ(JsonOf(13501).back().find("authSafeMode"), std::string::npos);
  all.Clear();

  // Expert analysis stores its result and hands the lexical results over.
  TDatabaseCheckResult database{0, nullptr, nullptr, nullptr};
  handlers[660] = [&](const wraptest::Call&, common::container::RclHolder& out) {
    out.add(wraptest::View(28, &database, sizeof database));
    return 0;
  };
  TResultContainer in = wraptest::View(3, nullptr, 0);
  TResultContainerList input{1, &in};
  EXPECT_FALSE(ocr.ProcessExpertAnalyze(&input, "{}"));
  ocr.TransferExpertAnalyzeResult();
  EXPECT_TRUE(host.delivered.empty());
  apitest::Release(authenticity);
}

TEST_F(VisualOCRTest, MagneticStripeIsConvertedAndStoredForThePage) {
  ASSERT_TRUE(ocr.Init());
  TResultContainer parsed = apitest::TextResult(26, {{2, "ERIKSSON"}});
  handlers[1101] = [&](const wraptest::Call& call, common::container::RclHolder& out) {
    EXPECT_EQ(call.inputTypes, std::vector<uint32_t>{25});
    out.add(parsed);
    return 0;
  };
  const std::string stripe = "%B1234";
  TResultContainer payload = wraptest::View(25, stripe.data(), static_cast<uint32_t>(stripe.size()));
  object->SetCurrentPage(1);
  ocr.ProcessMagStripe(&payload);
  ASSERT_NE(object->FindResultByTypeAndPage(26, 1), nullptr);
  ocr.TransferMagStripeResult();
  EXPECT_EQ(host.delivered, std::vector<uint32_t>{26});
  apitest::Release(parsed);
}

TEST_F(VisualOCRTest, CustomKeyRecognitionBindsTheFirstCandidate) {
  ASSERT_TRUE(ocr.Init());
  TBindResult bound{0, nullptr};
  handlers[1301] = [&](const wraptest::Call&, common::container::RclHolder& out) {
    out.add(wraptest::View(70, &bound, sizeof bound));
    return 0;
  };
  handlers[2504] = [this](const wraptest::Call& call, common::container::RclHolder& out) {
    // The filter of the key goes along as a children list.
    EXPECT_NE(std::find(call.inputTypes.begin(), call.inputTypes.end(), 98u), call.inputTypes.end());
    TCandidatesList list{0, 2, candidates};
    TResultContainerList::AddResult(out, 8, &list, sizeof list, 0);
    return 0;
  };
  EXPECT_TRUE(ocr.GetDocInfoByKey(Page(), "1002"));
  EXPECT_EQ(ocr.chosen.Id(), 1001);
  EXPECT_EQ(modules->CallsOf(1301).size(), 1u);
  EXPECT_NE(object->FindResultByTypeAndPage(70, 0), nullptr);
  EXPECT_EQ(host.delivered, (std::vector<uint32_t>{8, 9}));
  // Without images an already chosen candidate is finalised again.
  host.delivered.clear();
  EXPECT_TRUE(ocr.GetDocInfoByKey(nullptr, "1002"));
  EXPECT_EQ(host.delivered, std::vector<uint32_t>{9});

  // Binding a page stores the binding result.
  object->RemoveResultsOfType(70);
  EXPECT_FALSE(ocr.BindDocument(Page()));
  EXPECT_NE(object->FindResultByTypeAndPage(70, 0), nullptr);
}

TEST_F(VisualOCRTest, ChildrenListWithEveryChildFoundIsDropped) {
  ASSERT_TRUE(ocr.Init());
  TChildDocument* children = results::NewArray<TChildDocument>(2);
  children[0] = TChildDocument{1001, 0};
  children[1] = TChildDocument{1002, 1};
  TMainDocumentInfo info{900, 2, children};
  object->SetCurrentPage(0);
  TResultContainer list = wraptest::View(98, &info, sizeof info, 0);
  object->AddResult(&list, true);
  results::DeleteArray(children);
  object->SetCurrentPage(2);
  recResult = 0;
  EXPECT_TRUE(ocr.FindDocumentType(Page(), false));
  EXPECT_EQ(object->FindResultByTypeAndPage(98, 0), nullptr);
  // Recognised normally, once.
  EXPECT_EQ(modules->CallsOf(2504).size(), 1u);
}

}  // namespace

// The authenticity dispatcher with fake check modules: its check table, the
// reset and parameter broadcasts, the page loop of 13501 and the run and
// merge of the checks on the pool and on the calling thread.
#include <algorithm>
#include <atomic>
#include <optional>
#include <set>
#include <thread>

#include "DispatcherFixture.h"
#include "modularity/ModuleRegistration.h"
#include "common/LogCapture.h"
#include "common/threads/RequestScope.h"
#include "authenticity/dispatcher/IrImageRestore.h"
#include "results/records/device_type_records.h"

namespace {

using authtest::Answer;
using authtest::DispatcherFixture;
using authtest::FakeCheck;
using authtest::PageImage;
using common::container::RclHolder;

TEST(AuthenticityCheckTable, IndicesTypesAndCommands) {
  const auto& table = authenticity::checkIndexTable();
  ASSERT_EQ(table.size(), 19u);
  for (int i = 0; i < 19; ++i) EXPECT_EQ(table[static_cast<size_t>(i)].index, i);
  EXPECT_EQ(table[2].commands, (std::vector<int32_t>{656, 659}));
  EXPECT_TRUE(table[11].commands.empty());
  EXPECT_EQ(table[17].type, 0x200000u);
  EXPECT_EQ(authenticity::knownTypesMask(), 0xFFFFFFFF81EF2AFFull);

  const auto commands = authenticity::buildCommandTable();
  EXPECT_EQ(commands.size(), 19u);
  EXPECT_EQ(authenticity::commandsOfCheckIndex(commands, 2), (std::vector<int32_t>{656, 659}));
  EXPECT_TRUE(authenticity::commandsOfCheckIndex(commands, 11).empty());
  for (const auto& e : table) EXPECT_EQ(authenticity::commandsOfCheckIndex(commands, e.index), e.commands) << e.index;

  const auto& filters = authenticity::filterNameTable();
  EXPECT_EQ(filters.size(), 20u);
  EXPECT_EQ(filters.at("checkStatusOnly"), 0x80000000u);
  EXPECT_EQ(filters.at("checkPhotoComparison"), 0x8000u);
  EXPECT_EQ(filters.begin()->first, "checkAxial");
}

// The main library's registration: row 16 of the module table, its class
// and commands as the row lists them.
TEST(AuthenticityRegistration, RowSixteenOfTheModuleTable) {
  common::modularity::ModuleOrchestrator orchestrator;
  tavrin_test::LogCapture capture;
  {
    common::modularity::ModuleRegistrar registrar(&orchestrator);
    registrar.Add<CAuthenticityLib>(16);
    for (int command : {205, 206, 12205, 12209, 13500, 13501, 13502, 13508})
      EXPECT_FALSE(orchestrator.GetModulesForCommand(command).empty()) << command;
    registrar.UnregisterAll();
  }
  for (const auto& line : capture.take())
    EXPECT_NE(line.level, common::log::level::Error) << line.message;
}

TEST_F(DispatcherFixture, ConstructorStateAndUnknownCommands) {
  EXPECT_EQ(lib->knownTypes(), 0xFFFFFFFF81EF2AFFull);
  EXPECT_EQ(lib->checkTable().size(), 19u);
  EXPECT_EQ(lib->severalThreads(), std::thread::hardware_concurrency() > 1);
  TResultContainerList* out = reinterpret_cast<TResultContainerList*>(1);
  char* text = reinterpret_cast<char*>(1);
  EXPECT_EQ(lib->process(205, nullptr, nullptr, &out, &text), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(lib->process(4242, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(DispatcherFixture, BroadcastsArriveInTheirOrders) {
  std::vector<int32_t> all = authenticity::resetCommands();
  for (int32_t c : authenticity::parameterCommands()) all.push_back(c);
  addModule("broadcasts", all, {});
  for (int command : {206, 12205, 12209, 13502}) {
    lib->data().requestedMask = 5;
    lib->setAgeAndGenderFlags(true, true);
    EXPECT_EQ(lib->process(command, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(log.take(), (std::vector<int>{1202, 1802, 1701, 702, 2002, 914, 802})) << command;
    EXPECT_EQ(lib->data().requestedMask, 0u);
    EXPECT_FALSE(lib->checkAge());
    EXPECT_FALSE(lib->checkGender());
  }
  EXPECT_EQ(lib->process(13500, nullptr, "{}", nullptr, nullptr), 0);
  EXPECT_EQ(log.take(), (std::vector<int>{1201, 2280, 1801, 1700, 701, 1601, 1630, 2651, 2001, 801, 1820, 650, 13550,
                                          14400}));
}

// 13500 hands the request's list and text on to the parameter commands
// itself. Within a host's custom request a parameter command that its
// module answers without declaring it callable is not reached: the
// orchestrator refuses it as if the request had named it, while the
// callable ones are reached. Called with its caller's word that the data
// are the library's own, the dispatcher passes that word on and every one
// is reached; so is every one outside a custom request.
TEST_F(DispatcherFixture, ParameterCommandsAreCheckedAsIfTheRequestNamedThem) {
  const std::vector<int32_t>& parameters = authenticity::parameterCommands();
  const std::string json = R"({"processParam": {"checkHologram": true}})";
  RclHolder input;
  PageImage page(40, 30, 11811, 6);
  input.add(page.container);
  for (const int32_t withheld : parameters) {
    SCOPED_TRACE("not callable: " + std::to_string(withheld));
    // Declarations add up: a fresh module for each round.
    orchestrator.UnregisterAll();
    lib = std::make_unique<CAuthenticityLib>(orchestrator);
    FakeCheck& fake = addModule("parameters", parameters, {});
    std::vector<int32_t> callable;
    for (int32_t c : parameters)
      if (c != withheld) callable.push_back(c);
    fake.declareCallable(callable);
    struct Case {
      const char* what;
      bool scope;
      bool ownWord;  // the dispatcher's caller says the data are the library's own
      bool reached;  // the withheld command reached
    } cases[] = {
        {"the request's list and text", true, false, false},
        {"a custom request, with the word that the data are the library's own", true, true, true},
        {"the host's own call", false, false, true},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      log.take();
      {
        std::optional<common::threads::RequestScope> scope;
        if (c.scope) scope.emplace();
        {
          // As the orchestrator calls the dispatcher for such a caller.
          std::optional<common::threads::RequestScope::Declare> word;
          if (c.ownWord) word.emplace(common::threads::RequestScope::Declare::OwnData{});
          const common::threads::RequestScope::Callee callee;
          EXPECT_EQ(lib->process(13500, &input.list(), json.c_str(), nullptr, nullptr), 0);
        }
        std::vector<int> expected;
        for (int32_t command : parameters)
          if (command != withheld || c.reached) expected.push_back(command);
        EXPECT_EQ(log.take(), expected);
        // What the dispatcher got for the withheld one.
        if (!c.reached) {
          EXPECT_EQ(orchestrator.Call(withheld, &input.list(), json.c_str(), nullptr, nullptr), 12);
        }
      }
      EXPECT_TRUE(log.take().empty());
    }
  }
}

TEST_F(DispatcherFixture, OneThreadProcessingClearsTheFlagForGood) {
  lib->setSeveralThreads(true);
  lib->process(13500, nullptr, R"({"processParam": {"authOneThreadProcessing": false}})", nullptr, nullptr);
  EXPECT_TRUE(lib->severalThreads());
  lib->process(13500, nullptr, R"({"processParam": {"authOneThreadProcessing": true}})", nullptr, nullptr);
  EXPECT_FALSE(lib->severalThreads());
  lib->process(13500, nullptr, R"({"processParam": {"authOneThreadProcessing": false}})", nullptr, nullptr);
  EXPECT_FALSE(lib->severalThreads());
}

TEST_F(DispatcherFixture, EmptyInputAnswersTwoAndNoList) {
  RclHolder empty;
  TResultContainerList* out = reinterpret_cast<TResultContainerList*>(1);
  EXPECT_EQ(lib->process(13501, &empty.list(), nullptr, &out, nullptr), 2);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(lib->process(13501, nullptr, nullptr, &out, nullptr), 2);
}

// Without JSON and description the four default types run; the output is
// one authenticity container of the page, its checks in the fixed order.
TEST_F(DispatcherFixture, DefaultRequestWithoutDescription) {
  addAllCheckModules();
  for (bool pool : {false, true}) {
    lib->setSeveralThreads(pool);
    PageImage white(40, 30, 11811, 6, 3);
    RclHolder input;
    input.add(white.container);
    TResultContainerList* out = nullptr;
    ASSERT_EQ(lib->process(13501, &input.list(), nullptr, &out, nullptr), 0);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->Count, 1u);
    EXPECT_EQ(out->List[0].page_idx, 3u);
    auto found = checks(out);
    std::set<uint32_t> types;
    for (auto& [type, result] : found) {
      types.insert(type);
      EXPECT_EQ(result, 1);
    }
    EXPECT_EQ(types, (std::set<uint32_t>{0x1, 0x2, 0x10000, 0x200000})) << pool;
    std::vector<int> run = processingCommands();
    std::sort(run.begin(), run.end());
    EXPECT_EQ(run, (std::vector<int>{800, 1102, 2000, 14803})) << pool;
  }
}

// One-thread mode calls the modules in index order; the pool gives the same
// merged and sorted output.
TEST_F(DispatcherFixture, PoolAndOneThreadGiveTheSameOutput) {
  addAllCheckModules();
  modules[5]->delay = std::chrono::milliseconds(30);  // a slow module
  const Json::Value description = authtest::describedDocument(0x7FFFFFFF);
  const std::string request = R"({"processParam": {"processAuth": 2147483647, "limitAuthToDeviceImages": false}})";
  std::vector<std::pair<uint32_t, int32_t>> outputs[2];
  for (int pool = 0; pool < 2; ++pool) {
    lib->setSeveralThreads(pool == 1);
    PageImage white(40, 30, 11811, 6);
    RclHolder input;
    input.add(white.container);
    input.add(authtest::descriptionContainer(description));
    TResultContainerList* out = nullptr;
    ASSERT_EQ(lib->process(13501, &input.list(), request.c_str(), &out, nullptr), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->Count, 1u);
    outputs[pool] = checks(out);
    std::vector<int> run = processingCommands();
    if (pool == 0) {
      std::vector<int> expected;
      for (const auto& e : authenticity::checkIndexTable())
        for (int32_t c : e.commands) expected.push_back(c);
      EXPECT_EQ(run, expected);
    } else {
      EXPECT_EQ(run.size(), 19u);
    }
  }
  EXPECT_EQ(outputs[0].size(), 18u);
  EXPECT_EQ(outputs[0], outputs[1]);
}

// The lexical security-text check runs on the calling thread also with the
// pool.
TEST_F(DispatcherFixture, SecurityTextRunsOnTheCallingThread) {
  addAllCheckModules();
  std::mutex m;
  std::map<int, std::thread::id> threads;
  for (authtest::FakeCheck* f : modules)
    f->onCall = [&](int command, const TResultContainerList*) {
      std::lock_guard<std::mutex> lock(m);
      threads[command] = std::this_thread::get_id();
    };
  lib->setSeveralThreads(true);
  PageImage white(40, 30, 11811, 6);
  const Json::Value description = authtest::describedDocument(0x7FFFFFFF);
  RclHolder input;
  input.add(white.container);
  input.add(authtest::descriptionContainer(description));
  TResultContainerList* out = nullptr;
  ASSERT_EQ(lib->process(13501, &input.list(), R"({"authChecks": 127})", &out, nullptr), 0);
  ASSERT_EQ(threads.count(656), 1u);
  EXPECT_EQ(threads[656], std::this_thread::get_id());
  EXPECT_EQ(threads[659], std::this_thread::get_id());
}

// Pages: only barcodes is enough; neither images nor barcodes gives nothing;
// two pages each keep their own container and page index.
TEST_F(DispatcherFixture, PagesAreProcessedOneByOne) {
  addAllCheckModules();
  lib->setSeveralThreads(false);
  PageImage page0(40, 30, 11811, 6, 0);
  PageImage page1(40, 30, 11811, 6, 1);
  TResultContainer barcodes{};
  barcodes.result_type = 5;
  barcodes.page_idx = 2;
  TResultContainer other{};
  other.result_type = 36;
  other.page_idx = 4;
  RclHolder input;
  input.add(page0.container);
  input.add(page1.container);
  input.add(barcodes);
  input.add(other);
  TResultContainerList* out = nullptr;
  ASSERT_EQ(lib->process(13501, &input.list(), R"({"authChecks": 1})", &out, nullptr), 0);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->Count, 3u);
  std::vector<uint32_t> pages;
  for (uint32_t i = 0; i < out->Count; ++i) pages.push_back(out->List[i].page_idx);
  EXPECT_EQ(pages, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(processingCommands(), (std::vector<int>{800, 800, 800}));
}

// 34.101 edge cases of the selection's outcome: nothing to do, status only
// alone, IR_Luminescence alone.
TEST_F(DispatcherFixture, RequestsThatRunNoModule) {
  addAllCheckModules();
  lib->setSeveralThreads(false);
  struct Case {
    const char* request;
    bool described;
  };
  const Json::Value description = authtest::describedDocument(0xFFFF);
  for (const Case& c : std::vector<Case>{{R"({"authChecks": 0})", false},
                                         {R"({"authChecks": 2048})", true},
                                         {R"({"authChecks": 2147483648})", true}}) {
    PageImage white(40, 30, 11811, 6);
    RclHolder input;
    input.add(white.container);
    if (c.described) input.add(authtest::descriptionContainer(description));
    TResultContainerList* out = reinterpret_cast<TResultContainerList*>(1);
    EXPECT_EQ(lib->process(13501, &input.list(), c.request, &out, nullptr), 0) << c.request;
    EXPECT_EQ(out, nullptr) << c.request;
    EXPECT_TRUE(processingCommands().empty()) << c.request;
  }
}

// Status only with UV_Luminescence: one summary check of the UV result.
TEST_F(DispatcherFixture, StatusOnlySummarisesEachResultType) {
  addModule("uv", {800}, {{800, 0x1, 0}});
  addModule("patterns", {900}, {{900, 0x4, 1}, {900, 0x8000, 1, 34}});
  lib->setSeveralThreads(false);
  const Json::Value description = authtest::describedDocument(0xFFFF);
  PageImage white(40, 30, 11811, 6);
  RclHolder input;
  input.add(white.container);
  input.add(authtest::descriptionContainer(description));
  TResultContainerList* out = nullptr;
  ASSERT_EQ(lib->process(13501, &input.list(), R"({"authChecks": 2147483649})", &out, nullptr), 0);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->Count, 1u);
  EXPECT_EQ(checks(out), (std::vector<std::pair<uint32_t, int32_t>>{{0x80000000u, 0}}));

  // Pattern check (passed) and a portrait comparison: one summary per type.
  ASSERT_EQ(lib->process(13501, &input.list(), R"({"authChecks": 2147483652})", &out, nullptr), 0);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->Count, 2u);
  EXPECT_EQ(checks(out, 20), (std::vector<std::pair<uint32_t, int32_t>>{{0x80000000u, 1}}));
  EXPECT_EQ(checks(out, 34), (std::vector<std::pair<uint32_t, int32_t>>{{0x80000000u, 1}}));
  const auto* list = reinterpret_cast<const TAuthenticityCheckList*>(out->List[0].buffer);
  EXPECT_EQ(list->List[0]->Count, 0);
}

TEST_F(DispatcherFixture, StatusOnlyWithoutModuleOutputIsEmpty) {
  addModule("uv", {800}, {});
  lib->setSeveralThreads(false);
  const Json::Value description = authtest::describedDocument(0xFFFF);
  PageImage white(40, 30, 11811, 6);
  RclHolder input;
  input.add(white.container);
  input.add(authtest::descriptionContainer(description));
  TResultContainerList* out = reinterpret_cast<TResultContainerList*>(1);
  ASSERT_EQ(lib->process(13501, &input.list(), R"({"authChecks": 2147483649})", &out, nullptr), 0);
  EXPECT_EQ(out, nullptr);
}

// Two indices answering containers of the same page: one container, both
// checks.
TEST_F(DispatcherFixture, ChecksOfOnePageShareOneContainer) {
  addAllCheckModules();
  const Json::Value description = authtest::describedDocument(0x9);
  for (bool pool : {false, true}) {
    lib->setSeveralThreads(pool);
    PageImage white(40, 30, 11811, 6);
    RclHolder input;
    input.add(white.container);
    input.add(authtest::descriptionContainer(description));
    TResultContainerList* out = nullptr;
    ASSERT_EQ(lib->process(13501, &input.list(), R"({"authChecks": 9})", &out, nullptr), 0);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->Count, 1u);
    auto found = checks(out);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::pair<uint32_t, int32_t>>{{0x1, 1}, {0x8, 1}})) << pool;
  }
}

// A module that throws, pooled or inline, leaves the others' results; a
// module answering a container nobody can copy loses only its own output.
TEST_F(DispatcherFixture, FailingModulesDoNotStopThePage) {
  addAllCheckModules();
  modules[3]->throws = true;  // UV_Luminescence
  const Json::Value description = authtest::describedDocument(0xFFFF);
  for (bool pool : {false, true}) {
    lib->setSeveralThreads(pool);
    PageImage white(40, 30, 11811, 6);
    RclHolder input;
    input.add(white.container);
    input.add(authtest::descriptionContainer(description));
    TResultContainerList* out = nullptr;
    ASSERT_EQ(lib->process(13501, &input.list(), R"({"authChecks": 11})", &out, nullptr), 0);
    ASSERT_NE(out, nullptr);
    auto found = checks(out);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::pair<uint32_t, int32_t>>{{0x2, 1}, {0x8, 1}})) << pool;
  }
}

// A failure while the dispatcher copies a module's output is caught for that
// index, pooled or inline, and logged with the index and the command.
TEST_F(DispatcherFixture, CopyFailuresAreLoggedAndThePageGoesOn) {
  addAllCheckModules();
  modules[3]->unknownResult = true;  // UV_Luminescence, command 800
  const Json::Value description = authtest::describedDocument(0xFFFF);
  for (bool pool : {false, true}) {
    tavrin_test::LogCapture capture;
    lib->setSeveralThreads(pool);
    PageImage white(40, 30, 11811, 6);
    RclHolder input;
    input.add(white.container);
    input.add(authtest::descriptionContainer(description));
    TResultContainerList* out = nullptr;
    ASSERT_EQ(lib->process(13501, &input.list(), R"({"authChecks": 11})", &out, nullptr), 0);
    ASSERT_NE(out, nullptr);
    auto found = checks(out);
    std::sort(found.begin(), found.end());
    // The UV check's own container was copied before the failing one.
    EXPECT_EQ(found, (std::vector<std::pair<uint32_t, int32_t>>{{0x1, 1}, {0x2, 1}, {0x8, 1}})) << pool;
    size_t logged = 0;
    for (const auto& line : capture.take())
      logged += line.level == common::log::level::Error && line.message.find("check index 3 command 800") == 0;
    EXPECT_EQ(logged, 1u) << pool;
  }
}

// The barcode format check is skipped when the request already brings a
// read barcode.
TEST_F(DispatcherFixture, BarcodeDataSkipsTheFormatCheck) {
  addAllCheckModules();
  lib->setSeveralThreads(false);
  struct Case {
    const char* request;
    bool runs;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"authChecks": 65536, "barcodeData": [{"data": ""}, {"data": "AAEC"}]})", false},
           {R"({"authChecks": 65536, "barcodeData": [{"data": ""}, {}]})", true},
           {R"({"authChecks": 65536, "barcodeData": {"data": "AAEC"}})", true},
       }) {
    PageImage white(40, 30, 11811, 6);
    RclHolder input;
    input.add(white.container);
    TResultContainerList* out = nullptr;
    ASSERT_EQ(lib->process(13501, &input.list(), c.request, &out, nullptr), 0);
    EXPECT_EQ(out != nullptr, c.runs) << c.request;
    EXPECT_EQ(processingCommands(), c.runs ? std::vector<int>{1102} : std::vector<int>{}) << c.request;
  }
}

// The list of the previous run is gone after a reset.
TEST_F(DispatcherFixture, ResetDropsTheLastOutput) {
  addAllCheckModules();
  lib->setSeveralThreads(false);
  PageImage white(40, 30, 11811, 6);
  RclHolder input;
  input.add(white.container);
  TResultContainerList* out = nullptr;
  ASSERT_EQ(lib->process(13501, &input.list(), R"({"authChecks": 1})", &out, nullptr), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(lib->data().result.list().Count, 1u);
  lib->process(13502, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(lib->data().result.list().Count, 0u);
}

// Letter screen: a page without a usable MRZ gets the document's first MRZ
// result with a buffer; liveness: the input's EXIF of the page's list index.
TEST_F(DispatcherFixture, PageAdditionsForLetterScreenAndLiveness) {
  std::vector<std::vector<uint32_t>> seen;
  auto& letter = addModule("letter", {1821}, {});
  letter.onCall = [&](int, const TResultContainerList* in) {
    std::vector<uint32_t> types;
    for (uint32_t i = 0; i < in->Count; ++i)
      if (in->List[i].result_type != 63) types.push_back(in->List[i].result_type * 1000 + in->List[i].page_idx);
    seen.push_back(types);
  };
  auto& live = addModule("liveness", {14803}, {});
  live.onCall = letter.onCall;
  lib->setSeveralThreads(false);
  PageImage page0(40, 30, 11811, 6, 0);
  PageImage page1(40, 30, 11811, 6, 1);
  page1.container.list_idx = 7;
  uint8_t mrzBytes = 0;
  TResultContainer emptyMrz{};
  emptyMrz.result_type = 3;
  emptyMrz.page_idx = 1;
  TResultContainer mrz{};
  mrz.result_type = 3;
  mrz.buffer = &mrzBytes;
  mrz.page_idx = 0;
  TResultContainer exif{};
  exif.result_type = 114;
  exif.list_idx = 7;
  exif.page_idx = 5;
  const Json::Value description0 = authtest::describedDocument(0x40000);
  const Json::Value description1 = authtest::describedDocument(0x40000);
  RclHolder input;
  input.add(page1.container);
  input.add(emptyMrz);
  input.add(page0.container);
  input.add(mrz);
  input.add(exif);
  input.add(authtest::descriptionContainer(description0, 0));
  input.add(authtest::descriptionContainer(description1, 1));
  TResultContainerList* out = nullptr;
  ASSERT_EQ(lib->process(13501, &input.list(), R"({"authChecks": 2359296})", &out, nullptr), 0);
  ASSERT_EQ(seen.size(), 4u);
  // Page 0: its own MRZ; no EXIF of list index 0.
  EXPECT_EQ(seen[0], (std::vector<uint32_t>{1000, 3000}));
  // Page 1: the empty MRZ replaced by page 0's, and the EXIF of list index 7.
  EXPECT_EQ(seen[2], (std::vector<uint32_t>{1001, 3000, 114005}));
}

// The device-type record of the input reaches every page.
TEST_F(DispatcherFixture, DeviceTypeReachesEveryPage) {
  std::vector<bool> withDevice;
  auto& ocr = addModule("ocr", {319}, {});
  ocr.onCall = [&](int, const TResultContainerList* in) {
    withDevice.push_back(TResultContainerList::Find(in, 82) != nullptr);
  };
  lib->setSeveralThreads(false);
  TDeviceTypeInfo device{};
  device.devType = 0x10000003;
  TResultContainer deviceType{};
  deviceType.result_type = 82;
  deviceType.buffer = reinterpret_cast<uint8_t*>(&device);
  deviceType.buf_length = sizeof device;
  deviceType.page_idx = 0;
  PageImage page0(40, 30, 11811, 6, 0);
  PageImage page1(40, 30, 11811, 6, 1);
  RclHolder input;
  input.add(page0.container);
  input.add(page1.container);
  input.add(deviceType);
  const Json::Value description = authtest::describedDocument(0x400000);
  input.add(authtest::descriptionContainer(description, 0));
  Json::Value description1 = description;
  input.add(authtest::descriptionContainer(description1, 1));
  TResultContainerList* out = nullptr;
  ASSERT_EQ(lib->process(13501, &input.list(), R"({"authChecks": 4194304})", &out, nullptr), 0);
  EXPECT_EQ(withDevice, (std::vector<bool>{true, true}));
}

// The infrared image of a reader that needs it is stretched for the checks
// and back as it came afterwards, also when a check throws.
TEST_F(DispatcherFixture, InfraredImageIsRestoredAfterTheRun) {
  auto& irCheck = addModule("ir", {700}, {{700, 0x20}});
  std::vector<uint8_t> seenByCheck;
  lib->setSeveralThreads(false);
  // 19000 pixels per metre: a reader whose images are prepared.
  PageImage white(100, 100, 19000, 6);
  PageImage ir(100, 100, 19000, 24);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) ir.pixels[static_cast<size_t>(y * ir.stride + x)] = static_cast<uint8_t>(40 + x * 2);
  const std::vector<uint8_t> before = ir.pixels;
  irCheck.onCall = [&](int, const TResultContainerList* in) {
    const TResultContainer* c = TResultContainerList::Find(in, 1, 24);
    ASSERT_NE(c, nullptr);
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(c->buffer);
    seenByCheck.assign(raw->bits, raw->bits + 100 * 100);
  };
  for (bool throws : {false, true}) {
    irCheck.throws = throws;
    seenByCheck.clear();
    const Json::Value description = authtest::describedDocument(0xFF);
    RclHolder input;
    input.add(white.container);
    input.add(ir.container);
    input.add(authtest::descriptionContainer(description));
    TResultContainerList* out = nullptr;
    ASSERT_EQ(lib->process(13501, &input.list(), R"({"authChecks": 32})", &out, nullptr), 0);
    if (!throws) {
      ASSERT_FALSE(seenByCheck.empty());
      EXPECT_NE(seenByCheck, std::vector<uint8_t>(before.begin(), before.begin() + 10000));
    }
    EXPECT_EQ(ir.pixels, before) << throws;
  }
}

TEST(IrImageRestore, RestoresAlsoWhenTheWorkThrows) {
  PageImage ir(16, 8, 19000, 24);
  for (size_t i = 0; i < ir.pixels.size(); ++i) ir.pixels[i] = static_cast<uint8_t>(i);
  const std::vector<uint8_t> before = ir.pixels;
  cv::Mat original(8, 16, CV_8UC1, ir.pixels.data(), static_cast<size_t>(ir.stride));
  try {
    authenticity::IrImageRestore restore(&ir.image, original.clone());
    std::fill(ir.pixels.begin(), ir.pixels.end(), 0);
    throw std::runtime_error("the run left");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(ir.pixels, before);
  // Nothing held: nothing written.
  {
    authenticity::IrImageRestore restore(&ir.image, cv::Mat());
    std::fill(ir.pixels.begin(), ir.pixels.end(), 7);
  }
  EXPECT_EQ(ir.pixels, std::vector<uint8_t>(before.size(), 7));
}

}  // namespace

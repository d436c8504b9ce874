// Initialisation of the processing side, the database file and the
// information query of the processing manager, against a fake scenario
// manager, chip module and data-transfer module.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

#include <gtest/gtest.h>
#include <json/value.h>

#include "common/resources/ResourceFixture.h"
#include "common/resources/ResourceStore.h"
#include "common/threads/RequestScope.h"
#include "dochelpers/cfb/storage_multi_th.h"
#include "modularity/FakeModule.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/field_names.h"
#include "procmgr/json_utils.h"
#include "procmgr/manager/ProcMgr.h"
#include "results/json/transaction_info.h"
#include "results/rcl_holder.h"

namespace {

using common::container::RclHolder;
using common::modularity::ModuleOrchestrator;
using rclhelp::jsonFromStdString;
using rclhelp::jsonToCompactString;

constexpr ModuleOrchestrator::ModuleId kInitFakeId = 0x5EED0102;

class ManagerInitTest : public tavrin_test::ResourceFolders {
 protected:
  void SetUp() override {
    ResourceFolders::SetUp();
    ::unsetenv("PROCESS_PARAM_DEFAULTS");
    ::unsetenv("PROCESS_PARAM_DEFAULTS_FILE_PATH");
    SetSystemInfoReturnOverride(-1);
    auto& o = ModuleOrchestrator::Instance();
    id_ = o.RegisterModule<procmgr::ProcMgr>();
    manager_ = o.GetTypedModule<procmgr::ProcMgr>().lock();
    ASSERT_NE(manager_, nullptr);
    fake_ = std::make_shared<modtest::FakeModule>(
        std::initializer_list<int32_t>{12203, 12205, 12204, 12215, 12518, 12523, 12900, 2704, 13801},
        [this](int command, const TResultContainerList* input, const char* text, TResultContainerList** output,
               char** outputText) { return Answer(command, input, text, output, outputText); });
    ASSERT_TRUE(o.Register(fake_, kInitFakeId, "fake modules", {}));
  }
  void TearDown() override {
    release.set_value();
    manager_.reset();
    ModuleOrchestrator::Instance().Unregister(kInitFakeId);
    ModuleOrchestrator::Instance().Unregister(id_);
    SetSystemInfoReturnOverride(-1);
    ::unsetenv("PROCESS_PARAM_DEFAULTS");
    ::unsetenv("PROCESS_PARAM_DEFAULTS_FILE_PATH");
    ResourceFolders::TearDown();
  }

  int Answer(int command, const TResultContainerList* input, const char* text, TResultContainerList** output,
             char** outputText) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      texts[command].push_back(text != nullptr ? text : "");
    }
    switch (command) {
      case 12203:
        if (outputText != nullptr) *outputText = status.data();
        return initResult;
      case 12215: {
        if (blockInfo) infoGate.wait();
        auto* holder = reinterpret_cast<RclHolder*>(input->List[0].buffer);
        std::string info = R"([{"supported-scenarios":["Mrz"],"round":)" + std::to_string(++infoRounds) + "}]";
        TResultContainer c{};
        c.result_type = 64;
        c.buffer = reinterpret_cast<uint8_t*>(info.data());
        c.buf_length = static_cast<uint32_t>(info.size());
        holder->addCopy(c);
        return 0;
      }
      case 12204:
        if (blockImage) {
          inImage.set_value();
          releaseFuture.wait();
        }
        return 0;
      case 12518:
        return 1;
      case 12900: {
        if (download.empty()) return 4;
        downloads.clear();
        TResultContainer c{};
        c.result_type = 64;
        c.buffer = reinterpret_cast<uint8_t*>(download.data());
        c.buf_length = static_cast<uint32_t>(download.size());
        downloads.addCopy(c);
        *output = &downloads.list();
        return 0;
      }
      case 2704:
      case 13801:
        return 1;
      default:
        return 0;
    }
  }

  size_t Count(int command) {
    std::lock_guard<std::mutex> lock(mutex);
    return texts[command].size();
  }
  // Waits until no refresh of the information runs.
  void Settle() {
    for (int i = 0; i < 2000 && manager_->informationRefreshRunning(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  int Process(int command, const std::string& text, const TResultContainerList* input = nullptr, bool wantText = true) {
    char* answer = nullptr;
    TResultContainerList* out = nullptr;
    const int result = ModuleOrchestrator::Instance().Call(command, input, text.empty() ? nullptr : text.c_str(), &out,
                                                           wantText ? &answer : nullptr);
    answerText = answer != nullptr ? answer : "";
    this->answer = jsonFromStdString(answerText);
    return result;
  }

  // A db.json inside a zip container, as the host hands it to 12100.
  RclHolder& DbJson(const std::string& text) { return Archive({{"db.json", text}}); }
  // Files inside a zip container, as the host hands them to 12100.
  RclHolder& Archive(const tavrin_test::ArchiveFiles& entries) {
    archive = tavrin_test::MakeZip(work_, entries);
    TResultContainer c{};
    c.result_type = 64;
    c.buffer = reinterpret_cast<uint8_t*>(archive.data());
    c.buf_length = static_cast<uint32_t>(archive.size());
    files.clear();
    files.add(c);
    return files;
  }

  ModuleOrchestrator::ModuleId id_ = 0;
  std::shared_ptr<procmgr::ProcMgr> manager_;
  std::shared_ptr<modtest::FakeModule> fake_;
  std::mutex mutex;
  std::map<int, std::vector<std::string>> texts;
  std::string status = R"({"scenarios":"ready"})";
  int initResult = 0;
  std::atomic<int> infoRounds{0};
  std::atomic<bool> blockInfo{false};
  std::shared_future<void> infoGate;
  bool blockImage = false;
  std::promise<void> inImage;
  std::promise<void> release;
  std::shared_future<void> releaseFuture = release.get_future().share();
  std::string download;
  RclHolder downloads;
  std::string archive;
  RclHolder files;
  std::string answerText;
  Json::Value answer;
};

TEST_F(ManagerInitTest, FinishInitReadsConfigurationDeviceAndChipOptions) {
  const std::string request = R"({"processParam":{"dbPath":")" + data_.string() +
                              R"("},"systemInfo":{"deviceModel":"Bench Reader 3"},)"
                              R"("rfid":{"chipVerification":{"enabled":true},"x":1}})";
  ASSERT_EQ(Process(12100, request, &DbJson(R"({"config":{"verifyServicePeer":true,"k":"v"}})").list()), 0);
  EXPECT_EQ(manager_->config()["k"].asString(), "v");
  EXPECT_EQ(answer["scenarios"].asString(), "ready");
  EXPECT_EQ(answer["ProcessingFinished"].asInt(), 1);
  EXPECT_EQ(WStrToUtf8(common::resources::instance().databaseFolder()), data_.string());
  ASSERT_EQ(texts[12518].size(), 1u);
  EXPECT_EQ(jsonFromStdString(texts[12518][0]),
            jsonFromStdString(R"({"RFIDTEST_OPTIONS":{"chipVerification":{"enabled":true},"x":1}})"));
  ASSERT_EQ(Process(12117, ""), 0);
  EXPECT_TRUE(answer["rfidReprocCheck"].asBool());
  // The device model is the system information of the answers.
  ASSERT_EQ(Process(12112, "{}"), 0);
  EXPECT_EQ(answer["TransactionInfo"]["SystemInfo"].asString(), "Bench Reader 3");
  // The initial containers are no longer held.
  EXPECT_EQ(common::resources::instance().initialContainers.list().Count, 0u);
}

// A start-up's processParam.dbPath within a host's custom request sets the
// database folder only inside the folders the host allows (the application-
// data folder here): a folder there, or a file named there, is taken
// resolved; a folder elsewhere, reached with "..", or through a link out of
// it sets none. The host's own start-up takes each of them.
TEST_F(ManagerInitTest, ACustomRequestsDatabaseFolderLiesInsideTheAllowedFolders) {
  namespace fs = std::filesystem;
  const fs::path inside = fs::path(appData_) / "databases";
  fs::create_directories(inside);
  std::ofstream(inside / "db.dat") << "x";
  fs::create_directory_symlink(data_, inside / "away");
  const struct {
    std::string given;
    std::string request;  // the database folder within a custom request
    std::string host;     // and from the host
  } cases[] = {
      {inside.string(), inside.string(), inside.string()},
      {(inside / "db.dat").string(), inside.string(), inside.string()},
      {(inside / "." / "db.dat").string(), inside.string(), (inside / ".").string()},
      {data_.string(), "", data_.string()},
      {(inside / ".." / ".." / ".." / ".." / "data").string(), "",
       (inside / ".." / ".." / ".." / ".." / "data").string()},
      {(inside / "away").string(), "", (inside / "away").string()},
  };
  for (const auto& c : cases) {
    for (const bool request : {true, false}) {
      SCOPED_TRACE(c.given + (request ? ", within a custom request" : ", from the host"));
      common::resources::instance().setDatabaseFolder(u"unset");
      {
        std::optional<common::threads::RequestScope> scope;
        if (request) scope.emplace();
        Process(12100, R"({"processParam":{"dbPath":")" + c.given + R"("}})");
      }
      EXPECT_EQ(WStrToUtf8(common::resources::instance().databaseFolder()), request ? c.request : c.host);
    }
  }
}

// The languages db.json names for loading reach the modules' initialisation
// with the request; a language list the request gives itself stays.
TEST_F(ManagerInitTest, FinishInitHandsTheConfiguredLanguageListsToTheModules) {
  struct Case {
    const char* name;
    std::string processParam;
    std::string whileInit;
  };
  const Case cases[] = {
      {"from the configuration", "", "1049,1033"},
      {"the request's own", R"(,"lcidLoadWhileInit":"1058")", "1058"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    texts.clear();
    const std::string request = R"({"processParam":{"dbPath":")" + data_.string() + "\"" + c.processParam + "}}";
    ASSERT_EQ(Process(12100, request,
                      &DbJson(R"({"config":{"lcidLoadWhileInit":"1049,1033","lcidLoadAfterInitInBackground":"1036"}})")
                           .list()),
              0);
    ASSERT_EQ(texts[12203].size(), 1u);
    const Json::Value init = jsonFromStdString(texts[12203][0]);
    EXPECT_EQ(init["processParam"]["lcidLoadWhileInit"].asString(), c.whileInit);
    EXPECT_EQ(init["processParam"]["lcidLoadAfterInitInBackground"].asString(), "1036");
    ASSERT_EQ(Process(206, ""), 0);
  }
}

TEST_F(ManagerInitTest, FinishInitWarmsTheNameTablesAndMarksTheStoreReady) {
  // The name tables come only with the initialisation's containers, which
  // are released at its end: names found afterwards were read during it.
  common::resources::clearCaches();
  EXPECT_FALSE(common::resources::instance().ready());
  Archive({{"db.json", R"({"config":{}})"},
           {"TextFieldName.json",
            R"({"TextFieldName":{"25":"Surname at start"},)"
            R"("GraphicFieldName":{"201":"Portrait at start"}})"},
           {"LcidName.json", R"({"1049":"Language at start"})"}});
  ASSERT_EQ(Process(12100, R"({"processParam":{"dbPath":")" + data_.string() + R"("}})", &files.list()), 0);
  EXPECT_TRUE(common::resources::instance().ready());
  EXPECT_EQ(common::resources::instance().initialContainers.list().Count, 0u);
  EXPECT_EQ(getTextFieldName(25), "Surname at start");
  EXPECT_EQ(getGraphicFieldName(201), "Portrait at start");
  EXPECT_EQ(getLcidName(1049), "Language at start");
  common::resources::reset();
  EXPECT_FALSE(common::resources::instance().ready());
  common::resources::clearCaches();
}

// The initial containers are the caller's, lent for the call: a start-up
// that fails on them (a look-up table that is no object) lets them go too,
// or the next look-up of a data file would read the freed list.
TEST_F(ManagerInitTest, FinishInitLetsTheInitialContainersGoWhenItFails) {
  common::resources::clearCaches();
  Archive({{"db.json", R"({"config":{}})"}, {"IcaoConvert.json", "[1,2]"}});
  EXPECT_NE(Process(12100, R"({"processParam":{"dbPath":")" + data_.string() + R"("}})", &files.list()), 0);
  EXPECT_EQ(common::resources::instance().initialContainers.list().Count, 0u);
  common::resources::reset();
  common::resources::clearCaches();
}

TEST_F(ManagerInitTest, FinishInitClosesTheResourceArchiveAndReadsItFromDiskAfterwards) {
  // A small archive opened during start-up is held in memory (also one that
  // does not load); the end of the initialisation lets it go.
  std::filesystem::create_directories(work_);
  const std::filesystem::path archivePath = work_ / "archive.dat";
  { std::ofstream(archivePath, std::ios::binary) << "not a compound file"; }
  ole::StorageMultiTh& storage = ole::ProcessStorage();
  storage.close();
  storage.SetDiskMode(false);
  storage.init(archivePath.u16string());
  ASSERT_TRUE(storage.IsOpen());
  ASSERT_EQ(Process(12100, "{}"), 0);
  EXPECT_FALSE(storage.IsOpen());
  EXPECT_TRUE(storage.DiskMode());
  storage.SetDiskMode(false);
}

TEST_F(ManagerInitTest, EmptyRequestKeepsTheResourceUpdateResult) {
  for (int result : {4, 0}) {
    SCOPED_TRACE(result);
    initResult = result;
    texts.clear();
    EXPECT_EQ(Process(12100, "{}"), result);
    EXPECT_TRUE(texts[12518].empty());  // setInitialParams stops at "config is empty"
    EXPECT_TRUE(manager_->config().isNull());
  }
}

TEST_F(ManagerInitTest, ProcessParamDefaultsFromEnvironmentThenFile) {
  WriteFile("defaults.json", R"({"from":"file"})");
  struct Case {
    const char* env;  // null: unset
    bool file;
    const char* expected;  // compact text, "null" for none
  };
  const Case cases[] = {
      {R"({"from":"env"})", true, R"({"from":"env"})"},
      {"not json", true, R"({"from":"file"})"},
      {nullptr, true, R"({"from":"file"})"},
      {nullptr, false, "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env != nullptr ? c.env : "unset");
    if (c.env != nullptr) ::setenv("PROCESS_PARAM_DEFAULTS", c.env, 1); else ::unsetenv("PROCESS_PARAM_DEFAULTS");
    if (c.file) ::setenv("PROCESS_PARAM_DEFAULTS_FILE_PATH", Path("defaults.json").c_str(), 1);
    else ::unsetenv("PROCESS_PARAM_DEFAULTS_FILE_PATH");
    Process(12100, R"({"processParam":{}})");
    EXPECT_EQ(jsonToCompactString(manager_->processParamDefaults()), c.expected);
  }
}

TEST_F(ManagerInitTest, ReturnSystemInfoIsAProcessSettingReadByTheQuery) {
  for (bool on : {false, true}) {
    SCOPED_TRACE(on);
    Process(12100, std::string(R"({"systemInfo":{"returnSystemInfo":)") + (on ? "true" : "false") + "}}");
    EXPECT_EQ(SystemInfoReturnAllowed(), on);
    ASSERT_EQ(Process(12112, "{}"), 0);
    EXPECT_EQ(answer["TransactionInfo"].isMember("ComputerName") || answer["TransactionInfo"].isMember("SystemInfo"),
              on);
    EXPECT_TRUE(answer["TransactionInfo"].isMember("DateTime"));
  }
}

// The database file is db.dat of the application-data folder: it is
// downloaded only when asked, over https, and replaced only by a download
// with the SHA-256 digest the request gives.
TEST_F(ManagerInitTest, DatabaseFileDownloadsOnlyWhenAskedAndReplacesOnSuccess) {
  const std::string db = (appData_ / "db.dat").string();
  WriteFile(std::filesystem::relative(db, root_).string(), "old");
  // SHA-256 of "new" and of "other".
  const std::string newDigest = "11507a0e2f5e69d5dfa40a62a1bd7b6ee57e6bcd85c67c9b8431b36fff21c437";
  const std::string url = R"("url":"https://db.test/db.dat")";
  struct Case {
    const char* name;
    std::string request;
    std::string download;  // empty: the download fails
    int result;
    const char* content;
    size_t requests;
  };
  const Case cases[] = {
      {"existing file, no force", "{" + url + "}", "new", 0, "old", 0},
      {"forced, download fails", "{" + url + R"(,"forceReload":true,"sha256":")" + newDigest + "\"}", "", 4, "old", 1},
      {"forced, no digest", "{" + url + R"(,"forceReload":true})", "new", 4, "old", 0},
      {"forced, the digest differs", "{" + url + R"(,"forceReload":true,"sha256":")" + newDigest + "\"}", "other", 4,
       "old", 1},
      {"forced, downloaded", "{" + url + R"(,"forceReload":true,"sha256":")" + newDigest + "\"}", "new", 0, "new", 1},
      {"the file named as it is", R"({"dbPath":")" + db + R"(",)" + url + "}", "other", 0, "new", 0},
      {"its folder named", R"({"dbPath":")" + appData_.string() + R"(/",)" + url + "}", "other", 0, "new", 0},
      {"no url", R"({"forceReload":true})", "other", 0, "new", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    texts[12900].clear();
    download = c.download;
    EXPECT_EQ(Process(12116, c.request), c.result);
    EXPECT_EQ(tavrin_test::ReadBytes(db), c.content);
    EXPECT_EQ(texts[12900].size(), c.requests);
    for (const auto& entry : std::filesystem::directory_iterator(appData_))
      EXPECT_EQ(entry.path().filename().string().rfind("db.dat.", 0), std::string::npos) << "a partial file";
    EXPECT_EQ(WStrToUtf8(common::resources::instance().databaseFolder()), appData_.string());
  }
  // Without a text the folder is the application-data folder again.
  EXPECT_EQ(Process(12116, ""), 0);
  EXPECT_EQ(WStrToUtf8(common::resources::instance().databaseFolder()), appData_.string());
}

// A request names no file to write: another path for the database, a path
// into the library update folder, a link, a plain http address or a
// download whose digest differs are refused, and nothing is written.
TEST_F(ManagerInitTest, DatabaseUpdateRefusesWhatARequestMustNotChoose) {
  namespace fs = std::filesystem;
  const fs::path db = appData_ / "db.dat";
  WriteFile(fs::relative(db, root_).string(), "old");
  WriteFile("settings/config.json", "config");
  const fs::path updates = appData_ / "Orvessa (x64)" / "updates" / "bin";
  fs::create_directories(updates);
  fs::create_symlink(root_ / "settings" / "config.json", root_ / "link.dat");
  const std::string digest = "11507a0e2f5e69d5dfa40a62a1bd7b6ee57e6bcd85c67c9b8431b36fff21c437";  // "new"
  auto request = [&digest](const std::string& dbPath, const std::string& url) {
    Json::Value r;
    if (!dbPath.empty()) r["dbPath"] = dbPath;
    r["url"] = url;
    r["forceReload"] = true;
    r["sha256"] = digest;
    return jsonToCompactString(r);
  };
  const std::string https = "https://db.test/db.dat";
  struct Case {
    const char* what;
    std::string request;
    std::string download;
  } cases[] = {
      {"an absolute dbPath elsewhere", request((root_ / "settings" / "config.json").string(), https), "new"},
      {"a path into the update folder", request((updates / "libTavrinProbe.so").string(), https), "new"},
      {"a relative dbPath", request("db.dat", https), "new"},
      {"a climbing dbPath", request((appData_ / ".." / "db.dat").string(), https), "new"},
      {"a link", request((root_ / "link.dat").string(), https), "new"},
      {"a plain http address", request("", "http://db.test/db.dat"), "new"},
      {"a download whose digest differs", request("", https), "attacker's"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    download = c.download;
    EXPECT_EQ(Process(12116, c.request), 4);
    EXPECT_EQ(tavrin_test::ReadBytes(db), "old");
    EXPECT_EQ(tavrin_test::ReadBytes(root_ / "settings" / "config.json"), "config");
    EXPECT_TRUE(fs::is_empty(updates));
    EXPECT_FALSE(fs::exists(root_ / "db.dat"));
  }
  EXPECT_TRUE(fs::is_symlink(root_ / "link.dat"));
  // Only the last case reached the data-transfer module.
  EXPECT_EQ(Count(12900), 1u);
}

TEST_F(ManagerInitTest, InformationQueryCachesAndRefreshes) {
  ASSERT_EQ(Process(12112, "{}"), 0);  // first: waits
  EXPECT_EQ(answer["round"].asInt(), 1);
  EXPECT_EQ(answer["supported-scenarios"][0].asString(), "Mrz");
  EXPECT_TRUE(answer["TransactionInfo"].isMember("sessionLogFolder"));
  // Unchanged setting: the cached answer at once, a refresh queued.
  blockInfo = true;
  std::promise<void> gate;
  infoGate = gate.get_future().share();
  ASSERT_EQ(Process(12112, "{}"), 0);
  EXPECT_EQ(answer["round"].asInt(), 1);
  // While the refresh runs, a query answers from the cache and queues nothing.
  ASSERT_EQ(Process(12112, "{}"), 0);
  EXPECT_EQ(answer["round"].asInt(), 1);
  gate.set_value();
  Settle();
  blockInfo = false;
  EXPECT_EQ(Count(12215), 2u);
  // A changed setting waits for a fresh answer.
  SetSystemInfoReturnOverride(0);
  ASSERT_EQ(Process(12112, "{}"), 0);
  EXPECT_EQ(answer["round"].asInt(), 3);
  EXPECT_EQ(Count(12215), 3u);
  // Without an output pointer the query only refreshes.
  EXPECT_EQ(Process(12112, "{}", nullptr, false), 0);
  EXPECT_TRUE(answerText.empty());
  Settle();
  EXPECT_EQ(infoRounds, 4);
  // Initialisation drops the cache: the next query waits again.
  Process(12100, "{}");
  ASSERT_EQ(Process(12112, "{}"), 0);
  EXPECT_EQ(answer["round"].asInt(), 5);
}

// A query answered from the cache leaves its refresh running after the
// call; ending the worker (as the process's end does) waits for that
// refresh, and a later query makes a new worker.
TEST_F(ManagerInitTest, EndingTheInformationWorkerWaitsForItsRefresh) {
  ASSERT_EQ(Process(12112, "{}"), 0);
  blockInfo = true;
  std::promise<void> gate;
  infoGate = gate.get_future().share();
  ASSERT_EQ(Process(12112, "{}"), 0);
  EXPECT_EQ(answer["round"].asInt(), 1) << "answered from the cache";
  auto ended = std::async(std::launch::async, [this] { manager_->endInformationWorker(); });
  gate.set_value();
  ended.get();
  EXPECT_EQ(infoRounds, 2) << "the refresh ran to its end first";
  EXPECT_FALSE(manager_->informationRefreshRunning());
  blockInfo = false;
  SetSystemInfoReturnOverride(0);
  ASSERT_EQ(Process(12112, "{}"), 0);
  EXPECT_EQ(answer["round"].asInt(), 3);
}

TEST_F(ManagerInitTest, InformationQueryAnswersWhileAnImageRequestHoldsTheLock) {
  ASSERT_EQ(Process(12112, "{}"), 0);
  blockImage = true;
  auto image = std::async(std::launch::async, [this] {
    char* text = nullptr;
    TResultContainerList* out = nullptr;
    const std::string request = R"({"processParam":{"scenario":"Mrz","mrzStrings":""}})";
    uint8_t bits[4] = {};
    TResultContainer c{};
    c.result_type = 2;
    c.buffer = bits;
    c.buf_length = 4;
    TResultContainerList list{1, &c};
    return ModuleOrchestrator::Instance().Call(12104, &list, request.c_str(), &out, &text);
  });
  inImage.get_future().wait();
  char* text = nullptr;
  EXPECT_EQ(manager_->process(12112, nullptr, "{}", nullptr, &text), 0);
  ASSERT_NE(text, nullptr);
  // The cached answer (or the refresh it queued, when that was quicker).
  EXPECT_GE(jsonFromStdString(text)["round"].asInt(), 1);
  EXPECT_EQ(jsonFromStdString(text)["supported-scenarios"][0].asString(), "Mrz");
  release.set_value();
  release = std::promise<void>();
  image.get();
}

}  // namespace

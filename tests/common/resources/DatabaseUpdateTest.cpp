// Installing a downloaded db.dat, the database information answer and the
// reset of the database state.
#include "common/resources/DatabaseUpdate.h"

#include <gtest/gtest.h>

#include <json/json.h>

#include <filesystem>
#include <mutex>
#include <shared_mutex>

#include "common/LogCapture.h"
#include "common/resources/DatabaseCheck.h"
#include "common/resources/ResourceFixture.h"
#include "common/resources/ResourceLookup.h"
#include "common/resources/ResourceStore.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/rcl_holder.h"

namespace fs = std::filesystem;
namespace res = common::resources;
using tavrin_test::MakeCompound;
using tavrin_test::MakeZip;
using tavrin_test::OwnFolder;
using tavrin_test::ReadBytes;
using tavrin_test::WriteBytes;

namespace {

// The default core version is one the check accepts, so in most tests the database version alone
// decides the verdict.
std::string DbJson(const char* version, const char* core = "8.4.0") {
  return std::string(R"({"version": ")") + version + R"(", "compatibleCoreVersion": ")" + core + R"("})";
}

Json::Value Parse(const std::string& text) {
  Json::Value value;
  Json::Reader().parse(text, value);
  return value;
}

// The download waits in the "update" folder below the application data, and installing it moves it
// one level up over the installed file.
class DatabaseUpdateTest : public tavrin_test::ResourceFolders {
 protected:
  fs::path Download() const { return fs::path(appData_) / "update" / "db.dat"; }
  fs::path Installed() const { return fs::path(appData_) / "db.dat"; }
};

TEST_F(DatabaseUpdateTest, EmptyDownloadStaysWhereItIs) {
  OwnFolder(Download().parent_path());
  WriteBytes(Download(), "");
  WriteBytes(Installed(), "old");
  // Cleared so that a check run by updateDB would show: after a real installation the flag is set
  // again.
  res::instance().databaseChecked = false;
  common::dbupdate::updateDB();
  EXPECT_TRUE(fs::exists(Download()));
  EXPECT_EQ(ReadBytes(Installed()), "old");
  EXPECT_FALSE(res::instance().databaseChecked);
  common::dbupdate::updateDB();  // nothing downloaded at all: nothing happens
}

TEST_F(DatabaseUpdateTest, DownloadReplacesTheDatabaseWhichIsCheckedAgain) {
  // The installed database is a compound file, opened by a first look-up.
  WriteBytes(Installed(), MakeCompound(work_, {{"db.json", DbJson("147934")}}));
  // This look-up matters for what follows: it opens a reader on the old file and records a bad
  // verdict, as 147934 is one below the minimum. The update then has to get rid of both.
  res::checkDataBase();
  ASSERT_EQ(res::instance().databaseStatus(), "db.dat is incorrect");

  OwnFolder(Download().parent_path());
  // The bytes are kept in a string because the downloaded file is gone after the move, and the
  // installed one is compared with them.
  const std::string download = MakeCompound(work_, {{"db.json", DbJson("150000")}});
  WriteBytes(Download(), download);
  tavrin_test::LogCapture log;
  common::dbupdate::updateDB();
  EXPECT_EQ(log.count("move new db.dat to upper folder"), 1u);
  EXPECT_FALSE(fs::exists(Download()));
  EXPECT_EQ(ReadBytes(Installed()), download);
  // The reader of the old file was closed, so the check read the new one.
  EXPECT_TRUE(res::instance().databaseChecked);
  EXPECT_EQ(res::instance().databaseStatus(), "");
}

TEST_F(DatabaseUpdateTest, DownloadInAFolderOthersMayWriteIsRefused) {
  OwnFolder(Download().parent_path());
  WriteBytes(Download(), MakeZip(work_, {{"db.json", DbJson("150000")}}));
  WriteBytes(Installed(), "old");
  // The download itself is good, so the write permission of its folder is the one reason for
  // refusing it. The file stays where it is, the installed database is untouched and one log line
  // tells of it.
  fs::permissions(Download().parent_path(), fs::perms::others_write, fs::perm_options::add);
  tavrin_test::LogCapture log;
  common::dbupdate::updateDB();
  EXPECT_EQ(log.count("ignored"), 1u);
  EXPECT_TRUE(fs::exists(Download()));
  EXPECT_EQ(ReadBytes(Installed()), "old");
}

// Here write permission for the group is enough for a refusal. The archive does hold w.txt, so the
// result 2 comes from the folder's permissions and not from a missing entry.
TEST_F(DatabaseUpdateTest, ArchivesAreRefusedFromFoldersOthersMayWrite) {
  WriteBytes(data_ / "db.dat", MakeZip(work_, {{"w.txt", "writable"}}));
  fs::permissions(data_, fs::perms::group_write, fs::perm_options::add);
  common::container::RclHolder holder;
  EXPECT_EQ(res::getFile(nullptr, R"({"fileName": "w.txt"})", nullptr, holder), 2);
}

// Answers the document-type look-up as the recognition module would.
class FakeDocumentTypes : public moduleprocessgl::IProcessFunction {
 public:
  // Its being registered is what counts: process does nothing, yet the answers differ once the
  // module is gone.
  FakeDocumentTypes() : IProcessFunction({2510}) {}
  int process(int, const TResultContainerList*, const char*, TResultContainerList**, char**) override { return 0; }
};

class DatabaseInfoTest : public DatabaseUpdateTest {
 protected:
  void SetUp() override {
    DatabaseUpdateTest::SetUp();
    common::modularity::ModuleOrchestrator::Instance().RegisterModule<FakeDocumentTypes>();
  }
  void TearDown() override {
    common::modularity::ModuleOrchestrator::Instance().UnregisterModule<FakeDocumentTypes>();
    DatabaseUpdateTest::TearDown();
  }
  // The extra member tells two outcomes apart: it is missing from the result when the answer was
  // replaced as a whole, and still there when the answer was only added to or left alone.
  Json::Value Answer(const std::string& request) {
    Json::Value answer(Json::objectValue);
    answer["untouched"] = true;
    res::fillDatabaseInfo(Parse(request), answer);
    return answer;
  }
};

// A request without versions asks whether a download is needed at all. db.json is rewritten
// between the calls with no reset, so each answer has to come from the file as it is then.
TEST_F(DatabaseInfoTest, DownloadWhenTheDatabaseIsMissingOrOld) {
  EXPECT_EQ(Answer("{}"), Parse(R"({"downloadDbJson": true})"));
  WriteBytes(fs::path(appData_) / "db.json", DbJson("147934"));
  EXPECT_EQ(Answer("{}"), Parse(R"({"downloadDbJson": true})"));
  WriteBytes(fs::path(appData_) / "db.json", DbJson("147935"));
  EXPECT_EQ(Answer("{}"), Parse(R"({"downloadDbJson": false})"));
}

// Without the module even a missing database, or an offered version far above the minimum, leads
// to no download.
TEST_F(DatabaseInfoTest, WithoutTheRecognitionModuleNothingIsDownloaded) {
  common::modularity::ModuleOrchestrator::Instance().UnregisterModule<FakeDocumentTypes>();
  EXPECT_EQ(Answer("{}"), Parse(R"({"downloadDbJson": false})"));
  EXPECT_EQ(Answer(R"({"versions": [{"version": "200000", "compatibleCoreVersion": "8.4.0"}]})"),
            Parse(R"({"downloadDbJson": false})"));
}

// Both 300000 entries are passed over, one made for a newer core and one for an older, so the
// third wins with a lower number. The answer is then that entry itself, url included, without a
// downloadDbJson member.
TEST_F(DatabaseInfoTest, ChoosesTheNewestCompatibleVersion) {
  const std::string three = R"([{"version": "VERSION_A", "compatibleCoreVersion": "8.5.0"},
                                 {"version": "VERSION_B", "compatibleCoreVersion": "8.3.0"},
                                 {"version": "VERSION_C", "compatibleCoreVersion": "8.4.0", "url": "c"}])";
  // Works on a fresh copy of the list, since replacing uses the placeholders up. Each placeholder
  // is nine characters long, hence the 9.
  auto request = [&](const char* c) {
    std::string text = three;
    text.replace(text.find("VERSION_A"), 9, "300000");
    text.replace(text.find("VERSION_B"), 9, "300000");
    text.replace(text.find("VERSION_C"), 9, c);
    return R"({"versions": )" + text + "}";
  };
  const Json::Value third = Parse(R"({"version": "160000", "compatibleCoreVersion": "8.4.0", "url": "c"})");
  const Json::Value none = Parse(R"({"downloadDbJson": false})");

  // No current database counts as version 0.
  EXPECT_EQ(Answer(request("160000")), third);
  WriteBytes(fs::path(appData_) / "db.json", DbJson("150000"));
  EXPECT_EQ(Answer(request("160000")), third);
  EXPECT_EQ(Answer(request("150000")), none);  // not newer
  fs::remove(fs::path(appData_) / "db.json");
  EXPECT_EQ(Answer(request("147935")), Parse(R"({"version": "147935", "compatibleCoreVersion": "8.4.0", "url": "c"})"));
  EXPECT_EQ(Answer(request("147934")), none);  // below the minimum
  // No database is installed here, yet the answer is false, where a request with no "versions"
  // member would get true: an offered list is answered from the list alone. An entry that lacks
  // its core version is passed over.
  EXPECT_EQ(Answer(R"({"versions": []})"), none);
  EXPECT_EQ(Answer(R"({"versions": [{"version": "160000"}]})"), none);
}

// A list is put beside the members already in the answer, and content that is not an array becomes
// an empty list. A "docList" of false counts as not asked, so the usual download question is
// answered.
TEST_F(DatabaseInfoTest, DocumentList) {
  EXPECT_EQ(Answer(R"({"docList": true})"), Parse(R"({"untouched": true})"));  // no docList.dat
  WriteBytes(fs::path(appData_) / "docList.dat", MakeZip(work_, {{"docList.json", R"([{"id": 1}, {"id": 2}])"}}));
  EXPECT_EQ(Answer(R"({"docList": true})"), Parse(R"({"untouched": true, "docList": [{"id": 1}, {"id": 2}]})"));
  WriteBytes(fs::path(appData_) / "docList.dat", MakeZip(work_, {{"docList.json", R"({"id": 1})"}}));
  EXPECT_EQ(Answer(R"({"docList": true})"), Parse(R"({"untouched": true, "docList": []})"));
  EXPECT_EQ(Answer(R"({"docList": false})"), Parse(R"({"downloadDbJson": true})"));
}

// The move has to come before the question: with nothing installed the answer would be true, while
// the downloaded 150000 is above the minimum and makes it false.
TEST_F(DatabaseInfoTest, InstallsADownloadFirst) {
  OwnFolder(Download().parent_path());
  WriteBytes(Download(), MakeZip(work_, {{"db.json", DbJson("150000")}}));
  EXPECT_EQ(Answer("{}"), Parse(R"({"downloadDbJson": false})"));
  EXPECT_FALSE(fs::exists(Download()));
}

TEST(ResourceStoreReset, ForgetsTheDatabaseState) {
  auto& store = res::instance();
  store.databaseChecked = true;
  store.setDatabaseStatus("db.dat is absent");
  store.setDatabaseFolder(u"/somewhere");
  // Declared outside the block so that the buffer the container points to stays valid until the
  // end of the test, whether or not the store copies it.
  const std::string bytes = "x";
  {
    // The containers are changed under the exclusive lock. The block ends before the reset because
    // std::shared_mutex is not recursive, and a reset that locks it on this thread would hang.
    std::unique_lock<std::shared_mutex> lock(store.initialContainersMutex);
    TResultContainer c{};
    c.result_type = 64;
    c.buf_length = 1;
    c.buffer = reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data()));
    store.initialContainers.add(c);
  }
  res::reset();
  EXPECT_FALSE(store.databaseChecked);
  EXPECT_EQ(store.databaseStatus(), "");
  EXPECT_EQ(store.databaseFolder(), u"");
  EXPECT_EQ(store.initialContainers.list().Count, 0u);
}

}  // namespace

// The "TransactionInfo" description and TAVRIN_RETURN_SYSTEMINFO.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/files/FilePathCallback.h"
#include "common/resources/ResourceStore.h"
#include "common/system/SystemInfo.h"
#include "results/json/transaction_info.h"
#include "results/text_values.h"

namespace {

namespace fs = std::filesystem;

// "YYYY-MM-DDThh:mm:ss.mmmZ": digits everywhere but the separators.
bool IsTimestamp(const std::string& text) {
  // A 'd' in the shape stands for one digit and every other character for itself, 24 characters in
  // all.
  const std::string shape = "dddd-dd-ddTdd:dd:dd.dddZ";
  // Equal lengths are settled first, because the loop indexes both strings with the same i.
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i)
    if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != shape[i])
      return false;
  return true;
}

// Kept at namespace scope because DataPath is handed over as a plain function pointer and can
// carry no state of its own.
std::string folder;

// Turns a bare name such as "db.json" into a path below the folder of the running test. The buffer
// must hold kFilePathBufferSize bytes; snprintf cuts a longer path and still terminates it.
void DataPath(const char* name, char* buffer) {
  std::snprintf(buffer, kFilePathBufferSize, "%s/%s", folder.c_str(), name);
}

class TransactionInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("tavrin_txinfo_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    folder = dir_.string();
    SetFilePathFunction(&DataPath);
    common::resources::reset();  // no database state of an earlier test
    ::unsetenv("TAVRIN_RETURN_SYSTEMINFO");
  }
  void TearDown() override {
    ::unsetenv("TAVRIN_RETURN_SYSTEMINFO");
    // The callback is withdrawn and the store emptied before the folder goes, so nothing later
    // looks for files in a removed place.
    SetFilePathFunction(nullptr);
    common::resources::reset();
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(TransactionInfoTest, FullDescription) {
  // The temporary stream is destroyed at the end of the statement, so the file is flushed and
  // closed before the next line needs it.
  std::ofstream(dir_ / "db.json") << R"({"id":"DB1","version":"2.0","description":"Test"})";
  Json::Value root = BuildTransactionInfo("");
  const Json::Value& info = root["TransactionInfo"];
  EXPECT_TRUE(IsTimestamp(info["DateTime"].asString())) << info["DateTime"].asString();
  EXPECT_EQ(info["Version"].asString(), "8.4.0");
  EXPECT_EQ(info["SystemInfo"].asString(), GetOsVersionString());
  if (!GetComputerNameUtf8().empty()) {
    EXPECT_EQ(info["ComputerName"].asString(), GetComputerNameUtf8());
  }
  EXPECT_EQ(info["DocumentsDatabase"]["ID"].asString(), "DB1");
  // The file above names no export date, which has to read as an empty string.
  EXPECT_EQ(info["DocumentsDatabase"]["ExportDate"].asString(), "");
  // A non-empty argument takes the place of the operating system's version string.
  EXPECT_EQ(BuildTransactionInfo("custom")["TransactionInfo"]["SystemInfo"].asString(), "custom");
  EXPECT_EQ(root.size(), 1u);
}

// The database file keeps its description at its top level or under
// "documets_database": both give the description.
TEST_F(TransactionInfoTest, DatabaseDescriptionOfEitherLayout) {
  for (const char* text : {R"({"id":"DB1","version":"2.0","description":"Test"})",
                           R"({"documets_database":{"id":"DB1","version":"2.0","description":"Test"}})"}) {
    SCOPED_TRACE(text);
    // Both passes write the same db.json, so without this reset the second text could be answered
    // from what the first one left in the store.
    common::resources::reset();
    std::ofstream(dir_ / "db.json") << text;
    const Json::Value database = BuildTransactionInfo("")["TransactionInfo"]["DocumentsDatabase"];
    EXPECT_EQ(database["ID"].asString(), "DB1");
    EXPECT_EQ(database["Version"].asString(), "2.0");
    EXPECT_EQ(database["Description"].asString(), "Test");
  }
}

TEST_F(TransactionInfoTest, SystemInformationSwitch) {
  // The bytes appear in the expected TransactionID in exactly this order, 12 34 56 78 giving
  // "12345678"; no group is byte-swapped.
  const uint8_t id[16] = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0,
                          0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
  struct Case {
    const char* value;
    bool full;
  } cases[] = {{"0", false}, {"off", false}, {"", false}, {"TRUE", true}, {"1", true}, {"On", true}};
  for (const Case& c : cases) {
    ::setenv("TAVRIN_RETURN_SYSTEMINFO", c.value, 1);
    Json::Value info = BuildTransactionInfoWithId(id, "tag1", "", "")["TransactionInfo"];
    EXPECT_EQ(info.isMember("Version"), c.full) << c.value;
    // The user name needs both the switch and a name the system can supply, so an account without
    // one does not fail the test.
    EXPECT_EQ(info.isMember("UserName"), c.full && !GetUserNameUtf8().empty()) << c.value;
    EXPECT_TRUE(info.isMember("DateTime"));
    EXPECT_EQ(info["TransactionID"].asString(), "12345678-9abc-def0-0123-456789abcdef");
    EXPECT_EQ(info["Tag"].asString(), "tag1");
    EXPECT_FALSE(info.isMember("sessionLogFolder"));
  }
  ::setenv("TAVRIN_RETURN_SYSTEMINFO", "0", 1);
  Json::Value bare = BuildTransactionInfo("")["TransactionInfo"];
  // Comparing the whole member list also catches an extra member that slips through while the
  // switch is off.
  EXPECT_EQ(bare.getMemberNames(), std::vector<std::string>{"DateTime"});
  // No database description: the member is left out.
  ::unsetenv("TAVRIN_RETURN_SYSTEMINFO");
  EXPECT_FALSE(BuildTransactionInfo("")["TransactionInfo"].isMember("DocumentsDatabase"));
}

TEST(TextValuesTest, TrueValuesAndGuids) {
  for (const char16_t* yes : {u"1", u"on", u"ON", u"True"}) EXPECT_TRUE(isTrueValue(yes));
  // The match ignores case but does not trim: "true " with its trailing space is false, and so is
  // "yes".
  for (const char16_t* no : {u"", u"0", u"yes", u"true "}) EXPECT_FALSE(isTrueValue(no));
  const uint8_t zero[16] = {};
  EXPECT_EQ(guidToString(zero), "00000000-0000-0000-0000-000000000000");
}

}  // namespace

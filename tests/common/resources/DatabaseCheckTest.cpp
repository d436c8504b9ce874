// The database version check and the dotted-version comparison.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/ScratchFolder.h"
#include "common/resources/DatabaseCheck.h"
#include "common/files/FilePathCallback.h"
#include "common/resources/ResourceStore.h"

namespace fs = std::filesystem;

namespace {

fs::path g_folder;

void FromFolder(const char* name, char* answer) {
  (g_folder / name).string().copy(answer, kFilePathBufferSize - 1);
}

// Pieces are compared as numbers, so 8.4.0 is less than 8.10 although text order says otherwise.
// Only pieces present on both sides count: 8.4 is not less than 8.4.1, and an empty version is
// neither less nor greater than another.
TEST(IsVersionLess, PiecesCompareAsNumbers) {
  struct Case {
    const char* a;
    const char* b;
    bool less;
  } cases[] = {{"8.4.0", "8.10", true},  {"8.4.0", "8.4", false}, {"8.4", "8.4.1", false},
               {"8.4.0", "", false},     {"", "1.0", false},      {"8.4.0", "8.4.1", true},
               {"8.5.0", "8.4.9", false}, {"147935", "147936", true}, {"1..2", "1.3", true}};
  for (const auto& c : cases) EXPECT_EQ(isVersionLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

class DatabaseCheckTest : public tavrin_test::ScratchFolder {
 protected:
  // The scratch folder keeps the look-ups away from the real data folders.
  void SetUp() override {
    ScratchFolder::SetUp();
    // The process id in the name keeps test programs that run at the same time out of each other's
    // folder.
    g_folder = fs::temp_directory_path() / ("tavrin_db_" + std::to_string(::getpid()));
    fs::create_directories(g_folder);
    SetFilePathFunction(&FromFolder);
  }
  void TearDown() override {
    // The database is checked again by the next test of the process, as in
    // a fresh one.
    common::resources::instance().databaseChecked = false;
    common::resources::instance().setDatabaseStatus("");
    SetFilePathFunction(nullptr);
    fs::remove_all(g_folder);
    ScratchFolder::TearDown();
  }
  // Runs the check afresh on the given db.json, or on none when the argument is null. The flag has
  // to be cleared first because it marks the check as done for the whole process. The status is
  // not cleared: a good database must itself replace the verdict of the call before.
  std::string Check(const char* dbJson) {
    fs::remove(g_folder / "db.json");
    if (dbJson) std::ofstream(g_folder / "db.json") << dbJson;
    common::resources::instance().databaseChecked = false;
    common::resources::checkDataBase();
    EXPECT_TRUE(common::resources::instance().databaseChecked);
    return common::resources::instance().databaseStatus();
  }
};

// The rows sit on both sides of the limits. Version 147935 is the lowest accepted, and a
// compatible core version of 8.4.1 is already too high where 8.4.0 passes. A missing core version
// is accepted, a missing database version is not.
TEST_F(DatabaseCheckTest, Verdicts) {
  EXPECT_EQ(Check(nullptr), "db.dat is absent");
  EXPECT_EQ(Check(R"({"version": "147934", "compatibleCoreVersion": "8.4.0"})"), "db.dat is incorrect");
  EXPECT_EQ(Check(R"({"version": "147935", "compatibleCoreVersion": "8.4.1"})"), "db.dat is incorrect");
  EXPECT_EQ(Check(R"({"version": "147935", "compatibleCoreVersion": "8.4.0"})"), "");
  EXPECT_EQ(Check(R"({"version": "150000"})"), "");
  EXPECT_EQ(Check(R"({"compatibleCoreVersion": "8.0"})"), "db.dat is incorrect");
  // The description under "documets_database" is read as at the top level.
  EXPECT_EQ(Check(R"({"documets_database": {"version": "147935", "compatibleCoreVersion": "8.4.0"}})"), "");
  EXPECT_EQ(Check(R"({"documets_database": {"version": "147934", "compatibleCoreVersion": "8.4.0"}})"),
            "db.dat is incorrect");
}

}  // namespace

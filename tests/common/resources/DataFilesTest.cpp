// The configuration update applied to data-file texts, and JSON parsing.
#include <gtest/gtest.h>

#include <json/json.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <unistd.h>

#include "common/files/FilePathCallback.h"
#include "common/resources/DataFiles.h"
#include "common/resources/ResourceStore.h"

namespace {

// EXPECT is used because ASSERT macros return without a value and so do not compile in a function
// that returns one.
Json::Value Parse(const std::string& text) {
  Json::Value value;
  EXPECT_EQ(parseJsonBuffer(text.data(), text.size(), value), 0) << text;
  return value;
}

TEST(ConfigUpdate, RemovesPathsAndMergesMembers) {
  // A colon steps down one level, so "a:b" removes b and keeps the rest of a. A path that leads
  // nowhere, such as "x:missing", is passed over and x stays.
  Json::Value update = Parse(R"({"rules.json": {"remove": ["a:b", "x:missing", "gone"],
                                  "update": {"c": {"d": 5}, "n": {"k": 1}, "new": [1]}}})");
  std::string text = R"({"a": {"b": 1, "keep": 2}, "c": {"d": 1, "e": 2}, "n": 7, "gone": 0, "x": {}})";
  applyConfigUpdate("rules.json", text, update);
  Json::Value result = Parse(text);
  EXPECT_FALSE(result["a"].isMember("b"));
  EXPECT_EQ(result["a"]["keep"].asInt(), 2);
  EXPECT_EQ(result["c"]["d"].asInt(), 5);
  EXPECT_EQ(result["c"]["e"].asInt(), 2);
  EXPECT_EQ(result["n"]["k"].asInt(), 1);  // a number is replaced
  EXPECT_FALSE(result.isMember("gone"));
  EXPECT_TRUE(result["new"].isArray());
  EXPECT_EQ(text.find('\n'), std::string::npos);  // written compactly
}

// Merging goes member by member at each depth. The numbers offered for c and d.e meet objects and
// are dropped, while d.f, a number, gives way to the object offered for it.
TEST(ConfigUpdate, AScalarNeverReplacesAnObject) {
  Json::Value update = Parse(R"({"rules.json": {"update": {"c": 3, "d": {"e": 4, "f": {"g": 1}}}}})");
  std::string text = R"({"c": {"x": 1}, "d": {"e": {"keep": 1}, "f": 2}})";
  applyConfigUpdate("rules.json", text, update);
  EXPECT_EQ(Parse(text), Parse(R"({"c": {"x": 1}, "d": {"e": {"keep": 1}, "f": {"g": 1}}})"));
}

// A text is left as it was, byte for byte, when the update does not name its file, and also when
// it is named but does not parse as JSON.
TEST(ConfigUpdate, LeavesOtherFilesAndNonJsonAlone) {
  Json::Value update = Parse(R"({"rules.json": {"remove": ["a"]}})");
  std::string other = R"({"a": 1})";
  applyConfigUpdate("other.json", other, update);
  EXPECT_EQ(other, R"({"a": 1})");
  std::string plain = "not json at all";
  applyConfigUpdate("rules.json", plain, update);
  EXPECT_EQ(plain, "not json at all");
}

// 0 means parsed, 1 a failed parse, which includes a length of zero, and 2 a text of nothing but
// white space. The length is passed separately, so the text needs no terminator.
TEST(ParseJsonBuffer, ResultCodes) {
  Json::Value value;
  EXPECT_EQ(parseJsonBuffer("", 0, value), 1);
  EXPECT_EQ(parseJsonBuffer(" \n\t ", 4, value), 2);
  EXPECT_EQ(parseJsonBuffer("{\"a\":}", 6, value), 1);
  EXPECT_EQ(parseJsonBuffer("[1,2]", 5, value), 0);
  EXPECT_EQ(value.size(), 2u);
  // Nesting beyond the reader's limit is a failed parse, not an exception.
  const std::string deep = std::string(1100, '[') + std::string(1100, ']');
  EXPECT_EQ(parseJsonBuffer(deep.data(), deep.size(), value), 1);
}

}  // namespace

namespace {

// The file-path callback is a plain function without a context argument, so the folder and the
// read counter have to be globals.
std::string g_dbFolder;
int g_dbReads = 0;

// Counts the look-ups of db.json alone. std::string::copy writes no terminator, so the length
// stops one short of the buffer and the answer ends properly only in a buffer that was zeroed
// beforehand.
void CountingFolder(const char* name, char* answer) {
  if (std::string(name) == "db.json") ++g_dbReads;
  (g_dbFolder + "/" + name).copy(answer, kFilePathBufferSize - 1);
}

// The description's members at the top level of the file or under
// "documets_database" (which wins where both have one); a file that is no
// object, or lacks the member, gives none.
TEST(DocumentsDatabaseInfo, MembersOfEitherLayout) {
  // The two expectations vary apart: an empty "documets_database" object counts as a description
  // although it has no version. The choice between the layouts is made per member, so a nested
  // object with only an id still lets the version come from the top level.
  struct Case {
    const char* file;
    const char* version;  // null: no member
    bool described;
  } cases[] = {
      {R"({"version": "7", "id": "A"})", "7", true},
      {R"({"documets_database": {"version": "7", "id": "A"}})", "7", true},
      {R"({"documets_database": {"id": "A"}, "version": "7"})", "7", true},
      {R"({"documets_database": {"version": "8"}, "version": "7"})", "8", true},
      {R"({"documets_database": {}})", nullptr, true},
      {R"({"other": 1})", nullptr, false},
      {R"([{"version": "7"}])", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Json::Value root;
    ASSERT_EQ(parseJsonBuffer(c.file, std::strlen(c.file), root), 0);
    const Json::Value& version = dbJsonMember(root, "version");
    EXPECT_EQ(version.isNull(), c.version == nullptr);
    if (c.version != nullptr) EXPECT_EQ(version.asString(), c.version);
    EXPECT_EQ(hasDocumentsDatabaseDescription(root), c.described);
  }
  // Through the file readers.
  char folder[] = "/tmp/tavrin_db_XXXXXX";
  // mkdtemp writes the unique name over the X's, which is why the template is a local array and
  // not a pointer to a literal.
  ASSERT_NE(mkdtemp(folder), nullptr);
  g_dbFolder = folder;
  SetFilePathFunction(&CountingFolder);
  for (const char* text : {R"({"version": "7", "compatibleCoreVersion": "6.1"})",
                           R"({"documets_database": {"version": "7", "compatibleCoreVersion": "6.1"}})"}) {
    SCOPED_TRACE(text);
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // readers run. Opening it truncates the file, which lets the second layout replace the first.
    std::ofstream(g_dbFolder + "/db.json") << text;
    std::string version, core;
    EXPECT_EQ(readDbVersions(version, core), 0);
    EXPECT_EQ(version, "7");
    EXPECT_EQ(core, "6.1");
    EXPECT_EQ(getDbJsonValue("version"), "7");
  }
  // The file has to go first, since rmdir removes only an empty folder.
  std::remove((g_dbFolder + "/db.json").c_str());
  SetFilePathFunction(nullptr);
  ::rmdir(folder);
  // The reads ran the database check once: the next test checks afresh.
  common::resources::instance().databaseChecked = false;
  common::resources::instance().setDatabaseStatus("");
}

TEST(DocumentsDatabaseInfo, ReadOnceUntilReset) {
  char folder[] = "/tmp/tavrin_db_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  g_dbFolder = folder;
  std::ofstream(g_dbFolder + "/db.json") << R"({"version": "7", "compatibleCoreVersion": "6.1"})";
  SetFilePathFunction(&CountingFolder);
  // Passing true drops the kept information and answers null. It comes before the counter is
  // zeroed, so nothing kept by an earlier test can stand in for the read counted below.
  getDocumentsDatabaseInfo(true);
  g_dbReads = 0;
  const Json::Value first = getDocumentsDatabaseInfo(false);
  // The file has its members at the top level; the answer carries them under "documets_database"
  // all the same.
  EXPECT_EQ(first["documets_database"]["version"].asString(), "7");
  EXPECT_GT(g_dbReads, 0);
  // The folder holds no database: its check reports a problem, and then the
  // information is withheld.
  auto& store = common::resources::instance();
  EXPECT_FALSE(store.databaseStatus().empty());
  EXPECT_TRUE(getDocumentsDatabaseInfo(false).isNull());
  // Clearing the status lifts the withholding, so the next call can show that the version 7 read
  // earlier was kept although the file now says 8.
  store.setDatabaseStatus("");
  std::ofstream(g_dbFolder + "/db.json") << R"({"version": "8"})";
  EXPECT_EQ(getDocumentsDatabaseInfo(false)["documets_database"]["version"].asString(), "7");  // kept
  EXPECT_TRUE(getDocumentsDatabaseInfo(true).isNull());
  EXPECT_EQ(getDocumentsDatabaseInfo(false)["documets_database"]["version"].asString(), "8");
  store.setDatabaseStatus("");
  std::ofstream(g_dbFolder + "/db.json") << R"({"version": "7", "compatibleCoreVersion": "6.1"})";
  std::string version, core;
  // The information kept at this point came from the version 8 file, which had no core version.
  // Getting 6.1 shows that readDbVersions goes to the file and not to the kept copy.
  EXPECT_EQ(readDbVersions(version, core), 0);
  EXPECT_EQ(core, "6.1");
  EXPECT_EQ(getDbJsonValue("missing"), "");
  std::remove((g_dbFolder + "/db.json").c_str());
  // With db.json gone the result is 1, where a successful read gives 0.
  EXPECT_EQ(readDbVersions(version, core), 1);
  // Drops the kept information, which would otherwise outlive this test in the process.
  getDocumentsDatabaseInfo(true);
  SetFilePathFunction(nullptr);
  ::rmdir(folder);
}

}  // namespace

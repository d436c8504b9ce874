// The fingerprint commands with a stand-in fingerprint library: the order of
// the module commands, the answers of every failure, the merging of repeated
// scans and comparisons into one stored container, the library's path rule,
// and the library gone from the process after every command.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "common/LogCapture.h"
#include "results/records/database_check_records.h"

namespace {

std::vector<uint32_t> g_delivered;
// What the host was handed last: the fingers of a scan, the checks of a
// comparison.
uint32_t g_lastFingers = 0;
int32_t g_lastChecks = 0;
void OnResult(const TResultContainer* c, int32_t*, int32_t*) {
  g_delivered.push_back(c->result_type);
  if (c->result_type == 38 && c->buffer) g_lastFingers = reinterpret_cast<const TDocGraphicsInfo*>(c->buffer)->nFields;
  if (c->result_type == 39 && c->buffer)
    g_lastChecks = reinterpret_cast<const TAuthenticityCheckList*>(c->buffer)->Count;
}

class FingerprintCommandsTest : public apitest::ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    journal = Path("journal.txt");
    Save("TAVRIN_FINGERPRINT_JOURNAL", journal);
    g_delivered.clear();
    lumtar40::State().resultCallback = &OnResult;
    object->SetCurrentPage(0);
  }
  void TearDown() override {
    lumtar40::State().resultCallback = nullptr;
    ApiTest::TearDown();
  }

  // Runs a command with P = {"dllPath": <library>, <key>: <params>}.
  int32_t RunWith(int32_t command, const std::string& key, const std::string& params,
                  const std::string& library = TAVRIN_FINGERPRINT_LIBRARY) {
    const std::string p = "{\"dllPath\": \"" + library + "\", \"" + key + "\": " + params + "}";
    const int32_t answer = Run(command, reinterpret_cast<intptr_t>(p.c_str()));
    EXPECT_FALSE(LibraryMapped()) << command;
    return answer;
  }
  // The module commands the library received, one line each, then forgotten.
  std::vector<std::string> Journal() {
    std::vector<std::string> lines;
    std::ifstream in(journal);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("206", 0) != 0) lines.push_back(line);
    std::ofstream(journal, std::ios::trunc);
    return lines;
  }
  static bool LibraryMapped() {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find("libTavrinFingerprintStandIn") != std::string::npos;
  }
  const TDocGraphicsInfo* StoredFingerprints() {
    return static_cast<const TDocGraphicsInfo*>(object->FindResultBuffer(38));
  }

  std::string journal;
};

TEST_F(FingerprintCommandsTest, WithoutALibraryPathNothingIsLoaded) {
  tavrin_test::LogCapture log;
  for (const char* p : {R"({"scanParams": {}})", "not json", R"({"dllPath": 5})"})
    EXPECT_EQ(Run(119, reinterpret_cast<intptr_t>(p)), 12) << p;
  EXPECT_EQ(Run(119), 12);
  EXPECT_EQ(log.count("Missing dllPath in parameters json"), 4u);
  EXPECT_TRUE(Journal().empty());
  EXPECT_FALSE(LibraryMapped());
}

TEST_F(FingerprintCommandsTest, OnlyAnAbsolutePathInATrustedFolderIsLoaded) {
  const std::string library = TAVRIN_FINGERPRINT_LIBRARY;
  const std::string folder = library.substr(0, library.rfind('/'));
  const std::string name = library.substr(library.rfind('/') + 1);
  const std::vector<std::string> refused = {
      name,                                            // relative
      folder + "/../" + folder.substr(folder.rfind('/') + 1) + "/" + name,  // with ".."
      folder + "/libNoSuchFingerprints.so",            // missing
  };
  for (const std::string& path : refused) {
    tavrin_test::LogCapture log;
    EXPECT_EQ(RunWith(119, "scanParams", "{}", path), 26) << path;
    EXPECT_EQ(log.count("Could not initialize from DLL at " + path), 1u) << path;
  }
  EXPECT_TRUE(Journal().empty());
}

TEST_F(FingerprintCommandsTest, AScanConnectsScansAndDisconnects) {
  EXPECT_EQ(RunWith(119, "scanParams", "{}"), 0);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"2901", "2902", "2904"}));
  ASSERT_EQ(object->CountResultsOfType(38), 1u);
  EXPECT_EQ(object->FindResultByTypeAndIndex(38, 0)->list_idx, 255u);
  ASSERT_NE(StoredFingerprints(), nullptr);
  EXPECT_EQ(StoredFingerprints()->nFields, 2u);
  EXPECT_STREQ(StoredFingerprints()->pArrayFields[0].FieldName, "finger 1");
  EXPECT_EQ(g_delivered, std::vector<uint32_t>{38});
}

TEST_F(FingerprintCommandsTest, ASecondScanMergesIntoTheStoredContainer) {
  EXPECT_EQ(RunWith(119, "scanParams", R"({"fields": 2, "first": 1})"), 0);
  EXPECT_EQ(RunWith(119, "scanParams", R"({"fields": 1, "first": 5})"), 0);
  ASSERT_EQ(object->CountResultsOfType(38), 1u);
  ASSERT_NE(StoredFingerprints(), nullptr);
  EXPECT_EQ(StoredFingerprints()->nFields, 3u);
  EXPECT_EQ(g_delivered, (std::vector<uint32_t>{38, 38}));
}

// The library may answer a later scan or comparison for no page or for
// another page: it still joins the one stored result, and the host is
// handed that result.
TEST_F(FingerprintCommandsTest, LaterAnswersOfAnyPageJoinTheStoredResult) {
  struct Case {
    const char* name;
    int firstPage, page;
    // The current page while the first answers come (-1: before any page),
    // then while the later ones come.
    int firstCurrentPage, laterCurrentPage;
  };
  const int current = object->CurrentPage();
  for (const Case& c : {Case{"no page", 0, -1, current, current}, Case{"another page", 0, 3, current, current},
                        Case{"no page, kept before any page", -1, -1, -1, 0}}) {
    SCOPED_TRACE(c.name);
    for (uint32_t type : {38u, 39u, 103u}) object->RemoveResultsOfType(type);
    const std::string firstPage = std::to_string(c.firstPage), page = std::to_string(c.page);
    object->SetCurrentPage(c.firstCurrentPage);
    EXPECT_EQ(RunWith(119, "scanParams", R"({"fields": 2, "first": 1, "page": )" + firstPage + "}"), 0);
    object->SetCurrentPage(c.laterCurrentPage);
    EXPECT_EQ(RunWith(119, "scanParams", R"({"fields": 1, "first": 5, "page": )" + page + "}"), 0);
    ASSERT_EQ(object->CountResultsOfType(38), 1u);
    ASSERT_NE(StoredFingerprints(), nullptr);
    EXPECT_EQ(StoredFingerprints()->nFields, 3u);
    EXPECT_EQ(g_lastFingers, 3u);

    TResultContainer chip = apitest::GraphicsResult(103, 0);
    chip.result_type = 103;
    object->AddResult(&chip, false);
    apitest::Release(chip);
    object->SetCurrentPage(c.firstCurrentPage);
    EXPECT_EQ(RunWith(120, "comparisonParams", R"({"check": 4096, "page": )" + firstPage + "}"), 0);
    object->SetCurrentPage(c.laterCurrentPage);
    EXPECT_EQ(RunWith(120, "comparisonParams", R"({"check": 8192, "page": )" + page + "}"), 0);
    Journal();
    ASSERT_EQ(object->CountResultsOfType(39), 1u);
    const auto* checks = static_cast<const TAuthenticityCheckList*>(object->FindResultBuffer(39));
    ASSERT_NE(checks, nullptr);
    ASSERT_EQ(checks->Count, 2);
    EXPECT_EQ(checks->List[0]->Type, 0x1000);
    EXPECT_EQ(checks->List[1]->Type, 0x2000);
    EXPECT_EQ(g_lastChecks, 2);
  }
  object->SetCurrentPage(current);
}

TEST_F(FingerprintCommandsTest, ScanFailures) {
  struct Case {
    const char* script;
    int32_t answer;
    std::vector<std::string> commands;
  };
  const std::vector<Case> cases = {
      {R"({"fail": [2901]})", 53, {"2901"}},
      {R"({"fail": [2902]})", 60, {"2901", "2902", "2904"}},
      {R"({"noOutput": [2902]})", 60, {"2901", "2902", "2904"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunWith(119, "scanParams", c.script), c.answer) << c.script;
    EXPECT_EQ(Journal(), c.commands) << c.script;
    EXPECT_EQ(object->CountResultsOfType(38), 0u) << c.script;
  }
  EXPECT_TRUE(g_delivered.empty());
}

TEST_F(FingerprintCommandsTest, CompareNeedsTwoFingerprintContainers) {
  tavrin_test::LogCapture log;
  EXPECT_EQ(RunWith(120, "comparisonParams", "{}"), 64);
  EXPECT_EQ(log.count("Too few fingerprint containers (0)"), 1u);
  EXPECT_EQ(RunWith(119, "scanParams", "{}"), 0);
  Journal();
  EXPECT_EQ(RunWith(120, "comparisonParams", "{}"), 64);
  EXPECT_EQ(log.count("Too few fingerprint containers (1)"), 1u);
  EXPECT_TRUE(Journal().empty());
}

TEST_F(FingerprintCommandsTest, CompareMergesIntoOneStoredComparison) {
  EXPECT_EQ(RunWith(119, "scanParams", "{}"), 0);
  TResultContainer chip = apitest::GraphicsResult(103, 0);
  chip.result_type = 103;
  object->AddResult(&chip, false);
  apitest::Release(chip);
  Journal();
  g_delivered.clear();
  EXPECT_EQ(RunWith(120, "comparisonParams", "{}"), 0);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"2901", "2903 103,38", "2904"}));
  EXPECT_EQ(RunWith(120, "comparisonParams", "{}"), 0);
  Journal();
  ASSERT_EQ(object->CountResultsOfType(39), 1u);
  EXPECT_EQ(object->FindResultByTypeAndIndex(39, 0)->list_idx, 255u);
  const auto* checks = static_cast<const TAuthenticityCheckList*>(object->FindResultBuffer(39));
  ASSERT_NE(checks, nullptr);
  ASSERT_EQ(checks->Count, 1);
  EXPECT_EQ(checks->List[0]->Type, 0x1000);
  EXPECT_EQ(g_delivered, (std::vector<uint32_t>{39, 39}));
  // A failing comparison disconnects and answers 12.
  EXPECT_EQ(RunWith(120, "comparisonParams", R"({"fail": [2903]})"), 12);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"2901", "2903 103,38", "2904"}));
  EXPECT_EQ(RunWith(120, "comparisonParams", R"({"fail": [2901]})"), 53);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"2901"}));
}

TEST_F(FingerprintCommandsTest, SearchSendsOnlyTheSearch) {
  tavrin_test::LogCapture log;
  EXPECT_EQ(RunWith(122, "searchParams", "{}"), 64);
  EXPECT_EQ(log.count("No fingerprint containers"), 1u);
  EXPECT_EQ(RunWith(119, "scanParams", "{}"), 0);
  Journal();
  g_delivered.clear();
  EXPECT_EQ(RunWith(122, "searchParams", "{}"), 0);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"2905 38"}));
  ASSERT_EQ(object->CountResultsOfType(41), 1u);
  const auto* found = static_cast<const TDatabaseCheckResult*>(object->FindResultBuffer(41));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->recordsCount, 1u);
  EXPECT_STREQ(found->recordsJson, "[{\"id\":1}]");
  EXPECT_EQ(g_delivered, std::vector<uint32_t>{41});
  // No match: logged, still 0; a failure: 12.
  EXPECT_EQ(RunWith(122, "searchParams", R"({"noMatch": true})"), 0);
  EXPECT_EQ(log.count("no container of the required type is found"), 1u);
  EXPECT_EQ(RunWith(122, "searchParams", R"({"fail": [2905]})"), 12);
  EXPECT_EQ(RunWith(122, "searchParams", R"({"noOutput": [2905]})"), 12);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"2905 38", "2905 38", "2905 38"}));
}

}  // namespace

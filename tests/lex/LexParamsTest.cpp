// Processing parameters and analysis depth of the lexical module.
#include <optional>

#include "LexFixture.h"
#include "common/AllowedRequestFolder.h"
#include "common/resources/ResourceStore.h"
#include "common/text/UtfConvert.h"
#include "common/threads/RequestScope.h"
#include "lex/LexParams.h"
#include "procmgr/ProcessParams.h"

namespace {

// Drives the lexical module's parameter intake through tables of inputs and expected results:
// analysis depth bits, JSON processing parameters, the extended stop list, the database folder and
// the measurement system of locales. Most tests hand a LexDataMT to one Lex call and compare its
// fields afterwards. The database folder lives in a process-wide store instead, so the tests that
// change it save the old value first and put it back at the end.
class LexParams : public lextest::LexFixture {};

TEST_F(LexParams, AnalysisDepthBits) {
  struct Case {
    int32_t depth;
    int32_t comparisonMode, stopList, digitRule, cyrillic, national, russianMrz, authority;
    // Separate from stopList: depth 0x200 sets this flag while the stop list check itself stays at
    // 1.
    bool stopListOff;
  };
  // The low bits and 0x100 choose the comparison mode together: 0 and 3 give 2, 1 gives 1, and
  // 0x101 gives 0. The bits of 0x0C and 0x10 turn off switches that are otherwise 1, while those
  // of 0xE0 turn on switches that are otherwise 0.
  const Case cases[] = {
      {0, 2, 1, 1, 1, 0, 0, 0, false},     {1, 1, 1, 1, 1, 0, 0, 0, false},
      {3, 2, 1, 1, 1, 0, 0, 0, false},     {0x101, 0, 1, 1, 1, 0, 0, 0, false},
      {0x0C, 2, 0, 0, 1, 0, 0, 0, false},  {0x10, 2, 1, 1, 0, 0, 0, 0, false},
      {0xE0, 2, 1, 1, 1, 1, 1, 1, false},  {0x200, 2, 1, 1, 1, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    // Fresh data for each row, because a switch set by one depth would survive the next call and
    // spoil the following row.
    LexDataMT data;
    Lex::setAnalysisDepth(data, c.depth);
    EXPECT_EQ(data.comparisonMode, c.comparisonMode) << c.depth;
    EXPECT_EQ(data.stopListCheckEnabled, c.stopList) << c.depth;
    EXPECT_EQ(data.digitRuleEnabled, c.digitRule) << c.depth;
    EXPECT_EQ(data.cyrillicConversion, c.cyrillic) << c.depth;
    EXPECT_EQ(data.nationalFieldsLcid, c.national) << c.depth;
    EXPECT_EQ(data.russianMrzFromFields, c.russianMrz) << c.depth;
    EXPECT_EQ(data.russianAuthorityExceptions, c.authority) << c.depth;
    EXPECT_EQ(data.flagExtendedStopListOff, c.stopListOff) << c.depth;
    // The mirror fields must follow their switches, so they are compared with the same expected
    // columns.
    EXPECT_EQ(data.stopListCheckMirror, c.stopList);
    EXPECT_EQ(data.digitRuleMirror, c.digitRule);
    EXPECT_EQ(data.russianAuthorityMirror, c.authority);
  }
  LexDataMT data;
  // 0x10 takes cyrillicConversion to 0. The second depth has that bit clear, yet the value stays 0
  // instead of returning to 1, and 0x20 adds its own switch on top.
  Lex::setAnalysisDepth(data, 0x10);
  Lex::setAnalysisDepth(data, 0x20);
  EXPECT_EQ(data.cyrillicConversion, 0) << "a clear bit keeps the switch";
  EXPECT_EQ(data.nationalFieldsLcid, 1);
}

TEST_F(LexParams, ParametersOfARequest) {
  struct Case {
    const char* json;
    int32_t convertCase;
    bool transliterate;
    bool russianLcid;
    std::string dateFormat;
  };
  // Unusable values fall back to the default: convertCase 7 gives 0, and the string "no" leaves
  // returnTransliteratedFields true. Members nested under processParam are read like top-level
  // ones.
  const Case cases[] = {
      {R"({"convertCase": 7})", 0, true, false, ""},
      {R"({"convertCase": 3, "dateFormat": "dd.mm.yyyy"})", 3, true, false, "dd.mm.yyyy"},
      {R"({"returnTransliteratedFields": false, "generateRussianDataSpecificLcid": true})", 0, false, true, ""},
      {R"({"processParam": {"convertCase": 2, "returnTransliteratedFields": "no"}})", 2, true, false, ""},
      // A text that does not parse gives the defaults, not the members read
      // before the error.
      {R"({"convertCase": 3, "dateFormat": "dd.mm.yyyy" "x": 1})", 0, true, false, ""},
  };
  for (const Case& c : cases) {
    LexDataMT data;
    // A leftover value, so that an expected empty format proves the call resets the field when the
    // JSON has no dateFormat or does not parse.
    data.dateFormat = "yyyy";
    Lex::Lex_SetProcParams(data, c.json);
    EXPECT_EQ(data.convertCase, c.convertCase) << c.json;
    EXPECT_EQ(data.returnTransliteratedFields, c.transliterate) << c.json;
    EXPECT_EQ(data.generateRussianDataSpecificLcid, c.russianLcid) << c.json;
    EXPECT_EQ(data.dateFormat, c.dateFormat) << c.json;
  }
  LexDataMT data;
  // The depth 257 is 0x101, so comparisonMode 0 shows that this parameter goes through the same
  // bit rules as setAnalysisDepth.
  Lex::Lex_SetProcParams(data, R"({"lexAnalysisDepth": 257, "shiftExpiryDate": 6, "minimalHolderAge": 18,
      "splitNames": true, "selectLongestNames": false, "strictDLCategoryExpiry": false, "measureSystem": 1})");
  EXPECT_EQ(data.comparisonMode, 0);
  EXPECT_EQ(data.shiftExpiryDate, 6);
  EXPECT_EQ(data.minimalHolderAge, 18);
  EXPECT_TRUE(data.splitNames);
  EXPECT_FALSE(data.selectLongestNames);
  EXPECT_FALSE(data.strictDLCategoryExpiry);
  EXPECT_EQ(data.measureSystem, 1);
}

TEST_F(LexParams, ExtendedStopList) {
  struct Case {
    const char* list;
    size_t keys;
    std::vector<LexStopListEntry> all;  // the entries under "ALL"
  };
  // Text is trimmed and runs of spaces collapse to one. An empty object adds no entry, and a key
  // left without entries is not stored: DEU and FRA vanish in the first row, leaving one key.
  const Case cases[] = {
      // "8x" reads as 8, which is taken.
      {R"({"ALL": [{"8": " SPECIMEN  TEXT ", "8x": "other"}, {}], "DEU": [{}], "FRA": "x"})", 1,
       {{{8, u"SPECIMEN TEXT"}}}},
      {R"([1, 2])", 0, {}},
      {R"(not json)", 0, {}},
      // A number is the value's decimal text: the entry keeps both pairs.
      {R"({"ALL": [5, {"9": 3}]})", 1, {{{9, u"3"}}}},
      {R"({"ALL": [{"2": 123456789, "8": "SMITH"}]})", 1, {{{2, u"123456789"}, {8, u"SMITH"}}}},
      // A value that has no text drops its element whole, never narrows it.
      {R"({"ALL": [{"2": 1.5, "8": "SMITH"}, {"2": null, "8": "SMITH"}, {"2": ["1"], "8": "SMITH"}]})", 0, {}},
  };
  for (const Case& c : cases) {
    LexDataMT data;
    Lex::parseProcessParamsStopList(c.list, data);
    EXPECT_EQ(data.processParamsStopList.size(), c.keys) << c.list;
    const auto all = data.processParamsStopList.find("ALL");
    // A missing "ALL" compares as an empty list here; the key count checked above tells the two
    // apart.
    EXPECT_EQ(all == data.processParamsStopList.end() ? std::vector<LexStopListEntry>{} : all->second, c.all)
        << c.list;
  }
}

// The database folder is process-wide: only an existing absolute folder
// replaces it.
TEST_F(LexParams, DatabaseFolderMustBeAnExistingAbsoluteFolder) {
  auto& store = common::resources::instance();
  const std::u16string before = store.databaseFolder();
  std::filesystem::create_directories(root_ / "db");
  const std::string good = (root_ / "db").string();
  // A relative name is refused even though a "db" folder exists under root_, as is an absolute
  // path that does not exist.
  const std::string cases[] = {"db", (root_ / "missing").string(), "../etc"};
  for (const std::string& path : cases) {
    LexDataMT data;
    Lex::Lex_SetProcParams(data, R"({"dbPath": ")" + path + R"("})");
    EXPECT_EQ(store.databaseFolder(), before) << path;
  }
  LexDataMT data;
  Lex::Lex_SetProcParams(data, R"({"dbPath": ")" + good + R"("})");
  EXPECT_EQ(store.databaseFolder(), std::u16string(good.begin(), good.end()));
  store.setDatabaseFolder(before);
}

// A host's custom request names a database folder only inside the folders
// the host allows: there its dbPath sets the process-wide folder (resolved),
// elsewhere, with "..", or through a link out of the allowed folder it leaves
// the folder as it was; the host's own parameters set each of them.
TEST_F(LexParams, ACustomRequestNamesADatabaseFolderOnlyInsideTheAllowedFolders) {
  namespace fs = std::filesystem;
  auto& store = common::resources::instance();
  const std::u16string before = store.databaseFolder();
  const tavrin_test::AllowedRequestFolder allowed((root_ / "allowed").string());
  fs::create_directories(root_ / "allowed" / "db");
  fs::create_directories(root_ / "outside" / "db");
  // Makes allowed/away/db look as if it lay inside the allowed folder while it resolves to
  // outside/db.
  fs::create_directory_symlink(root_ / "outside", root_ / "allowed" / "away");
  const auto wide = [](const fs::path& p) { return Utf8ToWStr(p.string()); };
  struct Case {
    fs::path given;
    bool request;
    // Folder expected after the call; the value of before means the path was refused. A request
    // stores the resolved path, so "allowed/./db" loses its dot, whereas the host's own call keeps
    // the path through the link as given.
    std::u16string folder;
  } cases[] = {
      {root_ / "allowed" / "db", true, wide(root_ / "allowed" / "db")},
      {root_ / "allowed" / "." / "db", true, wide(root_ / "allowed" / "db")},
      {root_ / "outside" / "db", true, before},
      {root_ / "allowed" / ".." / "outside" / "db", true, before},
      {root_ / "allowed" / "away" / "db", true, before},
      {root_ / "allowed" / "db", false, wide(root_ / "allowed" / "db")},
      {root_ / "outside" / "db", false, wide(root_ / "outside" / "db")},
      {root_ / "allowed" / "away" / "db", false, wide(root_ / "allowed" / "away" / "db")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given.string() + (c.request ? ", within a custom request" : ", the host's call"));
    // Starts each row from the old folder, otherwise a refused path would show the folder accepted
    // by an earlier row.
    store.setDatabaseFolder(before);
    LexDataMT data;
    {
      // The optional opens the scope just for request rows, yet keeps it alive until the block
      // ends, so it covers the Lex call.
      std::optional<common::threads::RequestScope> scope;
      if (c.request) scope.emplace();
      Lex::Lex_SetProcParams(data, R"({"dbPath": ")" + c.given.string() + R"(", "splitNames": true})");
    }
    EXPECT_EQ(store.databaseFolder(), c.folder);
    // A refused dbPath must not stop the remaining members from being read.
    EXPECT_TRUE(data.splitNames) << "the other parameters are taken";
  }
  store.setDatabaseFolder(before);
}

// CLDR's measurementData: the U.S. use their own system, Germany the metric
// one.
TEST_F(LexParams, MeasurementSystemOfLocales) {
  const std::pair<const char*, int32_t> cases[] = {{"en_US.UTF-8", 1}, {"de_DE.UTF-8", 0}};
  bool any = false;
  for (const auto& [name, expected] : cases) {
    const int32_t system = LocaleMeasurementSystem(name);
    // A negative result marks a locale that is not installed, so it is passed over rather than
    // failed.
    if (system < 0) continue;
    any = true;
    EXPECT_EQ(system, expected) << name;
  }
  // Checked before the possible skip, so it runs even where neither named locale is installed.
  EXPECT_EQ(LocaleMeasurementSystem("C"), 0);
  if (!any) GTEST_SKIP() << "neither en_US.UTF-8 nor de_DE.UTF-8 is installed";
}

}  // namespace

// The engine's process-wide data: defaults, full initialisation from the
// settings document, the Bidi settings, the per-request state.
#include <gtest/gtest.h>

#include "common/ScratchFolder.h"
#include "common/files/FilePathCallback.h"
#include "common/files/FilesystemUtils.h"
#include "common/log/CaptureWriter.h"
#include "common/log/logger.h"
#include "imseg/ImSegStatic.h"
#include "imseg/ImsegTestSupport.h"

namespace {

// The path callback is a plain function without a context argument, so the folder of the current
// test has to be reachable as a global.
std::filesystem::path g_folder;

// Copies at most one byte less than the buffer holds and adds the closing zero itself, since
// std::string::copy writes none. A longer path is cut, not overrun.
void FromFolder(const char* name, char* answer) {
  const std::string path = (g_folder / name).string();
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

class ImSegStaticTest : public tavrin_test::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    g_folder = root_;
    SetFilePathFunction(&FromFolder);
    std::filesystem::create_directory(root_ / "temp");
    FilesystemUtils::EnsureDir((root_ / "temp").string());
    // Settings are emptied and the engine released before each test, because both live for the
    // whole process and would otherwise carry over values from the test before.
    ImSegStatic::settingsDocument() = Json::Value();
    ImSegStatic::instance(true);
    capture_ = std::make_shared<testlog::CaptureWriter>();
    common::log::get_logger()->add_writer(capture_);
    common::log::get_logger()->set_explicitly(true);
    common::log::get_logger()->threshold = common::log::level::Warning;
  }
  void TearDown() override {
    // Undoes what SetUp changed in the process: the log threshold, the engine, the settings and
    // the path callback. The callback is removed before the base class finishes with the folder it
    // points into.
    common::log::get_logger()->threshold = common::log::level::Info;
    ImSegStatic::instance(true);
    ImSegStatic::settingsDocument() = Json::Value();
    SetFilePathFunction(nullptr);
    ScratchFolder::TearDown();
  }
  // Puts the settings in place before asking for the engine. An engine that already exists is
  // returned as it is, so a test that needs fresh values releases it first.
  ImSegStatic& engine(const std::string& settings) {
    ImSegStatic::settingsDocument() = imseg_test::parseJson(settings);
    return *ImSegStatic::instance();
  }
  // Matches a part of the message, so the tests can name the telling words and leave out paths and
  // positions.
  bool logged(const std::string& part) {
    bool found = false;
    for (const auto& r : capture_->take()) found = found || r.message.find(part) != std::string::npos;
    return found;
  }
  // The temporary stream is closed at the end of the statement, so the file is complete when the
  // call returns.
  void writeData(const std::string& name, const std::string& text) { std::ofstream(root_ / name) << text; }
  std::shared_ptr<testlog::CaptureWriter> capture_;
};

TEST_F(ImSegStaticTest, Defaults) {
  ImSegStatic& e = *ImSegStatic::instance();
  EXPECT_FLOAT_EQ(e.noiseLower, 0.4f);
  EXPECT_EQ(e.stopHistogram, 150);
  EXPECT_FLOAT_EQ(e.heightRangeFactor, 1.0f);
  EXPECT_EQ(e.minSpace, 3);
  EXPECT_EQ(e.dinRange, 1);
  EXPECT_EQ(e.BestSymbolH, 35);
  EXPECT_EQ(e.debugPath.separator(), "/");
  EXPECT_TRUE(e.debugPath.text().empty());
  EXPECT_EQ(e.saveDebugInfo, 0);
  // The Bidi limits have their values from the start, but the settings do not count as ready until
  // the tables have been read.
  EXPECT_FALSE(e.bidiSettings.ready);
  EXPECT_EQ(e.bidiSettings.maxDepth, 125);
  EXPECT_EQ(e.bidiSettings.maxBracketStack, 63);
  EXPECT_TRUE(e.unicodesSettings.isNull());
  EXPECT_EQ(e.matchTextFieldMask, 1);
  EXPECT_EQ(e.filters.statusFilter, 0xffff);
  EXPECT_EQ(e.symbolInfo, nullptr);
  EXPECT_EQ(e.initialised, 0);
}

TEST_F(ImSegStaticTest, AnalysisSettings) {
  struct Case {
    std::string settings;
    float noiseLower;
    int32_t maxAngle;
    int32_t minSpace;
    int32_t dinRange;
  };
  // A bad value costs only itself: noiseLower -1 is refused and stays 0.4 while maxAngle 5 beside
  // it is taken. The number 2.0 passes as the integer 2, whereas text, an array, or a number or
  // list in place of a section leaves the defaults.
  const Case cases[] = {
      {R"({"LineAnalyzeFirst": {"noiseLower": -1, "maxAngle": 5}})", 0.4f, 5, 3, 1},
      {R"({"LineAnalyzeFirst": {"noiseLower": 0.25}, "StringsAnalyze": {"minSpace": 6}, "ImSeg": {"dinRange": 4}})",
       0.25f, 3, 6, 4},
      {R"({"LineAnalyzeFirst": {"noiseLower": "low", "maxAngle": 2.0}, "StringsAnalyze": 7})", 0.4f, 2, 3, 1},
      {R"({"ImSeg": {"dinRange": -1}, "TextStructManager": {"threshDiffProb": [1]}})", 0.4f, 3, 3, 1},
      {R"([1, 2])", 0.4f, 3, 3, 1},
  };
  for (const Case& c : cases) {
    // A local object per case, not the shared engine, so a value read in one case cannot pass for
    // the default in the next.
    ImSegStatic e;
    e.readAnalysisSettings(imseg_test::parseJson(c.settings));
    EXPECT_FLOAT_EQ(e.noiseLower, c.noiseLower) << c.settings;
    EXPECT_EQ(e.maxAngle, c.maxAngle) << c.settings;
    EXPECT_EQ(e.minSpace, c.minSpace) << c.settings;
    EXPECT_EQ(e.dinRange, c.dinRange) << c.settings;
    EXPECT_EQ(e.threshDiffProb, 4) << c.settings;
  }
  // Checked once after the loop: one such message from any of the cases is enough.
  EXPECT_TRUE(logged("has the wrong type"));
}

TEST_F(ImSegStaticTest, FullInitialisation) {
  // Code 1072 has no entry of its own in UnicodesSettings, so it takes the default flags, 2, while
  // 1040 has its own 1. The debug level of 2 without a folder name leads to the standard folder
  // under temp.
  ImSegStatic& e = engine(R"({"Main": {"removeResultByLcid": "1049,1033", "saveDebugInfo": 2, "BestSymbolH": 40,
                                       "saveOriginalFieldImage": true},
                              "LCIDs": {"1049": [1040, 1072]}, "UnicodesSettings": {"default": [2, 0], "1040": [1, 0]},
                              "lcidPriority": "1049"})");
  ASSERT_EQ(e.fullInit(), 0);
  EXPECT_EQ(e.initialised, 1);
  EXPECT_EQ(e.removeResultByLcid, (std::vector<int32_t>{1049, 1033}));
  EXPECT_EQ(e.saveDebugInfo, 2);
  EXPECT_EQ(e.BestSymbolH, 40);
  EXPECT_EQ(e.saveOriginalFieldImage, 1);
  const std::filesystem::path debug = root_ / "temp" / "DNNOCR_debugInfo";
  EXPECT_EQ(e.debugPath.ToString(), debug.string());
  EXPECT_TRUE(std::filesystem::is_directory(debug));
  // The pointer leads into the engine itself, so it is valid only as long as this object lives.
  ASSERT_EQ(e.symbolInfo, &e.tables);
  EXPECT_EQ(e.tables.unicodeInfo.primaryFlags(1040), 1);
  EXPECT_EQ(e.tables.unicodeInfo.primaryFlags(1072), 2);
  // The index counts from 0 in the order of the alphabet: 1040 is 0 and 1072 is 1.
  EXPECT_EQ(e.tables.indexOf(1072), 1);

  // A second initialisation reads nothing.
  ImSegStatic::settingsDocument()["Main"]["BestSymbolH"] = 50;
  EXPECT_EQ(e.fullInit(), 0);
  EXPECT_EQ(e.BestSymbolH, 40);
  // A repeated attempt (as after a failed one) reads the list afresh; pieces
  // without digits name no language.
  ImSegStatic::settingsDocument()["Main"]["removeResultByLcid"] = "1049,, 1033,";
  // Clearing the mark by hand lets the initialisation run again. If the list were appended to and
  // not replaced, it would hold four entries instead of two.
  e.initialised = 0;
  EXPECT_EQ(e.fullInit(), 0);
  EXPECT_EQ(e.removeResultByLcid, (std::vector<int32_t>{1049, 1033}));
  EXPECT_EQ(e.BestSymbolH, 50);
}

TEST_F(ImSegStaticTest, DebugFolder) {
  struct Case {
    std::string main;
    int32_t level;
    std::string folder;  // normalised, relative to the scratch folder
    std::string log;  // a part of the line logged, empty for none
  };
  // A plain file in the way makes "file/sub" impossible to create, and "no/such" fails because its
  // parent does not exist: only the last level is created. The slash after "dumps" is dropped from
  // the stored path.
  writeData("file", "x");
  const std::string root = root_.string();
  const Case cases[] = {
      {R"({"saveDebugInfo": 0, "debugInfoFolder": ")" + root + R"(/never"})", 0, "", ""},
      {R"({"saveDebugInfo": 3, "debugInfoFolder": ")" + root + R"(/dumps/"})", 3, "/dumps", ""},
      {R"({"saveDebugInfo": 1, "debugInfoFolder": ")" + root + R"(/file/sub"})", 0, "", "Cannot create the debug folder"},
      {R"({"saveDebugInfo": 1, "debugInfoFolder": ")" + root + R"(/no/such"})", 0, "", "Cannot create the debug folder"},
      {R"({"saveDebugInfo": "2"})", 0, "", "has the wrong type"},
  };
  for (const Case& c : cases) {
    // The engine is released for each case, since an initialised one would skip reading the new
    // settings.
    ImSegStatic::instance(true);
    ImSegStatic& e = engine(R"({"Main": )" + c.main + "}");
    EXPECT_EQ(e.fullInit(), 0) << c.main;
    // A folder that cannot be made turns debugging off, with level 0 and an empty path, but does
    // not fail the initialisation, which still returns 0.
    EXPECT_EQ(e.saveDebugInfo, c.level) << c.main;
    EXPECT_EQ(e.debugPath.ToString(), c.folder.empty() ? "" : root + c.folder) << c.main;
    if (!c.folder.empty()) {
      EXPECT_TRUE(std::filesystem::is_directory(root + c.folder));
    }
    if (c.log.empty()) {
      EXPECT_FALSE(logged("debug folder")) << c.main;
    } else {
      EXPECT_TRUE(logged(c.log)) << c.main;
    }
  }
  // Level 0 must not create the folder it names. The standard folder is absent too, because the
  // one case without a folder name has its level refused as text.
  EXPECT_FALSE(std::filesystem::exists(root_ / "never"));
  EXPECT_FALSE(std::filesystem::exists(root_ / "temp" / "DNNOCR_debugInfo"));
}

// Every language with an alphabet must have its place in the recognisers'
// priority list; without one the networks are not loaded and the engine
// stays uninitialised.
TEST_F(ImSegStaticTest, FullInitialisationNeedsThePriorityOfEveryLanguage) {
  // Language 1033 has an alphabet but no place in the priority list, and the message has to name
  // it.
  ImSegStatic& e = engine(R"({"LCIDs": {"1049": [1040], "1033": [65]}, "lcidPriority": "1049"})");
  EXPECT_EQ(e.fullInit(), 1);
  EXPECT_EQ(e.initialised, 0);
  EXPECT_TRUE(logged("Not all lcids are in lcidPriority list: 1033"));
}

TEST_F(ImSegStaticTest, SettingsDocumentFromFile) {
  EXPECT_EQ(ImSegStatic::loadSettingsDocument(nullptr), 1);
  EXPECT_TRUE(logged("ImSeg.ini is missing"));
  // The middle text is valid JSON but an array, and it is refused like the broken ones. The
  // document stays empty after each of them, so no half-read settings remain.
  for (const char* bad : {"not json", "[1, 2]", "{\"Main\": "}) {
    writeData("ImSeg.ini", bad);
    EXPECT_EQ(ImSegStatic::loadSettingsDocument(nullptr), 1) << bad;
    EXPECT_TRUE(ImSegStatic::settingsDocument().empty());
    EXPECT_TRUE(logged("holds no JSON object")) << bad;
  }
  // The project's file: its languages, tables and defaults.
  std::filesystem::copy_file(std::string(TAVRIN_DATA_DIR) + "/ImSeg.ini", root_ / "ImSeg.ini",
                             std::filesystem::copy_options::overwrite_existing);
  // Failures are not remembered: after one missing and three bad files the good one is still read.
  // Only a success makes later calls return 0 without looking at the file.
  ASSERT_EQ(ImSegStatic::loadSettingsDocument(nullptr), 0);
  writeData("ImSeg.ini", "not json");
  EXPECT_EQ(ImSegStatic::loadSettingsDocument(nullptr), 0) << "read once per process";
  ImSegStatic& e = *ImSegStatic::instance();
  ASSERT_EQ(e.fullInit(), 0);
  EXPECT_EQ(e.saveDebugInfo, 0);
  EXPECT_FLOAT_EQ(e.noiseLower, 0.4f);
  EXPECT_EQ(e.maxAngle, 3);
  std::vector<int32_t> russian;
  ASSERT_EQ(e.tables.info.getAlphabet(1049, russian), 0);
  // The letter 0x401 and its small form 0x451 lie outside the unbroken Unicode range 0x410 to
  // 0x44F of the Russian alphabet, so a table written as that range alone would lack them.
  EXPECT_NE(std::find(russian.begin(), russian.end(), 0x401), russian.end());
  EXPECT_EQ(e.tables.unicodeInfo.primaryFlags(0x401), 1);
  EXPECT_EQ(e.tables.unicodeInfo.primaryFlags(0x451), 2);
  EXPECT_EQ(e.tables.unicodeInfo.primaryFlags('7'), 4);
  // The flags are separate bits: 1 for a capital, 2 for a small letter, 4 for a digit and 8 for
  // this sign.
  EXPECT_EQ(e.tables.unicodeInfo.primaryFlags('/'), 8);
  std::vector<int32_t> any;
  // Language 0 is accepted and gives a larger alphabet than one language has.
  EXPECT_EQ(e.tables.info.getAlphabet(0, any), 0);
  EXPECT_GT(any.size(), russian.size());
}

// The Bidi tables are built once per process, from the first document that
// parses: the cases run in a process of their own, so that a test run before
// them in the same process (which loads the shipped tables) cannot decide
// the malformed files' rows.
TEST_F(ImSegStaticTest, BidiSettings) {
  const auto check = [this] {
    struct Case {
      const char* file;  // null: no file; "shipped": the project's file
      bool ready;
      const char* log;
    };
    // The order matters: the shipped file comes last because its tables then stay for the rest of
    // the process and the checks below read them. An empty file gives the same message as a
    // missing one.
    const Case cases[] = {
        {nullptr, false, "An error occurred during the Bidi algorithm initialization."},
        {"", false, "An error occurred during the Bidi algorithm initialization."},
        {"not json", false, "An error occurred while reading the Bidi settings file."},
        {R"({"BidiCharacters": {"x1": 1}})", false, "DNNBCT.json: "},
        {"shipped", true, ""},
    };
    for (const Case& c : cases) {
      // Both the engine and the file of the previous row are removed, so the row without a file
      // really finds none.
      ImSegStatic::instance(true);
      std::filesystem::remove(root_ / "DNNBCT.json");
      if (c.file && std::string(c.file) == "shipped")
        std::filesystem::copy_file(std::string(TAVRIN_DATA_DIR) + "/DNNBCT.json", root_ / "DNNBCT.json");
      else if (c.file)
        writeData("DNNBCT.json", c.file);
      ImSegStatic& e = *ImSegStatic::instance();
      e.loadBidiAlgorithmSettings();
      EXPECT_EQ(e.bidiSettings.ready, c.ready) << (c.file ? c.file : "none");
      if (*c.log) {
        EXPECT_TRUE(logged(c.log)) << c.log;
      }
    }
    // The project's tables: Hebrew alef R, Arabic alef AL, a digit EN, the
    // zero-width non-joiner BN, the space WS; Latin letters L (no entry).
    const imseg::BidiSettings& shipped = ImSegStatic::instance()->bidiSettings;
    const std::pair<uint32_t, int32_t> classes[] = {{0x05D0, 1}, {0x0627, 2}, {'0', 3}, {0x200C, 9}, {' ', 12}};
    for (const auto& [code, number] : classes) EXPECT_EQ(shipped.classes->at(code), number) << code;
    EXPECT_EQ(shipped.classes->count('A'), 0u);
    EXPECT_EQ(shipped.pairs->at('('), ')');
    // Pairs are stored in both directions, so either bracket leads to its partner; the bracket
    // table tells the opening one, 0, from the closing one, 1.
    EXPECT_EQ(shipped.pairs->at(')'), '(');
    EXPECT_EQ(shipped.brackets->at('['), 0);
    EXPECT_EQ(shipped.brackets->at(']'), 1);

    // The tables come from the first document ever given.
    imseg::BidiSettings later;
    // The call succeeds, but its entry for 65 is ignored: the object receives the tables already
    // built, as the equal pointers show.
    EXPECT_TRUE(later.read(imseg_test::parseJson(R"({"BidiCharacters": {"65": 1}})")));
    EXPECT_EQ(later.classes->count('A'), 0u);
    EXPECT_EQ(later.classes.get(), shipped.classes.get());
    // A null document fails and takes back the ready mark, although the shared tables exist.
    EXPECT_FALSE(later.read(Json::Value()));
    EXPECT_FALSE(later.ready);
  };
  // In this style the child starts the test program anew and runs only this test, so it has no
  // tables yet. A plain fork would inherit those loaded by earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        check();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ImSegStaticTest, RequestStateAndInstance) {
  ImSegStatic* e = ImSegStatic::instance();
  // The fields are given values other than their defaults, as a reset that skipped one could not
  // be noticed otherwise.
  e->filters.fieldTypesFilter = {1, 2};
  e->filters.lcidFilter = {1049, 0};
  e->filters.numberFilter = 3;
  e->filters.statusFilter = 1;
  e->filters.securityFields = 0;
  e->matchTextFieldMask = 0;
  e->transId = 9;
  e->customRestoredEtalons["1-0"] = "x";
  e->facade.bankCardSkipCount = 2;
  e->facade.bankCardSkipLimit = 5;
  e->resetRequestState();
  EXPECT_TRUE(e->filters.fieldTypesFilter.empty());
  // Zero capacity means that the memory is given back too; clear() alone would leave the vector
  // empty but still holding its buffer.
  EXPECT_EQ(e->filters.fieldTypesFilter.capacity(), 0u);
  EXPECT_TRUE(e->filters.lcidFilter.empty());
  EXPECT_EQ(e->filters.numberFilter, -1);
  EXPECT_EQ(e->filters.statusFilter, 0xffff);
  EXPECT_EQ(e->filters.securityFields, 1);
  EXPECT_EQ(e->matchTextFieldMask, 1);
  EXPECT_EQ(e->transId, 0);
  EXPECT_TRUE(e->customRestoredEtalons.empty());
  EXPECT_EQ(e->facade.bankCardSkipCount, 0);
  EXPECT_EQ(e->facade.bankCardSkipLimit, 0);

  // The odd value tells the old object from a new one. Comparing addresses would prove nothing,
  // since a new object may be placed where the old one was.
  e->BestSymbolH = 99;
  EXPECT_EQ(ImSegStatic::instance(), e);
  EXPECT_EQ(ImSegStatic::instance(true), nullptr);
  EXPECT_EQ(ImSegStatic::instance()->BestSymbolH, 35) << "a fresh object after release";

  // Creation and release from several threads at once: each call sees a
  // whole object or none.
  std::vector<std::thread> threads;
  // Atomic because eight threads count in it at once.
  std::atomic<int> made{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t, &made] {
      // About a third of the 1600 calls release the engine, and adding t shifts the threads
      // against each other so that releases meet creations. The pointer is only tested for null,
      // never followed, since another thread may release the object at any moment.
      for (int i = 0; i < 200; ++i)
        if (ImSegStatic::instance((i + t) % 3 == 0)) ++made;
    });
  // The threads are joined before the count is read and before TearDown releases the engine.
  for (std::thread& t : threads) t.join();
  EXPECT_GT(made.load(), 0);
}

}  // namespace

// The processing parameters of a request.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include <json/json.h>

#include "common/LogCapture.h"
#include "procmgr/ProcessParams.h"
#include "procmgr/scenario/ProcessingOptions.h"
#include "procmgr/scenario/Scenario.h"
#include "Scratch.h"

namespace {

TEST(ProcessParams, DefaultsAndMembers) {
  const ProcessParams defaults = ProcessParams::fromText("");
  EXPECT_TRUE(defaults.dateFormat.empty());
  EXPECT_EQ(defaults.lexAnalysisDepth, 0);
  EXPECT_EQ(defaults.shiftExpiryDate, 0);
  EXPECT_EQ(defaults.convertCase, 0);
  EXPECT_FALSE(defaults.splitNames);
  EXPECT_TRUE(defaults.selectLongestNames);
  EXPECT_TRUE(defaults.strictDLCategoryExpiry);
  EXPECT_FALSE(defaults.generateAlpha2Codes);
  EXPECT_TRUE(defaults.options.empty());
  // An unknown locale answers -1, which becomes 0 here, so the default is always 0 or 1.
  EXPECT_EQ(defaults.measureSystem, LocaleMeasurementSystem() == 1 ? 1 : 0);
  // The second argument is the answer for a flag that the text did not name.
  EXPECT_TRUE(defaults.flag("returnTransliteratedFields", true));

  // fromText takes the members at the top level, whereas the constructor used further down expects
  // them inside "processParam".
  const ProcessParams params = ProcessParams::fromText(
      R"({"dateFormat": "dd.mm.yyyy", "measureSystem": 1, "lexAnalysisDepth": 3, "shiftExpiryDate": "6",
          "convertCase": 2, "minimalHolderAge": 18, "splitNames": true, "selectLongestNames": false,
          "dbPath": "/opt/db", "extendedStopList": "{}", "returnTransliteratedFields": false})");
  EXPECT_EQ(params.dateFormat, "dd.mm.yyyy");
  EXPECT_EQ(params.measureSystem, 1);
  EXPECT_EQ(params.lexAnalysisDepth, 3);
  EXPECT_EQ(params.shiftExpiryDate, 0) << "a text where a number belongs keeps the default";
  EXPECT_EQ(params.convertCase, 2);
  EXPECT_EQ(params.minimalHolderAge, 18);
  EXPECT_TRUE(params.splitNames);
  EXPECT_FALSE(params.selectLongestNames);
  EXPECT_EQ(params.dbPath, "/opt/db");
  EXPECT_EQ(params.extendedStopList, "{}");
  EXPECT_FALSE(params.flag("returnTransliteratedFields", true));
  EXPECT_FALSE(params.flag("generateRussianDataSpecificLcid", false)) << "not named";
  // Only returnTransliteratedFields lands in the options map, although its value is false. The
  // other booleans here, such as splitNames, have fields of their own.
  EXPECT_EQ(params.options.size(), 1u);
}

TEST(ProcessParams, MeasurementSystemOfAnUnknownLocale) {
  // -1 keeps "locale not found" apart from 0, a valid answer. The caller above relies on telling 1
  // from the rest.
  EXPECT_EQ(LocaleMeasurementSystem("xx_NOWHERE.UTF-8"), -1);
  EXPECT_EQ(LocaleMeasurementSystem("C"), 0);
}

// The locale of an empty name is the environment's, whatever was answered
// for the environment before.
TEST(ProcessParams, MeasurementSystemFollowsTheEnvironment) {
  const char* saved = std::getenv("LC_ALL");
  // The value is copied because a later setenv may invalidate the pointer getenv returned.
  const std::string before = saved ? saved : "";
  // The unknown locale sits between two "C" entries, so an answer remembered from an earlier
  // environment shows up as a mismatch. The repeated "C" at the end covers an unchanged
  // environment.
  const std::pair<const char*, int32_t> cases[] = {{"C", 0}, {"xx_NOWHERE.UTF-8", -1}, {"C", 0}, {"C", 0}};
  for (const auto& [name, expected] : cases) {
    ::setenv("LC_ALL", name, 1);
    EXPECT_EQ(LocaleMeasurementSystem(), expected) << name;
    // Asking for a named locale between the rounds must not change what the empty name answers in
    // the next round.
    EXPECT_EQ(LocaleMeasurementSystem("xx_NOWHERE.UTF-8"), -1) << name;
  }
  if (saved)
    ::setenv("LC_ALL", before.c_str(), 1);
  else
    ::unsetenv("LC_ALL");
}

// A parse error marks the test as failed but does not stop it; the caller goes on with whatever
// value was left.
Json::Value parseJson(const std::string& text) {
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream stream(text);
  EXPECT_TRUE(Json::parseFromStream(builder, stream, &value, &errors)) << text;
  return value;
}

TEST(ProcessParams, ParseOfRequests) {
  struct Case {
    const char* request;
    uint32_t flags;
    uint64_t processAuth;
    int32_t fromFlags;
  };
  // Bit 0x8 comes from the extended mode, which is on by default: "rfid" gives 0x48 with it and 0
  // without. Switches add their bits, so barcode and mrz make 0x100 + 0x40 + 0x8 = 0x148. A bit in
  // processParamDisable beats the same bit in processParam, and checkAuth false drops a given
  // processAuth. Values of the wrong kind, such as "64" or mrz 1, add nothing. Text that is no
  // JSON, an empty processParam and one that is not an object all leave the word at 0.
  const Case cases[] = {
      {R"({"processParam": {"scenario": "FullAuth"}})", 0x8, 0, 0},
      {R"({"processParam": {"mrz": true, "doExtendProcessingMode": false}})", 0x40, 0, 0},
      {R"({"processParam": {"ocr": true}})", 0x480FC, 0, 4},
      {R"({"processParam": {"processParam": 64, "processParamDisable": 64}})", 0x8, 0, 0},
      {R"({"processParam": {"processParam": 64}})", 0x48, 0, 1},
      {R"({"processParam": {"checkAuth": false, "processAuth": 12}})", 0x8, 0, 0},
      {R"({"processParam": {"processAuth": 12}})", 0x8, 12, 0},
      {R"({"processParam": {"rfid": true}})", 0x48, 0, 1},
      {R"({"processParam": {"rfid": true, "doExtendProcessingMode": false}})", 0, 0, 0},
      {R"({"processParam": {"bankCard": true}})", 0x8, 0, 0},
      {R"({"processParam": {"barcode": true, "mrz": true}})", 0x148, 0, 6},
      {R"({"processParam": {"authenticity": true}})", 0x48278, 0, 15},
      {R"({"processParam": {"graphics": true}})", 0x4801C, 0, 3},
      {R"({"processParam": {"doDetectCan": true}})", 0x48018, 0, 3},
      {R"({"processParam": {"processParam": "64", "mrz": 1}})", 0x8, 0, 0},
      {"not json", 0, 0, 0},
      {R"({"processParam": {}})", 0, 0, 0},
      {R"({"processParam": 5})", 0, 0, 0},
  };
  for (const Case& c : cases) {
    const ProcessParams params{std::string(c.request)};
    EXPECT_EQ(params.scenarioFlags, c.flags) << c.request;
    EXPECT_EQ(params.processAuth, c.processAuth) << c.request;
    // The scenario is worked out from the parsed parameters, not from a name: the FullAuth request
    // gives 0 here. Word 0x48 gives scenario 1, while 0x40, the same MRZ bit without the extended
    // mode, gives 0.
    EXPECT_EQ(scenario::getScenarioFromFlags(params), c.fromFlags) << c.request;
  }
}

TEST(ProcessParams, MembersOptionsAndWrongKinds) {
  // The capture has to start before the parameters are built, because the constructor writes the
  // messages checked below.
  tavrin_test::LogCapture log;
  const ProcessParams params{std::string(R"({"processParam": {
      "scenario": "Mrz", "rfid": true, "checkHologram": false, "notAnOption": true,
      "authParams": {"checkLiveness": true}, "config": {"a": 1}, "authSafeModeSettings": 0,
      "documentIdList": [1, "x", -3, 3069557249, 4294967296], "resultTypeOutput": [3, -1], "fieldTypesFilter": 7,
      "doLex": "yes", "barcodeParserType": 2, "parseBarcodes": false, "measureSystem": 3.5}})")};
  EXPECT_EQ(params.scenario, "Mrz");
  EXPECT_TRUE(params.isOptionEnabled(6));
  EXPECT_FALSE(params.isOptionEnabled(16));
  EXPECT_EQ(params.options.count(16), 1u) << "a false option is stored";
  EXPECT_TRUE(params.isOptionEnabled(29)) << "authParams.checkLiveness";
  // The three are rfid (6), checkHologram (16) and the nested checkLiveness (29). The unknown name
  // is dropped.
  EXPECT_EQ(params.options.size(), 3u);
  EXPECT_TRUE(params.config.empty()) << "config is read only as an array";
  // The setting is kept as JSON text wrapped in its own key, and even a plain 0 is stored that
  // way.
  EXPECT_EQ(params.authSafeModeSettings, R"({"authSafeModeSettings":0})");
  // A document number above the signed range keeps its bits.
  EXPECT_EQ(params.documentIdList, (std::vector<int32_t>{1, 0, -3, static_cast<int32_t>(3069557249u), 0}));
  // This list is unsigned, so -1 does not fit and turns into 0.
  EXPECT_EQ(params.resultTypeOutput, (std::vector<uint32_t>{3, 0}));
  EXPECT_TRUE(params.fieldTypesFilter.empty());
  EXPECT_FALSE(params.doLex);
  EXPECT_EQ(params.barcodeParserType, 2);
  EXPECT_FALSE(params.parseBarcodes);
  // 3.5 is not a whole number, so the locale's default stays in force.
  EXPECT_EQ(params.measureSystem, LocaleMeasurementSystem() == 1 ? 1 : 0);
  EXPECT_TRUE(params.hasWork());
  // Members of another kind are logged by name, never with their value.
  const auto lines = log.take();
  size_t named = 0;
  for (const auto& line : lines) {
    EXPECT_EQ(line.message.find("yes"), std::string::npos) << line.message;
    if (line.message.find("\"doLex\"") != std::string::npos) ++named;
  }
  // One message for the member, neither lost nor repeated; the quotes in the search text keep it
  // from matching a longer name.
  EXPECT_EQ(named, 1u);

  const ProcessParams configured{std::string(R"({"processParam": {"config": [{"k": 1}]}})")};
  // An array is kept, again wrapped in its key, while the object given for config above was
  // ignored.
  EXPECT_EQ(configured.config, R"({"config":[{"k":1}]})");

  ProcessParams empty;
  EXPECT_EQ(empty.scenario, "Unknown");
  EXPECT_TRUE(empty.checkAuth);
  EXPECT_TRUE(empty.doExtendProcessingMode);
  EXPECT_FALSE(empty.hasWork());
  // This one switch is enough to turn a default object, which has nothing to do, into one with
  // work.
  empty.doLex = true;
  EXPECT_TRUE(empty.hasWork());
  empty.setOptionByName("noSuchOption", true);
  EXPECT_TRUE(empty.options.empty());
  empty.setOptionByName("useFrameAsFilter", true);
  EXPECT_TRUE(empty.isOptionEnabled(34));
  // A mask may hold several bits: 0x140 sets 0x100 and 0x40, and clearing 0x40 leaves 0x100.
  empty.setScenarioFlag(0x140, true);
  empty.setScenarioFlag(0x40, false);
  EXPECT_EQ(empty.scenarioFlags, 0x100u);
}

TEST(ProcessParams, ResetKeepsOptionsListsAndDisable) {
  ProcessParams params{std::string(R"({"processParam": {"lex": true, "processParamDisable": 8,
      "documentIdList": [5], "xmlResults": true, "scenario": "Mrz", "doLex": true}})")};
  // Reset returns the scenario and doLex to their defaults, but the options, the document list,
  // the disable mask and xmlResults stay. Code that reuses an object for another request therefore
  // still carries these four.
  params.reset();
  EXPECT_EQ(params.scenario, "Unknown");
  EXPECT_FALSE(params.doLex);
  EXPECT_TRUE(params.isOptionEnabled(7));
  EXPECT_EQ(params.documentIdList, std::vector<int32_t>{5});
  EXPECT_EQ(params.processParamDisable, 8u);
  EXPECT_TRUE(params.xmlResults);
}

// Restores an environment variable at the end of a scope.
class ScopedEnv {
 public:
  // Only the pointer to the name is stored, so the name must outlive the object; the callers pass
  // literals. The value is copied, since set() may invalidate what getenv returned.
  explicit ScopedEnv(const char* name) : name_(name) {
    const char* value = std::getenv(name);
    // Remembers whether the variable existed, because an empty value and an unset variable have to
    // be restored differently.
    had_ = value != nullptr;
    if (had_) saved_ = value;
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_, saved_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  // May be called repeatedly: the value to restore was taken in the constructor and is not touched
  // here.
  void set(const std::string& value) { setenv(name_, value.c_str(), 1); }

 private:
  const char* name_;
  bool had_ = false;
  std::string saved_;
};

TEST(ProcessParams, MeasureSystemFollowsTheUserLocale) {
  // Both guards are created before anything can return, so the environment is also restored when
  // the test is skipped below.
  ScopedEnv all("LC_ALL");
  ScopedEnv path("LOCPATH");
  struct Case {
    const char* input;
    const char* locale;
    int32_t expected;
  };
  const Case cases[] = {{"en_US", "en_US.UTF-8", 1}, {"de_DE", "de_DE.UTF-8", 0}};
  // Locales the system has not generated are compiled from Debian's locale
  // sources into a folder of the test's own.
  bool missing = false;
  for (const Case& c : cases) missing = missing || LocaleMeasurementSystem(c.locale) < 0;
  if (missing) {
    // The process id in the name keeps test processes running at the same time out of each other's
    // folder.
    const std::string folder =
        tavrin_test::RemoveAtExit(::testing::TempDir() + std::to_string(::getpid()) + "-measure_locales").string();
    // The result is not checked here: without the folder localedef fails too, and the test is
    // skipped.
    std::system(("mkdir -p '" + folder + "'").c_str());
    for (const Case& c : cases) {
      const std::string command = "localedef -i " + std::string(c.input) + " -f UTF-8 '" + folder + "/" + c.locale +
                                  "' > /dev/null 2>&1";
      // GTEST_SKIP returns from the test, so a system without localedef or the locale sources
      // reports a skip and not a failure.
      if (std::system(command.c_str()) != 0) GTEST_SKIP() << c.locale << " cannot be generated here";
    }
    // Set only after both locales have been compiled; from then on the C library looks for locales
    // in this folder.
    path.set(folder);
  }
  for (const Case& c : cases) {
    all.set(c.locale);
    // The locale is read while the object is being built, so a new one is needed after each change
    // of LC_ALL.
    EXPECT_EQ(ProcessParams().measureSystem, c.expected) << c.locale;
    // A number in the request wins over the locale and is kept as given, even 7, which no locale
    // lookup here answers.
    EXPECT_EQ(ProcessParams(std::string(R"({"processParam": {"measureSystem": 7}})")).measureSystem, 7);
  }
}

TEST(ProcessingOptions, OneTableBothNames) {
  EXPECT_EQ(getProcessingOptionName(25), "checkVDS");
  EXPECT_EQ(getProcessParamFlagTable().at("checkVDS"), 25);
  EXPECT_EQ(getProcessingOptionCodes(), getProcessParamFlagTable());
  EXPECT_EQ(getProcessingOptionCodes().size(), 36u);
  // 0 and 37 lie just outside the codes 1 to 36 and have an empty name.
  EXPECT_EQ(getProcessingOptionName(0), "");
  EXPECT_EQ(getProcessingOptionName(37), "");
  // Going from code to name and back proves that the codes have no gap and that no two share a
  // name.
  for (int32_t code = 1; code <= 36; ++code) {
    EXPECT_EQ(getProcessingOptionCodes().at(getProcessingOptionName(code)), code);
  }
  // Any non-zero number would be too strong a reading of a plain boolean, yet 2 counts as a
  // request here; the text "1" does not, nor does a missing processParam.
  EXPECT_TRUE(isUseFrameAsFilterRequested(parseJson(R"({"processParam": {"useFrameAsFilter": 2}})")));
  EXPECT_FALSE(isUseFrameAsFilterRequested(parseJson(R"({"processParam": {"useFrameAsFilter": 0}})")));
  EXPECT_FALSE(isUseFrameAsFilterRequested(parseJson(R"({"processParam": {"useFrameAsFilter": "1"}})")));
  EXPECT_FALSE(isUseFrameAsFilterRequested(parseJson(R"({})")));
}

TEST(Scenario, FlagWordsOfEveryScenario) {
  struct Case {
    int32_t id;
    int32_t original;
    uint32_t flags;
  };
  // The last column is the complete word after the call. The row {4, 12} shows the original
  // scenario at work: 0x580FC loses 0x40000 and 0x40 and becomes 0x180BC. Ids without a scenario,
  // 0 and 99, get 0x10008.
  const Case cases[] = {
      {1, 1, 0x10048},  {2, 2, 0x10108},  {3, 3, 0x18018},  {4, 4, 0x580FC},  {5, 5, 0x58078},
      {6, 6, 0x10148},  {7, 7, 0x58058},  {8, 8, 0x58058},  {9, 9, 0x580FC},  {10, 10, 0x581FC},
      {11, 11, 0x580FC}, {12, 12, 0x18018}, {13, 13, 0x581FC}, {14, 14, 0x10008}, {15, 15, 0x583FC},
      {16, 16, 0x180BC}, {17, 17, 0x180BC}, {18, 18, 0x10008}, {19, 19, 0x10008}, {20, 20, 0x10008},
      {21, 21, 0x10008}, {22, 22, 0x180BC}, {23, 23, 0x10008}, {24, 24, 0x10008}, {25, 25, 0x58118},
      {26, 26, 0x10008}, {27, 27, 0x10008}, {28, 28, 0x10008}, {4, 12, 0x180BC},  {0, 0, 0x10008},
      {99, 0, 0x10008},
  };
  for (const Case& c : cases) {
    // The request starts with 0x40 set and the extended mode off, so the checks show that the call
    // replaces the word and does not add to it: scenario 2 ends without 0x40.
    ProcessParams params{std::string(R"({"processParam": {"mrz": true, "doExtendProcessingMode": false}})")};
    scenario::setScenarioFlags(c.id, params, c.original);
    EXPECT_EQ(params.scenarioFlags, c.flags) << c.id << " from " << c.original;
    // The call turns the extended mode back on, even though the request had switched it off.
    EXPECT_TRUE(params.doExtendProcessingMode);
    EXPECT_EQ(params.processAuth, c.id == 15 ? 0x1DDB6FFu : 0u) << c.id;
    // Depends on the id and not on the original: the row {4, 12} does not end up with both
    // options.
    EXPECT_EQ(params.isOptionEnabled(1) && params.isOptionEnabled(7), c.id == 12) << c.id;
  }

  ProcessParams fullAuth{std::string(R"({"processParam": {"scenario": "FullAuth"}})")};
  // Parsing the name alone does not apply the scenario; its word and its mask arrive only with
  // setScenarioFlags.
  EXPECT_EQ(fullAuth.scenarioFlags, 0x8u);
  scenario::setScenarioFlags(15, fullAuth, 15);
  EXPECT_EQ(fullAuth.scenarioFlags, 0x583FCu);
  EXPECT_EQ(fullAuth.processAuth, 0x1DDB6FFu);

  ProcessParams given{std::string(R"({"processParam": {"processAuth": 3}})")};
  scenario::setScenarioFlags(15, given, 15);
  EXPECT_EQ(given.processAuth, 3u) << "a request's own mask is kept";
  ProcessParams unchecked{std::string(R"({"processParam": {"checkAuth": false}})")};
  scenario::setScenarioFlags(15, unchecked, 15);
  // With checkAuth off, the scenario's default mask is not filled in.
  EXPECT_EQ(unchecked.processAuth, 0u);

  ProcessParams disabled{std::string(R"({"processParam": {"processParamDisable": 512}})")};
  scenario::setScenarioFlags(15, disabled, 15);
  // 512 is 0x200, and 0x583FC without it is 0x581FC: the disable mask is applied after the
  // scenario's word.
  EXPECT_EQ(disabled.scenarioFlags, 0x581FCu);
  ProcessParams rfid{std::string(R"({"processParam": {"rfid": true}})")};
  scenario::setScenarioFlags(2, rfid, 2);
  EXPECT_EQ(rfid.scenarioFlags, 0x10108u) << "the barcode scenario clears even the chip's MRZ bit";
}

TEST(Scenario, RequestScenarioTakesTheWordOfItsNameWithTheOriginal) {
  struct Case {
    const char* request;
    int32_t scenario;
    uint32_t flags;
  };
  // An original name that is not known counts as the scenario itself, so "Ocr" keeps 0x580FC. An
  // unknown scenario returns 0 and leaves the parsed 0x48 alone, unlike setScenarioFlags with id
  // 0, which would write 0x10008.
  const Case cases[] = {
      {R"({"processParam": {"scenario": "FullAuth"}})", 15, 0x583FC},
      // A bank card rewritten to "Ocr": the text-recognition word without MRZ.
      {R"({"processParam": {"scenario": "Ocr", "scenarioOriginal": "CreditCard"}})", 4, 0x180BC},
      {R"({"processParam": {"scenario": "Ocr", "scenarioOriginal": "Nothing"}})", 4, 0x580FC},
      {R"({"processParam": {"scenario": "Nothing", "mrz": true}})", 0, 0x48},
  };
  for (const Case& c : cases) {
    const Json::Value request = parseJson(c.request);
    // The parameters are parsed first, because applying the scenario overwrites the word that
    // parsing produced.
    ProcessParams params(request);
    EXPECT_EQ(scenario::applyRequestScenario(request, params), c.scenario) << c.request;
    EXPECT_EQ(params.scenarioFlags, c.flags) << c.request;
  }
}

TEST(Scenario, NamesCaptionsAndDescriptions) {
  for (int32_t id = 1; id <= scenario::kScenarioCount; ++id) {
    EXPECT_EQ(scenario::getScenarioId(scenario::getScenarioName(id)), id);
    EXPECT_FALSE(scenario::getScenarioDescription(id).empty()) << id;
  }
  EXPECT_EQ(scenario::getScenarioId("mrz"), 0) << "names are case-sensitive";
  EXPECT_EQ(scenario::getScenarioId("Mrz"), 1);
  EXPECT_EQ(scenario::getScenarioName(0), "");
  EXPECT_EQ(scenario::getScenarioName(29), "");
  EXPECT_EQ(scenario::getScenarioDescription(29), "");
  EXPECT_EQ(scenario::getScenarioCaption(22), "Test scenario");
  // An unknown id gets the same caption as scenario 22, while its name and description are empty.
  EXPECT_EQ(scenario::getScenarioCaption(40), "Test scenario");
  EXPECT_EQ(scenario::getScenarioCaption(10), "MRZ or Visual OCR or Barcode");
  EXPECT_EQ(scenario::getScenarioCaption(28), "Radio Frequency Identification (RFID)");
  EXPECT_EQ(scenario::getScenarioDescription(18),
            "Pre-defined scenario for get full image from camera device without any recognize processing.");
  // The comparison includes the order, in which 7 comes before 6.
  EXPECT_EQ(scenario::getMrzScenarios(), (std::vector<int32_t>{1, 7, 6, 8}));

  EXPECT_EQ(scenario::getRequestScenario(parseJson(R"({"processParam": {"scenario": "Locate"}})")), 3);
  // The scenario has to be a name inside processParam; a number, or a name at the top level, gives
  // 0.
  EXPECT_EQ(scenario::getRequestScenario(parseJson(R"({"processParam": {"scenario": 3}})")), 0);
  EXPECT_EQ(scenario::getRequestScenario(parseJson(R"({"scenario": "Locate"})")), 0);
  EXPECT_EQ(scenario::getRequestOriginalScenario(
                parseJson(R"({"processParam": {"scenario": "Ocr", "scenarioOriginal": "CreditCard"}})")),
            12);
  EXPECT_EQ(scenario::getRequestOriginalScenario(
                parseJson(R"({"processParam": {"scenario": "Ocr", "scenarioOriginal": "Nothing"}})")),
            4);
}

TEST(Scenario, CreditCardRewriteChangesExactlyItsKeys) {
  // The request mixes members to be replaced with members to be kept. minDPI 300, the text in
  // imageQa and the number in boundsParam are overwritten, while log, imSegParam.other and keep
  // must survive.
  Json::Value request = parseJson(R"({"processParam": {"scenario": "CreditCard", "minDPI": 300, "log": true,
      "imageQa": "bad"}, "imSegParam": {"other": 1}, "boundsParam": 3, "keep": 1})");
  scenario::rewriteCreditCardRequest(12201, request, 1);
  const Json::Value expected = parseJson(R"({
      "processParam": {"scenario": "Ocr", "scenarioOriginal": "CreditCard", "mrzDetect": false,
          "forceDocID": 467925016, "timeoutFromFirstDetect": 0, "timeoutFromFirstDocType": 0,
          "imageQa": {"glaresCheck": false}, "forceDocFormat": 0, "noGraphics": true, "minDPI": 180,
          "perspectiveAngle": 5, "log": true},
      "imSegParam": {"other": 1, "seriesProcess": {"necessaryFieldType": [493], "minProbThresholdDnn": 101,
          "maxNonEmptyResultCount": 5}},
      "boundsParam": {"processMode": "BoundsMode_NoDPI_Perspective", "processImageCountMax": 1},
      "keep": 1})");
  // Comparing the whole value also catches a key that was added or lost by mistake.
  EXPECT_EQ(request, expected);

  Json::Value front = parseJson(R"({"processParam": {"scenario": "CreditCard"}})");
  scenario::rewriteCreditCardRequest(12204, front, 0);
  // This call, with command 12204 and a last argument of 0, forces another document id than the
  // 12201 call above.
  EXPECT_EQ(front["processParam"]["forceDocID"].asInt(), 643060834);

  // These must come back unchanged. The empty object matters because jsoncpp's non-const
  // operator[] inserts a missing key, so merely looking up processParam could add it.
  for (const char* text : {R"({"processParam": {"scenario": "Ocr"}})", R"({"processParam": {}})", R"({})"}) {
    Json::Value other = parseJson(text);
    const Json::Value before = other;
    scenario::rewriteCreditCardRequest(12201, other, 0);
    EXPECT_EQ(other, before) << text;
  }
}

TEST(Scenario, NationalIdRewrite) {
  struct Case {
    const char* scenario;
    int32_t command;
    const char* after;
  };
  // The name changes only when scenario and command both match; the other two rows each miss one
  // of them.
  const Case cases[] = {
      {"Id3Rus", 12204, "FullProcess"}, {"Id3Rus", 12201, "Id3Rus"}, {"Mrz", 12204, "Mrz"}};
  for (const Case& c : cases) {
    Json::Value request(Json::objectValue);
    request["processParam"]["scenario"] = c.scenario;
    request["processParam"]["other"] = 1;
    scenario::rewriteId3RusRequest(c.command, request);
    EXPECT_EQ(request["processParam"]["scenario"].asString(), c.after);
    // Still two members: unlike the bank card rewrite, this one records no scenarioOriginal.
    EXPECT_EQ(request["processParam"].size(), 2u);
  }
}

}  // namespace

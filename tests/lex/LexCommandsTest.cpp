// The commands of the lexical module: results, initialisation, reset and
// what each command hands back.
#include "LexFixture.h"
#include "common/DebugViewSwitch.h"
#include "results/records/candidate_records.h"
#include "results/sub_fields.h"

namespace {

using lextest::Containers;
using lextest::FieldEntry;
using lextest::TextFields;

// Drives CLex through process, where the command number selects the work and the return value
// tells how it went. Many of the rules tested concern order: 205 or 650 has to load a
// configuration before 651 and 660 run, 653 stores a text that such an initialisation uses up, and
// 206 returns the module to the uninitialised state. Parameters from 655 and the analysis depth
// change state that later commands read. The sub-field table is shared by the whole process rather
// than held by a CLex object, so tests that fill it also reset it.
class LexCommands : public lextest::LexFixture {};

TEST_F(LexCommands, ResultsOfTheSmallCommands) {
  CLex lex;
  TextFields mrz(3, 0, {{5, "740812", ""}});
  Containers input;
  input.add(mrz.container());
  TResultContainerList* out = nullptr;
  struct Case {
    int command;
    bool withInput;
    bool withOutput;
    int expected;
  };
  // -18101 answers a missing input list or output pointer. 1 answers commands absent from
  // supportedCommands, such as 204, but also 657, which is present. The rows share one object, so
  // 658 comes upon the series 657 has just opened and, with no samples in it, gives 2.
  const Case cases[] = {
      {1, false, false, 1},      {204, false, false, 1},    {662, false, false, 1},
      {654, false, false, 0},    {656, false, true, -18101}, {656, true, false, -18101},
      {656, true, true, 0},      {659, true, false, -18101}, {659, false, true, -18101},
      {659, true, true, 0},      {661, false, false, -18101}, {661, true, false, 0},
      {657, false, false, 1},
      {658, false, false, 2},    {651, false, true, -18101}, {660, false, true, -18101},
  };
  for (const Case& c : cases) {
    out = nullptr;
    EXPECT_EQ(lex.process(c.command, c.withInput ? input.list() : nullptr, nullptr, c.withOutput ? &out : nullptr,
                          nullptr),
              c.expected)
        << "command " << c.command;
    EXPECT_EQ(out, nullptr) << "command " << c.command;
  }
}

TEST_F(LexCommands, SupportsItsRowCommands) {
  CLex lex;
  std::vector<int32_t> commands(lex.supportedCommands.begin(), lex.supportedCommands.end());
  EXPECT_EQ(commands, (std::vector<int32_t>{650, 652, 653, 654, 655, 651, 660, 661, 205, 206, 656, 658, 657, 659}));
}

TEST_F(LexCommands, ConstructionAppliesTheDebugViewSwitch) {
  tavrin_test::DebugViewSwitchOn debugView;
  { CLex lex; }
  EXPECT_TRUE(debugView.LoggerOn());
}

TEST_F(LexCommands, RunBeforeInitialisationAndAfterReset) {
  CLex lex;
  TextFields mrz(3, 0, {{5, "740812", ""}});
  Containers input;
  input.add(mrz.container());
  TResultContainerList* out = nullptr;
  char* text = nullptr;
  // -18100 is the answer of an uninitialised module, and both outputs remain null with it.
  EXPECT_EQ(lex.process(651, input.list(), nullptr, &out, &text), -18100);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(text, nullptr);
  ASSERT_EQ(Initialise(lex), 0);
  EXPECT_TRUE(lex.isInit());
  EXPECT_EQ(lex.process(651, input.list(), nullptr, &out, &text), lextest::kRunAnswer);
  // The verified list (15) and the text result (36), and the list as JSON.
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->Count, 2u);
  EXPECT_EQ(out->List[0].result_type, 15u);
  EXPECT_EQ(out->List[1].result_type, 36u);
  ASSERT_NE(text, nullptr);
  EXPECT_NE(std::string(text).find("740812"), std::string::npos);
  EXPECT_EQ(lex.process(206, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_FALSE(lex.isInit());
  EXPECT_TRUE(lex.config().root.isNull());
  EXPECT_TRUE(lex.config().supportedContainerTypes.empty());
  EXPECT_TRUE(lex.virtualFields.empty());
  EXPECT_EQ(lex.process(660, input.list(), nullptr, &out, &text), -18100);
}

TEST_F(LexCommands, InitialisationSources) {
  {
    // No file and no stored text.
    CLex lex;
    EXPECT_EQ(lex.process(205, nullptr, nullptr, nullptr, nullptr), 3);
    EXPECT_FALSE(lex.isInit());
  }
  {
    // The stored text serves when no file is delivered; a second 205 does
    // nothing.
    CLex lex;
    EXPECT_EQ(lex.process(653, nullptr, lextest::kConfiguration, nullptr, nullptr), 0);
    EXPECT_EQ(lex.process(205, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(lex.isInit());
    // The stored text is used up by the initialisation.
    EXPECT_TRUE(lex.m_initfileLexJson.empty());
    EXPECT_EQ(lex.config().supportedContainerTypes.size(), 5u);
    // An empty object would give no container types at all, so the five that remain show that 650
    // did not take it over.
    WriteData("Lex.json", "{}");
    EXPECT_EQ(lex.process(650, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(lex.config().supportedContainerTypes.size(), 5u) << "the file is read only once";
  }
  {
    // An invalid stored text loses against a valid delivered file.
    WriteData("Lex.json", R"({"SupportedContainerType": [3]})");
    CLex lex;
    // The text is not valid JSON, so 205 has to fall back on the file, whose single type 3 shows
    // where the configuration came from.
    lex.process(653, nullptr, "{not json", nullptr, nullptr);
    EXPECT_EQ(lex.process(205, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(lex.config().supportedContainerTypes, (std::set<int32_t>{3}));
  }
  {
    // Blanks only, then a retry that works.
    std::filesystem::remove(root_ / "Lex.json");
    CLex lex;
    lex.process(653, nullptr, "   ", nullptr, nullptr);
    // A text of blanks counts as none, and it is discarded although initialisation failed, so the
    // same object can be tried again.
    EXPECT_EQ(lex.process(205, nullptr, nullptr, nullptr, nullptr), 3);
    EXPECT_TRUE(lex.m_initfileLexJson.empty());
    EXPECT_EQ(Initialise(lex), 0);
  }
}

TEST_F(LexCommands, DeprecatedCodeExceptions) {
  struct Case {
    const char* configuration;
    std::vector<int32_t> expected;
  };
  // The list keeps its order and is not sorted; a value that is no array, or a missing key, gives
  // an empty list and no error.
  const Case cases[] = {
      {R"({"ExceptionFieldsForDeprecatedCodes": [26, 11]})", {26, 11}},
      {R"({"ExceptionFieldsForDeprecatedCodes": "26"})", {}},
      {R"({})", {}},
  };
  for (const Case& c : cases) {
    CLex lex;
    ASSERT_EQ(Initialise(lex, c.configuration), 0);
    EXPECT_EQ(lex.data().deprecatedCodeExceptions, c.expected) << c.configuration;
  }
}

// A section of the wrong kind raises inside a reader; the module answers 2
// and stays uninitialised instead of letting the error out.
TEST_F(LexCommands, ErrorsInsideACommandAreCaught) {
  CLex lex;
  // The class is given as an array, and the error this raises must leave the object fit for the
  // valid configuration below.
  EXPECT_EQ(Initialise(lex, R"({"FieldClass": {"1": [8, 9]}})"), 2);
  EXPECT_FALSE(lex.isInit());
  EXPECT_EQ(Initialise(lex), 0);
}

TEST_F(LexCommands, DateFormatIsTrimmedBeforeEveryCommand) {
  struct Case {
    const char* format;
    const char* expected;
  };
  // Trimming takes separators and blanks off both ends and leaves those between the parts; the
  // bytes beyond ASCII stay. The literals in the last row are split because a hex escape takes in
  // every hex digit after it, and the d of dd is one.
  const Case cases[] = {
      {"dd.mm.yyyy", "dd.mm.yyyy"},
      {"dd.mm.yyyy. ", "dd.mm.yyyy"},
      {" -yyyy/mm/dd", "yyyy/mm/dd"},
      {"\xC2\xB7" "dd.mm\xC2\xB7", "\xC2\xB7" "dd.mm\xC2\xB7"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Lex::trimDateFormat(c.format), c.expected) << c.format;
    CLex lex;
    lex.data().dateFormat = c.format;
    // 654 answers 0 without input, so a change in the format comes from what process does around
    // the command.
    lex.process(654, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(lex.data().dateFormat, c.expected);
  }
  CLex lex;
  lex.data().dateFormat = "dd.mm.yyyy.";
  lex.process(206, nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(lex.data().dateFormat.empty()) << "206 empties it and trims nothing";
}

TEST_F(LexCommands, ParametersStopListServesOneCommand) {
  CLex lex;
  // The stop list is JSON inside a JSON string, hence the extra escaping; it parses to one entry.
  const char* params = R"({"processParam": {"extendedStopList": "{\"ALL\": [{\"8\": \"SPECIMEN\"}]}",
                                             "dateFormat": "dd/mm/yyyy"}})";
  EXPECT_EQ(lex.process(655, nullptr, params, nullptr, nullptr), 0);
  ASSERT_EQ(lex.data().processParamsStopList.size(), 1u);
  EXPECT_EQ(lex.data().dateFormat, "dd/mm/yyyy");
  EXPECT_EQ(lex.process(655, nullptr, "", nullptr, nullptr), 0);
  EXPECT_TRUE(lex.data().processParamsStopList.empty());
  EXPECT_EQ(lex.data().dateFormat, "dd/mm/yyyy") << "an empty text changes no parameter";
  lex.process(655, nullptr, params, nullptr, nullptr);
  lex.process(654, nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(lex.data().processParamsStopList.empty()) << "emptied after the next command";
}

TEST_F(LexCommands, SampleCollectionWithoutColourChecks) {
  CLex lex;
  EXPECT_EQ(lex.process(657, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_TRUE(lex.data().collectingSamples);
  TResultContainerList* out = nullptr;
  EXPECT_EQ(lex.process(658, nullptr, nullptr, &out, nullptr), 2);
  EXPECT_EQ(out, nullptr);
}

TEST_F(LexCommands, SubFieldTableFromText) {
  {
    // The braces end the lock before 652 is called: std::mutex is not recursive, and a command
    // that locks it would hang on this thread.
    std::lock_guard<std::mutex> lock(SubFieldsTable::Mutex());
    SubFieldsTable::Reset();
  }
  CLex lex;
  EXPECT_EQ(lex.process(652, nullptr, "", nullptr, nullptr), -18101);
  EXPECT_EQ(lex.process(652, nullptr, "{broken", nullptr, nullptr), -18101);
  const char* table = R"({"subfields": [{"fieldType": 0, "lcid": 0, "caption": "YEAR", "mask": "DDDD", "enum": ""}]})";
  EXPECT_EQ(lex.process(652, nullptr, table, nullptr, nullptr), 0);
  EXPECT_EQ(SubFieldsTable::Count(), 1u);
  // The same broken text was refused above; now a table exists, and the text does not matter.
  EXPECT_EQ(lex.process(652, nullptr, "{broken", nullptr, nullptr), 0) << "a loaded table stays";
  EXPECT_EQ(SubFieldsTable::Count(), 1u);
  std::lock_guard<std::mutex> lock(SubFieldsTable::Mutex());
  SubFieldsTable::Reset();
}

TEST_F(LexCommands, RunWithoutASupportedContainerHandsBackNothing) {
  CLex lex;
  ASSERT_EQ(Initialise(lex), 0);
  TOneCandidate candidate{};
  Containers input;
  input.add(TResultContainer{9, 0, sizeof candidate, reinterpret_cast<uint8_t*>(&candidate), 0, nullptr, 0, 0});
  // Both outputs start as non-null dummies that the test never follows, so the nulls below show
  // that the run clears them itself.
  TResultContainerList* out = reinterpret_cast<TResultContainerList*>(&lex);
  char* text = reinterpret_cast<char*>(&lex);
  EXPECT_EQ(lex.process(651, input.list(), nullptr, &out, &text), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(text, nullptr);
}

// The analysis depth travels in the pointer field of its container and
// stays for later runs.
TEST_F(LexCommands, AnalysisDepthContainer) {
  CLex lex;
  ASSERT_EQ(Initialise(lex), 0);
  TextFields mrz(3, 0, {{5, "740812", ""}});
  struct Case {
    uintptr_t depth;
    int32_t comparisonMode;
    int32_t cyrillic;
  };
  // The rows run on one object, so the last has to bring back mode 2 and conversion 1 after 0x10
  // set both to 0.
  const Case cases[] = {{0x101, 0, 1}, {0x10, 0, 0}, {0, 2, 1}};
  for (const Case& c : cases) {
    // The depth value is cast straight into the buffer pointer; 0x101 is a number here, not an
    // address to read.
    TResultContainer depth{76, 0, 8, reinterpret_cast<uint8_t*>(c.depth), 0, nullptr, 0, 0};
    Containers input;
    input.add(mrz.container()).add(depth);
    TResultContainerList* out = nullptr;
    ASSERT_EQ(lex.process(651, input.list(), nullptr, &out, nullptr), lextest::kRunAnswer);
    EXPECT_EQ(lex.data().comparisonMode, c.comparisonMode) << c.depth;
    EXPECT_EQ(lex.data().cyrillicConversion, c.cyrillic) << c.depth;
  }
}

}  // namespace

namespace {

// The configuration and date sub-fields shipped in data/.
TEST_F(LexCommands, ProjectDataFiles) {
  // The shipped files are copied to the test's own folder, from which 205 picks them up.
  for (const char* name : {"Lex.json", "SubFields.json"})
    std::filesystem::copy_file(std::filesystem::path(TAVRIN_DATA_DIR) / name, root_ / name);
  {
    std::lock_guard<std::mutex> lock(SubFieldsTable::Mutex());
    SubFieldsTable::Reset();
  }
  CLex lex;
  ASSERT_EQ(lex.process(205, nullptr, nullptr, nullptr, nullptr), 0);
  const LexDataJson& config = lex.config();
  EXPECT_EQ(config.supportedContainerTypes, (std::set<int32_t>{3, 17, 18, 26, 102}));
  EXPECT_EQ(config.allSupportedContainerTypes, config.supportedContainerTypes);
  for (int32_t date : {3, 4, 5}) EXPECT_EQ(config.fieldClasses.get(date), 1) << date;
  EXPECT_EQ(lex.virtualFields.at(0).at(25), (std::vector<int32_t>{8, 9}));
  std::vector<std::tuple<int32_t, int32_t, int32_t>> relations;
  for (const auto& [first, rest] : Lex::readFieldRelations(config.root))
    relations.emplace_back(first, rest.first, rest.second);
  // Birth before issue and expiry, issue before expiry.
  EXPECT_EQ(relations, (std::vector<std::tuple<int32_t, int32_t, int32_t>>{{4, 0, 3}, {5, 0, 3}, {5, 0, 4}}));
  // 652 was not called, so the table was filled from SubFields.json during 205.
  EXPECT_GE(SubFieldsTable::Count(), 4u);
  EXPECT_TRUE(SubFieldsTable::Lookup().count(u"YEAR"));
  // The table outlives this test, so it is emptied under its mutex for whichever test follows.
  std::lock_guard<std::mutex> lock(SubFieldsTable::Mutex());
  SubFieldsTable::Reset();
}

}  // namespace

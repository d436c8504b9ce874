// The merge of the source containers and the order of a run's steps.
#include <set>

#include "LexFixture.h"
#include "lex/LexRules.h"
#include "MrzErrorCorrectorLib/MrzCorrectionEngine.h"
#include "MrzErrorCorrectorLib/MrzTestData.h"
#include "results/rcl_holder.h"
#include "results/records/candidate_records.h"

namespace {

using lextest::Containers;
using lextest::FieldEntry;
using lextest::TextFields;

// Each test starts with an engine that was initialised successfully; if that fails, the assertion
// in SetUp keeps the test body from running.
class LexMerge : public lextest::LexFixture {
 protected:
  void SetUp() override {
    LexFixture::SetUp();
    ASSERT_EQ(Initialise(lex_), 0);
  }
  // One run; the working list it built.
  const LexFieldList& Run(Containers& input, int command = 651) {
    TResultContainerList* out = nullptr;
    char* text = nullptr;
    const int32_t answer = lex_.process(command, input.list(), nullptr, &out, &text);
    // The return code depends on the outcome: a run that built a non-empty working list answers
    // kRunAnswer and one that built none answers 0. This is checked on each run, so the tests need
    // not repeat it. Read the returned list before calling Run again, since it shows the state of
    // the latest run.
    EXPECT_EQ(answer, lex_.lastWorkingList().empty() ? 0 : lextest::kRunAnswer);
    return lex_.lastWorkingList();
  }
  CLex lex_;
};

// The types count up from 1000 and are all different, so no two fields can be merged into one and
// the size of the list equals the number of fields taken over.
std::vector<FieldEntry> Numbered(size_t count) {
  std::vector<FieldEntry> fields;
  for (size_t i = 0; i < count; ++i) fields.push_back({static_cast<uint32_t>(1000 + i), "X", ""});
  return fields;
}

TEST_F(LexMerge, FieldCountLimits) {
  // The limit works on the container as a whole: with 100 fields all are merged, with 101 none is,
  // rather than the first 100.
  for (const auto& [count, merged] : {std::pair<size_t, size_t>{100, 100}, {101, 0}}) {
    TextFields visual(17, 0, Numbered(count));
    Containers input;
    input.add(visual.container());
    EXPECT_EQ(Run(input).size(), merged) << count << " fields";
  }
}

// A TD1 MRZ (Reserved2 29 on its MRZ-strings field) of a two-page document
// keeps only the name, number, date-of-birth, sex and visa types.
TEST_F(LexMerge, TwoPageMrzKeepsItsSevenTypes) {
  // The 29 on the first field sets its Reserved2. Of the six types only 5, 8 and 12 are kept on a
  // two-page document; 51, 2 and 1 are dropped.
  const std::vector<FieldEntry> fields = {{51, "I<UTOD231458907", "", 0, 29}, {2, "D23145890", ""}, {5, "740812", ""},
                                         {8, "ERIKSSON", ""}, {12, "F", ""}, {1, "UTO", ""}};
  struct Case {
    std::vector<uint32_t> pages;
    size_t mrzFields;
  };
  // Pages by container order; 1, 0 counts two pages.
  const Case cases[] = {{{0}, 6}, {{0, 0, 1}, 3}, {{1, 0}, 3}};
  for (const Case& c : cases) {
    TextFields mrz(3, c.pages[0], fields);
    // The other pages show by a chosen candidate each.
    std::vector<TOneCandidate> others(c.pages.size());
    Containers input;
    input.add(mrz.container());
    for (size_t i = 1; i < c.pages.size(); ++i)
      input.add(TResultContainer{9, 0, sizeof(TOneCandidate), reinterpret_cast<uint8_t*>(&others[i]), 0, nullptr, 0,
                                 c.pages[i]});
    // A set of words is compared, so a field's position in the list does not matter.
    std::set<int32_t> words;
    // Fields the generation step derived (the age) are not merged fields.
    for (const LexField& f : Run(input))
      if (f.values.empty() || !f.values[0].generated) words.insert(f.fieldType);
    EXPECT_EQ(words.size(), c.mrzFields) << c.pages.size() << " containers";
    if (c.mrzFields == 3) {
      EXPECT_EQ(words, (std::set<int32_t>{5, 8, 12}));
    }
  }
}

TEST_F(LexMerge, PerSourceCases) {
  // The rows check separate rules. The leading zero of type 104 goes, so "0123" becomes "123", but
  // a lone "0" stays. Fillers alone, under the rule UNLIMITED, become an empty text with Validity
  // 1. Type 328 is not merged at all.
  TextFields visual(17, 0, {{104, "0123", ""}, {104 | (1u << 16), "0", ""}, {35, "P", ""},
                            {3, "<<<<<<", "{_@LEX(UNLIMITED)@}"}, {328, "x", ""}});
  // The fourth value is the data group. Two names of type 8 from group 1 are joined with a space
  // into one value, and the field gets a chip reference; type 9 from group 11 gets none.
  TextFields chip(102, 0, {{8, "ERIKSSON", "", 1}, {8, "ANNA", "", 1}, {9, "MARIA", "", 11}});
  TextFields barcode(18, 0, {{50, "A", ""}, {50, "B", ""}});
  Containers input;
  input.add(visual.container()).add(chip.container()).add(barcode.container());
  const LexFieldList& list = Run(input);
  // Compares the whole word, LCID included, so 104 and 104 with LCID 1 are found as two fields. It
  // returns the first match or null.
  auto find = [&](int32_t word) -> const LexField* {
    for (const LexField& f : list)
      if (f.fieldType == word) return &f;
    return nullptr;
  };
  ASSERT_NE(find(104), nullptr);
  EXPECT_EQ(find(104)->values[0].text, u"123");
  ASSERT_NE(find(104 | (1 << 16)), nullptr);
  EXPECT_EQ(find(104 | (1 << 16))->values[0].text, u"0") << "the LCID makes another word; 0 stays";
  EXPECT_EQ(visual.field(2).InComparison, 0) << "type 35 takes no part in comparison";
  ASSERT_NE(find(3), nullptr);
  EXPECT_EQ(find(3)->values[0].text, u"");
  EXPECT_EQ(visual.field(3).Validity, 1);
  EXPECT_EQ(find(328), nullptr);
  ASSERT_NE(find(8), nullptr);
  ASSERT_EQ(find(8)->values.size(), 1u);
  EXPECT_EQ(find(8)->values[0].text, u"ERIKSSON ANNA") << "one chip value per data group";
  EXPECT_EQ(find(8)->chipReference, 0);
  // The group values keep the first text alone, not the joined one.
  EXPECT_EQ(lex_.data().chipGroupValues.at(8), u"ERIKSSON");
  EXPECT_EQ(find(9)->chipReference, -1) << "data group 11 is no reference";
  // Counts instead of using find, which would stop at the first field of type 50.
  int others = 0;
  for (const LexField& f : list) others += f.fieldType == 50;
  EXPECT_EQ(others, 2) << "every barcode field of type 50 has a field of its own";
  EXPECT_EQ(barcode.field(0).InComparison, 0);
}

// The three fields show three outcomes: a date whose weakest symbol has 94, a name without symbol
// results and a number with an asterisk. The first and the last are flagged in mergeFlag, the name
// is not.
TEST_F(LexMerge, LowProbabilityAndRules) {
  TextFields visual(17, 0, {{5, "12.08.1974", "{_@LEX(CHECK_X|MAKE_FT12|3)@}"}, {8, "ERIKSSON", "STRINGS_DEF"},
                            {2, "D2*145890", "{TEXT}"}});
  // A symbol without candidates in a text with an asterisk marks the number
  // as doubtful.
  TDocVisualExtendedField& number = visual.field(2);
  number.ResizeStrings(1);
  number.StringsResult[0].ResizeSymbols(1);
  number.StringsResult[0].StringResult[0].CandidatesCount = 0;
  TDocVisualExtendedField& date = visual.field(0);
  date.ResizeStrings(1);
  date.StringsResult[0].ResizeSymbols(2);
  date.StringsResult[0].StringResult[0].CandidatesCount = 1;
  // The first symbol is strong with 99, so it is the 94 of the second that brings the date under
  // the limit.
  date.StringsResult[0].StringResult[0].ListOfCandidates[0].SymbolProbability = 99;
  date.StringsResult[0].StringResult[1].CandidatesCount = 1;
  date.StringsResult[0].StringResult[1].ListOfCandidates[0].SymbolProbability = 94;
  Containers input;
  input.add(visual.container());
  const LexFieldList& list = Run(input);
  ASSERT_GE(list.size(), 3u);
  // The first three entries are the merged fields in the order of the input. Whatever follows must
  // have been derived by the run itself.
  for (size_t i = 3; i < list.size(); ++i) EXPECT_TRUE(list[i].values[0].generated) << list[i].fieldType;
  EXPECT_EQ(list[2].fieldType, 2);
  EXPECT_EQ(list[2].values[0].mergeFlag, 1);
  EXPECT_EQ(list[0].values[0].mergeFlag, 1);
  // The rule text is split at each bar, so the parameter 3 of MAKE_FT12 becomes an entry of its
  // own. The mask keeps its full text.
  EXPECT_EQ(list[0].values[0].rules, (std::vector<std::string>{"CHECK_X", "MAKE_FT12", "3"}));
  EXPECT_EQ(list[0].values[0].mask, "{_@LEX(CHECK_X|MAKE_FT12|3)@}");
  EXPECT_EQ(list[1].values[0].mergeFlag, 0);
  // ERIKSSON does not pass the mask STRINGS_DEF, and the 15 is written back into the source field.
  EXPECT_EQ(visual.field(1).Validity, 15);
  EXPECT_TRUE(lex_.data().customRules.isNull()) << "the rule table lasts for the run only";
  EXPECT_TRUE(lex_.data().lowProbabilityWords.empty()) << "comparison mode 2 empties the list";
}

// The Cyrillic variants of Russian MRZ names are dropped unless asked for.
TEST_F(LexMerge, CyrillicVariantsOfRussianNames) {
  // The container created from this text points to its characters, so the string has to live until
  // the last run of the loop.
  const std::string descriptionText = R"({"document": {"dCyrilicConvert": true, "country": "RUS"}})";
  TResultContainer description{68, 0, static_cast<uint32_t>(descriptionText.size()),
                               reinterpret_cast<uint8_t*>(const_cast<char*>(descriptionText.c_str())), 0, nullptr, 0,
                               0};
  for (bool keep : {false, true}) {
    // Command 655 sets the options and command 651 in Run does the work, so the option has to be
    // sent before each run.
    lex_.process(655, nullptr, keep ? R"({"generateRussianDataSpecificLcid": true})" : "{}", nullptr, nullptr);
    TextFields mrz(3, 0, {{1, "RUS", ""}, {8, "IVANOV", ""}, {5, "740812", ""}});
    Containers input;
    input.add(mrz.container()).add(description);
    std::set<int32_t> words;
    for (const LexField& f : Run(input)) words.insert(f.fieldType);
    // The variant has the same type 8 under another LCID. The plain word 8 is expected in neither
    // round.
    const int32_t variant = MakeFieldTypeWord(8, kLexicalLcidCyrillicVariant);
    EXPECT_EQ(words.count(variant), keep ? 1u : 0u) << keep;
    EXPECT_EQ(words.count(8), 0u);
  }
}

// Watches the order of the steps while running them.
class RecordingPipeline : public LexPipeline {
 public:
  // The vector belongs to the test and is held by reference, which lets the test empty it between
  // two runs while the pipeline stays installed.
  explicit RecordingPipeline(std::vector<LexStep>& steps) : steps_(steps) {}
  void runStep(LexStep step, LexRun& run) override {
    // The step is noted before it runs, so a step that throws is still on record.
    steps_.push_back(step);
    LexPipeline::runStep(step, run);
  }

 private:
  std::vector<LexStep>& steps_;
};

TEST_F(LexMerge, StepsRunInTheirOrder) {
  std::vector<LexStep> steps;
  lex_.setPipeline(std::make_unique<RecordingPipeline>(steps));
  TextFields mrz(3, 0, {{5, "740812", ""}});
  TextFields visual(17, 0, {{5, "12.08.1974", ""}});
  Containers input;
  input.add(mrz.container()).add(visual.container());
  Run(input);
  using S = LexStep;
  // The steps for Arabic-script and national date values appear twice because they run once for
  // each of the two containers, as a pair; the others run once for the whole list. The order
  // matters to the steps themselves, since later ones work on the list that earlier ones left.
  const std::vector<LexStep> expected = {
      S::ReadDocumentParameters, S::ApplyCustomExpiryExtension, S::MergeFields, S::ChipOptionalGroups,
      S::MergeArabicScriptValues, S::MergeNationalDateValues, S::MergeArabicScriptValues,
      S::MergeNationalDateValues, S::TransliterateFields, S::FieldsConversion, S::MoveMrzExpiryToIssue,
      S::CompleteBarcodeExpiryDay, S::GenerateFields, S::ClearExpiryStatusByIssueDate, S::ExtendExpiryByFiveYears,
      S::CheckRelations, S::ExtendedStopList, S::CorrectExpiryOfIssueSeries, S::CheckMultiFields,
      S::VirtualFields, S::CompositeFields, S::TransliterateNonIcao, S::SplitFullNames, S::CompareFields};
  EXPECT_EQ(steps, expected);
  ASSERT_EQ(lex_.lastWorkingList().size(), 1u);
  // Both sources give type 5, so the list has one field with a value from each.
  EXPECT_EQ(lex_.lastWorkingList()[0].values.size(), 2u);

  steps.clear();
  // Three options change the sequence: splitNames adds a step, convertCase puts ConvertCase at the
  // very end, and returnTransliteratedFields set to false takes TransliterateFields out.
  lex_.process(655, nullptr, R"({"splitNames": true, "convertCase": 1, "returnTransliteratedFields": false})",
               nullptr, nullptr);
  Run(input);
  EXPECT_EQ(std::count(steps.begin(), steps.end(), S::SplitNames), 1);
  EXPECT_EQ(steps.back(), S::ConvertCase);
  EXPECT_EQ(std::count(steps.begin(), steps.end(), S::TransliterateFields), 0);
  EXPECT_STREQ(LexStepName(S::CheckMultiFields), "Lex::process::loadField::checkMultiFields");
}

// Only the second container is of a supported type: the run uses all.
TEST_F(LexMerge, RunStartsAtAnySupportedContainer) {
  std::vector<LexStep> steps;
  lex_.setPipeline(std::make_unique<RecordingPipeline>(steps));
  TOneCandidate candidate{};
  const TResultContainer other{9, 0, sizeof candidate, reinterpret_cast<uint8_t*>(&candidate), 0, nullptr, 0, 0};
  TextFields mrz(3, 0, {{5, "740812", ""}});
  Containers input;
  input.add(other).add(mrz.container());
  Run(input);
  // One merge step and one field show that the leading container of type 9 neither stopped the run
  // nor added anything.
  EXPECT_EQ(std::count(steps.begin(), steps.end(), LexStep::MergeFields), 1);
  EXPECT_EQ(lex_.lastWorkingList().size(), 1u);
}

TEST_F(LexMerge, DocumentParameters) {
  // The two pages differ on purpose in nearly each member, so that the checks below can tell which
  // page a result was taken from.
  const std::string page0 = R"({"document": {"dCyrilicConvert": false, "country": "UTO", "caption": "Passport",
      "number": 17, "dMRZ": 2, "isoCodes": ["UTO"], "textRects": [{"fieldType": 3, "doeDiff": 10}],
      "dMaxValidityPeriod": 10}})";
  const std::string page1 = R"({"document": {"dCyrilicConvert": true, "country": "UTO", "caption": "Visa",
      "textRects": [{"fieldType": 4, "doeDiff": 5}], "dMaxValidityPeriod": 7}})";
  // The container refers to the characters of the given string, so only strings that outlive it
  // may be passed. The page index goes into the last member.
  auto container = [](const std::string& text, uint32_t page) {
    return TResultContainer{68, 0, static_cast<uint32_t>(text.size()),
                            reinterpret_cast<uint8_t*>(const_cast<char*>(text.c_str())), 0, nullptr, 0, page};
  };
  // Type 0 carries the document class and type 1 the country; both are read from the chip source.
  TextFields chip(102, 0, {{0, "PO", ""}, {1, "CHN", ""}});
  Containers input;
  input.add(container(page0, 0)).add(container(page1, 1)).add(chip.container());
  common::container::RclHolder holder;
  holder.addReferencesFromList(input.list());
  LexDataJson config;
  config.rfidAdditionalFieldsLcid["P"]["CHN"][1] = {8};
  config.rfidNoComparison["CHN"] = {1};
  LexDataMT data;
  Json::Value parameters;
  // Called directly instead of through a run, because the checks need the data and the parameters
  // as this one step leaves them.
  ASSERT_EQ(Lex::readDocumentParameters(holder, config, data, parameters), 0);
  EXPECT_FALSE(parameters["NeedCyrilicConv"].asBool()) << "the first page decides";
  // Captions are gathered per country across the pages, in page order.
  EXPECT_EQ(data.documentCaptions["UTO"], (std::vector<std::string>{"Passport", "Visa"}));
  // A description without a number still takes a place in the list, as -1, so the positions match
  // the descriptions.
  EXPECT_EQ(data.documentNumbers, (std::vector<int64_t>{17, -1}));
  // Page 0 has a dMRZ member and page 1 has none.
  EXPECT_FALSE(data.descriptionMrzFlag) << "the last description decides";
  EXPECT_EQ(data.expiryDifferences, (std::vector<std::pair<int32_t, int32_t>>{{3, 10}}))
      << "a description without isoCodes adds no differences";
  // The 7 of page 1 does not replace the 10 of page 0.
  EXPECT_EQ(data.maxValidityPeriod, 10);
  EXPECT_EQ(parameters["docClassCode"].asString(), "PO");
  EXPECT_FALSE(parameters.isMember("countryCode")) << "a Chinese chip of class PO";
  // The country is still reported here, under the name for sources that are not to be compared,
  // because CHN is listed in rfidNoComparison.
  EXPECT_EQ(parameters["countryNoCompare"].asString(), "CHN");
}

// The ICAO Doc 9303 specimens as MRZ and visual containers: one field per
// word with a usable text, one value per source.
TEST_F(LexMerge, IcaoSpecimens) {
  // These two data files are put into the fixture's root directory before the first run.
  for (const char* name : {"CountriesUtils.json", "TextFieldName.json"})
    std::filesystem::copy_file(std::filesystem::path(TAVRIN_DATA_DIR) / name, root_ / name);
  // A fixed clock keeps everything that depends on today's date the same on any day the test runs.
  mrz_error_corrector::setMrzClock([] { return mrz_test::day(2010, 1, 1); });
  mrz_test::loadFormats();
  // The caret separates the two lines of 44 characters. The other two specimens are given without
  // separators: TD1 is three lines of 30 and the visa two lines of 36.
  const std::string td3 = "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<^L898902C36UTO7408122F1204159ZE184226B<<<<<10";
  const std::string td1 = "I<UTOD231458907<<<<<<<<<<<<<<<7408122F1204159UTO<<<<<<<<<<<6ERIKSSON<<ANNA<MARIA<<<<<<<<<<";
  // The visa specimen (MRV-B): its MRZ-strings field carries document type 29.
  const std::string mrvB = "V<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<L8988901C4XXX4009078F9612109<<<<<<<<";
  const std::set<int32_t> visaTypes = {5, 8, 9, 12, 25, 29, 196};
  for (const std::string& text : {td3, td1, mrvB}) {
    auto mrz = mrz_error_corrector::createMrzTextResult(text);
    ASSERT_TRUE(mrz) << text;
    std::set<int32_t> words;
    for (uint32_t i = 0; i < mrz->nFields; ++i) {
      std::u16string usable;
      // The expectation is computed from the recognised MRZ with the same text normalisation, so
      // fields without a usable text are left out and no list of types has to be kept by hand.
      if (Lex::getNormalizedFieldText(mrz->pArrayFields[i], usable) == 0) words.insert(mrz->pArrayFields[i].FieldType);
    }
    TResultContainer mrzContainer{3, 0, 12, reinterpret_cast<uint8_t*>(mrz.get()), 0, nullptr, 0, 0};
    // Surname, given names and birth date are also in the MRZ, so these fields must end with two
    // values instead of appearing twice in the list.
    TextFields visual(17, 0, {{8, "ERIKSSON", ""}, {9, "ANNA MARIA", ""}, {5, "12.08.1974", ""}});
    Containers input;
    input.add(mrzContainer).add(visual.container());
    std::set<int32_t> seen;
    std::set<int32_t> fromMrz;
    for (const LexField& field : Run(input)) {
      EXPECT_TRUE(seen.insert(field.fieldType).second) << "one field per word: " << field.fieldType;
      std::map<int32_t, int> perSource;
      for (const LexFieldValue& value : field.values) ++perSource[value.containerType];
      // A source may give one value to a field at most; two would mean that a value was merged
      // twice.
      for (const auto& [source, count] : perSource) EXPECT_EQ(count, 1) << field.fieldType << " from " << source;
      const bool generated = !field.values.empty() && field.values[0].generated;
      // Derived fields can carry the MRZ as their source, so they are left out before the
      // comparison with the recognised words.
      if (perSource.count(3) && !generated) fromMrz.insert(field.fieldType);
    }
    EXPECT_EQ(fromMrz, words) << text;
    const LexField* surname = nullptr;
    for (const LexField& field : lex_.lastWorkingList())
      if (field.fieldType == 8) surname = &field;
    ASSERT_NE(surname, nullptr);
    EXPECT_EQ(surname->values.size(), 2u) << "MRZ and visual";

    // On a two-page document only the visa keeps just its seven types.
    TextFields secondPage(17, 1, {{26, "UTO", ""}});
    // The added container lies on page 1, and that alone turns the same input into a two-page
    // document for the second run.
    input.add(secondPage.container());
    std::set<int32_t> kept;
    for (const LexField& field : Run(input))
      for (const LexFieldValue& value : field.values)
        if (value.containerType == 3 && !value.generated) kept.insert(FieldTypeOfWord(field.fieldType));
    std::set<int32_t> expected;
    for (int32_t word : words)
      if (text != mrvB || visaTypes.count(FieldTypeOfWord(word))) expected.insert(FieldTypeOfWord(word));
    EXPECT_EQ(kept, expected) << text;
  }
  // Removes the fixed clock, which would otherwise stay in force for tests that run later in the
  // same process.
  mrz_error_corrector::setMrzClock(nullptr);
}

}  // namespace

// The generation dispatcher's steps, order and switches, watched through
// recording rules; the value-adding routines of the rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/dates/DateUtils.h"
#include "lex/rules/LexGeneration.h"
#include "results/rcl_holder.h"

namespace {

// Stands in for the real rule table. The lambdas built in the constructor note the call and leave
// the table alone, so whatever a test finds changed afterwards was done by the dispatcher itself.
// They capture this object's address, so a copied Recorder would still write into the one it was
// copied from.
struct Recorder {
  // Filled in step with calls: the same index in both describes the same call, which callOf relies
  // on.
  std::vector<int32_t> steps;
  std::vector<Lex::LexGenerationCall> calls;
  Lex::LexGenerationRules rules;
  // The answer of step 24, the one rule here that can report success. A test replaces it to choose
  // for which entries that step says yes.
  std::function<bool(Lex::LexGenerationCall&)> remainder = [](Lex::LexGenerationCall&) { return false; };
  Recorder() {
    // Slot i holds step i + 1: slot 0 is step 1 and slot 23 is step 24.
    for (size_t i = 0; i < rules.steps.size(); ++i)
      rules.steps[i] = [this](Lex::LexGenerationCall& call) {
        steps.push_back(call.step);
        calls.push_back(call);
        return call.step == 24 ? remainder(call) : false;
      };
  }
  bool ran(int32_t step) const { return std::find(steps.begin(), steps.end(), step) != steps.end(); }
  // Gives the first call of a step. The step must have run: otherwise the index equals the size of
  // calls and the access is out of range.
  const Lex::LexGenerationCall& callOf(int32_t step) const {
    return calls[static_cast<size_t>(std::find(steps.begin(), steps.end(), step) - steps.begin())];
  }
};

// The members are public because the case lambdas of ConditionalSteps reach them through a
// LexGeneration reference, which a test class derived from the fixture could not do with protected
// ones. Each test gets a fresh object, but repeated runs within one test share table, config and
// data.
class LexGeneration : public ::testing::Test {

 public:
  std::vector<int32_t> generate(Recorder& recorder) {
    return Lex::process::loadField::generateFields(table, holder, config, data, recorder.rules);
  }
  // Appends to what the rule already holds; the first append turns the absent member into an
  // array.
  void list(const char* rule, std::vector<int32_t> keys) {
    for (int32_t k : keys) data.customRules[rule].append(k);
  }
  void entry(int32_t key) { LexField::findOrAdd(table, key); }
  LexFieldTable table;
  common::container::RclHolder holder;
  LexDataJson config;
  LexDataMT data;
};

TEST_F(LexGeneration, StepsRunInOrderAndSwitchesHold) {
  const std::vector<int32_t> unconditional = {1,  2,  4,  5,  6,  8,  10, 12, 14, 15, 16, 17, 18, 19, 22, 25,
                                              26, 27, 28, 29, 31, 34, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45,
                                              46, 47, 48, 49, 51};
  {
    Recorder r;
    // An empty result means that no step which was due lacked a rule.
    EXPECT_TRUE(generate(r).empty());
    EXPECT_EQ(r.steps, unconditional);
  }
  // Every switch on: all 53 steps, in order.
  list("MAKE_FT12_STR", {9, 8});
  list("MAKE_FT3_2050", {3});
  list("MAKE_FT3_10", {3});
  list("MAKE_FT51_RUS", {51});
  list("SPLIT_DL", {286});
  list("REMOVE_GEB", {432});
  list("CHECK_GBR_PN", {2});
  data.customRules["PARSE_CASE"] = Json::Value(Json::objectValue);
  // An empty array under this name does not hold step 53 back, while an empty "MAKE_FT3_2050" does
  // not start step 13 (see ConditionalSteps).
  data.customRules["STATIC"] = Json::Value(Json::arrayValue);
  data.russianMrzFromFields = 1;
  data.nationalFieldsLcid = 3;
  data.isProcessAuth = true;
  data.generateNumericCodes = data.generateAlpha2Codes = true;
  for (int32_t k : {5, 4, 331, 26, 3}) entry(k);
  Recorder r;
  r.remainder = [](Lex::LexGenerationCall&) { return true; };
  EXPECT_TRUE(generate(r).empty());
  std::vector<int32_t> all;
  for (int32_t s = 1; s <= 53; ++s) all.push_back(s);
  EXPECT_EQ(r.steps, all);
  EXPECT_EQ(r.callOf(3).keys, std::set<int32_t>{8});  // the smallest key only
  EXPECT_EQ(r.callOf(13).lcid, 1065);                 // "MAKE_FT3_10" comes first
  EXPECT_EQ(r.callOf(23).lcid, 1049);
  // Step 28 is in the unconditional list as well, so having run proves nothing here; the flag
  // passed to it is what counts.
  EXPECT_TRUE(r.callOf(28).flag);
  // Key 432 is listed without an LCID and reaches the rule combined with LCID 1031.
  EXPECT_EQ(r.callOf(33).keys, std::set<int32_t>{MakeFieldTypeWord(432, 1031)});
}

TEST_F(LexGeneration, ConditionalSteps) {
  struct Case {
    const char* what;
    std::function<void(LexGeneration&)> setUp;
    int32_t step;
    bool runs;
  };
  const Case cases[] = {
      {"nationality with an empty entry 11", [](LexGeneration& t) { t.entry(26), t.entry(11); }, 21, false},
      {"nationality beside 11 with an LCID", [](LexGeneration& t) { t.entry(26), t.entry(MakeFieldTypeWord(11, 1049)); }, 21, true},
      {"age with a birth date of an LCID", [](LexGeneration& t) { t.entry(MakeFieldTypeWord(5, 1049)); }, 7, true},
      {"no authenticity run: no initials", [](LexGeneration&) {}, 35, false},
      {"static rewrite outside authenticity", [](LexGeneration& t) { t.data.customRules["STATIC_REWRITE"] = 1; }, 53, true},
      {"static outside authenticity", [](LexGeneration& t) { t.data.customRules["STATIC"] = 1; }, 53, false},
      {"Russian passport switch without its rules", [](LexGeneration& t) { t.data.russianMrzFromFields = 1; }, 20, false},
      {"far dates without a listed name", [](LexGeneration& t) { t.data.customRules["MAKE_FT3_2050"] = Json::Value(Json::arrayValue); }, 13, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    table.clear();
    data.customRules = Json::Value();
    // Only the table, the custom rules and this switch are touched by the cases, so only they are
    // reset. A case that sets another member needs its reset here too.
    data.russianMrzFromFields = 0;
    c.setUp(*this);
    Recorder r;
    generate(r);
    EXPECT_EQ(r.ran(c.step), c.runs);
  }
}

TEST_F(LexGeneration, RegistrationAfterDerivedSteps) {
  data.lowProbabilityWords = {5, 5, 4, 26, 512, 3};
  entry(5), entry(4), entry(26), entry(512), entry(3);
  Recorder r;
  // The index call.from selects the source entry, so step 24 succeeds for the entry of type 512
  // alone.
  r.remainder = [](Lex::LexGenerationCall& call) { return call.table[call.from].fieldType == 512; };
  generate(r);
  // The list keeps its order and its double 5; each new type is appended once.
  EXPECT_EQ(data.lowProbabilityWords, (std::vector<int32_t>{5, 5, 4, 26, 512, 3, 185, 523, 11, 364}));
  // The recording rules add no entries, so this one was created by generateFields.
  EXPECT_NE(table.find(364), nullptr);
}

TEST_F(LexGeneration, RulesNotBuiltAreReportedNotPassed) {
  entry(5);
  Lex::LexGenerationRules none;
  const std::vector<int32_t> missing = Lex::process::loadField::generateFields(table, holder, config, data, none);
  // Step 7 is due because of entry 5, step 1 is due in any run: both kinds are reported.
  EXPECT_NE(std::find(missing.begin(), missing.end(), 7), missing.end());
  EXPECT_NE(std::find(missing.begin(), missing.end(), 1), missing.end());
  // Nothing is announced for a value no rule made.
  data.lowProbabilityWords = {5};
  Lex::process::loadField::generateFields(table, holder, config, data, none);
  EXPECT_EQ(data.lowProbabilityWords, std::vector<int32_t>{5});
  // A rule that throws leaves the run going.
  Lex::LexGenerationRules throwing;
  throwing.steps[0] = [](Lex::LexGenerationCall&) -> bool { throw std::runtime_error("bad"); };
  Recorder r;
  // The borrowed rule still records into r, so r has to outlive the run. The remaining slots are
  // empty, which leaves step 2 as the only one recorded.
  throwing.steps[1] = r.rules.steps[1];
  Lex::process::loadField::generateFields(table, holder, config, data, throwing);
  EXPECT_EQ(r.steps, std::vector<int32_t>{2});
}

TEST_F(LexGeneration, ValueRoutines) {
  data.lowProbabilityWords = {5, 5};
  // The source type 5 stands in the list twice, yet 185 is added once. Type 7 below is not in the
  // list, so its call changes nothing.
  data.registerGeneratedType(5, 185);
  EXPECT_EQ(data.lowProbabilityWords, (std::vector<int32_t>{5, 5, 185}));
  data.registerGeneratedType(7, 186);
  EXPECT_EQ(data.lowProbabilityWords, (std::vector<int32_t>{5, 5, 185}));

  entry(1);
  table.addValue(12, 17, nullptr, u"F", "{TEXT}", 1, 1, 0, -1, 0);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table.back().fieldType, 12);

  LexFieldValue from;
  from.pageIndex = 2;
  from.mergeFlag = 1;
  from.status = 12;
  from.containerType = 17;
  table.addValueFrom(11, nullptr, from, u"X", "{TEXT}");
  const LexFieldValue& made = table.back().values.back();
  EXPECT_EQ(made.pageIndex, 2);
  EXPECT_EQ(made.mergeFlag, 1);
  EXPECT_EQ(made.date, -1);
  // Page and merge flag are taken over from the source value, its status 12 is not.
  EXPECT_EQ(made.status, 0);

  dateutils::setTodayClock([] {
    std::tm t{};
    t.tm_year = 124, t.tm_mon = 5, t.tm_mday = 15;
    return t;
  });
  data.dateFormat = "dd.mm.yyyy";
  table.addDateValue(from, "not a date", "{DAY}.{MONTH_DD}.{YEAR}", 5, data);
  const LexFieldValue& dated = table.back().values.back();
  // Text that cannot be read as a date is kept as it was, with a status other than 0 and 1 and
  // with the configured date format as its mask.
  EXPECT_EQ(dated.text, u"not a date");
  EXPECT_NE(dated.status, 0);
  EXPECT_NE(dated.status, 1);
  EXPECT_EQ(dated.mask, "dd.mm.yyyy");
  EXPECT_EQ(dated.containerType, 17);
  // The clock outlives the fixture, so it is put back by hand. Only EXPECT checks stand between
  // setting and resetting it, so a failed check does not skip this line.
  dateutils::setTodayClock({});
}

}  // namespace

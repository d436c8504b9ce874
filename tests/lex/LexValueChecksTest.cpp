// Checks of values: dates against each other and against the document
// description, country codes, placeholder numbers, banknote serials, stop
// lists, sex values, fixed mask characters and the STATIC value lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "LexFixture.h"
#include "LexRunFixture.h"
#include "LexSubFields.h"
#include "face/CountriesUtils.h"
#include "lex/LexSources.h"
#include "lex/run/LexValueChecks.h"
#include "results/rcl_holder.h"

namespace {

using lextest::Day;
using lextest::MakeField;
using lextest::Text;
using lextest::ValueEntry;

using lextest::kVisual;
using lextest::kChip;

Json::Value ReadJsonFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return lextest::ParseJson(text.str());
}

class LexValueChecks : public tavrin_test::ScratchFolder {
 protected:
  static void SetUpTestSuite() { lextest::LoadRuleSubFields(); }
  static void TearDownTestSuite() { lextest::UnloadRuleSubFields(); }
  void SetUp() override {
    ScratchFolder::SetUp();
    lextest::DataFolder() = root_;
    std::filesystem::copy_file(std::filesystem::path(TAVRIN_DATA_DIR) / "CountriesUtils.json",
                               root_ / "CountriesUtils.json");
    SetFilePathFunction(&lextest::FromFolder);
    countriesUtils_lib::releaseCountriesUtils();
  }
  void TearDown() override {
    SetFilePathFunction(nullptr);
    countriesUtils_lib::releaseCountriesUtils();
    ScratchFolder::TearDown();
  }
  LexDataMT data;
  lextest::SourceFields sources;
};

TEST_F(LexValueChecks, DaysBeforeExpiry) {
  struct Case {
    int64_t issue, expiry;
    int32_t doeDiff, before, after;
  };
  const Case cases[] = {
      {Day(2015, 3, 10), Day(2025, 3, 9), 1, 0, 0},
      {Day(2015, 3, 10), Day(2025, 3, 11), 1, 0, 0},
      {Day(2015, 3, 10), Day(2025, 4, 9), 1, 0, 14},
      {Day(2015, 3, 10), Day(2025, 4, 9), 1, 1, 14},
      {Day(2015, 3, 10), Day(2025, 4, 9), 1, 12, 12},
      {Day(2015, 3, 10), Day(2016, 4, 9), 1, 0, 0},  // less than 1825 days apart
      {Day(2018, 3, 1), Day(2028, 2, 29), 1, 0, 0},  // 29 February counts as the 28th
      {Day(2015, 3, 10), Day(2025, 3, 9), 366, 0, 0},
      {Day(2015, 3, 10), Day(2025, 4, 9), 366, 0, 14},
  };
  for (const Case& c : cases) {
    LexField issue = MakeField(4, {{kVisual, "", "", {}, c.issue, nullptr, c.before}});
    LexField expiry = MakeField(3, {{kVisual, "", "", {}, c.expiry}});
    Lex::compareDateWithExpiryDate(issue, expiry, c.doeDiff);
    EXPECT_EQ(issue.values[0].status, c.after) << c.issue << " " << c.expiry << " " << c.doeDiff;
  }
}

TEST_F(LexValueChecks, IssueWithinTheSignerCertificate) {
  struct Case {
    int64_t issue;
    bool disabled;
    int32_t issueStatus, fromStatus, toStatus;
  };
  const Case cases[] = {{Day(2019, 12, 31), false, 12, 12, 0},
                        {Day(2030, 1, 2), false, 12, 0, 12},
                        {Day(2025, 1, 1), false, 1, 0, 0},
                        {Day(2019, 12, 31), true, 0, 0, 0}};
  for (const Case& c : cases) {
    LexFieldList list;
    list.push_back(MakeField(4, {{kVisual, "", "", {}, c.issue}}));
    list.push_back(MakeField(329, {{kChip, "", "", {}, Day(2020, 1, 1)}}));
    list.push_back(MakeField(330, {{kChip, "", "", {}, Day(2030, 1, 1)}}));
    data.disableDSCertificateValidity = c.disabled;
    Lex::checkIssueWithinCertificateValidity(list, data);
    EXPECT_EQ(list[0].values[0].status, c.issueStatus) << c.issue;
    EXPECT_EQ(list[1].values[0].status, c.fromStatus) << c.issue;
    EXPECT_EQ(list[2].values[0].status, c.toStatus) << c.issue;
  }
}

TEST_F(LexValueChecks, MaximumValidity) {
  struct Case {
    int64_t expiry;
    int32_t status;
  };
  data.maxValidityPeriod = 10;
  for (const Case& c : {Case{Day(2026, 3, 1), 0}, Case{Day(2026, 3, 2), 12}}) {
    LexFieldList list;
    list.push_back(MakeField(4, {{kVisual, "", "", {}, Day(2016, 2, 29)}}));
    list.push_back(MakeField(3, {{kVisual, "", "", {}, c.expiry}}));
    Lex::checkMaxValidityPeriod(list, data);
    EXPECT_EQ(list[0].values[0].status, c.status);
    EXPECT_EQ(list[1].values[0].status, c.status);
  }
}

TEST_F(LexValueChecks, ValidRelations) {
  struct Case {
    const char* rules;
    int32_t referenced, status;
  };
  const Case cases[] = {{R"({"VALID": [{"type": 4, "value": ["3"]}]})", 1, 0},
                        {R"({"VALID": [{"type": 4, "value": ["3"]}]})", 12, 12},
                        {R"({"VALID": [{"type": 4, "value": ["3", "5"]}]})", 1, 12},
                        {R"({"VALID": [{"type": 0, "value": ["3"]}]})", 1, 12}};
  for (const Case& c : cases) {
    data.customRules = lextest::ParseJson(c.rules);
    LexFieldList list;
    list.push_back(MakeField(4, {{kVisual, "", "", {"VALID_ISSUE"}, Day(2020, 1, 1), nullptr, 12}}));
    list.push_back(MakeField(3, {{kVisual, "", "", {}, Day(2030, 1, 1), nullptr, c.referenced}}));
    Lex::applyValidRelations(list, data);
    EXPECT_EQ(list[0].values[0].status, c.status) << c.rules << " referenced " << c.referenced;
  }
}

TEST_F(LexValueChecks, DateRangesOfTheDescription) {
  const std::string description =
      R"({"document": {"dIssuedFrom": 36526, "dIssuedTo": -1, "dFromExpiry": -1, "dToExpiry": 47484}})";
  TResultContainer record{};
  record.result_type = 68;
  record.buffer = reinterpret_cast<uint8_t*>(const_cast<char*>(description.c_str()));
  record.buf_length = static_cast<uint32_t>(description.size() + 1);
  common::container::RclHolder holder;
  holder.add(record);
  struct Case {
    int32_t word;
    int64_t date;
    int32_t status;
  };
  const Case cases[] = {{4, Day(1999, 12, 31), 12}, {4, Day(2000, 1, 1), 0}, {3, Day(2030, 1, 2), 12},
                        {3, Day(2030, 1, 1), 0},    {5, Day(1900, 1, 1), 0}};
  for (const Case& c : cases) {
    LexField field = MakeField(c.word, {{kVisual, "", "", {}, c.date}});
    Lex::checkDocumentDateRanges(field, holder);
    EXPECT_EQ(field.values[0].status, c.status) << c.word << " " << c.date;
    EXPECT_EQ(field.status, c.status) << c.word << " " << c.date;
  }
}

int32_t CountryStatus(const std::string& code, int32_t word, const LexDataMT& data, bool strict,
                      std::vector<std::string> rules = {}) {
  LexField field = MakeField(word, {{kVisual, code, "{Country_Code}", rules}});
  Lex::checkCountryCodeValue(field.values[0], word, data, strict);
  return field.values[0].status;
}

TEST_F(LexValueChecks, CountryCodes) {
  data.deprecatedCodeExceptions = {26};
  // Every current code of ISO 3166-1 passes, even strictly.
  const Json::Value current = ReadJsonFile("/usr/share/iso-codes/json/iso_3166-1.json")["3166-1"];
  ASSERT_GT(current.size(), 200u);
  std::set<std::string> currentCodes;
  for (const Json::Value& country : current) {
    const std::string code = country["alpha_3"].asString();
    currentCodes.insert(code);
    EXPECT_EQ(CountryStatus(code, 1, data, true), 0) << code;
  }
  // Withdrawn codes of ISO 3166-3 pass only in the exception list's fields
  // (a withdrawn code given out again is current).
  const Json::Value withdrawn = ReadJsonFile("/usr/share/iso-codes/json/iso_3166-3.json")["3166-3"];
  const std::vector<std::u16string> deprecated = countriesUtils_lib::GetDeprecatedCodes();
  size_t checked = 0;
  for (const Json::Value& country : withdrawn) {
    const std::string code = country["alpha_3"].asString();
    if (currentCodes.count(code) ||
        std::find(deprecated.begin(), deprecated.end(), Utf8ToWStr(code)) == deprecated.end())
      continue;
    ++checked;
    EXPECT_EQ(CountryStatus(code, 26, data, false), 1) << code;
    EXPECT_EQ(CountryStatus(code, 1, data, true), 11) << code;
  }
  EXPECT_GT(checked, 20u);
  // The codes of travel documents that are no country codes: accepted only
  // without the strict flag.
  for (const char* code : {"D<<", "UNO", "XXA"}) {
    EXPECT_EQ(CountryStatus(code, 26, data, false), 0) << code;
    EXPECT_EQ(CountryStatus(code, 1, data, true), 11) << code;
  }
  // A lower-case single letter is padded with '*' and is no code.
  EXPECT_EQ(CountryStatus("d", 26, data, false), 11);
  EXPECT_EQ(CountryStatus("deu", 26, data, true), 0);
  // Values of the STATIC rules are left to them.
  EXPECT_EQ(CountryStatus("XYZ", 26, data, true, {"STATIC_REWRITE"}), 0);
}

TEST_F(LexValueChecks, PlaceholderNumbers) {
  struct Case {
    const char* text;
    int32_t status;
  };
  const Case cases[] = {{"000000000", 12}, {"999999999", 12}, {"A0000000", 12}, {"AB000000", 12},
                        {"0000001", 12},   {"1000000", 12},   {"0001000", 0},   {"L898902C3", 0},
                        {"<<<<<<<<", 12},  {"D23145890", 0}};
  for (const Case& c : cases) {
    LexField field = MakeField(2, {{kVisual, c.text, "", {}, -1, sources.make(2, c.text, "{N}")}});
    Lex::checkPlaceholderNumbers(field, data);
    EXPECT_EQ(field.values[0].status, c.status) << c.text;
  }
  LexField unmasked = MakeField(7, {{kVisual, "L898902C3", "", {}, -1, sources.make(7, "L898902C3")},
                                    {kVisual, "L898902C3", ""}});
  unmasked.values[1].generated = 1;
  Lex::checkPlaceholderNumbers(unmasked, data);
  EXPECT_EQ(unmasked.values[0].status, 12) << "no source mask, not generated";
  EXPECT_EQ(unmasked.values[1].status, 0);

  data.digitRuleEnabled = 0;
  LexField off = MakeField(2, {{kVisual, "000000000", "", {}, -1, sources.make(2, "000000000", "{N}")}});
  Lex::checkPlaceholderNumbers(off, data);
  EXPECT_EQ(off.values[0].status, 0);
}

TEST_F(LexValueChecks, BanknoteSerialsAgainstAnIndependentCheck) {
  const Json::Value fixtures = ReadJsonFile(std::filesystem::path(TAVRIN_TEST_DATA_DIR) / "lex/check_fixtures.json");
  ASSERT_TRUE(fixtures["banknotes"].isArray());
  for (const Json::Value& entry : fixtures["banknotes"]) {
    const std::string serial = entry[0].asString();
    LexField field = MakeField(252, {{kVisual, "", "", {}, -1, sources.make(252, serial)}});
    Lex::checkBanknoteNumber(field);
    EXPECT_EQ(Text(field.values[0]), serial);
    // The reference sums the digits of the total down to one digit; this
    // check adds them once, so the totals 89 and 98 (digits 17) fail here.
    int32_t total = serial[0] - 'A' + 1;
    for (size_t i = 1; i < serial.size(); ++i) total += serial[i] - '0';
    const bool valid = entry[1].asBool() && total != 89 && total != 98;
    EXPECT_EQ(field.values[0].status, valid ? 1 : 10) << serial;
  }
  struct Case {
    const char* text;
    int32_t status;
  };
  // Totals 35 (digits 8) and 89 (digits 17, added only once).
  for (const Case& c : {Case{"12345678901", 11}, Case{"z12345678901", 11}, Case{"Z1234567890X", 11}, Case{"", 0},
                        Case{"A99970000000", 1}, Case{"Z99999990000", 10}}) {
    LexField field = MakeField(252, {{kVisual, c.text, ""}});
    Lex::checkBanknoteNumber(field);
    EXPECT_EQ(field.values[0].status, c.status) << c.text;
  }
}

TEST_F(LexValueChecks, StopListAndSexValues) {
  LexDataJson config;
  lextest::Configure(config, R"({"StopList": {"8": "XXX|SPECIMEN"}})");
  struct Case {
    const char* text;
    int32_t status;
  };
  for (const Case& c : {Case{"XXX-YYY", 12}, Case{"xxx", 12}, Case{"XXXY", 0}, Case{"ERIKSSON^SPECIMEN", 12}}) {
    LexField field = MakeField(8, {{kVisual, c.text, ""}});
    Lex::checkStopList(field, config, data);
    EXPECT_EQ(field.values[0].status, c.status) << c.text;
  }
  data.stopListCheckEnabled = 0;
  LexField off = MakeField(8, {{kVisual, "XXX", ""}});
  Lex::checkStopList(off, config, data);
  EXPECT_EQ(off.values[0].status, 0);

  struct SexCase {
    const char* text;
    const char* mask;
    int32_t status;
  };
  const SexCase sexCases[] = {
      {"X", "{Sex_MF}", 12}, {"F", "{Sex_MF}", 0}, {"X", "{Sex_WORD}", 0}, {"X", "Sex_MF", 0}, {"X", "{Sex_MF}^", 12}};
  for (const SexCase& c : sexCases) {
    LexField field = MakeField(12, {{kVisual, c.text, c.mask}});
    Lex::checkSexValues(field);
    EXPECT_EQ(field.values[0].status, c.status) << c.text << " " << c.mask;
  }
}

TEST_F(LexValueChecks, FixedMaskCharacters) {
  struct Case {
    const char* text;
    const char* mask;
    int32_t validity;
  };
  const Case cases[] = {{"12-3", "{D}{D}{&-}{D}", 0}, {"1234", "{D}{D}{&-}{D}", 12}, {"12", "{D}{D}{&-}{D}", 12},
                        {"AB/1", "{C}{C}{&/}{D}", 0}};
  for (const Case& c : cases) {
    TDocVisualExtendedField* field = sources.make(2, c.text, c.mask);
    Lex::checkMaskFixedCharacters(*field, c.mask);
    EXPECT_EQ(field->Validity, c.validity) << c.text << " " << c.mask;
  }
}

TEST_F(LexValueChecks, StaticValueLists) {
  data.deprecatedCodeExceptions = {};
  struct Case {
    const char* what;
    const char* rules;
    std::string text;
    std::string rule;
    bool withSource;
    int32_t status;
    std::string after;
  };
  const std::string ministry = R"({"STATIC": [{"type": 70, "value": ["MINISTRY OF INTERIOR"]}]})";
  const Case cases[] = {
      {"listed", ministry.c_str(), "MINISTRY OF INTERIOR", "STATIC", false, 1, "MINISTRY OF INTERIOR"},
      {"not listed, no source", ministry.c_str(), "MINISTRY 0F INTERIOR", "STATIC", false, 12, "MINISTRY 0F INTERIOR"},
      {"rule names match as prefixes", ministry.c_str(), "POLICE", "STATIC_PART_REWRITE", false, 12, "POLICE"},
      {"rewrite without a rewrite text", R"({"STATIC_REWRITE": [{"type": 70, "value": ["MVD"]}]})", "MVD",
       "STATIC_REWRITE", false, 0, "MVD"},
      {"rewrite", R"({"STATIC_REWRITE": [{"type": 70, "value": ["MVD"], "rewriteValue": "MINISTRY"}]})", "MVD",
       "STATIC_REWRITE", false, 0, "MINISTRY"},
      {"rewrite of an unlisted text", R"({"STATIC_REWRITE": [{"type": 70, "value": ["MVD"]}]})", "UFMS",
       "STATIC_REWRITE", false, 12, "UFMS"},
      {"part rewritten in title case", R"({"STATIC_PART_REWRITE": [{"type": 70, "value": ["", "POLICE"]}]})",
       "DEPT OF POLICE 12", "STATIC_PART_REWRITE", false, 1, "Police"},
      {"part not found", R"({"STATIC_PART": [{"type": 70, "value": ["POLICE"]}]})", "MINISTRY", "STATIC_PART", false,
       12, "MINISTRY"},
      {"right-to-left marks ignored", "{\"STATIC\": [{\"type\": 70, \"value\": [\"AB\u200fC\"]}]}", "ABC", "STATIC",
       false, 1, "ABC"},
      {"withdrawn codes leave the country token", R"({"STATIC": [{"type": 70, "value": ["DDR", "{Country_Code}"]}]})",
       "DDR", "STATIC", false, 12, "DDR"},
      {"country token", R"({"STATIC": [{"type": 70, "value": ["{Country_Code}"]}]})", "UTO", "STATIC", false, 1, "UTO"},
      {"entry without type", R"({"STATIC": [{"value": ["MVD"]}]})", "UFMS", "STATIC", false, 0, "UFMS"},
  };
  for (const Case& c : cases) {
    data.customRules = lextest::ParseJson(c.rules);
    LexFieldList list;
    list.push_back(MakeField(70, {{kVisual, c.text, "", {c.rule}}}));
    Lex::applyStaticRules(list, data, LexDataJson{});
    EXPECT_EQ(list[0].values[0].status, c.status) << c.what;
    EXPECT_EQ(Text(list[0].values[0]), c.after) << c.what;
  }

  // A near match is tolerated where the differing symbols are uncertain.
  data.customRules = lextest::ParseJson(ministry);
  for (uint32_t probability : {95u, 96u}) {
    TDocVisualExtendedField* source = sources.make(70, "MINISTRY 0F INTERIOR");
    source->StringsResult[0].StringResult[9].ListOfCandidates[0].SymbolProbability = probability;
    LexFieldList list;
    list.push_back(MakeField(70, {{kVisual, "MINISTRY 0F INTERIOR", "", {"STATIC"}, -1, source}}));
    Lex::applyStaticRules(list, data, LexDataJson{});
    EXPECT_EQ(list[0].values[0].status, probability > 95 ? 12 : 0) << probability;
  }
}

}  // namespace

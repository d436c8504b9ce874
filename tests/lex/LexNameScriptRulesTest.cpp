// Issuing state, name and script rules.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "LexFixture.h"
#include "common/text/UtfConvert.h"
#include "dochelpers/bankcard/card_brand.h"
#include "face/CountriesUtils.h"
#include "common/resources/LookupTables.h"
#include "lex/rules/LexGeneration.h"
#include "lex/rules/LexNameScriptRules.h"
#include "results/rcl_holder.h"
#include "results/records/candidate_records.h"

namespace {

class LexNameScriptRules : public lextest::LexFixture {
 protected:
  void SetUp() override {
    LexFixture::SetUp();
    std::filesystem::copy_file(std::filesystem::path(TAVRIN_DATA_DIR) / "CountriesUtils.json",
                               root_ / "CountriesUtils.json");
    countriesUtils_lib::releaseCountriesUtils();
  }
  void TearDown() override {
    countriesUtils_lib::releaseCountriesUtils();
    LexFixture::TearDown();
  }
  LexFieldValue& add(int32_t key, const std::u16string& text, int32_t kind = 17) {
    LexFieldValue& value = table_[LexField::findOrAdd(table_, key)].values.emplace_back();
    value.text = text;
    value.containerType = kind;
    return value;
  }
  // The shipped telegraph tables, and the name 0022 0948 read twice as
  // telegraph codes: as field 8 of table 50001 from the source field `first`
  // (its codes `firstCodes`), as field 9 of table 50002 from `second`.
  void TelegraphNames(TDocVisualExtendedField& first, const char* firstCodes, TDocVisualExtendedField& second,
                      const char* secondCodes) {
    std::filesystem::copy_file(std::filesystem::path(TAVRIN_DATA_DIR) / "ChinaConvert.json",
                               root_ / "ChinaConvert.json");
    ASSERT_FALSE(GetChinaConvertMap().empty());
    first.SetValue(firstCodes, 50001, 8);
    second.SetValue(secondCodes, 50002, 9);
    add(MakeFieldTypeWord(8, 50001), u"0022 0948").sourceField = &first;
    add(MakeFieldTypeWord(9, 50002), u"0022 0948").sourceField = &second;
  }
  std::vector<std::string> texts(int32_t key) {
    std::vector<std::string> out;
    if (const LexField* field = table_.find(key))
      for (const LexFieldValue& value : field->values) out.push_back(UncheckedWStrToUtf8(value.text));
    return out;
  }
  LexDataMT data_;
  LexFieldTable table_;
};

using Texts = std::vector<std::string>;

TEST_F(LexNameScriptRules, CardBrands) {
  const std::pair<std::u16string, std::string> cases[] = {
      {u"4111111111111111", "VISA"}, {u"2200123412341234", "MIR"},   {u"340000000000009", "American Express"},
      {u"5500000000000004", "Master Card"}, {u"6011000000000004", "Discover"}, {u"3530111333300000", "JCB International"},
      {u"6200000000000005", "China UnionPay"}, {u"9900000000000000", ""}, {u"", ""}};
  for (const auto& [number, brand] : cases) EXPECT_EQ(GetBankCardBrand(number), brand) << UncheckedWStrToUtf8(number);
  add(493, u"4111111111111111");
  add(493, u"9900000000000000");
  Lex::addBankCardBrand(table_);
  EXPECT_EQ(texts(286), Texts{"VISA"});
}

TEST_F(LexNameScriptRules, IssuingStateName) {
  add(1, u"DE<", 3);
  add(1, u"FRA", 17);
  Lex::makeIssuingStateName(table_, data_, u"");
  EXPECT_EQ(texts(38), (Texts{"Germany", "France"})) << "from the codes that exist";
  table_.clear();
  Lex::makeIssuingStateName(table_, data_, u"NLD");
  EXPECT_EQ(texts(38), Texts{"Netherlands"});
  table_.clear();
  Lex::makeIssuingStateName(table_, data_, u"ZZZ");
  EXPECT_EQ(texts(38), Texts{""}) << "an unknown code has an empty name, not the code";
  table_.clear();
  Lex::makeIssuingStateName(table_, data_, u"!BC");
  EXPECT_EQ(table_.find(38), nullptr);
}

// The issuing-state code from the document type: the run's document
// countries first, else the ICAO codes of the chosen candidates; codes read
// elsewhere decide between several.
TEST_F(LexNameScriptRules, IssuingStateCodeFromTheDocumentType) {
  struct Code {
    const char* text;
    int32_t kind;
  };
  struct Case {
    const char* what;
    std::vector<std::vector<std::string>> countries;  // the run's document countries
    std::vector<const char*> candidateCodes;          // ICAO codes of chosen candidates
    std::vector<Code> read;                           // values of entry 1 before the rule
    bool documentHasMrz;
    const char* chosen;
    Texts after;  // the texts of entry 1 afterwards
  };
  const Case cases[] = {
      {"one document country", {{"UTO"}}, {}, {}, false, "UTO", {"UTO"}},
      {"the countries come before the candidates", {{"UTO"}}, {"NLD"}, {}, false, "UTO", {"UTO"}},
      {"one candidate", {}, {"NLD"}, {}, false, "NLD", {"NLD"}},
      {"the same candidate twice is one", {}, {"NLD", "NLD"}, {{"D", 3}}, false, "NLD", {"D", "NLD"}},
      {"two candidates, none read: the first", {}, {"D", "NLD"}, {}, false, "D", {"D"}},
      {"two candidates, the MRZ reads one of them", {}, {"D", "NLD"}, {{"NLD", 3}}, false, "NLD", {"NLD", "NLD"}},
      {"two candidates, the MRZ reads two codes", {}, {"D", "NLD"}, {{"NLD", 3}, {"D", 3}}, false, "", {"NLD", "D"}},
      {"two candidates, the MRZ reads another", {}, {"D", "NLD"}, {{"FRA", 3}}, false, "D", {"FRA", "D"}},
      {"two countries in one description", {{"D", "NLD"}}, {}, {{"NLD", 3}, {"NLD", 18}}, false, "NLD",
       {"NLD", "NLD", "NLD"}},
      {"a visual code is there already", {{"UTO"}}, {}, {{"NLD", 17}}, false, "", {"NLD"}},
      {"the document type has an MRZ", {{"UTO"}}, {}, {}, true, "", {}},
      {"no document type", {}, {}, {{"NLD", 3}}, false, "", {"NLD"}},
      {"chosen but never added", {{"!BC"}}, {}, {}, false, "!BC", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    table_.clear();
    LexDataMT data;
    data.descriptionMrzFlag = c.documentHasMrz;
    for (const auto& codes : c.countries) data.isoCodes.emplace(codes, std::make_pair(std::string(), std::string()));
    for (const Code& code : c.read) add(1, UncheckedUtf8ToWStr(code.text), code.kind);
    std::vector<TZelmIDList> icao(c.candidateCodes.size());
    std::vector<TOneCandidate> candidates(c.candidateCodes.size());
    common::container::RclHolder input;
    // The candidates' lengths as their writers give them: the record's own,
    // 8 for one held by pointer, 0 from a host's JSON list; each is read.
    const uint32_t lengths[] = {sizeof(TOneCandidate), 8, 0};
    for (size_t i = 0; i < candidates.size(); ++i) {
      std::snprintf(icao[i].ICAOCode, sizeof(icao[i].ICAOCode), "%s", c.candidateCodes[i]);
      candidates[i].ZelmIDList = &icao[i];
      input.add(TResultContainer{9, 0, lengths[(i + candidates.size()) % 3],
                                 reinterpret_cast<uint8_t*>(&candidates[i]), 0, nullptr, 0, 0});
    }
    std::u16string chosen = u"left over";
    Lex::addIssuingStateCode(table_, input, data, chosen);
    EXPECT_EQ(UncheckedWStrToUtf8(chosen), c.chosen);
    EXPECT_EQ(texts(1), c.after);
    if (c.after.size() > c.read.size()) {
      const LexFieldValue& added = table_.find(1)->values.back();
      EXPECT_EQ(added.containerType, 17);
      EXPECT_EQ(added.mask, "{TEXT}");
      EXPECT_EQ(added.date, -1);
      EXPECT_EQ(added.status, 0);
    }
    // The name follows the chosen code: none for "!BC".
    Lex::makeIssuingStateName(table_, data, chosen);
    if (std::string(c.chosen) == "!BC") {
      EXPECT_EQ(table_.find(38), nullptr);
    }
  }
}

// Through the generation step: the code chosen from the candidates is added
// (step 10) and named (step 22) in one run.
TEST_F(LexNameScriptRules, IssuingStateCodeAndNameInOneGenerationRun) {
  TZelmIDList icao{};
  std::snprintf(icao.ICAOCode, sizeof icao.ICAOCode, "%s", "NLD");
  TOneCandidate candidate{};
  candidate.ZelmIDList = &icao;
  common::container::RclHolder input;
  input.add(TResultContainer{9, 0, sizeof candidate, reinterpret_cast<uint8_t*>(&candidate), 0, nullptr, 0, 0});
  const LexDataJson config;
  const std::vector<int32_t> missing =
      Lex::process::loadField::generateFields(table_, input, config, data_, Lex::builtGenerationRules());
  EXPECT_EQ(std::find(missing.begin(), missing.end(), 10), missing.end());
  EXPECT_EQ(texts(1), Texts{"NLD"});
  EXPECT_EQ(texts(38), Texts{"Netherlands"});
}

TEST_F(LexNameScriptRules, FamilyNameJoinsTheGivenNames) {
  add(126, u"NGUYEN");
  add(9, u"VAN AN", 3);
  add(9, u"VAN AN");
  Lex::addFamilyNameToGivenNames(table_, data_);
  EXPECT_EQ(texts(9), (Texts{"VAN AN", "VAN AN"})) << "only with the rule";
  data_.customRules["ADD_FT126"].append(126);
  Lex::addFamilyNameToGivenNames(table_, data_);
  EXPECT_EQ(texts(9), (Texts{"VAN AN", "VAN AN NGUYEN"}));
}

TEST_F(LexNameScriptRules, FrenchSpousePrefixes) {
  TDocVisualExtendedField french{}, german{};
  french.wLCID = 1036;
  german.wLCID = 1031;
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"\u00e9p. DUPONT", u"DUPONT"}, {u"vve.- MARTIN,", u"MARTIN"}, {u"ep.DURAND", u"DURAND"}, {u"DUPONT", u"DUPONT"}};
  for (const auto& [text, expected] : cases) {
    table_.clear();
    add(163, text).sourceField = &french;
    add(163, text).sourceField = &german;
    Lex::removeFrenchSpousePrefixes(table_);
    EXPECT_EQ(table_.find(163)->values[0].text, expected);
    EXPECT_EQ(table_.find(163)->values[1].text, text) << "a German value stays";
  }
}

TEST_F(LexNameScriptRules, TelegraphCodes) {
  const std::map<std::string, char16_t> table = {{"0022", u'\u4e2d'}, {"0948", u'\u56fd'}};
  EXPECT_EQ(ChinaConvert::CodesToText(u"0022 0948", table), u"\u4e2d\u56fd");
  EXPECT_EQ(ChinaConvert::CodesToText(u"0022 094", table), u"");
  EXPECT_EQ(ChinaConvert::CodesToText(u"002", table), u"");
  EXPECT_EQ(ChinaConvert::CodesToText(u"0022 1111", table), u"");
}

// The shipped telegraph tables (Unihan): 0022 0948 is 中国 in the simplified
// and 中國 in the traditional table.
TEST_F(LexNameScriptRules, TelegraphNamesFromTheShippedTables) {
  TDocVisualExtendedField simplified{}, traditional{};
  ASSERT_NO_FATAL_FAILURE(TelegraphNames(simplified, "0022 0948", traditional, "0022^0948"));
  Lex::convertTelegraphCodes(table_);
  EXPECT_EQ(texts(MakeFieldTypeWord(8, 2052)), Texts{"中国"});
  EXPECT_EQ(texts(MakeFieldTypeWord(9, 2052)), Texts{"中國"});
  // A name already read that equals the conversion is confirmed.
  Lex::convertTelegraphCodes(table_);
  EXPECT_EQ(table_.find(MakeFieldTypeWord(8, 2052))->values.size(), 1u);
  EXPECT_EQ(table_.find(MakeFieldTypeWord(8, 2052))->values[0].status, 1);
  simplified.Clear();
  traditional.Clear();
}

// A stray byte in one field's codes spoils that field's conversion only: the
// run goes on and the other field is converted.
TEST_F(LexNameScriptRules, TelegraphCodesWithAStrayByte) {
  TDocVisualExtendedField spoilt{}, good{};
  ASSERT_NO_FATAL_FAILURE(TelegraphNames(spoilt, "0022 0948\xff", good, "0022 0948"));
  EXPECT_NO_THROW(Lex::convertTelegraphCodes(table_));
  EXPECT_EQ(table_.find(MakeFieldTypeWord(8, 2052)), nullptr);
  EXPECT_EQ(texts(MakeFieldTypeWord(9, 2052)), Texts{"中國"});
  spoilt.Clear();
  good.Clear();
}

TEST_F(LexNameScriptRules, LanguagesOfTheTable) {
  TDocVisualExtendedField a{}, b{};
  a.wLCID = 1049;
  b.wLCID = 0;
  add(8, u"X").sourceField = &a;
  add(9, u"Y").sourceField = &b;
  add(10, u"Z");
  EXPECT_EQ(Lex::languagesOfTable(table_), std::set<int32_t>{1049});
}

}  // namespace

// Colour, sex-word, certificate-country and code-filler rules.
#include <filesystem>

#include "LexFixture.h"
#include "LexSubFields.h"
#include "face/CountriesUtils.h"
#include "lex/LexRules.h"
#include "lex/rules/LexVocabulary.h"

namespace {

class LexVocabulary : public lextest::LexFixture {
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
};

LexFieldTableEntry vocabularyEntryOf(int32_t key, const std::vector<std::u16string>& texts) {
  LexFieldTableEntry entry;
  entry.fieldType = key;
  for (const std::u16string& text : texts) {
    entry.values.emplace_back();
    entry.values.back().text = text;
    entry.values.back().status = 4;
  }
  return entry;
}

TEST_F(LexVocabulary, Colours) {
  LexDataJson config;
  config.root["EyesColor"]["BLUE"] = "BLU";
  config.root["EyesColor"]["PERSONAL"] = "Pers";
  config.root["EyesColor"]["GREEN"] = 3;  // not a text: no mapping
  struct Case {
    bool eyes;
    std::u16string text;
    std::u16string expected;
    int32_t inComparison;
  };
  const Case cases[] = {
      {true, u"blue", u"BLU", 1},   {true, u"personal", u"Pers", 0}, {true, u"green", u"green", 1},
      {true, u"grey", u"grey", 1},  {false, u"brown", u"brown", 1},
  };
  for (const Case& c : cases) {
    TDocVisualExtendedField field{};
    field.InComparison = 0;
    LexFieldTableEntry entry = vocabularyEntryOf(c.eyes ? 15 : 16, {c.text});
    entry.values[0].sourceField = &field;
    if (c.eyes)
      Lex::convertEyesColor(entry, config);
    else
      Lex::convertHairColor(entry, config);
    EXPECT_EQ(entry.values[0].text, c.expected);
    EXPECT_EQ(entry.values[0].status, 0);
    EXPECT_EQ(field.InComparison, c.inComparison);
  }
  config.root["HairColor"]["BRŪN"] = "BRO";  // the key is the UTF-8 of the text
  LexFieldTableEntry hair = vocabularyEntryOf(16, {u"brūn"});
  Lex::convertHairColor(hair, config);
  EXPECT_EQ(hair.values[0].text, u"brūn") << "only ASCII letters are upper-cased";
  LexFieldTableEntry hair2 = vocabularyEntryOf(16, {u"BRŪN"});
  Lex::convertHairColor(hair2, config);
  EXPECT_EQ(hair2.values[0].text, u"BRO");
}

TEST_F(LexVocabulary, EyeColourWord) {
  LexDataJson config;
  config.root["EyesColor"]["BLUE"] = "BLU";
  EXPECT_EQ(Lex::lookupEyesColor(" blue ", config), "BLU");
  EXPECT_EQ(Lex::lookupEyesColor("-blue.", config), "BLU");
  EXPECT_EQ(Lex::lookupEyesColor("grey", config), "");
  EXPECT_EQ(Lex::lookupEyesColor("", config), "");
}

TEST_F(LexVocabulary, CertificateCountry) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"CN=DS-OECS,C=XX", u"XES"}, {u"C=DE, O=Office", u"DEU"}, {u"C=DEU", u"DEU"},
      {u"C=,O=X", u"C=,O=X"},       {u"C=D,O=X", u"C=D,O=X"},   {u"C=RSS,O=X", u"RSS"},
      {u"CN=RSM,C=SM", u"SMR"},     {u"O=Office", u"O=Office"}, {u"O=X,C=fr", u"FRA"},
      // A code the country table does not know is kept, not emptied.
      {u"C=ZZ,O=X", u"ZZ"},
      // Lengths count characters: a letter of another script is taken whole.
      {u"O=ABC=X\u00C9", u"X\u00C9"}, {u"O=\u00C9\u00C9,C=fr", u"FRA"},
  };
  for (const auto& [text, expected] : cases) {
    LexFieldTableEntry entry = vocabularyEntryOf(327, {text});
    Lex::convertCertificateCountry(entry);
    EXPECT_EQ(entry.values[0].text, expected);
  }
}

TEST_F(LexVocabulary, OtherFieldChoosesTheConversion) {
  for (const auto& [mask, date] : {std::pair{"{DAY}.{MONTH_DD}.{YEAR}", true}, std::pair{"{TEXT}", false},
                                   std::pair{"", false}, std::pair{"{DAY}.{YEAR}", false}}) {
    LexFieldTableEntry entry = vocabularyEntryOf(50, {u"01.02.2003"});
    entry.values[0].mask = mask;
    LexDataMT run;
    std::string called;
    Lex::convertOtherField(
        entry, run, [&](LexFieldTableEntry&, LexDataMT&) { called = "date"; },
        [&](LexFieldTableEntry&, LexDataMT&) { called = "default"; });
    EXPECT_EQ(called, date ? "date" : "default") << mask;
  }
}

TEST_F(LexVocabulary, SexWords) {
  {
    std::lock_guard<std::mutex> lock(SubFieldsTable::Mutex());
    SubFieldsTable::Reset();
    ASSERT_EQ(parseJsonTextToValue(R"({"subfields": [
      {"caption": "Sex_WORD", "fieldType": 7, "mask": "WORD", "enum": "ЖЕН|МУЖ"},
      {"caption": "Sex_WORD3", "fieldType": 7, "mask": "WORD", "enum": "FEMALE|MALE|OTHER|WEIBLICH|MÄNNLICH"},
      {"caption": "Not_Sex", "fieldType": 8, "mask": "WORD", "enum": "ЖЕН|МУЖ"}
    ]})"), 0);
    SubFieldsTable::Complete();
  }
  const TOCR_VisualSubField* entries = SubFieldsTable::Entries();
  const std::pair<std::u16string, std::string> pairs[] = {{u"ЖЕН", "F"}, {u"МУЖ", "M"}, {u"муж", ""}};
  for (const auto& [word, letter] : pairs) EXPECT_EQ(Lex::sexLetterForWord(entries[0], word), letter);
  const std::pair<std::u16string, std::string> triples[] = {
      {u"FEMALE", "F"}, {u"MALE", "M"}, {u"OTHER", "X"}, {u"WEIBLICH", "F"}, {u"MÄNNLICH", "M"}, {u"DIVERS", ""}};
  for (const auto& [word, letter] : triples) EXPECT_EQ(Lex::sexLetterForWord(entries[1], word), letter);
  EXPECT_EQ(Lex::sexLetterForWord(entries[2], u"МУЖ"), "");

  LexFieldTable table;
  table.push_back(vocabularyEntryOf(MakeFieldTypeWord(12, 1049), {u"МУЖ"}));
  table[0].values[0].mask = "{Sex_WORD}";
  table[0].values[0].containerType = 17;
  Lex::convertSexWords(table);
  ASSERT_NE(table.find(12), nullptr);
  ASSERT_EQ(table.find(12)->values.size(), 1u);
  EXPECT_EQ(table.find(12)->values[0].text, u"M");
  EXPECT_EQ(table.find(12)->values[0].mask, "{Sex_MF}");
  EXPECT_EQ(table.find(12)->values[0].containerType, 17);
  Lex::convertSexWords(table);
  EXPECT_EQ(table.find(12)->values.size(), 1u) << "a second run with the same source adds nothing";

  // The plain entry's word becomes its letter when its source is compared.
  TDocVisualExtendedField field{};
  for (const auto& [inComparison, expected] : {std::pair{1, u"F"}, std::pair{0, u"ЖЕН"}}) {
    field.InComparison = inComparison;
    LexFieldTable plain;
    plain.push_back(vocabularyEntryOf(12, {u"ЖЕН"}));
    plain[0].values[0].mask = "{Sex_WORD}";
    plain[0].values[0].sourceField = &field;
    Lex::convertSexWords(plain);
    EXPECT_EQ(plain[0].values[0].text, expected);
  }
  lextest::LoadRuleSubFields();
}

TEST_F(LexVocabulary, FillersOutOfCodes) {
  LexFieldTable table;
  table.push_back(vocabularyEntryOf(1, {u"D<<"}));
  table.push_back(vocabularyEntryOf(26, {u"<UTO"}));
  table.push_back(vocabularyEntryOf(8, {u"A<B"}));
  Lex::removeFillerFromCodes(table);
  EXPECT_EQ(table[0].values[0].text, u"D");
  EXPECT_EQ(table[1].values[0].text, u"UTO");
  EXPECT_EQ(table[2].values[0].text, u"A<B");
}

}  // namespace

#include <fstream>
#include <sstream>

#include <json/reader.h>

namespace {

// The shipped colour tables are the AAMVA codes of data element D20.
TEST_F(LexVocabulary, ShippedColourTables) {
  std::ifstream file(std::filesystem::path(TAVRIN_DATA_DIR) / "Lex.json");
  std::stringstream text;
  text << file.rdbuf();
  LexDataJson config;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(text.str());
  ASSERT_TRUE(Json::parseFromStream(builder, in, &config.root, &errors)) << errors;
  const std::pair<const char*, const char*> eyes[] = {{"blue", "BLU"}, {"Hazel", "HAZ"}, {"BRO", "BRO"}, {"teal", ""}};
  for (const auto& [word, code] : eyes) EXPECT_EQ(Lex::lookupEyesColor(word, config), code) << word;
  LexFieldTableEntry hair = vocabularyEntryOf(16, {u"Blond", u"red/auburn", u"SDY"});
  Lex::convertHairColor(hair, config);
  EXPECT_EQ(hair.values[0].text, u"BLN");
  EXPECT_EQ(hair.values[1].text, u"RED");
  EXPECT_EQ(hair.values[2].text, u"SDY");
  EXPECT_EQ(config.root["ROUCounties"]["CJ"].asString(), "Cluj");
}

}  // namespace

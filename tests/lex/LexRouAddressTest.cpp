// Romanian address parsing ("ROUCounties" and "ROUCityTypes" are test
// fixtures, as is the zip-code file).
#include "LexFixture.h"
#include "common/resources/LookupTables.h"
#include "common/text/UtfConvert.h"
#include "lex/rules/LexRouAddress.h"

namespace {

using Texts = std::vector<std::string>;

class LexRouAddress : public lextest::LexFixture {
 protected:
  void SetUp() override {
    LexFixture::SetUp();
    config_.root["ROUCounties"]["CJ"] = "Cluj";
    config_.root["ROUCityTypes"]["Mun."] = "Municipiul";
  }
  Texts texts(int32_t type) {
    Texts out;
    if (const LexField* field = table_.find(MakeFieldTypeWord(type, type == 257 ? 0 : 1048)))
      for (const LexFieldValue& value : field->values) out.push_back(UncheckedWStrToUtf8(value.text));
    return out;
  }
  void parse(const std::u16string& text) {
    table_.clear();
    LexDataMT data;
    const int32_t key = MakeFieldTypeWord(17, 1048);
    data.customRules["PARSE_ROU_ADDR"].append(key);
    LexFieldValue& value = table_[LexField::findOrAdd(table_, key)].values.emplace_back();
    value.text = text;
    value.containerType = 17;
    value.rules = {"PARSE_ROU_ADDR"};
    Lex::parseRouAddress(table_, config_, data);
  }
  LexDataJson config_;
  LexFieldTable table_;
};

TEST_F(LexRouAddress, KeywordsIntoFields) {
  WriteData("ROUAddress.json", R"({"Cluj": {"Cluj-Napoca": "400000"}})");
  parse(u"Jud. CJ Mun. Cluj-Napoca Str. Memorandumului nr. 21 ap. 3");
  EXPECT_EQ(texts(64), Texts{"Cluj"});
  EXPECT_EQ(texts(678), Texts{"Jude\u0163ul"});
  EXPECT_EQ(texts(77), Texts{"Cluj-Napoca"});
  EXPECT_EQ(texts(679), Texts{"Municipiul"});
  EXPECT_EQ(texts(68), Texts{"3"});
  EXPECT_EQ(texts(675), Texts{"21"});
  EXPECT_EQ(texts(676), Texts{"Str"});
  EXPECT_EQ(texts(76), Texts{"Memorandumului"});
  EXPECT_EQ(texts(257), Texts{"400000"});
}

TEST_F(LexRouAddress, VillagesAndSectors) {
  parse(u"Sat. Alba Com. Bistra");
  EXPECT_EQ(texts(77), Texts{"Alba (Bistra)"});
  EXPECT_EQ(texts(679), Texts{"Satul"});
  parse(u"Com. Bistra Sat. Alba");
  EXPECT_EQ(texts(77), Texts{"Bistra"}) << "the village step does nothing; the commune is the city";
  parse(u"Mun. Bucure\u015fti Sec. 3");
  EXPECT_EQ(texts(677), Texts{"3"});
  EXPECT_EQ(texts(678), Texts{});
  parse(u"Bucure\u015fti Sec. 3");
  EXPECT_EQ(texts(678), Texts{"Capital"});
  EXPECT_EQ(texts(679), Texts{"Sectorul"});
}

TEST_F(LexRouAddress, LineBreaks) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"Str. Lun^gii", u"Str. Lungii"},
      {u"Str. Lunga^Nr 5 bl. A", u"Str. Lunga Nr 5 bl. A"},
      {u"Aleea Rozelor^nr. 5", u"Ale. Rozelor nr. 5"},
      {u"Zona^Mare Str. X", u"Zona Str. X"},
      {u"Bloc^Nr.3", u"Bloc Nr.3"},
  };
  for (const auto& [text, expected] : cases) {
    std::u16string work = text;
    Lex::resolveAddressLineBreak(work, 1048);
    EXPECT_EQ(work, expected) << UncheckedWStrToUtf8(text);
  }
}

TEST_F(LexRouAddress, Parts) {
  std::u16string text = u"Str. X nr.";
  EXPECT_EQ(Lex::extractAddressPart(text, u"nr."), u"");
  EXPECT_EQ(text, u"Str. X nr.") << "a keyword at the end stays";
  text = u"bl. A1, B ap. 4";
  EXPECT_EQ(Lex::extractAddressPart(text, u"bl."), u"A1 B");
  EXPECT_EQ(text, u" ap. 4");
  EXPECT_EQ(Lex::lookupRouZipcode(u"", u"X"), u"");
}

}  // namespace

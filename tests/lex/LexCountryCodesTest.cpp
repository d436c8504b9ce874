// Country, nationality and state values from the shipped country tables.
#include <filesystem>

#include "LexFixture.h"
#include "common/text/UtfConvert.h"
#include "lex/rules/LexCountryCodes.h"
#include "lex/rules/LexGeneration.h"
#include "results/rcl_holder.h"

namespace {

class LexCountryCodes : public lextest::LexFixture {
 protected:
  void SetUp() override {
    LexFixture::SetUp();
    std::filesystem::copy_file(std::filesystem::path(TAVRIN_DATA_DIR) / "CountriesUtils.json",
                               root_ / "CountriesUtils.json");
    config_.supportedContainerTypes = {3, 17};
  }
  LexFieldValue& add(int32_t key, const std::u16string& text, int32_t kind, std::vector<std::string> rules = {}) {
    LexFieldValue& value = table_[LexField::findOrAdd(table_, key)].values.emplace_back();
    value.text = text;
    value.containerType = kind;
    value.rules = std::move(rules);
    return value;
  }
  std::vector<std::string> texts(int32_t key) {
    std::vector<std::string> out;
    if (const LexField* field = table_.find(key))
      for (const LexFieldValue& value : field->values) out.push_back(UncheckedWStrToUtf8(value.text));
    return out;
  }
  LexDataJson config_;
  LexDataMT data_;
  LexFieldTable table_;
};

using Texts = std::vector<std::string>;

TEST_F(LexCountryCodes, FrenchNationality) {
  data_.customRules["ADD_FRA_NAT_CODE"].append(11);
  for (const char* word : {"Française", "FRANÇAISE", "Française "})
    add(11, UncheckedUtf8ToWStr(word), 17, {"ADD_FRA_NAT_CODE"});
  add(11, UncheckedUtf8ToWStr("Française"), 3);  // not marked
  Lex::addFrenchNationalityCode(table_, data_);
  EXPECT_EQ(texts(26), Texts{"FRA"});
}

TEST_F(LexCountryCodes, NationalityFromAName) {
  data_.customRules["ADD_NAT_CODE"].append(11);
  for (const char16_t* name : {u"Germany", u"\"Ger,many\"", u"Democratic People's Republic,  of Korea", u" Germany", u"Nowhere"})
    add(11, name, 17, {"ADD_NAT_CODE"});
  Lex::addNationalityCode(table_, data_);
  EXPECT_EQ(texts(26), (Texts{"DEU", "DEU", "PRK"}));
  EXPECT_EQ(table_.find(26)->values[0].sourceField, nullptr);
}

TEST_F(LexCountryCodes, Alpha2AndNumericCodes) {
  add(1, u"DEU", 3);
  add(1, u"D", 17);
  add(1, u"FRA", 18);  // not a supported source
  add(26, u"FRA", 17);
  Lex::addCountryAlpha2Codes(table_, data_, config_);
  Lex::addCountryNumericCodes(table_, data_, config_);
  EXPECT_EQ(texts(696), Texts{"DE"}) << "D is padded to D<<, which no alpha-2 code has";
  EXPECT_EQ(texts(697), Texts{"FR"});
  EXPECT_EQ(texts(134), Texts{"276"});
  EXPECT_EQ(texts(135), Texts{"250"});
}

TEST_F(LexCountryCodes, DocumentState) {
  Lex::addDocumentState(table_, data_);
  EXPECT_EQ(table_.find(65), nullptr);
  data_.isoCodes[{"USA"}] = {"", ""};
  data_.isoCodes[{"USA", "X"}] = {"CA", "California"};
  Lex::addDocumentState(table_, data_);
  EXPECT_EQ(texts(65), Texts{"California"});
}

// A run's generation step with both code switches: the MRZ issuing state
// FRA gains FR and 250; the visual nationality "Française" gives FRA.
TEST_F(LexCountryCodes, GeneratedWithTheRunSwitches) {
  for (bool on : {false, true}) {
    table_.clear();
    data_.generateAlpha2Codes = on;
    data_.generateNumericCodes = on;
    data_.customRules["ADD_FRA_NAT_CODE"].append(11);
    add(1, u"FRA", 3);
    add(26, u"FRA", 3);
    add(11, UncheckedUtf8ToWStr("Française"), 17, {"ADD_FRA_NAT_CODE"});
    common::container::RclHolder holder;
    Lex::process::loadField::generateFields(table_, holder, config_, data_, Lex::builtGenerationRules());
    EXPECT_EQ(texts(696), on ? Texts{"FR"} : Texts{});
    EXPECT_EQ(texts(134), on ? Texts{"250"} : Texts{});
    EXPECT_EQ(texts(26), (Texts{"FRA", "FRA"})) << "the visual code agrees with the MRZ's";
  }
}

}  // namespace

// Russian and Belarusian authority and passport rules, over a fixture
// internal passport (names and numbers made up; the region tables are test
// fixtures).
#include <filesystem>

#include "LexFixture.h"
#include "common/text/UtfConvert.h"
#include "face/CountriesUtils.h"
#include "lex/rules/LexGeneration.h"
#include "lex/rules/LexRussianRules.h"
#include "results/rcl_holder.h"

namespace {

std::u16string w(const char* text) { return UncheckedUtf8ToWStr(text); }
constexpr int32_t ru(int32_t type) { return static_cast<int32_t>((1049u << 16) | static_cast<uint32_t>(type)); }

class LexRussianRules : public lextest::LexFixture {
 protected:
  void SetUp() override {
    LexFixture::SetUp();
    std::filesystem::copy_file(std::filesystem::path(TAVRIN_DATA_DIR) / "CountriesUtils.json",
                               root_ / "CountriesUtils.json");
    countriesUtils_lib::releaseCountriesUtils();
    config_.translateTablesRead = true;
    config_.russiaRegionsNames = {{"45", w("г. Москва")}};
    config_.russiaRegionsNamesOkato = {{"45", w("ГУ МВД России по г. Москве|Москва")}};
    config_.russiaAuthorityNames = {{"770001", w("ОТДЕЛОМ УФМС РОССИИ ПО ГОР. МОСКВЕ")}};
    config_.belarusAuthorityNames = {{"123", w("Минский РОВД")}};
    config_.placeOfIssueBelarus = {{w("Мінскі РУУС"), w("Минский РУВД")}};
    config_.root["RussiaRegionCodesMatching"]["45"] = "77, 50";
  }
  void TearDown() override {
    countriesUtils_lib::releaseCountriesUtils();
    LexFixture::TearDown();
  }
  LexFieldValue& add(int32_t key, const char* text, int32_t kind = 17) {
    LexFieldValue& value = table_[LexField::findOrAdd(table_, key)].values.emplace_back();
    value.text = w(text);
    value.containerType = kind;
    return value;
  }
  void passport() {
    add(ru(8), "ИВАНОВА");
    add(ru(9), "МАРИЯ");
    add(ru(129), "ПЕТРОВНА");
    add(2, "45 03 123456");
    add(26, "RUS");
    add(ru(5), "12.08.1974");
    add(ru(12), "ЖЕН");
    add(36, "");
    issueSource_.SetValue("01.02.2003", 0, 4);
    add(4, "01.02.2003").sourceField = &issueSource_;
    add(73, "770-001");
    add(ru(24), "ОТДЕЛОМ УФМС РОССИИ ПО ГОР. МОСКВЕ");
  }
  void TearDownFields() { issueSource_.Clear(); }
  std::string first(int32_t key) {
    const LexField* field = table_.find(key);
    return field && !field->values.empty() ? UncheckedWStrToUtf8(field->values[0].text) : std::string("-");
  }
  LexDataJson config_;
  LexDataMT data_;
  LexFieldTable table_;
  TDocVisualExtendedField issueSource_{};
};

TEST_F(LexRussianRules, PassportRunMakesTheZoneAndTheAuthority) {
  passport();
  data_.customRules["MAKE_FT3_RUS"].append(3);
  data_.russianMrzFromFields = 1;
  data_.russianAuthorityMirror = 1;
  common::container::RclHolder holder;
  Lex::process::loadField::generateFields(table_, holder, config_, data_, Lex::builtGenerationRules());
  const std::string zone = first(51);
  ASSERT_EQ(zone.size(), 89u) << zone;
  EXPECT_EQ(zone[44], '^');
  EXPECT_EQ(zone.substr(0, 44), "PNRUSIVANOVA<<MARI8<PETROVNA<<<<<<<<<<<<<<<<");
  EXPECT_EQ(zone.substr(45), "4501234560RUS7408120F<<<<<<<3030201770001<<0") << "the series' last digit moves";
  EXPECT_EQ(table_.find(51)->values[0].containerType, 3);
  EXPECT_EQ(first(ru(133)), "ГУ МВД России по г. Москве") << "cut at the '|'";
  EXPECT_EQ(table_.find(73)->status, 0) << "45 matches 77";
  EXPECT_EQ(first(MakeFieldTypeWord(24, 9999)), "ОТДЕЛОМ УФМС РОССИИ ПО ГОР. МОСКВЕ");
  TearDownFields();
}

TEST_F(LexRussianRules, ZoneNeedsEveryField) {
  struct Case {
    const char* label;
    int32_t key;
    const char* text;
  };
  const Case cases[] = {
      {"date of birth not of ten characters", ru(5), "12.08.74"},
      {"number shorter than four characters", 2, "450"},
  };
  for (const Case& c : cases) {
    table_.clear();
    passport();
    table_.find(c.key)->values[0].text = w(c.text);
    Lex::makeRussianPassportMrz(table_, data_);
    EXPECT_EQ(table_.find(51), nullptr) << c.label;
    TearDownFields();
  }
  table_.clear();
  passport();
  TDocVisualExtendedField read{};
  add(51, "P<...", 3).sourceField = &read;
  Lex::makeRussianPassportMrz(table_, data_);
  EXPECT_EQ(table_.find(51)->values.size(), 1u) << "an MRZ read stays alone";
  TearDownFields();
}

// A number misread with a Cyrillic letter at the series digit: the zone is
// made of the value's bytes, and the broken letter becomes U+FFFD instead of
// ending the run.
TEST_F(LexRussianRules, ZoneOfAMisreadNumber) {
  passport();
  table_.find(2)->values[0].text = w("45 \u041E3 12345");
  EXPECT_NO_THROW(Lex::makeRussianPassportMrz(table_, data_));
  ASSERT_NE(table_.find(51), nullptr);
  const std::u16string zone = table_.find(51)->values[0].text;
  EXPECT_EQ(zone.substr(45, 3), u"45\uFFFD");
  TearDownFields();
}

TEST_F(LexRussianRules, RegionCodeCheck) {
  const std::pair<const char*, int32_t> cases[] = {{"770-001", 0}, {"500-001", 0}, {"660-001", 13}};
  for (const auto& [code, validity] : cases) {
    table_.clear();
    add(2, "45 03 123456");
    add(73, code);
    data_.customRules["MAKE_FT24_RUS"].append(2);
    Lex::makeAuthorityRus(table_, config_, data_);
    EXPECT_EQ(table_.find(73)->status, validity) << code;
  }
  // An empty list ends the rule before the authority name.
  config_.root["RussiaRegionCodesMatching"]["45"] = "";
  data_.russianAuthorityMirror = 1;
  table_.clear();
  add(2, "45 03 123456");
  add(73, "770-001");
  Lex::makeAuthorityRus(table_, config_, data_);
  EXPECT_EQ(table_.find(MakeFieldTypeWord(24, 9999)), nullptr);
}

TEST_F(LexRussianRules, AuthorityWordCheck) {
  struct Case {
    const char* read;
    int32_t validity;
  };
  const Case cases[] = {
      {"ГУ МВД РОССИИ ПО Г. МОСКВЕ", 0},
      {"ОТДЕЛ ПО НОВГОРОДСКОЙ ОБЛАСТИ", 12},
  };
  for (const Case& c : cases) {
    table_.clear();
    add(2, "45 03 123456");
    add(ru(24), c.read);
    data_.customRules["MAKE_FT24_RUS"].append(2);
    data_.russianAuthorityExceptions = 1;
    Lex::makeAuthorityRus(table_, config_, data_);
    EXPECT_EQ(table_.find(ru(24))->values[0].status, c.validity) << c.read;
    EXPECT_EQ(table_.find(ru(133))->values[0].status, c.validity) << c.read;
  }
  EXPECT_EQ(Lex::longestCommonSubsequence(u"ABCDEFGHIJ", u"ABXDEFGHJ"), 8u);
  EXPECT_EQ(Lex::longestCommonSubsequence(u"", u"ABC"), 0u);
}

TEST_F(LexRussianRules, RussianCopies) {
  add(8, "IVANOVA");
  add(12, "F");
  add(2, "45 03 123456");  // a number: no copy
  add(5, "12.08.1974");    // a date field of the configuration
  add(9, "MARIA");
  add(ru(9), "МАРИЯ");      // already has a Russian entry
  config_.fieldClasses[5] = 1;
  Lex::addRussianCopies(table_, config_, 1049);
  EXPECT_EQ(first(ru(8)), "ИВАНОВА");
  EXPECT_EQ(first(ru(12)), "ЖЕН");
  EXPECT_EQ(table_.find(ru(2)), nullptr);
  EXPECT_EQ(table_.find(ru(5)), nullptr);
  EXPECT_EQ(table_.find(ru(9))->values.size(), 1u);
}

TEST_F(LexRussianRules, BelarusianAuthoritiesAndCountryCodes) {
  data_.customRules["TRANS_FT24_BLR"].append(24);
  data_.customRules["MAKE_FT24_BLR"].append(24);
  data_.customRules["MAKE_FT26_RUS"].append(26);
  add(MakeFieldTypeWord(24, 1059), "Мінскі РУУС");
  Lex::translateAuthorityBlr(table_, config_, data_);
  EXPECT_EQ(first(ru(24)), "Минский РУВД");
  table_.clear();
  add(MakeFieldTypeWord(24, 1059), "Невядомы");
  Lex::translateAuthorityBlr(table_, config_, data_);
  EXPECT_EQ(table_.find(ru(24)), nullptr);

  table_.clear();
  add(24, "123");
  add(24, "999");
  Lex::makeAuthorityBlr(table_, config_, data_);
  ASSERT_NE(table_.find(ru(24)), nullptr);
  EXPECT_EQ(table_.find(ru(24))->values.size(), 1u);
  EXPECT_EQ(first(ru(24)), "Минский РОВД");

  table_.clear();
  add(26, "BLR");
  Lex::makeCountryCodesRus(table_, data_);
  EXPECT_EQ(first(26), "BLR");
  EXPECT_EQ(first(1), "RUS");
}

}  // namespace

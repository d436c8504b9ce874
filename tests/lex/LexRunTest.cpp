// One lexical run (command 651) over an MRZ, a visual-zone and a chip
// container: the values the merge keeps, those its rules split off, and
// those the generation step makes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "LexFixture.h"
#include "LexSubFields.h"
#include "common/files/FilePathCallback.h"
#include "common/resources/LookupTables.h"
#include "common/text/UtfConvert.h"
#include "lex/LexSources.h"

namespace {

using lextest::Containers;
using lextest::FieldEntry;
using lextest::TextFields;

int32_t FieldKey(int32_t type, int32_t lcid) { return MakeFieldTypeWord(type, lcid); }

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using lextest::FromDataFolder;

class LexRun : public lextest::LexFixture {
 protected:
  static void SetUpTestSuite() {
    lextest::LoadRuleSubFields();
    // The shipped category file and ICAO table, read once for the process.
    SetFilePathFunction(&FromDataFolder);
    ASSERT_FALSE(GetDLCategoriesMap().empty());
    ASSERT_FALSE(GetIcaoConvertMap().empty());
    SetFilePathFunction(nullptr);
  }
  static void TearDownTestSuite() { lextest::UnloadRuleSubFields(); }
  void SetUp() override {
    LexFixture::SetUp();
    dateutils::setTodayClock([] {
      std::tm t{};
      t.tm_year = 124, t.tm_mon = 5, t.tm_mday = 15;
      return t;
    });
    const std::string configuration = ReadText(std::filesystem::path(TAVRIN_TEST_DATA_DIR) / "lex" / "Lex.json");
    ASSERT_FALSE(configuration.empty());
    ASSERT_EQ(Initialise(lex_, configuration), 0);
    lex_.process(655, nullptr, R"({"processParam": {"dateFormat": "dd.mm.yyyy"}})", nullptr, nullptr);
  }

  // The texts of the values of the key that came from the source type.
  std::vector<std::string> texts(int32_t key, int32_t source) const {
    std::vector<std::string> out;
    for (const LexField& field : lex_.lastWorkingList())
      if (field.fieldType == key)
        for (const LexFieldValue& value : field.values)
          if (value.containerType == source) out.push_back(WStrToUtf8(value.text));
    return out;
  }
  bool has(int32_t key) const {
    for (const LexField& field : lex_.lastWorkingList())
      if (field.fieldType == key) return true;
    return false;
  }

  CLex lex_;
};

TEST_F(LexRun, MergedSplitAndGeneratedValues) {
  TextFields mrz(3, 0, {{1, "UTO", ""}, {8, "DUPONT", ""}, {5, "740812", ""}});
  TextFields visual(17, 0,
                    {{286, "C 01.02.15 01.02.20^B 05.05.05 05.05.25 AUTO", ""},
                     {static_cast<uint32_t>(FieldKey(8, 1036)), "DUPONT \xC3\xA9p. MARTIN", ""},
                     {145, "A 01.01.2010 01.01.2030 78", "{_@LEX(SPLIT_DL_HORISONTAL|DD.MM.YYYY)@}{TEXT}"}});
  std::strncpy(visual.field(0).FieldName, "Category", sizeof visual.field(0).FieldName);
  TextFields chip(102, 0,
                  {{1, "UKR", "", 1},
                   {8, "SHEVCHENKO", "", 1},
                   {6, "\xD0\x9A\xD0\x98\xD0\x87\xD0\x92/KYIV", "", 11},
                   {317, "TARASOVYCH", "", 11},
                   {331, "B;01012015;01012030;78;79", "", 12},
                   {327, "C=UT,O=Synthetic,CN=Test CSCA", "", 600},
                   {9, "\xE4\xB8\xAD\xE6\x96\x87\xE5\x90\x8D\xE5\xAD\x97", "", 11}});
  Containers input;
  input.add(mrz.container()).add(visual.container()).add(chip.container());
  TResultContainerList* out = nullptr;
  char* text = nullptr;
  EXPECT_EQ(lex_.process(651, input.list(), nullptr, &out, &text), lextest::kRunAnswer);

  using Want = std::vector<std::string>;
  struct Case {
    const char* what;
    int32_t key;
    int32_t source;
    Want want;
  };
  const Case cases[] = {
      // Merged as they came.
      {"MRZ surname", 8, 3, {"DUPONT"}},
      {"chip surname of DG1", 8, 102, {"SHEVCHENKO"}},
      // The French surname split at "ép.".
      {"Latin surname", 8, 17, {"DUPONT"}},
      {"surname as read", FieldKey(8, 1036), 17, {"DUPONT"}},
      {"spouse's surname as read", FieldKey(163, 1036), 17, {"MARTIN"}},
      {"Latin spouse's surname", 163, 17, {"MARTIN"}},
      // Category lines of the visual field.
      {"C from", 390, 17, {"01.02.2015"}},
      {"C to", 391, 17, {"01.02.2020"}},
      {"B from", 384, 17, {"05.05.2005"}},
      {"B to", 385, 17, {"05.05.2025"}},
      {"B condition", 386, 17, {"AUTO"}},
      // The horizontal category table (generation).
      {"A from", 381, 17, {"01.01.2010"}},
      {"A to", 382, 17, {"01.01.2030"}},
      {"A restriction", 383, 17, {"78"}},
      // The chip's bilingual place and its data-object entry (generation).
      {"Ukrainian place", FieldKey(6, 1058), 102, {"\xD0\x9A\xD0\x98\xD0\x87\xD0\x92"}},
      {"Latin place", 6, 102, {"KYIV"}},
      {"a UKR other name is the father's name", FieldKey(129, 1058), 102, {"TARASOVYCH"}},
      {"B from, chip", 384, 102, {"01.01.2015"}},
      {"B to, chip", 385, 102, {"01.01.2030"}},
      {"B texts, chip", 386, 102, {"78;79"}},
      // The signer issuer reduced to its country's code (the specimen's "UT"
      // has no three-letter form in the country table).
      {"issuer", 327, 102, {"UT"}},
      // The Chinese given name of LCID 0 is dropped.
      {"no given names", 9, 102, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(texts(c.key, c.source), c.want) << c.what;
  EXPECT_FALSE(has(286)) << "the category field is read as lines, not merged";
  EXPECT_FALSE(has(331)) << "the data-object entries are replaced by their fields";
  EXPECT_EQ(texts(145, 17), (std::vector<std::string>{"A 01.01.2010 01.01.2030 78"})) << "the table value stays";
  for (const LexField& field : lex_.lastWorkingList())
    for (const LexFieldValue& value : field.values) {
      EXPECT_NE(WStrToUtf8(value.text), "\xE4\xB8\xAD\xE6\x96\x87\xE5\x90\x8D\xE5\xAD\x97") << "the Chinese given name";
      // The caller's containers are lent for the call only: the list kept
      // after it points at none of their fields.
      EXPECT_EQ(value.sourceField, nullptr) << field.fieldType;
    }
}

// A signer issuer certificate that names no country: the chip merge drops it
// and the selection marks the signer countries of the chip wrong.
TEST_F(LexRun, IssuerWithoutCountryMarksTheSignerCountries) {
  std::filesystem::copy_file(std::filesystem::path(TAVRIN_DATA_DIR) / "CountriesUtils.json",
                             root_ / "CountriesUtils.json");
  struct Case {
    const char* issuer;
    uint8_t status;  // the chip status byte of the issuer country
  };
  for (const Case& c : {Case{"CN=CSCA,C=DE,O=Gov", 0}, Case{"CN=CSCA,O=Gov", 2}}) {
    TextFields chip(102, 0, {{1, "DEU", "", 1}, {327, c.issuer, "", 600}, {328, "CN=DS,C=DE,O=Y", "", 600}});
    Containers input;
    input.add(chip.container());
    TResultContainerList* out = nullptr;
    ASSERT_EQ(lex_.process(651, input.list(), nullptr, &out, nullptr), lextest::kRunAnswer);
    const FieldSourceValues* issuer = nullptr;
    for (const FieldSourceValues& e : lex_.data().mergedFields.Entries())
      if (e.map.FieldType == 327) issuer = &e;
    ASSERT_NE(issuer, nullptr) << c.issuer;
    EXPECT_STREQ(issuer->map.Field_RFID, "DEU") << c.issuer;
    EXPECT_EQ(issuer->map.Matrix[1], c.status) << c.issuer;
  }
}

}  // namespace

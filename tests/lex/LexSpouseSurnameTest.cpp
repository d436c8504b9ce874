// French surnames "birth name ép. spouse's name" split into the surname and
// the spouse's surname, as read and in upper-case ICAO Latin.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "LexFixture.h"
#include "common/files/FilePathCallback.h"
#include "common/text/UtfConvert.h"
#include "lex/LexRuleStandIns.h"
#include "lex/LexSources.h"
#include "lex/rules/LexSpouseSurname.h"

namespace {

using lextest::TextFields;

using lextest::FromDataFolder;

// Splits French surnames at the spouse marker and checks the values that come out. The fixture
// installs the path callback so that the ICAO table can be found, and removes it after each test.
// One test calls splitSpouseSurname directly with and without a marker; the other goes through
// frenchNameRule, whose result tells whether the name was split.
class LexSpouseSurname : public ::testing::Test {
 protected:
  // The ICAO table is the shipped one.
  void SetUp() override { SetFilePathFunction(&FromDataFolder); }
  void TearDown() override { SetFilePathFunction(nullptr); }
};

TEST_F(LexSpouseSurname, SplitAtTheMarker) {
  // LCID 1036 marks the French spelling as read; the plain field types 8 and 163 take the Latin
  // spelling.
  const int32_t own = MakeFieldTypeWord(8, 1036);
  const int32_t spouseOwn = MakeFieldTypeWord(163, 1036);
  struct Case {
    const char* what;
    const char* text;
    int32_t result;
    // Latin birth, birth as read, spouse as read, Latin spouse.
    std::vector<std::string> values;
  };
  const Case cases[] = {
      {"accented marker", "Lefèvre ép. Gérard", 0, {"LEFEVRE", "Lefèvre", "Gérard", "GERARD"}},
      {"plain marker, compound names", "de la Tour ep.  Saint-Just ", 0,
       {"DE LA TOUR", "de la Tour", "Saint-Just", "SAINT-JUST"}},
      {"marker at the start: an empty birth name is still stored", "ep. MARTIN", 0, {"", "", "MARTIN", "MARTIN"}},
      {"the first marker splits", "A ep. B ep. C", 0, {"A", "A", "B ep. C", "B EP. C"}},
      {"no marker", "DUPONT", -1, {}},
      {"'ep' without its dot", "DUPONT ep MARTIN", -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextFields fields(17, 0, {{static_cast<uint32_t>(own), c.text, ""}});
    LexFieldTable table;
    std::map<int32_t, std::u16string> texts;
    EXPECT_EQ(Lex::splitSpouseSurname(fields.field(0), table, texts), c.result);
    // Without a marker nothing may be stored, neither in the table nor in the texts.
    if (c.result != 0) {
      EXPECT_TRUE(table.empty());
      EXPECT_TRUE(texts.empty());
      continue;
    }
    ASSERT_EQ(table.size(), 4u);
    // The order of the four entries is fixed: Latin birth name, birth name as read, spouse's name
    // as read, Latin spouse's name. The expected values follow the same order.
    const int32_t keys[] = {8, own, spouseOwn, 163};
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(table[i].fieldType, keys[i]) << i;
      ASSERT_EQ(table[i].values.size(), 1u);
      const LexFieldValue& v = table[i].values[0];
      EXPECT_EQ(WStrToUtf8(v.text), c.values[i]) << i;
      EXPECT_EQ(v.mask, "{TEXT}");
      EXPECT_EQ(v.containerType, 17);
      EXPECT_EQ(v.date, -1);
      // The new value points to the very field it was split from and holds no copy, so the fields
      // must outlive the table.
      EXPECT_EQ(v.sourceField, &fields.field(0));
    }
    // The texts receive the two forms of the birth name alone; the spouse's name goes to the
    // table.
    EXPECT_EQ(texts.size(), 2u);
    EXPECT_EQ(WStrToUtf8(texts[8]), c.values[0]);
    EXPECT_EQ(WStrToUtf8(texts[own]), c.values[1]);
  }
}

TEST_F(LexSpouseSurname, MergeLeavesOnlyUnsplitNames) {
  const auto word = static_cast<uint32_t>(MakeFieldTypeWord(8, 1036));
  TextFields fields(17, 0, {{word, "DURAND ép. PETIT", ""}, {word, "DURAND", ""}});
  LexFieldTable table;
  std::map<int32_t, std::u16string> texts;
  // The result 0 means that the name was split and stored; 1 means that it was left untouched. The
  // table therefore still has the first name's four entries after both calls.
  EXPECT_EQ(Lex::frenchNameRule(fields.field(0), table, texts), 0);
  EXPECT_EQ(Lex::frenchNameRule(fields.field(1), table, texts), 1);
  EXPECT_EQ(table.size(), 4u);
}

}  // namespace

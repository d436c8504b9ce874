// Chip fields of issuing states that write two languages, several name parts
// or an encoded date into one field, split through the chip merge control.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "LexFixture.h"
#include "LexSubFields.h"
#include "common/dates/DateUtils.h"
#include "common/text/UtfConvert.h"
#include "lex/LexRules.h"
#include "lex/rules/LexChipMerge.h"
#include "lex/rules/LexCountrySplits.h"

namespace {

using lextest::FieldEntry;
using lextest::TextFields;

int32_t Key(int32_t type, int32_t lcid) { return MakeFieldTypeWord(type, lcid); }

struct Stored {
  int32_t key;
  std::string text;
  std::string mask = "{TEXT}";
};

class LexCountrySplits : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { lextest::LoadRuleSubFields(); }
  static void TearDownTestSuite() { lextest::UnloadRuleSubFields(); }
  void SetUp() override {
    dateutils::setTodayClock([] {
      std::tm t{};
      t.tm_year = 124, t.tm_mon = 5, t.tm_mday = 15;
      return t;
    });
    data.dateFormat = "dd.mm.yyyy";
    // Every country below gets its fields a configured language of 1049, so
    // a value kept whole shows up under that LCID.
    for (const char* country : {"UKR", "BLR", "IRQ", "SYR", "ECU", "DZA", "ARM", "TUR", "BHS"})
      config.rfidAdditionalFieldsLcid["11,12"][country][1049] = {5, 6, 8, 17, 24, 25, 312, 314, 317, 320};
  }
  void TearDown() override { dateutils::setTodayClock({}); }

  static Json::Value country(const char* code) {
    Json::Value p(Json::objectValue);
    p["countryCode"] = code;
    return p;
  }

  // Every value of the table in table order.
  std::vector<Stored> contents() const {
    std::vector<Stored> out;
    for (const LexField& entry : table)
      for (const LexFieldValue& value : entry.values) out.push_back({entry.fieldType, WStrToUtf8(value.text), value.mask});
    return out;
  }

  LexFieldTable table;
  std::map<int32_t, std::u16string> texts;
  LexDataJson config;
  LexDataMT data;
};

TEST_F(LexCountrySplits, PartsLandUnderTheirLanguages) {
  struct Case {
    const char* what;
    const char* country;
    FieldEntry field;
    std::vector<Stored> stored;  // every value afterwards, in table order
    bool handled = true;
  };
  const Case cases[] = {
      {"UKR place Ukrainian/Latin", "UKR", {6, "КИЇВ/KYIV", "", 11}, {{Key(6, 1058), "КИЇВ"}, {Key(6, 0), "KYIV"}}},
      {"UKR place without a Ukrainian part kept whole", "UKR", {6, "/KYIV", "", 11}, {{Key(6, 1049), "/KYIV", ""}}},
      {"UKR place ending in '/' kept whole", "UKR", {6, "КИЇВ/", "", 11}, {{Key(6, 1049), "КИЇВ/", ""}}},
      {"UKR authority", "UKR", {24, "МВС/MVS<KYIV", "", 12}, {{Key(24, 1058), "МВС"}, {Key(24, 0), "MVS KYIV"}}},
      {"UKR names with one '<' each", "UKR", {25, "ШЕВЧЕНКО<ТАРАС<<SHEVCHENKO<TARAS", "", 11},
       {{Key(8, 1058), "ШЕВЧЕНКО"}, {Key(9, 1058), "ТАРАС"}, {Key(8, 0), "SHEVCHENKO"}, {Key(9, 0), "TARAS"}}},
      {"UKR names of more parts stay full names", "UKR", {25, "A<B<C<<D<E", "", 11},
       {{Key(25, 1058), "A B C"}, {Key(25, 0), "D E"}}},
      {"UKR other name is the father's name", "UKR", {317, "ТАРАСОВИЧ", "", 11}, {{Key(129, 1058), "ТАРАСОВИЧ", ""}}},
      {"BLR other name", "BLR", {317, "ІВАНОЎ<<ІВАН<ІВАНАВІЧ", "", 11},
       {{Key(8, 1059), "ІВАНОЎ"}, {Key(9, 1059), "ІВАН"}, {Key(129, 1059), "ІВАНАВІЧ"}}},
      {"BLR given name alone", "BLR", {317, "ІВАНОЎ<<ІВАН", "", 11}, {{Key(8, 1059), "ІВАНОЎ"}, {Key(9, 1059), "ІВАН"}}},
      {"BLR one piece stores nothing", "BLR", {317, "ІВАНОЎ", "", 11}, {}},
      {"IRQ names of a non-e-passport", "IRQ", {25, "A<B<C<D<<E", "", 11},
       {{Key(8, 2049), "E"}, {Key(9, 2049), "A"}, {Key(129, 2049), "B"}, {Key(497, 2049), "C"}}},
      {"IRQ single given name", "IRQ", {25, "A<<E", "", 11}, {{Key(8, 2049), "E"}, {Key(9, 2049), "A"}}},
      {"IRQ one piece is the full name", "IRQ", {25, "A<B", "", 11}, {{Key(25, 2049), "A B"}}},
      {"IRQ three pieces store nothing", "IRQ", {25, "A<<B<<C", "", 11}, {}},
      {"IRQ other name", "IRQ", {317, "M<G1<G2<G3", "", 11}, {{Key(10, 2049), "M"}, {Key(669, 2049), "G1 G2"}}},
      {"IRQ other name of one piece", "IRQ", {317, "M", "", 11}, {{Key(10, 2049), "M"}}},
      {"IRQ place in Latin letters", "IRQ", {6, "BAGHDAD", "", 11}, {{Key(6, 0), "BAGHDAD", ""}}},
      {"SYR parents' names", "SYR", {317, "أحمد#AHMAD#فاطمة#FATIMA#X", "", 11},
       {{Key(129, 10241), "أحمد"}, {Key(129, 0), "AHMAD"}, {Key(10, 10241), "فاطمة"}, {Key(10, 0), "FATIMA"}}},
      {"SYR place of two pieces", "SYR", {6, "دمشق#DAMASCUS", "", 11}, {{Key(6, 10241), "دمشق"}, {Key(6, 0), "DAMASCUS"}}},
      {"SYR place of three pieces stores nothing", "SYR", {6, "A#B#C", "", 11}, {}},
      {"SYR place without '#' kept whole", "SYR", {6, "DAMASCUS", "", 11}, {{Key(6, 1049), "DAMASCUS", ""}}},
      {"ECU personal summary", "ECU", {314, "ECUATORIANA<-<X<O+", "", 11},
       {{Key(11, 12298), "ECUATORIANA"}, {Key(180, 0), "O+"}}},
      {"ECU summary of another layout kept whole", "ECU", {314, "A<B", "", 11}, {{Key(314, 12298), "A<B"}}},
      {"DZA address", "DZA", {17, "M<<X<<A+", "", 11}, {{Key(12, 0), "M", "{Sex_MF}"}, {Key(180, 0), "A+", "{Blood_group}"}}},
      {"DZA address of two pieces dropped", "DZA", {17, "M<<A+", "", 11}, {}},
      {"DZA other name to the given names", "DZA", {317, "AMINA<X", "", 11}, {{Key(9, 0), "AMINA", ""}}},
      {"ARM Latin<Armenian", "ARM", {8, "PETROSYAN<ՊԵՏՐՈՍՅԱՆ<X", "", 11},
       {{Key(8, 0), "PETROSYAN"}, {Key(8, 1067), "ՊԵՏՐՈՍՅԱՆ"}}},
      {"ARM without '<' is Armenian", "ARM", {8, "ՊԵՏՐՈՍՅԱՆ", "", 11}, {{Key(8, 1067), "ՊԵՏՐՈՍՅԱՆ"}}},
      {"TUR birth date of the mask's length stored as it is", "TUR", {5, "890101", "YYMMDD", 11},
       {{Key(5, 0), "890101", "YYMMDD"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    table.clear();
    texts.clear();
    TextFields fields(102, 0, {c.field});
    std::u16string text;
    Lex::getNormalizedFieldText(fields.field(0), text);
    EXPECT_EQ(Lex::mergeChipField(fields.field(0), table, 0, texts, text, country(c.country), config, data), c.handled);
    const std::vector<Stored> got = contents();
    ASSERT_EQ(got.size(), c.stored.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].key, c.stored[i].key) << i;
      EXPECT_EQ(got[i].text, c.stored[i].text) << i;
      EXPECT_EQ(got[i].mask, c.stored[i].mask) << i;
      EXPECT_EQ(WStrToUtf8(texts[c.stored[i].key]), c.stored[i].text) << "container text map " << i;
    }
    for (const LexField& entry : table)
      for (const LexFieldValue& value : entry.values) {
        EXPECT_EQ(value.containerType, 102);
        EXPECT_EQ(value.sourceField, &fields.field(0));
      }
  }
}

TEST_F(LexCountrySplits, BelarusianSlotTakenGoesToRussian) {
  TextFields earlier(102, 0, {{8, "ІВАНОЎ", "", 1}});
  table[LexField::findOrAdd(table, Key(8, 1059))].appendValue(102, 0, &earlier.field(0)).text = u"ІВАНОЎ";
  TextFields fields(102, 0, {{317, "ПЯТРОЎ<<ІВАН<ІВАНАВІЧ", "", 11}});
  std::u16string text = u"ПЯТРОЎ<<ІВАН<ІВАНАВІЧ";
  EXPECT_TRUE(Lex::mergeChipField(fields.field(0), table, 0, texts, text, country("BLR"), config, data));
  ASSERT_NE(table.find(Key(8, 1049)), nullptr);
  EXPECT_EQ(table.find(Key(8, 1049))->values[0].text, u"ПЯТРОЎ");
  EXPECT_EQ(table.find(Key(8, 1059))->values.size(), 1u);
  EXPECT_EQ(table.find(Key(9, 1059))->values[0].text, u"ІВАН");
  // A visual value in the Belarusian slot does not move the chip surname.
  table.clear();
  table[LexField::findOrAdd(table, Key(8, 1059))].appendValue(17, 0, nullptr).text = u"ІВАНОЎ";
  Lex::storeBlrNamePart(u"ПЯТРОЎ", 8, fields.field(0), table, texts);
  EXPECT_EQ(table.find(Key(8, 1059))->values.size(), 2u);
}

TEST_F(LexCountrySplits, IraqiEPassportNamesTheOtherWay) {
  data.documentCaptions["Iraq"] = {"Passport", "ePassport (2019)"};
  TextFields fields(102, 0, {{25, "A<B<<E<F", "", 11}});
  std::u16string text = u"A<B<<E<F";
  EXPECT_TRUE(Lex::mergeChipField(fields.field(0), table, 0, texts, text, country("IRQ"), config, data));
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].fieldType, Key(9, 2049));
  EXPECT_EQ(table[0].values[0].text, u"E F");
  EXPECT_EQ(table[1].fieldType, Key(8, 2049));
  EXPECT_EQ(table[1].values[0].text, u"A B");
}

TEST_F(LexCountrySplits, HexadecimalDigitDates) {
  struct Case {
    const char* what;
    const char* country;
    FieldEntry field;
    const char* stored;  // the decoded digits under (type, 0); null: nothing
    const char* mask;
    int32_t year, month, day;
  };
  const Case cases[] = {
      {"TUR birth date", "TUR", {5, "383930313031", "YYMMDD", 11}, "890101", "{YEAR_DD}{MONTH_DD}{DAY}", 1989, 1, 1},
      {"TUR birth date of a four-digit-year mask", "TUR", {5, "3139383930313031", "YYYYMMDD", 11}, "19890101",
       "{YEAR}{MONTH_DD}{DAY}", 1989, 1, 1},
      {"BHS: separators only beside the letters, fewer digits: read as YYMMDD", "BHS",
       {320, "323030313132", "DD.MM.YY", 11}, "200112", "{YEAR_DD}{MONTH_DD}{DAY}", 2020, 1, 12},
      {"another letter in the mask: its date letters kept in order", "TUR", {5, "303130313839", "DDMMYYT", 11},
       "010189", "{DAY}{MONTH_DD}{YEAR_DD}", 1989, 1, 1},
      {"digits that make no date: dropped", "TUR", {5, "393939393939", "YYMMDD", 11}, nullptr, nullptr, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    table.clear();
    texts.clear();
    TextFields fields(102, 0, {c.field});
    std::u16string text;
    Lex::getNormalizedFieldText(fields.field(0), text);
    EXPECT_TRUE(Lex::mergeChipField(fields.field(0), table, 0, texts, text, country(c.country), config, data));
    EXPECT_TRUE(texts.empty()) << "a decoded date is not a container text";
    const LexField* entry = table.find(static_cast<int32_t>(c.field.word));
    if (!c.stored) {
      EXPECT_EQ(entry, nullptr);
      continue;
    }
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->values.size(), 1u);
    EXPECT_EQ(WStrToUtf8(entry->values[0].text), c.stored);
    EXPECT_EQ(entry->values[0].mask, c.mask);
    EXPECT_EQ(entry->values[0].sourceField, nullptr);
    EXPECT_EQ(entry->values[0].date, dateutils::TmToDays([&] {
                std::tm t{};
                t.tm_year = c.year - 1900, t.tm_mon = c.month - 1, t.tm_mday = c.day;
                return t;
              }()));
  }
}

}  // namespace

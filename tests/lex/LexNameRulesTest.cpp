// Titles, prefixes, name joining and case-based name splitting.
#include <gtest/gtest.h>

#include <filesystem>

#include "LexFixture.h"
#include "common/resources/ResourceStore.h"
#include "common/text/UtfConvert.h"
#include "lex/LexDataJson.h"
#include "lex/rules/LexNameRules.h"

namespace {

using Texts = std::vector<std::string>;

struct NameTable {
  LexFieldTable table;
  LexDataMT data;
  LexFieldValue& add(int32_t key, const std::u16string& text, int32_t kind = 17, std::vector<std::string> rules = {}) {
    LexFieldValue& value = table[LexField::findOrAdd(table, key)].values.emplace_back();
    value.text = text;
    value.containerType = kind;
    value.rules = std::move(rules);
    return value;
  }
  Texts texts(int32_t key) {
    Texts out;
    if (const LexField* field = table.find(key))
      for (const LexFieldValue& value : field->values) out.push_back(UncheckedWStrToUtf8(value.text));
    return out;
  }
};

TEST(LexNameRules, TitlesToSex) {
  struct Case {
    std::u16string text;
    const char* rest;
    Texts sex;
  };
  const Case cases[] = {{u"mrs. Anna Smith", "Anna Smith", {"F"}},
                        {u"MRSMITH", "MRSMITH", {}},
                        {u"MR. -JOHN-", "JOHN", {"M"}},
                        {u"GEB. M\u00dcLLER", "M\u00dcLLER", {}},
                        {u"LADY JANE", "JANE", {"F"}}};
  for (const Case& c : cases) {
    NameTable t;
    t.add(25, c.text);
    Lex::makeSexFromTitle(t.table, t.data, 25);
    EXPECT_EQ(t.texts(25), Texts{c.rest});
    EXPECT_EQ(t.texts(12), c.sex);
    if (!c.sex.empty()) EXPECT_EQ(t.table.find(12)->values[0].mask, "{Sex_MF}");
  }
}

TEST(LexNameRules, Prefixes) {
  for (bool gbr : {false, true}) {
    NameTable t;
    t.data.customRules["REMOVE_PREFIX"].append(8);
    if (gbr) t.data.customRules["CHECK_GBR_PN"].append(2);
    t.add(8, u"MRS JONES", 17, {"REMOVE_PREFIX"});
    t.add(8, u"mrs JONES", 17, {"REMOVE_PREFIX"});
    t.add(8, u"MRS JONES", 3);
    Lex::removePrefix(t.table, t.data);
    EXPECT_EQ(t.texts(8), (gbr ? Texts{"MRS JONES", "mrs JONES", "MRS JONES"} : Texts{"JONES", "mrs JONES", "MRS JONES"}));
  }
}

TEST(LexNameRules, AcademicTitles) {
  NameTable t;
  t.data.customRules["ADD_TITLE"].append(9);
  t.add(9, u"DR. MAX", 17, {"ADD_TITLE"});
  t.add(9, u"dr. max", 17, {"ADD_TITLE"});
  t.add(9, u"Dr.eh.Dr. Eva", 17, {"ADD_TITLE"});
  t.add(9, u"DR. NOT MARKED");
  Lex::addAcademicTitle(t.table, t.data);
  EXPECT_EQ(t.texts(255), (Texts{"DR.", "dr.", "Dr.eh.Dr."}));
  EXPECT_EQ(t.texts(9)[0], "DR. MAX");
}

TEST(LexNameRules, GluedSurnames) {
  NameTable t;
  const int32_t surname = MakeFieldTypeWord(8, 3082);
  t.data.customRules["GLUE_NAMES"].append(surname);
  t.add(surname, u"GARCIA", 17, {"GLUE_NAMES"});
  t.add(MakeFieldTypeWord(145, 3082), u"LOPEZ");
  t.add(8, u"GARCIA");
  t.add(145, u"LOPEZ");
  Lex::glueNames(t.table, t.data);
  EXPECT_EQ(t.texts(surname), Texts{"GARCIA LOPEZ"});
  EXPECT_EQ(t.texts(MakeFieldTypeWord(670, 3082)), Texts{"GARCIA"});
  EXPECT_EQ(t.texts(8), Texts{"GARCIA LOPEZ"});
  EXPECT_EQ(t.texts(670), Texts{"GARCIA"});
  NameTable empty;
  empty.data.customRules["GLUE_NAMES"].append(8);
  empty.add(8, u"GARCIA", 17, {"GLUE_NAMES"});
  empty.add(145, u"");
  Lex::glueNames(empty.table, empty.data);
  EXPECT_EQ(empty.texts(8), Texts{"GARCIA"});
}

TEST(LexNameRules, RussianPatronymics) {
  struct Case {
    std::u16string text;
    bool marked;
    const char* given;
    Texts patronymic;
  };
  const Case cases[] = {
      {u"\u0418\u0412\u0410\u041d \u0418\u0412\u0410\u041d\u041e\u0412\u0418\u0427", true, "ИВАН", {"ИВАНОВИЧ"}},
      {u"\u0410\u043d\u043d\u0430 \u041f\u0435\u0442\u0440\u043e\u0432\u043d\u0430", true, "Анна", {"Петровна"}},
      {u"\u0418\u0412\u0410\u041d - \u041f\u0415\u0422\u0420", false, "ИВАН-ПЕТР", {}},
      {u"\u0418\u0412\u0410\u041d", true, "ИВАН", {}},
      {u"\u0418\u0412\u0410\u041d \u0418\u0427", true, "ИВАН ИЧ", {}},
  };
  for (const Case& c : cases) {
    NameTable t;
    const int32_t key = MakeFieldTypeWord(9, 1049);
    t.data.customRules["SPLIT_RUS_NAMES"].append(key);
    t.add(key, c.text, 17, c.marked ? std::vector<std::string>{"SPLIT_RUS_NAMES"} : std::vector<std::string>{});
    Lex::splitRussianNames(t.table, t.data);
    EXPECT_EQ(t.texts(key), Texts{c.given});
    EXPECT_EQ(t.texts(MakeFieldTypeWord(129, 1049)), c.patronymic);
  }
}

TEST(LexNameRules, WordsByCase) {
  struct Case {
    std::u16string text;
    std::u16string upperWords, otherWords;
  };
  const Case cases[] = {
      {u"SMITH John", u"SMITH", u"John"},
      {u"SMITH John J", u"SMITH", u"John J"},
      {u"J SMITH", u"J SMITH", u""},
      {u"O'NEIL-SMITH Mary", u"O'NEIL-SMITH", u"Mary"},
      {u"SMITH 2ND", u"SMITH", u"2ND"},
      {u"", u"", u""},
  };
  for (const Case& c : cases) {
    const auto [upperWords, otherWords] = Lex::splitWordsByCase(c.text, 0);
    EXPECT_EQ(upperWords, c.upperWords) << UncheckedWStrToUtf8(c.text);
    EXPECT_EQ(otherWords, c.otherWords) << UncheckedWStrToUtf8(c.text);
  }
}

TEST(LexNameRules, CaseSplitting) {
  struct Case {
    const char* first;
    const char* second;
    std::vector<std::string> rules;
    Texts surname, given;
  };
  const Case cases[] = {
      {"8C", "9c", {"PARSE_CASE"}, {"SMITH"}, {"John"}},
      {"8C", "9c", {"PARSE_CASE_X"}, {"SMITH"}, {"John"}},
      {"8C", "9c", {"X_PARSE_CASE"}, {}, {}},
      {"8C", "9C", {"PARSE_CASE"}, {"SMITH"}, {}},
      {"8", "9c", {"PARSE_CASE"}, {}, {}},
  };
  for (const Case& c : cases) {
    NameTable t;
    t.data.customRules["PARSE_CASE"]["type"] = 25;
    t.data.customRules["PARSE_CASE"]["firstTypeParam"] = c.first;
    t.data.customRules["PARSE_CASE"]["secondTypeParam"] = c.second;
    t.add(25, u"SMITH^John", 17, c.rules);
    Lex::parseCase(t.table, t.data, LexDataJson{});
    EXPECT_EQ(t.texts(8), c.surname) << c.first << c.second;
    EXPECT_EQ(t.texts(9), c.given) << c.first << c.second;
  }
  // A target that already holds a value of the source's type is left alone.
  NameTable t;
  t.data.customRules["PARSE_CASE"]["type"] = 25;
  t.data.customRules["PARSE_CASE"]["firstTypeParam"] = "8C";
  t.data.customRules["PARSE_CASE"]["secondTypeParam"] = "9c";
  t.add(25, u"SMITH John", 17, {"PARSE_CASE"});
  t.add(8, u"SMYTH");
  Lex::parseCase(t.table, t.data, LexDataJson{});
  EXPECT_EQ(t.texts(8), Texts{"SMYTH"});
  EXPECT_EQ(t.texts(9), Texts{"John"});
}

// The Latin copies of the split parts: under the plain target type, for the
// types "TransliterationRules" lists and the languages it does not leave
// out, only while the run transliterates.
class CaseSplittingLatin : public lextest::LexFixture {
 protected:
  void SetUp() override {
    LexFixture::SetUp();
    std::filesystem::copy_file(std::filesystem::path(TAVRIN_DATA_DIR) / "IcaoConvert.json", root_ / "IcaoConvert.json");
    common::resources::clearCaches();
  }
  void TearDown() override {
    common::resources::clearCaches();
    LexFixture::TearDown();
  }
};

TEST_F(CaseSplittingLatin, PartsGetLatinCopies) {
  constexpr int32_t kRussian = 1049;
  struct Case {
    const char* what;
    const char* types;
    const char* lcids;
    int32_t transliterating;
    std::vector<std::pair<int32_t, std::u16string>> before;  // plain-type values already read (visual)
    Texts surname, given;                                    // plain keys 8 and 9 afterwards
  };
  const Case cases[] = {
      {"both types listed", "8|9", "", 1, {}, {"IVANOV"}, {"Ivan"}},
      {"only the surname listed", "8", "1058", 1, {}, {"IVANOV"}, {}},
      {"the language is left out", "8|9", "1058|1049", 1, {}, {}, {}},
      {"the run does not transliterate", "8|9", "", 0, {}, {}, {}},
      {"a Latin surname of the same source is there", "8|9", "", 1, {{8, u"IVANOFF"}}, {"IVANOFF"}, {"Ivan"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NameTable t;
    t.data.cyrillicConversion = c.transliterating;
    t.data.customRules["PARSE_CASE"]["type"] = MakeFieldTypeWord(25, kRussian);
    t.data.customRules["PARSE_CASE"]["firstTypeParam"] = "8C";
    t.data.customRules["PARSE_CASE"]["secondTypeParam"] = "9c";
    TDocVisualExtendedField source{};
    source.wLCID = kRussian;
    t.add(MakeFieldTypeWord(25, kRussian), u"\u0418\u0412\u0410\u041d\u041e\u0412^\u0418\u0432\u0430\u043d", 17,
          {"PARSE_CASE"})
        .sourceField = &source;
    for (const auto& [key, text] : c.before) t.add(key, text);
    LexDataJson config;
    config.root["TransliterationRules"]["types"] = c.types;
    config.root["TransliterationRules"]["lcids"] = c.lcids;
    Lex::parseCase(t.table, t.data, config);
    EXPECT_EQ(t.texts(MakeFieldTypeWord(8, kRussian)), Texts{"\u0418\u0412\u0410\u041d\u041e\u0412"});
    EXPECT_EQ(t.texts(MakeFieldTypeWord(9, kRussian)), Texts{"\u0418\u0432\u0430\u043d"});
    EXPECT_EQ(t.texts(8), c.surname);
    EXPECT_EQ(t.texts(9), c.given);
    for (int32_t key : {8, 9})
      if (LexField* latin = t.table.find(key))
        for (const LexFieldValue& value : latin->values) {
          if (value.generated == 0) continue;
          EXPECT_EQ(value.mask, "{TEXT}");
          EXPECT_EQ(value.containerType, 17);
          EXPECT_EQ(value.sourceField, &source) << "the copy keeps the split value's source field";
        }
  }
  // A Latin-script value splits into the plain types themselves: no copy.
  NameTable t;
  t.data.customRules["PARSE_CASE"]["type"] = 25;
  t.data.customRules["PARSE_CASE"]["firstTypeParam"] = "8C";
  t.data.customRules["PARSE_CASE"]["secondTypeParam"] = "9c";
  t.add(25, u"SMITH John", 17, {"PARSE_CASE"});
  LexDataJson config;
  config.root["TransliterationRules"]["types"] = "8|9";
  Lex::parseCase(t.table, t.data, config);
  EXPECT_EQ(t.texts(8), Texts{"SMITH"});
  EXPECT_EQ(t.texts(9), Texts{"John"});
}

}  // namespace

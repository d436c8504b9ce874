// Document number, category and place-of-birth rules.
#include <gtest/gtest.h>

#include "common/text/UtfConvert.h"
#include "lex/rules/LexNumberCategoryPlace.h"

namespace {

using Texts = std::vector<std::string>;

// Each case builds its own Table, so the fields one rule call appends can't be found by the next
// case.
struct Table {
  LexFieldTable table;
  LexDataMT data;
  // A second call with the same key adds a value to the existing field. Use the returned reference
  // at once, as the callers do, since a later add may move the stored values.
  LexFieldValue& add(int32_t key, const std::u16string& text, int32_t kind = 17, std::vector<std::string> rules = {}) {
    LexFieldValue& value = table[LexField::findOrAdd(table, key)].values.emplace_back();
    value.text = text;
    value.containerType = kind;
    value.rules = std::move(rules);
    return value;
  }
  // An absent key and a field without values both give an empty list. A test that must tell them
  // apart has to call table.find.
  Texts texts(int32_t key) {
    Texts out;
    if (const LexField* field = table.find(key))
      for (const LexFieldValue& value : field->values) out.push_back(UncheckedWStrToUtf8(value.text));
    return out;
  }
};

TEST(LexNumberCategoryPlace, DocumentNumberFromSeriesAndBooklet) {
  // Only the container type of the series changes between the rows: 17 is joined with the booklet
  // number, 102 is not. The blank in "45 05123456" comes from the series itself, as the join adds
  // no separator.
  for (const auto& [seriesKind, expected] : {std::pair{17, Texts{"45 05123456"}}, std::pair{102, Texts{}}}) {
    Table t;
    t.data.customRules["UNITE_DN"].append(2);
    t.add(56, u"45 05", seriesKind).mask = "{SERIES}";
    t.add(165, u"123456").mask = "{NUMBER}";
    Lex::uniteDocumentNumber(t.table, t.data);
    EXPECT_EQ(t.texts(2), expected);
    if (!expected.empty()) EXPECT_EQ(t.table.find(2)->values[0].mask, "{SERIES}{NUMBER}");
  }
}

TEST(LexNumberCategoryPlace, CategoryWord) {
  const std::pair<std::u16string, Texts> cases[] = {
      {u"AM A1 B^C1", {"B"}}, {u"AM A1 B", {"B"}}, {u"B^C", {}}, {u"A1, B^", {"B"}}, {u"^B", {}}};
  for (const auto& [text, expected] : cases) {
    Table t;
    t.data.customRules["GET_CATEGORY"].append(9);
    t.add(9, text);
    Lex::getCategory(t.table, t.data);
    EXPECT_EQ(t.texts(286), expected) << UncheckedWStrToUtf8(text);
  }
  Table t;
  t.data.customRules["GET_CATEGORY"].append(47);
  Lex::getCategory(t.table, t.data);
  ASSERT_NE(t.table.find(47), nullptr) << "the listed key is left as an empty entry";
  EXPECT_TRUE(t.table.find(47)->values.empty());
}

TEST(LexNumberCategoryPlace, PlaceOfBirthCityAndArea) {
  struct Case {
    std::u16string text;
    Texts city, area;
  };
  // The split falls at the opening bracket: "MOSCOW) (RUS" keeps its stray bracket in the city,
  // and a missing closing bracket lets the area run to the end. Without brackets, two words are
  // split, but three words or one word with a trailing blank give nothing.
  const Case cases[] = {
      {u"MOSCOW (RUS)", {"MOSCOW"}, {"RUS"}}, {u"MOSCOW (RUS", {"MOSCOW"}, {"RUS"}},
      {u"MOSCOW) (RUS", {"MOSCOW)"}, {"RUS"}}, {u"(RUS)", {}, {}},
      {u"PARIS FR", {"PARIS"}, {"FR"}},       {u"NEW YORK CITY", {}, {}},
      {u"PARIS ", {}, {}},
  };
  for (const Case& c : cases) {
    Table t;
    const int32_t key = MakeFieldTypeWord(6, 1049);
    t.data.customRules["SPLIT_POB"].append(key);
    t.add(key, c.text, 17, {"SPLIT_POB"});
    t.add(6, c.text, 3, {"SPLIT_POB"});
    Lex::splitPlaceOfBirth(t.table, t.data);
    EXPECT_EQ(t.texts(MakeFieldTypeWord(666, 1049)), c.city) << UncheckedWStrToUtf8(c.text);
    EXPECT_EQ(t.texts(MakeFieldTypeWord(74, 1049)), c.area) << UncheckedWStrToUtf8(c.text);
    EXPECT_EQ(t.texts(666), c.city) << "the language-less entry is split with no LCID";
  }
}

}  // namespace

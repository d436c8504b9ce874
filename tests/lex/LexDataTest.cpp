// The working field list and the run data of the lexical module.
#include "LexFixture.h"
#include "lex/LexMaskRules.h"

namespace {

class LexData : public lextest::LexFixture {};

TEST_F(LexData, ConstructionAndReset) {
  LexDataMT data;
  EXPECT_EQ(data.cyrillicConversion, 1);
  EXPECT_EQ(data.comparisonMode, 2);
  EXPECT_EQ(data.stopListCheckEnabled, 1);
  EXPECT_EQ(data.digitRuleEnabled, 1);
  EXPECT_EQ(data.nationalFieldsLcid, 0);
  EXPECT_EQ(data.measureSystem, 0);
  EXPECT_TRUE(data.customRules.isNull());
  EXPECT_FALSE(data.isProcessAuth);
  data.comparisonMode = 0;
  data.measureSystem = 1;
  data.dateFormat = "dd.mm.yyyy";
  data.chipGroupValues[1] = u"x";
  data.customRules["UNLIMITED"].append(3);
  data.collectingSamples = true;
  data.outputText = "kept";
  data.reset();
  EXPECT_EQ(data.comparisonMode, 2);
  EXPECT_EQ(data.measureSystem, 0);
  EXPECT_TRUE(data.dateFormat.empty());
  EXPECT_TRUE(data.chipGroupValues.empty());
  EXPECT_TRUE(data.customRules.isNull());
  EXPECT_FALSE(data.collectingSamples);
  EXPECT_EQ(data.outputText, "kept");
}

TEST_F(LexData, DateFormat) {
  LexDataMT data;
  data.dateFormat = "dd.mm.yyyy";
  EXPECT_EQ(data.getDateFormat(false), "dd.mm.yyyy");
  EXPECT_EQ(data.getDateFormat(true), dateutils::GetSystemShortDateFormat());
  data.dateFormat.clear();
  EXPECT_EQ(data.getDateFormat(false), dateutils::GetSystemShortDateFormat());
}

TEST_F(LexData, CustomRuleLookUp) {
  LexDataMT data;
  EXPECT_TRUE(Lex::getTypeCustomParam(data, "UNLIMITED").empty());
  Json::Value table(Json::objectValue);
  table["UNLIMITED"].append(8);
  table["UNLIMITED"].append(9);
  table["UNLIMITED"].append(8);
  table["PARAMS"]["type"] = 5;
  table["MIXED"].append(3);
  table["MIXED"].append("x");
  table["MIXED"].append(4);
  data.customRules = table;
  EXPECT_EQ(Lex::getTypeCustomParam(data, "UNLIMITED"), (std::set<int32_t>{8, 9}));
  EXPECT_TRUE(Lex::getTypeCustomParam(data, "PARAMS").empty());
  EXPECT_EQ(Lex::getTypeCustomParam(data, "MIXED"), (std::set<int32_t>{3})) << "words read before the error";
  EXPECT_TRUE(Lex::getTypeCustomParam(data, "ABSENT").empty());
}

TEST_F(LexData, ValueWords) {
  struct Case {
    std::u16string start, word, expected;
  };
  const Case cases[] = {{u"A", u"B", u"A B"}, {u"A", u"", u"A"}, {u"", u"B", u"B"}};
  for (const Case& c : cases) {
    LexFieldValue value;
    value.text = c.start;
    EXPECT_EQ(value.appendWord(c.word), 0);
    EXPECT_EQ(value.text, c.expected);
  }
  LexFieldValue value;
  value.appendWordWithMask(u"12", "DD", 2451545);
  EXPECT_EQ(value.mask, "DD");
  EXPECT_EQ(value.date, 2451545);
  TDocVisualExtendedField field{};
  value.sourceField = &field;
  value.setStatus(11, false);
  EXPECT_EQ(field.Validity, 0);
  value.setStatus(12, true);
  EXPECT_EQ(field.Validity, 12);
  EXPECT_EQ(value.status, 12);
}

TEST_F(LexData, DefaultValue) {
  LexFieldValue value;
  EXPECT_EQ(value.sourceField, nullptr);
  EXPECT_EQ(value.containerType, -1);
  EXPECT_EQ(value.date, -1);
  EXPECT_EQ(value.pageIndex, 0);
  EXPECT_EQ(value.status, 0);
  EXPECT_EQ(value.derived + value.mergeFlag + value.generated, 0);
}

TEST_F(LexData, FindOrAddAndChipValues) {
  LexFieldList list;
  EXPECT_EQ(LexField::findOrAdd(list, 5), 0u);
  EXPECT_EQ(LexField::findOrAdd(list, 8), 1u);
  EXPECT_EQ(LexField::findOrAdd(list, 5), 0u);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].mrzReference, -1);
  EXPECT_EQ(list[1].chipReference, -1);

  TDocVisualExtendedField dg1a{}, dg1b{}, dg11{}, dg101{};
  dg1a.Origin.OriginDG = 1;
  dg1b.Origin.OriginDG = 1;
  dg11.Origin.OriginDG = 11;
  dg101.Origin.OriginDG = 101;
  LexField& field = list[0];
  LexFieldValue& first = field.addValue(102, 0, &dg1a);
  first.text = u"A";
  EXPECT_EQ(&field.addValue(102, 0, &dg1b), &field.values[0]) << "same data group, same value";
  field.addValue(102, 0, &dg11);
  EXPECT_EQ(field.chipReference, 0);
  field.addValue(17, 0, &dg11);
  field.addValue(102, 0, &dg101);
  EXPECT_EQ(field.values.size(), 4u);
  EXPECT_EQ(field.chipReference, 3) << "data group 101 becomes the chip reference";
  field.appendValue(102, 0, &dg1b);
  EXPECT_EQ(field.values.size(), 5u) << "appendValue always appends";
}

TEST_F(LexData, DateAndDerivedValues) {
  LexFieldList list;
  list.addDateValue(5, 3, nullptr, u"12.08.1974", "DD.MM.YYYY", 1, 1, 0, 2442272, 0);
  ASSERT_EQ(list.size(), 1u);
  const LexFieldValue& dated = list[0].values[0];
  EXPECT_EQ(dated.date, 2442272);
  EXPECT_EQ(dated.pageIndex, 1);
  LexFieldList::addDerivedValue(list, 12, nullptr, dated, u"F", "");
  ASSERT_EQ(list.size(), 2u);
  const LexFieldValue& derived = list[1].values[0];
  EXPECT_EQ(derived.containerType, 3);
  EXPECT_EQ(derived.mergeFlag, 1);
  EXPECT_EQ(derived.pageIndex, 1);
  EXPECT_EQ(derived.date, -1);
  EXPECT_EQ(derived.derived, 0);
  EXPECT_TRUE(derived.rules.empty());
}

}  // namespace

// Address separators and the split of visual addresses by mask patterns.
#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "common/text/UtfConvert.h"
#include "lex/rules/LexAddressRules.h"
#include "LexSubFields.h"

namespace {



class LexAddressSplit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { lextest::LoadRuleSubFields(); }
  static void TearDownTestSuite() { lextest::UnloadRuleSubFields(); }
};

struct AddressCase {
  const char* what;
  const char* text;
  const char* mask;
  int32_t source;
  std::vector<std::pair<int32_t, const char*>> added;  // in table order after the address
  bool gbr = false;
};

TEST_F(LexAddressSplit, Table) {
  const AddressCase cases[] = {
      {"no patterns", "1 MAIN ST^ SPRINGFIELD", "{TEXT}", 17, {}},
      {"not a visual value", "1 MAIN ST^ SPRINGFIELD", "{_@PARSE_MASK({STREET}^{CITY})@}", 3, {}},
      {"two parts at a separator", "1 MAIN ST^ SPRINGFIELD", "{_@PARSE_MASK({STREET}^{CITY})@}", 17,
       {{601, "1 MAIN ST"}, {602, "SPRINGFIELD"}}},
      {"no separator: no match", "1 MAIN ST SPRINGFIELD", "{_@PARSE_MASK({STREET}^{CITY})@}", 17, {}},
      {"the split with more parts wins", "1 MAIN ST^SPRINGFIELD^12345",
       "{_@PARSE_MASK({STREET}^{ANY}|{STREET}^{CITY}^{ZIP})@}", 17,
       {{601, "1 MAIN ST"}, {602, "SPRINGFIELD"}, {603, "12345"}}},
      {"parts of one type are joined", "1 MAIN ST^FLAT 2^SPRINGFIELD",
       "{_@PARSE_MASK({STREET}^{STREET}^{CITY})@}", 17, {{601, "1 MAIN ST FLAT 2"}, {602, "SPRINGFIELD"}}},
      {"a class mismatch fails", "1 MAIN ST^SPRING1", "{_@PARSE_MASK({STREET}^{CITY})@}", 17, {}},
      {"a part of spaces with nothing matched before", " ^SPRINGFIELD", "{_@PARSE_MASK({CITY}^{CITY})@}", 17, {}},
      // Commas become the '^' the patterns name when separators are normalised
      // (a comma cannot stand in a pattern: the mask's function block parts
      // its items at commas).
      {"separators normalised first", "1 MAIN ST, SPRINGFIELD.", "{_@PARSE_MASK({STREET}^{CITY})@}", 17,
       {{601, "1 MAIN ST"}, {602, "SPRINGFIELD"}}, true},
      {"separators left without the rule", "1 MAIN ST, SPRINGFIELD", "{_@PARSE_MASK({STREET}^{CITY})@}", 17, {}},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(c.what);
    LexFieldTable table;
    LexField& address = table[LexField::findOrAdd(table, 17)];
    LexFieldValue& value = address.appendValue(c.source, 1, nullptr);
    value.text = Utf8ToWStr(c.text);
    value.mask = c.mask;
    Lex::splitAddressByMask(table, c.gbr);
    ASSERT_EQ(table.size(), 1 + c.added.size());
    for (size_t i = 0; i < c.added.size(); ++i) {
      EXPECT_EQ(table[i + 1].fieldType, c.added[i].first);
      ASSERT_EQ(table[i + 1].values.size(), 1u);
      EXPECT_EQ(WStrToUtf8(table[i + 1].values[0].text), c.added[i].second);
      EXPECT_EQ(table[i + 1].values[0].mask, "{TEXT}");
      EXPECT_EQ(table[i + 1].values[0].pageIndex, 1);
    }
  }
}

TEST(LexAddressSeparators, Table) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"STREET 1^CITY, REGION, COUNTRY", u"STREET 1^CITY^ REGION^ COUNTRY"},
      {u"STREET^CITY, REGION, COUNTRY", u"STREET CITY^ REGION^ COUNTRY"},
      {u"STREET^CITY, REGION", u"STREET^CITY^ REGION"},
      {u"STREET.^CITY.", u"STREET^CITY"},
      {u"", u""},
  };
  for (const auto& [in, out] : cases) {
    std::u16string text = in;
    Lex::normaliseAddressSeparators(text);
    EXPECT_EQ(text, out) << WStrToUtf8(in);
  }
}

}  // namespace

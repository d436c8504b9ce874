// The frame of the named check rules: the shared check helpers (against
// python3-stdnum's Luhn and ISO 7064 MOD 11,10), the sex helper, the
// dispatch of the rule names and the check-digit and name-segment
// comparisons.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "LexRunFixture.h"
#include "lex/LexSources.h"
#include "lex/run/LexCheckRules.h"

namespace {

using lextest::MakeField;
using lextest::Text;
using lextest::ValueEntry;

using lextest::kMrz;
using lextest::kVisual;
using lextest::kChip;

Json::Value CheckRuleFixtures() {
  std::ifstream in(std::filesystem::path(TAVRIN_TEST_DATA_DIR) / "lex/check_fixtures.json");
  std::stringstream text;
  text << in.rdbuf();
  return lextest::ParseJson(text.str());
}

TEST(LexCheckHelpers, AgainstAnIndependentImplementation) {
  const Json::Value fixtures = CheckRuleFixtures();
  ASSERT_GT(fixtures["luhn"].size(), 0u);
  for (const Json::Value& entry : fixtures["luhn"]) {
    const std::u16string payload = Utf8ToWStr(entry[0].asString());
    EXPECT_EQ(Lex::luhnCheckDigit(payload, true), entry[1].asInt()) << entry[0].asString();
  }
  ASSERT_GT(fixtures["mod_11_10"].size(), 0u);
  for (const Json::Value& entry : fixtures["mod_11_10"]) {
    const std::u16string number = Utf8ToWStr(entry[0].asString());
    EXPECT_EQ(Lex::iso7064Mod11_10(number), entry[1].asInt()) << entry[0].asString();
  }
}

TEST(LexCheckHelpers, Edges) {
  EXPECT_EQ(Lex::weightedDigitSum(u"123", {1, 2, 3}), 14);
  EXPECT_EQ(Lex::weightedDigitSum(u"1A3", {1, 2, 3}), 0);
  EXPECT_EQ(Lex::weightedDigitSum(u"1234", {1, 2, 3}), 0);
  EXPECT_EQ(Lex::weightedDigitSum(u"", {}), 0);
  EXPECT_EQ(Lex::luhnSum(u""), 0);
  EXPECT_EQ(Lex::luhnSum(u"59"), 1 + 9);  // 5 x 2 = 10 counts 1
  EXPECT_EQ(Lex::luhnSum(u"5X"), 1);
  // A payload whose Luhn sum is a multiple of 10 gives 0, not 10.
  EXPECT_EQ(Lex::luhnCheckDigit(u"5", false), 9);
  EXPECT_EQ(Lex::luhnCheckDigit(u"55", false), (10 - (1 + 5) % 10) % 10);
  EXPECT_EQ(Lex::luhnCheckDigit(u"91", false), 0);
  EXPECT_EQ(Lex::luhnCheckDigit(u"7992739871", true), 3);
  EXPECT_EQ(Lex::iso7064Mod11_10(u"123456789"), -1);
  EXPECT_EQ(Lex::iso7064Mod11_10(u"12345678901"), -1);
  // 9x1 + 8x2 + 7x3 + 6x4 + 5x5 + 4x6 + 3x7 + 2x8 = 156, r = 2: 9.
  EXPECT_EQ(Lex::mod11DescendingDigit(u"12345678"), 9);
  EXPECT_EQ(Lex::mod11DescendingDigit(u"00000000"), 0);
  EXPECT_EQ(Lex::mod11DescendingDigit(u"10000000"), 2);  // r = 9
  EXPECT_TRUE(Lex::isRuleDigit(u'7'));
  EXPECT_TRUE(Lex::isRuleDigit(static_cast<char16_t>(0x0137)));  // low 8 bits '7'
  EXPECT_FALSE(Lex::isRuleDigit(u'A'));
  int32_t status = 15;
  Lex::raiseStatus(status, 1);
  EXPECT_EQ(status, 15);
  Lex::setStatus(status, 1);
  EXPECT_EQ(status, 1);
}

TEST(LexCheckHelpers, SexFromARule) {
  LexFieldList list;
  list.push_back(MakeField(7, {{kVisual, "X", ""}}));
  list.push_back(MakeField(12, {{kVisual, "F", "{Sex_MF}"}, {kMrz, "M", ""}}));
  const LexFieldValue checked = list[0].values[0];
  Lex::checkSexMF(list, u"M", checked);
  EXPECT_EQ(list[1].values[0].status, 12);
  EXPECT_EQ(list[1].values[1].status, 0) << "another source";
  Lex::checkSexMF(list, u"F", checked);
  EXPECT_EQ(list[1].values[0].status, 12) << "raised, never lowered";

  LexFieldList fresh;
  fresh.push_back(MakeField(7, {{kChip, "X", "", {}, -1, nullptr, 1}}));
  fresh[0].values[0].pageIndex = 1;
  Lex::checkSexMF(fresh, u"F", fresh[0].values[0]);
  const LexField* sex = fresh.find(12);
  ASSERT_NE(sex, nullptr);
  ASSERT_EQ(sex->values.size(), 1u);
  EXPECT_EQ(Text(sex->values[0]), "F");
  EXPECT_EQ(sex->values[0].mask, "Sex_MF");
  EXPECT_EQ(sex->values[0].containerType, kChip);
  EXPECT_EQ(sex->values[0].pageIndex, 1);
  EXPECT_EQ(sex->values[0].status, 1);
  EXPECT_EQ(sex->values[0].sourceField, nullptr);
}

TEST(LexCheckRuleDispatch, WalksNamesWordsAndValues) {
  Lex::LexCheckRules rules;
  std::vector<std::string> calls;
  const auto& names = Lex::checkRuleNames();
  ASSERT_EQ(std::string(names[0]), "CHECK_GBR_PN");
  ASSERT_EQ(std::string(names[60]), "CHECK_SWZ_PN");
  auto record = [&](size_t index) {
    rules.handlers[index] = [&, index](Lex::LexCheckCall& call) {
      calls.push_back(std::string(Lex::checkRuleNames()[index]) + " " + std::to_string(call.word) + " " +
                      Text(call.value) + " " + std::to_string(call.requiredLength));
      // An appended value is not visited by the same walk.
      LexFieldList::addDerivedValue(call.list, call.word, nullptr, call.value, u"added", "{TEXT}");
      call.list.find(call.word)->values.back().rules = call.value.rules;
    };
  };
  for (size_t i = 0; i < names.size(); ++i) record(i);

  LexDataMT data;
  const int32_t arabic = MakeFieldTypeWord(7, 1025);
  data.customRules = lextest::ParseJson("{\"CHECK_SVN_PN\": [7], \"CHECK_SRB_PN\": [7], \"CHECK_ISR_PN\": [" +
                                        std::to_string(arabic) + ", 7], \"CHECK_ESP_PN\": [2]}");
  LexFieldList list;
  list.push_back(MakeField(arabic, {{kVisual, "arabic", "", {"CHECK_ISR_PN"}}}));
  list.push_back(MakeField(7, {{kVisual, "both", "", {"CHECK_SVN_PN", "CHECK_SRB_PN"}},
                               {kVisual, "", "", {"CHECK_SVN_PN"}},
                               {kVisual, "isr", "", {"CHECK_ISR_PN"}},
                               {kVisual, "spanish", "", {"CHECK_ESP_PN"}}}));
  Lex::applyCheckRules(list, data, Json::Value(), rules);
  // The value the first walk appended is met by the next name's walk only;
  // words go ascending as signed numbers; a name not listed for the word
  // does not check it.
  EXPECT_EQ(calls, (std::vector<std::string>{"CHECK_SVN_PN 7 both 0", "CHECK_SRB_PN 7 both 0",
                                             "CHECK_SRB_PN 7 added 0", "CHECK_ISR_PN 7 isr 9",
                                             "CHECK_ISR_PN " + std::to_string(arabic) + " arabic 9"}));
  EXPECT_EQ(list[1].values[1].status, 0) << "an empty text is not checked";

  // The module's own table: rules not yet part of it change nothing.
  LexFieldList untouched;
  untouched.push_back(MakeField(7, {{kVisual, "12345678903", "", {"CHECK_HRV_PN"}}}));
  data.customRules = lextest::ParseJson(R"({"CHECK_HRV_PN": [7]})");
  Lex::applyCheckRules(untouched, data, Json::Value());
  EXPECT_EQ(untouched[0].values.size(), 1u);
  EXPECT_EQ(untouched[0].values[0].status, 0);
}

TEST(LexCheckDigitField, CarriedOrChecked) {
  struct Case {
    const char* what;
    std::vector<ValueEntry> existing;
    int32_t checkedStatus;
    size_t count;
    int32_t status;  // of the first value of the source afterwards
  };
  const Case cases[] = {
      {"same digit", {{kVisual, "7", "{W}"}}, 0, 1, 1},
      {"same digit keeps the checked status", {{kVisual, "7", "{W}"}}, 12, 1, 12},
      {"another digit", {{kVisual, "4", "{W}"}}, 0, 1, 12},
      {"another source only", {{kChip, "7", "{W}"}}, 10, 2, 10},
      {"none", {}, 0, 1, 0},
  };
  for (const Case& c : cases) {
    LexFieldList list;
    list.push_back(MakeField(7, {{kVisual, "1234567", "", {}, -1, nullptr, c.checkedStatus}}));
    if (!c.existing.empty()) list.push_back(MakeField(83, c.existing));
    const LexFieldValue checked = list[0].values[0];
    Lex::checkPersonalNumberCheckDigit(list, checked, u"7");
    const LexField* field = list.find(83);
    ASSERT_NE(field, nullptr) << c.what;
    ASSERT_EQ(field->values.size(), c.count) << c.what;
    const LexFieldValue* own = nullptr;
    for (const LexFieldValue& v : field->values)
      if (v.containerType == kVisual) own = &v;
    ASSERT_NE(own, nullptr) << c.what;
    EXPECT_EQ(own->status, c.status) << c.what;
    if (c.count > c.existing.size()) {
      EXPECT_EQ(Text(*own), "7") << c.what;
      EXPECT_EQ(own->mask, "{W}") << c.what;
      EXPECT_EQ(own->date, -1) << c.what;
    }
  }
}

TEST(LexNameSegment, LicenceNumberParts) {
  struct Case {
    const char* what;
    const char* surname;
    std::u16string segment;
    char16_t pad;
    bool mc;
    int64_t counted;
    int32_t status;
  };
  const Case cases[] = {
      {"short name, separator and digit", "LEE", u"LEE 1", u' ', false, 1, 1},
      {"short name and two digits", "LEE", u"LEE12", u' ', false, 1, 12},
      {"padded with the pad character", "LEE", u"LEE**", u'*', false, 0, 1},
      {"inner space of the surname", "VAN DYKE", u"VANDY", u' ', false, 0, 1},
      {"MC as MAC", "MCDONALD", u"MACDO", u' ', true, 0, 1},
      {"MC without the switch", "MCDONALD", u"MACDO", u' ', false, 0, 12},
  };
  for (const Case& c : cases) {
    LexFieldList list;
    list.push_back(MakeField(2, {{kVisual, "X", ""}}));
    list.push_back(MakeField(8, {{kVisual, c.surname, ""}, {kChip, "OTHER", ""}}));
    int64_t counter = 0;
    Lex::compareNameSegment(list, list[0].values[0], 8, c.segment, 0, counter, c.pad, c.mc);
    EXPECT_EQ(counter, c.counted) << c.what;
    EXPECT_EQ(list[0].values[0].status, c.status) << c.what;
  }
  // Given names from an offset; no value of the source changes nothing.
  LexFieldList list;
  list.push_back(MakeField(2, {{kMrz, "X", ""}, {kVisual, "X", ""}}));
  list.push_back(MakeField(9, {{kVisual, "ANNA MARIA", ""}}));
  int64_t counter = 0;
  Lex::compareNameSegment(list, list[0].values[1], 9, u"MARIA", 5, counter, u' ', false);
  EXPECT_EQ(list[0].values[1].status, 1);
  Lex::compareNameSegment(list, list[0].values[0], 9, u"MARIA", 5, counter, u' ', false);
  EXPECT_EQ(list[0].values[0].status, 0);
}

}  // namespace

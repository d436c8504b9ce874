// Shared services of the lexical steps and rules.
#include "LexFixture.h"
#include "common/resources/DataFiles.h"
#include "lex/LexRules.h"

namespace {

class LexRules : public lextest::LexFixture {};

TEST_F(LexRules, MaskFunctionArgument) {
  EXPECT_EQ(Lex::getMaskFunctionArgument("{_@LEX(UNLIMITED|MAKE_FT12|3)@}{DAY}.{MONTH}", 21), "UNLIMITED|MAKE_FT12|3");
  EXPECT_EQ(Lex::getMaskFunctionArgument("{_@21(CHECK)@}DD", 21), "CHECK");
  EXPECT_EQ(Lex::getMaskFunctionArgument("{_@HARD@}DD", 21), "");
  EXPECT_EQ(Lex::getMaskFunctionArgument("DD.MM.YYYY", 21), "");
}

TEST_F(LexRules, NormalisedFieldText) {
  struct Case {
    uint32_t type;
    std::string text;
    std::u16string expected;
    int32_t result;
  };
  const Case cases[] = {
      {8, "  ERIKSSON ", u"ERIKSSON", 0}, {36, "ZE 184226 B", u"ZE184226B", 0}, {3, "<<<<<<", u"<<<<<<", 1},
      {8, "   ", u"", 1},                 {8, "", u"", 1},
  };
  for (const Case& c : cases) {
    TDocVisualExtendedField field{};
    if (!c.text.empty()) field.SetValueBuffer(c.text.data(), static_cast<int32_t>(c.text.size()));
    field.FieldType = c.type;
    std::u16string text;
    EXPECT_EQ(Lex::getNormalizedFieldText(field, text), c.result) << c.text;
    EXPECT_EQ(text, c.expected) << c.text;
    field.Clear();
  }
  // A value without its terminator inside Buf_Length is read no further.
  char bytes[4] = {'A', 'B', 'C', 'D'};
  TDocVisualExtendedField field{};
  field.Buf_Text = bytes;
  field.Buf_Length = 2;
  std::u16string text;
  EXPECT_EQ(Lex::getNormalizedFieldText(field, text), 0);
  EXPECT_EQ(text, u"AB");
}

TEST_F(LexRules, TextHelpers) {
  std::u16string spaced = std::u16string(u" A  B") + u'\0' + u"C ";
  Lex::normalizeSpaces(spaced);
  EXPECT_EQ(spaced, u"A B C");
  std::string trimmed = "-.ANNA MARIA/ ";
  Lex::trimNonAlphanumericEnds(trimmed);
  EXPECT_EQ(trimmed, "ANNA MARIA");
  std::string wide = "\xC3\x84" "B.";
  Lex::trimNonAlphanumericEnds(wide);
  EXPECT_EQ(wide, "\xC3\x84" "B");
  const std::pair<const char*, const char*> sexes[] = {{"01", "M"}, {"12", "M"}, {"13", ""}, {"51", "F"},
                                                       {"62", "F"}, {"63", ""}, {"00", ""}, {"1", "M"},
                                                       {"07", "M"}, {"57", "F"}, {"50", ""}, {"X", ""}};
  for (const auto& [code, sex] : sexes) EXPECT_EQ(Lex::sexFromMonthCode(code), sex) << code;
}

TEST_F(LexRules, ThreeDigitYear) {
  struct Case {
    std::string text, mask, expectedText, expectedMask;
  };
  const Case cases[] = {
      {"12.08.974", "DD.MM.YYY", "12.08.1974", "DD.MM.YYYY"},
      {"12.08.905", "DD.MM.YYY", "12.08.2005", "DD.MM.YYYY"},
      {"12.08.97", "DD.MM.YYY", "12.08.97", "DD.MM.YYY"},
      {"12.08.1974", "DD.MM.YYYY", "12.08.1974", "DD.MM.YYYY"},
  };
  for (const Case& c : cases) {
    std::string text = c.text, mask = c.mask;
    Lex::expandThreeDigitYear(text, mask);
    EXPECT_EQ(text, c.expectedText) << c.text;
    EXPECT_EQ(mask, c.expectedMask) << c.text;
  }
}

TEST_F(LexRules, DerivedTypesAndEyeColours) {
  LexDataMT data;
  data.lowProbabilityWords = {5};
  data.colourMarkWords = {5, 8};
  Lex::registerDerivedType(data, 5, 185);
  Lex::registerDerivedType(data, 8, 186);
  EXPECT_EQ(data.lowProbabilityWords, (std::vector<int32_t>{5, 185}));
  EXPECT_EQ(data.colourMarkWords, (std::vector<int32_t>{5, 8, 185, 186}));
  LexDataJson config;
  const std::string text = R"({"EyesColor": {"BLUE": "BLU"}})";
  parseJsonBuffer(text.data(), text.size(), config.root);
  EXPECT_EQ(Lex::translateEyesColor(" blue ", config), "BLU");
  EXPECT_EQ(Lex::translateEyesColor("green", config), "");
}

TEST_F(LexRules, Ages) {
  LexField birth, issue;
  birth.values.emplace_back();
  birth.values[0].date = 2442272;  // 1974-08-12
  birth.values[0].containerType = 3;
  issue.values.emplace_back();
  issue.values[0].date = 2455786;  // 2011-08-12
  issue.values[0].containerType = 17;
  EXPECT_EQ(Lex::ageAtDate(birth, issue, false).text, u"37");
  EXPECT_EQ(Lex::ageAtDate(birth, issue, true).text, u"") << "no issue date of the MRZ";
  issue.values[0].date = 2455785;
  EXPECT_EQ(Lex::ageAtDate(birth, issue, false).text, u"36") << "one day before the birthday";
  EXPECT_EQ(Lex::ageToday(birth).text, u"35") << "today is 2010-01-01";
  EXPECT_EQ(Lex::completedYears(2455785, 2442272), -1);
}

}  // namespace

// The character-mask check of field values and mask function arguments.
#include <gtest/gtest.h>

#include <string>

#include "lex/LexRules.h"
#include "lex/rules/LexMaskCheck.h"

namespace {

// The result is the return code and output the text written through the reference. Both are
// checked in each row, so the text left after a refusal with 15 is pinned too.
struct MaskCase {
  const char* what;
  const char* value;
  const char* mask;
  int32_t result;
  const char* output;
};

// A mask that differs in length can still give 0: "1234-56" against "DDDD-DD" loses its dash and
// gives "123456", and a dash in the mask does not keep the one in the value.
TEST(LexMaskCheck, Table) {
  const MaskCase cases[] = {
      {"digits after spaces and dashes go", "12 34-56", "DDDDDD", 0, "123456"},
      {"a letter in a digit position", "12A456", "DDDDDD", 15, "12A456"},
      {"mask longer than the value", "1234-56", "DDDD-DD", 0, "123456"},
      {"placeholder classes", "AB123X5", "{CCDDDDD}", 15, "AB123X5"},
      {"excused class", "AB123X5", "{CCDDDD}&D", 0, "AB123X5"},
      {"word class", "A1B2", "WWWW", 0, "A1B2"},
      {"word class refuses punctuation", "A1B_", "WWWW", 15, "A1B_"},
      {"date placeholders differ in length", "12.05.2020", "{DAY}.{MONTH_DD}.{YEAR}", 0, "12052020"},
      {"STRING masks are never compared", "12", "{STRING}", 0, "12"},
      {"empty mask", "AB-12 34/5", "", 0, "AB12345"},
      {"kept by DONT_EXCLUDE", "12/05", "{_@DONT_EXCLUDE(/)@}", 0, "12/05"},
      {"removed without it", "12/05", "DD/DD", 0, "1205"},
  };
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string value = c.value, output;
    EXPECT_EQ(Lex::checkCharacterMask(value, c.mask, output, nullptr), c.result);
    EXPECT_EQ(output, c.output);
  }
  // This is the one call that passes a field instead of nullptr. A lone space with Validity 1
  // comes back unchanged, although spaces inside a longer value are dropped in the table above.
  TDocVisualExtendedField field{};
  field.Validity = 1;
  std::string space = " ", output;
  EXPECT_EQ(Lex::checkCharacterMask(space, "DD", output, &field), 0);
  EXPECT_EQ(output, " ");
}

// The argument is the text between the parentheses of PARSE_MASK, with its inner braces and bar
// kept. A mask without that function, or with LEX in its place, gives an empty string.
TEST(LexMaskCheck, FunctionArguments) {
  EXPECT_EQ(Lex::getMaskFunctionArgument("{A} {B}{_@PARSE_MASK({A}|{B})@}", 19), "{A}|{B}");
  EXPECT_EQ(Lex::getMaskFunctionArgument("{A} {B}", 19), "");
  EXPECT_EQ(Lex::getMaskFunctionArgument("{_@LEX(SPLIT_DL)@}", 19), "");
}

}  // namespace

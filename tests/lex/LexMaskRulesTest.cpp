// Rules named in field masks.
#include <gtest/gtest.h>

#include <json/json.h>

#include "common/resources/DataFiles.h"
#include "lex/LexMaskRules.h"

namespace {

// The table is taken by value, so the registration changes a copy and the caller's table stays as
// it was. The default is a null value, which lets the empty-text case show that nothing was even
// turned into an object.
Json::Value Register(const std::string& text, int32_t word, Json::Value table = Json::Value()) {
  Lex::registerMaskRules(text, word, table);
  return table;
}

// An empty indentation puts the JSON on one line. JsonCpp writes object members sorted by name, so
// MAKE_FT12 stands before UNLIMITED in an expected text although the rule text names them the
// other way round.
std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

TEST(LexMaskRules, Registrations) {
  struct Case {
    std::string text;
    int32_t word;
    std::string expected;
  };
  // A field word holds the LCID in the upper 16 bits and the type in the lower 16, here 67567616 +
  // 8 = 67567624. It matches the suffix [8-1031], so only X and Y are registered; for word 7 the
  // suffix stays part of the second value.
  const int32_t deu8 = (1031 << 16) | 8;
  const Case cases[] = {
      {"", 5, "null"},
      {"UNLIMITED|MAKE_FT12|3", 3, R"({"MAKE_FT12":[3],"UNLIMITED":[3]})"},
      {"MAKE_FT12|3a", 3, R"({})"},
      {"MAKE_FT12", 3, R"({"MAKE_FT12":[3]})"},
      {"STATIC:A;B|STATIC:C", 8, R"({"STATIC":[{"type":8,"value":["A","B"]}],"STATIC:C":[8]})"},
      {"STATIC_REWRITE:MR(MISTER)", 8, R"({"STATIC_REWRITE":[{"rewriteValue":"MISTER","type":8,"value":["MR"]}]})"},
      {"STATIC_REWRITE:MR", 8, R"({"STATIC_REWRITE":[{"type":8}]})"},
      {"STATIC:X;Y[8-1031]~Z[9-0]", deu8, R"({"STATIC":[{"type":)" + std::to_string(deu8) + R"(,"value":["X","Y"]}]})"},
      {"STATIC:X;Y[8-1031]~Z[9-0]", 7, R"({"STATIC":[{"type":7,"value":["X","Y[8-1031]~Z[9-0]"]}]})"},
      {"MAKE_FT5|12|AB", 5, R"({"MAKE_FT5":[5]})"},
      {"MAKE_FT5|1x|AB", 5, R"({})"},
      {"PARSE_CASE|AB|CD", 9, R"({"PARSE_CASE":[{"firstTypeParam":"AB","secondTypeParam":"CD","type":9}]})"},
      {"SPLIT_DL_CATEGORY|ABCD|12", 20, R"({"SPLIT_DL_CATEGORY":[20]})"},
      {"VALID:1;2;", 12, R"({"VALID":[{"type":12,"value":["1","2"]}]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(Compact(Register(c.text, c.word)), c.expected) << c.text;
}

TEST(LexMaskRules, ExistingRuleNames) {
  // The table from the first call is handed to the second, because Register returns its result
  // rather than changing the argument. Word 4 is added under CHECK only.
  Json::Value table = Register("MAKE_FT12|4", 3);
  table = Register("MAKE_FT12|4|CHECK", 4, table);
  EXPECT_EQ(Compact(table), R"({"CHECK":[4],"MAKE_FT12":[3]})") << "a second MAKE_FT12 only removes its items";
  Json::Value odd(Json::objectValue);
  odd["RULE"] = "text";
  EXPECT_EQ(Compact(Register("RULE", 5, odd)), R"({"RULE":"text"})") << "a member that is no array stays";
}

}  // namespace

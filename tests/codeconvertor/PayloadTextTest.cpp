// Payload text functions and the AAMVA jurisdiction table.
#include <gtest/gtest.h>

#include "codeconvertor/PayloadText.h"
#include "codeconvertor/tables/AamvaJurisdictions.h"
#include "common/text/StringUtils.h"
#include "common/text/TextSplit.h"
#include "doctype/TextPieces.h"

using namespace codeconvertor;

namespace {

TEST(PayloadText, StripEdgeRuns) {
  const std::pair<std::string, std::string> cases[] = {
      {"<<<ABC<<<", "ABC"}, {"##X##", "X"}, {"AAAA", ""}, {"A", "A"}, {"", ""},
      {"ABC", "B"},         {"AB", ""},     {"AAB", ""},  {"ABB", ""}, {"<<A<B>>", "A<B"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(StripEdgeRuns(in), out) << in;
}

TEST(PayloadText, DayCountDates) {
  EXPECT_EQ(DecodeDayCountDate("0000"), "01/01/2000");
  EXPECT_EQ(DecodeDayCountDate("0100"), "13/09/2000");
  EXPECT_EQ(DecodeDayCountDate("FFFF"), "");
  EXPECT_EQ(DecodeDayCountDate("ffff"), "06/06/2179");
  EXPECT_EQ(DecodeDayCountDate("  1x"), "02/01/2000");
  EXPECT_EQ(DecodeDayCountDate("zz"), "01/01/2000");
  EXPECT_EQ(DecodeDayCountDate("FFFFFFFFFF"), "");
}

TEST(PayloadText, ReplaceAndBlanks) {
  EXPECT_EQ(replaceCharacter(std::string("a\0b\0", 4), '\0', ""), "ab");
  EXPECT_EQ(replaceCharacter("\r\r", '\r', ""), "");
  EXPECT_EQ(replaceCharacter("a-b", '-', "--"), "a--b");
  std::vector<std::string> list = {"A", "", "   ", "B", "\t"};
  list.erase(removeBlankTexts(list.begin(), list.end()), list.end());
  EXPECT_EQ(list, (std::vector<std::string>{"A", "B", "\t"}));
  const std::map<std::string, int> records = {{"b", 1}, {"a", 2}};
  EXPECT_EQ(mapKeys(records), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(mapKeys(std::map<std::string, int>{}).empty());
}

TEST(TextSplitting, PiecesAndReplacement) {
  EXPECT_EQ(splitByChar("a,,b,", ','), (std::vector<std::string>{"a", "", "b", ""}));
  EXPECT_TRUE(splitByChar("", ',').empty());
  EXPECT_EQ(splitString(",,a,,b,", ','), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(splitByString("a<>b<><>", "<>"), (std::vector<std::string>{"a", "b", "", ""}));
  EXPECT_TRUE(splitByString("", "<>").empty());
  EXPECT_EQ(replaceSubstrings("a     b", "  ", " "), "a b");
  EXPECT_EQ(replaceSubstrings("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(replaceSubstrings("abab", "ab", "x", 1), "abx");
  EXPECT_EQ(replaceSubstrings("abc", "", "x"), "abc");
  EXPECT_EQ(StringUtils::Utf16BytesToUtf8({0x41, 0x00, 0x18, 0x04, 0x7F}), "A\xD0\x98");
  EXPECT_EQ(StringUtils::Utf16BytesToUtf8({0x00, 0xD8, 0x41}), std::string("\x00\xD8\x41", 3));
}

TEST(AamvaJurisdictions, KnownAndUnknownNumbers) {
  struct Row {
    uint32_t iin;
    const char* code;
    const char* country;
    const char* name;
  };
  const Row rows[] = {{636014, "CA", "USA", "California"},      {604428, "QC", "CANADA", "Quebec"},
                      {636027, "", "USA", "State Dept. (Diplomatic)"},
                      {604434, "NT", "CANADA", "Northwest Territories"},
                      {636062, "VI", "USA", "Virgin Islands"},  {636056, "CU", "MEXICO", "Coahuila"},
                      {636063, "", "", ""},                    {0, "", "", ""}};
  for (const auto& r : rows) {
    const AamvaJurisdiction j = GetAamvaJurisdiction(r.iin);
    EXPECT_EQ(j.code, r.code) << r.iin;
    EXPECT_EQ(j.country, r.country) << r.iin;
    EXPECT_EQ(j.name, r.name) << r.iin;
  }
}

}  // namespace

#include "codeconvertor/FieldTypeAliases.h"
#include "results/field_type_names.h"

namespace {

// Every alias points to a code the vocabulary names as its target says.
TEST(FieldTypeAliases, PointToNamedVocabularyCodes) {
  using namespace codeconvertor::fieldtype;
  const std::pair<int32_t, const char*> targets[] = {
      {ft_Address_Country, "ft_Address"},
      {ft_Address_Zipcode, "ft_Address_Postal_Code"},
      {ft_Date_of_Creation, "ft_DL_Record_Created"},
      {ft_License_Number, "ft_Document_Number"},
      {ft_OtherPerson_Name, "ft_Other"},
      {ft_Other_Name, "ft_AKA_Surname_And_Given_Names"},
      {ft_Phone, "ft_Telex_Code"},
      {ft_Profession, "ft_Other"},
      {ft_Reg_Cert_Weight, "ft_RegCert_MaxWeight"},
      {ft_Title, "ft_Academic_Title"}};
  for (const auto& [code, name] : targets) EXPECT_EQ(FieldTypeName(code), name);
}

}  // namespace

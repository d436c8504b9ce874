#include <string>

#include <gtest/gtest.h>

#include "MrzTestSupport.h"
#include "quorzel/formats/vocabulary.h"

namespace {

using namespace qztest;

const std::vector<std::string> kCountries = {"RUS=Russia", "UTO=Utopia"};

TField_Options DateField(int32_t type) {
  TField_Options f;
  f.TypeField = type;
  std::strcpy(f.FAlphabet[2].apValues, "0123456789");
  std::strcpy(f.FAlphabet[3].apValues, "<");
  return f;
}

uint32_t Judge(const TField_Options& f, const std::string& text, const std::string& mask = "YYMMDD", int32_t layout = 2,
               bool icao = true) {
  return f.GetFieldContentValidity(text, mask, "", kCountries, nullptr, layout, icao);
}

struct ShiftGuard {
  explicit ShiftGuard(int32_t months) { ShiftExpiryDate = months; }
  ~ShiftGuard() { ShiftExpiryDate = 0; }
};

TEST(FieldContentValidity, Dates) {
  FixedToday today(2026, 3, 15);
  TField_Options birth = DateField(ft_Date_of_Birth), expiry = DateField(ft_Date_of_Expiry);
  EXPECT_EQ(Judge(birth, "<<<<<<"), 0u);
  EXPECT_EQ(Judge(birth, "870200"), 0u);   // day 00 taken as 1
  EXPECT_EQ(Judge(birth, "870231"), 8u);   // no 31 February
  EXPECT_EQ(Judge(birth, "2601AA"), 4u);   // letters outside the alphabet
  EXPECT_EQ(Judge(birth, "8702011"), 4u);  // longer than its mask stretch
  EXPECT_EQ(Judge(birth, "260229"), 8u);   // 2026 is not a leap year
  EXPECT_EQ(Judge(birth, "270229"), 8u);   // 1927 neither
  EXPECT_EQ(Judge(birth, "250229"), 8u);   // 2025 neither
  EXPECT_EQ(Judge(birth, "240229"), 0u);   // 2024 is
  EXPECT_EQ(Judge(expiry, "991231"), 0u);
  EXPECT_EQ(Judge(expiry, "200101"), 8u);
  EXPECT_EQ(Judge(expiry, "260315"), 0u);  // today
  EXPECT_EQ(Judge(expiry, "260314"), 8u);
  EXPECT_EQ(Judge(expiry, "261300"), 4u);  // day 0
  EXPECT_EQ(Judge(expiry, "261301"), 8u);  // month 13
  EXPECT_EQ(Judge(expiry, "<<<<<<"), 4u);

  TField_Options next = DateField(ft_Date_of_Expiry);
  next.isNextCentury = true;
  EXPECT_EQ(Judge(next, "00<<<<"), 0u);  // 1 January 2100
  next.Unestimated = 1;
  EXPECT_EQ(Judge(next, "xx"), 0u);
  EXPECT_EQ(Judge(DateField(ft_Visa_Valid_From), "000000"), 0u);
}

TEST(FieldContentValidity, BirthYearsAroundToday) {
  TField_Options birth = DateField(ft_Date_of_Birth);
  {
    FixedToday today(2026, 3, 1);
    EXPECT_EQ(Judge(birth, "260229"), 8u);  // 2026: month 02 before March
    EXPECT_EQ(Judge(birth, "270229"), 8u);  // 1927
  }
  {
    FixedToday today(2028, 3, 1);
    EXPECT_EQ(Judge(birth, "280229"), 0u);  // 2028-02-29 exists
    EXPECT_EQ(Judge(birth, "280529"), 0u);  // 1928-05-29
  }
  {
    FixedToday today(2029, 3, 1);
    EXPECT_EQ(Judge(birth, "290229"), 8u);  // 2029 has no 29 February
  }
}

TEST(FieldContentValidity, ExpiryShiftedByMonths) {
  FixedToday today(2026, 12, 1);
  TField_Options expiry = DateField(ft_Date_of_Expiry);
  EXPECT_EQ(Judge(expiry, "260731"), 8u);
  {
    ShiftGuard shift(6);
    EXPECT_EQ(Judge(expiry, "260731"), 0u);  // 31 January 2027
  }
  {
    FixedToday feb(2026, 2, 28);
    ShiftGuard shift(1);
    EXPECT_EQ(Judge(expiry, "260131"), 0u);  // 28 February 2026
    FixedToday march(2026, 3, 1);
    EXPECT_EQ(Judge(expiry, "260131"), 8u);
  }
}

TEST(FieldContentValidity, CodesSexAndNames) {
  TField_Options sex;
  sex.TypeField = ft_Sex;
  std::strcpy(sex.FAlphabet[0].apValues, "FM");
  EXPECT_EQ(Judge(sex, "F", ""), 0u);
  EXPECT_EQ(Judge(sex, "X", ""), 4u);
  EXPECT_EQ(Judge(sex, "<", ""), 4u);  // "<" is in none of the alphabets
  EXPECT_EQ(Judge(sex, "MF", ""), 8u);

  TField_Options state;
  state.TypeField = ft_Issuing_State_Code;
  std::strcpy(state.FAlphabet[0].apValues, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  EXPECT_EQ(Judge(state, "UTO", ""), 0u);
  EXPECT_EQ(Judge(state, "ABCD", ""), 12u);
  EXPECT_EQ(Judge(state, "ABCD", "", 2, false), 0u);  // only for the ICAO formats
  TField_Options nationality = state;
  nationality.TypeField = ft_Nationality_Code;
  EXPECT_EQ(Judge(nationality, "QQQ", "", 2, false), 4u);

  TField_Options name;
  name.TypeField = ft_Surname_And_Given_Names;
  std::strcpy(name.FAlphabet[0].apValues, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  std::strcpy(name.FAlphabet[3].apValues, "<");
  EXPECT_EQ(Judge(name, "ERIKSSON<<ANNA", ""), 0u);
  EXPECT_EQ(Judge(name, "<<ANNA", ""), 0u);
  EXPECT_EQ(Judge(name, "<<<<<<", ""), 8u);
  EXPECT_EQ(Judge(name, "<<<ANNA", ""), 8u);
  EXPECT_EQ(Judge(name, "", ""), 8u);
}

TEST(FieldContentValidity, DocumentClassCodes) {
  const struct {
    const char* code;
    const char* mask;
    int32_t layout;
    uint32_t expected;
  } cases[] = {{"AC", "CC", 1, 4}, {"AD", "CC", 1, 0}, {"IV", "CC", 0, 4}, {"VB", "CC", 0, 0}, {"ID", "CC", 0, 0},
               {"P1", "CC", 2, 4}, {"PO", "CC", 2, 0}, {"<", "C", 0, 4},   {"<", "C", 1, 4},   {"<", "C", 2, 4},
               {"M", "C", 0, 0},   {"P", "CC", 2, 4},  {"PAS", "CCC", 2, 4}};
  for (const auto& c : cases)
    EXPECT_EQ(DocClassCodeIsICAO(c.code, c.mask, c.layout, nullptr), c.expected) << c.code << " " << c.layout;
  const std::vector<std::string> docs = {"<=Odd but listed"};
  EXPECT_EQ(DocClassCodeIsICAO("<", "C", 0, &docs), 0u);
}

TEST(FieldContentValidity, CheckCharacterByLexicalMask) {
  TField_Options f;
  f.LexMaskField = "D";
  EXPECT_FALSE(f.get_validity_checksumsymbol_by_lexmask("O"));
  EXPECT_TRUE(f.get_validity_checksumsymbol_by_lexmask("0"));
  EXPECT_TRUE(f.get_validity_checksumsymbol_by_lexmask(""));
  f.LexMaskField = "C";
  EXPECT_TRUE(f.get_validity_checksumsymbol_by_lexmask("O"));
  TField_Options fresh;
  EXPECT_TRUE(fresh.get_validity_checksumsymbol_by_lexmask("O"));
}

}  // namespace

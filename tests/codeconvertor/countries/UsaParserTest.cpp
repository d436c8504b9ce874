// United States payloads other than AAMVA driving licences.
#include <gtest/gtest.h>

#include "codeconvertor/countries/CountryCases.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "codeconvertor/countries/USA.h"

using namespace codeconvertor;
using namespace codeconvertor::fieldtype;
using namespace codeconvertor_test;

namespace {


// Given name after the last digit before the first blank, surname at 30,
// rank at 67 and pay grade at 74 (a blank at 56 puts the grade anchor at 41).
std::string Military(const std::string& given, const std::string& surname, const std::string& grade,
                     size_t surnameAt = 30, size_t rankAt = 67) {
  // The prefix "XX1234-" is seven characters, so the given name starts at index 7 and "Jennifer"
  // is followed by a blank at 15. The grade stays seven places behind the rank. The row with the
  // surname at 28 therefore also moves the rank to 65, and the grade follows to 72.
  return Placed(80, {{0, "XX1234-" + given}, {surnameAt, surname}, {rankAt, "SGT"}, {rankAt + 7, grade}});
}

// The dates and the sex touch: the issue date fills 105 to 113, the expiry 114 to 122, and the sex
// stands at 123. An expiry longer than nine characters would collide with it. The tokens start at
// 145 and have 15 places before the card ends.
std::string UsaCard(const std::string& expiry, const std::string& tokens) {
  return Placed(160, {{0, "IDUS3"},
                      {10, "DOE,  JOHN A"},
                      {67, "01JAN1980"},
                      {105, "01JAN2020"},
                      {114, expiry},
                      {123, "M"},
                      {139, "SGT"},
                      {145, tokens}});
}

// A return of 0 means recognised. For both parsers the opening text must stand at the very start,
// so one leading blank or a leading "X" is refused.
TEST(UnitedStates, Recognition) {
  CUSA_ARM2 arm2;
  CUSA_HAW haw;
  EXPECT_EQ(arm2.check(UsaCard("INDEF", "O10")), 0);
  // Five characters are enough, so recognition does not ask for the full card length. "IDCV3" is
  // accepted as well as "IDUS3".
  EXPECT_EQ(arm2.check("IDCV3"), 0);
  EXPECT_EQ(arm2.check(" IDUS3"), 1);
  EXPECT_EQ(haw.check("LName: A\r\nFName: B"), 0);
  EXPECT_EQ(haw.check("X LName: A\r\nFName: B"), 1);
  // ClassifyToken judges a token by its text alone and needs no parser object. "UNK" counts as a
  // blood group, while a bare "B" does not and falls to ft_Other.
  EXPECT_EQ(CUSA_ARM2::ClassifyToken("O10"), ft_Pay_Grade);
  EXPECT_EQ(CUSA_ARM2::ClassifyToken("IV"), ft_Category);
  EXPECT_EQ(CUSA_ARM2::ClassifyToken("UNK"), ft_Blood_Group);
  EXPECT_EQ(CUSA_ARM2::ClassifyToken("B"), ft_Other);
}

// Each parser is shared by its rows, so a row must not depend on what an earlier one left behind.
// A title states the rule that its row checks, and kNone marks a field that must be absent.
TEST(UnitedStates, Cases) {
  auto usa = std::make_shared<CUSA>();
  auto arm = std::make_shared<CUSA_ARM>();
  auto arm2 = std::make_shared<CUSA_ARM2>();
  auto haw = std::make_shared<CUSA_HAW>();
  // The USA fields are cut by offset: 13 characters from 4 end where the next field starts at 17,
  // and the three dates of eight run on from 114 to 138. For ARM, a mixed-case name starts at its
  // capital, but with capitals only the text is taken right after the last digit, which gives
  // "-JENNIFER". Zeros before the grade number are dropped, so E05 becomes E5 while O10 stays. For
  // ARM2, an unknown token such as X is passed over and A+ behind it is still found.
  RunCases({
      {"USA: ten fixed fields", usa,
       Placed(143, {{4, "SRC1234567890"}, {17, "A123456789"}, {35, "GARCIA"}, {65, "MARIA"}, {84, "MEXICO"},
                    {114, "01012020"}, {122, "01012030"}, {130, "01011980"}, {138, "C09"}, {142, "F"}}),
       0,
       {{ft_Document_Number, 0, "SRC1234567890"}, {ft_USCIS, 0, "A123456789"}, {ft_Surname, 0, "GARCIA"},
        {ft_Given_Names, 0, "MARIA"}, {ft_Place_of_Birth, 0, "MEXICO"}, {ft_Date_of_Issue, 0, "01012020"},
        {ft_Date_of_Expiry, 0, "01012030"}, {ft_Date_of_Birth, 0, "01011980"}, {ft_Category, 0, "C09"},
        {ft_Sex, 0, "F"}}},
      {"USA: short payload keeps what it holds", usa, Placed(40, {{4, "SRC1234567890"}}), 0,
       {{ft_Document_Number, 0, "SRC1234567890"}, {ft_Surname, 0, kNone}}},
      {"ARM: mixed-case names from their capitals", arm, Military("Jennifer", "Smith", "E05"), 0,
       {{ft_Given_Names, 0, "Jennifer"}, {ft_Surname, 0, "Smith"}, {ft_Rank, 0, "SGT"}, {ft_Pay_Grade, 0, "E5"}}},
      {"ARM: capitals only start after the digit", arm, Military("JENNIFER", "Smith", "O10"), 0,
       {{ft_Given_Names, 0, "-JENNIFER"}, {ft_Pay_Grade, 0, "O10"}}},
      {"ARM: capital surname at b + 21", arm, Military("Jennifer", "SMITH", "E05", 28, 65), 0,
       {{ft_Surname, 0, "SMITH"}, {ft_Rank, 0, "SGT"}, {ft_Pay_Grade, 0, "E5"}}},
      {"ARM: a grade without digits is dropped", arm, Military("Jennifer", "Smith", "ABC"), 0,
       {{ft_Pay_Grade, 0, kNone}, {ft_Rank, 0, "SGT"}}},
      {"ARM: four-wide grade after G", arm, Military("Jennifer", "Smith", "") .replace(73, 4, "G002"), 0,
       {{ft_Pay_Grade, 0, "G2"}}},
      {"ARM: no digit before the blank", arm, "ABCDEF GHIJ", 1, {}},
      {"ARM: blank too early", arm, "AB CD", 1, {}},
      {"ARM: too short after the name", arm, "XX1234-Jennifer Smith", 1, {}},
      {"ARM2: names, dates, tokens", arm2, UsaCard("INDEF", "O10 I X A+"), 0,
       {{ft_Surname, 0, "DOE"}, {ft_Given_Names, 0, "JOHN A"}, {ft_Date_of_Birth, 0, "01JAN1980"},
        {ft_Date_of_Issue, 0, "01JAN2020"}, {ft_Date_of_Expiry, 0, "INDEF", "{TEXT}"}, {ft_Sex, 0, "M"},
        {ft_Rank, 0, "SGT"}, {ft_Pay_Grade, 0, "O10"}, {ft_Category, 0, "I"}, {ft_Blood_Group, 0, "A+"}}},
      {"ARM2: letters that are no tokens advance one by one", arm2, UsaCard("01JAN2030", "B X  E4"), 0,
       {{ft_Pay_Grade, 0, "E4"}, {ft_Date_of_Expiry, 0, "01JAN2030", ""}}},
      {"ARM2: 36 bytes give nothing", arm2, UsaCard("", "").substr(0, 36), 0, {{ft_Surname, 0, kNone}}},
      {"HAW: a missing weight line", haw,
       "LName: DOE\r\nFName: JOHN\r\nDOB: 01/01/1980\r\nIDate: 01/01/2020\r\nEDate: 01/01/2028\r\nHt: 5-10\r\n"
       "Hair: BRN\r\nEye: BLU\r\nSex: M",
       0,
       {{ft_Surname, 0, "DOE"}, {ft_Given_Names, 0, "JOHN"}, {ft_Date_of_Birth, 0, "01/01/1980"},
        {ft_Date_of_Issue, 0, "01/01/2020"}, {ft_Date_of_Expiry, 0, "01/01/2028"}, {ft_Height, 0, "5-10"},
        {ft_Weight, 0, kNone}, {ft_Hair_Color, 0, "BRN"}, {ft_Eyes_Color, 0, "BLU"}, {ft_Sex, 0, "M"}}},
      {"HAW: empty", haw, "", 1, {}},
  });
}

}  // namespace

// Colombian identity cards.
#include <gtest/gtest.h>

#include "codeconvertor/countries/COL_ID.h"
#include "codeconvertor/countries/CountryCases.h"
#include "codeconvertor/countries/FieldCodes.h"

using namespace codeconvertor;
using namespace codeconvertor::fieldtype;
using namespace codeconvertor_test;

namespace {


std::string LongRecord(size_t length) {
  return Placed(length, {{0, "IC"}, {24, "PubDSK_1"}, {48, "1012345678"}, {58, "PEREZ GOMEZ"}, {104, "JUAN"},
                         {151, "M19900101"}, {166, "O+"}});
}

// The "A" record: e = 0 with "CE" and eleven zeros at 32, e = 1 with "CE" at 33.
std::string Record3(const std::string& surname, const std::string& birth, const std::string& sex,
                    const std::string& blood, const std::string& nationality, bool shifted = false) {
  const size_t e = shifted ? 1 : 0;
  std::string s = Placed(320, {{0, "A"},
                               {52 + e, surname},
                               {112 + e, "JUAN CARLOS"},
                               {192 + e, birth},
                               {200 + e, sex},
                               {201 + e, "20100101"},
                               {209 + e, "20300101"},
                               {217 + e, blood},
                               {220 + e, nationality}});
  if (shifted) {
    s[32] = '\0';
    s.replace(33, 2, "CE");
    s.replace(35, 7, "1234567");
  } else {
    s[31] = '\0';
    s.replace(32, 13, "CE00000000000");
    s.replace(46, 6, "123456");
  }
  return s;
}

TEST(Colombia, Recognition) {
  CColombia col;
  CColombia_1 col1;
  CColombia2 col2;
  CColombia3 col3;
  EXPECT_EQ(col.check(LongRecord(600)), 0);
  EXPECT_EQ(col.check(LongRecord(530)), 1);
  std::string digits = Placed(531, {{0, "123456789012"}, {22, "12345678901"}}, 'X');
  EXPECT_EQ(col.check(digits), 1);  // no blank
  digits[300] = ' ';
  EXPECT_EQ(col.check(digits), 0);
  EXPECT_EQ(col1.check("DEMO01ICOL123456"), 0);
  EXPECT_EQ(col1.check("DEMO01IECOL12345"), 1);
  EXPECT_EQ(col2.check("DEMO01IECOL12345"), 0);
  EXPECT_EQ(col2.check("XDEMO1IECOL12345"), 1);
  EXPECT_EQ(col3.check(Record3("PEREZ", "19900101", "M", "O+", "COL")), 0);
  EXPECT_EQ(col3.check(Record3("PEREZ", "19900101", "M", "O+", "COL", true)), 0);
  EXPECT_EQ(col3.check(Record3("PEREZ", "19900101", "M", "O+", "COL").substr(0, 300)), 1);
}

TEST(Colombia, IdentityCards) {
  auto col = std::make_shared<CColombia>();
  auto col1 = std::make_shared<CColombia_1>();
  auto col2 = std::make_shared<CColombia2>();
  auto col3 = std::make_shared<CColombia3>();
  std::string shifted = LongRecord(532);
  shifted.insert(58, " ");
  shifted.resize(532);
  RunCases({
      {"Colombia: 531 bytes", col, LongRecord(531), 0,
       {{ft_Document_Class_Code, 0, "IC"}, {ft_Document_Number, 0, "1012345678"},
        {ft_Surname, kSpanishColombia, "PEREZ GOMEZ"}, {ft_Given_Names, kSpanishColombia, "JUAN"}, {ft_Sex, 0, "M"},
        {ft_Date_of_Birth, 0, "19900101"}, {ft_Blood_Group, 0, "O+"}}},
      {"Colombia: 532 bytes read one later", col, shifted, 0,
       {{ft_Surname, kSpanishColombia, "PEREZ GOMEZ"}, {ft_Sex, 0, "M"}, {ft_Blood_Group, 0, "O+"}}},
      {"Colombia_1", col1, "DEMO01ICOL123456 19900101 M20300101COLPEREZ GOMEZ JUAN", 0,
       {{ft_Document_Number, 0, "123456"}, {ft_Date_of_Birth, 0, "19900101"}, {ft_Sex, 0, "M"},
        {ft_Date_of_Expiry, 0, "20300101"}, {ft_Nationality_Code, 0, "COL"},
        {ft_Surname_And_Given_Names, 0, "PEREZ GOMEZ JUAN"}}},
      {"Colombia2: ';' names", col2, "DEMO01IECOL123456 900101 M300101 COLPEREZ GOMEZ;JUAN CARLOS ", 0,
       {{ft_Document_Number, 0, "123456"}, {ft_Date_of_Birth, 0, "900101"}, {ft_Sex, 0, "M"},
        {ft_Date_of_Expiry, 0, "300101"}, {ft_Nationality_Code, 0, "COL"}, {ft_Surname, 0, "PEREZ GOMEZ"},
        {ft_Given_Names, 0, "JUAN CARLOS"}}},
      {"Colombia2: '<<' gives three pieces", col2, "DEMO01IECOL123456 900101 M300101 COLPEREZ<<JUAN", 0,
       {{ft_Surname_And_Given_Names, 0, "PEREZ<<JUAN"}, {ft_Surname, 0, kNone}}},
      {"Colombia2: one '<'", col2, "DEMO01IECOL123456 900101 M300101 COLPEREZ<JUAN", 0,
       {{ft_Surname, 0, "PEREZ"}, {ft_Given_Names, 0, "JUAN"}}},
      {"Colombia2: short record keeps its first fields", col2, "DEMO01IECOL123456 900101 M", 0,
       {{ft_Document_Number, 0, "123456"}, {ft_Sex, 0, "M"}, {ft_Surname_And_Given_Names, 0, kNone}}},
      {"Colombia3: valid fields", col3, Record3("DE LA CRUZ-PEREZ", "19900101", "M", "AB+", "COL"), 0,
       {{ft_Document_Number, 0, "123456", ""}, {ft_Surname, kSpanishColombia, "DE LA CRUZ-PEREZ"},
        {ft_Given_Names, kSpanishColombia, "JUAN CARLOS"}, {ft_Date_of_Birth, 0, "19900101"}, {ft_Sex, 0, "M"},
        {ft_Date_of_Issue, 0, "20100101"}, {ft_Date_of_Expiry, 0, "20300101"}, {ft_Blood_Group, 0, "AB+"},
        {ft_Nationality, 0, "COL"}}},
      {"Colombia3: seven-digit number masked", col3, Record3("PEREZ", "19900101", "F", "A+", "COL", true), 0,
       {{ft_Document_Number, 0, "1234567", "DDDDDDD"}, {ft_Surname, kSpanishColombia, "PEREZ"}, {ft_Sex, 0, "F"}}},
      {"Colombia3: group followed by the nationality", col3, Record3("PEREZ", "19900101", "M", "O+COL", ""), 0,
       {{ft_Blood_Group, 0, "O+"}, {ft_Nationality, 0, "COL"}}},
      {"Colombia3: failing fields removed", col3, Record3("Perez", "199O0101", "X", "BX", "COL"), 0,
       {{ft_Surname, kSpanishColombia, kNone}, {ft_Date_of_Birth, 0, kNone}, {ft_Sex, 0, kNone},
        {ft_Blood_Group, 0, kNone}, {ft_Given_Names, kSpanishColombia, "JUAN CARLOS"}, {ft_Nationality, 0, "COL"}}},
      {"Colombia3: a digit in a name", col3, Record3("PEREZ2", "19900101", "M", "O", "COL"), 0,
       {{ft_Surname, kSpanishColombia, kNone}, {ft_Blood_Group, 0, "O"}}},
      {"Colombia3: unknown code with a high byte", col3, Record3("PEREZ", "19900101", "M", "O+", "X\xC3\x91X"), 0,
       {{ft_Nationality, 0, kNone}}},
      {"Colombia3: short", col3, std::string(141, 'A'), 1, {}},
  });
}

}  // namespace

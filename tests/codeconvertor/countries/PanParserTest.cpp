// Panamanian payloads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "codeconvertor/countries/CountryCases.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "codeconvertor/countries/PAN.h"

using namespace codeconvertor;
using namespace codeconvertor::fieldtype;
using namespace codeconvertor_test;

namespace {

constexpr uint32_t kSpanishPanama = 6154;

std::string PanSample(const std::string& path) {
  std::ifstream in(std::filesystem::path(TAVRIN_TEST_DATA_DIR) / "codeconvertor" / "samples" / path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Binary(std::initializer_list<std::pair<size_t, std::string>> parts, size_t length = 120) {
  std::string s(length, ' ');
  s.replace(0, 3, std::string("\0PA", 3));
  for (const auto& [at, text] : parts) s.replace(at, text.size(), text);
  s[11] = '\0';  // ends the document number
  return s;
}

const std::string kId6 =
    "8-123-456|LUIS ALBERTO|GOMEZ DIAZ|X|M|PANAMA|12-03-1990|a|b|c|d|e|O+|f|01-02-2020|01-02-2030|PA0012345";
const std::string kPipe2022 = "8-123-4567|ANA MARIA|PEREZ RIOS|X|F|COLON|12031990|PANAME\xD1" "A|01022022|01022032|PA0012345";

TEST(Panama, Recognition) {
  CPAN pan;
  CPAN_P4 p4;
  CPAN_SB sb;
  CPAN_ID6 id6;
  CPAN_ID2022 id2022;
  EXPECT_EQ(pan.check("NOMBRE A, NUMERO DE PASAPORTE 1, VENCIMIENTO 2030"), 0);
  EXPECT_EQ(pan.check("NOMBRE A, NUMERO DE PASAPORTE 1, VENCIMIENTO"), 1);
  EXPECT_EQ(p4.check("NOMBRE A NUMERO DE PASAPORTE 1 Sexo M CADUCIDAD 2030"), 0);
  EXPECT_EQ(p4.check("NOMBRE A NUMERO DE PASAPORTE 1 CADUCIDAD 2030"), 1);

  EXPECT_EQ(sb.check(Binary({{3, "8-1234567"}}).substr(0, 13)), 0);
  EXPECT_EQ(sb.check(Binary({{3, "8-1234567"}}).substr(0, 12)), 1);
  std::string zeroTen = Binary({{3, "8-1234567"}});
  zeroTen[10] = '\0';
  EXPECT_EQ(sb.check(zeroTen), 1);
  EXPECT_EQ(sb.check("X" + Binary({})), 1);

  EXPECT_EQ(id6.check(kId6), 0);
  std::string threeDashes = kId6;
  threeDashes.replace(threeDashes.find("01-02-2030"), 10, "01-02-20-30");
  EXPECT_EQ(id6.check(threeDashes), 1);
  EXPECT_EQ(id6.check(kId6.substr(0, kId6.rfind('|'))), 1);  // 16 pieces

  EXPECT_EQ(id2022.check(kPipe2022), 0);
  std::string sexX = kPipe2022;
  sexX.replace(sexX.find("|F|"), 3, "|X|");
  EXPECT_EQ(id2022.check(sexX), 1);
  EXPECT_EQ(id2022.check(PanSample("PAN_ID2022/encoded.txt")), 0);
  // Base45 of a header and "ab": no country in the record.
  EXPECT_EQ(id2022.check("S R89N0EC"), 1);
  EXPECT_EQ(id2022.check("S R89N!!"), 1);  // no Base45
}

TEST(Panama, Cases) {
  auto pan = std::make_shared<CPAN>();
  auto p4 = std::make_shared<CPAN_P4>();
  auto dl = std::make_shared<CPAN_DL>();
  auto sb = std::make_shared<CPAN_SB>();
  auto id6 = std::make_shared<CPAN_ID6>();
  auto id2022 = std::make_shared<CPAN_ID2022>();
  std::string sexX = kPipe2022;
  sexX.replace(sexX.find("|F|"), 3, "|X|");
  RunCases({
      {"PAN: three labels", pan, "NOMBRE LUIS GOMEZ, NUMERO DE PASAPORTE PA1234567, VENCIMIENTO 15/06/2030\nX", 0,
       {{ft_Surname_And_Given_Names, 0, "LUIS GOMEZ"}, {ft_Document_Number, 0, "PA1234567"},
        {ft_Date_of_Expiry, 0, "15/06/2030"}}},
      {"P4: four labels", p4, "NOMBRE LUIS GOMEZ NUMERO DE PASAPORTE PA1234567 Sexo M CADUCIDAD 15/06/2030", 0,
       {{ft_Surname_And_Given_Names, 0, "LUIS GOMEZ"}, {ft_Document_Number, 0, "PA1234567"}, {ft_Sex, 0, "M"},
        {ft_Date_of_Expiry, 0, "15/06/2030"}}},
      {"DL: '?' stands for the letter N with tilde", dl,
       "DL123|ID9|GOMEZ_DIAZ_LUIS|a|b|c|d|PANAME?A|12/03/1990|01/01/2030|01/01/2024|B", 0,
       {{ft_Document_Number, 0, "DL123"}, {ft_Identifier, 0, "ID9"}, {ft_Surname_And_Given_Names, 0, "GOMEZ DIAZ LUIS"},
        {ft_Nationality, kSpanishPanama, "PANAME\xC3\x91" "A"}, {ft_Date_of_Birth, 0, "12/03/1990"},
        {ft_Date_of_Expiry, 0, "01/01/2030"}, {ft_Date_of_Issue, 0, "01/01/2024"}, {ft_DL_Iss_Type, 0, "B"}}},
      {"DL: Windows-1252 nationality recoded, no '?' left alone", dl,
       "DL123|ID9|GOMEZ|a|b|c|d|PANAME\xD1" "A|12/03/1990|01/01/2030|01/01/2024", 0,
       {{ft_Nationality, kSpanishPanama, "PANAME\xC3\x91" "A"}, {ft_DL_Iss_Type, 0, kNone}}},
      {"DL: ten pieces", dl, "a|b|c|d|e|f|g|h|i|j", 1, {}},
      {"SB: four fixed fields", sb, Binary({{3, "8-1234567"}, {30, "GOMEZ DIAZ"}, {76, "CHIRIQUI"}, {101, "DAVID"}}), 0,
       {{ft_Document_Number, 0, "8-123456"}, {ft_Surname, kSpanishPanama, "GOMEZ DIAZ"},
        {ft_Place_of_Birth, kSpanishPanama, "CHIRIQUI"}, {ft_Address_Area, kSpanishPanama, "DAVID"}}},
      {"SB: short record keeps the number only", sb, Binary({{3, "8-1234567"}}, 40), 0,
       {{ft_Document_Number, 0, "8-123456"}, {ft_Surname, kSpanishPanama, kNone}}},
      {"ID6", id6, kId6, 0,
       {{ft_Personal_Number, 0, "8-123-456"}, {ft_Given_Names, kSpanishPanama, "LUIS ALBERTO"},
        {ft_Surname, kSpanishPanama, "GOMEZ DIAZ"}, {ft_Sex, 0, "M"}, {ft_Place_of_Birth, kSpanishPanama, "PANAMA"},
        {ft_Date_of_Birth, 0, "12-03-1990"}, {ft_Blood_Group, 0, "O+"}, {ft_Date_of_Issue, 0, "01-02-2020"},
        {ft_Date_of_Expiry, 0, "01-02-2030"}, {ft_Document_Number, 0, "PA0012345"}}},
      {"ID2022: pipe form, Windows-1252 nationality", id2022, kPipe2022, 0,
       {{ft_Personal_Number, 0, "8-123-4567"}, {ft_Given_Names, kSpanishPanama, "ANA MARIA"},
        {ft_Surname, kSpanishPanama, "PEREZ RIOS"}, {ft_Sex, 0, "F"}, {ft_Place_of_Birth, kSpanishPanama, "COLON"},
        {ft_Date_of_Birth, 0, "12031990"}, {ft_Nationality, kSpanishPanama, "PANAME\xC3\x91" "A"},
        {ft_Date_of_Issue, 0, "01022022"}, {ft_Date_of_Expiry, 0, "01022032"}, {ft_Document_Number, 0, "PA0012345"}}},
      {"ID2022: pipe form with another sex letter is still read by code", id2022, sexX, 0, {{ft_Sex, 0, "X"}}},
      {"ID2022: Base45 record", id2022, PanSample("PAN_ID2022/encoded.txt"), 0,
       {{ft_Surname, kSpanishPanama, "PEREZ RIOS"}, {ft_Given_Names, kSpanishPanama, "ANA MARIA"},
        {ft_Date_of_Birth, 0, "12031990"}, {ft_Place_of_Birth, kSpanishPanama, "COLON"},
        {ft_Issuing_State_Code, 0, "PAN"}, {ft_Sex, 0, "F"}, {ft_Date_of_Issue, 0, "01022022"},
        {ft_Date_of_Expiry, 0, "01022032"}, {ft_Personal_Number, 0, "8-123-4567"},
        {ft_Document_Number, 0, "PA0012345"}}},
      {"ID2022: undecodable Base45 gives no field", id2022, "S R89N!!", 0, {{ft_Surname, kSpanishPanama, kNone}}},
      {"ID2022: empty", id2022, "", 1, {}},
  });
}

}  // namespace

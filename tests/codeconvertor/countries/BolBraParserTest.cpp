// Bolivian and Brazilian payloads.
#include <gtest/gtest.h>

#include "codeconvertor/countries/BOL_BRA.h"
#include "codeconvertor/countries/CountryCases.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "codeconvertor/countries/ParserSettingsScope.h"
#include "results/codecs/base64.h"

using namespace codeconvertor;
using namespace codeconvertor::fieldtype;
using namespace codeconvertor_test;

namespace {


// 16 bytes of filler, the 7-character number, then the window text.
std::string Bolivian(const std::string& window) { return "XXXXXXXXXXXXXXXX" + std::string("1234567") + window; }

std::string Consular(bool tripled) {
  std::string s = tripled ? "123456789AB=SILVA SANTOS JOAO===RUA A 10=SAO PAULO=SP=01000-000=01/01/2020=01/01/2030="
                            "01/01/1980=175=M=RIBEIRAO"
                          : "123456789AB=JOAO=SILVA SANTOS=RUA A 10=SAO PAULO=SP=01000-000=01/01/2020=01/01/2030="
                            "01/01/1980=175=M=RIBEIRAO PRETO";
  while (s.size() < 120) s += " ";
  return s;
}

std::string BolBase64(const std::string& text) {
  Base64Encoder encoder(text);
  encoder.Encode();
  return encoder.Result();
}

TEST(BoliviaBrazil, Recognition) {
  CBRA_CONS cons;
  CBRA_BC bc;
  EXPECT_EQ(cons.check(Consular(false)), 0);
  std::string s144 = Consular(false);
  s144.resize(144, ' ');
  EXPECT_EQ(cons.check(s144), 1);
  std::string s531 = Consular(false);
  s531.resize(531, 'x');
  EXPECT_EQ(cons.check(s531), 1);
  EXPECT_EQ(cons.check(Consular(false).substr(0, 99)), 1);
  std::string blanks = Consular(false);
  blanks += std::string(101, ' ') + "x";
  EXPECT_EQ(cons.check(blanks), 1);
  std::string eleven = Consular(false);
  eleven[11] = 'x';
  EXPECT_EQ(cons.check(eleven), 1);

  const std::string seal = "SELO=ABC123|SERV=X|TIPO=Y|DATA=01/02/2023";
  EXPECT_EQ(bc.check(seal), 0);
  EXPECT_EQ(bc.check(seal + "|x"), 1);
  const std::string address = "https://selos.example.br/consulta?r=ABC 123|SERV=X|TIPO=Y|DATA=01/02/2023";
  EXPECT_EQ(bc.check(address), 1);
  ParserSettingsScope scope({{CBRA_BC::kHostSetting, "selos.example.br"}});
  EXPECT_EQ(bc.check(address), 0);
  EXPECT_EQ(bc.check("https://selos.example.br/consulta?x=1|a|b|c"), 1);
}

TEST(BoliviaBrazil, Cases) {
  auto p4 = std::make_shared<CBOL_P4>();
  auto p5 = std::make_shared<CBOL_P5>();
  auto dl2 = std::make_shared<CBOL_DL2>();
  auto cons = std::make_shared<CBRA_CONS>();
  auto bc = std::make_shared<CBRA_BC>();
  RunCases({
      {"P4: shaped number", p4, Bolivian("1234567-1BXX"), 0,
       {{ft_Document_Number, 0, "1234567"}, {ft_Personal_Number, 0, "1234567-1B"}}},
      {"P4: digit 9 is no shape", p4, Bolivian("1234567-9BXX"), 0, {{ft_Personal_Number, 0, kNone}}},
      {"P4: letter A is no shape", p4, Bolivian("1234567-1AXX"), 0, {{ft_Personal_Number, 0, kNone}}},
      {"P4: seven digits", p4, Bolivian("7654321   XX"), 0, {{ft_Personal_Number, 0, "7654321"}}},
      {"P4: a letter inside", p4, Bolivian("12345A7   XX"), 0, {{ft_Personal_Number, 0, kNone}}},
      {"P4: NUL ends the window", p4, Bolivian(std::string("4321\0" "ABCDEFGH", 13)), 0,
       {{ft_Personal_Number, 0, "4321"}}},
      {"P4: NUL first reads no number", p4, Bolivian(std::string("\0" "12345678 9", 11)), 0,
       {{ft_Personal_Number, 0, kNone}, {ft_Document_Number, 0, "1234567"}}},
      {"P4: shorter than the window start", p4, "XXXXXXXXXXXXXXXX1234", 1, {}},
      {"P5: number after six blanks", p5, Bolivian("      X  8765432 LA PAZ"), 0,
       {{ft_Document_Number, 0, "1234567"}, {ft_Personal_Number, 0, "8765432"}}},
      {"P5: digits to the end are not read", p5, Bolivian("      X  8765432"), 0, {{ft_Personal_Number, 0, kNone}}},
      {"P5: no run of blanks", p5, Bolivian(" X 8765432 LA PAZ"), 0,
       {{ft_Document_Number, 0, "1234567"}, {ft_Personal_Number, 0, kNone}}},
      {"DL2: separators and blanks", dl2, "1234567LP@@01/01/2020&NAC01/01/2030@@x@@y@@MAMANI@@JUAN@CARLOS@@z@@@1980",
       0,
       {{ft_Document_Number, 0, "1234567"}, {ft_Date_of_Issue, 0, "01/01/2020"}, {ft_Date_of_Expiry, 0, "01/01/2030"},
        {ft_Surname, 0, "MAMANI"}, {ft_Given_Names, 0, "JUAN CARLOS"}, {ft_Date_of_Birth, 0, "1980"}}},
      {"DL2: short number dropped", dl2, "12345@@a@@b@@c@@d@@e", 0, {{ft_Document_Number, 0, kNone}}},
      {"DL2: empty", dl2, "", 1, {}},
      {"CONS: plain layout", cons, Consular(false), 0,
       {{ft_Given_Names, 0, "JOAO"}, {ft_Surname, 0, "SILVA SANTOS"}, {ft_Address_Street, 0, "RUA A 10"},
        {ft_Address_City, 0, "SAO PAULO"}, {ft_Address_Jurisdiction_Code, 0, "SP"},
        {ft_Address_Postal_Code, 0, "01000-000"}, {ft_Date_of_Issue, 0, "01/01/2020"},
        {ft_Date_of_Expiry, 0, "01/01/2030"}, {ft_Date_of_Birth, 0, "01/01/1980"}, {ft_Height, 0, "175"},
        {ft_Sex, 0, "M"}, {ft_Place_of_Birth, 0, "RIBEIRAO PRETO"}}},
      {"CONS: '===' layout", cons, Consular(true), 0,
       {{ft_Surname_And_Given_Names, 0, "SILVA SANTOS JOAO"}, {ft_Address_Street, 0, "RUA A 10"},
        {ft_Sex, 0, "M"}, {ft_Place_of_Birth, 1046, "RIBEIRAO"}}},
      {"BC: seal with a DATA date", bc, "SELO=ABC123|SERV=CIVIL|TIPO=RG|DATA=01/02/2023", 0,
       {{ft_Reference_Number, 0, "ABC123"}, {ft_Binary_Code, 0, "CIVIL"}, {ft_Document_Class_Code, 0, "RG"},
        {ft_Date_of_Issue, 0, "01/02/2023"}}},
      {"BC: Base64 date", bc, "SELO=ABC123|SERV=CIVIL|TIPO=RG|" + BolBase64("02/03/2024"), 0,
       {{ft_Date_of_Issue, 0, "02/03/2024"}}},
      {"BC: address and two words", bc, "https://selos.example.br/consulta?r=MARIA SOUZA|SERV=X|TIPO=Y|Z", 0,
       {{ft_URL, 0, "https://selos.example.br/consulta?r"}, {ft_Other_Name, 0, "MARIA"}, {ft_Other, 0, "SOUZA"},
        {ft_Reference_Number, 0, kNone}, {ft_Date_of_Issue, 0, kNone}}},
      {"BC: five pieces", bc, "SELO=ABC123|SERV=CIVIL|TIPO=RG|DATA=01/02/2023|X", 0,
       {{ft_Reference_Number, 0, kNone}, {ft_Binary_Code, 0, kNone}}},
  });
}

}  // namespace

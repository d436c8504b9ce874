// Salvadoran, South Sudanese, Swedish, Libyan, Saint Lucian and Sri Lankan
// payloads.
#include <gtest/gtest.h>

#include "codeconvertor/countries/CountryCaseTable.h"
#include "codeconvertor/countries/ElSalvadorToSriLanka.h"
#include "codeconvertor/countries/FieldCodes.h"

using namespace codeconvertor;
using namespace codeconvertor::fieldtype;
using namespace codeconvertor_test;
using namespace codeconvertor_table_test;

namespace {

constexpr uint32_t kArabicLibya = 4097;
const std::string kTripoli = "\xD8\xB7\xD8\xB1\xD8\xA7\xD8\xA8\xD9\x84\xD8\xB3";  // Tripoli
const std::string kTourism = "\xD8\xB3\xD9\x8A\xD8\xA7\xD8\xAD\xD8\xA9";          // tourism
const std::string kSingle = "\xD9\x85\xD9\x81\xD8\xB1\xD8\xAF\xD8\xA9";           // single

std::string Salvadoran(const std::string& city, const std::string& tax) {
  std::vector<std::string> pieces(25);
  pieces[0] = "01234567";
  pieces[2] = "MARTINEZ";
  pieces[4] = "ANA LUCIA";
  pieces[10] = "SAN SALVADOR";
  pieces[12] = city;
  pieces[16] = "F";
  pieces[18] = "01/02/1990";
  pieces[20] = "01/02/2030";
  pieces[22] = "01101";
  pieces[24] = tax;
  std::string s;
  for (size_t i = 0; i < pieces.size(); ++i) s += (i ? "|" : "") + pieces[i];
  return s;
}

std::string SaintLucian() {
  std::string s(95, ' ');
  s[0] = '\x01';
  s.replace(1, 12, "LCA123456789");
  s.replace(27, 8, "31122030");
  s.replace(35, 6, "JOSEPH");
  s.replace(55, 5, "MARIE");
  s.replace(75, 11, "LCA01011990");
  s.replace(86, 9, "F01012020");
  return s;
}

const std::string kLibyan2024 = "Name :AHMED/\xD8\xA3\xD8\xAD\xD9\x85\xD8\xAF\nSurName :/\xD8\xB9\xD9\x84\xD9\x8A\n"
                                "Nationality :EGYPTIAN\nPassport No. :A12345678\nSn. :000123\n";

TEST(ElSalvadorToSriLanka, Cases) {
  CSLV slv;
  CSLV_ID1 slvId1;
  CSLV_ID2 slvId2;
  CSSD_ID ssd;
  CSWE_DL swe;
  CLBY_Visa lby;
  CLBY_Visa2024 lby2024;
  CLCA_ID1 lca;
  CLKA_ID lka;
  RunCases({
      {"SLV", &slv, "0123456789;JOSE;PEREZ;01/01/1980;02/02/2020;12345678;SLV", 0,
       {{ft_Surname, 0, "PEREZ"}, {ft_Given_Names, 0, "JOSE"}, {ft_Document_Number, 0, "012345678"},
        {ft_Date_of_Birth, 0, "01/01/1980"}, {ft_Date_of_Issue, 0, "02/02/2020"}, {ft_Personal_Number, 0, "12345678"}}},
      {"SLV, eight-character number dropped", &slv, "01234567;JOSE;PEREZ;01/01/1980;02/02/2020;1234567;SLV", 0,
       {{ft_Document_Number, 0, "<none>"}, {ft_Personal_Number, 0, "<none>"}, {ft_Surname, 0, "PEREZ"}}},
      {"SLV_ID1", &slvId1, "0123456&&x&x&x&x&CARLOS&x&LOPEZ", 0,
       {{ft_Document_Number, 0, "0123456"}, {ft_Given_Names, 0, "CARLOS"}, {ft_Surname, 0, "LOPEZ"}}},
      {"SLV_ID2, city split and tax number kept", &slvId2, Salvadoran("SOYAPANGO, EL SALVADOR", "0614-010190-101-1"), 0,
       {{ft_Document_Number, 0, "01234567"}, {ft_Surname, 0, "MARTINEZ"}, {ft_Given_Names, 0, "ANA LUCIA"},
        {ft_Address_State, 0, "SAN SALVADOR"}, {ft_Address_City, 0, "SOYAPANGO"}, {ft_Cty, 0, "EL SALVADOR"},
        {ft_Sex, 0, "F"}, {ft_Date_of_Birth, 0, "01/02/1990"}, {ft_Date_of_Expiry, 0, "01/02/2030"},
        {ft_Address_Zipcode, 0, "01101"}, {ft_TaxNumber, 0, "0614-010190-101-1"}}},
      {"SLV_ID2, 13 digits: tax number removed", &slvId2, Salvadoran("SOYAPANGO", "0614-010190-101--"), 0,
       {{ft_TaxNumber, 0, "<none>"}, {ft_Address_City, 0, "SOYAPANGO"}, {ft_Cty, 0, "<none>"}}},
      {"SLV_ID2, \"/\" for a hyphen: tax number removed", &slvId2, Salvadoran("SOYAPANGO", "0614/010190-101-1"), 0,
       {{ft_TaxNumber, 0, "<none>"}}},
      {"SLV_ID2, 19 pieces", &slvId2, "01234567||a|b|c|d|e|f|g|h|i|j|k|l|m|n|o|p|q", 51532, {}},
      {"SSD_ID", &ssd, "x;DENG;MARY;y;01/01/1995;02/02/2021;z;PN0011;ID7788", 0,
       {{ft_Surname, 0, "DENG"}, {ft_Given_Names, 0, "MARY"}, {ft_Date_of_Birth, 0, "01/01/1995"},
        {ft_Date_of_Issue, 0, "02/02/2021"}, {ft_Personal_Number, 0, "PN0011"}, {ft_Identity_Card_Number, 0, "ID7788"}}},
      {"SSD_ID, empty", &ssd, "", 0, {}},
      {"SWE_DL", &swe, "8501011234", 0, {{ft_Date_of_Birth, 0, "850101"}, {ft_Document_Number, 0, "8501011234"}}},
      {"LBY_Visa", &lby, "JOHN X SMITH " + kTripoli + " P1234567 " + kTourism + " " + kSingle + " 30", 0,
       {{ft_Surname_And_Given_Names, 0, "JOHN SMITH"}, {ft_Place_of_Issue, kArabicLibya, kTripoli},
        {ft_Passport_Number, 0, "P1234567"}, {ft_Visa_Type, kArabicLibya, kTourism + " " + kSingle},
        {ft_Duration_of_Stay, 0, "30"}}},
      {"LBY_Visa, a number ends the name", &lby, "JOHN SMITH 1234567 90", 0,
       {{ft_Surname_And_Given_Names, 0, "JOHN SMITH"}, {ft_Place_of_Issue, kArabicLibya, "<none>"},
        {ft_Passport_Number, 0, "90"}}},
      {"LBY_Visa, empty", &lby, "", 51532, {}},
      {"LBY_Visa2024, Latin and Arabic parts", &lby2024, kLibyan2024, 0,
       {{ft_Given_Names, 0, "AHMED"}, {ft_Given_Names, kArabicLibya, "\xD8\xA3\xD8\xAD\xD9\x85\xD8\xAF"},
        {ft_Surname, 0, "/\xD8\xB9\xD9\x84\xD9\x8A"}, {ft_Surname, kArabicLibya, "\xD8\xB9\xD9\x84\xD9\x8A"},
        {ft_Nationality, 0, "EGYPTIAN"}, {ft_Nationality, kArabicLibya, "<none>"},
        {ft_Passport_Number, 0, "A12345678"}, {ft_Serial_Number, 0, "000123"}}},
      {"LBY_Visa2024, empty", &lby2024, "", 51532, {}},
      {"LCA_ID1", &lca, SaintLucian(), 0,
       {{ft_Issuing_State_Code, 0, "LCA"}, {ft_Document_Number, 0, "123456789"}, {ft_Date_of_Expiry, 0, "31122030"},
        {ft_Surname, 0, "JOSEPH"}, {ft_Given_Names, 0, "MARIE"}, {ft_Nationality_Code, 0, "LCA"},
        {ft_Date_of_Birth, 0, "01011990"}, {ft_Sex, 0, "F"}, {ft_Date_of_Issue, 0, "01012020"}}},
      {"LCA_ID1, empty", &lca, "", 51532, {}},
      {"LKA_ID", &lka, "x\n199012345678\n1990-01-01\nM\n2020-01-01\nB1\nPERERA SUNIL\nCOLOMBO 7\nKANDY", 0,
       {{ft_Document_Number, 0, "199012345678"}, {ft_Date_of_Birth, 0, "1990-01-01"}, {ft_Sex, 0, "M"},
        {ft_Date_of_Issue, 0, "2020-01-01"}, {ft_Booklet_Number, 0, "B1"},
        {ft_Surname_And_Given_Names, 0, "PERERA SUNIL"}, {ft_Address, 0, "COLOMBO 7"},
        {ft_Place_of_Birth, 0, "KANDY"}}},
  });
}

TEST(ElSalvadorToSriLanka, Recognition) {
  CSLV slv;
  CSLV_ID1 slvId1;
  CSLV_ID2 slvId2;
  CLBY_Visa2024 lby2024;
  CLCA_ID1 lca;
  EXPECT_EQ(slv.check("1;2;3;SLV"), 0);
  EXPECT_EQ(slv.check("SLV;1"), 1);
  EXPECT_EQ(slvId1.check("0123456&&x&x&x&x&CARLOS&x&LOPEZ"), 0);
  EXPECT_EQ(slvId1.check("012345&&x&x&x&x&CARLOS&x&LOPEZ&y"), 1);  // "&&" at index 6
  EXPECT_EQ(slvId1.check("0123456&&x&x&x&x&CARLOS&LOPEZ"), 1);     // 8 pieces
  EXPECT_EQ(slvId1.check("012345A&&x&x&x&x&CARLOS&x&LOPEZ"), 1);
  EXPECT_EQ(slvId2.check(Salvadoran("A", "B")), 0);
  EXPECT_EQ(slvId2.check("0123456||x"), 1);
  EXPECT_EQ(lby2024.check(kLibyan2024), 0);
  EXPECT_EQ(lby2024.check(kLibyan2024.substr(0, kLibyan2024.find("Sn. :"))), 1);
  EXPECT_EQ(lca.check(SaintLucian()), 0);
  EXPECT_EQ(lca.check(SaintLucian().substr(0, 94)), 1);
  EXPECT_EQ(lca.check(std::string(SaintLucian()).replace(8, 1, "A")), 1);
}

}  // namespace

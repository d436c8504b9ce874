// Colombian driving licences, vehicle registration and other cards.
#include <gtest/gtest.h>

#include "codeconvertor/countries/COL_Cards.h"
#include "codeconvertor/countries/CountryCases.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "codeconvertor/countries/ParserSettingsScope.h"

using namespace codeconvertor;
using namespace codeconvertor::fieldtype;
using namespace codeconvertor_test;

namespace {


const std::string kMarker = "Codigo de barras generado por Ejemplo, fecha";
const std::string kTable =
    "<DocumentElement><Table><E4>PEREZ</E4><E5>JUAN</E5><E7>x</E7><E8>1901-01-01T00:00:00</E8>"
    "<E11><!-- profession -->CONDUCTOR</E11><E13>1990-01-01T00:00:00</E13><E15>12345</E15><E16>O+</E16>"
    "<E19>MASCULINO</E19><E25>BOGOTA/2019-05-02T00:00:00</E25></Table></DocumentElement>";

TEST(ColombiaCards, Recognition) {
  CCOL_PC pc;
  EXPECT_EQ(pc.check(kMarker + " 02/05/2019 10:00" + kTable), 1);  // no company configured
  ParserSettingsScope scope({{CCOL_PC::kCompanySetting, "Ejemplo"}});
  EXPECT_EQ(CCOL_PC::generatorMarker().size(), 44u);
  EXPECT_EQ(pc.check(kMarker + " 02/05/2019 10:00" + kTable), 0);
  EXPECT_EQ(pc.check(kMarker + " 02/05/2019" + kTable.substr(0, kTable.size() - 18)), 1);
}

TEST(ColombiaCards, Cases) {
  auto dl = std::make_shared<CCOL_DL>();
  auto dl2 = std::make_shared<CCOL_DL2>();
  auto id3 = std::make_shared<CCOL_ID3>();
  auto trp = std::make_shared<CCOL_TRP>();
  auto rc = std::make_shared<CCOL_RC>();
  auto pc = std::make_shared<CCOL_PC>();
  auto afid = std::make_shared<CCOL_AFID>();
  auto aid = std::make_shared<CCOL_AID>();
  const std::string dl2Record = Placed(
      520, {{15, "PEREZ GOMEZ"}, {61, "JUAN"}, {107, "CALLE 1 BOGOTA"}, {157, "12345678"}, {489, "1234567"},
            {505, "N20190502"}});
  ParserSettingsScope scope({{CCOL_PC::kCompanySetting, "Ejemplo"}});
  RunCases({
      {"DL: zeros dropped down to eight characters", dl,
       Placed(110, {{0, "0000000012345"}, {13, "B1 C1"}, {31, "PEREZ"}, {56, "JUAN"}}), 0,
       {{ft_Document_Number, 0, "00012345"}, {ft_DL_Class, 0, "B1 C1"}, {ft_Surname, 0, "PEREZ"},
        {ft_Given_Names, 0, "JUAN"}}},
      {"DL: no leading zero", dl, "1234567890123", 0, {{ft_Document_Number, 0, "1234567890123"}}},
      {"DL2: joined areas and a date after N", dl2, dl2Record, 0,
       {{ft_Surname, kSpanishColombia, "PEREZ GOMEZ"}, {ft_Given_Names, kSpanishColombia, "JUAN"}, {ft_Address, kSpanishColombia, "CALLE 1 BOGOTA"},
        {ft_Personal_Number, 0, "12345678-1234567"}, {ft_Date_of_Issue, 0, "20190502", "{DAY}{MONTH_DD}{YEAR}"}}},
      {"DL2: a seven-character area", dl2, Placed(520, {{157, "1234567"}, {489, "1234567"}}), 0,
       {{ft_Personal_Number, 0, kNone}}},
      {"DL2: a letter after N", dl2, Placed(520, {{505, "N2019A502"}}), 0, {{ft_Date_of_Issue, 0, kNone}}},
      {"DL2: N as the last byte", dl2, Placed(520, {{519, "N"}}), 0, {{ft_Date_of_Issue, 0, kNone}}},
      {"DL2: short record keeps its names", dl2, Placed(300, {{15, "PEREZ"}, {157, "12345678"}}), 0,
       {{ft_Surname, kSpanishColombia, "PEREZ"}, {ft_Personal_Number, 0, kNone}}},
      {"ID3: word groups", id3, "JUAN PEREZ 01 ENE 1990 1A 15 MAR 2010 15 MAR 2030", 0,
       {{ft_Surname_And_Given_Names, kSpanishColombia, "JUAN PEREZ"}, {ft_Date_of_Birth, 0, "01 ENE 1990"},
        {ft_Control_No, 0, "A"}, {ft_Date_of_Issue, 0, "15 MAR 2010"}, {ft_Date_of_Expiry, 0, "15 MAR 2030"}}},
      {"ID3: groups stop at the end", id3, "JUAN 01 ENE", 0,
       {{ft_Date_of_Birth, 0, "01 ENE"}, {ft_Control_No, 0, kNone}}},
      {"ID3: digit first", id3, "01 ENE 1990", 1, {}},
      {"TRP: comma pieces", trp, "JUAN,PEREZ,05-AUG-1990,COL,123456", 0,
       {{ft_Given_Names, kSpanishColombia, "JUAN"}, {ft_Surname, kSpanishColombia, "PEREZ"}, {ft_Date_of_Birth, 0, "05-AUG-1990", ""},
        {ft_Nationality_Code, 0, "COL"}, {ft_Document_Number, 0, "123456"}}},
      {"TRP: labels, English month", trp,
       "NOMBRES:JUAN APELLIDOS:PEREZ FECHA:05-AUG-1990 NACIONALIDAD:COL IDENTIFICACION:123456", 0,
       {{ft_Given_Names, kSpanishColombia, "JUAN"}, {ft_Surname, kSpanishColombia, "PEREZ"},
        {ft_Date_of_Birth, 0, "05-AUG-1990", "{DAY}-{MONTH}-{YEAR}"}, {ft_Nationality, 0, "COL"},
        {ft_Document_Number, 0, "123456"}}},
      {"TRP: labels, Spanish month", trp, "NOMBRES:JUAN APELLIDOS:PEREZ FECHA:05-AGO-1990 NACIONALIDAD:COL", 0,
       {{ft_Date_of_Birth, 0, "05-AGO-1990", "{DAY}-{MONTH_SPA}-{YEAR}"}}},
      {"TRP: empty", trp, "", 1, {}},
      {"RC", rc,
       Placed(240, {{2, "ABC12345678"}, {17, "1012345678"}, {30, "PEREZ"}, {76, "JUAN"}, {122, "CALLE 1"},
                    {198, "ABC123"}, {204, "1HGCM82633A004352"}, {221, "CH0000000000001"}}),
       0,
       {{ft_Document_Number, 0, "ABC12345678"}, {ft_Identity_Card_Number, 0, "1012345678"}, {ft_Surname, 0, "PEREZ"},
        {ft_Given_Names, 0, "JUAN"}, {ft_Address, 0, "CALLE 1"}, {ft_RegCert_RegNumber, 0, "ABC123"},
        {ft_RegCert_VIN, 0, "1HGCM82633A004352"}, {ft_Chassis_Number, 0, "CH0000000000001"}}},
      {"PC: table elements and the marker's date", pc, kMarker + " 02/05/2019 10:00" + kTable, 0,
       {{ft_Surname, kSpanishColombia, "PEREZ"}, {ft_Given_Names, kSpanishColombia, "JUAN"},
        {ft_Date_of_Expiry, 0, "1901-01-01", "{_@LEX(MAKE_FT3_2100)@}{TEXT}"}, {ft_Profession, kSpanishColombia, "CONDUCTOR"},
        {ft_Date_of_Birth, 0, "1990-01-01", ""}, {ft_Document_Number, 0, "000012345"}, {ft_Blood_Group, 0, "O+"},
        {ft_Sex, 0, "M"}, {ft_Date_of_Issue, 0, "2019-05-02", ""}}},
      {"PC: not well formed", pc, kMarker + " 02/05/2019 <DocumentElement><Table><E4>X</E5></Table></DocumentElement>",
       1, {}},
      {"PC: no table", pc, "<DocumentElement></DocumentElement>", 1, {}},
      {"PC: no XML", pc, kMarker + " 02/05/2019", 1, {}},
      {"AFID: names up to the first number", afid, "PEREZ JUAN 123 45678 X 7", 0,
       {{ft_Surname_And_Given_Names, kSpanishColombia, "PEREZ JUAN"}, {ft_Document_Number, 0, "45678"},
        {ft_Department, 0, "007"}}},
      {"AFID: a first word of digits is a name word", afid, "123 PEREZ 45 678 X 9", 0,
       {{ft_Surname_And_Given_Names, kSpanishColombia, "123 PEREZ"}, {ft_Document_Number, 0, "678"}, {ft_Department, 0, "009"}}},
      {"AFID: no number", afid, "PEREZ JUAN", 1, {}},
      {"AID", aid,
       Placed(224, {{13, "SIN RESTRICCION"}, {35, "1012345678"}, {193, "19900101"}, {201, "M"}, {202, "20100101"},
                    {210, "20300101"}, {218, "O+"}, {221, "COL"}}),
       0,
       {{ft_Special_Notes, 0, "SIN RESTRICCION"}, {ft_Document_Number, 0, "1012345678"}, {ft_Date_of_Birth, 0, "19900101"},
        {ft_Sex, 0, "M"}, {ft_Date_of_Issue, 0, "20100101"}, {ft_Date_of_Expiry, 0, "20300101"},
        {ft_Blood_Group, 0, "O+"}, {ft_Nationality_Code, 0, "COL"}}},
  });
  // The date of issue from the marker comes after the table's.
  FieldList list;
  ASSERT_EQ(pc->parse(kMarker + " 02/05/2019 10:00" + kTable, *list), 0);
  const TDocVisualExtendedField* last = list->GetField(static_cast<int32_t>(list->nFields) - 1);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(std::string(last->Buf_Text), "02/05/2019");
  EXPECT_EQ(std::string(last->FieldMask), "{DAY}/{MONTH_DD}/{YEAR}");
}

}  // namespace

// Malawian and Malaysian payloads.
#include <gtest/gtest.h>

#include "MrzErrorCorrectorLib/MrzTestData.h"
#include "codeconvertor/countries/CountryCaseTable.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "codeconvertor/countries/MalawiMalaysia.h"

using namespace codeconvertor;
using namespace codeconvertor::fieldtype;
using namespace codeconvertor_test;
using namespace codeconvertor_table_test;

namespace {

// The ICAO 9303 TD1 specimen issued by MWI, behind a three-byte lead-in
// whose last byte is "~", padded with "~" to index 96, then the "~" values.
const std::string kMalawiTd1 = "I<MWID231458907<<<<<<<<<<<<<<<7408122F1204159UTO<<<<<<<<<<<6ERIKSSON<<ANNA<MARIA<<<<<<<<<<";
std::string MalawiIdentityCard(const std::string& values) { return "01~" + kMalawiTd1 + "~~~" + values; }

// The 0xF7-separated licence: a 13-byte lead-in, the names, the authority,
// the licence number, the nationality, then the identifier behind 0xD7 and
// the number of duplicates.
std::string MalawiLicence(bool withMark) {
  const std::string s = "\xF7";
  return "DL-HEADER-01" + s + "BANDA" + s + "CHIKONDI" + s + "MWI" + s + "Directorate of Road Traffic" + s +
         "LN0099887" + s + "01/01/2020" + s + "MWI" + s + (withMark ? "\xD7" : "") + "ID556677" + s + "2" + s;
}

TEST(MalawiMalaysia, Cases) {
  mrz_test::loadFormats();
  CMWI_RP rp;
  CMWI_ID id;
  CMWI_DL_2 dl2;
  CMWI_DL_3 dl3;
  CMWI_DL7 dl7;
  CMYS_IMC imc;
  const std::string values = "BANDA~MW123456~JOHN, PETER~x~M~01/01/1980~02/02/2020~";
  const std::string card = MalawiIdentityCard(values);
  RunCases({
      {"MWI_RP, piece 6 feeds both dates", &rp, "PHIRI>GRACE>F>03031985>RP778899>x>04042022", 0,
       {{ft_Surname, 0, "PHIRI"}, {ft_Given_Names, 0, "GRACE"}, {ft_Sex, 0, "F"}, {ft_Date_of_Birth, 0, "03031985"},
        {ft_Document_Number, 0, "RP778899"}, {ft_Date_of_Issue, 0, "04042022"}, {ft_Date_of_Expiry, 0, "04042022"}}},
      {"MWI_RP, too few pieces", &rp, "PHIRI>GRACE", 0, {{ft_Surname, 0, "<none>"}}},
      {"MWI_RP, empty", &rp, "", 0, {}},
      {"MWI_ID, values and the MRZ", &id, card, 0,
       {{ft_Surname, 0, "BANDA"}, {ft_Document_Number, 0, "MW123456"}, {ft_Given_Names, 0, "JOHNPETER"},
        {ft_Sex, 0, "M"}, {ft_Date_of_Birth, 0, "01/01/1980"}, {ft_Date_of_Issue, 0, "02/02/2020"},
        {ft_Issuing_State_Code, 0, "MWI"}}},
      {"MWI_ID, 144 bytes", &id, MalawiIdentityCard(std::string(48, 'A')), 51532, {}},
      {"MWI_DL_2", &dl2, MalawiLicence(true), 0,
       {{ft_Surname, 0, "BANDA"}, {ft_Given_Names, 0, "CHIKONDI"}, {ft_License_Number, 0, "LN0099887"},
        {ft_Nationality, 0, "MWI"}, {ft_Identifier, 0, "ID556677"}, {ft_Number_of_Duplicates, 0, "2"}}},
      {"MWI_DL_2, no 0xD7 after the nationality", &dl2, MalawiLicence(false), 0,
       {{ft_Surname, 0, "BANDA"}, {ft_License_Number, 0, "LN0099887"}, {ft_Identifier, 0, "<none>"},
        {ft_Number_of_Duplicates, 0, "<none>"}}},
      {"MWI_DL_2, empty surname and identifier", &dl2,
       "DL-HEADER-01\xF7\xF7" "CHIKONDI\xF7MWI\xF7" "Directorate of Road Traffic\xF7LN0099887\xF7" "01/01/2020\xF7"
       "MWI\xF7\xD7\xF7" "2\xF7",
       0,
       {{ft_Surname, 0, "<none>"}, {ft_Given_Names, 0, "CHIKONDI"}, {ft_License_Number, 0, "LN0099887"},
        {ft_Identifier, 0, "<none>"}, {ft_Number_of_Duplicates, 0, "2"}}},
      {"MWI_DL_2, no separator after the surname", &dl2, "DL-HEADER-01 BANDA", 0, {{ft_Surname, 0, "<none>"}}},
      {"MWI_DL_3", &dl3, R"({"identifier": "ID-42", "documentNumber": "DL0042"})", 0,
       {{ft_Identifier, 0, "ID-42"}, {ft_Document_Number, 0, "DL0042"}}},
      {"MWI_DL_3, array", &dl3, "[1]", 51532, {}},
      {"MWI_DL_3, not JSON", &dl3, "identifier=1", 51532, {}},
      {"MWI_DL_3, not JSON: a member after a missing comma", &dl3,
       R"({"identifier": "ID-42" "documentNumber": "DL0042"})", 51532, {{ft_Identifier, 0, "<none>"}}},
      {"MWI_DL_3, empty", &dl3, "", 0, {}},
      {"MWI_DL7", &dl7,
       "Type;DL\nBarcode Identifier: BC00112233\nLicence Nr: MW-778899\nCode:B\nMPHATSO BANDA Issued by Malawi", 0,
       {{ft_TaxNumber, 0, "00112233"}, {ft_License_Number, 0, "778899"},
        {ft_Surname_And_Given_Names, 0, "MPHATSO BANDA"}}},
      {"MYS_IMC, 37 characters", &imc, "123456789A123456701/01/203015/05/1985", 0,
       {{ft_Document_Number, 0, "123456789"}, {ft_Passport_Number, 0, "A1234567"},
        {ft_Date_of_Expiry, 0, "01/01/2030"}, {ft_Date_of_Birth, 0, "15/05/1985"}}},
      {"MYS_IMC, two letters get the mask", &imc, "123456789AB123456701/01/203015/05/1985", 0,
       {{ft_Passport_Number, 0, "AB1234567", "CCDDDDDDD"}, {ft_Date_of_Birth, 0, "15/05/1985"}}},
      {"MYS_IMC, 36 characters", &imc, "123456789A12345601/01/203015/05/1985", 51532, {}},
  });
  FieldList list;
  ASSERT_EQ(imc.parse("123456789A1234567801/01/203015/05/1985", *list), 0);
  EXPECT_EQ(ValueOf(*list, ft_Passport_Number), "A12345678");
  EXPECT_EQ(list->FindField(ft_Passport_Number)->FieldMask, nullptr);  // second character is a digit
}

TEST(MalawiMalaysia, IdentityCardMrzHasNoTilde) {
  mrz_test::loadFormats();
  CMWI_ID id;
  const std::string values = "BANDA~MW123456~JOHN~x~M~01/01/1980~02/02/2020~REMARKS";
  FieldList list;
  ASSERT_EQ(id.parse(MalawiIdentityCard(values), *list), 0);
  EXPECT_EQ(ValueOf(*list, ft_Surname), "BANDA");  // the "~" value comes first
  bool mrzNumber = false;
  for (uint32_t i = 0; i < list->nFields; ++i) {
    const TDocVisualExtendedField* f = list->GetField(static_cast<int32_t>(i));
    if (f->Buf_Text != nullptr) {
      EXPECT_EQ(std::string(f->Buf_Text).find('~'), std::string::npos);
    }
    if (f->FieldType == ft_Document_Number && std::string(f->Buf_Text) == "D23145890") mrzNumber = true;
  }
  EXPECT_TRUE(mrzNumber);
  FieldList exact;
  const std::string card145 = MalawiIdentityCard(std::string(49, 'A'));
  ASSERT_EQ(card145.size(), 145u);
  EXPECT_EQ(id.parse(card145, *exact), 0);
}

TEST(MalawiMalaysia, Recognition) {
  CMWI_ID id;
  CMWI_DL_2 dl2;
  CMWI_DL7 dl7;
  CMYS_IMC imc;
  EXPECT_EQ(id.check(MalawiIdentityCard("A~B")), 0);
  EXPECT_EQ(id.check(kMalawiTd1), 1);
  EXPECT_EQ(dl2.check(MalawiLicence(true)), 0);
  EXPECT_EQ(dl2.check("MWI Directorate of Road Traffic"), 1);
  const std::string dl7Payload = "Type;DL\nLicence Nr: 1\nCode:B\nX Issued by Malawi";
  EXPECT_EQ(dl7.check(dl7Payload), 0);
  EXPECT_EQ(dl7.check(" " + dl7Payload), 1);
  EXPECT_EQ(dl7.check("Type;DL\nLicence Nr: 1\nCode:B\nX Issued"), 1);
  struct Case {
    std::string payload;
    int expected;
  };
  const Case cases[] = {
      {"123456789A123456701/01/203015/05/1985", 0},    // the only letter at index 9
      {"123456789A123456701/01/203015/05/198B", -1},   // a second letter
      {"123456789AB123456701/01/203015/05/1985", 0},   // letters at 9 and 10 only
      {"1234567890123456701/01/203015/05/1985", 0},    // digits only
      {"123456789A123456701-01/203015/05/1985", -1},   // no "/" at 19
      {std::string("123456789\x80") + "123456701/01/203015/05/1985", -1},
      {"123456789A12345601/01/203015/05/1985", -1},    // 36 characters
  };
  for (const auto& c : cases) EXPECT_EQ(imc.check(c.payload), c.expected) << c.payload;
}

}  // namespace

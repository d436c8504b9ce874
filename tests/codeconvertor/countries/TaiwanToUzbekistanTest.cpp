// Taiwanese, Tanzanian, Emirati, Ugandan and Uzbek payloads.
#include <gtest/gtest.h>

#include <algorithm>

#include "MrzErrorCorrectorLib/MrzTestData.h"
#include "codeconvertor/countries/CountryCases.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "codeconvertor/countries/TaiwanToUzbekistan.h"
#include "results/codecs/base64.h"

using namespace codeconvertor;
using namespace codeconvertor::fieldtype;
using namespace codeconvertor_test;

namespace {

// Spelled as three UTF-8 bytes, so the value does not depend on the encoding of the source file.
// It serves both as input in the visa text and as the expected value of the field with language
// 2052.
const std::string kNu = "\xE5\xA5\xB3";  // the Chinese word for female

// The text holds two expiry dates, and the row in Cases expects the authorization's 2024/08/06,
// not the passport's 2030/01/01. From the date and time of authorization only the date part,
// 2024/05/06, is expected.
const std::string kVisa =
    "Name : CHEN TA-WEI\nDate of Birth : 1990/01/02\nSex : " + kNu +
    "/F\nPassport No. : 300012345\nPassport Expiry Date : 2030/01/01\nNationality : MYS\n"
    "Date & Time of Authorization : 2024/05/06 10:11:12\nAuthorization No. : AUTH123\n"
    "Authorization Expiry Date : 2024/08/06\nEntry Type : Single\n";

// A TD1 zone in the ICAO 9303 layout with an invented Uzbek holder; the
// optional data of the first line is the 14-digit personal number.
const std::string kUzbekMrz =
    "IUUZBAA1234567831012861234567<8610315M3401011UZB<<<<<<<<<<<9KARIMOV<<ALISHER<<<<<<<<<<<<<<";

// The ICAO 9303 TD1 specimen with the document code "IU" and "UZB" as issuing
// state and nationality (no check digit covers them).
const std::string kIcaoTd1 =
    "IUUZBD231458907<<<<<<<<<<<<<<<7408122F1204159UZB<<<<<<<<<<<6ERIKSSON<<ANNA<MARIA<<<<<<<<<<";

// Encoding takes two steps: Encode does the work and Result then hands out the text. Despite its
// name, the helper is used for the names on the Ugandan card.
std::string TaiwanBase64(const std::string& text) {
  Base64Encoder encoder(text);
  encoder.Encode();
  return encoder.Result();
}

// Builds a card of exactly 700 bytes. The Base64 alphabet has no semicolon, so no name can change
// the number of pieces. The default of 11 pieces is the accepted count; Recognition passes 12 to
// get a refusal.
std::string UgandanCard(const std::string& surname, size_t pieces = 11) {
  std::string s = TaiwanBase64(surname) + ";" + TaiwanBase64("JOHN") + ";x;01.01.1980;01.01.2020;01.01.2030;OPT;CM1234567;[FNG]";
  // The fixed text already makes nine pieces, hence the start at 9. With the default of 11, two
  // semicolons are added, giving ten separators.
  for (size_t i = 9; i < pieces; ++i) s += ";";
  // The filler has to come after the separators, so that it only lengthens the last piece. A
  // semicolon added later would fall outside the 700 bytes.
  s.resize(700, 'A');
  return s;
}

// Builds a licence whose pieces are divided by the byte 0xF7. The text itself brings 14 of these
// when the class list has none, and the loop adds more until there are 19, the count that
// recognition accepts.
std::string UgandanLicence(const std::string& classes) {
  // The literals are split because a hex escape takes in every hex digit that follows: "\xF7a"
  // would be read as one oversized escape. The 0xD7 inside the personal number is deliberate
  // input, since the expected value is CM800123456 without it.
  std::string s = std::string("HDR\xA0", 4) + "\xD7" + "MUKASA\xF7JOHN\xF7" "a\xF7" "b\xF7" "c\xF7UGA\xF7KAMPALA\xF7" +
                  "DL123456789\xF7" + classes + "\xF7" "x\xF7" "x\xF7" "x\xF7" "x\xF7" "x\xF7" "CM80012\xD7" "3456";
  while (std::count(s.begin(), s.end(), '\xF7') < 19) s += "\xF7";
  return s;
}

TEST(TaiwanToUzbekistan, Recognition) {
  CTWN_eVisa visa;
  CUGA_ID2 uga;
  CUGA_DL ugaDl;
  CUZB_ID uzb;
  EXPECT_EQ(visa.check(kVisa), 0);
  // A single leading blank is enough for a refusal, so the first label must open the text.
  EXPECT_EQ(visa.check(" " + kVisa), 1);
  // Cutting the text before its last label shows that "Entry Type" is required as well.
  EXPECT_EQ(visa.check(kVisa.substr(0, kVisa.find("Entry Type"))), 1);
  EXPECT_EQ(uga.check(UgandanCard("MUKASA")), 0);
  EXPECT_EQ(uga.check(UgandanCard("MUKASA").substr(0, 699)), 1);
  EXPECT_EQ(uga.check(UgandanCard("MUKASA", 12)), 1);
  // The Base64 text is plain ASCII whatever it encodes, so this refusal can only come from looking
  // at the decoded surname.
  EXPECT_EQ(uga.check(UgandanCard("MUKAS\xC3\x81")), 1);
  EXPECT_EQ(ugaDl.check(UgandanLicence("A;B1;;CM")), 0);
  // Both marker bytes and all 19 separators are present, but 0xD7 stands before 0xA0. The order of
  // the pair matters.
  EXPECT_EQ(ugaDl.check(std::string("\xD7\xA0") + std::string(19, '\xF7')), 1);
  // The markers are in the right order here, with one separator too few.
  EXPECT_EQ(ugaDl.check(std::string("\xA0\xD7") + std::string(18, '\xF7')), 1);
  EXPECT_EQ(uzb.check(kUzbekMrz), 0);
  EXPECT_EQ(uzb.check(kIcaoTd1), 0);
  // Only the document code changes, from "IU" to "I<". The length and the rest of the zone stay
  // the same, so the code alone decides.
  EXPECT_EQ(uzb.check("I<UZB" + kUzbekMrz.substr(5)), 1);
}

TEST(TaiwanToUzbekistan, Cases) {
  // The MRZ formats must be loaded before RunCases, since the UZB_ID rows read their fields
  // through the TD1 format.
  mrz_test::loadFormats();
  auto visa = std::make_shared<CTWN_eVisa>();
  auto visa5 = std::make_shared<CTWN_eVisa5>();
  auto tza = std::make_shared<CTZA_VC>();
  auto uae = std::make_shared<CUAE>();
  auto uaeId = std::make_shared<CUAE_ID4>();
  auto uga = std::make_shared<CUGA_ID2>();
  auto ugaDl = std::make_shared<CUGA_DL>();
  auto uzb = std::make_shared<CUZB_ID>();
  std::string uaeLines;
  for (int i = 0; i < 22; ++i) uaeLines += "L" + std::to_string(i) + "\n";
  // These four single-byte letters are expected back as eight bytes of UTF-8, so the row also
  // checks the conversion from the Arabic code page.
  uaeLines += "\xE3\xCD\xE3\xCF";  // a name in Windows-1256
  // In TZA_VC the sex piece moves with the number of names, from index 0 to index 3 in these rows,
  // and the later fields follow it. "ME" is also two capitals but stays in the name, because "KE"
  // comes after it. The issue date is the first ten characters of its piece, so "12/01/2021 10:15"
  // gives 12/01/2021. In UGA_DL the class list drops empty entries, "A;B1;;CM" becoming "A, B1,
  // CM", but a list without letters such as ";1;2" stays as it is.
  RunCases({
      {"TWN_eVisa: Chinese sex word split off", visa, kVisa, 0,
       {{ft_Surname_And_Given_Names, 0, "CHEN TA-WEI"}, {ft_Date_of_Birth, 0, "1990/01/02"}, {ft_Sex, 0, "F"},
        {ft_Sex, 2052, kNu, "{Sex_CHN}"}, {ft_Passport_Number, 0, "300012345"}, {ft_Nationality, 0, "MYS"},
        {ft_Date_of_Issue, 0, "2024/05/06"}, {ft_AuthorizationNumber, 0, "AUTH123"},
        {ft_Date_of_Expiry, 0, "2024/08/06"}, {ft_Number_of_Entries, 0, "Single"}}},
      {"TWN_eVisa: '/F' adds no Chinese field", visa, "Name : A\nSex : /F\n", 0,
       {{ft_Sex, 0, "F"}, {ft_Sex, 2052, kNone}}},
      {"TWN_eVisa: sex without slash unchanged", visa, "Name : A\nSex : M\n", 0, {{ft_Sex, 0, "M"}}},
      {"TWN_eVisa: empty", visa, "", 1, {}},
      {"TWN_eVisa5: name split at the slash", visa5,
       "V123;CHEN / TA-WEI;300012345;MYS;1990/01/02;VISITOR;F;2024/05/06;x;2024/08/06;30;Single;REF9", 0,
       {{ft_Visa_Number, 0, "V123"}, {ft_Surname_And_Given_Names, 0, "CHEN / TA-WEI"}, {ft_Surname, 0, "CHEN"},
        {ft_Given_Names, 0, "TA-WEI"}, {ft_Visa_Type, 0, "VISITOR"}, {ft_Date_of_Expiry, 0, "2024/08/06"},
        {ft_Reference_Number, 0, "REF9"}}},
      {"TWN_eVisa5: no slash, no split", visa5, "V1;CHEN TA-WEI;P;N;D;T;F;I;x;E;30;S;R", 0,
       {{ft_Surname, 0, kNone}, {ft_Given_Names, 0, kNone}}},
      {"TZA_VC: issue date with a month word", tza, "ASHA;JUMA;ME;KE;01/02/1990;ARUSHA;MERU;NGARAMTONI;12-Jan-2021 10:15;T123",
       0,
       {{ft_Surname_And_Given_Names, 0, "ASHA JUMA ME"}, {ft_Sex, 0, "KE"}, {ft_Date_of_Birth, 0, "01/02/1990", ""},
        {ft_Address_Location, 0, "ARUSHA"}, {ft_Date_of_Issue, 0, "12-Jan-202", "{DAY}-{MONTH_CCC_Ccc}-{YEAR_DD}"},
        {ft_Document_Number, 0, "T123"}}},
      {"TZA_VC: numeric issue date keeps no mask", tza, "ASHA;KE;01/02/1990;A;M;N;12/01/2021 10:15;T123", 0,
       {{ft_Date_of_Issue, 0, "12/01/2021", ""}, {ft_Document_Number, 0, "T123"}}},
      {"TZA_VC: no issue date, birth date masked", tza, "KE;01/02/1990;A;M;N;T123", 0,
       {{ft_Surname_And_Given_Names, 0, kNone}, {ft_Date_of_Birth, 0, "01/02/1990", "{DAY}/{MONTH_DD}/{YEAR}"},
        {ft_Document_Number, 0, "T123"}}},
      {"TZA_VC: lower-case letters are no sex", tza, "ASHA;ke;01/02/1990", 1, {}},
      {"UAE: thirteen digits", uae, "1234567890123", 0, {{ft_Booklet_Number, 0, "1234567890123", "DDDDDDDDDDDDD"}}},
      {"UAE: letters keep no mask", uae, "12AB", 0, {{ft_Booklet_Number, 0, "12AB", ""}}},
      {"UAE: twenty characters", uae, "78419801234567X12345", 0,
       {{ft_Personal_Number, 0, "78419801234567"}, {ft_Booklet_Number, 0, "784198", ""}}},
      {"UAE_ID4", uaeId, uaeLines, 0,
       {{ft_Personal_Number, 0, "L5"}, {ft_Document_Number, 0, "L6"}, {ft_Date_of_Birth, 0, "L7"},
        {ft_Company_Name, 14337, "L21"}, {ft_Surname_And_Given_Names, 14337, "\xD9\x85\xD8\xAD\xD9\x85\xD8\xAF"}}},
      {"UGA_ID2: Base64 names", uga, UgandanCard("MUKASA"), 0,
       {{ft_Surname, 0, "MUKASA"}, {ft_Given_Names, 0, "JOHN"}, {ft_Date_of_Birth, 0, "01.01.1980"},
        {ft_Date_of_Issue, 0, "01.01.2020"}, {ft_Date_of_Expiry, 0, "01.01.2030"}, {ft_Optional_Data, 0, "OPT"},
        {ft_Document_Number, 0, "CM1234567"}}},
      {"UGA_DL: class list joined", ugaDl, UgandanLicence("A;B1;;CM"), 0,
       {{ft_Surname, 0, "MUKASA"}, {ft_Given_Names, 0, "JOHN"}, {ft_Issuing_State_Code, 0, "UGA"},
        {ft_Place_of_Issue, 0, "KAMPALA"}, {ft_Document_Number, 0, "DL123456"}, {ft_DL_Class, 0, "A, B1, CM"},
        {ft_Personal_Number, 0, "CM800123456"}}},
      {"UGA_DL: digits only keep the class value", ugaDl, UgandanLicence(";1;2"), 0, {{ft_DL_Class, 0, ";1;2"}}},
      {"UGA_DL: no marker byte", ugaDl, "MUKASA\xF7JOHN", 1, {}},
      {"UGA_DL: only NUL bytes", ugaDl, std::string(3, '\0'), 1, {}},
      {"UZB_ID: three lines", uzb, kUzbekMrz.substr(0, 30) + "\n" + kUzbekMrz.substr(30, 30) + "\n" + kUzbekMrz.substr(60),
       0,
       // The TD1 format reads the first line's optional data as such: no
       // personal-number field for the mask.
       {{ft_Document_Number, 0, "AA1234567", "*"}, {ft_Surname, 0, "KARIMOV", "*"},
        {ft_Optional_Data, 0, "31012861234567", "*"}, {ft_Personal_Number, 0, kNone}}},
      {"UZB_ID: the ICAO specimen", uzb, kIcaoTd1, 0,
       {{ft_Document_Number, 0, "D23145890", "*"}, {ft_Surname, 0, "ERIKSSON", "*"},
        {ft_Personal_Number, 0, kNone}}},
      {"UZB_ID: short", uzb, kUzbekMrz.substr(0, 87), 1, {}},
  });
}

}  // namespace

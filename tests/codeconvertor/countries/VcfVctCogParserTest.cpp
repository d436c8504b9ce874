// vCard contact cards, Vincentian identity cards and Congolese documents.
#include <gtest/gtest.h>

#include "codeconvertor/countries/CountryCases.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "codeconvertor/countries/VCF_VCT_COG.h"

using namespace codeconvertor;
using namespace codeconvertor::fieldtype;
using namespace codeconvertor_test;

namespace {


// The author's card of RFC 6350, section 8 (CR LF line ends, folded lines).
const std::string kRfc6350 =
    "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Simon Perreault\r\nN:Perreault;Simon;;;ing. jr,M.Sc.\r\nBDAY:--0203\r\n"
    "ANNIVERSARY:20090808T1430-0500\r\nGENDER:M\r\nLANG;PREF=1:fr\r\nLANG;PREF=2:en\r\nORG;TYPE=work:Viagenie\r\n"
    "ADR;TYPE=work:;Suite D2-630;2875 Laurier;\r\n Quebec;QC;G1V 2M2;Canada\r\n"
    "TEL;VALUE=uri;TYPE=\"work,voice\";PREF=1:tel:+1-418-656-9254;ext=102\r\n"
    "TEL;VALUE=uri;TYPE=\"work,cell,voice,video,text\":tel:+1-418-262-6501\r\n"
    "EMAIL;TYPE=work:simon.perreault@viagenie.ca\r\nGEO;TYPE=work:geo:46.772673,-71.282945\r\n"
    "KEY;TYPE=work;VALUE=uri:\r\n http://www.viagenie.ca/simon.perreault/simon.asc\r\nTZ:-0500\r\n"
    "URL;TYPE=home:http://nomis80.org\r\nEND:VCARD\r\n";

// The first example of RFC 2426, section 7.
const std::string kRfc2426 =
    "BEGIN:vCard\r\nVERSION:3.0\r\nFN:Frank Dawson\r\nORG:Lotus Development Corporation\r\n"
    "ADR;TYPE=WORK,POSTAL,PARCEL:;;6544 Battleford Drive\r\n ;Raleigh;NC;27613-3502;U.S.A.\r\n"
    "TEL;TYPE=VOICE,MSG,WORK:+1-919-676-9515\r\nTEL;TYPE=FAX,WORK:+1-919-676-9564\r\n"
    "EMAIL;TYPE=INTERNET,PREF:Frank_Dawson@Lotus.com\r\nEMAIL;TYPE=INTERNET:fdawson@earthlink.net\r\n"
    "URL:http://home.earthlink.net/~fdawson\r\nEND:vCard\r\n";

// The smallest card these rows need: LF line ends, no break after END, and a TEL line, because
// recognition refuses a card without a telephone.
std::string VCard(const std::string& name) { return "BEGIN:VCARD\nN:" + name + "\nTEL:+1 555 0100\nEND:VCARD"; }

// Ten header bytes with "VCT" at index 4, then two values introduced by "ID" and "ED" and each
// closed by a backslash. The final "X" lies outside both and must not reach a field.
const std::string kVincentian = std::string("#\x02\\\x01VCT\x03\x01\x19", 10) + "ID0123456789\\ED01012030\\X";

// The data counts from behind "[DATA]:", and "[FNG]" has to come before that label. Recognition
// swaps the two and expects a different code.
std::string Congolese(const std::string& data) { return "HDR[FNG]TEMPLATE[DATA]:" + data; }

// Nineteen pieces, and the position gives the meaning. The first has 13 characters: "CG01" is the
// optional data and the other nine are the document number. Given names come from the third,
// eighth and ninth pieces. The parents are joined crosswise, the 11th with the 13th and the 12th
// with the 14th, giving "PERE MBEMBA" and "MERE NKOUKA".
const std::string kCongoData =
    "CG0112345678A;MBEMBA;JEAN;x;01/02/1980;M;01/02/2030;PAUL;ANDRE;BRAZZAVILLE;PERE;MERE;MBEMBA;NKOUKA;"
    "BRAZZAVILLE;12 RUE DE LA PAIX;x;x;01/02/2020";

TEST(VcardVincentCongo, Recognition) {
  CVCF vcf;
  CVCT_ID vct;
  CCOG cog;
  // Recognition must accept both versions of the card and ignore the case of "VCARD" in the
  // opening line, since the second sample writes "vCard".
  EXPECT_EQ(vcf.check(kRfc6350), 0);
  EXPECT_EQ(vcf.check(kRfc2426), 0);
  EXPECT_EQ(vcf.check("BEGIN:VCARD\nN:Doe\nEND:VCARD"), 1);  // no telephone
  EXPECT_EQ(vct.check(kVincentian), 0);
  // One extra letter after "VCT" moves the three bytes behind it. Both values are still there, so
  // the header alone causes the refusal.
  EXPECT_EQ(vct.check(std::string("#\x02\\\x01VCTX\x03\x01\x19", 11) + "ID1\\ED2\\"), 1);
  // Cut before "ED", the text keeps its header and number but loses the expiry date, which is
  // required.
  EXPECT_EQ(vct.check(kVincentian.substr(0, kVincentian.find("ED"))), 1);
  EXPECT_EQ(cog.check(Congolese(kCongoData)), 0);
  // Both labels are present in the wrong order. This gives -1 and not the 1 that the other
  // refusals return.
  EXPECT_EQ(cog.check("[DATA]x[FNG]"), -1);
}

TEST(VcardVincentCongo, Cases) {
  auto vcf = std::make_shared<CVCF>();
  auto vct = std::make_shared<CVCT_ID>();
  auto cog = std::make_shared<CCOG>();
  std::string twelveFirst = kCongoData;
  // The inserted piece has 12 characters, one fewer than the 13 of a document piece, so reading
  // has to start at the next one.
  twelveFirst.insert(0, "ABCDEFGHIJKL;");
  std::string emptyNames = kCongoData;
  // This still has nineteen pieces, but the surname and all three given-name pieces are empty. The
  // count must hold, because the row with eighteen pieces shows that a shorter list gives no
  // fields.
  emptyNames = "CG0112345678A;;;x;01/02/1980;M;01/02/2030;;;B;P;M;P2;M2;B;A;x;x;01/02/2020";
  // The number of pieces in the N line decides the fields: up to three give separate names, while
  // five are joined into one full name without the empty ones. The second RFC card has no N line,
  // so its name comes from FN. A plain "TEL:" line wins over an earlier one with parameters;
  // failing that, the parameters stay in the value, with semicolons and commas turned into blanks.
  // Non-ASCII names also set the organization to Russian, even for "Zavod", but leave the
  // telephone at language 0.
  RunCases({
      {"VCF: RFC 6350 card", vcf, kRfc6350, 0,
       {{ft_Surname_And_Given_Names, 0, "Perreault Simon ing. jr,M.Sc"}, {ft_Date_of_Birth, 0, "--0203"},
        {ft_Organization, 0, "TYPE=work:Viagenie"}, {ft_Address, 0, "TYPE=work: Suite D2-630 2875 Laurier"},
        {ft_Phone, 0, "VALUE=uri TYPE=\"work voice\" PREF=1:tel:+1-418-656-9254 ext=102"},
        {ft_URL, 0, "TYPE=home:http://nomis80.org"}}},
      {"VCF: RFC 2426 card", vcf, kRfc2426, 0,
       {{ft_Surname_And_Given_Names, 0, "Frank Dawson"}, {ft_Organization, 0, "Lotus Development Corporation"},
        {ft_Phone, 0, "TYPE=VOICE MSG WORK:+1-919-676-9515"}, {ft_URL, 0, "http://home.earthlink.net/~fdawson"},
        {ft_Surname, 0, kNone}}},
      {"VCF: two pieces", vcf, VCard("Doe;John"), 0, {{ft_Surname, 0, "Doe"}, {ft_Given_Names, 0, "John"}}},
      {"VCF: three pieces, no given name", vcf, VCard("Doe;;Petrovich"), 0,
       {{ft_Surname, 0, "Doe"}, {ft_Given_Names, 0, kNone}, {ft_Fathers_Name, 0, "Petrovich"}}},
      {"VCF: one piece", vcf, VCard("Doe"), 0, {{ft_Surname, 0, "Doe"}}},
      {"VCF: five pieces make one full name", vcf, VCard("Doe;John;;;"), 0,
       {{ft_Surname_And_Given_Names, 0, "Doe John"}, {ft_Surname, 0, kNone}}},
      {"VCF: CR LF line ends leave no CR in the name", vcf, "BEGIN:VCARD\r\nN:Doe;John\r\nTEL:1\r\nEND:VCARD\r\n", 0,
       {{ft_Surname, 0, "Doe"}, {ft_Given_Names, 0, "John"}, {ft_Phone, 0, "1"}}},
      {"VCF: plain telephone line wins", vcf,
       "BEGIN:VCARD\nN:Doe\nTEL;TYPE=CELL:+1 555 0199\nTEL:+1 555 0100\nEND:VCARD", 0,
       {{ft_Phone, 0, "+1 555 0100"}}},
      {"VCF: non-ASCII names are Russian", vcf,
       "BEGIN:VCARD\nN:\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2;\xD0\x9F\xD1\x91\xD1\x82\xD1\x80\n"
       "ORG:Zavod\nTEL:+7 495 000\nEND:VCARD",
       0,
       {{ft_Surname, kRussian, "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2"},
        {ft_Given_Names, kRussian, "\xD0\x9F\xD1\x91\xD1\x82\xD1\x80"}, {ft_Organization, kRussian, "Zavod"},
        {ft_Phone, 0, "+7 495 000"}}},
      {"VCT_ID", vct, kVincentian, 0,
       {{ft_Issuing_State_Code, 0, "VCT"}, {ft_Personal_Number, 0, "0123456789"}, {ft_Date_of_Expiry, 0, "01012030"}}},
      {"VCT_ID: empty", vct, "", 1, {}},
      {"COG", cog, Congolese(kCongoData), 0,
       {{ft_Optional_Data, 0, "CG01"}, {ft_Document_Number, 0, "12345678A"}, {ft_Surname, 0, "MBEMBA"},
        {ft_Given_Names, 0, "JEAN PAUL ANDRE"}, {ft_Surname_And_Given_Names, 0, "MBEMBA JEAN PAUL ANDRE"},
        {ft_Date_of_Birth, 0, "01/02/1980"}, {ft_Sex, 0, "M"}, {ft_Date_of_Expiry, 0, "01/02/2030"},
        {ft_Place_of_Birth, 0, "BRAZZAVILLE"}, {ft_Fathers_Name, 0, "PERE MBEMBA"},
        {ft_Mothers_Name, 0, "MERE NKOUKA"}, {ft_Place_of_Issue, 0, "BRAZZAVILLE"},
        {ft_Address, 1036, "12 RUE DE LA PAIX"}, {ft_Date_of_Issue, 0, "01/02/2020"}}},
      {"COG: a 12-character first piece is passed over", cog, Congolese(twelveFirst), 0,
       {{ft_Document_Number, 0, "12345678A"}}},
      {"COG: empty names leave a blank full name", cog, Congolese(emptyNames), 0,
       {{ft_Surname, 0, kNone}, {ft_Given_Names, 0, kNone}}},
      {"COG: eighteen pieces", cog, Congolese(kCongoData.substr(0, kCongoData.rfind(';'))), 0,
       {{ft_Document_Number, 0, kNone}}},
      {"COG: no data after the label", cog, "[FNG][DATA]", 0, {{ft_Document_Number, 0, kNone}}},
  });
}

// Surname and given names are joined by a blank, so two empty parts leave exactly that one blank.
// The field is kept although both separate name fields are absent.
TEST(VcardVincentCongo, BlankFullNameIsKept) {
  CCOG cog;
  FieldList list;
  // ASSERT ends the test when parsing fails, so the value is looked up only in a list that was
  // filled successfully.
  ASSERT_EQ(cog.parse(Congolese("CG0112345678A;;;x;d;M;e;;;B;P;M;P2;M2;B;A;x;x;i"), *list), 0);
  EXPECT_EQ(ValueOf(*list, ft_Surname_And_Given_Names), " ");
}

}  // namespace

// Tanzanian, Togolese, Thai, Turkmen and Turkish payloads.
#include <gtest/gtest.h>

#include "codeconvertor/countries/CountryCaseTable.h"
#include "codeconvertor/countries/TanzaniaToTurkiye.h"

using namespace codeconvertor;
using namespace codeconvertor_test;
using namespace codeconvertor_table_test;

namespace {

// Names such as kGiven and kDocNumber are not declared in this file; these five stand beside them.
// A wrong number here would make a row look for a different field.
constexpr uint32_t kAddressArea = 64, kRegistration = 69, kRenewal = 511, kEmail = 685, kIssuingState = 1;

// The fixed Togolese layout: the lead-in, a name area up to index 50 with
// the surname, a NUL and blanks before the given names, then height,
// document number, sex and expiry at their positions.
std::string TogoPayload(const std::string& nameArea) {
  // The length 7 covers the NUL at index 2, where a plain literal would end. The name area
  // therefore starts at index 7.
  std::string s = std::string("  \0    ", 7) + nameArea;
  // Pads or cuts the name area to end at index 50. The row with 43 letters relies on this: they
  // fill 7 to 49, so its NUL lands exactly on 50.
  s.resize(51, ' ');
  s += "172";
  // The height takes 51 to 53, and blanks run up to 69.
  s.resize(70, ' ');
  // The number takes 70 to 78, the sex 79 and the expiry date 80 to 87, which makes 88 bytes in
  // all.
  s += "TG0012345F20301231";
  return s;
}

// Empty pieces still get their separators, so every value keeps its index: 22 pieces give 21
// separators. An empty list gives an empty string.
std::string Joined(const std::vector<std::string>& pieces, const std::string& separator) {
  std::string s;
  for (size_t i = 0; i < pieces.size(); ++i) s += (i ? separator : "") + pieces[i];
  return s;
}

// Tabs part the line number, the label and the value. The two address lines go to different
// fields, the Turkmenistan one to kRegistration and the other to kAddress. In the "Extended by"
// line the date sits inside a sentence, and only 01.02.2035 is expected from it.
std::string TurkmenPage(bool withDateLine) {
  std::string s =
      "1\tSurname, Given name\tANNAYEVA MAYSA\r\n"
      "2\tNumber of passport\tA1234567\r\n"
      "3\tDate of issue\t01.02.2020\r\n"
      "4\tDate of expiry\t01.02.2030\r\n"
      "5\tAddress in Turkmenistan\tASHGABAT 12\r\n"
      "6\tAddress in _UAE__\tDUBAI 7\r\n"
      "7\tPhone\t+99312345678\r\n"
      "8\tE-mail address\tmaysa@example.org\r\n"
      "9\tExtended by\tValidity of this passport extended till 01.02.2035 consulate\r\n";
  // The date line is optional here because recognition requires it; Recognition builds the page
  // both ways. Cases expects no field from 03.04.2024.
  if (withDateLine) s += "10\tDate\t03.04.2024\r\n";
  return s;
}

TEST(TanzaniaToTurkiye, Cases) {
  CTAN tan;
  CTGO tgo;
  CTGO_VC tgoVc;
  CTHA_WP tha;
  CTKM_P tkm;
  CTUR tur;
  CTUR_WP turWp;
  CTUR_RP turRp;
  // Adding the literal "\0" to a string would append nothing, since it counts as empty text. A
  // one-character string does carry the NUL.
  const std::string nul(1, '\0');
  // Pieces not set below stay empty but hold their place. Two fields are joined with single
  // blanks: the place of birth from pieces 11 and 12, and the address from 17, 19 and 20, giving
  // "RUE 12 BE LOME".
  std::vector<std::string> tgoVcPieces(22);
  tgoVcPieces[0] = "VC778899";
  tgoVcPieces[3] = "AGBO";
  tgoVcPieces[4] = "KOSSI";
  tgoVcPieces[5] = "MASCULIN";
  tgoVcPieces[6] = "AGBO YAO";
  tgoVcPieces[7] = "AFI";
  tgoVcPieces[8] = "02031988";
  tgoVcPieces[9] = "TGO";
  tgoVcPieces[11] = "LOME";
  tgoVcPieces[12] = "GOLFE";
  tgoVcPieces[13] = "ENSEIGNANT";
  tgoVcPieces[15] = "TGO";
  tgoVcPieces[17] = "RUE 12";
  tgoVcPieces[19] = "BE";
  tgoVcPieces[20] = "LOME";
  tgoVcPieces[21] = "05062021";
  // The position in the list decides the field. The one-letter entries "x", "y", "z" and "w" are
  // fillers that no expected field carries.
  const std::vector<std::string> thaLines = {"B0012", "WP556677", "F", "SOMCHAI MALEE", "x", "y", "12/03/1985",
                                             "MMR", "z", "REF-77", "w", "01/01/2023", "31/12/2024"};
  // For TAN the number of separators selects the layout. With ten, the document number is piece 8;
  // with eleven, piece 8 is the issue date and the number moves to piece 9. A separator at index 0
  // is not counted but still opens an empty first piece: ";AMANI;..." has eleven in all, counts as
  // ten, and AMANI becomes the middle name. An issue date is cut to 12 characters, while one of
  // only 10 gives no field. Too few pieces still return 0.
  RunCases({
      {"TAN, 10 separators: number from piece 8", &tan, "AMANI;JUMA;MOSHI;M;01011990;a;b;ARUSHA;T1234567;c;d", 0,
       {{kGiven, 0, "AMANI"}, {kMiddle, 0, "JUMA"}, {kSurname, 0, "MOSHI"}, {kSex, 0, "M"},
        {kBirth, 0, "01011990"}, {kAddressArea, 0, "ARUSHA"}, {kDocNumber, 0, "T1234567"},
        {kIssue, 0, "<none>"}}},
      {"TAN, 11 separators: issue date cut to 12, number from piece 9", &tan,
       "AMANI;JUMA;MOSHI;M;01011990;a;b;ARUSHA;15/01/2020 10:30;T1234567;c;d", 0,
       {{kIssue, 0, "15/01/2020 1"}, {kDocNumber, 0, "T1234567"}}},
      {"TAN, issue date of 10 characters gives none", &tan,
       "AMANI;JUMA;MOSHI;M;01011990;a;b;ARUSHA;15/01/2020;T1234567;c;d", 0,
       {{kIssue, 0, "<none>"}, {kDocNumber, 0, "T1234567"}}},
      {"TAN, a separator at index 0 is not counted", &tan, ";AMANI;JUMA;MOSHI;M;01011990;a;b;T7654321;c;d;e", 0,
       {{kDocNumber, 0, "T7654321"}, {kIssue, 0, "<none>"}, {kGiven, 0, "<none>"}, {kMiddle, 0, "AMANI"}}},
      {"TAN, too few pieces: success without fields", &tan, "AMANI;JUMA", 0, {{kGiven, 0, "<none>"}}},
      {"TGO", &tgo, TogoPayload("KOFFI" + nul + "   AMA ESI"), 0,
       {{kSurname, 0, "KOFFI"}, {kGiven, 0, "AMA ESI"}, {kHeight, 0, "172"}, {kDocNumber, 0, "TG0012345"},
        {kSex, 0, "F"}, {kExpiry, 0, "20301231"}}},
      {"TGO, NUL at index 50", &tgo, TogoPayload(std::string(43, 'K') + nul), 51532, {}},
      {"TGO, blanks after the NUL up to index 50", &tgo, TogoPayload("KOFFI" + nul + std::string(40, ' ')),
       51532, {}},
      {"TGO, blanks only", &tgo, std::string(90, ' '), 51532, {}},
      {"TGO, no NUL before a blank", &tgo, TogoPayload("KOFFI AMA"), 51532, {}},
      {"TGO_VC, joined place of birth and address", &tgoVc, Joined(tgoVcPieces, ";"), 0,
       {{kDocNumber, 0, "VC778899"}, {kSurname, 0, "AGBO"}, {kGiven, 0, "KOSSI"}, {kSex, kFrench, "MASCULIN"},
        {kFather, 0, "AGBO YAO"}, {kMother, 0, "AFI"}, {kBirth, 0, "02031988"}, {kIssuingState, 0, "TGO"},
        {kPlaceOfBirth, 0, "LOME GOLFE"}, {kOther, kFrench, "ENSEIGNANT"}, {kNationalityCode, 0, "TGO"},
        {kAddress, kFrench, "RUE 12 BE LOME"}, {kIssue, 0, "05062021"}}},
      {"TGO_VC, empty", &tgoVc, "", 51532, {}},
      {"THA_WP", &tha, Joined(thaLines, "\n"), 0,
       {{kBooklet, 0, "B0012"}, {kDocNumber, 0, "WP556677"}, {kSex, 0, "F"}, {kFullName, 0, "SOMCHAI MALEE"},
        {kBirth, 0, "12/03/1985"}, {kNationalityCode, 0, "MMR"}, {kReference, 0, "REF-77"},
        {kIssue, 0, "01/01/2023"}, {kExpiry, 0, "31/12/2024"}}},
      {"TKM_P", &tkm, TurkmenPage(true), 0,
       {{kFullName, 0, "ANNAYEVA MAYSA"}, {kDocNumber, 0, "A1234567"}, {kIssue, 0, "01.02.2020"},
        {kExpiry, 0, "01.02.2030"}, {kRegistration, 0, "ASHGABAT 12"}, {kAddress, 0, "DUBAI 7"},
        {kPhone, 0, "+99312345678"}, {kEmail, 0, "maysa@example.org"}, {kRenewal, 0, "01.02.2035"}}},
      {"TKM_P, empty", &tkm, "", 51532, {}},
      {"TUR", &tur, "12345678901 A12B34567", 0, {{kPersonal, 0, "12345678901"}, {kDocNumber, 0, "A12B34567"}}},
      {"TUR_WP, six pieces", &turWp, "WP123-98765432109-01011980-01012022-31122024-15122021", 0,
       {{kDocNumber, 0, "WP123"}, {kPersonal, 0, "98765432109"}, {kBirth, 0, "01011980"},
        {kValidFrom, 0, "01012022"}, {kExpiry, 0, "31122024"}, {kIssue, 0, "15122021"}}},
      {"TUR_WP, two pieces", &turWp, "WP123-98765432109", 0,
       {{kDocNumber, 0, "WP123"}, {kPersonal, 0, "98765432109"}, {kBirth, 0, "<none>"}}},
      {"TUR_WP, no dash", &turWp, "WP123 98765432109", 0, {{kDocNumber, 0, "<none>"}, {kPersonal, 0, "<none>"}}},
      {"TUR_RP", &turRp, "99887766554 31122026", 0, {{kPersonal, 0, "99887766554"}, {kExpiry, 0, "31122026"}}},
      {"TUR_RP, one piece", &turRp, "99887766554", 0, {{kPersonal, 0, "99887766554"}, {kExpiry, 0, "<none>"}}},
      {"TUR_RP, empty", &turRp, "", 51532, {}},
  });
}

TEST(TanzaniaToTurkiye, Recognition) {
  CTGO tgo;
  CTKM_P tkm;
  // Recognition accepts this payload with a single blank after the NUL, where the parsing row uses
  // three.
  EXPECT_EQ(tgo.check(TogoPayload("KOFFI" + std::string(1, '\0') + " AMA")), 0);
  EXPECT_EQ(tgo.check(" " + TogoPayload("KOFFI")), 1);  // the lead-in must be at position 0
  // Two blanks, a NUL and three blanks make six bytes, one short of the lead-in. The explicit
  // length again keeps the NUL.
  EXPECT_EQ(tgo.check(std::string("  \0   ", 6)), 1);
  EXPECT_EQ(tgo.check(""), 1);
  EXPECT_EQ(tkm.check(TurkmenPage(true)), 0);
  EXPECT_EQ(tkm.check(TurkmenPage(false)), 1);  // every label but the date line
  EXPECT_EQ(tkm.check(""), 1);
}

}  // namespace

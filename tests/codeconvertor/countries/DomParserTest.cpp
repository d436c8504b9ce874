// Dominican Republic payloads.
#include <gtest/gtest.h>

#include "codeconvertor/CodeConvertor.h"
#include "codeconvertor/countries/CountryCases.h"
#include "codeconvertor/countries/DOM.h"

using namespace codeconvertor;
using namespace codeconvertor_test;

namespace {

constexpr uint32_t kStateName = 38;

// Header of the element layout, then element lines.
const std::string kDomHeader = "@\n\x1e\rANSI 8090000101PD00290161P\n";
const std::string kDomLicence =
    kDomHeader + "DAAJUAN PEREZ\nDAQ 12345678 \nDCNDOM\nDBB19900102\nDCEINTRANT\nDBJ00112345678\nDXXIGNORED\nDAQ\nD\n";

TEST(Dom, RecognitionAndElementLines) {
  CDOM dom;
  EXPECT_EQ(dom.check(kDomLicence), 0);
  EXPECT_EQ(dom.check("ANSI 8090000101P00290161P DCNDOM"), 1);    // 16 characters apart
  EXPECT_EQ(dom.check("ANSI 8090000101PDD00290161P DCNDOM"), 1);  // 18 characters apart
  EXPECT_EQ(dom.check(kDomHeader + "DCNHTI"), 1);
  auto parser = std::make_shared<CDOM>();
  RunCases({{"licence", parser, kDomLicence + "\r\r", 0,
             {{kName, 0, "JUAN PEREZ"},
              {kNumber, 0, "12345678"},
              {kState, 0, "DOM"},
              {kBirth, 0, "19900102"},
              {kAuthority, 0, "INTRANT"},
              {kPersonal, 0, "00112345678"}}},
            {"161P at the very end", parser, "ANSI 00290161P", 0, {}},
            {"161P and one character", parser, "ANSI 00290161P\n", 0, {}},
            {"no 161P", parser, "DAAJUAN", -1, {}}});
  FieldList list;
  ASSERT_EQ(parser->parse(kDomLicence, *list), 0);
  EXPECT_EQ(list->nFields, 6u);  // the blank DAQ, the short line and the unknown element add nothing
}

std::string Dom2(const std::string& birth, const std::string& expiry, const std::string& persid) {
  return "<BEGIN>SURNAME/APELLIDOS=PEREZ NAME/NOMBRE=JUAN DOB/FECNAC=" + birth +
         " SEX=M AUTH/AUTORIDAD=JCE COUNTRY/ESTADO=DOM DOCID=00112345678 DOCTYP=ID EXP/VEN=" + expiry +
         " PERSID=" + persid + "<END>";
}

TEST(Dom2, RecognitionAndDateLayouts) {
  CDOM2 dom2;
  EXPECT_EQ(dom2.check(Dom2("01/02/1990", "01/02/2030", "1")), 0);
  EXPECT_EQ(dom2.check(" " + Dom2("01/02/1990", "01/02/2030", "1")), 1);
  const std::string at30 = "<BEGIN>" + std::string(23, 'x') + "<END>";
  EXPECT_EQ(dom2.check(at30), 1);
  EXPECT_EQ(dom2.check("<BEGIN>" + std::string(24, 'x') + "<END>"), 0);
  auto parser = std::make_shared<CDOM2>();
  RunCases({{"first layout", parser, Dom2("01/02/1990 00:00", "01/02/2030", "00112345678"), 0,
             {{kSurname, 0, "PEREZ"},
              {kGiven, 0, "JUAN"},
              {kBirth, 0, "01/02/1990", "{MONTH_D_DD}/{DAY_D_DD}/{YEAR}"},
              {kSex, 0, "M"},
              {kAuthority, 0, "JCE"},
              {kState, 0, "DOM"},
              {kNumber, 0, "00112345678"},
              {kExpiry, 0, "01/02/2030"},
              {kPersonal, 0, "00112345678"}}},
            {"second layout", parser, Dom2("01/02/1990", "01 ENE/JAN 20", "01 ENE/JAN 30"), 0,
             {{kBirth, 0, "01/02/1990", ""},
              {kIssue, 0, "01 ENE/JAN 20", "{DAY} {MONTH_SPA}/{MONTH_CCC_Ccc} {YEAR_DD}"},
              {kExpiry, 0, "01 ENE/JAN 30", "{DAY} {MONTH_SPA}/{MONTH_CCC_Ccc} {YEAR_DD}"},
              {kStateName, 0, "DOM"},
              {kState, 0, "<none>"},
              {kPersonal, 0, "<none>"}}},
            {"empty", parser, "", -1, {}}});
}

TEST(Dom, CodeGroupFallsBackToTheSecondParser) {
  CCodeConvertor module;
  const std::string identity = Dom2("01/02/1990", "01/02/2030", "1");
  EXPECT_EQ(module.chooseParser(kCodeGroupWide, kDomLicence), CDOM::kCode);
  EXPECT_EQ(module.chooseParser(kCodeGroupWide, identity), CDOM2::kCode);
  EXPECT_EQ(module.chooseParser(kCodeGroupWide, "neither"), kCodeAny);
}

TEST(DomId, FixedWindows) {
  const std::string card = "00112345678" + std::string(48, ' ') + "JUAN PEREZ" + std::string(26, ' ') + "xxxxxx" "M"
                           "19900102" "20300102";
  RunCases({{"card", std::make_shared<CDOM_ID>(), card, 0,
             {{kNumber, 0, "00112345678"}, {kName, 0, "JUAN PEREZ"}, {kSex, 0, "M"}, {kBirth, 0, "19900102"},
              {kExpiry, 0, "20300102"}}}});
}

TEST(DomDlp, RecognitionAndShift) {
  const std::string eleven = "12345678|1|O+|x|JUAN PEREZ|CALLE \xC9L 5|01/02/1990|x|B|01/02/2030|REPUBLICA DOMINICANA";
  const std::string twelve =
      "12345678|1|y|O+|x|JUAN PE\xD1" "A|CALLE \xC3\x89L 5|01/02/1990|x|B|01/02/2030|REPUBLICA DOMINICANA";
  CDOM_DLP dlp;
  EXPECT_EQ(dlp.check(eleven), 0);
  EXPECT_EQ(dlp.check(twelve), 0);
  EXPECT_EQ(dlp.check(eleven + "|x|y"), 1);
  EXPECT_EQ(dlp.check("12345678|1|O+|x|J|C|01-02-1990|x|B|01/02/2030|REPUBLICA DOMINICANA"), 1);
  EXPECT_EQ(dlp.check("12345678|1|O+|x|J|C|01/02/1990|x|B|01/02/2030|DOMINICANA"), 1);
  auto parser = std::make_shared<CDOM_DLP>();
  RunCases({{"eleven pieces, address recoded", parser, eleven, 0,
             {{kNumber, 0, "12345678"},
              {kBlood, 0, "O+"},
              {kName, 7178, "JUAN PEREZ"},
              {kAddress, 7178, "CALLE ÉL 5"},
              {kBirth, 0, "01/02/1990"},
              {kDlClass, 7178, "B"},
              {kExpiry, 0, "01/02/2030"}}},
            {"twelve pieces shift one", parser, twelve, 0,
             {{kBlood, 0, "O+"}, {kName, 7178, "JUAN PEÑA"}, {kAddress, 7178, "CALLE ÉL 5"}, {kExpiry, 0, "01/02/2030"}}},
            {"ten pieces", parser, "1|2|3|4|5|6|7|8|9|10", -1, {}}});
  RunCases({{"licence", std::make_shared<CDOM_DL>(), "12345678|x|A+", 0, {{kNumber, 0, "12345678"}, {kBlood, 0, "A+"}}}});
}

}  // namespace

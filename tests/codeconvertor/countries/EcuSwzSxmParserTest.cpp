// Ecuadorian, Eswatini and Sint Maarten payloads.
#include <gtest/gtest.h>

#include "codeconvertor/ConfigFiles.h"
#include "codeconvertor/countries/CountryCases.h"
#include "codeconvertor/countries/ECU_SWZ_SXM.h"

using namespace codeconvertor;
using namespace codeconvertor_test;

namespace {

TEST(Ecu, RecognitionAndLines) {
  CECU ecu;
  EXPECT_EQ(ecu.check(std::string(16, 'x') + "ECU"), 0);
  EXPECT_EQ(ecu.check(std::string(17, 'x') + "ECU"), 1);
  EXPECT_EQ(ecu.check("nothing"), 1);
  auto parser = std::make_shared<CECU>();
  RunCases({{"lines", parser, "REPUBLICA ECU\nPN A1234567 \nED 2030-01-02\nPN\nXX1\nBN1712345678", 0,
             {{kNumber, 0, "A1234567"}, {kExpiry, 0, "2030-01-02"}, {kPersonal, 0, "1712345678"}}},
            {"no PN", parser, "ECU\nED 2030-01-02", -1, {}}});
  FieldList list;
  ASSERT_EQ(parser->parse("PN\nPNX1", *list), 0);
  EXPECT_EQ(list->nFields, 1u);  // the bare identifier line is skipped
}

class EcuDl : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = PublishedCodeConvertorSettings();
    auto settings = std::make_shared<CodeConvertorSettings>();
    settings->Parse(R"({"Main": {"Standards": "ECU_DL"}, "ParserSettings": {"ECU_DL.Host": "transit.example"}})");
    PublishCodeConvertorSettings(settings);
  }
  void TearDown() override { PublishCodeConvertorSettings(saved); }
  std::shared_ptr<const CodeConvertorSettings> saved;
};

TEST_F(EcuDl, AddressAndIdentification) {
  const std::string url = "https://transit.example/consulta?ps_tipo=CED&ps_identificacion=1712345678";
  CECU_DL dl;
  EXPECT_EQ(dl.check(url), 0);
  EXPECT_EQ(dl.check("https://transit.example/consulta?ps_identificacion=1712345678"), 1);  // no "&"
  EXPECT_EQ(dl.check("https://other.example/consulta?x=1&ps_identificacion=1"), 1);
  auto parser = std::make_shared<CECU_DL>();
  RunCases({{"address", parser, url, 0, {{kUrl, 0, url}, {kNumber, 0, "1712345678"}}},
            {"no identification", parser, "https://transit.example/", 0,
             {{kUrl, 0, "https://transit.example/"}, {kNumber, 0, "<none>"}}},
            {"empty", parser, "", -1, {}}});
  PublishCodeConvertorSettings(nullptr);
  EXPECT_EQ(dl.check(url), 1);
}

const std::string kLabels =
    "  Cedula: 1712345678  Direccion: AV. AMAZONAS  Escuela: ESCUELA 1  Nacimiento: 1990-01-02  Restriccion: "
    "LENTES  Sexo: M  Tipo Licencia: B  Tipo sangre: O+  Usuario: ANT  Fecha validez: 2030-01-02";

TEST(EcuDlPdf417, RecognitionAndLabels) {
  CECU_DL_PDF417 pdf;
  EXPECT_EQ(pdf.check("JOSE PEREZ" + kLabels), 0);
  EXPECT_EQ(pdf.check("JOSE PEREZ" + kLabels.substr(0, kLabels.find("  Fecha"))), 1);
  auto parser = std::make_shared<CECU_DL_PDF417>();
  RunCases({{"name in Windows-1252", parser, "JOS\xC9 PEREZ" + kLabels, 0,
             {{kName, 12298, "JOSÉ PEREZ"},
              {kNumber, 0, "1712345678"},
              {kAddress, 12298, "AV. AMAZONAS"},
              {kNotes, 12298, "ESCUELA 1"},
              {kBirth, 0, "1990-01-02"},
              {kRestriction, 0, "LENTES"},
              {kSex, 0, "M"},
              {kDlClass, 0, "B"},
              {kBlood, 0, "O+"},
              {kAuthority, 0, "ANT"},
              {kExpiry, 0, "2030-01-02"}}},
            {"no name", parser, kLabels, 0, {{kName, 12298, "<none>"}, {kNumber, 0, "1712345678"}}},
            {"no Cedula", parser, "JOSE", -1, {}},
            {"empty", parser, "", -1, {}}});
}

TEST(SwzSxm, FixedWindows) {
  const std::string swz = "AB123456" + std::string(10, ' ') + "9001025800123";
  const std::string sxmId = "SXM    " + Pad("ID12345678", 11) + "1990010212" "    " + Pad("ARRINDELL", 30) +
                            Pad("MARIE", 30) + "  " + Pad("PHILIPSBURG", 20);
  const std::string sxmDl = "xxxxxxx" + Pad("DL12345", 11) + "B:xxxxxxxxx" "" + Pad("ARRINDELL", 30) +
                            Pad("MARIE", 30) + Pad("PHILIPSBURG", 20);
  RunCases({{"Eswatini", std::make_shared<CSWZ_ID>(), swz, 0,
             {{kNumber, 0, "AB123456"}, {kPersonal, 0, "9001025800123", "{_@LEX(MAKE_FT5|0|YYMMDD)@}DDDDDDDDDDDDD"}}},
            {"Eswatini, 20 characters", std::make_shared<CSWZ_ID>(), swz.substr(0, 20), 0,
             {{kNumber, 0, "AB123456"}, {kPersonal, 0, "<none>"}}},
            {"Sint Maarten identity", std::make_shared<CSXM_ID>(), sxmId, 0,
             {{kState, 0, "SXM"},
              {kNumber, 0, "ID12345678"},
              {kPersonal, 0, "1990010212"},
              {kSurname, 0, "ARRINDELL"},
              {kGiven, 0, "MARIE"},
              {kPlaceOfBirth, 0, "PHILIPSBURG"}}},
            {"Sint Maarten licence", std::make_shared<CSXM_DL>(), sxmDl, 0,
             {{kNumber, 0, "DL12345"},
              {kDlClass, 0, "B"},
              {kSurname, 0, "ARRINDELL"},
              {kGiven, 0, "MARIE"},
              {kPlaceOfIssue, 0, "PHILIPSBURG"}}},
            {"licence without a colon", std::make_shared<CSXM_DL>(), sxmDl.substr(0, 18) + "BBBBBBB:", 0,
             {{kDlClass, 0, "<none>"}}},
            {"licence with a colon at 18", std::make_shared<CSXM_DL>(), sxmDl.substr(0, 18) + ":B", 0,
             {{kDlClass, 0, "<none>"}}},
            {"licence of 17 characters", std::make_shared<CSXM_DL>(), sxmDl.substr(0, 17), 0,
             {{kDlClass, 0, "<none>"}, {kNumber, 0, "<none>"}}}});
}

}  // namespace

// Beninese, Burkinabe, Bangladeshi, Bulgarian, Bahraini and Rwandan payloads.
#include <gtest/gtest.h>

#include "MrzErrorCorrectorLib/MrzTestData.h"
#include "codeconvertor/ConfigFiles.h"
#include "codeconvertor/countries/BeninToRwanda.h"
#include "codeconvertor/countries/CountryCaseTable.h"
#include "codeconvertor/countries/FieldCodes.h"
#include "codeconvertor/countries/MRZ.h"

using namespace codeconvertor;
using namespace codeconvertor::fieldtype;
using namespace codeconvertor_test;
using namespace codeconvertor_table_test;

namespace {

const std::string kRecordsHost = "records.test.invalid";

class BeninToRwanda : public ::testing::Test {
 protected:
  void SetUp() override {
    mrz_test::loadFormats();
    saved = PublishedCodeConvertorSettings();
    auto settings = std::make_shared<CodeConvertorSettings>();
    settings->Parse(R"({"Main": {"Standards": ""}, "ParserSettings": {"BGR_CPC.Host": ")" + kRecordsHost + "\"}}");
    PublishCodeConvertorSettings(settings);
  }
  void TearDown() override { PublishCodeConvertorSettings(saved); }
  std::shared_ptr<const CodeConvertorSettings> saved;
};

// ICAO 9303 Part 7 MRV-B specimen issued by BEN.
const std::string kLine1 = "V<BENERIKSSON<<ANNA<MARIA<<<<<<<<<<<";
const std::string kLine2 = "L8988901C4XXX4009078F9612109<<<<<<<<";

const std::string kBfaHeader("#\x02\n\x01" "BFA\x03\x01", 9);
std::string BurkinaCard() {
  return kBfaHeader + "CARD\n" + "\x01\x02" "X\n" + "\x01\x03" "178\n" + "\x01\x04" "M\n" + "\x01\x05" "ISSA\n" +
         "\x01\x06" "AMINATA\n" + "\x01\x07" "OUAGA\n" + "\x01\x08" "B1234567";
}

const std::string kBgdId2 =
    "<]?\x1ENMRAHIM UDDIN\x1DNW1990123456\x1DOL1234\x1D" "BR19900115\x1DPEA\x1DPRB\x1DVAC\x1D" "DT20200301\x1DPKX";

TEST_F(BeninToRwanda, Cases) {
  CBEN_VC benVc;
  CBFA_ID bfaId;
  CBFA_CID bfaCid;
  CBGD_DL bgdDl;
  CBGD_ID2 bgdId2;
  CBGD_ID1 bgdId1;
  CBGD_EP2019 bgdEp;
  CBGR_CPC bgr;
  CBHR bhr;
  CRWA rwa;
  CRWA_ID rwaId;
  std::string bahrain(340, ' ');
  for (const auto& [at, text] : std::vector<std::pair<size_t, std::string>>{
           {0, "123456"}, {8, "01012020"}, {16, "01012025"}, {24, "850101234"}, {33, "FATIMA ALI"},
           {93, "MANAMA BLOCK 3"}, {183, "MUHARRAQ"}, {213, "01011985"}, {310, "BAHRAINI"}, {333, "P123456"}})
    bahrain.replace(at, text.size(), text);
  std::string rwanda(81, ' ');
  rwanda.replace(0, 16, "1198570012345678");
  rwanda.replace(23, 8, "31122030");
  rwanda.replace(31, 7, "UWIMANA");
  rwanda.replace(56, 6, "CLAIRE");
  RunCases({
      {"BEN_VC", &benVc,
       ">>Nom du Pere :HOUNKPATIN>>Prenom du Pere :KOFFI>>Nom de la Mere :AHOUANDJINOU>>Prenom de la Mere :"
       "GISELE##",
       0,
       {{ft_Father_Surname, 0, "HOUNKPATIN"}, {ft_Father_GivenName, 0, "KOFFI"},
        {ft_Mother_Surname, 0, "AHOUANDJINOU"}, {ft_Mother_GivenName, 0, "GISELE"}}},
      {"BEN_VC, empty", &benVc, "", 51532, {}},
      {"BFA_ID, two bytes dropped from every piece", &bfaId, BurkinaCard(), 0,
       {{ft_Height, 0, "178"}, {ft_Sex, 0, "M"}, {ft_Father_GivenName, 0, "ISSA"},
        {ft_Mother_GivenName, 0, "AMINATA"}, {ft_Personal_Number, 0, "B1234567"}}},
      {"BFA_ID, empty", &bfaId, "", 51532, {}},
      {"BFA_CID, \"@@\" is one separator", &bfaCid,
       "X_B0012@@OUEDRAOGO_SALIF_MASCULIN_01011980_BOBO_AGRICULTEUR_OUAGADOUGOU_OUAGADOUGOU_NEANT_"
       "OUEDRAOGO PAUL_KABORE AWA",
       0,
       {{ft_RegCert_RegNumber, 0, "B0012"}, {ft_Surname, 0, "OUEDRAOGO"}, {ft_Given_Names, 0, "SALIF"},
        {ft_Sex, 1036, "MASCULIN"}, {ft_Date_of_Birth, 0, "01011980"}, {ft_Place_of_Birth, 0, "BOBO"},
        {ft_Profession, 0, "AGRICULTEUR"}, {ft_Address_City, 0, "OUAGADOUGOU"},
        {ft_Place_of_Issue, 0, "OUAGADOUGOU"}, {ft_Special_Notes, 0, "NEANT"},
        {ft_Fathers_Name, 0, "OUEDRAOGO PAUL"}, {ft_Mothers_Name, 0, "KABORE AWA"}}},
      {"BFA_CID, empty", &bfaCid, "", 51532, {}},
      {"BGD_DL", &bgdDl,
       "<N>KARIM HOSSAIN</N><DOB>01-01-1985</DOB><BG>B+</BG><DI>01-02-2020</DI><DE>31-01-2030</DE>"
       "<DN>DK0123456L00001</DN><AU>BRTA</AU><RN>R-99</RN><FI>01-02-2010</FI>",
       0,
       {{ft_Surname_And_Given_Names, 0, "KARIM HOSSAIN"}, {ft_Date_of_Birth, 0, "01-01-1985"},
        {ft_Blood_Group, 0, "B+"}, {ft_Date_of_Issue, 0, "01-02-2020"}, {ft_Date_of_Expiry, 0, "31-01-2030"},
        {ft_Document_Number, 0, "DK0123456L00001"}, {ft_Authority, 0, "BRTA"}, {ft_Reference_Number, 0, "R-99"},
        {ft_First_Issue_Date, 0, "01-02-2010"}}},
      {"BGD_DL, number before the name is not found", &bgdDl, "<DN>DK01</DN><N>KARIM</N><DOB>1985</DOB>", 0,
       {{ft_Surname_And_Given_Names, 0, "KARIM"}, {ft_Document_Number, 0, "<none>"}}},
      {"BGD_ID2", &bgdId2, kBgdId2, 0,
       {{ft_Surname_And_Given_Names, 0, "RAHIM UDDIN"}, {ft_Document_Number, 0, "1990123456"},
        {ft_Date_of_Birth, 0, "19900115"}, {ft_Date_of_Issue, 0, "20200301"}}},
      {"BGD_ID2, empty", &bgdId2, "", 51532, {}},
      {"BGD_ID1, digit mask", &bgdId1, "<pin>1234567890</pin><name>NUSRAT JAHAN</name><DOB>02 Mar 1992</DOB>", 0,
       {{ft_Document_Number, 0, "1234567890", "DDDDDDDDDD"}, {ft_Surname_And_Given_Names, 0, "NUSRAT JAHAN"},
        {ft_Date_of_Birth, 0, "02 Mar 1992"}}},
      {"BGD_EP2019", &bgdEp, "MD RAFIQUL ISLAM +8801711000000", 0,
       {{ft_Surname_And_Given_Names, 0, "MD RAFIQUL ISLAM"}, {ft_Phone, 0, "+8801711000000"}}},
      {"BGD_EP2019, no name", &bgdEp, "+8801711000000", 0,
       {{ft_Surname_And_Given_Names, 0, "<none>"}, {ft_Phone, 0, "+8801711000000"}}},
      {"BGD_EP2019, no +", &bgdEp, "MD RAFIQUL ISLAM", 51532, {}},
      {"BGD_EP2019, empty", &bgdEp, "", 51532, {}},
      {"BGR_CPC", &bgr, "https://" + kRecordsHost + "/Conviction/Check?id=ABC123", 0,
       {{ft_URL, 0, "https://" + kRecordsHost + "/Conviction/Check?id=ABC123"}}},
      {"BGR_CPC, empty", &bgr, "", 0, {}},
      {"BHR", &bhr, bahrain, 0,
       {{ft_Document_Number, 0, "123456"}, {ft_Date_of_Issue, 0, "01012020"}, {ft_Date_of_Expiry, 0, "01012025"},
        {ft_Identity_Card_Number, 0, "850101234"}, {ft_Surname_And_Given_Names, 0, "FATIMA ALI"},
        {ft_Address, 0, "MANAMA BLOCK 3"}, {ft_Place_of_Birth, 0, "MUHARRAQ"}, {ft_Date_of_Birth, 0, "01011985"},
        {ft_Nationality, 0, "BAHRAINI"}, {ft_Passport_Number, 0, "P123456"}}},
      {"BHR, short: rows that fit", &bhr, bahrain.substr(0, 30), 0,
       {{ft_Date_of_Expiry, 0, "01012025"}, {ft_Identity_Card_Number, 0, "<none>"}}},
      {"RWA", &rwa, rwanda, 0,
       {{ft_Personal_Number, 0, "1198570012345678"}, {ft_Date_of_Expiry, 0, "31122030"},
        {ft_Surname, 0, "UWIMANA"}, {ft_Given_Names, 0, "CLAIRE"}}},
      {"RWA_ID", &rwaId, rwanda, 0,
       {{ft_Personal_Number, 0, "1198570012345678"}, {ft_Date_of_Expiry, 0, "<none>"}, {ft_Surname, 0, "UWIMANA"},
        {ft_Given_Names, 0, "CLAIRE"}}},
  });
}

TEST_F(BeninToRwanda, VisaPassesTheTwoLinesJoined) {
  CBEN_VISA visa;
  FieldList viaParser;
  ASSERT_EQ(visa.parse(kLine1 + "\r\n" + kLine2 + "\r\nFURTHER DATA", *viaParser), 0);
  FieldList direct;
  AppendMrzFields(kLine1 + kLine2, *direct);
  ASSERT_GT(direct->nFields, 3u);
  ASSERT_EQ(viaParser->nFields, direct->nFields);
  for (uint32_t i = 0; i < direct->nFields; ++i)
    EXPECT_STREQ(viaParser->GetField(static_cast<int32_t>(i))->Buf_Text, direct->GetField(static_cast<int32_t>(i))->Buf_Text);
  EXPECT_EQ(ValueOf(*viaParser, ft_Document_Number), "L8988901C");
  FieldList none;
  EXPECT_EQ(visa.parse("", *none), -1);
}

TEST_F(BeninToRwanda, Recognition) {
  CBEN_VC benVc;
  CBEN_VISA visa;
  CBFA_ID bfaId;
  CBGD_DL bgdDl;
  CBGD_ID2 bgdId2;
  CBGD_ID1 bgdId1;
  CBGR_CPC bgr;
  EXPECT_EQ(benVc.check(">>Nom du Pere :A>>Prenom du Pere :B>>Nom de la Mere :C>>Prenom de la Mere :D##"), 0);
  EXPECT_EQ(benVc.check(">>Nom du Pere :A>>Prenom du Pere :B>>Nom de la Mere :C>>Prenom de la Mere :D"), 1);
  EXPECT_EQ(visa.check(kLine1 + kLine2), 0);
  EXPECT_EQ(visa.check((kLine1 + kLine2).substr(0, 71)), 1);
  EXPECT_EQ(visa.check("V<MRT" + (kLine1 + kLine2).substr(5)), 1);
  EXPECT_EQ(bfaId.check(BurkinaCard()), 0);
  std::string ninth = BurkinaCard();
  ninth[8] = 'Z';
  EXPECT_EQ(bfaId.check(ninth), 0);  // only the first eight bytes are compared
  std::string eighth = BurkinaCard();
  eighth[7] = 'Z';
  EXPECT_EQ(bfaId.check(eighth), 1);
  EXPECT_EQ(bfaId.check(kBfaHeader.substr(0, 8)), 1);
  EXPECT_EQ(bgdDl.check("<N>A</N><DOB>1</DOB>"), 0);
  EXPECT_EQ(bgdDl.check("<N>A</N>"), 1);
  EXPECT_EQ(bgdId2.check(kBgdId2), 0);
  EXPECT_EQ(bgdId2.check("<]?X\x1ENMA BR DT"), 1);  // record separator not at index 3
  EXPECT_EQ(bgdId2.check(std::string(kBgdId2).replace(kBgdId2.find("DT"), 2, "XX")), 1);
  EXPECT_EQ(bgdId1.check("<pin>1</pin><name>A</name><DOB>2</DOB>"), 0);
  EXPECT_EQ(bgdId1.check("<pin>1</pin><name>A</name><DOB>2"), 1);
  EXPECT_EQ(bgr.check("https://" + kRecordsHost + "/Conviction/Check?id=1"), 0);
  EXPECT_EQ(bgr.check("https://" + kRecordsHost + "/Other/Check?id=1"), 1);
  EXPECT_EQ(bgr.check("http://" + kRecordsHost + "/Conviction/Check?id=1"), 1);
}

}  // namespace

// Malian, Myanmar and Mauritanian payloads.
#include <gtest/gtest.h>

#include "MrzErrorCorrectorLib/MrzTestData.h"
#include "codeconvertor/ConfigFiles.h"
#include "codeconvertor/countries/CountryCaseTable.h"
#include "codeconvertor/countries/MaliMyanmarMauritania.h"

using namespace codeconvertor;
using namespace codeconvertor_test;
using namespace codeconvertor_table_test;

namespace {

// The Malian card: a header whose bytes 0, 1, 3 and 4 are fixed, the
// personal number up to the 0x12 at index 20, then the names and dates
// behind their control bytes.
std::string MaliPayload(const std::string& dob, const std::string& number) {
  std::string s("\x03\x00\x01\x0A\x0F", 5);
  s += "123456789012345";  // indices 5 to 19
  s += std::string("\x12\x05TRAORE\x1A\x03" "AWA\"\x08") + dob + "*\t" + number;
  return s;
}

const std::string kVerifyHost = "verify.test.invalid";

class MaliMyanmarMauritania : public ::testing::Test {
 protected:
  void SetUp() override {
    mrz_test::loadFormats();
    saved = PublishedCodeConvertorSettings();
    auto settings = std::make_shared<CodeConvertorSettings>();
    settings->Parse(R"({"Main": {"Standards": ""}, "ParserSettings": {"MMR_DL2_QR.Host": ")" + kVerifyHost + "\"}}");
    PublishCodeConvertorSettings(settings);
  }
  void TearDown() override { PublishCodeConvertorSettings(saved); }
  std::shared_ptr<const CodeConvertorSettings> saved;
};

// ICAO 9303 Part 7 MRV-B specimen with the issuing state set to MRT, laid out
// with the second line from index 44.
const std::string kVisaLine1 = "V<MRTERIKSSON<<ANNA<MARIA<<<<<<<<<<<";
const std::string kVisaLine2 = "L8988901C4XXX4009078F9612109<<<<<<<<";
std::string Visa(const std::string& gap = "\r\n      ") { return kVisaLine1 + gap + kVisaLine2; }
std::string Blanked(std::string text) {
  for (char& ch : text)
    if (ch == '<') ch = ' ';
  return text;
}

TEST_F(MaliMyanmarMauritania, Cases) {
  CMLI_ID mli;
  CMMR_DL1 dl1;
  CMMR_DL2_QR dl2;
  CMMR_WP wp;
  CMMR_TBCP tbcp;
  const std::string qr = "https://" + kVerifyHost + "/detail.aspx?id=D123456&nrc=12/ABC(N)654321&off=YGN&no=A/7788";
  RunCases({
      {"MLI_ID", &mli, MaliPayload("15031992", "ML1234567890"), 0,
       {{kPersonal, 0, "123456789012345"}, {kSurname, 0, "TRAORE"}, {kGiven, 0, "AWA"},
        {kBirth, 0, "15031992", "{DAY}{MONTH_DD}{YEAR}"}, {kDocNumber, 0, "ML1234567"}}},
      {"MLI_ID, birth date with dashes keeps the table's mask", &mli, MaliPayload("15-03-1992", "ML12345"), 0,
       {{kBirth, 0, "15-03-1992"}, {kDocNumber, 0, "ML12345"}}},
      {"MLI_ID, empty", &mli, "", 51532, {}},
      {"MMR_DL1 with a name", &dl1, "ABC/012345 MAUNG AUNG 12/XYZ(N)004455", 0,
       {{kDocNumber, 0, "ABC/012345"}, {kFullName, 0, "MAUNG AUNG"}, {kPersonal, 0, "12/XYZ(N)004455"}}},
      {"MMR_DL1, digit at index 11: no name", &dl1, "ABC/012345 12/XYZ(N)004455", 0,
       {{kDocNumber, 0, "ABC/012345"}, {kFullName, 0, "<none>"}, {kPersonal, 0, "12/XYZ(N)004455"}}},
      {"MMR_DL1 without a blank", &dl1, "ABC/01234512XYZN004455", 0,
       {{kDocNumber, 0, "ABC/012345"}, {kPersonal, 0, "12XYZN004455"}}},
      {"MMR_DL1, blank and 10 characters", &dl1, "ABC/ 01234", 51532, {}},
      {"MMR_DL1, no digit from index 11", &dl1, "ABC/012345 MAUNG AUNG", 51532, {}},
      {"MMR_DL2_QR, booklet values joined", &dl2, qr, 0,
       {{kDocNumber, 0, "D123456"}, {kPersonal, 0, "12/ABC(N)654321"}, {kBooklet, 0, "YGN-A/7788"}}},
      {"MMR_DL2_QR, empty", &dl2, "", 51532, {}},
      {"MMR_WP", &wp, "MAUNG MAUNG 12/05/1990 U BA HLA 001234567801/01/202331/12/2024--YANGON--", 0,
       {{kFullName, 0, "MAUNG MAUNG"}, {kBirth, 0, "12/05/1990"}, {kFather, 0, "U BA HLA"},
        {kRegNumber, 0, "0012345678"}, {kIssue, 0, "01/01/2023"}, {kExpiry, 0, "31/12/2024"},
        {kAuthority, 0, "YANGON"}}},
      {"MMR_WP, no name before the birth date", &wp, "12/05/1990 U BA HLA 001234567801/01/2023", 0,
       {{kFullName, 0, "<none>"}, {kBirth, 0, "12/05/1990"}, {kRegNumber, 0, "0012345678"},
        {kIssue, 0, "01/01/2023"}, {kExpiry, 0, "<none>"}}},
      {"MMR_WP, one-word father right before the number", &wp, "MAUNG 12/05/1990BAHLA0012345678", 51532,
       {{kBirth, 0, "<none>"}}},
      {"MMR_WP, fewer than 10 characters after the first digit", &wp, "MAUNG 12/05/19", 51532, {}},
      {"MMR_WP, no digit", &wp, "MAUNG MAUNG", 51532, {}},
      {"MMR_TBCP", &tbcp,
       "{data:{documenttype:\"TBCP\",country:\"MMR\",name:\"DAW AYE\",documentnumber:\"TB0099\",dob:01/02/1970,"
       "sex:\"F\",issuedate:03/04/2022,expirydate:03/04/2027}}",
       0,
       {{kDocClass, 0, "TBCP"}, {kState, 0, "MMR"}, {kFullName, 0, "DAW AYE"}, {kDocNumber, 0, "TB0099"},
        {kBirth, 0, "01/02/1970"}, {kSex, 0, "F"}, {kIssue, 0, "03/04/2022"}, {kExpiry, 0, "03/04/2027"}}},
  });
}

TEST_F(MaliMyanmarMauritania, Recognition) {
  CMLI_ID mli;
  CMMR_DL2_QR dl2;
  CMMR_TBCP tbcp;
  CMRT mrt;
  const std::string mali = MaliPayload("15031992", "ML1234567");
  EXPECT_EQ(mli.check(mali), 0);
  EXPECT_EQ(mli.check(mali.substr(0, 20)), 1);  // index 20 missing
  EXPECT_EQ(mli.check("X" + mali.substr(1)), 1);
  const std::string qr = "https://" + kVerifyHost + "/detail.aspx?id=D1&nrc=N&off=O&no=1";
  EXPECT_EQ(dl2.check(qr), 0);
  EXPECT_EQ(dl2.check("https://other.invalid/detail.aspx?id=D1&nrc=N&off=O&no=1"), 1);
  EXPECT_EQ(dl2.check("http://" + kVerifyHost + "/detail.aspx?id=D1&nrc=N&off=O&no=1"), 1);
  EXPECT_EQ(dl2.check(qr.substr(0, qr.find("&no="))), 1);
  EXPECT_EQ(tbcp.check("{data:{documenttype:1,country:2,name:3,documentnumber:4,dob:5,sex:6}}"), 0);
  EXPECT_EQ(tbcp.check("{data:{documenttype:1,country:2,name:3,documentnumber:4,dob:5}}"), 1);
  EXPECT_EQ(tbcp.check(" {data:{documenttype:1,country:2,name:3,documentnumber:4,dob:5,sex:6}}"), 1);
  EXPECT_EQ(mrt.check(Visa()), 0);
  EXPECT_EQ(mrt.check(Blanked(Visa())), 0);
  EXPECT_EQ(mrt.check(Visa().substr(0, 71)), 1);
  EXPECT_EQ(mrt.check(Visa().replace(2, 3, "UTO")), 1);
  // Without a host setting nothing is recognised as the verification address.
  PublishCodeConvertorSettings(saved);
  if (saved == nullptr || saved->sectionValue("ParserSettings", CMMR_DL2_QR::kHostSetting) != kVerifyHost) {
    EXPECT_EQ(dl2.check(qr), 1);
  }
}

TEST_F(MaliMyanmarMauritania, VisaMrzWithoutCheckDigits) {
  CMRT mrt;
  FieldList plain;
  ASSERT_EQ(mrt.parse(Visa(), *plain), 0);
  EXPECT_EQ(ValueOf(*plain, kDocNumber), "L8988901C");
  EXPECT_EQ(ValueOf(*plain, kState), "MRT");
  EXPECT_EQ(ValueOf(*plain, kSurname), "ERIKSSON");
  for (uint32_t i = 0; i < plain->nFields; ++i) {
    const TDocVisualExtendedField* f = plain->GetField(static_cast<int32_t>(i));
    EXPECT_TRUE(f->FieldType != 80 && f->FieldType != 81 && f->FieldType != 82) << f->FieldType;
    if (f->FieldType == kDocNumber || f->FieldType == kBirth || f->FieldType == kExpiry) {
      EXPECT_EQ(f->Validity, 0);
    }
  }
  FieldList blanked;
  ASSERT_EQ(mrt.parse(Blanked(Visa()), *blanked), 0);
  ASSERT_EQ(blanked->nFields, plain->nFields);
  for (uint32_t i = 0; i < plain->nFields; ++i)
    EXPECT_STREQ(blanked->GetField(static_cast<int32_t>(i))->Buf_Text, plain->GetField(static_cast<int32_t>(i))->Buf_Text);
  FieldList none;
  EXPECT_EQ(mrt.parse(Visa().substr(0, 43), *none), -1);  // no second line
  EXPECT_EQ(none->nFields, 0u);
}

}  // namespace

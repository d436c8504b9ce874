// Ethiopian card, licence and identity QR payloads and the Finnish MRZ frame.
#include <gtest/gtest.h>

#include "MrzErrorCorrectorLib/MrzTestData.h"
#include "codeconvertor/ConfigFiles.h"
#include "codeconvertor/countries/CountryCases.h"
#include "codeconvertor/countries/ETH_FIN.h"

using namespace codeconvertor;
using namespace codeconvertor_test;

namespace {

constexpr uint32_t kCan = 159;

TEST(EthRc, PiecesFromBothEnds) {
  auto parser = std::make_shared<CETH_RC>();
  RunCases({{"twelve pieces", parser, "A1>R2>ABEBE KEBEDE>01/01/1990>M>O+>ADDIS ABABA>0911000000>x>y>01/01/2020>01/01/2025",
             0,
             {{kNumber, 0, "A1"},
              {kRegNumber, 0, "R2"},
              {kName, 0, "ABEBE KEBEDE"},
              {kBirth, 0, "01/01/1990"},
              {kSex, 0, "M"},
              {kBlood, 0, "O+"},
              {kAddress, 0, "ADDIS ABABA"},
              {kPhone, 0, "0911000000"},
              {kIssue, 0, "01/01/2020"},
              {kExpiry, 0, "01/01/2025"}}},
            {"nine pieces", parser, "1>2>3>4>5>6>7>8>9", -1, {}},
            {"empty", parser, "", -1, {}}});
}

TEST(EthAadl, RecognitionAndNumbers) {
  CETH_AADL dl;
  const std::string name = "የአሽከርካሪው ስም :-";
  const std::string number = "ፍቃድ ቁጥር :-";
  EXPECT_EQ(dl.check(name + " አበበ ከበደ " + number + " AA-123456"), 0);
  EXPECT_EQ(dl.check("x" + name + number), 1);
  EXPECT_EQ(dl.check(name + " \xFF"), 1);  // not UTF-8
  auto parser = std::make_shared<CETH_AADL>();
  RunCases({{"six digits at the end", parser, name + " አበበ ከበደ " + number + " AA-123456", 0,
             {{kName, 1118, "አበበ ከበደ"}, {kNumber, 1118, "AA-123456"}, {kNumber, 0, "123456", "DDDDDD"}}},
            {"not all digits", parser, name + "X" + number + "AB12345X", 0,
             {{kNumber, 1118, "AB12345X"}, {kNumber, 0, "<none>"}}},
            {"five characters", parser, name + "X" + number + "12345", -1, {}},
            {"no number label", parser, name + "X", 0, {{kName, 1118, "<none>"}}},
            {"empty", parser, "", -1, {}}});
}

class EthOid : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = PublishedCodeConvertorSettings();
    auto settings = std::make_shared<CodeConvertorSettings>();
    settings->Parse(R"({"Main": {"Standards": "ETH_OID"}, "ParserSettings": {"ETH_OID.Host": "ids.check.example"}})");
    PublishCodeConvertorSettings(settings);
  }
  void TearDown() override { PublishCodeConvertorSettings(saved); }
  std::shared_ptr<const CodeConvertorSettings> saved;
};

TEST_F(EthOid, NameAddressAndNumber) {
  const std::string address = "http://ids.check.example/group/bmmmo?id=";
  ASSERT_EQ(address.size(), 40u);
  CETH_OID oid;
  EXPECT_EQ(oid.check("ABEBE KEBEDE :" + address + "ET123"), 0);
  EXPECT_EQ(oid.check("ABEBE KEBEDE " + address + "ET123"), 1);  // no colon
  EXPECT_EQ(oid.check("ABEBE :http://other.example/group/bmmmo?id=1"), 1);
  auto parser = std::make_shared<CETH_OID>();
  RunCases({{"name, address, number", parser, "ABEBE KEBEDE   :" + address + "ET123", 0,
             {{kName, 0, "ABEBE KEBEDE"}, {kUrl, 0, address + "ET123"}, {kNumber, 0, "ET123"}}},
            {"no number after id=", parser, ":" + address, 0, {{kName, 0, "<none>"}, {kNumber, 0, "<none>"}}},
            {"no address", parser, "ABEBE KEBEDE", -1, {}}});
  PublishCodeConvertorSettings(nullptr);
  EXPECT_EQ(oid.check("ABEBE KEBEDE :" + address + "ET123"), 1);
  FieldList list;
  EXPECT_EQ(oid.parse("ABEBE KEBEDE :" + address + "ET123", *list), -1);
}

class Fin : public ::testing::Test {
 protected:
  void SetUp() override { mrz_test::loadFormats(); }
  // A TD1 with blanks for the fillers.
  const std::string td1 =
      "I FIND231458907               7408122F1204159UTO           6ERIKSSON  ANNA MARIA          ";
};

TEST_F(Fin, VersionsAndCardAccessNumber) {
  CFIN fin;
  EXPECT_EQ(fin.check("SMB1.V2/MRZ:" + td1 + "/CAN:123456"), 0);
  EXPECT_EQ(fin.check("SMB1.V1/MRZ:" + td1), 0);
  EXPECT_EQ(fin.check(("SMB1.V1/MRZ:" + td1).substr(0, 88)), 1);
  EXPECT_EQ(fin.check("SMB1.V3/MRZ:" + td1), 1);
  auto parser = std::make_shared<CFIN>();
  RunCases({{"version 2", parser, "SMB1.V2/MRZ:" + td1 + "/CAN:123456", 0,
             {{kCan, 0, "123456"}, {kNumber, 0, "D23145890", "*"}}},
            {"version 1 cut at /CAN:", parser, "SMB1.V1/MRZ:" + td1 + "/CAN:123456", 0,
             {{kCan, 0, "<none>"}, {kNumber, 0, "D23145890", "*"}}},
            {"88 characters still parsed", parser, ("SMB1.V1/MRZ:" + td1).substr(0, 88), 0, {{kCan, 0, "<none>"}}},
            {"version 2 without /CAN:", parser, "SMB1.V2/MRZ:" + td1, -1, {}},
            {"no header", parser, td1, -1, {}}});
}

}  // namespace

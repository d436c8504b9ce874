// JSON of the session tree (session, files, applications, access controls,
// security objects, signer infos, certificates, revocation) and of the
// visible digital seals.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RFIDSDKLib/asn_cms.h"
#include "RFIDSDKLib/asn_x509.h"
#include "RFIDSDKLib/results/json/rfid_json.h"
#include "RFIDSDKLib/results/ChipJsonFixture.h"
#include "results/records/graphic_records.h"

using namespace chipjson;

namespace {

std::string Session(const TRFID_Session_Access& s, bool header) {
  return Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteSessionData(&s, o, a, header); });
}

TRFID_Session_Access BareSession() {
  TRFID_Session_Access s{};
  s.SDKVersion = (3u << 16) | 6u;
  s.DriverVersion[0] = 4;
  s.DriverVersion[1] = 3;
  s.DriverVersion[2] = 2;
  s.DriverVersion[3] = 1;
  s.FirmwareVersion = (10u << 8) | 5u;
  s.RFControlMode = 0xFFFFFFFFu;
  s.CardProperties.Baudrate1 = 2;
  s.Status = kRFIDStatusNotAvailable;
  return s;
}

TEST(ChipJsonSession, HeaderAndCardProperties) {
  TRFID_Session_Access s = BareSession();
  const std::string with = Session(s, true);
  EXPECT_EQ(with.rfind(R"j({"VirtualMode":false,"SDKVersion":"3.6","DriverVersion":"1.2.3.4","FirmwareVersion":"10.5",)j"
                       R"j("RFControlMode":"0xFFFFFFFF","CardProperties":{"RFID_Type":0,"Baudrate1":"0x00000002",)j"
                       R"j("Baudrate2":"0x00000000","Support_4":false,"ChipType_A":0,"Support_Mifare":false,)j"
                       R"j("MifareMemory":0,"UID":"","ATQ_A":0,"SAK":0,"ATQ_B":"00 00 00 00 00 00 00 00 00 00 00 00",)j"
                       R"j("BitRateS":0,"BitRateR":0,"ATR":""},)j",
                       0),
            0u)
      << with;
  const std::string without = Session(s, false);
  EXPECT_EQ(without.rfind(R"j({"CardProperties":)j", 0), 0u);
  for (const char* member : {"VirtualMode", "SDKVersion", "DriverVersion", "FirmwareVersion", "RFControlMode"})
    EXPECT_EQ(without.find(member), std::string::npos) << member;
  // No key, no PIN, no verified data, no lists: "Status" follows the procedure.
  EXPECT_NE(without.find(R"j("Session_terminal":{"TermType":0,"AuthReq":0,"AuthReq2":0},"Session_procedure":0,)j"
                         R"j("Status":2147549186})j"),
            std::string::npos)
      << without;
}

TEST(ChipJsonSession, KeysAndPinsAreNeverWritten) {
  TRFID_Session_Access s = BareSession();
  static const char kKey[] = "123456";
  static const char kPin[] = "9876";
  static const char kTerminal[] = "7F4C0E";
  s.Session_key.AccessType = 2;
  s.Session_key.KeyType = 3;  // a PIN
  s.Session_key.AccessKey = BinText(kKey);
  s.CheckFullKeyMatching = 1;
  s.Session_eSignPIN.AccessType = 2;
  s.Session_eSignPIN.KeyType = 5;
  s.Session_eSignPIN.AccessKey = BinText(kPin);
  s.eSignPIN_Index = 3;
  s.Session_terminal.AuthReq2 = 7;
  s.Session_terminal.Certificate = BinText(kTerminal);
  const std::string text = Session(s, true);
  EXPECT_EQ(text.find(kKey), std::string::npos);
  EXPECT_EQ(text.find(kPin), std::string::npos);
  EXPECT_NE(text.find(R"j("Session_key":{"AccessType":2,"KeyType":3,"AccessKey":"","CheckFullKeyMatching":true})j"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"j("Session_eSignPIN":{"AccessType":2,"KeyType":5,"AccessKey":"","eSignPIN_Index":3})j"),
            std::string::npos);
  EXPECT_NE(text.find(R"j("AuthReq2":7,"AuthReq2":"7F4C0E"})j"), std::string::npos);
}

TEST(ChipJsonSession, VerifiedDataAndLists) {
  TRFID_Session_Access s = BareSession();
  static const uint8_t community[] = {0x02, 0x76};
  s.DateOfBirth = BinText("740812");
  s.DateOfBirth.Status = kRFIDStatusNotAvailable;
  const std::string birth = Session(s, false);
  EXPECT_NE(birth.find(R"j("VerifiedData":{"DateOfBirth":{"Value":"740812","Status":18446744071562133506}})j"),
            std::string::npos)
      << birth;
  EXPECT_NE(birth.find(R"j("Status":2147549186})j"), std::string::npos);
  s.DateOfBirth = RFIDBinaryData{};
  s.CommunityID = Bin(community, 2, 0, 1);
  EXPECT_NE(Session(s, false).find(R"j("VerifiedData":{"CommunityID":{"Value":"02 76","Status":1}})j"),
            std::string::npos);

  RFIDList empty{};
  s.RootFiles = &empty;
  s.Applications = &empty;
  s.AccessControls = &empty;
  s.SecurityObjects = &empty;
  EXPECT_NE(Session(s, false).find(R"j("RootFiles":[],"Applications":[],"AccessControls":[],"SecurityObjects":[],)j"),
            std::string::npos);
}

// --- Files, applications, access controls ---

TEST(ChipJsonSession, DataFilesTable) {
  static const uint8_t id[] = {0x01, 0x1E};
  static const uint8_t bytes[] = {0x60};
  struct Case {
    uint32_t type;
    uint32_t readingStatus;
    bool parsed;
    const char* expected;
  } cases[] = {
      {1, kRFIDStatusNotAvailable, false,
       R"j([{"Type":1,"FileData":{"Length":1,"Status":1,"Type":0,"Data":"YA=="},"ReadingStatus":2147549186}])j"},
      {500, 1, false,
       R"j([{"Type":500,"PK_Data_Object":{"Length":1,"Status":1,"Type":0,"Data":"YA=="},"ReadingStatus":1,)j"
       R"j("FileID":"01 1E","ReadingTime":9,"PA_Status":1}])j"},
      {23, 1, true,
       R"j([{"Type":23,"FileData":{"Length":1,"Status":1,"Type":0,"Data":"YA=="},"ReadingStatus":1,)j"
       R"j("FileID":"01 1E","ReadingTime":9,"ParsedData":{},"PA_Status":1}])j"},
  };
  RFIDComData com{};
  for (const Case& c : cases) {
    TRFIDDataFile file{};
    file.Type = c.type;
    file.FileID = Bin(id, 2);
    file.FileData = Bin(bytes, 1);
    file.ReadingStatus = c.readingStatus;
    file.ReadingTime = 9;
    file.PA_Status = 1;
    file.ParsedData = c.parsed ? &com : nullptr;
    EXPECT_EQ(Array([&](Value& array, RFIDJsonAllocator& a) { RFIDJson_WriteDataFile(&file, array, a); }), c.expected);
  }
}

TEST(ChipJsonSession, FileNotificationsAndFieldTypes) {
  uint64_t codes[] = {0x8B010001ull};
  RFIDList parsing = List(codes);
  TDocGraphicField graphics[1] = {};
  graphics[0].FieldType = -1;
  TRFIDFieldArray<TDocGraphicField> graphicArray{1, graphics};
  TRFIDDataFile file{};
  file.Type = 2;
  file.ReadingStatus = 1;
  file.ParsingNotifications = &parsing;
  file.Notifications = &parsing;
  file.DocFields_Graphics = &graphicArray;
  const std::string text = Array([&](Value& array, RFIDJsonAllocator& a) { RFIDJson_WriteDataFile(&file, array, a); });
  EXPECT_NE(text.find(R"j("ParsedData":{"ParsingNotifications":[2332098561]},"Notifications":[2332098561],)j"
                      R"j("PA_Status":0,"DocFields_Graphics":[18446744073709551615]})j"),
            std::string::npos)
      << text;
}

TEST(ChipJsonSession, SecurityObjectFileCertificates) {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/chip/EF_SOD.bin", std::ios::binary);
  const std::vector<uint8_t> der((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(der.empty());
  ASSERT_GT(der.size(), 4u);
  ASSERT_EQ(der[0], 0x77);  // EF.SOD: the ContentInfo after the 4-byte application tag and length
  auto signedData = TASN_SignedData::Init(der.data() + 4, der.size() - 4);
  ASSERT_NE(signedData, nullptr);
  ASSERT_FALSE(signedData->certificates.empty());
  TRFIDDataFile file{};
  file.ReadingStatus = 1;
  file.ParsedData = signedData.get();
  for (uint32_t type : {21u, 165u, 601u}) {
    file.Type = type;
    const std::string text = Array([&](Value& array, RFIDJsonAllocator& a) { RFIDJson_WriteDataFile(&file, array, a); });
    const TASN_Certificate& first = *signedData->certificates[0];
    const std::string head = "\"SecurityObject_Certificates\":{\"Certificate_Data\":{\"Length\":" +
                             std::to_string(first.length) + ",\"Data\":\"";
    EXPECT_NE(text.find(head), std::string::npos) << text.substr(0, 200);
    size_t n = 0;
    for (size_t at = text.find("\"Certificate_Data\""); at != std::string::npos;
         at = text.find("\"Certificate_Data\"", at + 1))
      ++n;
    EXPECT_EQ(n, signedData->certificates.size());
  }
  file.Type = 14;  // not a signed object: its parsed content is not read as one
  file.ParsedData = &file;
  EXPECT_EQ(Array([&](Value& array, RFIDJsonAllocator& a) { RFIDJson_WriteDataFile(&file, array, a); })
                .find("SecurityObject_Certificates"),
            std::string::npos);
}

// The summary is the processing manager's chip status of the session: a
// signer info with a failing notification fails PA and the whole; without
// applications PA is not done, and so is the whole.
TEST(ChipJsonSession, SessionStatusSummary) {
  RFIDSignerInfoEx good{}, bad{};
  good.PA_Status = kRFIDStatusNoError;
  bad.PA_Status = 0x80020001u;
  uint64_t failure[] = {0x80020001u};
  RFIDList badNotifications = List(failure);
  bad.Notifications = &badNotifications;
  uint64_t signerSlots[] = {Slot(&good), Slot(&bad)};
  RFIDList signers = List(signerSlots);
  TRFIDSecurityObject object{};
  object.SignerInfos = &signers;
  uint64_t objectSlots[] = {Slot(&object)};
  RFIDList objects = List(objectSlots);
  TRFIDAccessControlInfo ca{}, aa{};
  ca.Type = acptCA;
  ca.Status = kRFIDStatusNoError;
  aa.Type = acptAA;
  aa.Status = kRFIDStatusNotPerformed;
  uint64_t controlSlots[] = {Slot(&ca), Slot(&aa)};
  RFIDList controls = List(controlSlots);
  TRFIDDataFile dg1{};
  dg1.Type = 1;
  dg1.ReadingStatus = kRFIDStatusNoError;
  dg1.PA_Status = kRFIDStatusNoError;
  uint64_t fileSlots[] = {Slot(&dg1)};
  RFIDList files = List(fileSlots);
  TRFIDApplication passport{};
  passport.Type = 1;
  passport.Status = kRFIDStatusNoError;
  passport.Files = &files;
  uint64_t applicationSlots[] = {Slot(&passport)};
  RFIDList applications = List(applicationSlots);
  TRFID_Session_Access session{};
  session.CurrentApplication = -1;
  TRFIDStatus status{};
  RFIDSessionStatus_Build(&session, &status);
  EXPECT_EQ(status.overallStatus, 2);
  EXPECT_EQ(status.PA, 2);
  session.AccessControls = &controls;
  RFIDSessionStatus_Build(&session, &status);
  EXPECT_EQ(status.CA, 1);
  EXPECT_EQ(status.AA, 2);
  EXPECT_EQ(status.PA, 2);
  EXPECT_EQ(status.overallStatus, 2);  // PA not done
  session.Applications = &applications;
  session.SecurityObjects = &objects;
  RFIDSessionStatus_Build(&session, &status);
  EXPECT_EQ(status.PA, 0);
  EXPECT_EQ(status.overallStatus, 0);
  signerSlots[1] = Slot(&good);
  RFIDSessionStatus_Build(&session, &status);
  EXPECT_EQ(status.PA, 1);
  EXPECT_EQ(status.overallStatus, 1);
}

TEST(ChipJsonSession, ApplicationWithEmptyFileList) {
  static const uint8_t aid[] = {0xA0, 0x00, 0x00, 0x02, 0x47, 0x10, 0x01};
  RFIDList files{};
  TRFIDApplication app{};
  app.Type = 1;
  app.ApplicationID = Bin(aid, 7);
  app.Version = BinText("0108");
  app.UnicodeVersion = BinText("040000");
  app.DataHashAlgorithm = BinText("2.16.840.1.101.3.4.2.1");
  app.Files = &files;
  EXPECT_EQ(Array([&](Value& array, RFIDJsonAllocator& a) { RFIDJson_WriteApplication(&app, array, a); }),
            R"j([{"Type":1,"ApplicationID":"A0 00 00 02 47 10 01","Status":0,"Version":"0108",)j"
            R"j("UnicodeVersion":"040000","DataHashAlgorithm":"SHA256 (2.16.840.1.101.3.4.2.1)","Files":[]}])j");
}

TEST(ChipJsonSession, AccessControlsTable) {
  static const uint8_t fid[] = {0x01, 0x1C};
  TRFIDAccessControlOption card{};
  card.Data1 = BinText("http://x");
  card.Data2 = Bin(fid, 2);
  struct OptionCase {
    uint32_t type;
    int32_t extra;
    const char* expected;
  } options[] = {
      {acptCardInfo, -1, R"j([{"URL":"http://x","FID":"01 1C"}])j"},
      {acptCardInfo, 0x0E, R"j([{"URL":"http://x","FID":"01 1C","SFID":"0E"}])j"},
      {acptCardInfo, 0x1234, R"j([{"URL":"http://x","FID":"01 1C","SFID":"34"}])j"},
  };
  for (const OptionCase& c : options) {
    card.Extra = c.extra;
    EXPECT_EQ(Array([&](Value& array, RFIDJsonAllocator& a) {
                RFIDJson_WriteAccessControlOption(&card, array, a, c.type);
              }),
              c.expected);
  }
  TRFIDAccessControlOption ca{};
  ca.Version = 2;
  ca.Data1 = BinText("1.2.3");
  ca.Extra = 1;
  EXPECT_EQ(Array([&](Value& array, RFIDJsonAllocator& a) { RFIDJson_WriteAccessControlOption(&ca, array, a, acptCA); }),
            R"j([{"Version":2,"Scheme":" (1.2.3)","KeyAlgorithm":"","ChipIndividual":true}])j");
  EXPECT_EQ(Array([&](Value& array, RFIDJsonAllocator& a) { RFIDJson_WriteAccessControlOption(&ca, array, a, acptTA); }),
            R"j([{"Version":2,"Scheme":" (1.2.3)","CAR":""}])j");

  static const uint8_t sector[] = {1, 2, 3};
  uint64_t slots[] = {Slot(&ca)};
  RFIDList list = List(slots);
  TRFIDAccessControlInfo info{};
  info.Status = 1;
  info.AccessControlOptions = &list;
  info.ActiveOptionIdx = 0xFFFFFFFFu;
  info.Data1 = Bin(sector, 3, 0, kRFIDStatusNotAvailable);
  info.Data2 = Bin(sector, 0);
  struct Case {
    uint32_t type;
    uint32_t status;
    const char* expected;
  } cases[] = {
      {acptBAC, 1, R"j([{"Type":1,"Status":1,"AccessControlOptions":[{"Version":2,"Scheme":" (1.2.3)","KeyAlgorithm":""}],)j"
                   R"j("ActiveOptionIdx":-1}])j"},
      {acptRI, 1, R"j([{"Type":6,"Status":1,"AccessControlOptions":[{"Version":2,"Scheme":" (1.2.3)","KeyAlgorithm":""}],)j"
                  R"j("ActiveOptionIdx":-1,"SectorID1":{"Status":18446744071562133506,"Data":"AQID"},)j"
                  R"j("SectorID2":{"Status":1,"Data":null}}])j"},
      {acptTA, 1, R"j([{"Type":4,"Status":1,"AccessControlOptions":[{"Version":2,"Scheme":" (1.2.3)","CAR":""}],)j"
                  R"j("ActiveOptionIdx":-1,"Challenge":{"Data":"AQID"},"HashValue":{"Data":null}}])j"},
      {acptPACE, kRFIDStatusNotAvailable, R"j([{"Type":2,"Status":2147549186}])j"},
  };
  for (const Case& c : cases) {
    info.Type = c.type;
    info.Status = c.status;
    EXPECT_EQ(Array([&](Value& array, RFIDJsonAllocator& a) { RFIDJson_WriteAccessControl(&info, array, a); }),
              c.expected);
  }
}

// --- Security objects and PKI ---

TEST(ChipJsonPki, SecurityObjectWithoutFile) {
  RFIDList signers{};
  TRFIDSecurityObject object{};
  object.Version = 3;
  object.ObjectType = BinText("2.23.136.1.1.1");
  object.SignerInfos = &signers;
  const std::string text =
      Array([&](Value& array, RFIDJsonAllocator& a) { RFIDJson_WriteSecurityObject(&object, array, a); });
  EXPECT_NE(text.find(R"j("FileReference":4294967295,"SignerInfos":[]}])j"), std::string::npos) << text;
  TRFIDDataFile file{};
  file.Type = 21;
  object.FileReference = &file;
  EXPECT_NE(Array([&](Value& array, RFIDJsonAllocator& a) { RFIDJson_WriteSecurityObject(&object, array, a); })
                .find(R"j("FileReference":21)j"),
            std::string::npos);
}

TEST(ChipJsonPki, SignerInfoAndCertificate) {
  RFIDList emptyList{};
  RFIDCrlEx crl{};
  crl.Version = 1;
  crl.SignatureAlgorithm = Str("1.2.840.113549.1.1.11");
  crl.ThisUpdate = Str("230101000000Z");
  RFIDList revoked{};
  crl.RevokedCertificates = &revoked;
  TRFIDRevocationInfo entry{};
  entry.Owner_CRL = &crl;
  entry.RevocationDate = Str(nullptr);
  RFIDCertificateEx certificate{};
  certificate.Origin = 2;
  certificate.Type = 3;
  certificate.RevocationInfo = &entry;
  uint64_t chain[] = {Slot(&certificate)};
  RFIDList chainList = List(chain);
  RFIDSignerInfoEx signer{};
  signer.Version = 1;
  signer.SignedAttributes = &emptyList;
  signer.UnsignedAttributes = &emptyList;
  signer.CertificateChain = &chainList;
  const std::string text = Array([&](Value& array, RFIDJsonAllocator& a) { RFIDJson_WriteSignerInfo(&signer, array, a); });
  EXPECT_EQ(text.rfind(R"j([{"Version":1,"SerialNumber":{"Length":0,"Status":0,"Type":0,"Data":null},)j", 0), 0u) << text;
  EXPECT_NE(text.find(R"j("SignedAttributes":[],"SignatureAlgorithm":"",)j"), std::string::npos);
  EXPECT_NE(text.find(R"j("UnsignedAttributes":[],"PA_Status":0,"CertificateChain":[{"Origin":2,"Type":3,"FileName":{},)j"
                      R"j("PA_Status":0,"RevocationInfo":{"CertificateSerialNumber":null,"RevocationDate":{},)j"
                      R"j("Owner_CRL":{"FileName":{"Status":0,"Type":0},"PA_Status":0,"Version":1,)j"
                      R"j("SignatureAlgorithm":"RSASSA-PKCS1-v1_5 with SHA256 (1.2.840.113549.1.1.11)",)j"
                      R"j("ThisUpdate":{"Status":1,"Type":0,"Data":"230101000000Z"},"NextUpdate":{"Status":0,"Type":0}}},)j"
                      R"j("Version":0,"SerialNumber":null,"SignatureAlgorithm":"","SubjectPKAlgorithm":""}],)j"
                      R"j("DataToHash":null}])j"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("RevokedCertificates"), std::string::npos);
}

TEST(ChipJsonPki, NamesAttributesAndExtensions) {
  TRFIDAttributeName attribute{Str("2.5.4.3"), Str("CSCA")};
  uint64_t slots[] = {Slot(&attribute)};
  RFIDList attributes = List(slots);
  static const uint8_t der[] = {0x30, 0x00};
  TRFIDDistinguishedName name{};
  name.Data = Bin(der, 2);
  name.FriendlyName = Str("CN=CSCA");
  name.Attributes = &attributes;
  TRFIDValidity validity{Str("200101000000Z"), Str("300101000000Z")};
  RFIDAttributeData extension{};
  extension.Type = Str("2.5.29.19");
  extension.Data = Bin(der, 2);
  uint64_t extensionSlots[] = {Slot(&extension)};
  RFIDList extensions = List(extensionSlots);
  RFIDCertificateEx certificate{};
  certificate.Issuer = &name;
  certificate.Validity = &validity;
  certificate.FileName = Str("ds.cer");
  certificate.Extensions = &extensions;
  const std::string text =
      Array([&](Value& array, RFIDJsonAllocator& a) { RFIDJson_WriteCertificate(&certificate, array, a); });
  EXPECT_NE(text.find(R"j("FileName":{"Data":"ds.cer"})j"), std::string::npos);
  EXPECT_NE(text.find(R"j("Issuer":{"Data":"MAA=","FriendlyName":{"Status":1,"Type":0,"Data":"CN=CSCA"},)j"
                      R"j("Attributes":[{"Type":")j"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"j("Value":{"Status":1,"Type":0,"Data":"CSCA"}}]},"Validity":{"NotBefore":{"Status":1,"Type":0,)j"
                      R"j("Data":"200101000000Z"},"NotAfter":{"Status":1,"Type":0,"Data":"300101000000Z"}},)j"),
            std::string::npos);
  EXPECT_NE(text.find(R"j("Extensions":[{"Type":")j"), std::string::npos);
  EXPECT_NE(text.find(R"j((2.5.29.19)","Data":"MAA="}])j"), std::string::npos);
}

// --- Seals ---

TEST(ChipJsonSeals, BinarySeal) {
  static const uint8_t bytes[] = {'a', 'b'};
  RFIDSealFeature first{}, third{};
  first.Type = 1;
  first.Data = Bin(bytes, 2);
  third.Type = 3;
  RFIDSealFeature* features[] = {&first, nullptr, &third};
  RFIDVisibleSeal seal{};
  seal.Type = 0xDC;
  seal.Version = 3;
  seal.IssuingCountry = Str("UTO");
  seal.Signer = Str("XX");
  seal.Signer.Length = 0;  // left out although its text is set
  seal.FeatureCount = 3;
  seal.Features = features;
  EXPECT_EQ(Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteVDS(&seal, o, a); }),
            R"j({"Type":220,"Version":3,"IssuingCountry":"UTO","FeatureRef":0,"DocType":0,"DocFeatures":[)j"
            R"j({"Type":1,"Data":{"Length":2,"Status":1,"Type":0,"Data":"YWI="}},)j"
            R"j({"Type":3,"Data":{"Length":0,"Status":0,"Type":0,"Data":null}}],)j"
            R"j("Signature":{"Length":0,"Status":0,"Type":0,"Data":null}})j");
}

TEST(ChipJsonSeals, NonConstrainedSealMessage) {
  // The example seal of the VDS-NC guidelines (proof of vaccination header).
  static const char kMessage[] =
      R"j({"uvci":"U32870","pid":{"n":"Smith Bill","dob":"1990-01-02","sex":"M","i":"A1234567Z","ai":"L4567890Z"},)j"
      R"j("ve":[{"des":"XM68M6","nam":"Comirnaty","dis":"RA01.0","vd":[{"dvc":"2021-03-03","seq":1,"ctr":"AUS",)j"
      R"j("adm":"RedCross Vaccination Center","lot":"VC35679","dvn":"2021-03-24"}]}]})j";
  std::string deep(100, '[');
  deep += std::string(100, ']');
  struct Case {
    const char* message;
    bool nested;
  } cases[] = {{kMessage, true}, {"{\"a\":1} x", false}, {"", false}, {"{\"a\":1}{\"b\":2}", false},
               {deep.c_str(), false}, {"  [1, 2]  ", true}, {nullptr, false}};
  for (const Case& c : cases) {
    RFIDVisibleSealNC seal{};
    seal.Type = Str("icao.vacc");
    seal.Version = 1;
    seal.Message = Str(c.message);
    const std::string text = Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteVDSNC(&seal, o, a); });
    EXPECT_EQ(text.find("\"Message\"") != std::string::npos, c.nested) << (c.message ? c.message : "null");
    EXPECT_NE(text.find(R"j("Signature":{"Length":0,"Status":0,"Type":0,"Data":null},"Certificate":)j"), std::string::npos);
  }
  RFIDVisibleSealNC seal{};
  seal.Message = Str(kMessage);
  const std::string text = Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteVDSNC(&seal, o, a); });
  EXPECT_NE(text.find(R"j("Message":{"uvci":"U32870","pid":{"n":"Smith Bill",)j"), std::string::npos) << text;
  EXPECT_NE(text.find(R"j("seq":1,"ctr":"AUS")j"), std::string::npos);
}

}  // namespace

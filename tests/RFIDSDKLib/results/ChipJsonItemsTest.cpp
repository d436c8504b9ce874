// JSON of the chip items, EF.COM, DG1, the authentication summary, the
// biometric blocks and the other data groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "RFIDSDKLib/results/json/rfid_json.h"
#include "RFIDSDKLib/results/ChipJsonFixture.h"

using namespace chipjson;

namespace {

// --- Items and value forms ---

struct ItemCase {
  const char* name;
  std::string (*render)();
  const char* expected;
};

const ItemCase kItemCases[] = {
    {"integer item writes the low 16 bits as text",
     [] {
       RFIDIntegerData i = Int(640, 3, 1);
       return Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteIntegerItem(&i, o, a); });
     },
     R"({"Status":1,"Type":3,"Data":"640"})"},
    {"integer item keeps only 16 bits",
     [] {
       RFIDIntegerData i = Int(0x12345, 0, 1);
       return Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteIntegerItem(&i, o, a); });
     },
     R"({"Status":1,"Type":0,"Data":"9029"})"},
    {"byte item is a number",
     [] {
       RFIDIntegerData i = Int(7, 1, 1);
       return Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteByteItem(&i, o, a); });
     },
     R"({"Status":1,"Type":1,"Data":7})"},
    {"status unsigned, type widened",
     [] {
       RFIDIntegerData i = Int(0x80000003u, 0xFFFFFFFFu, 0x80000003u);
       return Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteCodeItem(&i, o, a); });
     },
     R"({"Status":2147483651,"Type":18446744073709551615,"Data":2147483651})"},
    {"text item with format",
     [] {
       RFIDStringData s = Str("20240102101010", 5, 1, "YYYYMMDDhhmmss");
       return Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteTextItem(&s, o, a, false); });
     },
     R"({"Format":"YYYYMMDDhhmmss","Status":1,"Type":5,"Data":"20240102101010"})"},
    {"text item without format and data",
     [] {
       RFIDStringData s = Str(nullptr, 2, 1);
       return Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteTextItem(&s, o, a, false); });
     },
     R"({"Status":1,"Type":2})"},
    {"text item read no further than its length",
     [] {
       RFIDStringData s = Str("ABCDEF", 2, 1);
       s.Length = 3;
       return Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteTextItem(&s, o, a, false); });
     },
     R"({"Status":1,"Type":2,"Data":"ABC"})"},
    {"text item data only",
     [] {
       RFIDStringData s = Str("X", 2, 1, "F");
       return Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteTextItem(&s, o, a, true); });
     },
     R"({"Data":"X"})"},
    {"binary item with bytes",
     [] {
       static const uint8_t bytes[] = {'f', 'o', 'o'};
       RFIDBinaryData b = Bin(bytes, 3, 4, 1);
       return Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteBinaryData(&b, o, a, false); });
     },
     R"({"Length":3,"Status":1,"Type":4,"Data":"Zm9v"})"},
    {"binary item with a pointer and no length",
     [] {
       static const uint8_t bytes[] = {1};
       RFIDBinaryData b = Bin(bytes, 0);
       return Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteBinaryData(&b, o, a, false); });
     },
     R"({"Length":0,"Status":1,"Type":0,"Data":null})"},
    {"binary item without pointer",
     [] {
       RFIDBinaryData b = Bin(nullptr, 5);
       return Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteBinaryData(&b, o, a, false); });
     },
     R"({"Length":5,"Status":1,"Type":0,"Data":null})"},
    {"binary value form",
     [] {
       static const uint8_t bytes[] = {'f', 'o'};
       RFIDBinaryData b = Bin(bytes, 2);
       return Object([&](Value& o, RFIDJsonAllocator& a) {
         Value v;
         RFIDJson_WriteBinaryData(&b, v, a, true);
         o.AddMember("V", v, a);
       });
     },
     R"({"V":"Zm8="})"},
    {"null items add nothing",
     [] {
       return Object([&](Value& o, RFIDJsonAllocator& a) {
         RFIDJson_AddByteItem(nullptr, o, "B", a);
         RFIDJson_AddIntegerItem(nullptr, o, "I", a);
       });
     },
     R"({})"},
    {"adders name the member",
     [] {
       RFIDIntegerData b = Int(9), i = Int(480);
       return Object([&](Value& o, RFIDJsonAllocator& a) {
         RFIDJson_AddByteItem(&b, o, "Gender", a);
         RFIDJson_AddIntegerItem(&i, o, "Width", a);
       });
     },
     R"({"Gender":{"Status":1,"Type":0,"Data":9},"Width":{"Status":1,"Type":0,"Data":"480"}})"},
};

class ItemForms : public ::testing::TestWithParam<ItemCase> {};

TEST_P(ItemForms, WritesTheGoldenText) { EXPECT_EQ(GetParam().render(), GetParam().expected) << GetParam().name; }

INSTANTIATE_TEST_SUITE_P(ChipJson, ItemForms, ::testing::ValuesIn(kItemCases));

TEST(ChipJsonForms, WidenedHexOidAndNotifications) {
  RFIDJsonAllocator a;
  EXPECT_EQ(RFIDJson_Widened(-1).GetUint64(), 18446744073709551615ull);
  EXPECT_EQ(RFIDJson_Widened(static_cast<int32_t>(0x80010002u)).GetUint64(), 18446744071562133506ull);
  EXPECT_EQ(RFIDJson_Widened(2147483647).GetUint64(), 2147483647ull);
  const uint8_t bytes[] = {0x00, 0xAB, 0x0F};
  EXPECT_STREQ(RFIDJson_HexText(bytes, 3, a).GetString(), "00 AB 0F");
  EXPECT_STREQ(RFIDJson_HexText(bytes, 0, a).GetString(), "");
  EXPECT_STREQ(RFIDJson_RawText(bytes, 0, a).GetString(), "");
  EXPECT_STREQ(RFIDJson_OidText("2.16.840.1.101.3.4.2.1", a).GetString(), "SHA256 (2.16.840.1.101.3.4.2.1)");
  EXPECT_STREQ(RFIDJson_OidText("1.2.3.4", a).GetString(), " (1.2.3.4)");
  EXPECT_STREQ(RFIDJson_OidText(nullptr, a).GetString(), "");
  uint64_t codes[] = {0x8B010001ull, 0xFFFFFFFFFFFFFFFFull};
  RFIDList list = List(codes);
  EXPECT_EQ(Text(RFIDJson_Notifications(&list, a)), "[2332098561,-1]");
  EXPECT_EQ(Text(RFIDJson_Notifications(nullptr, a)), "[]");
}

TEST(ChipJsonForms, Base64FollowsRfc4648) {
  const std::pair<const char*, const char*> vectors[] = {{"f", "Zg=="},     {"fo", "Zm8="},     {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  RFIDJsonAllocator a;
  for (const auto& [plain, encoded] : vectors)
    EXPECT_STREQ(RFIDJson_Base64(reinterpret_cast<const uint8_t*>(plain), static_cast<uint32_t>(std::strlen(plain)), a)
                     .GetString(),
                 encoded);
  EXPECT_TRUE(RFIDJson_Base64(reinterpret_cast<const uint8_t*>(""), 0, a).IsNull());
}

TEST(ChipJsonForms, RawTextsAreCopiedByteForByte) {
  // Not UTF-8: written as it is, the writer does not stop.
  RFIDStringData s = Str("A\xFF\xFE" "B");
  const std::string text = Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteTextItem(&s, o, a, false); });
  EXPECT_EQ(text, "{\"Status\":1,\"Type\":0,\"Data\":\"A\xFF\xFE" "B\"}");
}

TEST(ChipJsonForms, RawTextKeepsEveryByteButACountedTerminator) {
  RFIDJsonAllocator a;
  const auto raw = [&](const char* bytes, uint32_t length) {
    const Value v = RFIDJson_RawText(bytes, length, a);
    return std::string(v.GetString(), v.GetStringLength());
  };
  EXPECT_EQ(raw("0108", 4), "0108");             // as the file parsers store it
  EXPECT_EQ(raw("0108\0", 5), "0108");          // as the summary stores it
  EXPECT_EQ(raw("A\0B", 3), std::string("A\0B", 3));  // an inner zero is a byte of the text
  EXPECT_EQ(raw("\xFF\x00\xFE", 3), std::string("\xFF\x00\xFE", 3));
  EXPECT_EQ(raw(nullptr, 4), "");
  EXPECT_EQ(Text(RFIDJson_RawText("A\0B", 3, a)), R"("A\u0000B")");
}

TEST(ChipJsonForms, AddStructMemberUsesTheWriter) {
  RFIDComData com{};
  std::memcpy(com.LDSVersion, "0107", 4);
  const std::string text = Object([&](Value& o, RFIDJsonAllocator& a) {
    RFIDJson_AddStructMember(&com, o, "RFID_EF_COM", a, RFIDJson_WriteCOM);
    RFIDJson_AddStructMember(static_cast<const RFIDComData*>(nullptr), o, "None", a, RFIDJson_WriteCOM);
  });
  EXPECT_EQ(text, R"({"RFID_EF_COM":{"LDSVersion":"0107","UnicodeVersion":"","DataGroups":[]}})");
}

// --- EF.COM and DG1 ---

TEST(ChipJsonGroups, ComOfTheIcaoExample) {
  // The EF.COM example of ICAO Doc 9303-10: LDS 1.7, Unicode 4.0.0, DG1, DG2 and DG3.
  RFIDComData com{};
  std::memcpy(com.LDSVersion, "0107", 4);
  std::memcpy(com.UnicodeVersion, "040000", 6);
  com.DataGroupCount = 3;
  com.Tags[0] = 0x61;
  com.Tags[1] = 0x75;
  com.Tags[2] = 0x63;
  com.Sizes[1] = 15000;
  com.Times[2] = 7;
  EXPECT_EQ(Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteCOM(&com, o, a); }),
            R"({"LDSVersion":"0107","UnicodeVersion":"040000","DataGroups":[{"Tag":97,"Size":0,"Time":0},)"
            R"({"Tag":117,"Size":15000,"Time":0},{"Tag":99,"Size":0,"Time":7}]})");
  com.DataGroupCount = 200;  // host data: clamped to the tag array
  const std::string clamped = Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteCOM(&com, o, a); });
  EXPECT_EQ(std::count(clamped.begin(), clamped.end(), '{'), 1 + 20);
}

TEST(ChipJsonGroups, Dg1WritesEveryMember) {
  RFIDMrzData dg1{};
  dg1.Type = 1;
  dg1.DocumentID = 2;
  dg1.DocumentType = Str("P<");
  dg1.State = Str("UTO");
  dg1.Holder = Str("ERIKSSON<<ANNA<MARIA");
  dg1.CheckDigitDocumentNumber = '6';
  dg1.Nationality = Str("UTO");
  dg1.Birthday = Str("740812");
  dg1.CheckDigitBirthday = '2';
  dg1.Sex = Str("F");
  dg1.ExpiryDate = Str("120415");
  dg1.CheckDigitExpiryDate = '9';
  dg1.CheckDigitOptionalData = '<';
  dg1.CheckDigitComposite = '0';
  EXPECT_EQ(Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteDG1(&dg1, o, a); }),
            R"({"Type":1,"DocumentID":2,"DocumentType":"P<","State":"UTO","Holder":"ERIKSSON<<ANNA<MARIA",)"
            R"("DocumentNumber":"","CheckDigitDocumentNumber":54,"Nationality":"UTO","Birthday":"740812",)"
            R"("CheckDigitBirthday":50,"Sex":"F","ExpiryDate":"120415","CheckDigitExpiryDate":57,)"
            R"("OptionalData":"","CheckDigitOptionalData":60,"CheckDigitComposite":48})");
}

// --- Authentication summary ---

TEST(ChipJsonGroups, AuthenticationSummary) {
  RFIDAuthenticationInfo empty{};
  empty.SODErrorStatus = static_cast<int32_t>(0x80010002u);
  empty.SO_DigestAlgorithm = BinText("2.16.840.1.101.3.4.2.1");
  EXPECT_EQ(Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteAuthenticationInfo(&empty, o, a); }),
            R"({"SODErrorStatus":2147549186,"SODNotifications":{},"Version":0,)"
            R"("SO_DigestAlgorithm":"2.16.840.1.101.3.4.2.1","SO_ID":"","DataGroupDigests":{},"SignerInfos":{},)"
            R"("AA_KeyAlgorithm":"","AA_Status":0,"CA_Scheme":"","CA_KeyAlgorithm":"","CA_Status":0,)"
            R"("TA_Scheme":"","TA_Status":0})");

  uint32_t sodCodes[] = {5, 6};
  RFIDDataGroupDigest digests[] = {{1, 1}, {2, 0}};
  uint32_t none[1] = {0};
  static const char kNoZero[] = {'s', 'h', 'a'};
  RFIDAuthCertificate certificate{BinText("ecdsa"), BinText("CN=CSCA"), BinText("CN=DS"), BinText("2020"),
                                  BinText("2030")};
  RFIDAuthSignerInfo first{};
  first.ErrorStatus = 1;
  first.Notifications = none;  // set, with no codes
  first.Certificate = &certificate;
  first.Version = 1;
  first.DigestAlgorithm = Bin(kNoZero, 3);
  first.SignatureAlgorithm = BinText("rsa");
  RFIDAuthSignerInfo second{};
  second.DigestAlgorithm = BinText("sha1");
  second.SignatureAlgorithm = BinText("dsa");
  RFIDAuthSignerInfo* signers[] = {&first, &second};
  RFIDAuthenticationInfo info{};
  info.SODNotificationCount = 2;
  info.SODNotifications = sodCodes;
  info.DigestCount = 2;
  info.Digests = digests;
  info.SignerInfoCount = 2;
  info.SignerInfos = signers;
  info.AA_Status = 1;
  const std::string text = Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteAuthenticationInfo(&info, o, a); });
  EXPECT_NE(text.find(R"("SODNotifications":{"SODNotification":{"Value":5},"SODNotification":{"Value":6}})"),
            std::string::npos);
  EXPECT_NE(text.find(R"("DataGroupDigests":{"DataGroupDigest":{"DigestCheckResult":1,"DataGroup":1},)"
                      R"("DataGroupDigest":{"DigestCheckResult":0,"DataGroup":2}})"),
            std::string::npos);
  EXPECT_NE(text.find(R"("SignerInfos":{"SignerInfo":{"ErrorStatus":1,"Notifications":{},"Certificate":{)"
                      R"("SignatureAlgorithm":"ecdsa","Issuer":"CN=CSCA","Subject":"CN=DS","ValidFrom":"2020",)"
                      R"("ValidTo":"2030"},"Version":1,"DigestAlgorithm":"sha","SignatureAlgorithm":"rsa"},)"
                      R"("SignerInfo":{"ErrorStatus":0,"Version":0,"DigestAlgorithm":"sha1","SignatureAlgorithm":"dsa"}})"),
            std::string::npos)
      << text;
}

// --- Biometrics ---

RFIDFacialRecord Facial(uint32_t gender, uint32_t width) {
  RFIDFacialRecord r{};
  RFIDFacialRecord_Init(&r);
  r.Gender = Int(gender);
  r.Width = Int(width);
  return r;
}

TEST(ChipJsonBiometrics, FaceBlockTable) {
  RFIDFacialRecord records[3] = {Facial(1, 480), Facial(2, 481), Facial(3, 482)};
  struct Case {
    uint16_t count;
    bool hasList;
    int facialRecords;
  } cases[] = {{3, true, 4}, {1, false, 1}, {0, false, 0}};
  for (const Case& c : cases) {
    RFIDFacialBDB bdb{};
    bdb.RecordCount = c.count;
    bdb.Records = c.count != 0 ? records : nullptr;
    const std::string text = Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteFaceBDB(&bdb, o, a); });
    EXPECT_EQ(text.find("FacialBDBList") != std::string::npos, c.hasList) << text;
    size_t n = 0;
    for (size_t at = text.find("\"FacialRecord\""); at != std::string::npos; at = text.find("\"FacialRecord\"", at + 1))
      ++n;
    EXPECT_EQ(n, static_cast<size_t>(c.facialRecords));
    if (c.count == 0) {
      EXPECT_EQ(text, R"({"FacialBDB":{}})");
    }
    if (c.count == 3) {
      // "FacialBDB" holds the last record; the list all three in order.
      EXPECT_EQ(text.find(R"("FacialBDB":{"FacialRecord":{"FacialInfo":{"Gender":{"Status":1,"Type":0,"Data":3})"), 1u);
      const size_t a = text.find(R"("Data":"480")"), b = text.find(R"("Data":"481")"),
                   last = text.rfind(R"("Data":"482")");
      EXPECT_TRUE(a < b && b < last);
    }
  }
}

TEST(ChipJsonBiometrics, FacialRecordMembers) {
  RFIDFeaturePoint point{};
  RFIDFeaturePoint_Init(&point);
  point.Type = Int(1);
  point.Point = Int(0x11);
  point.X = Int(100);
  point.Y = Int(200);
  RFIDFacialRecord r = Facial(1, 480);
  r.FeaturePointCount = 1;
  r.FeaturePoints = &point;
  static const uint8_t image[] = {1};
  r.ImageData = const_cast<uint8_t*>(image);
  r.ImageLength = 0;
  const std::string text = Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteFacialRecord(&r, o, a); });
  EXPECT_NE(text.find(R"("FeaturePoints":[{"Type":{"Status":1,"Type":0,"Data":1},"Point":{"Status":1,"Type":0,"Data":17},)"
                      R"("X":{"Status":1,"Type":0,"Data":"100"},"Y":{"Status":1,"Type":0,"Data":"200"}}])"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("Width":{"Status":1,"Type":0,"Data":"480"})"), std::string::npos);
  EXPECT_NE(text.find(R"("FeatureMask":{"Status":1,"Type":0,"Data":0})"), std::string::npos);
  EXPECT_NE(text.find(R"("Quality":{"Status":1,"Type":0,"Data":"0"},"Length":0,"Data":{}}}})"), std::string::npos)
      << text;
}

TEST(ChipJsonBiometrics, TemplateBlockByFormat) {
  RFIDIrisBDB_v2 iris{};
  RFIDIrisImage_v2 rep{};
  iris.Representations = &rep;  // count 0: an empty array
  struct Case {
    uint32_t format;
    const char* member;
  } cases[] = {{4096, "\"IrisBDB_v2\":{\"CertFlag\""}, {2, nullptr}};
  for (const Case& c : cases) {
    RFIDBiometricTemplate t{};
    t.BDBType = Int(0x7F2E);  // the header element: not the block's format
    t.BDB.Type = c.format;
    t.ParsedBDB = &iris;
    const std::string text =
        Array([&](Value& array, RFIDJsonAllocator& a) { RFIDJson_WriteBiometricTemplate(&t, array, a); });
    EXPECT_NE(text.find(R"("BDBVersion":{"Length":0,"Status":0,"Type":0,"Data":null})"), std::string::npos);
    if (c.member != nullptr) {
      EXPECT_NE(text.find(c.member), std::string::npos);
      EXPECT_NE(text.find(R"("IrisRepresentations":[])"), std::string::npos);
    } else {
      EXPECT_EQ(text.find("BDB\":{"), std::string::npos) << text;
      EXPECT_TRUE(text.size() > 2 && text.compare(text.size() - 3, 3, "}}]") == 0) << text;
    }
  }
}

TEST(ChipJsonBiometrics, GroupWithoutTemplatesAndWithNullEntries) {
  RFIDDataGroupList group{};
  group.Type = 0x75;
  EXPECT_EQ(Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteBiometricGroup(&group, o, a); }),
            R"({"Type":117,"BiometricTemplates":[]})");
  RFIDBiometricTemplate t{};
  void* items[] = {nullptr, &t};
  group.ItemCount = 2;
  group.Items = items;
  const std::string text = Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteBiometricGroup(&group, o, a); });
  EXPECT_EQ(text.find("\"BiometricTemplates\":[{\"Security\""), text.find("\"BiometricTemplates\""));
  EXPECT_EQ(text.find("},{\"Security\""), std::string::npos);  // one template only
}

TEST(ChipJsonBiometrics, FingerBlocks) {
  uint32_t lengths[] = {3, 0, 5};
  static const uint8_t view[] = {'a', 'b', 'c'};
  uint8_t* views[] = {const_cast<uint8_t*>(view), const_cast<uint8_t*>(view), nullptr};
  RFIDFingerRecord records[2] = {};
  records[0].ViewCount = 3;
  records[0].ViewLengths = lengths;
  records[0].ViewData = views;
  RFIDFingerBDB bdb{};
  bdb.RecordCount = 2;
  bdb.Records = records;
  const std::string text = Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteFingerBDB(&bdb, o, a); });
  EXPECT_NE(text.find(R"("Views":{"ViewData":{"Length":3,"Data":"YWJj"},"ViewData":{"Length":0}})"),
            std::string::npos)
      << text;
  size_t n = 0;
  for (size_t at = text.find("\"FingerRecord\""); at != std::string::npos; at = text.find("\"FingerRecord\"", at + 1)) ++n;
  EXPECT_EQ(n, 2u);
}

TEST(ChipJsonBiometrics, MinutiaeAndExtendedData) {
  RFIDCoreItem cores[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
  RFIDDeltaItem deltas[1] = {{7, 8, 9, 10, 11, 0}};
  RFIDCoreAndDeltaData coreDelta{};
  coreDelta.CoreInfo = 1;
  coreDelta.CoreCount = 2;
  coreDelta.Cores = cores;
  coreDelta.DeltaInfo = -1;
  coreDelta.DeltaCount = 1;
  coreDelta.Deltas = deltas;
  static const uint8_t raw[] = {0xFF};
  RFIDBinaryData other = Bin(raw, 1, 4);
  RFIDRidgeCountItem ridges[1] = {{1, 2, 3}};
  RFIDRidgeCountData ridge{2, 1, ridges};
  RFIDZonalQualityData zonal{};
  zonal.CellWidth = 4;
  zonal.Length = 0;
  zonal.Data = const_cast<uint8_t*>(raw);
  RFIDMinutiaeExtData ext[4] = {};
  ext[0].DataType = 2;
  ext[0].Block = &coreDelta;
  ext[1].DataType = 4;
  ext[1].Block = &other;
  ext[2].DataType = 1;
  ext[2].Block = &ridge;
  ext[3].DataType = 3;
  ext[3].Block = &zonal;
  RFIDMinutia minutiae[1] = {{1, 10, 20, 30, -1}};
  RFIDFingerMinutiaeRecord view{};
  view.FingerPosition = 2;
  view.MinutiaCount = 1;
  view.Minutiae = minutiae;
  view.ExtDataCount = 4;
  view.ExtData = ext;
  RFIDFingerMinutiaeBDB bdb{};
  bdb.ViewCount = 1;
  bdb.Views = &view;
  const std::string text = Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteFingerMinutiaeBDB(&bdb, o, a); });
  EXPECT_NE(text.find(R"("Minutiae":{"Minutia":{"Type":1,"XPos":10,"YPos":20,"Angle":30,"Quality":18446744073709551615}})"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"({"DataType":2,"CoreAndDeltaData":{"CoreAngleIsSpecified":1,"DeltaAngleIsSpecified":)"
                      R"(18446744073709551615,"CoreData":{"CoreDataItem":{"X":1,"Y":2,"Angle":3},"CoreDataItem":)"
                      R"({"X":4,"Y":5,"Angle":6}},"DeltaData":{"DeltaDataItem":{"X":7,"Y":8,"Angle1":9,"Angle2":10,)"
                      R"("Angle3":11}}}})"),
            std::string::npos);
  EXPECT_NE(text.find(R"({"DataType":4,"Data":{"Length":1,"Status":1,"Type":4,"Data":"/w=="}})"), std::string::npos);
  EXPECT_NE(text.find(R"({"DataType":1,"MinutiaeRidgeCountData":{"ExtractionMethod":2,"RidgeCountData":)"
                      R"({"RidgeCountDataItem":{"MinutiaeIndex1":1,"MinutiaeIndex2":2,"Count":3}}}})"),
            std::string::npos);
  EXPECT_NE(text.find(R"("ZonalQualityData":{"CellWidth":4,"CellHeight":0,"CellInfoBitDepth":0,)"
                      R"("CellQualityData":{"Length":0}})"),
            std::string::npos);
}

TEST(ChipJsonBiometrics, IrisBlockAndDuid) {
  RFIDIrisImage images[1] = {};
  images[0].ImageNumber = Int(1);
  RFIDEyeRecord eye{};
  eye.BiometricSubtype = Int(1);
  eye.ImageCount = 1;
  eye.Images = images;
  RFIDIrisBDB bdb{};
  bdb.IrisDiameter = Int(200);
  bdb.ImageFormat = Int(14);
  for (int i = 0; i < 16; ++i) bdb.DeviceUniqueID[i] = static_cast<uint8_t>(i);
  bdb.EyeRecordCount = 1;
  bdb.EyeRecords = &eye;
  const std::string text = Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteIrisBDB(&bdb, o, a); });
  EXPECT_NE(text.find(R"("IrisDiameter":{"Status":1,"Type":0,"Data":"200"},"ImageFormat":{"Status":1,"Type":0,"Data":"14"})"),
            std::string::npos);
  EXPECT_NE(text.find(R"("DUID":"AAECAwQFBgcICQoLDA0ODw==")"), std::string::npos);  // 24 characters
  EXPECT_NE(text.find(R"("EyeRecord":{"BiometricSubtype":{"Status":1,"Type":0,"Data":1},"IrisImage":{)"),
            std::string::npos);
}

TEST(ChipJsonBiometrics, IrisSecondFormAndDateTime) {
  RFIDQualityBlock quality[1] = {{90, 0, 0x0101, 0x0202}};
  RFIDIrisImage_v2 rep{};
  RFIDIrisImage_v2_Init(&rep);
  rep.CaptureDateTime.Status = 0xFFFFFFFFu;
  rep.CaptureDateTime.Year = 2024;
  rep.CaptureDateTime.Month = 2;
  rep.ImageWidth = Int(640);
  rep.EyeType = Int(1);
  rep.QualityBlockCount = 1;
  rep.QualityBlocks = quality;
  static const uint8_t bytes[] = {1};
  rep.ImageData = const_cast<uint8_t*>(bytes);
  RFIDIrisBDB_v2 bdb{};
  bdb.RepresentationCount = 1;
  bdb.Representations = &rep;
  const std::string text = Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteIrisBDBv2(&bdb, o, a); });
  EXPECT_NE(text.find(R"("IrisRepresentations":[{"IrisImage_v2":{"CaptureDateTime":{"Status":-1,"Type":0,)"
                      R"("Year":2024,"Month":2,"Day":0,"Hour":0,"Minutes":0,"Seconds":0,"Milliseconds":0},)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("EyeType":{"Status":1,"Type":0,"Data":1})"), std::string::npos);
  EXPECT_NE(text.find(R"("ImageWidth":{"Status":1,"Type":0,"Data":"640"})"), std::string::npos);
  EXPECT_NE(text.find(R"("Quality":[{"QualityBlock":{"QualityScore":90,"AlgorithmVendorID":257,"AlgorithmID":514}}],)"
                      R"("Data":{"Length":0}}}]})"),
            std::string::npos)
      << text;
}

// --- Other groups ---

TEST(ChipJsonGroups, ImageAndContentsGroups) {
  static const uint8_t bytes[] = {'a'};
  RFIDBinaryData first = Bin(bytes, 1), third = Bin(nullptr, 0);
  void* items[] = {&first, nullptr, &third};
  RFIDDataGroupList group{};
  group.Type = 0x65;
  group.ItemCount = 3;
  group.Items = items;
  EXPECT_EQ(Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteImageGroup(&group, o, a); }),
            R"({"Type":101,"Images":{"ImageRecord":{"Length":1,"Status":1,"Type":0,"Data":"YQ=="},)"
            R"("ImageRecord":null,"ImageRecord":{"Length":0,"Status":1,"Type":0,"Data":null}}})");
  group.Items = nullptr;
  EXPECT_EQ(Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteImageGroup(&group, o, a); }),
            R"({"Type":101,"Images":{}})");
  EXPECT_EQ(Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteContentsGroup(&group, o, a); }),
            R"({"Type":101})");
  group.Items = items;
  group.ItemCount = 1;
  EXPECT_EQ(Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteContentsGroup(&group, o, a); }),
            R"({"Type":101,"Contents":{"Record":{"Length":1,"Status":1,"Type":0,"Data":"YQ=="}}})");
}

TEST(ChipJsonGroups, PersonalAndDocumentDetails) {
  RFIDPersonalDetails dg11{};
  dg11.Type = 0x6B;
  const std::string none = Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteDG11(&dg11, o, a); });
  EXPECT_EQ(none.find("AdditionalNames"), std::string::npos);
  EXPECT_NE(none.find(R"("ProofOfCitizenship":{"Length":0,"Status":0,"Type":0,"Data":null})"), std::string::npos);
  dg11.AdditionalNameCount = 2;
  dg11.AdditionalNames[0] = Str("ANNA");
  dg11.AdditionalNames[1] = Str("MARIA");
  const std::string two = Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteDG11(&dg11, o, a); });
  EXPECT_NE(two.find(R"("AdditionalNames":{"Name":{"Status":1,"Type":0,"Data":"ANNA"},)"
                     R"("Name":{"Status":1,"Type":0,"Data":"MARIA"}}})"),
            std::string::npos);
  dg11.AdditionalNameCount = 255;  // host data: at most the sixteen names of the record
  EXPECT_FALSE(Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteDG11(&dg11, o, a); }).empty());

  RFIDDocumentDetails dg12{};
  dg12.Tax = Str("10 EUR");
  dg12.PersonCount = 1;
  dg12.Persons[0] = Str("CHILD");
  const std::string doc = Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteDG12(&dg12, o, a); });
  EXPECT_NE(doc.find(R"("Tax":{"Status":1,"Type":0,"Data":"10 EUR"})"), std::string::npos);
  EXPECT_NE(doc.find(R"("Persons":{"Name":{"Status":1,"Type":0,"Data":"CHILD"}}})"), std::string::npos);
}

TEST(ChipJsonGroups, EidGroupsTable) {
  RFIDPlaceData place{};
  place.Type = 0x69;
  place.FreetextPlace = Str("BERLIN");
  place.Street = Str("X");
  struct Case {
    int32_t kind;
    const char* expected;
  } cases[] = {
      {1, R"({"Type":105,"FreetextPlace":{"Status":1,"Type":0,"Data":"BERLIN"}})"},
      {2, R"({"Type":105,"NoPlaceInfo":{"Status":0,"Type":0}})"},
      {7, R"({"Type":105})"},
  };
  for (const Case& c : cases) {
    place.PlaceKind = c.kind;
    EXPECT_EQ(Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WritePlaceGroup(&place, o, a); }), c.expected);
  }
  place.PlaceKind = 0;
  EXPECT_NE(Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WritePlaceGroup(&place, o, a); })
                .find(R"("Street":{"Status":1,"Type":0,"Data":"X"},"City":)"),
            std::string::npos);

  RFIDResidencePermitData permit{};
  permit.Type = 0x73;
  permit.Kind = 1;
  EXPECT_EQ(Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteCompressibleTextGroup(&permit, o, a); }),
            R"({"Type":115,"Compressed":{"Length":0,"Status":0,"Type":0,"Data":null}})");

  RFIDOptionalDataItem item{Str("1.2.3"), Bin(nullptr, 0)};
  void* items[] = {nullptr, &item};
  RFIDDataGroupList optional{};
  optional.ItemCount = 2;
  optional.Items = items;
  EXPECT_EQ(Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteOptionalDataGroup(&optional, o, a); }),
            R"({"Type":0,"DataArray":{"OptionalDataItem":{"TypeID":{"Status":1,"Type":0,"Data":"1.2.3"},)"
            R"("Data":{"Length":0,"Status":1,"Type":0,"Data":null}}}})");

  RFIDDataGroupText text{};
  text.Type = 0x61;
  text.Contents = Str("D");
  EXPECT_EQ(Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteTextGroup(&text, o, a); }),
            R"({"Type":97,"Contents":{"Status":1,"Type":0,"Data":"D"}})");

  RFIDPersonToNotify person{Str("20200101"), Str("N"), Str("P"), Str("A")};
  const std::string one =
      R"("PersonItem":{"RecordDate":{"Status":1,"Type":0,"Data":"20200101"},"Name":{"Status":1,"Type":0,"Data":"N"},)"
      R"("Phone":{"Status":1,"Type":0,"Data":"P"},"Address":{"Status":1,"Type":0,"Data":"A"}})";
  EXPECT_EQ(Object([&](Value& o, RFIDJsonAllocator& a) {
              RFIDJson_WritePersonItem(&person, o, a);
              RFIDJson_WritePersonItem(&person, o, a);
            }),
            "{" + one + "," + one + "}");
}

TEST(ChipJsonGroups, DrivingLicenceGroups) {
  RFIDeDLDemographicData dg1{};
  dg1.Type = 0x61;
  dg1.Surname = Str("SMITH");
  dg1.PlaceOfBirth = Str("LONDON");
  RFIDBinaryData* records[1] = {nullptr};
  dg1.VRCRecords = records;
  dg1.VRCCount = 0;
  const std::string text = Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteDLDG1(&dg1, o, a); });
  EXPECT_EQ(text, R"({"Type":97,"TypeApprovalNumber":"","Surname":"SMITH","GivenNames":"","DateOfBirth":"",)"
                  R"("PlaceOfBirth":"LONDON","Nationality":"","Gender":"","IssuingCountry":"","DateOfIssue":"",)"
                  R"("DateOfExpiry":"","IssuingAuthority":"","AdminNumber":"","DocumentNumber":"","Address":"",)"
                  R"("VRCContents":{}})");
  RFIDeDLIssuerData dg3{};
  dg3.ISO_ID_Number = Str("123");
  EXPECT_EQ(Object([&](Value& o, RFIDJsonAllocator& a) { RFIDJson_WriteDLDG3(&dg3, o, a); }),
            R"({"Type":0,"AdministrativeNumber":"","DocumentDiscriminator":"","DataDiscriminator":"",)"
            R"("ISO_ID_Number":"123"})");
}

}  // namespace

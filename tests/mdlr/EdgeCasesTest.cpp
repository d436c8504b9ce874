// Edge cases of the reader, one table per stage: session messages, DER
// signatures, the response records and their JSON, the issuer checks and
// the result fields.
#include <stdexcept>

#include "ResponseBuilder.h"
#include "mdlr/MdlAuthentication.h"
#include "mdlr/MdlResponse.h"
#include "mdlr/MdlResults.h"
#include "procmgr/chip_status.h"
#include "RFIDSDKLib/rfid_records.h"

using namespace mdl_test;
using namespace mdlr;
using codeconvertor::CborItem;
using EncryptionLib::CurveType;

namespace {

// The text of the error a call raises, or "" when it returns.
std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

DeviceResponse Read(const ResponseBuilder& builder) { return DeviceResponse::fromBytes(builder.Build()); }

void MarkVerified(Document& document) {
  for (auto& [space, items] : document.issuerSigned.nameSpaces)
    for (IssuerSignedItem& item : items) item.verified = true;
  document.issuerSigned.issuerAuth.signatureVerified = true;
  document.issuerSigned.issuerAuth.mso.docTypeVerified = true;
  document.issuerSigned.issuerAuth.mso.validityInfo.verified = true;
  document.deviceSigned.verified = true;
}

// --- Session -------------------------------------------------------------

TEST(MdlSessionEdges, TranscriptAndReaderKeyEncoding) {
  const Bytes engagement = FromHex("a10063312e30");
  const Bytes readerKey = FromHex("a40102200121582001");
  EXPECT_EQ(Hex(composeSessionTranscript(engagement, readerKey, {})),
            "83d81846a10063312e30d81849a40102200121582001f6");
  EXPECT_EQ(Hex(composeSessionTranscript(engagement, readerKey, FromHex("8240f6"))),
            "83d81846a10063312e30d81849a401022001215820018240f6");
  const std::string x32(43, 'A'), y32 = "_" + std::string(42, 'A');
  const Bytes p256 = eReaderPubKeyToCBOR({{"1", 2}, {"-1", 1}, {"-2", x32}, {"-3", y32}});
  EXPECT_EQ(Hex(Slice(p256, 0, 8)), "a401022001215820");
  EXPECT_EQ(Hex(Slice(p256, 40, 3)), "225820");
  EXPECT_EQ(p256.size(), 8u + 32 + 3 + 32);
  const Bytes brainpool = eReaderPubKeyToCBOR({{"1", 2}, {"-1", 256}, {"-2", x32}, {"-3", y32}});
  EXPECT_EQ(Hex(Slice(brainpool, 0, 7)), "a4010220190100");
}

TEST(MdlSessionEdges, DigestNamesAndRequests) {
  EXPECT_EQ(computeDigestByName("SHA-256", {}).size(), 32u);
  EXPECT_EQ(computeDigestByName("SHA-512", {}).size(), 64u);
  EXPECT_EQ(ErrorOf([] { computeDigestByName("SHA-1", {}); }), "invalid unordered_map<K, T> key");
  EXPECT_THROW(computeDigestByName("sha-256", {}), std::out_of_range);
  EXPECT_EQ(ErrorOf([] { docRequestsToCBOR(nlohmann::json::object(), {}); }), "Not an array");
  // Object members go out in ascending key order whatever the input order.
  const Bytes request = docRequestsToCBOR(nlohmann::json::parse(R"([{"z": 1, "a": true}])"), FromHex("f6"));
  const CborItem decoded = CborItem::DecodeOrThrow(request.data(), request.size());
  const std::string items = decoded.get("docRequests").at(0).get("itemsRequest").asBytes();
  EXPECT_EQ(Hex(items), "a26161f5617a01");
  EXPECT_EQ(Hex(sessionEstablishmentToCBOR(FromHex("01"), FromHex("a0"))),
            "a26464617461410" "16a655265616465724b6579d81841a0");
}

class MdlSessionAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    setReaderKeySourceForTesting(
        [](CurveType curve) { return KeyPairFromScalar(curve, AnnexD("EPHEMERAL_READER_KEY_D")); });
  }
  void TearDown() override { setReaderKeySourceForTesting(nullptr); }
};

TEST_F(MdlSessionAnswers, AnswersThatFail) {
  auto session = [] { return MdlReaderSession::create(AnnexD("E_DEVICE_KEY_BYTES"), FromHex("a0"), {}); };
  // A valid tag over nothing: an empty DeviceResponse, which is no CBOR.
  MdlReaderSession first = session();
  const EncryptionLib::AesGcmCipherText empty =
      EncryptionLib::AesGcmEncrypt({}, {}, first.skDevice(), FromHex("000000000000000100000001"));
  const Bytes onlyTag = CborWriter().map(1).text("data").bytes(Bytes(empty.Tag.begin(), empty.Tag.end())).vec();
  const Bytes opened = first.decryptSessionData(onlyTag);
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(ErrorOf([&] { DeviceResponse::fromBytes(opened); }), "Cannot decode CBOR");

  const std::pair<const char*, Bytes> cases[] = {
      {"Key not found", CborWriter().map(1).text("status").uint(20).vec()},
      {"Cannot decode CBOR", FromHex("a16464617461")},
      {"SessionData: data shorter than the tag", CborWriter().map(1).text("data").bytes(Bytes(15, 1)).vec()},
      {"Not a byte string", CborWriter().map(1).text("data").text("x").vec()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    MdlReaderSession s = session();
    EXPECT_EQ(ErrorOf([&] { s.decryptSessionData(c.second); }), c.first);
    EXPECT_EQ(s.deviceCounter(), 1u);
  }
  // A tag that does not verify.
  MdlReaderSession s = session();
  Bytes tampered = onlyTag;
  tampered.back() ^= 1;
  EXPECT_THROW(s.decryptSessionData(tampered), std::runtime_error);
  // Keys that are no EC2 key on a supported curve.
  const Bytes okp = CborWriter().map(3).uint(1).uint(1).integer(-1).uint(6).integer(-2).bytes(Bytes(32, 9)).vec();
  EXPECT_THROW(MdlReaderSession::create(okp, FromHex("a0"), {}), std::exception);
  EXPECT_THROW(MdlReaderSession::create(FromHex("a0"), FromHex("a0"), {}), std::exception);
}

// --- Signatures ----------------------------------------------------------

TEST(MdlSignatureEdges, RawSignatureToMinimalDer) {
  const std::string high(64, 'f'), low = "7f" + std::string(62, '1');
  struct Case {
    std::string raw;
    size_t fieldSize;
    std::string der;
  } cases[] = {
      {"8001", 1, "3007020200800201" "01"},
      {"0000", 1, "3006020100020100"},
      {"007f00ff", 2, "300702017f020200ff"},
      {"0000800000000001", 4, "300802030080000201" "01"},
      {low + low, 32, "3044" "0220" + low + "0220" + low},
      {high + high, 32, "3046" "022100" + high + "022100" + high},
      // Any other length than twice the field size is refused.
      {low + low + "ab", 32, ""},
      {"00" + low + "00" + low, 32, ""},
      {low + low.substr(2), 32, ""},
      {low + low, 48, ""},
      {"", 32, ""},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw + " " + std::to_string(c.fieldSize));
    EXPECT_EQ(Hex(rawSignatureToDer(FromHex(c.raw), c.fieldSize)), c.der);
  }
  // P-521 halves of 66 bytes: the sequence takes the long length form.
  const Bytes p521 = rawSignatureToDer(Bytes(132, 0x80), 66);
  EXPECT_EQ(Hex(Slice(p521, 0, 6)), "30818a0243" "00");
  EXPECT_EQ(p521.size(), 3u + 2 * (2 + 67));
}

TEST(MdlSignatureEdges, ReaderAuthAndStructures) {
  CborWriter writer;
  writer.map(1);
  addReaderAuth(writer, FromHex("a0"), FromHex("f6"));
  EXPECT_EQ(Hex(writer.str()), "a16a72656164657241757468" "8443a10126a118214" "0f640");
  EXPECT_TRUE(signData({1, 2}).empty());
  EXPECT_TRUE(createx5chain().empty());
  EXPECT_EQ(Hex(composeReaderAuthentication(FromHex("a0"), FromHex("f6"))),
            "83745265616465724175746865" "6e7469636174696f6ef6d81841a0");
  EXPECT_EQ(Hex(composeSignatureStructure(FromHex("a10126"), FromHex("01"))),
            "846a5369676e61747572653143a10126404101");
  EXPECT_EQ(Hex(composeMacStructure(5, FromHex("02"))), "84644d414330" "43a10105404102");
  EXPECT_EQ(Hex(composeDeviceAuthentication(FromHex("f6"), "d", FromHex("d81841a0"))),
            "84744465766963654175746865" "6e7469636174696f6ef66164d81841a0");
}

// A chip module that answers the signature check with a set result and
// notifications.
class FakeChipModule : public moduleprocessgl::IProcessFunction {
 public:
  FakeChipModule() : IProcessFunction({12525}) {}
  int process(int, const TResultContainerList* input, const char*, TResultContainerList** output, char**) override {
    if (input == nullptr) return 0;
    list.Count = static_cast<uint32_t>(codes.size());
    list.Items = codes.data();
    answer.Notifications = &list;
    *output = reinterpret_cast<TResultContainerList*>(&answer);
    return result;
  }
  int result = 1;
  std::vector<uint64_t> codes;
  RFIDList list{};
  RFIDSignatureCheckResult answer{};
};

TEST(MdlSignatureEdges, ChipModuleAnswers) {
  const Bytes der = rawSignatureToDer(Bytes(64, 1), 32);
  // Nobody answers command 12525: the orchestrator's 1 is no verified
  // signature.
  EXPECT_FALSE(verifySignature(der, {1}, {0x30}, "ES256"));
  auto& orchestrator = ChipModule::orchestrator();
  const auto id = orchestrator.RegisterModule<FakeChipModule>();
  auto fake = orchestrator.GetTypedModule<FakeChipModule>().lock();
  struct Case {
    int result;
    std::vector<uint64_t> codes;
    std::vector<uint32_t> sensitive;
    bool verified;
  } cases[] = {
      {1, {}, {}, true},
      {1, {1, 0x12345}, {}, true},
      // Trust findings count whatever the list holds: an untrusted root, no
      // anchor found, a revoked signer, a signer its issuer did not sign, a
      // message digest that does not cover the content.
      {1, {0x90000116}, {}, false},
      {1, {0x90000117}, {}, false},
      {1, {0x90000118}, {}, false},
      {1, {0x90000119}, {}, false},
      {1, {0x9000010E}, {}, false},
      {1, {0x90000115}, {}, true},   // listed codes only count when configured
      {1, {0x90000115}, {0x90000115}, false},
      {1, {0x80000001}, {}, false},
      {static_cast<int>(0xFFFFFFFFu), {}, {}, false},
  };
  for (const Case& c : cases) {
    fake->result = c.result;
    fake->codes = c.codes;
    ChipStatusSensitiveCodes() = c.sensitive;
    EXPECT_EQ(verifySignature(der, {1}, {0x30}, "ES256"), c.verified) << c.result << " " << c.codes.size();
  }
  ChipStatusSensitiveCodes().clear();
  fake.reset();
  orchestrator.Unregister(id);
}

// --- Response records ----------------------------------------------------

TEST(MdlResponseEdges, ReadingFailures) {
  std::vector<std::pair<std::string, ResponseBuilder>> cases;
  auto add = [&cases](const char* error, const std::function<void(ResponseBuilder&)>& change) {
    ResponseBuilder builder;
    change(builder);
    cases.emplace_back(error, builder);
  };
  add("Cannot convert to map", [](ResponseBuilder& r) { r.documentErrors = [](CborWriter& w) { w.array(1).uint(10); }; });
  add("Cannot convert to map", [](ResponseBuilder& r) { r.documentErrors = [](CborWriter& w) { w.uint(10); }; });
  add("Cannot decode CBOR", [](ResponseBuilder& r) { r.protectedHeader = {}; });
  add("Key not found", [](ResponseBuilder& r) { r.protectedHeader = FromHex("a0"); });
  add("deviceSignature is not supported yet!",
      [](ResponseBuilder& r) { r.deviceAuth = [](CborWriter& w) { w.map(1).text("deviceSignature").array(0); }; });
  add("Not a byte string", [](ResponseBuilder& r) {
    r.x5chain = [](CborWriter& w) { w.array(1).bytes(AnnexD("DS_CERT")); };
  });
  add("Not an array", [](ResponseBuilder& r) {
    r.nameSpaces = {{{"org.iso.18013.5.1", {{0, "driving_privileges", TextValue("A")}}}}};
  });
  add("Not an array", [](ResponseBuilder& r) {
    r.nameSpaces = {{{"org.iso.18013.5.1",
                      {{0, "driving_privileges",
                        [](CborWriter& w) { w.array(1).map(2).text("vehicle_category_code").text("A").text("codes").uint(1); }}}}}};
  });
  add("Not a byte string", [](ResponseBuilder& r) {
    r.nameSpaces = {{{"org.iso.18013.5.1", {{0, "portrait", TextValue("not bytes")}}}}};
  });
  add("Not an integer", [](ResponseBuilder& r) {
    r.nameSpaces = {{{"org.iso.18013.5.1", {{0, "height", TextValue("170")}}}}};
  });
  add("Not an object", [](ResponseBuilder& r) {
    r.deviceAuth = [](CborWriter& w) { w.array(0); };
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(ErrorOf([&] { Read(c.second); }), c.first);
  }
  // "documents" that is no array.
  const Bytes notArray = CborWriter().map(3).text("version").text("1.0").text("documents").map(0).text("status").uint(0).vec();
  EXPECT_EQ(ErrorOf([&] { DeviceResponse::fromBytes(notArray); }), "Not an array");
  EXPECT_EQ(ErrorOf([] { DeviceResponse::fromBytes(FromHex("a0")); }), "Key not found");
}

// Hostile bytes: the decoding error, no record and no container.
TEST(MdlResponseEdges, HostileBytes) {
  const Bytes good = AnnexD("DEVICE_RESPONSE");
  Bytes deep(1025, 0x81);
  deep.push_back(0x00);
  Bytes longString = CborWriter().map(1).text("version").vec();
  longString.insert(longString.end(), {0x5A, 0x00, 0x10, 0x00, 0x00, 0x01, 0x02});
  const std::pair<const char*, Bytes> cases[] = {
      {"truncated", Slice(good, 0, good.size() - 1)},
      {"half", Slice(good, 0, good.size() / 2)},
      {"nesting 1025", deep},
      {"a byte string longer than its input", longString},
      {"empty", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    common::container::RclHolder holder;
    EXPECT_EQ(ErrorOf([&] {
                const DeviceResponse response = DeviceResponse::fromBytes(c.second);
                populateMdlResults(response, holder);
              }),
              "Cannot decode CBOR");
    EXPECT_EQ(holder.list().Count, 0u);
  }
}

TEST(MdlResponseEdges, JsonOfOptionalParts) {
  // No documents: an empty list, no "documents" key, not verified.
  ResponseBuilder none;
  none.withDocuments = false;
  DeviceResponse empty = Read(none);
  EXPECT_TRUE(empty.documents.empty());
  verifyDeviceResponse(empty, FromHex("f6"), EncryptionLib::EncryptionKey<1>(AnnexD("STATIC_DEVICE_KEY_D"), CurveType::prime256v1));
  EXPECT_FALSE(empty.verified);
  EXPECT_EQ(nlohmann::json(empty).dump(), R"({"status":0,"verified":false,"version":"1.0"})");

  ResponseBuilder plain;
  plain.keyAuthorizations = [](CborWriter& w) { w.map(0); };
  plain.nameSpaces = {{{"org.iso.18013.5.1",
                        {{0, "driving_privileges",
                          [](CborWriter& w) {
                            w.array(1).map(2).text("vehicle_category_code").text("B").text("codes").array(1).map(2);
                            w.text("code").text("78").text("sign").text("");
                          }},
                         {1, "birth_date", DateValue("1965-05-01")}}},
                       {"org.example.other", {{0, "family_name", TextValue("X")}}},
                       {"org.example.unknown", {{5, "hobby", TextValue("chess")}}}}};
  plain.deviceNameSpaces = CborWriter().map(1).text("org.example.none").map(1).text("hobby").text("x").vec();
  plain.documentErrorsOfDocument = [](CborWriter& w) { w.map(1).text("org.iso.18013.5.1").map(1).text("weight").integer(-1); };
  plain.documentErrors = [](CborWriter& w) { w.map(1).text("org.example.doc").uint(10); };
  const DeviceResponse response = Read(plain);
  const nlohmann::json json = response;
  EXPECT_EQ(json.at("documentErrors").dump(), R"({"org.example.doc":10})");
  // The devices' own form: an array of one-entry maps.
  ResponseBuilder listed = plain;
  listed.documentErrors = [](CborWriter& w) {
    w.array(2).map(1).text("org.example.doc").uint(10).map(1).text("org.example.other").uint(11);
  };
  EXPECT_EQ(nlohmann::json(Read(listed)).at("documentErrors").dump(), R"({"org.example.doc":10,"org.example.other":11})");
  const nlohmann::json& document = json.at("documents").at(0);
  EXPECT_EQ(document.at("errors").dump(), R"({"org.iso.18013.5.1":{"weight":-1}})");
  const nlohmann::json& spaces = document.at("issuerSigned").at("nameSpaces");
  EXPECT_EQ(spaces.at("org.example.unknown").dump(), "[]") << "the unknown element is left out";
  EXPECT_EQ(spaces.at("org.iso.18013.5.1").at(0).at("elementValue").dump(), R"([{"codes":[{"code":"78"}],"vehicle_category_code":"B"}])");
  EXPECT_EQ(spaces.at("org.iso.18013.5.1").at(1).at("elementValue"), "1965-05-01");
  EXPECT_LT(std::get<kFullDate>(response.documents[0].issuerSigned.nameSpaces.at("org.iso.18013.5.1")[1].elementValue), 0);
  EXPECT_TRUE(document.at("issuerSigned").at("issuerAuth").at("mso").at("deviceKeyInfo").at("keyAuthorizations").is_null());
  EXPECT_EQ(document.at("deviceSigned").at("nameSpaces").dump(), R"({"org.example.none":null})");
  EXPECT_EQ(document.at("deviceSigned").at("deviceAuth").at("deviceMac").at("alg"), 5);
  EXPECT_EQ(document.at("issuerSigned").at("issuerAuth").at("alg"), -7);
  const std::string signature = document.at("issuerSigned").at("issuerAuth").at("signature");
  EXPECT_EQ(signature.size(), 88u);
  EXPECT_EQ(signature.substr(84), "EQ==");
  EXPECT_EQ(document.dump().find("\"verified\":true"), std::string::npos);

  ResponseBuilder bare;
  bare.nameSpaces.reset();
  const nlohmann::json withoutSpaces = Read(bare);
  EXPECT_FALSE(withoutSpaces.at("documents").at(0).at("issuerSigned").contains("nameSpaces"));
  EXPECT_FALSE(withoutSpaces.at("documents").at(0).contains("errors"));
  EXPECT_EQ(withoutSpaces.at("documents").at(0).at("deviceSigned").at("nameSpaces").dump(), "{}");

  EXPECT_EQ(base64UrlPadded({1, 2, 3}), "AQID");
  EXPECT_EQ(base64UrlPadded({0xFF}), "_w==");
  EXPECT_EQ(base64UrlPadded({0xFB, 0xFF}), "-_8=");
}

TEST(MdlResponseEdges, TimesReadAndWrittenInUtc) {
  struct Case {
    const char* text;
    const char* written;
    bool complete;
  } cases[] = {
      {"2020-10-01T13:30:02Z", "2020-10-01T13:30:02", true},
      {"2020-10-01T13:30:02.250Z", "2020-10-01T13:30:02", true},
      {"2020-10-01T13:30:02", "2020-10-01T13:30:02", true},
      {"2020-10-01T15:30:02+02:00", "2020-10-01T13:30:02", true},
      {"2020-10-01T13:30", "2020-10-01T13:30:00", false},
      {"garbage", "2030-06-15T00:00:00", false},
  };
  const Ticks now = At("2030-06-15T00:00:00Z");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ParsedTime parsed = parseTime(c.text, kDateTimeFormat, now);
    EXPECT_EQ(formatTime(parsed.ticks, kDateTimeFormat), c.written);
    EXPECT_EQ(parsed.complete, c.complete);
  }
  EXPECT_EQ(formatTime(parseTime("1965-05-01", kDateFormat, now).ticks, kDateFormat), "1965-05-01");
  EXPECT_EQ(parseTime("1970-01-01", kDateFormat, now).ticks, 0);
  // A validity text that does not read whole never verifies.
  ResponseBuilder b;
  b.validUntil = "soon";
  FixedClock clock(At("2020-10-01T14:00:00Z"));
  DeviceResponse response = Read(b);
  EXPECT_FALSE(response.documents[0].issuerSigned.issuerAuth.mso.validityInfo.wellFormed);
  ChipModule chip;
  response.documents[0].issuerSigned.verify(response.documents[0].docType);
  EXPECT_FALSE(response.documents[0].issuerSigned.issuerAuth.mso.validityInfo.verified);
}

// --- Issuer checks -------------------------------------------------------

TEST(MdlVerificationEdges, Flags) {
  ChipModule chip;
  struct Case {
    const char* name;
    std::function<void(ResponseBuilder&)> change;
    Ticks now;
    bool digests, docType, validity;
  };
  const Ticks inside = At("2020-10-01T14:00:00Z");
  const Case cases[] = {
      {"sound", [](ResponseBuilder&) {}, inside, true, true, true},
      {"no name spaces", [](ResponseBuilder& r) { r.nameSpaces.reset(); }, inside, false, true, true},
      {"an empty name space",
       [](ResponseBuilder& r) { r.nameSpaces->push_back({"org.example.empty", {}}); }, inside, false, true, true},
      {"two name spaces with digest ID 0",
       [](ResponseBuilder& r) { r.nameSpaces->push_back({"org.example.other", {{0, "given_name", TextValue("J")}}}); },
       inside, true, true, true},
      {"a digest ID the MSO lacks",
       [](ResponseBuilder& r) {
         r.digests = std::map<std::string, std::map<int32_t, Bytes>>{{"org.iso.18013.5.1", {{1, Bytes(32, 0)}}}};
       },
       inside, false, true, true},
      {"a wrong digest",
       [](ResponseBuilder& r) {
         r.digests = std::map<std::string, std::map<int32_t, Bytes>>{{"org.iso.18013.5.1", {{0, Bytes(32, 0)}}}};
       },
       inside, false, true, true},
      {"document type in another case", [](ResponseBuilder& r) { r.msoDocType = "org.iso.18013.5.1.MDL"; }, inside,
       true, false, true},
      {"signed at the certificate's notBefore",
       [](ResponseBuilder& r) { r.signedAt = "2020-10-01T00:00:00Z"; }, inside, true, true, false},
      {"now at validFrom", [](ResponseBuilder&) {}, At("2020-10-01T13:30:02Z"), true, true, false},
      {"now at validUntil", [](ResponseBuilder&) {}, At("2021-10-01T13:30:02Z"), true, true, false},
      {"today", [](ResponseBuilder&) {}, 0, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResponseBuilder builder;
    c.change(builder);
    DeviceResponse response = Read(builder);
    Document& document = response.documents[0];
    bool result = false;
    {
      std::unique_ptr<FixedClock> clock = c.now != 0 ? std::make_unique<FixedClock>(c.now) : nullptr;
      result = document.issuerSigned.verify(document.docType);
    }
    EXPECT_FALSE(result) << "the signature is no signature";
    EXPECT_FALSE(document.issuerSigned.issuerAuth.signatureVerified);
    EXPECT_EQ(document.issuerSigned.digestsVerified, c.digests);
    EXPECT_EQ(document.issuerSigned.issuerAuth.mso.docTypeVerified, c.docType);
    EXPECT_EQ(document.issuerSigned.issuerAuth.mso.validityInfo.verified, c.validity);
  }
  ResponseBuilder unknownAlg;
  unknownAlg.protectedHeader = FromHex("a10127");
  DeviceResponse a = Read(unknownAlg);
  EXPECT_EQ(ErrorOf([&] { a.documents[0].issuerSigned.verify(a.documents[0].docType); }),
            "invalid unordered_map<K, T> key");
  ResponseBuilder sha1;
  sha1.digestAlgorithm = "SHA-1";
  DeviceResponse s = Read(sha1);
  EXPECT_EQ(ErrorOf([&] { s.documents[0].issuerSigned.verify(s.documents[0].docType); }),
            "invalid unordered_map<K, T> key");
}

// --- Result fields -------------------------------------------------------

class MdlResultEdges : public ::testing::Test {
 protected:
  void SetUp() override { SetFilePathFunction(&AnswerFromDataDir); }
  void TearDown() override { SetFilePathFunction(nullptr); }
  // The text fields of one verified document holding the items.
  std::vector<std::tuple<uint32_t, std::string, int32_t>> Fields(const std::vector<ItemSpec>& items,
                                                                 bool digestFailed = false) {
    ResponseBuilder builder;
    builder.nameSpaces = {{{"org.iso.18013.5.1", items}}};
    DeviceResponse response = Read(builder);
    MarkVerified(response.documents[0]);
    if (digestFailed) response.documents[0].issuerSigned.nameSpaces.at("org.iso.18013.5.1")[0].verified = false;
    common::container::RclHolder holder;
    populateMdlResults(response, holder);
    std::vector<std::tuple<uint32_t, std::string, int32_t>> out;
    const auto* text = reinterpret_cast<const TDocVisualExtendedInfo*>(holder.list().List[0].buffer);
    for (uint32_t i = 0; i < text->nFields; ++i) {
      const TDocVisualExtendedField& f = text->pArrayFields[i];
      out.emplace_back(f.FieldType, f.Buf_Text != nullptr ? f.Buf_Text : "", f.Validity);
    }
    return out;
  }
};

TEST_F(MdlResultEdges, FieldsByElement) {
  using Row = std::tuple<uint32_t, std::string, int32_t>;
  auto privileges = [](std::vector<std::string> categories) {
    return [categories](CborWriter& w) {
      w.array(categories.size());
      for (const std::string& c : categories) w.map(1).text("vehicle_category_code").text(c);
    };
  };
  struct Case {
    const char* name;
    std::vector<ItemSpec> items;
    bool digestFailed;
    std::vector<Row> fields;
  };
  const Case cases[] = {
      {"age_over_65 true", {{0, "age_over_65", BoolValue(true)}}, false, {{700, "65", 1}}},
      {"age_over_65 false", {{0, "age_over_65", BoolValue(false)}}, false, {{700, "65", 8}}},
      {"age_over_65 false, digest failed", {{0, "age_over_65", BoolValue(false)}}, true, {{700, "65", 10}}},
      {"age_over_18 false", {{0, "age_over_18", BoolValue(false)}}, false, {{700, "18", 8}}},
      {"x_age_over_18", {{0, "x_age_over_18", BoolValue(true)}}, false, {{700, "18", 1}}},
      {"birth date 1990", {{0, "birth_date", DateValue("1990-01-01")}}, false, {{5, "1990-01-01", 1}}},
      {"categories A and B", {{0, "driving_privileges", privileges({"A", "B"})}}, false, {{20, "A/B", 1}}},
      {"categories A and B, digest failed", {{0, "driving_privileges", privileges({"A", "B"})}}, true,
       {{20, "A/B", 2}}},
      {"category A", {{0, "driving_privileges", privileges({"A"})}}, false, {{20, "A", 1}}},
      {"unknown category", {{0, "driving_privileges", privileges({"ZZ", "A"})}}, false, {{20, "ZZ/A", 1}}},
      {"codes",
       {{0, "driving_privileges",
         [](CborWriter& w) {
           w.array(1).map(2).text("vehicle_category_code").text("B").text("codes").array(2);
           w.map(3).text("code").text("01").text("sign").text("<").text("value").text("3500");
           w.map(1).text("code").text("78");
         }}},
       false,
       {{386, "01<3500,78", 1}, {20, "B", 1}}},
      {"sex and a portrait", {{0, "sex", [](CborWriter& w) { w.uint(1); }}}, false, {{12, "1", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Fields(c.items, c.digestFailed), c.fields);
  }
  const auto description = lookupElementDescription("age_over_65");
  ASSERT_TRUE(description);
  EXPECT_EQ(*description->mask, "{D}{D}");
  EXPECT_FALSE(lookupElementDescription("hobby"));
  EXPECT_EQ(lookupElementDescription("biometric_template_face")->kind, kByteString);
  EXPECT_EQ(ErrorOf([] { convertElementValue(CborItem::Decode(std::string("\x01", 1)), 9); }),
            "unsupported field type");
}

TEST_F(MdlResultEdges, DocumentsThatGiveNoFields) {
  // Another document type: no 102 or 103.
  ResponseBuilder other;
  other.docType = "org.example.doc";
  common::container::RclHolder holder;
  populateMdlResults(Read(other), holder);
  EXPECT_EQ(holder.list().Count, 0u);
  // A portrait that is no image, a document without the mDL name space.
  ResponseBuilder portrait;
  portrait.nameSpaces = {{{"org.iso.18013.5.1", {{0, "portrait", [](CborWriter& w) { w.bytes(Bytes(40, 1)); }}}}}};
  EXPECT_EQ(ErrorOf([&] { populateMdlResults(Read(portrait), holder); }), "could not read graphic data");
  ResponseBuilder elsewhere;
  elsewhere.nameSpaces = {{{"org.example", {{0, "family_name", TextValue("X")}}}}};
  EXPECT_EQ(ErrorOf([&] { populateMdlResults(Read(elsewhere), holder); }), "invalid unordered_map<K, T> key");
  EXPECT_EQ(holder.list().Count, 0u);
  // A graphic element whose value is no bytes.
  DeviceResponse text = Read(ResponseBuilder());
  IssuerSignedItem& item = text.documents[0].issuerSigned.nameSpaces.at("org.iso.18013.5.1")[0];
  item.elementIdentifier = "signature_usual_mark";
  EXPECT_EQ(ErrorOf([&] { populateMdlResults(text, holder); }), "bad variant access");
  EXPECT_EQ(holder.list().Count, 0u);
  // Without fields both containers still go out.
  ResponseBuilder onlyPortraitless;
  onlyPortraitless.nameSpaces = {{{"org.iso.18013.5.1", {}}}};
  populateMdlResults(Read(onlyPortraitless), holder);
  ASSERT_EQ(holder.list().Count, 2u);
  EXPECT_EQ(reinterpret_cast<const TDocVisualExtendedInfo*>(holder.list().List[0].buffer)->nFields, 0u);
  EXPECT_EQ(reinterpret_cast<const TDocGraphicsInfo*>(holder.list().List[1].buffer)->nFields, 0u);
}

}  // namespace

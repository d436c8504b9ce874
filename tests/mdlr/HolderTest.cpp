// Round trips with the simulated holder's fixtures (tests/data/mdl/holder,
// made by tests/mdl/holder/holder.py): P-256, P-384, P-521 and
// brainpoolP256r1 sessions, ES256, ES384 and ES512 issuers whose IACA sits in
// the chip reader's PA folder, a wrong device MAC, issuer signatures of
// another size, a tampered privilege list, and a forged document signer
// against every setting of the notification code lists.
#include "MdlTestSupport.h"
#include "RFIDSDKLib/pki/pa_store.h"
#include "mdlr/MdlAuthentication.h"
#include "mdlr/MdlResponse.h"
#include "mdlr/MdlResults.h"
#include "mdlr/MdlSession.h"
#include "procmgr/chip_status.h"

using namespace mdl_test;
using namespace mdlr;
using codeconvertor::CborItem;
using EncryptionLib::CurveType;

namespace {

struct Fixture {
  const char* name;
  CurveType curve;
  int32_t alg;
  const char* crv;  // the crv entry of the reader's COSE key
};

const Fixture kFixtures[] = {
    {"p256-es256", CurveType::prime256v1, -7, "2001"},
    {"p384-es384", CurveType::secp384r1, -35, "2002"},
    {"p521-es512", CurveType::secp521r1, -36, "2003"},
    {"brainpool-es256", CurveType::brainpoolP256r1, -7, "20190100"},
};

class Holder : public ::testing::TestWithParam<Fixture> {
 protected:
  void SetUp() override {
    folder_ = DataDir() / "holder" / GetParam().name;
    std::ifstream in(folder_ / "manifest.json");
    manifest_ = nlohmann::json::parse(in);
    const Bytes d = FromHex(manifest_.at("readerKeyD").get<std::string>());
    const CurveType curve = GetParam().curve;
    setReaderKeySourceForTesting([d, curve](CurveType asked) {
      EXPECT_EQ(asked, curve);
      return KeyPairFromScalar(asked, d);
    });
    SetFilePathFunction(&AnswerFromDataDir);
  }
  void TearDown() override {
    setReaderKeySourceForTesting(nullptr);
    SetFilePathFunction(nullptr);
  }
  Bytes File(const char* name) const { return ReadFile(folder_ / name); }
  MdlReaderSession Open() const {
    const Bytes engagement = File("engagement.cbor");
    const CborItem decoded = CborItem::DecodeOrThrow(engagement.data(), engagement.size());
    const std::string key = decoded.get("1").at(1).asBytes();
    return MdlReaderSession::create(Bytes(key.begin(), key.end()), engagement, {});
  }
  Ticks CheckedAt() const { return At(manifest_.at("checkedAt").get<std::string>()); }

  std::filesystem::path folder_;
  nlohmann::json manifest_;
};

TEST_P(Holder, SessionResponseAndChecks) {
  MdlReaderSession session = Open();
  const std::string readerKey = Hex(session.eReaderKeyBytes());
  EXPECT_EQ(readerKey.substr(0, 6), "a40102");
  EXPECT_EQ(readerKey.substr(6, std::string(GetParam().crv).size()), GetParam().crv);
  // A QR engagement: the transcript's third element is null.
  EXPECT_EQ(session.sessionTranscript().back(), 0xF6);
  const Bytes plain = session.decryptSessionData(File("session_data.cbor"));
  EXPECT_EQ(plain, File("device_response.cbor"));

  ChipModule chip({File("iaca.der")});
  DeviceResponse response = DeviceResponse::fromBytes(plain);
  {
    FixedClock clock(CheckedAt());
    verifyDeviceResponse(response, session.sessionTranscript(), session.readerPrivateKey());
  }
  ASSERT_EQ(response.documents.size(), 1u);
  const Document& document = response.documents[0];
  EXPECT_EQ(document.issuerSigned.issuerAuth.alg, GetParam().alg);
  EXPECT_TRUE(document.issuerSigned.digestsVerified);
  EXPECT_TRUE(document.issuerSigned.issuerAuth.signatureVerified);
  EXPECT_TRUE(document.issuerSigned.issuerAuth.mso.docTypeVerified);
  EXPECT_TRUE(document.issuerSigned.issuerAuth.mso.validityInfo.verified);
  EXPECT_TRUE(document.deviceSigned.verified);
  EXPECT_TRUE(document.verified);
  EXPECT_TRUE(response.verified);

  common::container::RclHolder holder;
  populateMdlResults(response, holder);
  ASSERT_EQ(holder.list().Count, 2u);
  const auto* text = reinterpret_cast<const TDocVisualExtendedInfo*>(holder.list().List[0].buffer);
  struct Expected {
    uint32_t type;
    const char* value;
    int32_t validity;
  } rows[] = {
      {8, "Mustermann", 1}, {9, "Erika", 1}, {5, "1965-05-01", 1}, {1, "UT", 1}, {12, "2", 1}, {13, "170", 1},
      {20, "A/B", 1}, {383, "", -1}, {386, "01<3500,78", 1}, {381, "2018-08-09", 1}, {382, "2028-09-01", 1},
      {384, "2017-02-23", 1},
  };
  for (const Expected& row : rows) {
    SCOPED_TRACE(row.type);
    const TDocVisualExtendedField* field = text->FindField(row.type);
    if (row.validity < 0) {
      EXPECT_EQ(field, nullptr);
      continue;
    }
    ASSERT_NE(field, nullptr);
    EXPECT_STREQ(field->Buf_Text, row.value);
    EXPECT_EQ(field->Validity, row.validity);
  }
  // age_over_18 (true) and age_over_65 (false): two fields of type 700.
  std::vector<std::pair<std::string, int32_t>> ages;
  for (uint32_t i = 0; i < text->nFields; ++i)
    if (text->pArrayFields[i].FieldType == 700) {
      ages.emplace_back(std::string(static_cast<const char*>(text->pArrayFields[i].Buf_Text)), int32_t{text->pArrayFields[i].Validity});
      EXPECT_STREQ(text->pArrayFields[i].FieldMask, "{D}{D}");
    }
  EXPECT_EQ(ages, (std::vector<std::pair<std::string, int32_t>>{{"18", 1}, {"65", 8}}));
  const auto* graphics = reinterpret_cast<const TDocGraphicsInfo*>(holder.list().List[1].buffer);
  ASSERT_EQ(graphics->nFields, 1u);
  EXPECT_EQ(HeaderOf(graphics->pArrayFields[0]).biWidth, 48);

  nlohmann::json json = response;
  EXPECT_TRUE(json.at("verified").get<bool>());
  EXPECT_EQ(json["documents"][0]["issuerSigned"]["nameSpaces"]["org.iso.18013.5.1"][2]["elementValue"], "1965-05-01");
}

// A wrong MAC with correct issuer data: the issuer flags hold, the device
// and document flags do not, and every field carries bit 2.
TEST_P(Holder, WrongMac) {
  MdlReaderSession session = Open();
  DeviceResponse response = DeviceResponse::fromBytes(session.decryptSessionData(File("session_data.cbor")));
  response.documents[0].deviceSigned.deviceAuth.mac[5] ^= 0x80;
  ChipModule chip({File("iaca.der")});
  {
    FixedClock clock(CheckedAt());
    verifyDeviceResponse(response, session.sessionTranscript(), session.readerPrivateKey());
  }
  const Document& document = response.documents[0];
  EXPECT_TRUE(document.issuerSigned.digestsVerified);
  EXPECT_TRUE(document.issuerSigned.issuerAuth.signatureVerified);
  EXPECT_TRUE(document.issuerSigned.issuerAuth.mso.validityInfo.verified);
  EXPECT_FALSE(document.deviceSigned.verified);
  EXPECT_FALSE(document.verified);
  EXPECT_FALSE(response.verified);
  common::container::RclHolder holder;
  populateMdlResults(response, holder);
  const auto* text = reinterpret_cast<const TDocVisualExtendedInfo*>(holder.list().List[0].buffer);
  for (uint32_t i = 0; i < text->nFields; ++i) {
    const TDocVisualExtendedField& field = text->pArrayFields[i];
    EXPECT_NE(field.Validity & kValidityDigestNotConfirmed, 0) << field.FieldType;
  }
  EXPECT_EQ(text->FindField(8)->Validity, kValidityDigestNotConfirmed);
}

// Without the IACA among the anchors the issuer is not verified, and today
// (outside the fixture's validity window or not) the clock decides the
// validity flag alone.
TEST_P(Holder, UntrustedIssuer) {
  MdlReaderSession session = Open();
  DeviceResponse response = DeviceResponse::fromBytes(session.decryptSessionData(File("session_data.cbor")));
  ChipModule chip;
  FixedClock clock(CheckedAt());
  verifyDeviceResponse(response, session.sessionTranscript(), session.readerPrivateKey());
  EXPECT_FALSE(response.documents[0].issuerSigned.issuerAuth.signatureVerified);
  EXPECT_TRUE(response.documents[0].deviceSigned.verified);
  EXPECT_FALSE(response.verified);
}

// The genuine issuer signature verifies; the same signature with a byte
// added, with each half padded to one byte more than the curve's field, or
// cut by a byte does not.
TEST_P(Holder, IssuerSignatureOfAnotherSize) {
  MdlReaderSession session = Open();
  const DeviceResponse read = DeviceResponse::fromBytes(session.decryptSessionData(File("session_data.cbor")));
  const Bytes genuine = read.documents[0].issuerSigned.issuerAuth.signature;
  const size_t half = genuine.size() / 2;
  Bytes padded = {0};
  padded.insert(padded.end(), genuine.begin(), genuine.begin() + static_cast<std::ptrdiff_t>(half));
  padded.push_back(0);
  padded.insert(padded.end(), genuine.begin() + static_cast<std::ptrdiff_t>(half), genuine.end());
  Bytes longer = genuine;
  longer.push_back(0);
  const Bytes shorter(genuine.begin(), genuine.end() - 1);
  const struct {
    const char* name;
    Bytes signature;
    bool verified;
  } cases[] = {
      {"genuine", genuine, true},
      {"one byte added", longer, false},
      {"each half one byte wider", padded, false},
      {"cut by one byte", shorter, false},
  };
  ChipModule chip({File("iaca.der")});
  FixedClock clock(CheckedAt());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceResponse response = read;
    IssuerAuth& auth = response.documents[0].issuerSigned.issuerAuth;
    auth.signature = c.signature;
    EXPECT_EQ(auth.verify(response.documents[0].docType), c.verified);
    EXPECT_EQ(auth.signatureVerified, c.verified);
  }
}

// A privilege list changed after signing (a category's expiry date): its
// digest fails, and every field made from it says so, while the other
// elements stay confirmed.
TEST_P(Holder, TamperedPrivilegeList) {
  MdlReaderSession session = Open();
  Bytes plain = session.decryptSessionData(File("session_data.cbor"));
  const std::string genuineDate = "2028-09-01";
  const auto at = std::search(plain.begin(), plain.end(), genuineDate.begin(), genuineDate.end());
  ASSERT_NE(at, plain.end());
  at[3] = '9';  // 2029-09-01, the same length
  DeviceResponse response = DeviceResponse::fromBytes(plain);
  ChipModule chip({File("iaca.der")});
  {
    FixedClock clock(CheckedAt());
    verifyDeviceResponse(response, session.sessionTranscript(), session.readerPrivateKey());
  }
  EXPECT_FALSE(response.documents[0].issuerSigned.digestsVerified);
  EXPECT_TRUE(response.documents[0].issuerSigned.issuerAuth.signatureVerified);
  common::container::RclHolder holder;
  populateMdlResults(response, holder);
  const auto* text = reinterpret_cast<const TDocVisualExtendedInfo*>(holder.list().List[0].buffer);
  for (uint32_t type : {20u, 386u, 381u, 382u, 384u}) {
    SCOPED_TRACE(type);
    const TDocVisualExtendedField* field = text->FindField(type);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->Validity, kValidityDigestNotConfirmed);
  }
  EXPECT_STREQ(text->FindField(382)->Buf_Text, "2029-09-01");
  EXPECT_EQ(text->FindField(8)->Validity, 1);
}

// Our own SessionEstablishment on the holder's curve.
TEST_P(Holder, SessionEstablishmentOnTheCurve) {
  MdlReaderSession session = Open();
  const nlohmann::json requests = nlohmann::json::parse(
      R"([{"docType": "org.iso.18013.5.1.mDL", "nameSpaces": {"org.iso.18013.5.1": {"age_over_18": false}}}])");
  const Bytes establishment = session.createSessionEstablishment(requests);
  EXPECT_EQ(session.readerCounter(), 2u);
  const CborItem message = CborItem::DecodeOrThrow(establishment.data(), establishment.size());
  const std::string key = message.get("eReaderKey").asBytes();
  EXPECT_EQ(Bytes(key.begin(), key.end()), session.eReaderKeyBytes());
  EXPECT_EQ(message.get("data").asBytes().size(), docRequestsToCBOR(requests, session.sessionTranscript()).size() + 16);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Holder, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<Fixture>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// A fixture's SessionData through the whole road: the session opened on its
// engagement with its reader key, the response decrypted and read, and every
// check run at its checkedAt with the chip module already set up.
DeviceResponse CheckedResponse(const std::filesystem::path& folder) {
  std::ifstream in(folder / "manifest.json");
  const nlohmann::json manifest = nlohmann::json::parse(in);
  const Bytes d = FromHex(manifest.at("readerKeyD").get<std::string>());
  setReaderKeySourceForTesting([d](CurveType asked) { return KeyPairFromScalar(asked, d); });
  const Bytes engagement = ReadFile(folder / "engagement.cbor");
  const CborItem decoded = CborItem::DecodeOrThrow(engagement.data(), engagement.size());
  const std::string key = decoded.get("1").at(1).asBytes();
  MdlReaderSession session = MdlReaderSession::create(Bytes(key.begin(), key.end()), engagement, {});
  setReaderKeySourceForTesting(nullptr);
  DeviceResponse response = DeviceResponse::fromBytes(session.decryptSessionData(ReadFile(folder / "session_data.cbor")));
  FixedClock clock(At(manifest.at("checkedAt").get<std::string>()));
  verifyDeviceResponse(response, session.sessionTranscript(), session.readerPrivateKey());
  return response;
}

// A document signer that names the trusted IACA as its issuer but is signed
// with an attacker's key, which signs the MSO too: refused under every
// setting of the notification code lists, through the chip module's own
// commands or a request's list, while the genuine signer of the same kind
// verifies under each of them. Each case has only its own IACA as anchor.
TEST(HolderIssuerTrust, ForgedSignerNeverVerifiesWhateverTheCodeLists) {
  SetFilePathFunction(&AnswerFromDataDir);
  const uint32_t signatureInvalid = ntfLDS_Auth_SignerInfo_Certificate_SignatureInvalid;
  const uint32_t rootNotTrusted = ntfLDS_Auth_SignerInfo_Certificate_RootIsNotTrusted;
  auto ignoring = [](std::vector<uint32_t> ignored) {
    return [ignored] {
      std::vector<uint32_t> codes = ChipStatusWorkingCodesSnapshot();
      std::erase_if(codes, [&](uint32_t c) { return std::find(ignored.begin(), ignored.end(), c) != ignored.end(); });
      setRequestChipStatusSensitiveCodes(codes);
    };
  };
  const struct {
    const char* name;
    std::string settings;                // the chip module's 12520 text, "" for none
    std::function<void()> request;       // the request's own list, when set
  } settings[] = {
      {"defaults", "", nullptr},
      {"0x90000119 ignored", nlohmann::json{{"rfid", {{"paIgnoreNotificationCodes", {signatureInvalid}}}}}.dump(),
       nullptr},
      {"0x90000116 ignored", nlohmann::json{{"rfid", {{"paIgnoreNotificationCodes", {rootNotTrusted}}}}}.dump(),
       nullptr},
      {"sensitive list emptied", R"({"rfid":{"paSensitiveCodes":[]}})", nullptr},
      {"the request ignores 0x90000119", "", ignoring({signatureInvalid})},
      {"the request ignores every code", "", [] { setRequestChipStatusSensitiveCodes({}); }},
  };
  const struct {
    const char* folder;
    bool verified;
  } cases[] = {{"p256-es256", true}, {"p256-forged-signer", false}};
  for (const auto& setting : settings) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(setting.name) + ", " + c.folder);
      const std::filesystem::path folder = DataDir() / "holder" / c.folder;
      ChipModule chip({ReadFile(folder / "iaca.der")});
      if (!setting.settings.empty())
        EXPECT_EQ(ChipModule::orchestrator().Call(12520, nullptr, setting.settings.c_str(), nullptr, nullptr), 1);
      if (setting.request) setting.request();
      DeviceResponse response = CheckedResponse(folder);
      clearRequestChipStatusSensitiveCodes();
      const Document& document = response.documents.at(0);
      // Only the signer's trust tells the two apart.
      EXPECT_TRUE(document.issuerSigned.digestsVerified);
      EXPECT_TRUE(document.issuerSigned.issuerAuth.mso.docTypeVerified);
      EXPECT_TRUE(document.issuerSigned.issuerAuth.mso.validityInfo.verified);
      EXPECT_TRUE(document.deviceSigned.verified);
      EXPECT_EQ(document.issuerSigned.issuerAuth.signatureVerified, c.verified);
      EXPECT_EQ(document.verified, c.verified);
      EXPECT_EQ(response.verified, c.verified);
      common::container::RclHolder holder;
      populateMdlResults(response, holder);
      const auto* text = reinterpret_cast<const TDocVisualExtendedInfo*>(holder.list().List[0].buffer);
      EXPECT_EQ(text->FindField(8)->Validity, c.verified ? 1 : kValidityDigestNotConfirmed);
      EXPECT_EQ(text->FindField(20)->Validity, c.verified ? 1 : kValidityDigestNotConfirmed);
    }
  }
  SetFilePathFunction(nullptr);
}

}  // namespace

// The reader against the ISO/IEC 18013-5 Annex D example: the session with
// the example's reader key, reader authentication, the response, its checks
// and the result fields.
#include <openssl/ecdsa.h>

#include "MdlTestSupport.h"
#include "RFIDSDKLib/pki/pa_store.h"
#include "RFIDSDKLib/rfid_records.h"
#include "codeconvertor/CborWriter.h"
#include "mdlr/MdlAuthentication.h"
#include "mdlr/MdlResponse.h"
#include "mdlr/MdlResults.h"
#include "mdlr/MdlSession.h"
#include "results/records/graphic_records.h"

using namespace mdl_test;
using namespace mdlr;
using codeconvertor::CborItem;
using EncryptionLib::CurveType;

namespace {

// The engagement, EReaderKey and handover of SESSION_TRANSCRIPT_BYTES as
// they stand in it.
struct TranscriptParts {
  Bytes transcript, engagement, eReaderKey, handover;
};

TranscriptParts SplitTranscript() {
  TranscriptParts parts;
  const Bytes bytes = AnnexD("SESSION_TRANSCRIPT_BYTES");
  const CborItem wrapped = CborItem::DecodeOrThrow(bytes.data(), bytes.size());
  const std::string inner = wrapped.asBytes();
  parts.transcript.assign(inner.begin(), inner.end());
  const CborItem transcript = CborItem::DecodeOrThrow(inner);
  const std::string engagement = transcript.at(0).asBytes();
  const std::string readerKey = transcript.at(1).asBytes();
  parts.engagement.assign(engagement.begin(), engagement.end());
  parts.eReaderKey.assign(readerKey.begin(), readerKey.end());
  const size_t used = 1 + codeconvertor::WrapEncodedCbor(engagement).size() + codeconvertor::WrapEncodedCbor(readerKey).size();
  parts.handover = Slice(parts.transcript, used);
  return parts;
}

Bytes MemberBytes(const Bytes& message, const char* key) {
  const std::string s = CborItem::DecodeOrThrow(message.data(), message.size()).get(key).asBytes();
  return Bytes(s.begin(), s.end());
}

class AnnexDSession : public ::testing::Test {
 protected:
  void SetUp() override {
    setReaderKeySourceForTesting(
        [](CurveType curve) { return KeyPairFromScalar(curve, AnnexD("EPHEMERAL_READER_KEY_D")); });
  }
  void TearDown() override { setReaderKeySourceForTesting(nullptr); }
  MdlReaderSession Create() {
    const TranscriptParts parts = SplitTranscript();
    return MdlReaderSession::create(AnnexD("E_DEVICE_KEY_BYTES"), parts.engagement, parts.handover);
  }
};

TEST_F(AnnexDSession, KeysTranscriptAndBothMessages) {
  MdlReaderSession session = Create();
  EXPECT_EQ(Hex(session.eReaderKeyBytes()), Hex(MemberBytes(AnnexD("SESSION_ESTABLISHMENT"), "eReaderKey")));
  EXPECT_EQ(Hex(session.sessionTranscriptBytes()), Hex(AnnexD("SESSION_TRANSCRIPT_BYTES")));
  EXPECT_EQ(Hex(session.skReader()), "58d277d8719e62a1561d248f403f477e9e6c37bf5d5fc5126f8f4c727c22dfc9");
  EXPECT_EQ(Hex(session.skDevice()), "81d170e07fbdac93c1a676242c2576124a380d87bb73ed9ce4834de2272cf409");
  EXPECT_EQ(session.readerCounter(), 1u);
  EXPECT_EQ(Hex(session.sealRequest(AnnexD("DEVICE_REQUEST"))), Hex(MemberBytes(AnnexD("SESSION_ESTABLISHMENT"), "data")));
  EXPECT_EQ(session.readerCounter(), 2u);
  EXPECT_EQ(session.deviceCounter(), 1u);
  EXPECT_EQ(session.decryptSessionData(AnnexD("SESSION_DATA")), AnnexD("DEVICE_RESPONSE"));
  EXPECT_EQ(session.deviceCounter(), 2u);
  // A second answer under the same counter no longer opens.
  EXPECT_THROW(session.decryptSessionData(AnnexD("SESSION_DATA")), std::runtime_error);
}

TEST_F(AnnexDSession, OurSessionEstablishment) {
  MdlReaderSession session = Create();
  const nlohmann::json docRequests = nlohmann::json::parse(R"([{"docType": "org.iso.18013.5.1.mDL",
      "nameSpaces": {"org.iso.18013.5.1": {"family_name": true, "portrait": false}}}])");
  const Bytes establishment = session.createSessionEstablishment(docRequests);
  const CborItem message = CborItem::DecodeOrThrow(establishment.data(), establishment.size());
  ASSERT_EQ(message.size(), 2u);
  EXPECT_EQ(message.entries()[0].first.asText(), "data");
  EXPECT_EQ(message.entries()[1].first.asText(), "eReaderKey");
  EXPECT_EQ(message.get("eReaderKey").tagNumber(), 24);
  // Opened with SKReader and the first reader IV, the request carries the
  // sorted ItemsRequest and our empty readerAuth.
  const std::string data = message.get("data").asBytes();
  EncryptionLib::AesGcmCipherText sealed;
  sealed.CipherText.assign(data.begin(), data.end() - 16);
  std::copy(data.end() - 16, data.end(), sealed.Tag.begin());
  const Bytes request = EncryptionLib::AesGcmDecrypt(sealed, {}, session.skReader(), FromHex("000000000000000000000001"));
  EXPECT_EQ(request, docRequestsToCBOR(docRequests, session.sessionTranscript()));
  const CborItem decoded = CborItem::DecodeOrThrow(request.data(), request.size());
  EXPECT_EQ(decoded.get("version").asText(), "1.0");
  const CborItem docRequest = decoded.get("docRequests").at(0);
  EXPECT_EQ(Hex(docRequest.get("readerAuth").encode()), "8443a10126a118214" "0f640");
  const CborItem items = CborItem::DecodeOrThrow(docRequest.get("itemsRequest").asBytes());
  EXPECT_EQ(items.get("docType").asText(), "org.iso.18013.5.1.mDL");
  const auto elements = items.get("nameSpaces").get("org.iso.18013.5.1").asMap();
  ASSERT_EQ(elements.size(), 2u);
  EXPECT_EQ(elements[0].first, "family_name");
  EXPECT_EQ(elements[1].first, "portrait");
}

// READER_AUTH signs ReaderAuthenticationBytes of ITEMS_REQUEST and the
// transcript under ["Signature1", A1 01 26, h'', ...]; its raw signature
// (s >= 2^255) becomes sound DER and verifies with READER_CERT.
TEST(AnnexDReaderAuth, SignatureStructureVerifiesWithTheReaderCertificate) {
  const TranscriptParts parts = SplitTranscript();
  const Bytes authentication = composeReaderAuthentication(AnnexD("ITEMS_REQUEST"), parts.transcript);
  const Bytes toSign = composeSignatureStructure(readerProtectedHeader(), wrapEncodedCbor(authentication));
  EXPECT_EQ(Hex(readerProtectedHeader()), "a10126");
  const Bytes readerAuth = AnnexD("READER_AUTH");
  const CborItem sign1 = CborItem::DecodeOrThrow(readerAuth.data(), readerAuth.size());
  const std::string raw = sign1.at(3).asBytes();
  EXPECT_EQ(signerFieldSize(AnnexD("READER_CERT")), 32u);
  const Bytes der = rawSignatureToDer(Bytes(raw.begin(), raw.end()), signerFieldSize(AnnexD("READER_CERT")));
  const unsigned char* p = der.data();
  ECDSA_SIG* parsed = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
  ASSERT_NE(parsed, nullptr) << "sound DER";
  unsigned char* again = nullptr;
  const int length = i2d_ECDSA_SIG(parsed, &again);
  EXPECT_EQ(Hex(Bytes(again, again + length)), Hex(der)) << "minimal DER";
  OPENSSL_free(again);
  ECDSA_SIG_free(parsed);

  ChipModule chip;
  // The reader root is not in the example: the chip module verifies the
  // signature (answer 1) and names the missing anchor and, today, the
  // expired certificate.
  const std::string alg = "ES256", one = "1";
  const Bytes certificate = AnnexD("READER_CERT");
  struct __attribute__((packed)) Block {
    const uint8_t* data;
    uint32_t length;
  } blocks[5] = {{der.data(), static_cast<uint32_t>(der.size())},
                 {toSign.data(), static_cast<uint32_t>(toSign.size())},
                 {certificate.data(), static_cast<uint32_t>(certificate.size())},
                 {reinterpret_cast<const uint8_t*>(alg.data()), 5},
                 {reinterpret_cast<const uint8_t*>(one.data()), 1}};
  struct __attribute__((packed)) {
    uint32_t count;
    Block* blocks;
  } input{5, blocks};
  TResultContainerList* output = nullptr;
  EXPECT_EQ(ChipModule::orchestrator().Call(12525, reinterpret_cast<const TResultContainerList*>(&input), nullptr,
                                            &output, nullptr),
            1);
  ASSERT_NE(output, nullptr);
  const auto* answer = reinterpret_cast<const RFIDSignatureCheckResult*>(output);
  const std::vector<uint64_t> codes(answer->Notifications->Items, answer->Notifications->Items + answer->Notifications->Count);
  EXPECT_EQ(codes, (std::vector<uint64_t>{ntfLDS_Auth_SignerInfo_Certificate_CantFindCSCA,
                                          ntfLDS_Auth_SignerInfo_Certificate_Validity}));
  // Without a trusted anchor the mDL signature check does not pass.
  EXPECT_FALSE(verifySignature(der, toSign, certificate, "ES256"));
  // One byte of the signed data changed: the signature fails.
  Bytes tampered = toSign;
  tampered.back() ^= 1;
  EXPECT_FALSE(verifySignature(der, tampered, certificate, "ES256"));
}

class AnnexDResponse : public ::testing::Test {
 protected:
  void SetUp() override { SetFilePathFunction(&AnswerFromDataDir); }
  void TearDown() override { SetFilePathFunction(nullptr); }
  DeviceResponse Read() { return DeviceResponse::fromBytes(AnnexD("DEVICE_RESPONSE")); }
  EncryptionLib::EncryptionKey<1> ReaderKey() {
    return EncryptionLib::EncryptionKey<1>(AnnexD("EPHEMERAL_READER_KEY_D"), CurveType::prime256v1);
  }
};

TEST_F(AnnexDResponse, ReadsTheDocument) {
  const DeviceResponse response = Read();
  EXPECT_EQ(response.version, "1.0");
  EXPECT_EQ(response.status, 0u);
  ASSERT_EQ(response.documents.size(), 1u);
  const Document& document = response.documents[0];
  EXPECT_EQ(document.docType, "org.iso.18013.5.1.mDL");
  const auto& items = document.issuerSigned.nameSpaces.at("org.iso.18013.5.1");
  std::vector<int32_t> ids;
  for (const IssuerSignedItem& item : items) ids.push_back(item.digestID);
  EXPECT_EQ(ids, (std::vector<int32_t>{0, 3, 4, 7, 8, 9}));
  EXPECT_EQ(std::get<kByteString>(items[4].elementValue), AnnexD("DEVICE_RESPONSE_PORTRAIT_DATA"));
  EXPECT_EQ(document.deviceSigned.deviceAuth.alg, 5);
  EXPECT_EQ(document.deviceSigned.deviceAuth.mac.size(), 32u);
  EXPECT_EQ(document.issuerSigned.issuerAuth.alg, -7);
  EXPECT_EQ(document.issuerSigned.issuerAuth.x5chain, AnnexD("DS_CERT"));
  const ValidityInfo& validity = document.issuerSigned.issuerAuth.mso.validityInfo;
  EXPECT_EQ(formatTime(validity.signed_, kDateTimeFormat), "2020-10-01T13:30:02");
  EXPECT_EQ(validity.validUntil, At("2021-10-01T13:30:02Z"));
  nlohmann::json json = response;
  EXPECT_EQ(json.dump().substr(0, 40), R"({"documents":[{"deviceSigned":{"deviceAu)");
  EXPECT_EQ(json["documents"][0]["issuerSigned"]["issuerAuth"]["mso"]["validityInfo"]["signed"],
            "2020-10-01T13:30:02");
}

TEST_F(AnnexDResponse, DeviceMac) {
  const TranscriptParts parts = SplitTranscript();
  DeviceResponse response = Read();
  Document& document = response.documents[0];
  EXPECT_EQ(Hex(Slice(composeMacStructure(document.deviceSigned.deviceAuth.alg, {}), 0, 10)), "84644d414330" "43a10105");
  EXPECT_TRUE(verifyDeviceMac(document, parts.transcript, ReaderKey()));
  const Bytes mac = document.deviceSigned.deviceAuth.mac;
  for (size_t at : {size_t{0}, size_t{17}, size_t{31}}) {
    document.deviceSigned.deviceAuth.mac = mac;
    document.deviceSigned.deviceAuth.mac[at] ^= 0x01;
    EXPECT_FALSE(verifyDeviceMac(document, parts.transcript, ReaderKey())) << at;
  }
  document.deviceSigned.deviceAuth.mac = Slice(mac, 0, 31);
  EXPECT_FALSE(verifyDeviceMac(document, parts.transcript, ReaderKey()));
}

TEST_F(AnnexDResponse, IssuerChecks) {
  const TranscriptParts parts = SplitTranscript();
  ChipModule chip;
  DeviceResponse response = Read();
  {
    FixedClock clock(At("2020-10-01T14:00:00Z"));
    verifyDeviceResponse(response, parts.transcript, ReaderKey());
  }
  const Document& document = response.documents[0];
  for (const IssuerSignedItem& item : document.issuerSigned.nameSpaces.at("org.iso.18013.5.1"))
    EXPECT_TRUE(item.verified) << item.elementIdentifier;
  EXPECT_TRUE(document.issuerSigned.digestsVerified);
  EXPECT_TRUE(document.issuerSigned.issuerAuth.mso.docTypeVerified);
  EXPECT_TRUE(document.issuerSigned.issuerAuth.mso.validityInfo.verified);
  EXPECT_TRUE(document.deviceSigned.verified);
  // The IACA is not in the example: the missing anchor is counted.
  EXPECT_FALSE(document.issuerSigned.issuerAuth.signatureVerified);
  EXPECT_FALSE(document.verified);
  EXPECT_FALSE(response.verified);

  // Today DS_CERT (2020-10-01 to 2021-10-01) has expired.
  DeviceResponse today = Read();
  today.documents[0].issuerSigned.verify(today.documents[0].docType);
  EXPECT_FALSE(today.documents[0].issuerSigned.issuerAuth.mso.validityInfo.verified);
  EXPECT_TRUE(today.documents[0].issuerSigned.digestsVerified);
}

TEST_F(AnnexDResponse, ResultFields) {
  const TranscriptParts parts = SplitTranscript();
  ChipModule chip;
  DeviceResponse response = Read();
  {
    FixedClock clock(At("2020-10-01T14:00:00Z"));
    verifyDeviceResponse(response, parts.transcript, ReaderKey());
  }
  common::container::RclHolder holder;
  populateMdlResults(response, holder);
  ASSERT_EQ(holder.list().Count, 2u);
  const TResultContainer& textContainer = holder.list().List[0];
  const TResultContainer& imageContainer = holder.list().List[1];
  EXPECT_EQ(textContainer.result_type, 102u);
  EXPECT_EQ(imageContainer.result_type, 103u);
  EXPECT_EQ(textContainer.page_idx, 0u);
  EXPECT_EQ(textContainer.light, 0u);
  const auto* text = reinterpret_cast<const TDocVisualExtendedInfo*>(textContainer.buffer);
  ASSERT_NE(text, nullptr);
  auto value = [text](uint32_t type) {
    const TDocVisualExtendedField* field = text->FindField(type);
    return field != nullptr && field->Buf_Text != nullptr ? std::string(field->Buf_Text) : std::string("<none>");
  };
  EXPECT_EQ(value(8), "Doe");
  EXPECT_EQ(value(2), "123456789");
  EXPECT_EQ(value(4), "2019-10-20");
  EXPECT_EQ(value(3), "2024-10-20");
  EXPECT_EQ(value(20), "A/B");
  // The category fields of data/DLCategories.json: A "383,381,382",
  // B "386,384,385" (codes, issue date, expiry date).
  EXPECT_EQ(value(381), "2018-08-09");
  EXPECT_EQ(value(382), "2024-10-20");
  EXPECT_EQ(value(384), "2017-02-23");
  EXPECT_EQ(value(385), "2024-10-20");
  const TDocVisualExtendedField* surname = text->FindField(8);
  ASSERT_NE(surname, nullptr);
  EXPECT_STREQ(surname->FieldMask, "{TEXT}");
  // The issuer's anchor is missing, so no field is confirmed, the fields of
  // the privilege list included.
  EXPECT_EQ(surname->Validity, kValidityDigestNotConfirmed);
  for (uint32_t type : {20u, 381u, 382u, 384u, 385u})
    EXPECT_EQ(text->FindField(type)->Validity, kValidityDigestNotConfirmed) << type;

  const auto* graphics = reinterpret_cast<const TDocGraphicsInfo*>(imageContainer.buffer);
  ASSERT_NE(graphics, nullptr);
  ASSERT_EQ(graphics->nFields, 1u);
  EXPECT_EQ(graphics->pArrayFields[0].FieldType, 201);
  const BITMAPINFOHEADER header = HeaderOf(graphics->pArrayFields[0]);
  EXPECT_EQ(header.biWidth, 100);
  EXPECT_EQ(std::abs(header.biHeight), 24);
}

}  // namespace

// Visible digital seals: binary seals of header versions 2 and 3 built after
// ICAO 9303 part 13 (C40 header, dates, features, signature zone), the JSON
// form for non-constrained environments, member sorting and the seal check
// command.
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ChipFixture.h"
#include "RFIDSDKLib/results/rfid_data_groups.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/session/rfid_requests.h"
#include "RFIDSDKLib/session/rfid_seals.h"
#include "results/records/chip_data_records.h"

#pragma pack(push, 4)
// RFIDResultContainer's memory is copied into this struct byte for byte, so the packing matters:
// with 4-byte packing the pointer sits at offset 12, right after the three integers. Default
// 64-bit alignment would move it to 16 and the copy would read a wrong address.
struct BinaryContainerView {
  uint32_t result_type, light, buf_length;
  uint8_t* buffer;
};
#pragma pack(pop)

namespace {

using Bytes = std::vector<uint8_t>;

// Digits map to 4..13 and letters to 14..39, so 'U' is 34. There is no range check: lower case or
// punctuation would give a value outside the set, so test texts must stay within space, 0-9 and
// A-Z.
int C40Value(char c) {
  if (c == ' ') return 3;
  if (c >= '0' && c <= '9') return c - '0' + 4;
  return c - 'A' + 14;
}

// C40 after ICAO 9303 part 13: triples; two characters left are padded with
// a shift value (0), one character left is 254 followed by its code + 1.
Bytes C40(const std::string& text) {
  Bytes out;
  size_t i = 0;
  for (; i + 3 <= text.size(); i += 3) {
    // Example "UTO": 1600*34 + 40*33 + 28 + 1 = 55749, stored as D9 C5. The highest value, from
    // "ZZZ", is 64000 or 0xFA00, so the first byte of a packed triple can't be mistaken for the
    // 254 marker used below.
    const int u = 1600 * C40Value(text[i]) + 40 * C40Value(text[i + 1]) + C40Value(text[i + 2]) + 1;
    out.push_back(static_cast<uint8_t>(u >> 8));
    out.push_back(static_cast<uint8_t>(u));
  }
  if (text.size() - i == 2) {
    // The third place holds shift value 0, so it adds nothing to the sum, but the pair still takes
    // two full bytes. "DE" after "ABC" therefore brings a five-character reference to four bytes.
    const int u = 1600 * C40Value(text[i]) + 40 * C40Value(text[i + 1]) + 1;
    out.push_back(static_cast<uint8_t>(u >> 8));
    out.push_back(static_cast<uint8_t>(u));
  } else if (text.size() - i == 1) {
    out.push_back(254);
    out.push_back(static_cast<uint8_t>(text[i] + 1));
  }
  return out;
}

void Append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

Bytes Tlv(uint8_t tag, const Bytes& value) {
  Bytes out{tag};
  // Lengths from 0x80 up need the 0x81 prefix, so 200 bytes are announced as 81 C8. The length
  // itself is one byte, which limits a value to 255 bytes.
  if (value.size() >= 0x80) out.push_back(0x81);
  out.push_back(static_cast<uint8_t>(value.size()));
  Append(out, value);
  return out;
}

// Builds a seal that decodes without findings by default; a test changes the one field it is about
// and calls Encode. The default version 3 seal has 20 header bytes, a 4-byte feature and a 66-byte
// signature zone, 90 bytes in all.
struct SealParts {
  uint8_t version = 3;
  std::string country = "UTO";
  std::string signerAndReference = "UTSS05" "ABCDE";  // version 3: signer, length, reference
  Bytes issue{0x7A, 0x8E, 0xFF};
  // One more than the issue date as a number: 0x7A8F00 is 8032000, read as 08/03/2000, while
  // 0x7A8EFF gives 08/03/1999. The two texts differ, so a decoder that swapped the fields would be
  // noticed.
  Bytes signed_{0x7A, 0x8F, 0x00};
  uint8_t featureRef = 0x5D, docType = 0x01;
  Bytes message = Tlv(0x02, {'X', 'Y'});
  Bytes signature = Bytes(64, 0x5A);
  bool withSignature = true;
  // The order of the appends is the wire layout. Nothing is validated, so contradictory fields go
  // out as they are, which the defect tests depend on. Any version other than 3 takes the
  // undivided signer branch.
  Bytes Encode() const {
    Bytes seal{0xDC, version};
    Append(seal, C40(country));
    if (version == 3) {
      // Four signer characters and two length digits make exactly two triples, hence four bytes.
      // The text must hold at least six characters, because substr(6) throws on a shorter one.
      Append(seal, C40(signerAndReference.substr(0, 6)));
      Append(seal, C40(signerAndReference.substr(6)));
    } else {
      Append(seal, C40(signerAndReference));
    }
    Append(seal, issue);
    Append(seal, signed_);
    seal.push_back(featureRef);
    seal.push_back(docType);
    Append(seal, message);
    if (withSignature) Append(seal, Tlv(0xFF, signature));
    return seal;
  }
};

// Reads up to the terminating zero and ignores the field's length. A null Data pointer becomes an
// empty text, since constructing std::string from null is undefined.
std::string TextOf(const RFIDStringData& field) { return field.Data != nullptr ? std::string(field.Data) : std::string(); }

// A null list and a list with no items both give an empty vector, so the tests don't tell the two
// apart.
std::vector<uint32_t> Codes(const RFIDList* list) {
  std::vector<uint32_t> codes;
  if (list != nullptr)
    for (uint32_t i = 0; i < list->Count; ++i) codes.push_back(static_cast<uint32_t>(list->Items[i]));
  return codes;
}

// Zero-initialises the structure before decoding and clears it when the scope ends, which also
// covers a test that leaves early through a failed ASSERT.
struct Seal {
  RFIDVisibleSeal r{};
  ~Seal() { RFIDVisibleSeal_Clear(&r); }
};
struct SealNC {
  RFIDVisibleSealNC r{};
  ~SealNC() { RFIDVisibleSealNC_Clear(&r); }
};

TEST(VisibleSeal, VersionThreeHeaderDatesFeaturesAndSignature) {
  SealParts parts;
  parts.message = Tlv(0x02, {'X', 'Y'});
  // The 200-byte feature forces the two-byte length form, so the decoder has to step over both
  // forms within one message zone.
  Append(parts.message, Tlv(0x03, Bytes(200, 0x41)));
  const Bytes data = parts.Encode();
  Seal seal;
  const RFIDSealDecode decoded = RFIDVisibleSeal_Decode(seal.r, data.data(), data.size());
  EXPECT_TRUE(decoded.readyForSignatureCheck);
  EXPECT_EQ(Codes(seal.r.Notifications), std::vector<uint32_t>{});
  EXPECT_EQ(seal.r.Type, 0xDC);
  EXPECT_EQ(seal.r.Version, 3);
  EXPECT_EQ(TextOf(seal.r.IssuingCountry), "UTO");
  EXPECT_EQ(TextOf(seal.r.Signer), "UTSS");
  EXPECT_EQ(TextOf(seal.r.Certificate), "ABCDE");
  EXPECT_EQ(TextOf(seal.r.DocIssueDate), "08031999") << "0x7A8EFF is 8 031 999";
  EXPECT_STREQ(seal.r.DocIssueDate.Format, "MMDDYYYY");
  EXPECT_EQ(TextOf(seal.r.SignatureDate), "08032000");
  EXPECT_EQ(seal.r.FeatureRef, 0x5D);
  EXPECT_EQ(seal.r.DocType, 0x01);
  ASSERT_EQ(seal.r.FeatureCount, 2);
  EXPECT_EQ(seal.r.Features[0]->Type, 0x02);
  EXPECT_EQ(seal.r.Features[0]->Data.Length, 2u);
  EXPECT_EQ(seal.r.Features[1]->Type, 0x03);
  EXPECT_EQ(seal.r.Features[1]->Data.Length, 200u);
  EXPECT_EQ(seal.r.Signature.Length, 64u);
  EXPECT_EQ(seal.r.Signature.Status, RFID_Error_NotPerformed);
  // ToSign ends just before the signature marker.
  ASSERT_EQ(seal.r.ToSign.Length, data.size() - 66);
  EXPECT_EQ(std::memcmp(seal.r.ToSign.Data, data.data(), seal.r.ToSign.Length), 0);
  EXPECT_EQ(data[seal.r.ToSign.Length], 0xFF);
  EXPECT_EQ(seal.r.FullData.Length, data.size());
}

// The length digits are hexadecimal: 1A means 26 characters. These fill eight triples and leave
// two characters, so 9 pairs or 18 bytes. Reading 1A as decimal, or dropping the padded pair,
// would shift the dates that follow.
TEST(VisibleSeal, ReferenceLengthOf1ANeedsNinePairs) {
  SealParts parts;
  const std::string reference = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  parts.signerAndReference = "UTSS1A" + reference;
  EXPECT_EQ(C40(reference).size(), 18u) << "26 characters in nine pairs";
  const Bytes data = parts.Encode();
  Seal seal;
  EXPECT_TRUE(RFIDVisibleSeal_Decode(seal.r, data.data(), data.size()).readyForSignatureCheck);
  EXPECT_EQ(TextOf(seal.r.Certificate), reference);
  EXPECT_EQ(TextOf(seal.r.DocIssueDate), "08031999") << "the dates follow the last pair";
}

// Version 2 has no length digits: signer and reference are nine characters packed together into
// six bytes, four for the signer and five for the reference.
TEST(VisibleSeal, VersionTwoHeader) {
  SealParts parts;
  parts.version = 2;
  parts.signerAndReference = "UTSS12345";
  const Bytes data = parts.Encode();
  Seal seal;
  EXPECT_TRUE(RFIDVisibleSeal_Decode(seal.r, data.data(), data.size()).readyForSignatureCheck);
  EXPECT_EQ(TextOf(seal.r.Signer), "UTSS");
  EXPECT_EQ(TextOf(seal.r.Certificate), "12345");
  EXPECT_EQ(TextOf(seal.r.DocIssueDate), "08031999");
}

// Findings and readiness are separate results. A bad country code is noted yet the seal can still
// go on to its signature check, while data that ends too early stops decoding without any code.
TEST(VisibleSeal, DefectsBecomeCodes) {
  struct Case {
    const char* name;
    Bytes data;
    std::vector<uint32_t> codes;
    bool ready;
  };
  auto with = [](auto change) {
    SealParts p;
    change(p);
    return p.Encode();
  };
  Bytes shortened = SealParts().Encode();
  // Eight bytes cover the marker, the version, two country bytes and the four bytes of signer and
  // length. The announced reference is then missing entirely.
  shortened.resize(8);
  // In the short reference case, 06 asks for six characters, which take two pairs just as "ABCDE"
  // does. The byte count therefore fits and the defect shows up in the decoded text, which has
  // five characters.
  const Case cases[] = {
      {"two bytes", {0xDC, 0x03}, {}, false},
      {"version 4", with([](SealParts& p) { p.version = 4; }), {0x81000200u}, false},
      {"country with digits", with([](SealParts& p) { p.country = "U1O"; }), {0x81000202u}, true},
      {"country of two letters", with([](SealParts& p) { p.country = "UT"; }), {0x81000201u}, true},
      {"length not hexadecimal", with([](SealParts& p) { p.signerAndReference = "UTSSXYABCDE"; }), {0x81000204u}, false},
      {"reference shorter than its length",
       with([](SealParts& p) { p.signerAndReference = "UTSS06ABCDE"; }), {0x81000203u}, false},
      {"version 3 ends at byte 8", shortened, {}, false},
      {"version 2 signer of 8", with([](SealParts& p) { p.version = 2; p.signerAndReference = "UTSS1234"; }),
       {0x81000203u}, false},
      {"no signature", with([](SealParts& p) { p.withSignature = false; }), {0x81000205u}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seal seal;
    const RFIDSealDecode decoded = RFIDVisibleSeal_Decode(seal.r, c.data.data(), c.data.size());
    EXPECT_EQ(decoded.readyForSignatureCheck, c.ready);
    if (!c.ready) EXPECT_EQ(decoded.answer, 0x80010007u);
    EXPECT_EQ(Codes(seal.r.Notifications), c.codes);
    EXPECT_EQ(seal.r.FullData.Length, c.data.size());
  }
}

// The three bytes are one big-endian number written with eight digits, padded with zeros on the
// left: 0x7A8EFF is 8031999 and becomes "08031999". The buffer needs nine chars for the
// terminator.
TEST(VisibleSeal, DateText) {
  struct Case {
    Bytes bytes;
    const char* text;
  } cases[] = {{{0x7A, 0x8E, 0xFF}, "08031999"}, {{0x00, 0x00, 0x00}, "00000000"}, {{0xBC, 0x61, 0x4E}, "12345678"}};
  for (const Case& c : cases) {
    char out[9];
    RFIDSeal_DateText(c.bytes.data(), out);
    EXPECT_STREQ(out, c.text);
  }
}

TEST(JsonSort, MembersByBytesRecursively) {
  // ordered_json keeps the members in the order they were parsed, so the dump shows what the sort
  // did. The default json type orders its keys itself and would hide a sort that does nothing.
  auto value = nlohmann::ordered_json::parse(
      R"({"aa":1,"B":{"z":1,"y":[{"d":1,"c":2}]},"a":[3,{"q":1,"p":2}]})");
  RFIDJson_SortMembers(value);
  // Byte order puts "B" (0x42) before "a" (0x61), and "a" before the longer "aa". Array elements
  // keep their places, but objects inside them are sorted too.
  EXPECT_EQ(value.dump(), R"({"B":{"y":[{"c":2,"d":1}],"z":1},"a":[3,{"p":2,"q":1}],"aa":1})");
  auto scalar = nlohmann::ordered_json(5);
  RFIDJson_SortMembers(scalar);
  EXPECT_EQ(scalar, 5);
}

// A VDS-NC text with the members given.
std::string NcSeal(const std::string& header, const std::string& sig = R"({"alg":"ES256","cer":"MIIB-_8A","sigvl":"AQID"})") {
  return R"({"data":{"msg":{"uvci":"U32870","pid":{"n":"Smith"}},"hdr":)" + header + R"(},"sig":)" + sig + "}";
}

TEST(VisibleSealNC, CompleteSealIsReadyWithSortedData) {
  const std::string text = NcSeal(R"({"t":"icao.vacc","v":1,"is":"UTO"})");
  SealNC seal;
  const RFIDSealDecode decoded =
      RFIDVisibleSealNC_Decode(seal.r, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  EXPECT_TRUE(decoded.readyForSignatureCheck);
  EXPECT_EQ(Codes(seal.r.Notifications), std::vector<uint32_t>{});
  EXPECT_EQ(TextOf(seal.r.Type), "icao.vacc");
  EXPECT_EQ(seal.r.Version, 1);
  EXPECT_EQ(TextOf(seal.r.IssuingCountry), "UTO");
  EXPECT_EQ(TextOf(seal.r.SignatureAlg), "ES256");
  EXPECT_EQ(TextOf(seal.r.Message), R"({"uvci":"U32870","pid":{"n":"Smith"}})") << "the message as given";
  // The assertion macros take their arguments by reference, and a reference to a packed pointer
  // may be misaligned. The local copy avoids that.
  const char* toSignData = seal.r.ToSign.Data;  // a packed field
  ASSERT_NE(toSignData, nullptr);
  const std::string toSign(seal.r.ToSign.Data, seal.r.ToSign.Length);
  EXPECT_EQ(toSign, R"({"hdr":{"is":"UTO","t":"icao.vacc","v":1},"msg":{"pid":{"n":"Smith"},"uvci":"U32870"}})");
  EXPECT_EQ(seal.r.Signature.Length, 3u) << "URL-safe Base64 of 01 02 03";
  EXPECT_EQ(seal.r.Certificate.Length, 6u) << "'-' and '_' belong to the alphabet";
  EXPECT_EQ(TextOf(seal.r.FullData), text);
}

// The outer members are checked before those of hdr: the "no msg" case has an empty hdr as well,
// yet reports 0x81000306 alone. Missing hdr members are collected and leave the seal ready,
// whereas a missing alg, cer or sigvl stops it.
TEST(VisibleSealNC, DefectsBecomeCodes) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<uint32_t> codes;
    bool ready;
  } cases[] = {
      {"not an object", "[1,2]", {0x81000300u}, false},
      {"not JSON", "{oops", {0x81000300u}, false},
      {"no data", R"({"sig":{}})", {0x81000301u}, false},
      {"no sig", R"({"data":{"hdr":{},"msg":1}})", {0x81000307u}, false},
      {"no hdr", R"({"data":{"msg":1},"sig":{}})", {0x81000302u}, false},
      {"no msg", R"({"data":{"hdr":{}},"sig":{}})", {0x81000306u}, false},
      {"hdr without v", NcSeal(R"({"t":"icao.vacc","is":"UTO"})"), {0x81000304u}, true},
      {"hdr with negative v", NcSeal(R"({"t":"x","v":-1,"is":"UTO"})"), {0x81000304u}, true},
      {"hdr empty", NcSeal("{}"), {0x81000303u, 0x81000304u, 0x81000305u}, true},
      {"no alg", NcSeal(R"({"t":"x","v":1,"is":"UTO"})", R"({"cer":"AQID","sigvl":"AQID"})"), {0x81000308u}, false},
      {"no cer", NcSeal(R"({"t":"x","v":1,"is":"UTO"})", R"({"alg":"ES256","sigvl":"AQID"})"), {0x81000309u}, false},
      {"no sigvl", NcSeal(R"({"t":"x","v":1,"is":"UTO"})", R"({"alg":"ES256","cer":"AQID"})"), {0x8100030Au}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SealNC seal;
    const RFIDSealDecode decoded =
        RFIDVisibleSealNC_Decode(seal.r, reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size());
    EXPECT_EQ(decoded.readyForSignatureCheck, c.ready);
    if (!c.ready) EXPECT_EQ(decoded.answer, RFID_Error_InvalidParameter);
    EXPECT_EQ(Codes(seal.r.Notifications), c.codes);
    EXPECT_EQ(seal.r.Signature.Status, RFID_Error_NotPerformed);
  }
}

// A file that can't be opened gives an empty vector, not an error, so callers should check for
// that. Binary mode keeps the bytes unchanged on platforms that translate line ends.
Bytes ReadSeal(const char* name) {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/seals/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// ECDSA P-256 with SHA-256 over the data, the signature as plain r || s.
bool VerifyPlain(const Bytes& certificate, const uint8_t* data, size_t length, const uint8_t* rs, size_t rsLength) {
  // d2i_X509 advances the pointer it is given, so it gets a copy of the start address.
  const uint8_t* p = certificate.data();
  X509* x509 = d2i_X509(nullptr, &p, static_cast<long>(certificate.size()));
  if (x509 == nullptr || rsLength != 64) return false;
  EVP_PKEY* key = X509_get_pubkey(x509);
  ECDSA_SIG* sig = ECDSA_SIG_new();
  // ECDSA_SIG_set0 takes ownership of both numbers; they are released with sig and must not be
  // freed here. OpenSSL verifies ECDSA signatures in DER form, which is why the plain 32 + 32
  // bytes are rebuilt and encoded first.
  ECDSA_SIG_set0(sig, BN_bin2bn(rs, 32, nullptr), BN_bin2bn(rs + 32, 32, nullptr));
  unsigned char* der = nullptr;
  const int derLength = i2d_ECDSA_SIG(sig, &der);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const bool ok = EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
                  EVP_DigestVerify(ctx, der, static_cast<size_t>(derLength), data, length) == 1;
  EVP_MD_CTX_free(ctx);
  OPENSSL_free(der);
  ECDSA_SIG_free(sig);
  EVP_PKEY_free(key);
  X509_free(x509);
  return ok;
}

// Checks the decoder against OpenSSL directly, without the store. If ToSign began or ended one
// byte off, or the JSON were sorted or spaced differently, the hash would change and verification
// would fail.
TEST(SealSamples, SignedPartsAgreeWithTheSigner) {
  const Bytes certificate = ReadSeal("signer.der");
  ASSERT_FALSE(certificate.empty());
  for (const char* name : {"vds_v2.bin", "vds_v3.bin"}) {
    SCOPED_TRACE(name);
    const Bytes data = ReadSeal(name);
    Seal seal;
    ASSERT_TRUE(RFIDVisibleSeal_Decode(seal.r, data.data(), data.size()).readyForSignatureCheck);
    EXPECT_EQ(TextOf(seal.r.IssuingCountry), "UTO");
    EXPECT_EQ(TextOf(seal.r.DocIssueDate), "08031999");
    EXPECT_EQ(TextOf(seal.r.SignatureDate), "01152024");
    ASSERT_EQ(seal.r.FeatureCount, 1);
    EXPECT_EQ(seal.r.Features[0]->Data.Length, 13u);
    EXPECT_TRUE(VerifyPlain(certificate, seal.r.ToSign.Data, seal.r.ToSign.Length, seal.r.Signature.Data,
                            seal.r.Signature.Length));
  }
  const Bytes text = ReadSeal("vds_nc.json");
  SealNC nc;
  ASSERT_TRUE(RFIDVisibleSealNC_Decode(nc.r, text.data(), text.size()).readyForSignatureCheck);
  EXPECT_EQ(Bytes(nc.r.Certificate.Data, nc.r.Certificate.Data + nc.r.Certificate.Length), certificate);
  EXPECT_TRUE(VerifyPlain(certificate, reinterpret_cast<const uint8_t*>(nc.r.ToSign.Data), nc.r.ToSign.Length,
                          nc.r.Signature.Data, nc.r.Signature.Length))
      << "the sorted compact data is what was signed";
}

class SealCommand : public ChipFixture {
 protected:
  void SetUp() override {
    ChipFixture::SetUp();
    Init();
    rfid::SetCallbackFunc(&ChipFixture::Record);
  }
  // The block points into data without copying it, so the bytes must live until Run returns. A
  // temporary passed as the argument does, because it lasts to the end of the full expression.
  uint32_t Check(const Bytes& data, const void** output) {
    TRFIDHostDataBlock block{data.data(), static_cast<uint32_t>(data.size())};
    return Run(RFID_Command_CheckVDSData, reinterpret_cast<intptr_t>(&block), reinterpret_cast<intptr_t>(output));
  }
  // The items of the binary data container.
  static std::vector<std::pair<uint32_t, uint32_t>> BinaryItems() {
    std::vector<std::pair<uint32_t, uint32_t>> items;
    BinaryContainerView c;
    std::memcpy(&c, RFIDResultContainer(1), sizeof c);
    if (c.buffer == nullptr) return items;
    TDocBinaryInfo info;
    std::memcpy(&info, c.buffer, sizeof info);
    for (uint32_t i = 0; i < info.nFields; ++i) {
      TDocBinaryField field;
      std::memcpy(&field, &info.pArrayFields[i], sizeof field);
      items.emplace_back(field.FieldType, field.Buf_Length);
    }
    return items;
  }
  static std::vector<uint32_t> NotificationCodes() {
    std::vector<uint32_t> codes;
    for (const auto& [code, value] : notes()) codes.push_back(code);
    return codes;
  }
};

TEST_F(SealCommand, BinarySealIsListedAndReported) {
  SealParts parts;
  // The digit in the country causes a finding that doesn't stop decoding, so one run shows both
  // the reported finding, in the fourth notification, and the result of the signature check, in
  // the last.
  parts.country = "U1O";
  const void* output = nullptr;
  EXPECT_EQ(Check(parts.Encode(), &output), RFID_Error_Failed)
      << "the seal decodes; the store knows no signer for it";
  EXPECT_EQ(output, RFIDResultContainerList());
  EXPECT_EQ(BinaryItems(), (std::vector<std::pair<uint32_t, uint32_t>>{{900u, 352u}}));
  EXPECT_EQ(NotificationCodes(), (std::vector<uint32_t>{0xA0384u, 0x20011u, 0x20011u, 0x11000u, 0xA0384u}));
  EXPECT_EQ(static_cast<uint32_t>(notes()[3].second), 0x81000202u);
  EXPECT_EQ(static_cast<uint32_t>(notes()[4].second), 0x80000035u) << "the store's check status";
  EXPECT_EQ(RFIDChip().results.seal.Signature.Status, 0x80000035u);
  EXPECT_EQ(RFIDChip().results.seal.Version, 3);
}

// The low part of the closing code is the item kind: 0xA0384 ends in 0x384, which is 900, and
// 0xA0385 ends in 901. A seal without hdr is listed as 901 but still closes with 900.
TEST_F(SealCommand, JsonSealStoppedEarlyEndsWithTheBinaryKind) {
  const std::string text = R"({"data":{"msg":1},"sig":{}})";
  const Bytes data(text.begin(), text.end());
  const void* output = nullptr;
  EXPECT_EQ(Check(data, &output), RFID_Error_InvalidParameter);
  EXPECT_EQ(BinaryItems(), (std::vector<std::pair<uint32_t, uint32_t>>{{901u, 372u}}));
  EXPECT_EQ(NotificationCodes(), (std::vector<uint32_t>{0xA0384u, 0x11000u, 0xA0384u}));
  notes().clear();
  const std::string complete = NcSeal(R"({"t":"icao.vacc","v":1,"is":"UTO"})");
  // The cer of this seal is no real certificate, so success isn't expected; any answer other than
  // the invalid parameter code shows that decoding finished and the check was reached.
  EXPECT_NE(Check(Bytes(complete.begin(), complete.end()), &output), RFID_Error_InvalidParameter);
  EXPECT_EQ(NotificationCodes().back(), 0xA0385u) << "a JSON seal that reached its check reports kind 901";
  EXPECT_EQ(BinaryItems().size(), 1u) << "the previous document's items are gone";
}

// The signed JSON seal carries its signer: the store verifies it; the
// untrusted self-signed signer is a finding, not a failure of the signature. A changed
// message fails it.
TEST_F(SealCommand, JsonSealSignatureCheckedByTheStore) {
  Bytes text = ReadSeal("vds_nc.json");
  ASSERT_FALSE(text.empty());
  const void* output = nullptr;
  EXPECT_EQ(Check(text, &output), 1u);
  const RFIDVisibleSealNC& seal = RFIDChip().results.sealNC;
  EXPECT_EQ(seal.Signature.Status, 1u);
  const RFIDList* chain = seal.CertificateChain;  // a packed field
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chain->Count, 1u);
  EXPECT_EQ(Codes(seal.Notifications), std::vector<uint32_t>{0x90000116u});
  EXPECT_EQ(NotificationCodes().back(), 0xA0385u);
  EXPECT_EQ(static_cast<uint32_t>(notes().back().second), 1u);

  const std::string original(text.begin(), text.end());
  const size_t at = original.find("UTO");
  ASSERT_NE(at, std::string::npos);
  // Turns the first "UTO" into "UTX". Length and JSON syntax stay intact, so the seal still
  // decodes and the failure comes from the signature check, not from parsing.
  text[at + 2] = 'X';
  EXPECT_EQ(Check(text, &output), RFID_Error_Failed);
  // Reads the result afresh from the chip's results, because the second check has worked on the
  // same structure. The chain pointer taken earlier belongs to the first check and isn't used
  // again.
  EXPECT_NE(RFIDChip().results.sealNC.Signature.Status, 1u);
}

// Covers an unknown first byte, empty data, a missing data block and a missing output address. The
// last case uses a valid seal, so the refusal can't come from the data.
TEST_F(SealCommand, RefusedInput) {
  const void* output = nullptr;
  EXPECT_EQ(Check({0x01, 0x02}, &output), RFID_Error_InvalidParameter) << "neither 0xDC nor '{'";
  EXPECT_EQ(Check({}, &output), RFID_Error_InvalidParameter);
  EXPECT_EQ(Run(RFID_Command_CheckVDSData, 0, reinterpret_cast<intptr_t>(&output)), RFID_Error_InvalidParameter);
  const Bytes seal = SealParts().Encode();
  TRFIDHostDataBlock block{seal.data(), static_cast<uint32_t>(seal.size())};
  EXPECT_EQ(Run(RFID_Command_CheckVDSData, reinterpret_cast<intptr_t>(&block), 0), RFID_Error_InvalidParameter);
}

}  // namespace

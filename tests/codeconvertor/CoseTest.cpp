// CBOR items through libcbor, the COSE_Sign1 signature input and the limits
// that keep hostile CBOR harmless.
#include "codeconvertor/Cose.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <json/reader.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "codeconvertor/Extraction.h"
#include "codeconvertor/countries/PHL_Json.h"
#include "codeconvertor/countries/Ph1Payload.h"
#include "common/text/StringUtils.h"
#include "results/codecs/base64.h"

using namespace codeconvertor;
using namespace ph1_test;

namespace {

// Reads the whole file in binary mode so that no byte is translated. A missing file gives an empty
// string rather than an error, so the caller's own checks have to notice it.
std::string ReadCoseFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::filesystem::path CoseData() { return std::filesystem::path(TAVRIN_TEST_DATA_DIR) / "codeconvertor"; }

std::string CoseHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // The loop variable is unsigned because a negative char would index before the digit table.
  // Digits come out in upper case, so expected texts must be in upper case too: byte 0xA1 becomes
  // "A1".
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

TEST(CborItem, MapsArraysStringsAndTags) {
  // Negative(n) encodes -1 - n, as CBOR does, so Negative(7) is the key -8 and Negative(0) is the
  // value -1.
  const std::string encoded =
      Tag(18, Map({{Uint(1), Text("PH")},
                   {Negative(7), Array({Uint(500), Negative(0), Bytes("\x01\xFF"), Text("t")})},
                   {Text("k"), Map({{Text("inner"), Text("v")}})}}));
  const CborItem item = CborItem::Decode(encoded);
  ASSERT_TRUE(item);
  EXPECT_TRUE(item.isMap());  // the tag is looked through
  EXPECT_EQ(item.size(), 3u);
  // Integer keys are looked up by their decimal text, "1" or "-8", in the same way as text keys.
  EXPECT_EQ(item.member("1").text(), "PH");
  EXPECT_TRUE(item.member("1").isText());
  const CborItem array = item.member("-8");
  ASSERT_TRUE(array.isArray());
  EXPECT_EQ(array.size(), 4u);
  EXPECT_TRUE(array.at(2).isBytes());
  EXPECT_EQ(array.at(2).bytes(), std::string("\x01\xFF", 2));
  // An index past the end gives an empty item that tests false. An absent member behaves the same
  // way, so look-ups can be chained and checked once.
  EXPECT_FALSE(array.at(4));
  EXPECT_EQ(item.member("k").member("inner").text(), "v");
  EXPECT_FALSE(item.member("2"));
  EXPECT_FALSE(array.member("0"));  // an array has no members

  const Json::Value json = item.toJson();
  EXPECT_EQ(json["1"].asString(), "PH");
  EXPECT_EQ(json["-8"][0].asUInt(), 500u);
  EXPECT_EQ(json["-8"][1].asInt(), -1);
  // The bytes 01 FF split into the six-bit groups 0, 31 and 60, which are "A", "f" and "8".
  EXPECT_EQ(json["-8"][2].asString(), "Af8");  // Base64url without padding
  EXPECT_EQ(json["k"]["inner"].asString(), "v");
}

TEST(CborItem, IndefiniteLengthsAreJoined) {
  // An indefinite map holding an indefinite text of two chunks and an
  // indefinite array.
  const std::string encoded = std::string("\xBF", 1) + Text("a") + "\x7F" + Text("he") + Text("llo") + "\xFF" +
                              Text("b") + "\x9F" + Uint(1) + Uint(2) + "\xFF" + "\xFF";
  const CborItem item = CborItem::Decode(encoded);
  ASSERT_TRUE(item);
  // 0xBF, 0x7F and 0x9F open a map, a text and an array of unknown length, and each 0xFF closes
  // the innermost one still open. The chunks "he" and "llo" come back as one text.
  EXPECT_EQ(item.member("a").text(), "hello");
  EXPECT_EQ(item.member("b").size(), 2u);
}

TEST(CborItem, FloatsAndSimpleValuesAsJson) {
  // Half, single and double floats; false, true, null and undefined.
  const std::string encoded = Array({std::string("\xF9\x3E\x00", 3), std::string("\xFA\x3F\xC0\x00\x00", 5),
                                     std::string("\xFB\x3F\xF8\x00\x00\x00\x00\x00\x00", 9), "\xF4", "\xF5",
                                     "\xF6", "\xF7"});
  const Json::Value json = CborItem::Decode(encoded).toJson();
  ASSERT_EQ(json.size(), 7u);
  // 1.5 is exact in all three widths, so the comparisons show the widening and not a rounding. The
  // encoded floats are given with explicit lengths because their zero bytes would otherwise end
  // the literals.
  EXPECT_DOUBLE_EQ(json[0].asDouble(), 1.5);
  EXPECT_DOUBLE_EQ(json[1].asDouble(), 1.5);
  EXPECT_DOUBLE_EQ(json[2].asDouble(), 1.5);
  EXPECT_EQ(json[3], Json::Value(false));
  EXPECT_EQ(json[4], Json::Value(true));
  // JSON has no undefined, so null and undefined both become null.
  EXPECT_TRUE(json[5].isNull());
  EXPECT_TRUE(json[6].isNull());
  // Unassigned simple values are not read.
  EXPECT_FALSE(CborItem::Decode("\xF0"));
  // 0xF8 puts the simple value in the following byte; that form is refused like the one-byte form
  // above.
  EXPECT_FALSE(CborItem::Decode(std::string("\xF8\xFF")));
}

TEST(CborItem, TagsInEveryHeadForm) {
  // One-byte heads of every tag value (6 to 20 included), then one-, two-
  // and eight-byte tag values, also nested inside arrays and byte strings.
  for (uint64_t tag : {0ull, 5ull, 6ull, 18ull, 20ull, 21ull, 23ull, 24ull, 300ull, 1ull << 40}) {
    // The tag wraps both the inner array and a text within it. 0xD2 is also the one-byte head of
    // tag 18, so a decoder that removed tags by scanning raw bytes would damage the byte string
    // beside them.
    const CborItem item = CborItem::Decode(Array({Tag(tag, Array({Uint(7), Tag(tag, Text("t"))})), Bytes("\xD2")}));
    ASSERT_TRUE(item) << tag;
    EXPECT_EQ(item.at(0).at(1).text(), "t") << tag;
    EXPECT_EQ(item.at(1).bytes(), "\xD2") << tag;  // bytes inside a string stay as they are
  }
}

TEST(CborItem, MalformedAndHostileInputIsRefused) {
  std::string deep;
  // 0x81 is an array of one element, so each repetition adds one level. 1025 of them around an
  // integer go one past the default limit, and dropping the first byte lands exactly on it.
  for (int i = 0; i < 1025; ++i) deep += "\x81";
  deep += Uint(0);
  const std::string deepest = deep.substr(1);  // exactly 1024 arrays
  // Several cases announce more than they hold, such as a text of five bytes with three present,
  // or 4294967295 array elements with a single byte after the head. The announced size must not be
  // believed before the input bears it out.
  const struct {
    const char* what;
    std::string bytes;
  } kCases[] = {
      {"empty", ""},
      {"truncated head", "\x19\x01"},
      {"text longer than the input", "\x65" "abc"},
      {"array of four billion elements", std::string("\x9A\xFF\xFF\xFF\xFF\x00", 6)},
      {"map of 2^64-1 pairs", "\xBB\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"},
      {"array missing its elements", "\x84\x01\x02"},
      {"reserved additional information", "\x1C"},
      {"lone break", "\xFF"},
      {"indefinite integer", "\x1F"},
      {"unterminated indefinite array", "\x9F\x01\x02"},
      {"chunk of another major type", "\x7F\x41\x61\xFF"},
      {"deeper than 1024", deep},
  };
  for (const auto& c : kCases) EXPECT_FALSE(CborItem::Decode(c.bytes)) << c.what;
  EXPECT_TRUE(CborItem::Decode(deepest));
  // The second argument is the depth limit: the same 1024 arrays pass with the default and fail
  // with 1023.
  EXPECT_FALSE(CborItem::Decode(deepest, 1023));
  // Bytes after the first item are ignored.
  EXPECT_EQ(CborItem::Decode(Text("x") + "\xFF\xFF").text(), "x");
}

TEST(CoseSign1, SigStructureEqualsTheIndependentEncoder) {
  // The sample's Sig_structure as cbor2 wrote it.
  std::string expected = ReadCoseFile(CoseData() / "ph1-tobesigned.hex");
  while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r')) expected.pop_back();
  CPHL_DID2 parser;
  const CborItem sign1 = parser.decodeSignedPayload(ReadCoseFile(CoseData() / "samples" / "PHL_DID2" / "ph1-plain.txt"));
  // A COSE_Sign1 is an array of four: protected header, unprotected header, payload and signature.
  // The size is asserted before elements 0 and 2 are used.
  ASSERT_EQ(sign1.size(), 4u);
  // Only the protected header and the payload enter the signed bytes. The header goes in as the
  // original byte string and is not encoded anew, since any other encoding of the same map would
  // break the signature.
  EXPECT_EQ(CoseHex(EncodeSigStructure1(sign1.at(0).bytes(), sign1.at(2).bytes())), expected);
  // And the hand-written form of the test payloads.
  const std::string claims = Identity().claims();
  // A1 01 27 is a map with the single pair 1: -8, the protected header that the hand-written form
  // carries.
  EXPECT_EQ(EncodeSigStructure1(std::string("\xA1\x01\x27", 3), claims), ToBeSigned(claims));
  // Long fields take two- and four-byte lengths.
  const std::string big(70000, 'x');
  // 70000 exceeds 65535 and needs a four-byte length; 300 exceeds 255 and needs two bytes. The
  // external data is the last argument of the call but stands before the payload in the encoded
  // array.
  EXPECT_EQ(EncodeSigStructure1("", big, std::string(300, 'e')),
            Array({Text("Signature1"), Bytes(""), Bytes(std::string(300, 'e')), Bytes(big)}));
}

// The working group's EdDSA COSE_Sign1 examples: the Sig_structure encoded
// here from the decoded structure equals the one the signer signed, and the
// Ed25519 example's signature verifies with its public key.
TEST(CoseSign1, WorkingGroupEddsaExamples) {
  const auto bytes = [](std::string hex) {
    // HexToBytes is given upper-case digits, so the lower-case hex of the examples is raised
    // first.
    for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto raw = StringUtils::HexToBytes(hex);
    return std::string(raw.begin(), raw.end());
  };
  for (const char* name : {"eddsa-sig-01.json", "eddsa-sig-02.json"}) {
    SCOPED_TRACE(name);
    Json::Value example;
    std::istringstream text(ReadCoseFile(CoseData() / "cose-wg" / name));
    // Without this stop a missing or broken example file would go on as an empty JSON value.
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &example, nullptr));
    const std::string cbor = bytes(example["output"]["cbor"].asString());
    ASSERT_FALSE(cbor.empty());
    const CborItem sign1 = CborItem::Decode(cbor);
    ASSERT_TRUE(sign1.isArray());
    ASSERT_EQ(sign1.size(), 4u);
    // The protected header is a byte string that itself holds CBOR, so it takes a second Decode to
    // reach the algorithm.
    EXPECT_EQ(CborItem::Decode(sign1.at(0).bytes()).toJson()["1"].asInt(), -8);  // EdDSA
    EXPECT_EQ(sign1.at(2).bytes(), example["input"]["plaintext"].asString());
    const std::string toBeSigned = EncodeSigStructure1(sign1.at(0).bytes(), sign1.at(2).bytes());
    EXPECT_EQ(CoseHex(toBeSigned), example["intermediates"]["ToBeSign_hex"].asString());

    const Json::Value& key = example["input"]["sign0"]["key"];
    // VerifyEd25519 takes keys of this curve only, so an example on another curve ends after the
    // comparison of its Sig_structure.
    if (key["crv"].asString() != "Ed25519") continue;
    const std::string x = bytes(key["x_hex"].asString());
    const std::vector<uint8_t> publicKey(x.begin(), x.end());
    EXPECT_EQ(VerifyEd25519(sign1.at(3).bytes(), toBeSigned, publicKey), 1);
    std::string changed = toBeSigned;
    // Flipping one bit of the last byte is enough to turn the result from 1 to 0, which shows that
    // the check depends on the data.
    changed.back() ^= 1;
    EXPECT_EQ(VerifyEd25519(sign1.at(3).bytes(), changed, publicKey), 0);
  }
}

// ES256 over the data with the public key of a DER certificate; the
// signature as r and s of 32 bytes each.
bool VerifyEs256(const std::string& rawSignature, const std::string& data, const std::string& certificate) {
  // d2i_X509 moves the pointer it is given past the bytes it reads, so it gets a local copy.
  const auto* in = reinterpret_cast<const unsigned char*>(certificate.data());
  X509* x509 = d2i_X509(nullptr, &in, static_cast<long>(certificate.size()));
  if (x509 == nullptr) return false;
  // COSE carries r and s as 64 plain bytes, while OpenSSL expects an ECDSA signature as a DER
  // sequence of two integers.
  const std::vector<uint8_t> der =
      EcdsaRawSignatureToDer(std::vector<uint8_t>(rawSignature.begin(), rawSignature.end()));
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  // The terms run from left to right, so a null context or a failed initialisation ends in false
  // without a verify call. X509_get0_pubkey lends the key without passing ownership, so the
  // certificate must live until this expression is done.
  const bool good = context != nullptr &&
                    EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, X509_get0_pubkey(x509)) == 1 &&
                    EVP_DigestVerify(context, der.data(), der.size(), reinterpret_cast<const unsigned char*>(data.data()),
                                     data.size()) == 1;
  // Both objects are released on the good and the bad path alike; EVP_MD_CTX_free accepts null.
  EVP_MD_CTX_free(context);
  X509_free(x509);
  return good;
}

// A published EU test certificate: integer-keyed claims, and its ES256
// signature verifies over the Sig_structure encoded here.
TEST(CoseSign1, EuTestCertificateDecodesAndVerifies) {
  Json::Value file;
  std::istringstream text(ReadCoseFile(CoseData() / "eu-dcc" / "AT-1.json"));
  ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &file, nullptr));
  std::string hex = file["COSE"].asString();
  for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));  // upper-case digits only
  const auto cose = StringUtils::HexToBytes(hex);
  // This uses the overload with pointer and length, because HexToBytes returns a byte container
  // and not a string.
  const CborItem sign1 = CborItem::Decode(cose.data(), cose.size());
  ASSERT_TRUE(sign1.isArray());
  ASSERT_EQ(sign1.size(), 4u);
  const CborItem header = CborItem::Decode(sign1.at(0).bytes());
  EXPECT_EQ(header.toJson()["1"].asInt(), -7);  // ES256
  const CborItem claims = CborItem::Decode(sign1.at(2).bytes());
  EXPECT_EQ(claims.member("1").text(), "AT");
  // Integer keys of the claims are again reached by their decimal text.
  EXPECT_TRUE(claims.hasMember("4"));
  EXPECT_TRUE(claims.hasMember("6"));
  // The certificate lies two integer keys deep, under -260 and then 1. It is turned into JSON so
  // that its members can be compared directly with the plain JSON in the same file.
  const Json::Value certificate = claims.member("-260").member("1").toJson();
  const Json::Value& expected = file["JSON"];
  for (const char* member : {"ver", "dob"}) EXPECT_EQ(certificate[member].asString(), expected[member].asString());
  EXPECT_EQ(certificate["nam"]["fn"].asString(), expected["nam"]["fn"].asString());
  EXPECT_EQ(certificate["v"][0]["ci"].asString(), expected["v"][0]["ci"].asString());
  EXPECT_EQ(certificate["v"][0]["dn"].asInt(), expected["v"][0]["dn"].asInt());

  Base64Decoder der(file["TESTCTX"]["CERTIFICATE"].asString());
  // Decode does the work and Result only hands out the bytes, so the order matters. The result is
  // the DER certificate whose key verifies the signature.
  der.Decode();
  const std::string toBeSigned = EncodeSigStructure1(sign1.at(0).bytes(), sign1.at(2).bytes());
  EXPECT_TRUE(VerifyEs256(sign1.at(3).bytes(), toBeSigned, der.Result()));
  std::string changed = toBeSigned;
  changed.back() ^= 1;
  // The changed data must fail under the same certificate; otherwise the check above could pass
  // for a verifier that accepts everything.
  EXPECT_FALSE(VerifyEs256(sign1.at(3).bytes(), changed, der.Result()));
}

TEST(CoseSign1, Ed25519WithARawKey) {
  const TestKey key;
  const TestKey other;
  const std::string signature = key.sign("message");
  // The size is fixed first, so that the cut to 63 bytes below is known to be one byte short.
  ASSERT_EQ(signature.size(), 64u);
  EXPECT_EQ(VerifyEd25519(signature, "message", key.publicKey()), 1);
  EXPECT_EQ(VerifyEd25519(signature, "messagE", key.publicKey()), 0);
  EXPECT_EQ(VerifyEd25519(signature, "message", other.publicKey()), 0);
  // A signature of the wrong length counts as one that does not match and gives 0, not a separate
  // error.
  EXPECT_EQ(VerifyEd25519(signature.substr(0, 63), "message", key.publicKey()), 0);
  // 2 means that the key itself cannot be used, here because it is empty or has 31 bytes instead
  // of 32. Callers can thus tell a bad key from a bad signature, which gives 0.
  EXPECT_EQ(VerifyEd25519(signature, "message", {}), 2);
  EXPECT_EQ(VerifyEd25519(signature, "message", std::vector<uint8_t>(31, 1)), 2);
}

// The published Ed25519 test vectors (RFC 8032, section 7.1, tests 1 and 2):
// each signature verifies under its key, and not once a message or a
// signature bit changes.
TEST(CoseSign1, Ed25519PublishedVectors) {
  struct Vector {
    const char* publicKey;
    const char* message;
    const char* signature;
  };
  const Vector vectors[] = {
      {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
       "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
       "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
  };
  const auto bytes = [](std::string hex) {
    for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return StringUtils::HexToBytes(hex);
  };
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.publicKey);
    const auto keyBytes = bytes(v.publicKey);
    const std::vector<uint8_t> key(keyBytes.begin(), keyBytes.end());
    const auto messageBytes = bytes(v.message);
    const std::string message(messageBytes.begin(), messageBytes.end());
    const auto signatureBytes = bytes(v.signature);
    const std::string signature(signatureBytes.begin(), signatureBytes.end());
    // The lengths are asserted so that a slip in the hex conversion shows up here and not as a
    // puzzling verification failure.
    ASSERT_EQ(key.size(), 32u);
    ASSERT_EQ(signature.size(), 64u);
    EXPECT_EQ(VerifyEd25519(signature, message, key), 1);
    // The first vector has an empty message with no bit to flip, so the message is changed by
    // appending a character, which works for both.
    EXPECT_EQ(VerifyEd25519(signature, message + "x", key), 0);
    std::string flipped = signature;
    // Byte 10 lies in the first 32 bytes, the R half of the signature; its length stays at 64, so
    // the 0 comes from the verification itself.
    flipped[10] = static_cast<char>(flipped[10] ^ 0x01);
    EXPECT_EQ(VerifyEd25519(flipped, message, key), 0);
  }
}

}  // namespace

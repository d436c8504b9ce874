// Typed DER objects: builders, tag accessors and integer reading; the
// builders' DER is read back by `openssl asn1parse`.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "RFIDSDKLib/TestBytes.h"
#include "RFIDSDKLib/asn_der_objects.h"

namespace fs = std::filesystem;
using rfidtest::Hex;
using rfidtest::ToHex;

namespace {

// Builds the string from a byte range, so zero bytes inside the value are kept.
std::string HexBytes(const std::string& hex) {
  const auto v = Hex(hex);
  return std::string(v.begin(), v.end());
}

TEST(AsnDerObjects, PssParameters) {
  ASN_DER_RSASSA_PSS_Parameters sha256("2.16.840.1.101.3.4.2.1", 32);
  // The outer length 34 is 52: 17 bytes for [0] with the hash, 30 for [1] with the mask function
  // and its hash, and 5 for [2] with salt length 32. The trailer field has its default value and
  // is left out, as DER requires.
  EXPECT_EQ(ToHex(sha256.encoding),
            "3034"
            "A00F300D0609608648016503040201" "0500"
            "A11C301A06092A864886F70D010108300D0609608648016503040201" "0500"
            "A203020120");
  EXPECT_EQ(sha256.GetHashAlgorithm(), "2.16.840.1.101.3.4.2.1");
  ASN_DER_RSASSA_PSS_Parameters defaults("1.3.14.3.2.26", 20);
  // SHA-1 with a 20-byte salt equals the defaults, so nothing remains inside the SEQUENCE. The
  // hash accessor must then supply the default, because the encoding no longer names it.
  EXPECT_EQ(ToHex(defaults.encoding), "3000");
  EXPECT_EQ(defaults.GetHashAlgorithm(), "1.3.14.3.2.26");
  EXPECT_STREQ(defaults.className, "ASN_DER_RSASSA_PSS_Parameters");
}

TEST(AsnDerObjects, RsaKeysAndSignatures) {
  ASN_DER_RSA_PublicKey pub(HexBytes("80112233"), HexBytes("010001"));
  // The modulus starts with 80, which would read as negative, so a zero byte goes in front and its
  // length becomes 5.
  EXPECT_EQ(ToHex(pub.encoding), "300C" "02050080112233" "0203010001");
  ASN_DER_RSA_PrivateKey priv;
  // A key without values holds version 0 and eight empty INTEGERs: 3 + 8 * 2 = 19 bytes, which is
  // 13 in hex.
  EXPECT_EQ(ToHex(priv.encoding), "3013" "020100" "0200020002000200020002000200" "0200");
  ASN_DER_ECDSA_Signature sig;
  EXPECT_EQ(ToHex(sig.encoding), "300402000200");
  ASN_DER_SubjectPublicKeyInfo spki("1.2.840.113549.1.1.1", pub);
  // The BIT STRING length 0F is 15: one byte for the number of unused bits and 14 for the encoded
  // public key.
  EXPECT_EQ(ToHex(spki.encoding),
            "301E" "300B06092A864886F70D010101" "030F00" "300C02050080112233" "0203010001");
  ASN_DER_AlgorithmIdentifier algorithm("1.2.840.113549.1.1.1");
  ASN_DER_Null null;
  algorithm.AddChild(null);
  ASN_DER_PrivateKeyInfo info(priv, algorithm);
  // The first 20 bytes cover the header, the version and the algorithm with its NULL. The length
  // 29 is 41 bytes: 3 for the version, 15 for the algorithm and 23 for the wrapped key.
  EXPECT_EQ(ToHex(info.encoding).substr(0, 40), "3029020100300D06092A864886F70D0101010500");
}

TEST(AsnDerObjects, SetObjectIdentifierKeepsValueOnBadText) {
  ASN_DER_ObjectIdentifier oid("1.2.840.10045.2.1");
  EXPECT_EQ(ToHex(oid.encoding), "06072A8648CE3D0201");
  // In turn: a first arc above 2, a single arc, a second arc above 39 under arc 1, a non-digit,
  // and empty text. Each must leave the earlier encoding untouched.
  for (const char* bad : {"3.1", "1", "1.40", "1.a", ""}) {
    oid.SetObjectIdentifier(bad);
    EXPECT_EQ(ToHex(oid.encoding), "06072A8648CE3D0201") << bad;
  }
}

// Content is read as a signed number, so FF is -1 while 00FF is 255. Five content bytes do not fit
// 32 bits and give 0, which a caller cannot tell from a real zero.
TEST(AsnDerObjects, IntValues) {
  struct Case {
    const char* der;
    int32_t value;
  } cases[] = {{"0201FF", -1}, {"020200FF", 255}, {"02050102030405", 0}, {"02020100", 256}, {"020480000000", INT32_MIN}};
  for (const Case& c : cases) {
    // The content exactly as encoded (SetValue would make it unsigned).
    const auto der = Hex(c.der);
    ASN_DER_Object o(ASN_DER_IntegerType, 0, ASN_DER_Object::NoTagNumber, 0);
    // Skips the tag and the one-byte length, which holds for the short encodings in the table.
    o.value.assign(der.begin() + 2, der.end());
    EXPECT_EQ(o.GetIntValue(), c.value) << c.der;
    EXPECT_EQ(ToHex(o.encoding), c.der);
  }
  ASN_DER_Object content(ASN_DER_Object::TypeContentOnly, 0, ASN_DER_Object::NoTagNumber, 0);
  content.SetValue(HexBytes("0102"));
  EXPECT_EQ(content.GetIntValue(), 0x0102);
}

TEST(AsnDerObjects, TagAccessors) {
  // [0] { [0] 05, [1] 01 } and a second child [1] { SEQUENCE {} }
  const auto der = Hex("3011" "A006" "800105" "810101" "A107" "3005" "0403010203");
  ASN_DER_Node node{};
  ASSERT_EQ(ASN_DER_Node_Parse(&node, der.data(), der.size()), ASN_DER_Good);
  ASN_DER_Object o(node);
  // The node is freed before the first accessor runs, so the object must hold its own copy of the
  // tree.
  ASN_DER_Node_Free(&node);
  EXPECT_TRUE(o.StartsWithTag0());
  EXPECT_FALSE(o.StartsWithTag1Tag0());
  EXPECT_EQ(o.GetTag0Tag0().value, HexBytes("05"));
  // The inner [1] exists, but only as the second child. This accessor looks at the first.
  EXPECT_THROW(o.GetTag0Tag1(), ASN_DER_ShapeError) << "the first inner child is [0]";
  EXPECT_THROW(o.GetTag0Tag2(), ASN_DER_ShapeError);
  EXPECT_THROW(o.GetOnlyTag0Tag0(), ASN_DER_ShapeError);
  EXPECT_EQ(o.GetTag1Sequence().valueType, ASN_DER_Sequence);
  EXPECT_THROW(o.GetByteValue(), ASN_DER_ShapeError) << "the first child [0] holds no value";
  EXPECT_EQ(o.children[0].GetByteValue(), 0x05);
  // The lookup by tag searches the children, so it finds the second one. A tag that is absent
  // gives false and does not throw.
  EXPECT_TRUE(o.children[0].GetBoolByTag(1));
  EXPECT_FALSE(o.children[0].GetBoolByTag(7));
  EXPECT_THROW(o.GetChild(-1), ASN_DER_ShapeError);
  EXPECT_THROW(o.GetChild(2), ASN_DER_ShapeError);
  EXPECT_EQ(&o.GetChild(1), &o.children[1]);
}

TEST(AsnDerObjects, SetSecondChild) {
  ASN_DER_AlgorithmIdentifier algorithm("1.2.840.10045.2.1");
  ASN_DER_ObjectIdentifier curve("1.3.36.3.3.2.8.1.1.7");
  // With one child present the call appends, and a further call replaces that second child. The
  // outer length follows each time: 9 + 11 = 20, then 9 + 2 = 11.
  algorithm.SetSecondChild(curve);
  EXPECT_EQ(ToHex(algorithm.encoding), "3014" "06072A8648CE3D0201" "06092B2403030208010107");
  ASN_DER_Null null;
  algorithm.SetSecondChild(null);
  EXPECT_EQ(ToHex(algorithm.encoding), "300B" "06072A8648CE3D0201" "0500");
}

// asn1parse must read every builder's encoding to its end.
TEST(AsnDerObjects, OpensslReadsTheBuildersBack) {
  ASN_DER_RSA_PublicKey pub(HexBytes("C0FFEE0102030405"), HexBytes("010001"));
  ASN_DER_AlgorithmIdentifier rsa("1.2.840.113549.1.1.1");
  ASN_DER_Null null;
  rsa.AddChild(null);
  const ASN_DER_Object* objects[] = {new ASN_DER_RSASSA_PSS_Parameters("2.16.840.1.101.3.4.2.3", 64),
                                     new ASN_DER_SubjectPublicKeyInfo("1.2.840.113549.1.1.1", pub),
                                     new ASN_DER_PrivateKeyInfo(ASN_DER_RSA_PrivateKey(), rsa),
                                     new ASN_DER_ECDSA_Signature()};
  // The process id keeps test processes that run at the same time from overwriting each other's
  // file.
  const fs::path file = fs::temp_directory_path() / ("asn1-" + std::to_string(::getpid()) + ".der");
  for (const ASN_DER_Object* o : objects) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // openssl opens it.
    std::ofstream(file, std::ios::binary) << o->encoding;
    const std::string command = "openssl asn1parse -inform DER -in '" + file.string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    const int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << o->className << "\n" << out;
    EXPECT_EQ(out.find("Error"), std::string::npos) << out;
    const std::string firstLine = out.substr(0, out.find('\n'));
    // Removes the two header bytes, which is right while the content stays below 128 bytes. An
    // encoding of 54 bytes is expected to show as "52 cons" in the first line.
    const std::string length = std::to_string(o->encoding.size() - 2) + " cons";
    EXPECT_NE(firstLine.find(length), std::string::npos) << o->className << out;
    delete o;
  }
  fs::remove(file);
}

}  // namespace

// Key types, curve names and the JSON key texts of the encryption library.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "EncryptionLib/Encryption/EncryptionKeys.h"

namespace {

using namespace EncryptionLib;

// Checks the names and numbers of curves and key types, and the JSON text in which a key is
// stored. A key is written with ToString and read with the FromString of its own type, which must
// restore both bytes and curve and refuse the other type. MessageOf catches only
// std::invalid_argument, so an exception of another kind escapes and fails the test: the
// comparisons fix the type of the error as well as its text.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(EncryptionKeys, CurveTable) {
  struct Case {
    CurveType curve;
    const char* name;
    // The number OpenSSL uses for the curve. It has to match the OpenSSL headers, because it is
    // not related to the enumeration's own values.
    int32_t nid;
  } cases[] = {{CurveType::prime256v1, "prime256v1", 415},
               {CurveType::X25519, "X25519", 1034},
               {CurveType::brainpoolP512r1, "brainpoolP512r1", 933}};
  for (const Case& c : cases) {
    EXPECT_EQ(CurveTypeHelper::ToString(c.curve), c.name);
    EXPECT_EQ(CurveTypeHelper::FromString(c.name), c.curve);
    EXPECT_EQ(CurveTypeHelper::GetCurveID(c.curve), c.nid);
  }
  // Names are compared with case: a capital P is enough to make a known curve unknown.
  EXPECT_EQ(MessageOf([] { CurveTypeHelper::FromString("Prime256v1"); }),
            "[CurveTypeHelper::FromString] Unsupported for name: Prime256v1");
  EXPECT_EQ(MessageOf([] { CurveTypeHelper::GetCurveID(static_cast<CurveType>(10)); }),
            "[CurveTypeHelper::GetCurveID] Unsupported key type 10");
}

TEST(EncryptionKeys, KeyTypeTexts) {
  EXPECT_EQ(KeyTypeHelper::ToString(0), "publicKey");
  EXPECT_EQ(KeyTypeHelper::ToString(1), "privateKey");
  EXPECT_EQ(MessageOf([] { KeyTypeHelper::ToString(2); }), "KeyTypeHelper::ToStringUnspecified key type2");
  EXPECT_EQ(MessageOf([] { KeyTypeHelper::FromString("secretKey"); }),
            "KeyTypeHelper::FromStringUnspecified key typesecretKey");
}

TEST(EncryptionKeys, TextRoundTrip) {
  const EncryptionKey<1> key({0x01, 0x02, 0x03, 0xFE}, CurveType::secp384r1);
  const std::string text = key.ToString();
  // The text is compared as a whole, so spacing and member order count too. Four bytes encode to
  // eight characters with two "=", and FE brings in the "/" of the standard alphabet.
  EXPECT_EQ(text, R"({"buffer":"AQID/g==","curveType":"secp384r1","keyType":"privateKey"})");
  const EncryptionKey<1> back = EncryptionKey<1>::FromString(text);
  EXPECT_EQ(back.Buffer, key.Buffer);
  EXPECT_EQ(back.Curve, CurveType::secp384r1);
}

TEST(EncryptionKeys, TypedReadersRejectTheOtherKeyType) {
  // The template argument is the key type, 0 for public and 1 for private, and it ends up in the
  // "keyType" member that the typed readers compare.
  const std::string privateText = EncryptionKey<1>({7, 7}, CurveType::X25519).ToString();
  EXPECT_EQ(MessageOf([&] { EncryptionKey<0>::FromString(privateText); }),
            "EncryptionKey<0>::FromString Key type mismatch. Actual: privateKey != Expected: publicKey");
  const std::string publicText = EncryptionKey<0>({4, 1, 2}, CurveType::prime256v1).ToString();
  EXPECT_EQ(MessageOf([&] { EncryptionKey<1>::FromString(publicText); }),
            "EncryptionKey<1>::FromString Key type mismatch. Actual: publicKey != Expected: privateKey");
}

TEST(EncryptionKeys, ParseKeyTextEdges) {
  // The members stand in another order than ToString writes them, which the reader must accept.
  // The curve and type are still returned when the buffer can't be decoded.
  auto [bytes, curve, type] =
      ParseKeyText(R"({"keyType":"publicKey","curveType":"X448","buffer":"not base64!"})");
  EXPECT_TRUE(bytes.empty()) << "invalid Base64 gives an empty buffer";
  EXPECT_EQ(curve, CurveType::X448);
  EXPECT_EQ(type, PublicKey);
  EXPECT_THROW(ParseKeyText("[1,2]"), std::invalid_argument);
  // "keyType" is missing here; the reader assumes no default for it.
  EXPECT_THROW(ParseKeyText(R"({"buffer":"AA==","curveType":"X448"})"), std::invalid_argument);
}

}  // namespace

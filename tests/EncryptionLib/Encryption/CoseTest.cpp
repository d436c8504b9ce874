// COSE public keys in their JSON form.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <stdexcept>
#include <string>

#include "EncryptionLib/Encryption/Cose.h"
#include "EncryptionLib/Encryption/KeyAgreement.h"
#include "ErrorMessage.h"

namespace {

using namespace EncryptionLib;

using cryptotest::Message;

// Makes new key pairs, turns their public halves into JSON objects and back, and expects the same
// bytes. In those objects "1" is the key type, "-1" the curve number, and "-2" and "-3" are the x
// and y coordinates in unpadded url-safe base64. The key buffer they are compared with is the byte
// 04 followed by x and y, each at the full field length. The rejection test starts from one valid
// object and spoils a copy of it for each case. Keys are random, so the checks rest on lengths and
// round trips and not on fixed key texts.
EncryptionKey<0> NewPublicKey(CurveType curve) {
  const KeyPair pair(curve, GetKeyGenerator(curve).GenerateKeyPair(curve));
  return GetPublicKey(curve, pair.Key.get());
}

TEST(Cose, CurveAndKeyTypeTables) {
  // The COSE numbers have gaps, from 5 to 8 and from 8 to 256, so they can't be cast to the
  // enumeration and need a table. Each row is checked in both directions, which keeps the two
  // look-ups inverse to each other.
  const std::pair<int32_t, CurveType> curves[] = {
      {1, CurveType::prime256v1},        {2, CurveType::secp384r1},         {3, CurveType::secp521r1},
      {4, CurveType::X25519},            {5, CurveType::X448},              {8, CurveType::secp256k1},
      {256, CurveType::brainpoolP256r1}, {257, CurveType::brainpoolP320r1}, {258, CurveType::brainpoolP384r1},
      {259, CurveType::brainpoolP512r1}};
  for (const auto& [cose, curve] : curves) {
    EXPECT_EQ(COSE::ToCurveType(cose), curve);
    EXPECT_EQ(COSE::FromCurveType(curve), cose);
  }
  EXPECT_EQ(Message([] { COSE::ToCurveType(7); }), "COSE::ToCurveType : NotImplemeneted for value = 7");
  EXPECT_EQ(Message([] { COSE::FromCurveType(static_cast<CurveType>(10)); }),
            "COSE::FromCurveType : NotImplemeneted for value = 10");
  const char* names[] = {"Reserved", "OKP", "EC2", "RSA", "Symmetric", "HssLms", "WalnutDSA"};
  // The position in the array is the COSE key type: 2 must give "EC2" and 3 "RSA".
  for (int kty = 0; kty <= 6; ++kty) EXPECT_EQ(COSE::KeyTypeName(COSE::ToKeyType(kty)), names[kty]);
  EXPECT_EQ(Message([] { COSE::ToKeyType(7); }), "COSE::ToKeyType : NotImplemeneted for value = 7");
  EXPECT_EQ(Message([] { COSE::ToKeyType(-4); }), "COSE::ToKeyType : NotImplemeneted for value = -4");
}

TEST(Cose, RoundTripOnEveryWeierstrassCurve) {
  struct Case {
    CurveType curve;
    // Six bits go into each character, rounded up: 32 bytes are 256 bits and need 43 characters,
    // 40 bytes need 54. The 521-bit field takes 66 bytes and so 88 characters.
    size_t characters;  // base64url of the field length
  } cases[] = {{CurveType::prime256v1, 43},      {CurveType::secp384r1, 64},       {CurveType::secp521r1, 88},
               {CurveType::secp256k1, 43},       {CurveType::brainpoolP256r1, 43}, {CurveType::brainpoolP320r1, 54},
               {CurveType::brainpoolP384r1, 64}, {CurveType::brainpoolP512r1, 86}};
  for (const Case& c : cases) {
    SCOPED_TRACE(CurveTypeHelper::ToString(c.curve));
    const EncryptionKey<0> key = NewPublicKey(c.curve);
    const nlohmann::json object = COSE::PublicKeyToJson(key);
    // The four members read below are all there is; an added member would break this count.
    EXPECT_EQ(object.size(), 4u);
    EXPECT_EQ(object.at("1"), 2);
    EXPECT_EQ(object.at("-1"), COSE::FromCurveType(c.curve));
    // The length must be the same for any key on the curve, so a coordinate with leading zero
    // bytes has to be written in full.
    EXPECT_EQ(object.at("-2").get<std::string>().size(), c.characters);
    EXPECT_EQ(object.at("-3").get<std::string>().size(), c.characters);
    const EncryptionKey<0> back = COSE::JsonToPublicKey(object);
    EXPECT_EQ(back.Buffer, key.Buffer);
    EXPECT_EQ(back.Curve, c.curve);
  }
}

TEST(Cose, ShortCoordinatesComeBackAtFieldLength) {
  // A point whose x is below 2^248: its first byte is zero.
  EncryptionKey<0> key;
  // About one key in 256 has a zero first byte in x. The chance that 2000 keys in a row have none
  // is roughly 0.0004, so the loop nearly always ends early.
  for (int tries = 0; tries < 2000; ++tries) {
    key = NewPublicKey(CurveType::prime256v1);
    // Buffer[0] is the 04 that marks an uncompressed point, so x starts at index 1.
    if (key.Buffer[1] == 0) break;
  }
  // Stops the test here, because the steps below make sense only for a short x.
  ASSERT_EQ(key.Buffer[1], 0) << "no small x in 2000 keys";
  nlohmann::json object = COSE::PublicKeyToJson(key);
  const std::string x = object.at("-2");
  ASSERT_EQ(x.size(), 43u);
  EXPECT_EQ(x.substr(0, 1), "A") << "six zero bits lead";
  // The input may drop the leading zero byte, or be padded.
  Base64Codec codec;
  codec.Variant = Base64Variant::UrlSafe;
  codec.PaddingMode = 1;
  // Indexes 2 to 32 are the 31 bytes of x after its zero byte; y starts at 33. They encode to 42
  // characters instead of 43.
  codec.Input.assign(key.Buffer.begin() + 2, key.Buffer.begin() + 33);
  codec.Encode();
  object["-2"] = std::string(codec.Output.begin(), codec.Output.end());
  // The reader has to put x back at 32 bytes; otherwise y would move one place forward and the
  // buffers would differ.
  EXPECT_EQ(COSE::JsonToPublicKey(object).Buffer, key.Buffer);
  EXPECT_EQ(COSE::PublicKeyToJson(COSE::JsonToPublicKey(object)).at("-2"), x);
  // 43 characters and one "=" make 44, the regular padded length for 32 bytes.
  object["-2"] = x + "=";
  EXPECT_EQ(COSE::JsonToPublicKey(object).Buffer, key.Buffer) << "a padded text is accepted";
}

TEST(Cose, Rejections) {
  // One key serves all the cases, so a case differs from a valid object only by its own change.
  const nlohmann::json good = COSE::PublicKeyToJson(NewPublicKey(CurveType::prime256v1));
  // The start shared by the base64 failures; a case adds the name of the decoding status it
  // expects.
  const std::string decodeError =
      "[`anonymous-namespace'::CreateBigNum] Could not decode the source data from base64: LastDecodeStatus=";
  struct Case {
    const char* what;
    std::function<void(nlohmann::json&)> change;
    std::string message;  // empty: only the exception type is checked
  } cases[] = {
      {"OKP", [](nlohmann::json& j) { j["1"] = 1; }, "COSE::JsonToPublicKey : NotImplemeneted for KeyType = OKP"},
      {"RSA", [](nlohmann::json& j) { j["1"] = 3; }, "COSE::JsonToPublicKey : NotImplemeneted for KeyType = RSA"},
      {"kty 9", [](nlohmann::json& j) { j["1"] = 9; }, "COSE::ToKeyType : NotImplemeneted for value = 9"},
      {"X25519", [](nlohmann::json& j) { j["-1"] = 4; }, "COSE::JsonToPublicKey : NotImplemeneted for CurveType = X25519"},
      {"X448", [](nlohmann::json& j) { j["-1"] = 5; }, "COSE::JsonToPublicKey : NotImplemeneted for CurveType = X448"},
      {"crv 7", [](nlohmann::json& j) { j["-1"] = 7; }, "COSE::ToCurveType : NotImplemeneted for value = 7"},
      {"no -2, -3",
       [](nlohmann::json& j) {
         // With both coordinates gone, the message names "-2", which fixes the order of the
         // checks.
         j.erase("-2");
         j.erase("-3");
       },
       "COSE::JsonToPublicKey-2 is not contain in json, but expected"},
      {"no 1", [](nlohmann::json& j) { j.erase("1"); }, "COSE::JsonToPublicKey1 is not contain in json, but expected"},
      {"no -3", [](nlohmann::json& j) { j.erase("-3"); }, "COSE::JsonToPublicKey-3 is not contain in json, but expected"},
      {"standard alphabet", [](nlohmann::json& j) { j["-2"] = "ab+/"; }, decodeError + "IllegalCharacter"},
      {"padding inside", [](nlohmann::json& j) { j["-3"] = "ab=c"; }, decodeError + "IllegalPadding"},
      {"off the curve", [](nlohmann::json& j) { j["-3"] = j["-2"]; }, ""},
  };
  for (const Case& c : cases) {
    // A new copy for each case keeps one change from leaking into the next.
    nlohmann::json changed = good;
    c.change(changed);
    const std::string message = Message([&] { COSE::JsonToPublicKey(changed); });
    // The off-curve case puts x in place of y. That error quotes a source line number, so only the
    // fixed part of the text is looked for.
    if (c.message.empty())
      EXPECT_NE(message.find("failed in the line"), std::string::npos) << c.what << ": " << message;
    else
      EXPECT_EQ(message, c.message) << c.what;
  }
  // Members of the wrong JSON type raise the JSON library's type error.
  for (const char* member : {"1", "-1", "-2"}) {
    nlohmann::json changed = good;
    // member[1] is "2" only for "-2", which gets a number where a text belongs. For "1" it is the
    // closing null character and for "-1" a "1"; both get a text where a number belongs.
    changed[member] = member[1] == '2' ? nlohmann::json(5) : nlohmann::json("2");
    EXPECT_THROW(COSE::JsonToPublicKey(changed), nlohmann::json::type_error) << member;
  }
  // An empty buffer is refused with its own message although the curve is a supported one.
  EXPECT_EQ(Message([] { COSE::PublicKeyToJson(EncryptionKey<0>({}, CurveType::prime256v1)); }),
            "COSE::PublicKeyToJson : Expected non-empty publicKey");
  EXPECT_EQ(Message([] { COSE::PublicKeyToJson(NewPublicKey(CurveType::X25519)); }),
            "COSE::PublicKeyToJson : NotImplemeneted for CurveType = X25519");
  // The buffer isn't empty, so the empty-key message doesn't apply, and the unknown curve value 11
  // is reported by the NID look-up.
  EXPECT_EQ(Message([] { COSE::PublicKeyToJson(EncryptionKey<0>({4, 1}, static_cast<CurveType>(11))); }),
            "[CurveTypeHelper::GetCurveID] Unsupported key type 11");
}

}  // namespace

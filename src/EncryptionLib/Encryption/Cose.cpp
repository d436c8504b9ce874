// COSE public keys in their JSON form.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "EncryptionLib/Encryption/Cose.h"

#include <openssl/crypto.h>
#include <openssl/ec.h>

#include <stdexcept>
#include <vector>

#include "EncryptionLib/Encryption/Base64Codec.h"
#include "EncryptionLib/Encryption/KeyAgreement.h"

namespace EncryptionLib {

namespace {

// Converts elliptic-curve public keys between JSON objects with COSE's numeric labels and
// EncryptionKey<0>. Reading goes from base64url coordinates through big numbers to an OpenSSL EC
// key, which is checked before GetPublicKey makes the result; writing takes the same road back.
// One table translates curve numbers in both directions. Key types other than EC2 and the
// Montgomery curves are refused with std::invalid_argument.
struct CurvePair {
  int32_t cose;
  CurveType curve;
};

// Searched by either column, so a number or a curve may appear only once. X25519 and X448
// translate here although both key conversions refuse them.
constexpr CurvePair kCurves[] = {
    {1, CurveType::prime256v1},        {2, CurveType::secp384r1},         {3, CurveType::secp521r1},
    {4, CurveType::X25519},            {5, CurveType::X448},              {8, CurveType::secp256k1},
    {256, CurveType::brainpoolP256r1}, {257, CurveType::brainpoolP320r1}, {258, CurveType::brainpoolP384r1},
    {259, CurveType::brainpoolP512r1},
};

// Public keys on these curves are a single coordinate, so they do not fit the x and y form used
// below.
bool IsMontgomery(CurveType curve) { return curve == CurveType::X25519 || curve == CurveType::X448; }

[[noreturn]] void NotImplemented(const std::string& where, const std::string& what) {
  throw std::invalid_argument(where + " : NotImplemeneted for " + what);
}

}  // namespace

namespace COSE {

// The range is tested on the 64-bit value before the cast, so a huge number cannot wrap round into
// a valid type.
KeyType ToKeyType(int64_t value) {
  if (value < 0 || value > 6) NotImplemented("COSE::ToKeyType", "value = " + std::to_string(value));
  return static_cast<KeyType>(value);
}

std::string KeyTypeName(KeyType type) {
  // Indexed by the type's number, so the order must follow the enum's values.
  static const char* const kNames[] = {"Reserved", "OKP", "EC2", "RSA", "Symmetric", "HssLms", "WalnutDSA"};
  const auto index = static_cast<int32_t>(type);
  if (index < 0 || index > 6) NotImplemented("COSE::ToKeyType", "value = " + std::to_string(index));
  return kNames[index];
}

CurveType ToCurveType(int64_t value) {
  for (const CurvePair& pair : kCurves)
    if (pair.cose == value) return pair.curve;
  NotImplemented("COSE::ToCurveType", "value = " + std::to_string(value));
}

int32_t FromCurveType(CurveType curve) {
  for (const CurvePair& pair : kCurves)
    if (pair.curve == curve) return pair.cose;
  NotImplemented("COSE::FromCurveType", "value = " + std::to_string(static_cast<int32_t>(curve)));
}

EncryptionKey<0> JsonToPublicKey(const nlohmann::json& object) {
  for (const char* name : {"1", "-1", "-2", "-3"}) RequireJsonKey("COSE::JsonToPublicKey", object, name);
  const KeyType type = ToKeyType(object.at("1").get<int64_t>());
  if (type != KeyType::EC2) NotImplemented("COSE::JsonToPublicKey", "KeyType = " + KeyTypeName(type));
  const CurveType curve = ToCurveType(object.at("-1").get<int64_t>());
  if (IsMontgomery(curve)) NotImplemented("COSE::JsonToPublicKey", "CurveType = " + CurveTypeHelper::ToString(curve));
  const BigNum x = CreateBigNum(object.at("-2").get<std::string>());
  const BigNum y = CreateBigNum(object.at("-3").get<std::string>());
  EcKey ec = NewEcKey(CurveTypeHelper::GetCurveID(curve), "[COSE::JsonToPublicKey] EC_KEY_new_by_curve_name");
  ENCRYPTION_CHECK(EC_KEY_set_public_key_affine_coordinates(ec.get(), x.get(), y.get()));
  // Makes the key encode its curve by name instead of by explicit parameters.
  EC_KEY_set_asn1_flag(ec.get(), OPENSSL_EC_NAMED_CURVE);
  ENCRYPTION_CHECK(EC_KEY_check_key(ec.get()));
  EvpKey handle = NewEvpKey();
  ENCRYPTION_CHECK(EVP_PKEY_assign_EC_KEY(handle.get(), ec.get()));
  // The EVP key owns the EC key once the assignment succeeds. Releasing earlier would leak it on
  // failure; not releasing would free it twice.
  ec.release();
  return GetPublicKey(curve, handle.get());
}

nlohmann::json PublicKeyToJson(const EncryptionKey<0>& key) {
  if (key.Buffer.empty()) throw std::invalid_argument("COSE::PublicKeyToJson : Expected non-empty publicKey");
  if (IsMontgomery(key.Curve))
    NotImplemented("COSE::PublicKeyToJson", "CurveType = " + CurveTypeHelper::ToString(key.Curve));
  CurveTypeHelper::GetCurveID(key.Curve);
  const EvpKey handle = GetKeyGenerator(key.Curve).PublicKeyToEvpKey(key);
  // This pointer, and the group and point taken from it, are borrowed from handle, which must
  // outlive them.
  const EC_KEY* ec = EVP_PKEY_get0_EC_KEY(handle.get());
  if (!ec) ThrowOpenSslError("EVP_PKEY_get0_EC_KEY");
  const EC_GROUP* group = EC_KEY_get0_group(ec);
  const EC_POINT* point = EC_KEY_get0_public_key(ec);
  const BigNumContext context = NewBigNumContext();
  const BigNum x = NewBigNum();
  const BigNum y = NewBigNum();
  ENCRYPTION_CHECK(EC_POINT_get_affine_coordinates(group, point, x.get(), y.get(), context.get()));
  // Bits rounded up to whole bytes: 256 gives 32, and 521 gives 528 / 8 = 66.
  const int length = (EC_GROUP_get_degree(group) + 7) / 8;
  nlohmann::json object = nlohmann::json::object();
  object["1"] = static_cast<int32_t>(KeyType::EC2);
  object["-1"] = FromCurveType(key.Curve);
  object["-2"] = BigNumToBase64Url(x.get(), length);
  object["-3"] = BigNumToBase64Url(y.get(), length);
  return object;
}

}  // namespace COSE

// The decoded bytes are read as an unsigned big-endian number: "AQAB" decodes to 01 00 01, which
// is 65537. Decode does not throw for bad text, so its status has to be tested before Output is
// used.
BigNum CreateBigNum(const std::string& text) {
  Base64Codec codec;
  codec.Variant = Base64Variant::UrlSafe;
  codec.Input.assign(text.begin(), text.end());
  codec.Decode();
  if (codec.LastDecodeStatus != DecodingStatus::Ok)
    throw std::invalid_argument(
        "[`anonymous-namespace'::CreateBigNum] Could not decode the source data from base64: LastDecodeStatus=" +
        DecodingStatusHelper::ToString(codec.LastDecodeStatus));
  if (codec.Output.size() > static_cast<size_t>(INT32_MAX))
    throw std::invalid_argument("[`anonymous-namespace'::CreateBigNum] number too long");
  BigNum number(BN_bin2bn(codec.Output.data(), static_cast<int>(codec.Output.size()), nullptr));
  if (!number) ThrowOpenSslError("BN_bin2bn(...)");
  return number;
}

std::string BigNumToBase64Url(const BIGNUM* number, int length) {
  // Tested before the cast below, which would turn a negative length into an enormous size.
  if (length < 0) throw std::invalid_argument("[BigNumToBase64Url] negative length");
  Base64Codec codec;
  codec.Variant = Base64Variant::UrlSafe;
  codec.PaddingMode = 1;
  codec.Input.resize(static_cast<size_t>(length));
  // Pads with leading zeros to the fixed width, so a small coordinate keeps its full length: the
  // number 1 at length 32 becomes 31 zero bytes and a 1, or 43 characters without padding. A
  // number too large for the length makes the call return -1.
  if (BN_bn2binpad(number, codec.Input.data(), length) != length)
    ThrowOpenSslErrorAtLine("BN_bn2binpad(number, codec.Input.data(), length)", __LINE__);
  codec.Encode();
  return std::string(codec.Output.begin(), codec.Output.end());
}

}  // namespace EncryptionLib

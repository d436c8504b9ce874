// COSE public keys (RFC 8152 key structure) in the JSON form the
// driving-licence reader gives them: member names are the decimal COSE
// labels, "1" kty (2, EC2), "-1" crv, "-2" x and "-3" y as base64url text
// without padding.
#pragma once

#include <openssl/bn.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

#include "EncryptionLib/Encryption/EncryptionKeys.h"
#include "EncryptionLib/Encryption/OpenSslSupport.h"

namespace EncryptionLib {

namespace COSE {

// COSE key types (kty), named for messages.
enum class KeyType : int32_t { Reserved = 0, OKP = 1, EC2 = 2, RSA = 3, Symmetric = 4, HssLms = 5, WalnutDSA = 6 };

// The kty value 0-6; an invalid-argument error "COSE::ToKeyType : NotImplemeneted
// for value = <n>" for another one.
KeyType ToKeyType(int64_t value);
std::string KeyTypeName(KeyType type);

// COSE curve identifiers 1-5, 8, 256-259 and the curve types; invalid-argument
// errors for a value outside the table.
CurveType ToCurveType(int64_t value);
int32_t FromCurveType(CurveType curve);

// The uncompressed point of an EC2 key on a Weierstrass curve, checked by
// OpenSSL. Missing members, other key types and the Montgomery curves are
// invalid-argument errors; members of the wrong JSON type raise the JSON
// library's type error.
EncryptionKey<0> JsonToPublicKey(const nlohmann::json& object);
// The four members, coordinates at the curve's field length.
nlohmann::json PublicKeyToJson(const EncryptionKey<0>& key);

}  // namespace COSE

// A big-endian unsigned number from base64url text (padding accepted); an
// invalid-argument error naming the decoding status for text that does not
// decode.
BigNum CreateBigNum(const std::string& text);
// The number as exactly `length` big-endian bytes in base64url without
// padding.
std::string BigNumToBase64Url(const BIGNUM* number, int length);

}  // namespace EncryptionLib

// Keys of the encryption library as they travel between the host, the
// processing manager and the chip reader: the key types, the supported
// curves, and the JSON key text {"buffer","curveType","keyType"}.
#pragma once

#include <openssl/crypto.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "EncryptionLib/Encryption/Base64Codec.h"

namespace EncryptionLib {

// 0 a public key ("publicKey"), 1 a private key ("privateKey").
enum KeyType : int32_t { PublicKey = 0, PrivateKey = 1 };

enum class CurveType : int32_t {
  prime256v1 = 0,
  secp384r1 = 1,
  secp521r1 = 2,
  X25519 = 3,
  X448 = 4,
  secp256k1 = 5,
  brainpoolP256r1 = 6,
  brainpoolP320r1 = 7,
  brainpoolP384r1 = 8,
  brainpoolP512r1 = 9,
};

struct KeyTypeHelper {
  // Invalid-argument errors for any other value or text.
  static std::string ToString(int32_t type);
  static KeyType FromString(const std::string& text);
};

struct CurveTypeHelper {
  static std::string ToString(CurveType curve);
  // Exact, case-sensitive match of the curve name.
  static CurveType FromString(const std::string& name);
  // The OpenSSL curve identifier (NID).
  static int32_t GetCurveID(CurveType curve);
};

// Reads a key text: the Base64 buffer (invalid Base64 gives an empty
// buffer), the curve and the key type. Invalid-argument errors for text
// that is no JSON object with the three strings, an unknown curve or key
// type.
std::tuple<std::vector<uint8_t>, CurveType, KeyType> ParseKeyText(const std::string& text);

// A key held by value; K is its key type. A private key's bytes are wiped
// when the key is destroyed.
template <int K>
struct EncryptionKey {
  static_assert(K == PublicKey || K == PrivateKey);
  std::vector<uint8_t> Buffer;
  CurveType Curve = CurveType::prime256v1;

  EncryptionKey() = default;
  EncryptionKey(std::vector<uint8_t> buffer, CurveType curve) : Buffer(std::move(buffer)), Curve(curve) {}
  EncryptionKey(const EncryptionKey&) = default;
  EncryptionKey& operator=(const EncryptionKey&) = default;
  ~EncryptionKey() {
    if (K == PrivateKey && !Buffer.empty()) OPENSSL_cleanse(Buffer.data(), Buffer.size());
  }

  // The compact JSON key text, members in the order buffer, curveType,
  // keyType.
  std::string ToString() const;
  // Parses a key text and requires key type K: otherwise an invalid-argument
  // error "EncryptionKey<K>::FromString Key type mismatch. Actual: <type>
  // != Expected: <type>".
  static EncryptionKey FromString(const std::string& text);
};

extern template struct EncryptionKey<0>;
extern template struct EncryptionKey<1>;

namespace EncryptionKeys {
// The key text of key bytes on a curve with a key type (0 or 1); the form of
// EncryptionKey<K>::ToString.
std::string KeyToString(const std::vector<uint8_t>& buffer, CurveType curve, int32_t keyType);
}  // namespace EncryptionKeys

}  // namespace EncryptionLib

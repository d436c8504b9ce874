// Key handles and static key agreement of the encryption library: key texts
// become OpenSSL key handles, and an own private key with a peer public key
// becomes the key material of the framed messages (SecretEncoder.h).
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "EncryptionLib/Encryption/EncryptionKeys.h"

namespace EncryptionLib {

struct EvpKeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using EvpKey = std::unique_ptr<EVP_PKEY, EvpKeyFree>;

// The AES-256 key and the AES-CBC initialisation vector agreed by two key
// pairs. Both vectors are wiped when the value goes.
struct KeyMaterial {
  std::vector<uint8_t> Key;  // 32 bytes
  std::vector<uint8_t> Iv;   // 16 bytes
  KeyMaterial() = default;
  KeyMaterial(const KeyMaterial&) = default;
  KeyMaterial(KeyMaterial&&) = default;
  KeyMaterial& operator=(const KeyMaterial&) = default;
  KeyMaterial& operator=(KeyMaterial&&) = default;
  ~KeyMaterial();
};

// Converts key records to key handles for one family of curves.
class IKeyGenerator {
 public:
  virtual ~IKeyGenerator() = default;
  // The public point (any SEC 1 encoding OpenSSL reads) or raw key, checked
  // where the curve allows.
  virtual EvpKey PublicKeyToEvpKey(const EncryptionKey<0>& key) const = 0;
  // The private scalar or raw key; the public half is not computed.
  virtual EvpKey PrivateKeyToEvpKey(const EncryptionKey<1>& key) const = 0;
};

// The Montgomery curves (X25519, X448) get their raw-key converter, every
// other curve the elliptic-curve one; both are process-wide and stateless.
const IKeyGenerator& GetKeyGenerator(CurveType curve);

// Runtime error texts of failed OpenSSL steps.
[[noreturn]] void ThrowOpenSslError(const std::string& operation);
[[noreturn]] void ThrowOpenSslErrorAtLine(const std::string& operation, int line);

namespace ECDH {

struct EncryptionKeys {
  // ECDH of the own private key with the peer's public key; the secret's
  // SHA-384 digest gives Key (bytes 0-31) and Iv (bytes 32-47). Keys on
  // different curves: an invalid-argument error.
  static KeyMaterial CreateSharedSecret(const EncryptionKey<1>& privateKey, const EncryptionKey<0>& publicKey);
};

}  // namespace ECDH

}  // namespace EncryptionLib

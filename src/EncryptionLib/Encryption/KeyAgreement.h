// Key handles, key pairs and key agreement of the encryption library: key
// records become OpenSSL key handles and back, key pairs are generated on the
// ten curves, and two keys give either the key material of the framed
// messages (SecretEncoder.h) or the raw secret of a driving-licence session,
// with HKDF-SHA-256 and AES-256-GCM for that session.
#pragma once

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "EncryptionLib/Encryption/EncryptionKeys.h"
#include "EncryptionLib/Encryption/OpenSslSupport.h"

namespace EncryptionLib {

// Bytes that are wiped when they go (shared secrets, derived keys).
struct SecretBytes : std::vector<uint8_t> {
  using std::vector<uint8_t>::vector;
  SecretBytes() = default;
  SecretBytes(const SecretBytes&) = default;
  SecretBytes(SecretBytes&&) = default;
  SecretBytes& operator=(const SecretBytes&) = default;
  SecretBytes& operator=(SecretBytes&&) = default;
  ~SecretBytes() {
    if (!empty()) OPENSSL_cleanse(data(), size());
  }
};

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

// A generated key pair: its curve and the owned key handle.
struct KeyPair {
  CurveType Curve = CurveType::prime256v1;
  EvpKey Key;

  KeyPair() = default;
  KeyPair(CurveType curve, EvpKey key) : Curve(curve), Key(std::move(key)) {}
  KeyPair(KeyPair&&) = default;
  KeyPair& operator=(KeyPair&&) = default;
  KeyPair(const KeyPair&) = delete;
  KeyPair& operator=(const KeyPair&) = delete;

  // The private half as a key record (the scalar, or the raw key).
  EncryptionKey<1> GetPrivateKey() const;
};

// Generates keys and converts key records to key handles and back for one
// family of curves. Failures are exceptions (invalid-argument for a curve
// value outside the table, runtime errors for OpenSSL failures).
class IKeyGenerator {
 public:
  virtual ~IKeyGenerator() = default;
  virtual EvpKey GenerateKeyPair(CurveType curve) const = 0;
  // The public point (any SEC 1 encoding OpenSSL reads) or raw key, checked
  // where the curve allows.
  virtual EvpKey PublicKeyToEvpKey(const EncryptionKey<0>& key) const = 0;
  // The private scalar or raw key; the public half is not computed.
  virtual EvpKey PrivateKeyToEvpKey(const EncryptionKey<1>& key) const = 0;
  // The uncompressed point 04 || X || Y, or the raw public key.
  virtual std::vector<uint8_t> GetPublicKeyBuffer(CurveType curve, const EVP_PKEY* key) const = 0;
  // The scalar padded to the group order's length, or the raw private key.
  virtual std::vector<uint8_t> GetPrivateKeyBuffer(const EVP_PKEY* key) const = 0;
};

// The Weierstrass curves, through OpenSSL's elliptic-curve keys.
class DefaultKeyGenerator final : public IKeyGenerator {
 public:
  EvpKey GenerateKeyPair(CurveType curve) const override;
  EvpKey PublicKeyToEvpKey(const EncryptionKey<0>& key) const override;
  EvpKey PrivateKeyToEvpKey(const EncryptionKey<1>& key) const override;
  std::vector<uint8_t> GetPublicKeyBuffer(CurveType curve, const EVP_PKEY* key) const override;
  std::vector<uint8_t> GetPrivateKeyBuffer(const EVP_PKEY* key) const override;
};

// X25519 and X448, raw keys of RFC 7748. A buffer of the wrong length
// converts to an empty handle, which the key agreements report.
class XAndEdKeyGenerator final : public IKeyGenerator {
 public:
  EvpKey GenerateKeyPair(CurveType curve) const override;
  EvpKey PublicKeyToEvpKey(const EncryptionKey<0>& key) const override;
  EvpKey PrivateKeyToEvpKey(const EncryptionKey<1>& key) const override;
  std::vector<uint8_t> GetPublicKeyBuffer(CurveType curve, const EVP_PKEY* key) const override;
  std::vector<uint8_t> GetPrivateKeyBuffer(const EVP_PKEY* key) const override;
};

// XAndEdKeyGenerator for X25519 and X448, DefaultKeyGenerator for every
// other value; both are process-wide and stateless.
const IKeyGenerator& GetKeyGenerator(CurveType curve);

// The public half of a key handle on a curve as a key record.
EncryptionKey<0> GetPublicKey(CurveType curve, const EVP_PKEY* key);

// The names the processing manager calls them by.
namespace EncryptionKeys {
inline const IKeyGenerator& GetKeyOperations(CurveType curve) { return GetKeyGenerator(curve); }
inline EncryptionKey<0> GetPublicKey(const KeyPair& pair) { return EncryptionLib::GetPublicKey(pair.Curve, pair.Key.get()); }
inline EncryptionKey<1> GetPrivateKey(const KeyPair& pair) { return pair.GetPrivateKey(); }
}  // namespace EncryptionKeys

namespace ECDH {

struct EncryptionKeys {
  // ECDH of the own private key with the peer's public key; the secret's
  // SHA-384 digest gives Key (bytes 0-31) and Iv (bytes 32-47). Keys on
  // different curves: an invalid-argument error; a raw key of a wrong
  // length: the runtime error "could not convert keys to EVP".
  static KeyMaterial CreateSharedSecret(const EncryptionKey<1>& privateKey, const EncryptionKey<0>& publicKey);
  // The raw ECDH secret Z (the x-coordinate at field length, or the RFC 7748
  // output), not hashed.
  static SecretBytes CreateSharedSecretMDL(const EncryptionKey<1>& privateKey, const EncryptionKey<0>& publicKey);
};

}  // namespace ECDH

// HKDF of RFC 5869 with SHA-256, extract then expand: 32 bytes. An empty
// salt stands for 32 zero bytes.
SecretBytes HkdfSha256(const std::vector<uint8_t>& ikm, const std::vector<uint8_t>& salt,
                       const std::vector<uint8_t>& info);

struct AesGcmCipherText {
  std::vector<uint8_t> CipherText;  // as long as the plain text
  std::array<uint8_t, 16> Tag{};
};

// AES-256-GCM with a 16-byte tag kept apart from the cipher text. The key
// must have 32 bytes and the IV at least one (invalid-argument errors);
// OpenSSL failures, a wrong tag among them, raise the source-line error.
AesGcmCipherText AesGcmEncrypt(const std::vector<uint8_t>& plainText, const std::vector<uint8_t>& aad,
                               const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv);
std::vector<uint8_t> AesGcmDecrypt(const AesGcmCipherText& cipherText, const std::vector<uint8_t>& aad,
                                   const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv);

}  // namespace EncryptionLib

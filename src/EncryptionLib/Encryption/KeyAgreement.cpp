// Key handles and the static key agreement of the encryption library.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "EncryptionLib/Encryption/KeyAgreement.h"

#include <openssl/ec.h>
#include <openssl/err.h>

#include <stdexcept>
#include <string>

namespace EncryptionLib {

namespace {

// The oldest queued OpenSSL error with a line break, or nothing.
std::string OpenSslErrorText() {
  const unsigned long code = ERR_get_error();
  if (code == 0) return {};
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return std::string(text) + "\n";
}

#define ENC_CHECK(call) \
  if ((call) <= 0) ThrowOpenSslErrorAtLine(#call, __LINE__)

struct EcKeyFree {
  void operator()(EC_KEY* key) const { EC_KEY_free(key); }
};
using EcKey = std::unique_ptr<EC_KEY, EcKeyFree>;

struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};

EvpKey Wrap(EcKey key, const char* where, int line) {
  EvpKey handle(EVP_PKEY_new());
  if (!handle) ThrowOpenSslError("EVP_PKEY_new");
  if (EVP_PKEY_assign_EC_KEY(handle.get(), key.get()) <= 0)
    ThrowOpenSslErrorAtLine(std::string(where) + " EVP_PKEY_assign_EC_KEY(key.get(), ecKey.get())", line);
  key.release();
  return handle;
}

class DefaultKeyGenerator final : public IKeyGenerator {
 public:
  EvpKey PublicKeyToEvpKey(const EncryptionKey<0>& key) const override {
    EcKey ec(EC_KEY_new_by_curve_name(CurveTypeHelper::GetCurveID(key.Curve)));
    if (!ec) ThrowOpenSslError("[PublicKeyToEvpKey] EC_KEY_new_by_curve_name");
    ENC_CHECK(EC_KEY_oct2key(ec.get(), key.Buffer.data(), key.Buffer.size(), nullptr));
    ENC_CHECK(EC_KEY_check_key(ec.get()));
    return Wrap(std::move(ec), "[PublicKeyToEvpKey]", __LINE__);
  }
  EvpKey PrivateKeyToEvpKey(const EncryptionKey<1>& key) const override {
    EcKey ec(EC_KEY_new_by_curve_name(CurveTypeHelper::GetCurveID(key.Curve)));
    if (!ec) ThrowOpenSslError("[PrivateKeyToEvpKey] EC_KEY_new_by_curve_name");
    ENC_CHECK(EC_KEY_oct2priv(ec.get(), key.Buffer.data(), key.Buffer.size()));
    return Wrap(std::move(ec), "[PrivateKeyToEvpKey]", __LINE__);
  }
};

// Raw keys of RFC 7748; a buffer of the wrong length gives an empty handle,
// which the key agreement reports.
class XAndEdKeyGenerator final : public IKeyGenerator {
 public:
  EvpKey PublicKeyToEvpKey(const EncryptionKey<0>& key) const override {
    return EvpKey(EVP_PKEY_new_raw_public_key(CurveTypeHelper::GetCurveID(key.Curve), nullptr, key.Buffer.data(),
                                              key.Buffer.size()));
  }
  EvpKey PrivateKeyToEvpKey(const EncryptionKey<1>& key) const override {
    return EvpKey(EVP_PKEY_new_raw_private_key(CurveTypeHelper::GetCurveID(key.Curve), nullptr, key.Buffer.data(),
                                               key.Buffer.size()));
  }
};

}  // namespace

KeyMaterial::~KeyMaterial() {
  if (!Key.empty()) OPENSSL_cleanse(Key.data(), Key.size());
  if (!Iv.empty()) OPENSSL_cleanse(Iv.data(), Iv.size());
}

void ThrowOpenSslError(const std::string& operation) {
  throw std::runtime_error("Operation '" + operation + "' failed: " + OpenSslErrorText());
}

void ThrowOpenSslErrorAtLine(const std::string& operation, int line) {
  throw std::runtime_error(operation + " failed in the line " + std::to_string(line) + ": " + OpenSslErrorText());
}

const IKeyGenerator& GetKeyGenerator(CurveType curve) {
  static const DefaultKeyGenerator weierstrass;
  static const XAndEdKeyGenerator montgomery;
  if (curve == CurveType::X25519 || curve == CurveType::X448) return montgomery;
  return weierstrass;
}

namespace ECDH {

KeyMaterial EncryptionKeys::CreateSharedSecret(const EncryptionKey<1>& privateKey,
                                               const EncryptionKey<0>& publicKey) {
  if (privateKey.Curve != publicKey.Curve)
    throw std::invalid_argument(
        "[ECDH::EncryptionKeys::CreateSharedSecret] PublicKey and privateKey type is mismatched (" +
        CurveTypeHelper::ToString(publicKey.Curve) + "!= " + CurveTypeHelper::ToString(privateKey.Curve) + ")");
  EvpKey peer = GetKeyGenerator(publicKey.Curve).PublicKeyToEvpKey(publicKey);
  EvpKey own = GetKeyGenerator(privateKey.Curve).PrivateKeyToEvpKey(privateKey);
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> derivationContext(EVP_PKEY_CTX_new(own.get(), nullptr));
  ENC_CHECK(EVP_PKEY_derive_init(derivationContext.get()));
  ENC_CHECK(EVP_PKEY_derive_set_peer(derivationContext.get(), peer.get()));
  size_t length = 0;
  ENC_CHECK(EVP_PKEY_derive(derivationContext.get(), nullptr, &length));
  std::vector<uint8_t> secret(length);
  struct Wipe {
    std::vector<uint8_t>& bytes;
    ~Wipe() {
      if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
    }
  } wipe{secret};
  ENC_CHECK(EVP_PKEY_derive(derivationContext.get(), secret.data(), &length));
  secret.resize(length);

  struct MdFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
  };
  std::unique_ptr<EVP_MD_CTX, MdFree> digest(EVP_MD_CTX_new());
  if (!digest) ThrowOpenSslError("EVP_MD_CTX_new");
  unsigned char block[48];
  unsigned int blockLength = 0;
  ENC_CHECK(EVP_DigestInit_ex(digest.get(), EVP_sha384(), nullptr));
  ENC_CHECK(EVP_DigestUpdate(digest.get(), secret.data(), secret.size()));
  ENC_CHECK(EVP_DigestFinal_ex(digest.get(), block, &blockLength));
  KeyMaterial material;
  material.Key.assign(block, block + 32);
  material.Iv.assign(block + 32, block + 48);
  OPENSSL_cleanse(block, sizeof block);
  return material;
}

}  // namespace ECDH

}  // namespace EncryptionLib

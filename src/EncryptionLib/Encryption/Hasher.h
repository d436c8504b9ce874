// Hash objects of the encryption library: SHA-256 and SHA-512 behind one
// interface, made by GetHasher.
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "EncryptionLib/Encryption/OpenSslSupport.h"

namespace EncryptionLib {

class IHasher {
 public:
  // Resets the state; the object can be used again after another Init.
  virtual void Init() = 0;
  virtual void Update(const void* data, size_t length) = 0;
  // Finishes and returns the digest.
  virtual std::vector<uint8_t> Final() = 0;
  virtual ~IHasher() = default;
};

struct Sha256Functions {
  static const EVP_MD* Digest() { return EVP_sha256(); }
  static constexpr size_t kLength = 32;
};
struct Sha512Functions {
  static const EVP_MD* Digest() { return EVP_sha512(); }
  static constexpr size_t kLength = 64;
};

// OpenSSL failures raise the source-line error.
template <typename Functions>
class SHA2 final : public IHasher {
 public:
  SHA2() : context_(NewEvpDigestContext()) { Init(); }
  void Init() override {
    digest_.assign(Functions::kLength, 0);
    ENCRYPTION_CHECK(EVP_DigestInit_ex(context_.get(), Functions::Digest(), nullptr));
  }
  void Update(const void* data, size_t length) override {
    ENCRYPTION_CHECK(EVP_DigestUpdate(context_.get(), data, length));
  }
  std::vector<uint8_t> Final() override {
    unsigned int length = 0;
    ENCRYPTION_CHECK(EVP_DigestFinal_ex(context_.get(), digest_.data(), &length));
    digest_.resize(length);
    return digest_;
  }

 private:
  EvpDigestContext context_;
  std::vector<uint8_t> digest_;
};

// 0 SHA-256, 1 SHA-512.
enum HasherType : int32_t { Sha256Hasher = 0, Sha512Hasher = 1 };

// A new hash object; an invalid-argument error "[GetHasher] Unsupported
// hasher type<value>" for another type.
std::unique_ptr<IHasher> GetHasher(int32_t type);

}  // namespace EncryptionLib

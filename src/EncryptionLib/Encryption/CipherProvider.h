// The crypto provider: abstract interfaces for symmetric ciphers, message
// digests and signatures, their implementation over OpenSSL's EVP interface
// (openssl_impl), the data encoder that enciphers and deciphers the system's
// archives (AES-128-CBC with PKCS#7 padding) and a one-shot digest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct evp_cipher_st EVP_CIPHER;
typedef struct evp_pkey_st EVP_PKEY;

namespace crypto_provider {

// Algorithm codes, each held in 32 bits.
enum class CipherAlgorithm : int32_t { Aes128Cbc = 0 };
enum class KeyFormat : int32_t { Pem = 0 };
enum class DigestAlgorithm : int32_t { Md5 = 0, Sha1 = 1, Sha256 = 2, Sha512 = 3 };

class CipherKey {
 public:
  virtual ~CipherKey() = default;
  virtual int64_t Size() const = 0;
  virtual const uint8_t* Data() const = 0;
};

class CipherIv {
 public:
  virtual ~CipherIv() = default;
  virtual int64_t Size() const = 0;
  virtual const uint8_t* Data() const = 0;
};

// A block cipher in a chaining mode with padding.
class Cipher {
 public:
  virtual ~Cipher() = default;
  virtual int64_t KeySize() const = 0;
  virtual int64_t IvSize() const = 0;
  // Throw std::runtime_error when the data does not encipher or decipher
  // (a wrong key or broken padding).
  virtual std::vector<uint8_t> Encrypt(const uint8_t* data, size_t size, const CipherKey& key,
                                       const CipherIv& iv) const = 0;
  virtual std::vector<uint8_t> Decrypt(const uint8_t* data, size_t size, const CipherKey& key,
                                       const CipherIv& iv) const = 0;
};

class CipherFactory {
 public:
  virtual ~CipherFactory() = default;
  virtual std::shared_ptr<Cipher> CreateCipher() const = 0;
  virtual std::shared_ptr<CipherKey> CreateKey(const uint8_t* data, size_t size) const = 0;
  virtual std::shared_ptr<CipherIv> CreateIv(const uint8_t* data, size_t size) const = 0;
  virtual std::shared_ptr<CipherKey> GenerateKey() const = 0;
  virtual std::shared_ptr<CipherIv> GenerateIv() const = 0;

  std::shared_ptr<CipherKey> CreateKey(const std::vector<uint8_t>& bytes) const {
    return CreateKey(bytes.data(), bytes.size());
  }
  std::shared_ptr<CipherIv> CreateIv(const std::vector<uint8_t>& bytes) const {
    return CreateIv(bytes.data(), bytes.size());
  }
};

// Opaque key handles.
class PublicKey {
 public:
  virtual ~PublicKey() = default;
};
class PrivateKey {
 public:
  virtual ~PrivateKey() = default;
};

// SHA-256 signatures in the scheme of the key's type.
class Signature {
 public:
  virtual ~Signature() = default;
  virtual std::vector<uint8_t> Sign(const uint8_t* data, size_t size, const PrivateKey& key) const = 0;
  // False for a wrong or malformed signature.
  virtual bool Verify(const uint8_t* signature, size_t signatureSize, const uint8_t* data, size_t size,
                      const PublicKey& key) const = 0;
};

class SignatureFactory {
 public:
  virtual ~SignatureFactory() = default;
  virtual std::shared_ptr<Signature> CreateSignature() const = 0;
  virtual std::shared_ptr<PublicKey> CreatePublicKey(const uint8_t* data, size_t size, KeyFormat format) const = 0;
  virtual std::shared_ptr<PrivateKey> CreatePrivateKey(const uint8_t* data, size_t size, KeyFormat format) const = 0;
};

namespace openssl_impl {

// The EVP cipher of an algorithm; std::invalid_argument "GetEvpCipher()
// unknown algorithm" for a value without one.
const EVP_CIPHER* GetEvpCipher(CipherAlgorithm algorithm);

// Key and IV bytes; wiped when the object goes.
class CipherKey final : public crypto_provider::CipherKey {
 public:
  explicit CipherKey(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  ~CipherKey() override;
  CipherKey(const CipherKey&) = delete;
  CipherKey& operator=(const CipherKey&) = delete;
  int64_t Size() const override { return static_cast<int64_t>(bytes_.size()); }
  const uint8_t* Data() const override { return bytes_.data(); }

 private:
  std::vector<uint8_t> bytes_;
};

class CipherIv final : public crypto_provider::CipherIv {
 public:
  explicit CipherIv(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  ~CipherIv() override;
  CipherIv(const CipherIv&) = delete;
  CipherIv& operator=(const CipherIv&) = delete;
  int64_t Size() const override { return static_cast<int64_t>(bytes_.size()); }
  const uint8_t* Data() const override { return bytes_.data(); }

 private:
  std::vector<uint8_t> bytes_;
};

class Cipher final : public crypto_provider::Cipher {
 public:
  explicit Cipher(CipherAlgorithm algorithm) : algorithm_(algorithm) {}
  int64_t KeySize() const override;
  int64_t IvSize() const override;
  std::vector<uint8_t> Encrypt(const uint8_t* data, size_t size, const crypto_provider::CipherKey& key,
                               const crypto_provider::CipherIv& iv) const override;
  std::vector<uint8_t> Decrypt(const uint8_t* data, size_t size, const crypto_provider::CipherKey& key,
                               const crypto_provider::CipherIv& iv) const override;
  // Decrypt straight into a byte string (the archives' form), without a
  // second buffer.
  std::string DecryptToString(const uint8_t* data, size_t size, const crypto_provider::CipherKey& key,
                              const crypto_provider::CipherIv& iv) const;

 private:
  template <typename Buffer>
  Buffer Run(bool encrypt, const uint8_t* data, size_t size, const crypto_provider::CipherKey& key,
             const crypto_provider::CipherIv& iv) const;
  CipherAlgorithm algorithm_;
};

class CipherFactory final : public crypto_provider::CipherFactory {
 public:
  explicit CipherFactory(CipherAlgorithm algorithm = CipherAlgorithm::Aes128Cbc) : algorithm_(algorithm) {}
  using crypto_provider::CipherFactory::CreateIv;
  using crypto_provider::CipherFactory::CreateKey;
  std::shared_ptr<crypto_provider::Cipher> CreateCipher() const override;
  // std::invalid_argument "CipherFactory::CreateKey() invalid key size" /
  // "CipherFactory::CreateIv() invalid iv size" when the size does not fit
  // the algorithm (16 bytes each for AES-128).
  std::shared_ptr<crypto_provider::CipherKey> CreateKey(const uint8_t* data, size_t size) const override;
  std::shared_ptr<crypto_provider::CipherIv> CreateIv(const uint8_t* data, size_t size) const override;
  // Random bytes of the algorithm's lengths; std::runtime_error "RAND_bytes()
  // error" when there are none.
  std::shared_ptr<crypto_provider::CipherKey> GenerateKey() const override;
  std::shared_ptr<crypto_provider::CipherIv> GenerateIv() const override;

 private:
  CipherAlgorithm algorithm_;
};

class PublicKey final : public crypto_provider::PublicKey {
 public:
  explicit PublicKey(EVP_PKEY* key) : key_(key) {}
  ~PublicKey() override;
  PublicKey(const PublicKey&) = delete;
  PublicKey& operator=(const PublicKey&) = delete;
  EVP_PKEY* Key() const { return key_; }

 private:
  EVP_PKEY* key_;
};

class PrivateKey final : public crypto_provider::PrivateKey {
 public:
  explicit PrivateKey(EVP_PKEY* key) : key_(key) {}
  ~PrivateKey() override;
  PrivateKey(const PrivateKey&) = delete;
  PrivateKey& operator=(const PrivateKey&) = delete;
  EVP_PKEY* Key() const { return key_; }

 private:
  EVP_PKEY* key_;
};

// Keys of another implementation raise std::bad_cast.
class Signature final : public crypto_provider::Signature {
 public:
  std::vector<uint8_t> Sign(const uint8_t* data, size_t size, const crypto_provider::PrivateKey& key) const override;
  bool Verify(const uint8_t* signature, size_t signatureSize, const uint8_t* data, size_t size,
              const crypto_provider::PublicKey& key) const override;
};

// PEM keys: a SubjectPublicKeyInfo, or any unencrypted private key.
class SignatureFactory final : public crypto_provider::SignatureFactory {
 public:
  std::shared_ptr<crypto_provider::Signature> CreateSignature() const override;
  std::shared_ptr<crypto_provider::PublicKey> CreatePublicKey(const uint8_t* data, size_t size,
                                                              KeyFormat format) const override;
  std::shared_ptr<crypto_provider::PrivateKey> CreatePrivateKey(const uint8_t* data, size_t size,
                                                                KeyFormat format) const override;
};

}  // namespace openssl_impl

// A cipher with its key and initialisation vector; it keeps them alive and
// does not need the factory after construction.
class DataEncoder {
 public:
  DataEncoder(const CipherFactory& factory, std::shared_ptr<CipherKey> key, std::shared_ptr<CipherIv> iv);
  std::vector<uint8_t> Encode(const uint8_t* data, size_t size) const;
  // Throws std::runtime_error when the data does not decipher.
  std::vector<uint8_t> Decode(const uint8_t* data, size_t size) const;
  // The same over byte strings.
  std::string Encode(const std::string& data) const;
  std::string Decode(const std::string& data) const;

 private:
  std::shared_ptr<CipherKey> key_;
  std::shared_ptr<CipherIv> iv_;
  std::shared_ptr<Cipher> cipher_;
};

// The digest of the bytes, or nothing for an unknown algorithm, empty input
// or a failure; never throws.
std::vector<uint8_t> ComputeDigest(DigestAlgorithm algorithm, const uint8_t* data, size_t size);

}  // namespace crypto_provider

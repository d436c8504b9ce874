// The cipher provider: keys, initialisation vectors and the data encoder that
// enciphers and deciphers the system's archives (AES-128 in CBC mode with
// PKCS#7 padding, through OpenSSL's EVP interface).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace crypto_provider {

// Key bytes; the bytes are wiped when the object goes.
class CipherKey {
 public:
  explicit CipherKey(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  ~CipherKey();
  CipherKey(const CipherKey&) = delete;
  CipherKey& operator=(const CipherKey&) = delete;
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

class CipherIv {
 public:
  explicit CipherIv(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  ~CipherIv();
  CipherIv(const CipherIv&) = delete;
  CipherIv& operator=(const CipherIv&) = delete;
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// A block cipher in a chaining mode with padding.
class Cipher {
 public:
  virtual ~Cipher() = default;
  // Throw std::runtime_error when the data does not encipher or decipher
  // (a wrong key or broken padding).
  virtual std::string Encrypt(const std::string& data, const CipherKey& key, const CipherIv& iv) const = 0;
  virtual std::string Decrypt(const std::string& data, const CipherKey& key, const CipherIv& iv) const = 0;
};

// Algorithm codes of the factory.
enum class CipherAlgorithm : int32_t { Aes128Cbc = 0 };

namespace openssl_impl {

class CipherFactory {
 public:
  explicit CipherFactory(CipherAlgorithm algorithm = CipherAlgorithm::Aes128Cbc);
  // std::invalid_argument "CipherFactory::CreateKey() invalid key size" /
  // "CipherFactory::CreateIv() invalid iv size" when the size does not fit
  // the algorithm (16 bytes each for AES-128).
  std::shared_ptr<CipherKey> CreateKey(const std::vector<uint8_t>& bytes) const;
  std::shared_ptr<CipherIv> CreateIv(const std::vector<uint8_t>& bytes) const;
  std::shared_ptr<Cipher> CreateCipher() const;

 private:
  CipherAlgorithm algorithm_;
};

}  // namespace openssl_impl

using CipherFactory = openssl_impl::CipherFactory;

// A cipher with its key and initialisation vector.
class DataEncoder {
 public:
  DataEncoder(const CipherFactory& factory, std::shared_ptr<CipherKey> key, std::shared_ptr<CipherIv> iv);
  std::string Encode(const std::string& data) const;
  // Throws std::runtime_error when the data does not decipher.
  std::string Decode(const std::string& data) const;

 private:
  std::shared_ptr<CipherKey> key_;
  std::shared_ptr<CipherIv> iv_;
  std::shared_ptr<Cipher> cipher_;
};

}  // namespace crypto_provider

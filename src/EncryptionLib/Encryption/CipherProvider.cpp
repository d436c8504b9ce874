// AES-128-CBC with PKCS#7 padding over OpenSSL's EVP interface.
#include "EncryptionLib/Encryption/CipherProvider.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <stdexcept>

namespace crypto_provider {

CipherKey::~CipherKey() {
  if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

CipherIv::~CipherIv() {
  if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

namespace {

constexpr size_t kAesKeySize = 16;
constexpr size_t kAesIvSize = 16;

struct ContextDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

class Aes128CbcCipher : public Cipher {
 public:
  std::string Encrypt(const std::string& data, const CipherKey& key, const CipherIv& iv) const override {
    return Run(data, key, iv, 1);
  }
  std::string Decrypt(const std::string& data, const CipherKey& key, const CipherIv& iv) const override {
    return Run(data, key, iv, 0);
  }

 private:
  static std::string Run(const std::string& data, const CipherKey& key, const CipherIv& iv, int encrypt) {
    if (key.bytes().size() != kAesKeySize || iv.bytes().size() != kAesIvSize)
      throw std::runtime_error("cipher key or iv of a wrong size");
    if (data.size() > static_cast<size_t>(INT_MAX) - 32) throw std::runtime_error("cipher input too long");
    std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) throw std::runtime_error("cipher context not available");
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.bytes().data(), iv.bytes().data(), encrypt) != 1)
      throw std::runtime_error("cipher initialisation failed");
    std::string out(data.size() + 32, '\0');
    int written = 0;
    int last = 0;
    auto* target = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_CipherUpdate(ctx.get(), target, &written, reinterpret_cast<const unsigned char*>(data.data()),
                         static_cast<int>(data.size())) != 1)
      throw std::runtime_error("cipher update failed");
    if (EVP_CipherFinal_ex(ctx.get(), target + written, &last) != 1)
      throw std::runtime_error(encrypt ? "encryption failed" : "decryption failed");
    out.resize(static_cast<size_t>(written + last));
    return out;
  }
};

}  // namespace

namespace openssl_impl {

CipherFactory::CipherFactory(CipherAlgorithm algorithm) : algorithm_(algorithm) {
  if (algorithm_ != CipherAlgorithm::Aes128Cbc) throw std::invalid_argument("CipherFactory: unknown algorithm");
}

std::shared_ptr<CipherKey> CipherFactory::CreateKey(const std::vector<uint8_t>& bytes) const {
  if (bytes.size() != kAesKeySize) throw std::invalid_argument("CipherFactory::CreateKey() invalid key size");
  return std::make_shared<CipherKey>(bytes);
}

std::shared_ptr<CipherIv> CipherFactory::CreateIv(const std::vector<uint8_t>& bytes) const {
  if (bytes.size() != kAesIvSize) throw std::invalid_argument("CipherFactory::CreateIv() invalid iv size");
  return std::make_shared<CipherIv>(bytes);
}

std::shared_ptr<Cipher> CipherFactory::CreateCipher() const { return std::make_shared<Aes128CbcCipher>(); }

}  // namespace openssl_impl

DataEncoder::DataEncoder(const CipherFactory& factory, std::shared_ptr<CipherKey> key, std::shared_ptr<CipherIv> iv)
    : key_(std::move(key)), iv_(std::move(iv)), cipher_(factory.CreateCipher()) {
  if (!key_ || !iv_) throw std::invalid_argument("DataEncoder: key and iv are required");
}

std::string DataEncoder::Encode(const std::string& data) const { return cipher_->Encrypt(data, *key_, *iv_); }

std::string DataEncoder::Decode(const std::string& data) const { return cipher_->Decrypt(data, *key_, *iv_); }

}  // namespace crypto_provider

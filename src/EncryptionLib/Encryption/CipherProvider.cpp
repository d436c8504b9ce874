// The crypto provider over OpenSSL's EVP interface.
#include "EncryptionLib/Encryption/CipherProvider.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <climits>
#include <stdexcept>
#include <typeinfo>

namespace crypto_provider {

namespace {

// Runs AES encryption, SHA digests, signatures and PEM key reading on OpenSSL's EVP calls. A
// factory checks key and IV lengths against the algorithm and hands out shared objects;
// DataEncoder holds a cipher with one key and IV and passes it the data, and the cipher's Run does
// the work in both directions. Signature takes the key wrappers that SignatureFactory fills from
// ReadPem, and each wrapper owns its parsed handle. Contexts are made afresh for each operation
// and freed by the small deleters here, so a throw halfway leaks none. Failures mostly surface as
// exceptions, while ComputeDigest answers with an empty vector.
struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

struct BioFree {
  void operator()(BIO* bio) const { BIO_free_all(bio); }
};

// The input rounded up to whole blocks, with a whole block more when it is
// already a multiple: room for PKCS#7 padding.
size_t PaddedLength(size_t size, size_t block) { return size + block - size % block; }

// Must run before the size is cast to int and before OpenSSL sees the key pointers, since the init
// calls take no lengths for them. The largest size let through, 2147483583, pads to 2147483584
// with 16-byte blocks, so the sum of the written counts still fits an int.
void RequireCipherInput(size_t size, const crypto_provider::CipherKey& key, const crypto_provider::CipherIv& iv,
                        const EVP_CIPHER* cipher) {
  // One OpenSSL call takes an int length, with room for a padding block.
  if (size > static_cast<size_t>(INT_MAX) - 64) throw std::invalid_argument("Cipher: input too long");
  // The lengths are the factory's business; a key object of another making
  // must still not be read past its end.
  if (key.Size() != EVP_CIPHER_get_key_length(cipher) || iv.Size() != EVP_CIPHER_get_iv_length(cipher))
    throw std::invalid_argument("Cipher: key or iv of a wrong size");
}

// Returns a handle the caller must free, or null when the text does not parse as the wanted kind
// of key; the callers turn null into their own exception.
EVP_PKEY* ReadPem(const uint8_t* data, size_t size, bool publicKey) {
  // The memory BIO reads from this buffer in place, so the buffer is declared before the BIO and
  // is destroyed after it.
  const std::vector<uint8_t> copy(data, data + size);
  if (copy.size() > static_cast<size_t>(INT_MAX)) return nullptr;
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(copy.data(), static_cast<int>(copy.size())));
  if (!bio) return nullptr;
  // A private key is read with an empty pass phrase, not with none: without
  // one OpenSSL would ask for it on the terminal; an encrypted key fails to read.
  EVP_PKEY* key = publicKey ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr)
                            : PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, const_cast<char*>(""));
  (void)BIO_flush(bio.get());
  return key;
}

}  // namespace

namespace openssl_impl {

// Key lengths, IV lengths and the cipher itself all come from this mapping, so a new algorithm is
// added here. The returned object belongs to OpenSSL and is not to be freed.
const EVP_CIPHER* GetEvpCipher(CipherAlgorithm algorithm) {
  if (algorithm == CipherAlgorithm::Aes128Cbc) return EVP_aes_128_cbc();
  throw std::invalid_argument("GetEvpCipher() unknown algorithm");
}

// The vector gives its memory back without clearing it, so the wipe has to come first.
// OPENSSL_cleanse is used because a plain memset before a free may be optimised away.
CipherKey::~CipherKey() {
  if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

CipherIv::~CipherIv() {
  if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

// Asked of OpenSSL each time rather than stored; 16 for AES-128-CBC, as is the IV size.
int64_t Cipher::KeySize() const { return EVP_CIPHER_get_key_length(GetEvpCipher(algorithm_)); }

int64_t Cipher::IvSize() const { return EVP_CIPHER_get_iv_length(GetEvpCipher(algorithm_)); }

// Buffer is a byte vector or a string; it needs a count-and-value constructor, data() and
// resize(). Enciphering 20 bytes allocates 32: the update writes 16 and the final step the other
// 16. Deciphering those 32 allocates 48: the update writes 16 and holds the last block back, and
// the final step strips its padding and writes 4, giving 20 again.
template <typename Buffer>
Buffer Cipher::Run(bool encrypt, const uint8_t* data, size_t size, const crypto_provider::CipherKey& key,
                   const crypto_provider::CipherIv& iv) const {
  const EVP_CIPHER* cipher = GetEvpCipher(algorithm_);
  RequireCipherInput(size, key, iv, cipher);
  CipherContext context(EVP_CIPHER_CTX_new());
  if (!context) throw std::runtime_error("EVP_CIPHER_CTX_new() error");
  if ((encrypt ? EVP_EncryptInit_ex(context.get(), cipher, nullptr, key.Data(), iv.Data())
               : EVP_DecryptInit_ex(context.get(), cipher, nullptr, key.Data(), iv.Data())) != 1)
    throw std::runtime_error(encrypt ? "EVP_EncryptInit_ex() error" : "EVP_DecryptInit() error");
  // Sized for the worst case before anything is written, because OpenSSL gets no buffer length.
  // Empty input to encipher still needs one block, which is filled with padding alone.
  Buffer out(PaddedLength(size, static_cast<size_t>(EVP_CIPHER_CTX_get_block_size(context.get()))), 0);
  auto* target = reinterpret_cast<unsigned char*>(out.data());
  int written = 0;
  if ((encrypt ? EVP_EncryptUpdate(context.get(), target, &written, data, static_cast<int>(size))
               : EVP_DecryptUpdate(context.get(), target, &written, data, static_cast<int>(size))) != 1)
    throw std::runtime_error(encrypt ? "EVP_EncryptUpdate() error" : "EVP_DecryptUpdate() error");
  int last = 0;
  // The final step writes right behind the update's output. When deciphering, it is here that an
  // incomplete last block or malformed padding is noticed, so the bytes already in the buffer must
  // not be used before it succeeds.
  if ((encrypt ? EVP_EncryptFinal(context.get(), target + written, &last)
               : EVP_DecryptFinal(context.get(), target + written, &last)) != 1)
    throw std::runtime_error(encrypt ? "EVP_EncryptFinal() error" : "EVP_DecryptFinal() error");
  out.resize(static_cast<size_t>(written + last));
  return out;
}

std::vector<uint8_t> Cipher::Encrypt(const uint8_t* data, size_t size, const crypto_provider::CipherKey& key,
                                     const crypto_provider::CipherIv& iv) const {
  return Run<std::vector<uint8_t>>(true, data, size, key, iv);
}

std::vector<uint8_t> Cipher::Decrypt(const uint8_t* data, size_t size, const crypto_provider::CipherKey& key,
                                     const crypto_provider::CipherIv& iv) const {
  return Run<std::vector<uint8_t>>(false, data, size, key, iv);
}

std::string Cipher::DecryptToString(const uint8_t* data, size_t size, const crypto_provider::CipherKey& key,
                                    const crypto_provider::CipherIv& iv) const {
  return Run<std::string>(false, data, size, key, iv);
}

// The cipher holds only the algorithm, no key and no running state, so one object can serve many
// keys and messages.
std::shared_ptr<crypto_provider::Cipher> CipherFactory::CreateCipher() const {
  return std::make_shared<Cipher>(algorithm_);
}

std::shared_ptr<crypto_provider::CipherKey> CipherFactory::CreateKey(const uint8_t* data, size_t size) const {
  const EVP_CIPHER* cipher = GetEvpCipher(algorithm_);
  // The size must match exactly: for AES-128, 15 or 17 bytes are refused, not padded or cut. The
  // check comes before the bytes are copied.
  if (size != static_cast<size_t>(EVP_CIPHER_get_key_length(cipher)))
    throw std::invalid_argument("CipherFactory::CreateKey() invalid key size");
  return std::make_shared<CipherKey>(std::vector<uint8_t>(data, data + size));
}

std::shared_ptr<crypto_provider::CipherIv> CipherFactory::CreateIv(const uint8_t* data, size_t size) const {
  const EVP_CIPHER* cipher = GetEvpCipher(algorithm_);
  if (size != static_cast<size_t>(EVP_CIPHER_get_iv_length(cipher)))
    throw std::invalid_argument("CipherFactory::CreateIv() invalid iv size");
  return std::make_shared<CipherIv>(std::vector<uint8_t>(data, data + size));
}

std::shared_ptr<crypto_provider::CipherKey> CipherFactory::GenerateKey() const {
  const EVP_CIPHER* cipher = GetEvpCipher(algorithm_);
  std::vector<uint8_t> bytes(static_cast<size_t>(EVP_CIPHER_get_key_length(cipher)), 0);
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    // No CipherKey owns the buffer yet, so its wiping destructor would not cover this exit.
    OPENSSL_cleanse(bytes.data(), bytes.size());
    throw std::runtime_error("RAND_bytes() error");
  }
  // Moved, not copied, so that the only copy of the key is the one CipherKey wipes.
  return std::make_shared<CipherKey>(std::move(bytes));
}

// The IV is not written into the cipher's output, so the caller has to keep it with the data to be
// able to decipher it later.
std::shared_ptr<crypto_provider::CipherIv> CipherFactory::GenerateIv() const {
  const EVP_CIPHER* cipher = GetEvpCipher(algorithm_);
  std::vector<uint8_t> bytes(static_cast<size_t>(EVP_CIPHER_get_iv_length(cipher)), 0);
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) throw std::runtime_error("RAND_bytes() error");
  return std::make_shared<CipherIv>(std::move(bytes));
}

// The wrapper took over the reference it was constructed with and cannot be copied, so it is
// released exactly once.
PublicKey::~PublicKey() {
  if (key_) EVP_PKEY_free(key_);
}

PrivateKey::~PrivateKey() {
  if (key_) EVP_PKEY_free(key_);
}

std::vector<uint8_t> Signature::Sign(const uint8_t* data, size_t size, const crypto_provider::PrivateKey& key) const {
  DigestContext context(EVP_MD_CTX_new());
  if (!context) throw std::runtime_error("EVP_MD_CTX_create() error");
  if (EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("EVP_DigestInit_ex() error");
  const auto& own = dynamic_cast<const PrivateKey&>(key);
  if (EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, own.Key()) != 1)
    throw std::runtime_error("EVP_DigestSignInit() error");
  if (EVP_DigestUpdate(context.get(), data, size) != 1) throw std::runtime_error("EVP_DigestSignUpdate() error");
  // The first final call, without a buffer, only reports the largest possible signature length and
  // leaves the digest usable for the second. An ECDSA signature varies in length: on a 256-bit
  // curve the bound is 72 bytes and the result may be 70, hence the resize after signing.
  size_t length = 0;
  if (EVP_DigestSignFinal(context.get(), nullptr, &length) != 1)
    throw std::runtime_error("EVP_DigestSignFinal() error");
  std::vector<uint8_t> signature(length, 0);
  if (EVP_DigestSignFinal(context.get(), signature.data(), &length) != 1)
    throw std::runtime_error("EVP_DigestSignFinal() error");
  signature.resize(length);
  return signature;
}

bool Signature::Verify(const uint8_t* signature, size_t signatureSize, const uint8_t* data, size_t size,
                       const crypto_provider::PublicKey& key) const {
  DigestContext context(EVP_MD_CTX_new());
  if (!context) throw std::runtime_error("EVP_MD_CTX_create() error");
  const auto& peer = dynamic_cast<const PublicKey&>(key);
  if (EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, peer.Key()) != 1)
    throw std::runtime_error("EVP_DigestVerifyInit() error");
  if (EVP_DigestUpdate(context.get(), data, size) != 1) throw std::runtime_error("EVP_DigestVerifyUpdate() error");
  // OpenSSL returns 0 for a mismatch and may return a negative number for other errors, so only a
  // comparison with 1 is right; testing for non-zero would accept errors as valid signatures.
  return EVP_DigestVerifyFinal(context.get(), signature, signatureSize) == 1;
}

std::shared_ptr<crypto_provider::Signature> SignatureFactory::CreateSignature() const {
  return std::make_shared<Signature>();
}

std::shared_ptr<crypto_provider::PublicKey> SignatureFactory::CreatePublicKey(const uint8_t* data, size_t size,
                                                                              KeyFormat format) const {
  if (format != KeyFormat::Pem) throw std::invalid_argument("Unsupported public key format");
  EVP_PKEY* key = ReadPem(data, size, true);
  if (!key) throw std::invalid_argument("Read public key error");
  // From here the wrapper owns the handle and frees it.
  return std::make_shared<PublicKey>(key);
}

std::shared_ptr<crypto_provider::PrivateKey> SignatureFactory::CreatePrivateKey(const uint8_t* data, size_t size,
                                                                                KeyFormat format) const {
  if (format != KeyFormat::Pem) throw std::invalid_argument("Unsupported private key format");
  EVP_PKEY* key = ReadPem(data, size, false);
  if (!key) throw std::invalid_argument("Read private key error");
  return std::make_shared<PrivateKey>(key);
}

}  // namespace openssl_impl

// The cipher is created before the null check in the body runs. Key and IV lengths are not
// compared here; a wrong one shows at the first Encode or Decode.
DataEncoder::DataEncoder(const CipherFactory& factory, std::shared_ptr<CipherKey> key, std::shared_ptr<CipherIv> iv)
    : key_(std::move(key)), iv_(std::move(iv)), cipher_(factory.CreateCipher()) {
  if (!key_ || !iv_) throw std::invalid_argument("DataEncoder: key and iv are required");
}

std::vector<uint8_t> DataEncoder::Encode(const uint8_t* data, size_t size) const {
  return cipher_->Encrypt(data, size, *key_, *iv_);
}

std::vector<uint8_t> DataEncoder::Decode(const uint8_t* data, size_t size) const {
  return cipher_->Decrypt(data, size, *key_, *iv_);
}

// The string is a plain byte container: the result may hold zero bytes and is no printable text.
std::string DataEncoder::Encode(const std::string& data) const {
  const std::vector<uint8_t> out = Encode(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

std::string DataEncoder::Decode(const std::string& data) const {
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  // DecryptToString is not part of the abstract interface, so the cast looks for this
  // implementation. Another cipher takes the longer way below, through a vector and a copy, with
  // the same result.
  if (const auto* own = dynamic_cast<const openssl_impl::Cipher*>(cipher_.get()))
    return own->DecryptToString(bytes, data.size(), *key_, *iv_);
  const std::vector<uint8_t> out = Decode(bytes, data.size());
  return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

std::vector<uint8_t> ComputeDigest(DigestAlgorithm algorithm, const uint8_t* data, size_t size) {
  const EVP_MD* method = nullptr;
  switch (algorithm) {
    case DigestAlgorithm::Md5: method = EVP_md5(); break;
    case DigestAlgorithm::Sha1: method = EVP_sha1(); break;
    case DigestAlgorithm::Sha256: method = EVP_sha256(); break;
    case DigestAlgorithm::Sha512: method = EVP_sha512(); break;
  }
  // An unknown algorithm value matches no case and leaves method null. Empty input gives an empty
  // result too, not the digest of zero bytes, so callers cannot tell it from a failure.
  if (!method || !data || size == 0) return {};
  DigestContext context(EVP_MD_CTX_new());
  if (!context) return {};
  // Large enough for each digest above; length then says how much was filled, such as 32 bytes for
  // SHA-256 or 64 for SHA-512.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestInit_ex(context.get(), method, nullptr) != 1 || EVP_DigestUpdate(context.get(), data, size) != 1 ||
      EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
    return {};
  return std::vector<uint8_t>(digest, digest + length);
}

}  // namespace crypto_provider

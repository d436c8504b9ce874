// Framed, encrypted and packed messages of the encryption library.
#include "EncryptionLib/Encryption/SecretEncoder.h"
#include "EncryptionLib/Encryption/EncryptionKeys.h"
#include "EncryptionLib/Encryption/Hasher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace EncryptionLib {

namespace {

// Turns a text into an encrypted message that can be checked on arrival, and back. Encrypting
// builds a frame of random prefix, check string, message, zero byte and random pad, runs it
// through the block cipher and packs the result; decrypting takes the same steps in reverse and
// refuses a frame whose check string does not match its prefix. Both directions need the same key,
// vector and transfer format. The cipher object keeps only key and vector, so each call is
// independent of the one before.
constexpr size_t kPrefixLength = 32;
// SHA-256 gives 32 bytes, which Base64 writes as 44 characters: 32 + 44 = 76.
constexpr size_t kFrameLength = 76;  // prefix and its 44-character check string
constexpr char kPrefixAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Characters drawn uniformly from `alphabet` (of `size` characters) with
// the system's cryptographic generator: the prefix is what makes messages
// under one key and vector differ, so it must not be predictable.
void RandomCharacters(char* out, size_t count, const char* alphabet, unsigned size) {
  // With 62 characters, 256 % 62 is 8 and the limit 248: bytes 248 to 255 are dropped, otherwise
  // the first 8 characters would come up more often. With the 58 pad characters the limit is 232.
  const unsigned limit = 256 - 256 % size;  // draws at or above it are dropped, keeping the draw uniform
  uint8_t bytes[64];
  size_t filled = 0;
  // Dropped bytes leave gaps in the count, so further batches of 64 are drawn until the output is
  // full.
  while (filled < count) {
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes for the message frame");
    for (uint8_t b : bytes)
      if (b < limit && filled < count) out[filled++] = alphabet[b % size];
  }
  OPENSSL_cleanse(bytes, sizeof bytes);
}

// Standard base64; CR and LF skipped, the decoding status tested.
std::vector<uint8_t> Base64Decode(const std::string& text) {
  Base64Codec codec;
  const auto* characters = reinterpret_cast<const uint8_t*>(text.data());
  codec.Input.assign(characters, characters + text.size());
  codec.Decode();
  if (codec.LastDecodeStatus != DecodingStatus::Ok)
    throw std::invalid_argument(
        "[`anonymous-namespace'::Unpack] Could not decode the source data from base64: LastDecodeStatus=" +
        DecodingStatusHelper::ToString(codec.LastDecodeStatus));
  // A member of a local object is not moved implicitly on return; without std::move the decoded
  // bytes would be copied.
  return std::move(codec.Output);
}

// Base64 of SHA-256 of the 32 prefix characters, through the thread's own
// hash object.
std::string CheckString(const char* prefix) {
  // The hasher carries state from Init to Final, so two threads sharing one would mix their
  // digests; Init starts it afresh for each prefix.
  thread_local const std::unique_ptr<IHasher> hasher = GetHasher(Sha256Hasher);
  hasher->Init();
  hasher->Update(prefix, kPrefixLength);
  const std::vector<uint8_t> digest = hasher->Final();
  return Base64Text(digest.data(), digest.size());
}

}  // namespace

// Also serves Pack and Unpack as the test for a valid format, since a value outside the
// enumeration throws.
std::string DataTransferFormatHelper::ToString(DataTransferFormat format) {
  if (format == DataTransferFormat::Base64) return "Base64";
  if (format == DataTransferFormat::Raw) return "Raw";
  throw std::invalid_argument("DataTransferFormatHelper::ToString Unspecified for EncryptionChain = " +
                              std::to_string(static_cast<int32_t>(format)));
}

AesEncryption<AesCbc>::AesEncryption(const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv) {
  std::memset(key_, 0, sizeof key_);
  std::memcpy(key_, key.data(), std::min(key.size(), sizeof key_));
  // Reads 16 bytes whatever the vector's size, so the caller must ensure that length;
  // CreateEncryption does so before constructing.
  std::memcpy(iv_, iv.data(), sizeof iv_);
}

AesEncryption<AesCbc>::~AesEncryption() {
  OPENSSL_cleanse(key_, sizeof key_);
  OPENSSL_cleanse(iv_, sizeof iv_);
}

// Common path of both directions. A block here is 32 bytes, two AES blocks, so 4 blocks are 128
// bytes, and output must have room for blocks * 32. The context is created anew per call, which
// restarts the chaining at iv_.
size_t AesEncryption<AesCbc>::Run(bool encrypt, const uint8_t* input, uint8_t* output, size_t blocks) const {
  if (blocks == 0) return 0;
  struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
  };
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) ThrowOpenSslError("EVP_CIPHER_CTX_new");
  const size_t length = blocks * 32;
  int written = 0, last = 0;
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key_, iv_, encrypt ? 1 : 0) <= 0)
    ThrowOpenSslErrorAtLine("EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key_, iv_, encrypt)", __LINE__);
  // The frame brings its own pad. With OpenSSL's padding left on, encryption would write 16 more
  // bytes than the output buffer holds.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  if (EVP_CipherUpdate(ctx.get(), output, &written, input, static_cast<int>(length)) <= 0)
    ThrowOpenSslErrorAtLine("EVP_CipherUpdate(ctx.get(), output, &written, input, length)", __LINE__);
  // Whole blocks with padding off leave nothing over, so this step adds no bytes.
  if (EVP_CipherFinal_ex(ctx.get(), output + written, &last) <= 0)
    ThrowOpenSslErrorAtLine("EVP_CipherFinal_ex(ctx.get(), output + written, &last)", __LINE__);
  return static_cast<size_t>(written + last);
}

size_t AesEncryption<AesCbc>::Encrypt(const uint8_t* input, uint8_t* output, size_t blocks) const {
  return Run(true, input, output, blocks);
}

size_t AesEncryption<AesCbc>::Decrypt(const uint8_t* input, uint8_t* output, size_t blocks) const {
  return Run(false, input, output, blocks);
}

std::unique_ptr<IEncryption> EvpEncryptionMethod<AesCbc>::CreateEncryption(const KeyMaterial& material) const {
  if (material.Iv.size() != 16)
    throw std::invalid_argument("[EvpEncryptionMethod<AesCbc>] the initialisation vector must have 16 bytes");
  // Works on a copy so that the caller's key material keeps its length; 256 bits give 32 bytes.
  std::vector<uint8_t> key(material.Key);
  key.resize(static_cast<size_t>(keySizeBits_ / 8), 0);
  auto encryption = std::make_unique<AesEncryption<AesCbc>>(key, material.Iv);
  // The encryption object has its own copy of the key by now.
  OPENSSL_cleanse(key.data(), key.size());
  return encryption;
}

const EvpEncryptionMethod<AesCbc>& ThreadAesCbcMethod() {
  thread_local const EvpEncryptionMethod<AesCbc> method(256);
  return method;
}

std::string Pack(const std::vector<uint8_t>& bytes, DataTransferFormat format) {
  // Called only for its exception on an unknown format; the text is not used.
  DataTransferFormatHelper::ToString(format);
  if (format == DataTransferFormat::Raw) return std::string(bytes.begin(), bytes.end());
  return Base64Text(bytes.data(), bytes.size());
}

std::vector<uint8_t> Unpack(const std::string& text, DataTransferFormat format) {
  DataTransferFormatHelper::ToString(format);
  if (format == DataTransferFormat::Raw) return std::vector<uint8_t>(text.begin(), text.end());
  return Base64Decode(text);
}

std::string SecretEncoder::EncryptAndPackMessage(const std::string& message) const {
  const size_t block = encryption_->PlainBlockSize();
  // Room for the frame, the message and the pad at once: a message of
  // megabytes is copied once, not again at each regrowth.
  std::string framed;
  // Gives the same size as the padding step below: a message of 100 characters needs (176 / 32) *
  // 32 + 32 = 192 bytes.
  framed.reserve((kFrameLength + message.size()) / block * block + block);
  framed.assign(kPrefixLength, '\0');
  RandomCharacters(framed.data(), kPrefixLength, kPrefixAlphabet, 62);
  framed += CheckString(framed.data());
  framed += message;
  // Rounds up to the next block even when the frame already fills one, so there is room for the
  // zero byte: 176 bytes become 192, and 192 become 224.
  const size_t padded = (framed.size() / block + 1) * block;
  const size_t end = framed.size();
  framed.resize(padded);
  // The last zero byte marks the end of the message. The pad contains none, so a message with zero
  // bytes of its own comes back whole.
  framed[end] = '\0';
  // The pad: characters 'A' to 'z' of the character table.
  static const std::string kPadAlphabet = [] {
    std::string letters;
    for (char ch = 'A'; ch <= 'z'; ++ch) letters += ch;
    return letters;
  }();
  // Nothing to fill when the zero byte takes the last place, as with a frame of 191 bytes.
  if (padded > end + 1)
    RandomCharacters(framed.data() + end + 1, padded - end - 1, kPadAlphabet.data(),
                     static_cast<unsigned>(kPadAlphabet.size()));
  const size_t blocks = padded / block;
  std::vector<uint8_t> cipher(blocks * encryption_->CipherBlockSize(), 0);
  const size_t written = encryption_->Encrypt(reinterpret_cast<const uint8_t*>(framed.data()), cipher.data(), blocks);
  // The frame holds the message in clear text, so it is wiped as soon as the cipher text exists.
  OPENSSL_cleanse(framed.data(), framed.size());
  cipher.resize(written);
  return Pack(cipher, format_);
}

std::string SecretEncoder::UnpackAndDecryptMessage(const std::string& packed) const {
  const std::vector<uint8_t> cipher = Unpack(packed, format_);
  // Only whole blocks are decrypted: 70 bytes give 2 blocks, and the last 6 are ignored.
  const size_t blocks = cipher.size() / encryption_->CipherBlockSize();
  std::string plain(blocks * encryption_->PlainBlockSize(), '\0');
  const size_t written = encryption_->Decrypt(cipher.data(), reinterpret_cast<uint8_t*>(plain.data()), blocks);
  plain.resize(written);
  // Searches from the end, because the message may contain zero bytes while the pad does not.
  const size_t zero = plain.rfind('\0');
  if (zero != std::string::npos) plain.resize(zero);
  // Wipes the clear text on every exit from here on, including the throws. It is declared after
  // plain and so destroyed before it; the returned substring is a separate copy made earlier.
  struct Wipe {
    std::string& text;
    ~Wipe() {
      if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
    }
  } wipe{plain};
  // Must come before the check, which reads 32 characters of prefix and 44 of check string.
  if (plain.size() < kFrameLength)
    throw std::invalid_argument("[SecretEncoder] Size of the decoded message is less than expected");
  const std::string check = CheckString(plain.data());
  // The lengths are compared first so that CRYPTO_memcmp, whose running time does not depend on
  // the contents, stays within both texts.
  if (check.size() != kFrameLength - kPrefixLength ||
      CRYPTO_memcmp(check.data(), plain.data() + kPrefixLength, check.size()) != 0)
    throw std::invalid_argument("[SecretEncoder] Calculated CRC of the decoded message is mismatched to the expected CRC");
  return plain.substr(kFrameLength);
}

SecretEncoder CreateSecretEncoder(const KeyMaterial& material) {
  return SecretEncoder(ThreadAesCbcMethod().CreateEncryption(material), DataTransferFormat::Base64);
}

}  // namespace EncryptionLib

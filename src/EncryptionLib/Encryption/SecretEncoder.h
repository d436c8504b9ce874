// Framed messages of the encryption library: a text is prefixed with 32
// random characters and their check string, padded to whole 32-byte blocks,
// encrypted with AES-256-CBC under agreed key material (KeyAgreement.h) and
// packed as Base64 text; unpacking verifies the size and the check string.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "EncryptionLib/Encryption/KeyAgreement.h"

namespace EncryptionLib {

// 0 standard Base64 with "=" padding, 1 the cipher bytes unchanged.
enum class DataTransferFormat : int32_t { Base64 = 0, Raw = 1 };

struct DataTransferFormatHelper {
  static std::string ToString(DataTransferFormat format);
};

// A block encryption object.
class IEncryption {
 public:
  virtual ~IEncryption() = default;
  virtual size_t CipherBlockSize() const = 0;
  virtual size_t PlainBlockSize() const = 0;
  // Both run over `blocks` whole blocks and return the bytes written.
  virtual size_t Encrypt(const uint8_t* input, uint8_t* output, size_t blocks) const = 0;
  virtual size_t Decrypt(const uint8_t* input, uint8_t* output, size_t blocks) const = 0;
};

struct AesCbc {};

template <typename Mode>
class AesEncryption;

// AES-256-CBC without padding over blocks of 32 bytes; every call starts
// from the stored initialisation vector. The key is wiped when it goes.
template <>
class AesEncryption<AesCbc> final : public IEncryption {
 public:
  AesEncryption(const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv);
  ~AesEncryption() override;
  size_t CipherBlockSize() const override { return 32; }
  size_t PlainBlockSize() const override { return 32; }
  size_t Encrypt(const uint8_t* input, uint8_t* output, size_t blocks) const override;
  size_t Decrypt(const uint8_t* input, uint8_t* output, size_t blocks) const override;

 private:
  size_t Run(bool encrypt, const uint8_t* input, uint8_t* output, size_t blocks) const;
  uint8_t key_[32];
  uint8_t iv_[16];
};

class ISymmetricEncryptionMethod {
 public:
  virtual ~ISymmetricEncryptionMethod() = default;
  virtual std::unique_ptr<IEncryption> CreateEncryption(const KeyMaterial& material) const = 0;
};

template <typename Mode>
class EvpEncryptionMethod;

template <>
class EvpEncryptionMethod<AesCbc> final : public ISymmetricEncryptionMethod {
 public:
  explicit EvpEncryptionMethod(int32_t keySizeBits = 256) : keySizeBits_(keySizeBits) {}
  // The key cut or zero-extended to the key size; the vector must have 16
  // bytes (an invalid-argument error otherwise).
  std::unique_ptr<IEncryption> CreateEncryption(const KeyMaterial& material) const override;

 private:
  int32_t keySizeBits_;
};

// The calling thread's AES-CBC method (256-bit keys).
const EvpEncryptionMethod<AesCbc>& ThreadAesCbcMethod();

std::string Pack(const std::vector<uint8_t>& bytes, DataTransferFormat format);
// Base64: carriage returns and line feeds are skipped; text that is no
// Base64 gives an invalid-argument error naming the decoding status.
std::vector<uint8_t> Unpack(const std::string& text, DataTransferFormat format);

class SecretEncoder {
 public:
  SecretEncoder(std::unique_ptr<IEncryption> encryption, DataTransferFormat format)
      : encryption_(std::move(encryption)), format_(format) {}
  SecretEncoder(SecretEncoder&&) = default;
  SecretEncoder& operator=(SecretEncoder&&) = default;

  std::string EncryptAndPackMessage(const std::string& message) const;
  // The framed message back; invalid-argument errors "[SecretEncoder] Size
  // of the decoded message is less than expected" and "[SecretEncoder]
  // Calculated CRC of the decoded message is mismatched to the expected CRC".
  std::string UnpackAndDecryptMessage(const std::string& packed) const;

 private:
  std::unique_ptr<IEncryption> encryption_;
  DataTransferFormat format_;
};

// An encoder over the thread's AES-CBC method, packing as Base64.
SecretEncoder CreateSecretEncoder(const KeyMaterial& material);
// The name the processing manager calls it by.
inline SecretEncoder CreateAesCbcEncryption(const KeyMaterial& material) { return CreateSecretEncoder(material); }

}  // namespace EncryptionLib

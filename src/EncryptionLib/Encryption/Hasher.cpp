// The hash-object factory of the encryption library.
#include "EncryptionLib/Encryption/Hasher.h"

#include <stdexcept>
#include <string>

namespace EncryptionLib {

std::unique_ptr<IHasher> GetHasher(int32_t type) {
  if (type == Sha256Hasher) return std::make_unique<SHA2<Sha256Functions>>();
  if (type == Sha512Hasher) return std::make_unique<SHA2<Sha512Functions>>();
  throw std::invalid_argument("[GetHasher] Unsupported hasher type" + std::to_string(type));
}

}  // namespace EncryptionLib

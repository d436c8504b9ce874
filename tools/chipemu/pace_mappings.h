// The chip's own side of the PACE nonce handling and mappings that libeac
// does not offer: the password key and the encrypted nonce, the integrated
// mapping (pseudo-random number mapping and the point encoding of ICAO Doc
// 9303 Part 11) and the generic mapping with the chip's mapping key kept for
// the chip-authentication mapping. OpenSSL only.
#pragma once

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

namespace chipemu {

using Bytes = std::vector<uint8_t>;

// The block cipher of a PACE protocol: two-key 3DES (16-byte key) or AES.
struct PaceCipher {
  bool aes = true;
  size_t keyBytes = 16;
  const EVP_CIPHER* Cbc() const;
  const EVP_CIPHER* Ecb() const;
  size_t BlockBytes() const { return aes ? 16 : 8; }
};

// KDF(secret, counter): SHA-1 (3DES, AES-128) or SHA-256 of secret ||
// counter (32 bits, big-endian), cut to the cipher's key.
Bytes DeriveKey(const PaceCipher& cipher, const Bytes& secret, uint32_t counter);

// CBC without padding; `iv` empty means zeros.
Bytes CbcCrypt(const PaceCipher& cipher, const Bytes& key, const Bytes& iv, const Bytes& data, bool encrypt);

// R_p(s, t): s is the chip's nonce (16 bytes with 3DES and AES-128, 32 with
// AES-192 and AES-256), t the terminal's nonce (one key). False on bad
// lengths or a cipher failure.
bool PseudoRandomNumber(const PaceCipher& cipher, const Bytes& s, const Bytes& t, const BIGNUM* p, BIGNUM* x,
                        BN_CTX* bn);

// The point encoding of the integrated mapping for a curve over GF(p) with
// p = 3 mod 4: the point for x; false when the curve does not qualify.
bool EncodePoint(const EC_GROUP* group, const BIGNUM* x, EC_POINT* out, BN_CTX* bn);

// The integrated mapping for DH: x^((p-1)/q) mod p.
bool EncodeDhGenerator(const BIGNUM* p, const BIGNUM* q, const BIGNUM* x, BIGNUM* out, BN_CTX* bn);

}  // namespace chipemu

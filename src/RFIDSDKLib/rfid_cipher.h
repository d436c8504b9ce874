// Secure-messaging ciphers: the session keys of one secure-messaging channel
// and every symmetric operation of ICAO Doc 9303-11 and BSI TR-03110 (key
// derivation, CBC encryption with the cipher's IV rule, MAC, and the
// pseudo-random function of the PACE integrated mapping).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TRFID_SymmetricCipher_Base {
 public:
  TRFID_SymmetricCipher_Base(uint64_t blockBits, uint64_t keyBits);
  virtual ~TRFID_SymmetricCipher_Base();
  TRFID_SymmetricCipher_Base(const TRFID_SymmetricCipher_Base&) = delete;
  TRFID_SymmetricCipher_Base& operator=(const TRFID_SymmetricCipher_Base&) = delete;

  // Fills K_ENC, K_MAC and K_Pass from seed || nonce || counter (1, 2, 3).
  virtual bool DeriveKeys(const uint8_t* seed, size_t seedLength, const uint8_t* nonce, size_t nonceLength);
  // Mode 0 encrypts, modes 1-3 decrypt (see the subclasses); whole blocks
  // only, no padding.
  virtual bool Crypt(const uint8_t* input, uint8_t* output, size_t length, const uint8_t* key, int mode) = 0;
  // The 8-byte MAC of the data with K_MAC. A null output only reports the
  // length.
  virtual bool ComputeMAC(const uint8_t* data, size_t length, bool pad, uint8_t* output, size_t* macLength) = 0;
  // Recomputes the padded MAC and compares 8 bytes in constant time.
  virtual bool ValidateMAC(const uint8_t* data, size_t length, const uint8_t* mac, size_t macLength) = 0;
  // x = R_p(s, t) as big-endian bytes of the modulus' width in a new buffer
  // (delete[] by the caller).
  virtual bool PseudoRandomMapping(const uint8_t* s, size_t sLength, const uint8_t* t, size_t tLength,
                                   const uint8_t* modulus, size_t modulusLength, uint8_t** out,
                                   size_t* outLength) = 0;

  size_t BlockBytes() const { return static_cast<size_t>(blockBits / 8); }
  size_t KeyBytes() const { return static_cast<size_t>(keyBits / 8); }
  // Adds one to the send sequence counter (big-endian, carrying).
  void IncrementSSC();
  // Overwrites the send sequence counter and the three keys with zeros in
  // place (their sizes stay); the destructor does it before the bytes are
  // freed.
  void WipeKeys();

  uint64_t blockBits;
  uint64_t keyBits;
  uint64_t macLength = 0;
  std::vector<uint8_t> ssc;
  std::vector<uint8_t> kEnc;
  std::vector<uint8_t> kMac;
  std::vector<uint8_t> kPass;

 protected:
  // KDF with the cipher's hash; `keyOut` receives KeyBytes() bytes.
  bool DeriveOne(const uint8_t* seed, size_t seedLength, const uint8_t* nonce, size_t nonceLength, uint32_t counter,
                 std::vector<uint8_t>& keyOut, bool sha256);
  bool CompareMac(const uint8_t* data, size_t length, const uint8_t* mac, size_t macLength, const char16_t* title);
};

// Two-key 3DES (64-bit block, 128-bit key K1 || K2).
class TRFID_SymmetricCipher_TDES : public TRFID_SymmetricCipher_Base {
 public:
  TRFID_SymmetricCipher_TDES() : TRFID_SymmetricCipher_Base(64, 128) {}
  bool DeriveKeys(const uint8_t* seed, size_t seedLength, const uint8_t* nonce, size_t nonceLength) override;
  bool Crypt(const uint8_t* input, uint8_t* output, size_t length, const uint8_t* key, int mode) override;
  bool ComputeMAC(const uint8_t* data, size_t length, bool pad, uint8_t* output, size_t* macLength) override;
  bool ValidateMAC(const uint8_t* data, size_t length, const uint8_t* mac, size_t macLength) override;
  bool PseudoRandomMapping(const uint8_t* s, size_t sLength, const uint8_t* t, size_t tLength,
                           const uint8_t* modulus, size_t modulusLength, uint8_t** out, size_t* outLength) override;
};

// AES-128, -192 or -256 (128-bit block).
class TRFID_SymmetricCipher_AES : public TRFID_SymmetricCipher_Base {
 public:
  explicit TRFID_SymmetricCipher_AES(uint64_t keyBits) : TRFID_SymmetricCipher_Base(128, keyBits) {}
  bool DeriveKeys(const uint8_t* seed, size_t seedLength, const uint8_t* nonce, size_t nonceLength) override;
  bool Crypt(const uint8_t* input, uint8_t* output, size_t length, const uint8_t* key, int mode) override;
  bool ComputeMAC(const uint8_t* data, size_t length, bool pad, uint8_t* output, size_t* macLength) override;
  bool ValidateMAC(const uint8_t* data, size_t length, const uint8_t* mac, size_t macLength) override;
  bool PseudoRandomMapping(const uint8_t* s, size_t sLength, const uint8_t* t, size_t tLength,
                           const uint8_t* modulus, size_t modulusLength, uint8_t** out, size_t* outLength) override;
};

// The cipher of a PACE or chip-authentication protocol OID (by its last
// arc), MAC length 8; null for any other OID.
TRFID_SymmetricCipher_Base* TRFID_SymmetricCipher_Create(const char* oid);

// Secure-messaging ciphers on OpenSSL 3.
#include "RFIDSDKLib/rfid_cipher.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstring>
#include <memory>
#include <string>

#include "RFIDSDKLib/rfid_log.h"

namespace {

// Encrypts, decrypts, authenticates and derives keys for secure messaging, in a 3DES and an AES
// variant behind one base class. TRFID_SymmetricCipher_Create picks the variant from a protocol
// OID. DeriveKeys then fills kEnc, kMac and kPass from a seed, and has to run before ComputeMAC or
// ValidateMAC, which read kMac. Crypt takes its key as an argument, but AES modes 0 and 1 also
// read the counter ssc, so both ends must hold the same value. CBC and ECB passes go through
// RunCipher, and both PseudoRandomMapping methods share Mapping.
struct CipherCtx {
  EVP_CIPHER_CTX* p = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(p); }
};

// One CBC (or ECB without IV) pass, no padding; whole blocks only.
bool RunCipher(const EVP_CIPHER* cipher, const uint8_t* key, const uint8_t* iv, bool encrypt, const uint8_t* in,
               uint8_t* out, size_t length) {
  // The upper bound keeps the cast to int below from overflowing, since EVP_CipherUpdate takes an
  // int length. A null cipher arrives here when AesCbc or AesEcb got an unsupported key size.
  if (cipher == nullptr || length == 0 || length > 0x7FFFFFFF) return false;
  const size_t block = static_cast<size_t>(EVP_CIPHER_get_block_size(cipher));
  if (block == 0 || length % block != 0) return false;
  CipherCtx ctx;
  if (ctx.p == nullptr) return false;
  if (EVP_CipherInit_ex(ctx.p, cipher, nullptr, key, iv, encrypt ? 1 : 0) != 1) return false;
  // With padding left on, encryption would append a whole extra block past the `length` bytes of
  // out, and decryption would hold back and check the last block.
  EVP_CIPHER_CTX_set_padding(ctx.p, 0);
  int n = 0, tail = 0;
  if (EVP_CipherUpdate(ctx.p, out, &n, in, static_cast<int>(length)) != 1) return false;
  if (EVP_CipherFinal_ex(ctx.p, out + n, &tail) != 1) return false;
  // Output is exactly as long as input; any other total counts as failure.
  return static_cast<size_t>(n + tail) == length;
}

// K1 || K2 || K1 from 16 key bytes (cleansed by the destructor).
struct TdesKey {
  uint8_t bytes[24];
  // Reads 16 bytes, so the caller's key must be at least that long. Repeating K1 as the third part
  // turns two-key 3DES into the 24-byte form that the ede3 ciphers expect.
  explicit TdesKey(const uint8_t* k16) {
    std::memcpy(bytes, k16, 16);
    std::memcpy(bytes + 16, k16, 8);
  }
  // Single DES with one 8-byte key, as EDE with three equal keys.
  static TdesKey Single(const uint8_t* k8) {
    // Encrypt-decrypt-encrypt under one repeated key cancels to a single DES pass, so the same
    // ede3 ciphers serve both cases.
    uint8_t k[16];
    std::memcpy(k, k8, 8);
    std::memcpy(k + 8, k8, 8);
    TdesKey key(k);
    OPENSSL_cleanse(k, sizeof k);
    return key;
  }
  ~TdesKey() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

// Null for any other size, which RunCipher reports as a failure.
const EVP_CIPHER* AesCbc(size_t keyBytes) {
  switch (keyBytes) {
    case 16: return EVP_aes_128_cbc();
    case 24: return EVP_aes_192_cbc();
    case 32: return EVP_aes_256_cbc();
    default: return nullptr;
  }
}
const EVP_CIPHER* AesEcb(size_t keyBytes) {
  switch (keyBytes) {
    case 16: return EVP_aes_128_ecb();
    case 24: return EVP_aes_192_ecb();
    case 32: return EVP_aes_256_ecb();
    default: return nullptr;
  }
}
// The same sizes by name, because EVP_MAC takes its cipher as a string parameter.
const char* AesCbcName(size_t keyBytes) {
  switch (keyBytes) {
    case 16: return "AES-128-CBC";
    case 24: return "AES-192-CBC";
    case 32: return "AES-256-CBC";
    default: return nullptr;
  }
}

// ISO/IEC 9797-1 padding method 2 to a multiple of `block`.
std::vector<uint8_t> Pad(const uint8_t* data, size_t length, size_t block) {
  std::vector<uint8_t> out(data, data + length);
  // The 0x80 marker goes in even when the data already fills its blocks: with block 8, 5 bytes
  // become 8, and 8 bytes become 16.
  out.push_back(0x80);
  while (out.size() % block != 0) out.push_back(0);
  return out;
}

// The constants c0, c1 of the pseudo-random number mapping.
const uint8_t kC0_128[16] = {0xa6, 0x68, 0x89, 0x2a, 0x7c, 0x41, 0xe3, 0xca,
                             0x73, 0x9f, 0x40, 0xb0, 0x57, 0xd8, 0x59, 0x04};
const uint8_t kC1_128[16] = {0xa4, 0xe1, 0x36, 0xac, 0x72, 0x5f, 0x73, 0x8b,
                             0x01, 0xc1, 0xf6, 0x02, 0x17, 0xc1, 0x88, 0xad};
const uint8_t kC0_256[32] = {0xd4, 0x63, 0xd6, 0x52, 0x34, 0x12, 0x4e, 0xf7, 0x89, 0x70, 0x54,
                             0x98, 0x6d, 0xca, 0x0a, 0x17, 0x4e, 0x28, 0xdf, 0x75, 0x8c, 0xba,
                             0xa0, 0x3f, 0x24, 0x06, 0x16, 0x41, 0x4d, 0x5a, 0x16, 0x76};
const uint8_t kC1_256[32] = {0x54, 0xbd, 0x72, 0x55, 0xf0, 0xaa, 0xf8, 0x31, 0xbe, 0xc3, 0x42,
                             0x3f, 0xcf, 0x39, 0xd6, 0x9b, 0x6c, 0xbf, 0x06, 0x66, 0x77, 0xd0,
                             0xfa, 0xae, 0x5a, 0xad, 0xd9, 0x9d, 0xf8, 0xe5, 0x35, 0x17};

// Scratch buffer for key material, wiped on every way out of the scope. Keep its size fixed: a
// reallocation would free the old storage without wiping it.
struct Cleansed {
  std::vector<uint8_t> v;
  explicit Cleansed(size_t n) : v(n) {}
  ~Cleansed() {
    if (!v.empty()) OPENSSL_cleanse(v.data(), v.size());
  }
};

// R_p(s, t): `encrypt(key, in, out, n)` is the cipher's CBC encryption with a
// zero IV under a key taken from the first bytes of `key`.
template <typename Encrypt>
bool Mapping(Encrypt encrypt, size_t keyFromBlock, const uint8_t* s, size_t sLength, const uint8_t* t,
             size_t tLength, const uint8_t* modulus, size_t pLength, uint8_t** out, size_t* outLength) {
  if (s == nullptr || t == nullptr || modulus == nullptr || out == nullptr || outLength == nullptr) return false;
  *out = nullptr;
  *outLength = 0;
  // t itself is the first key, so it must supply at least keyFromBlock bytes.
  if (sLength == 0 || pLength == 0 || tLength < keyFromBlock) return false;
  const uint8_t* c0 = nullptr;
  const uint8_t* c1 = nullptr;
  if (sLength == 16) {
    c0 = kC0_128;
    c1 = kC1_128;
  } else if (sLength == 32) {
    c0 = kC0_256;
    c1 = kC1_256;
  } else {
    return false;  // every k(i) must hold a whole key and the constants cover 16 or 32 bytes
  }
  // Rules out a 16-byte s with a 24- or 32-byte AES key. AES-192 needs a 32-byte s and uses the
  // first 24 bytes of each k(i).
  if (sLength < keyFromBlock) return false;
  // Smallest n for which the n blocks of sLength bytes hold at least 64 bits more than the
  // modulus; the surplus keeps the bias of the later reduction negligible. With sLength 16 and
  // pLength 128, 1088 bits are needed: 8 blocks give 1024, so n is 9.
  size_t n = 1;
  while (n * 8 * sLength < 8 * pLength + 64) ++n;

  Cleansed k(sLength), next(sLength), x(n * sLength);
  // k(0) is s encrypted under t. Each round then derives one output block x(i) with c1 and the
  // next key k(i+1) with c0, both under k(i).
  if (!encrypt(t, s, k.v.data(), sLength)) return false;
  for (size_t i = 0; i < n; ++i) {
    if (!encrypt(k.v.data(), c1, x.v.data() + i * sLength, sLength)) return false;
    if (!encrypt(k.v.data(), c0, next.v.data(), sLength)) return false;
    // Swapping exchanges the buffers without a copy; the old key is overwritten in the next round
    // or wiped by its destructor.
    k.v.swap(next.v);
  }
  BN_CTX* ctx = BN_CTX_new();
  // The blocks are read as one big-endian number, x(0) being the most significant.
  BIGNUM* xb = BN_bin2bn(x.v.data(), static_cast<int>(x.v.size()), nullptr);
  BIGNUM* pb = BN_bin2bn(modulus, static_cast<int>(pLength), nullptr);
  BIGNUM* r = BN_new();
  bool ok = ctx != nullptr && xb != nullptr && pb != nullptr && r != nullptr && !BN_is_zero(pb) &&
            BN_mod(r, xb, pb, ctx) == 1;
  // On success the caller owns the buffer and must release it with delete[]. On failure past the
  // argument check, *out stays null and *outLength 0.
  if (ok) {
    // The full width of the modulus: a value with leading zero bytes keeps
    // them, so the mapping works for every nonce.
    auto* buffer = new uint8_t[pLength];
    ok = BN_bn2binpad(r, buffer, static_cast<int>(pLength)) == static_cast<int>(pLength);
    if (ok) {
      *out = buffer;
      *outLength = pLength;
    } else {
      OPENSSL_cleanse(buffer, pLength);
      delete[] buffer;
    }
  }
  // The unreduced number and the result are secret and get wiped; the modulus is not. These free
  // functions accept null, so a failed allocation above needs no separate path.
  BN_clear_free(xb);
  BN_free(pb);
  BN_clear_free(r);
  BN_CTX_free(ctx);
  return ok;
}

}  // namespace

// --- Base ---

TRFID_SymmetricCipher_Base::TRFID_SymmetricCipher_Base(uint64_t block, uint64_t key)
    : blockBits(block), keyBits(key), ssc(block / 8), kEnc(key / 8), kMac(key / 8), kPass(key / 8) {}

// Runs before the vectors release their storage, so the keys are gone from the heap by then.
TRFID_SymmetricCipher_Base::~TRFID_SymmetricCipher_Base() { WipeKeys(); }

// Zeroes the contents but keeps the sizes, so the buffers can be filled again by DeriveKeys.
void TRFID_SymmetricCipher_Base::WipeKeys() {
  for (std::vector<uint8_t>* v : {&ssc, &kEnc, &kMac, &kPass})
    if (!v->empty()) OPENSSL_cleanse(v->data(), v->size());
}

bool TRFID_SymmetricCipher_Base::DeriveKeys(const uint8_t*, size_t, const uint8_t*, size_t) { return true; }

// Treats ssc as one big-endian number and carries from the last byte: 00 FF becomes 01 00. All FF
// wraps round to zero.
void TRFID_SymmetricCipher_Base::IncrementSSC() {
  for (size_t i = ssc.size(); i > 0; --i)
    if (++ssc[i - 1] != 0) break;
}

// Computes hash(seed || nonce || counter) and keeps the leading bytes that fit keyOut. The nonce
// is optional. keyOut must already have the wanted key size, as it is filled and not resized.
bool TRFID_SymmetricCipher_Base::DeriveOne(const uint8_t* seed, size_t seedLength, const uint8_t* nonce,
                                           size_t nonceLength, uint32_t counter, std::vector<uint8_t>& keyOut,
                                           bool sha256) {
  // The counter is hashed as four big-endian bytes whatever the host order: 3 becomes 00 00 00 03.
  const uint8_t c[4] = {static_cast<uint8_t>(counter >> 24), static_cast<uint8_t>(counter >> 16),
                        static_cast<uint8_t>(counter >> 8), static_cast<uint8_t>(counter)};
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, sha256 ? EVP_sha256() : EVP_sha1(), nullptr) == 1 &&
            EVP_DigestUpdate(ctx, seed, seedLength) == 1 &&
            (nonce == nullptr || nonceLength == 0 || EVP_DigestUpdate(ctx, nonce, nonceLength) == 1) &&
            EVP_DigestUpdate(ctx, c, 4) == 1 && EVP_DigestFinal_ex(ctx, digest, &digestLength) == 1;
  EVP_MD_CTX_free(ctx);
  if (ok) {
    const size_t n = std::min<size_t>(keyOut.size(), digestLength);
    std::memcpy(keyOut.data(), digest, n);
  }
  // The digest holds the key and more, so it is wiped on failure too.
  OPENSSL_cleanse(digest, sizeof digest);
  return ok && digestLength == (sha256 ? 32u : 20u);
}

// Shared by both ValidateMAC methods: recomputes the MAC with padding through the concrete
// cipher's ComputeMAC and compares 8 bytes. Bad arguments and a real mismatch give the same error
// text.
bool TRFID_SymmetricCipher_Base::CompareMac(const uint8_t* data, size_t length, const uint8_t* mac, size_t macLen,
                                            const char16_t* title) {
  TRFIDLogScope scope(title);
  if (data == nullptr || length == 0 || mac == nullptr || macLen < 8) {
    scope.errorText = u"MAC doesn't match";
    return false;
  }
  uint8_t computed[8];
  size_t n = sizeof computed;
  // CRYPTO_memcmp takes the same time wherever the first difference lies, unlike memcmp.
  const bool ok = ComputeMAC(data, length, true, computed, &n) && CRYPTO_memcmp(computed, mac, 8) == 0;
  if (ok)
    scope.resultText = u"Ok";
  else
    scope.errorText = u"MAC doesn't match";
  return ok;
}

// --- 3DES ---

bool TRFID_SymmetricCipher_TDES::DeriveKeys(const uint8_t* seed, size_t seedLength, const uint8_t* nonce,
                                            size_t nonceLength) {
  TRFIDLogScope scope(u"TRFID_SymmetricCipher_TDES::DeriveKeys()...");
  if (seed == nullptr || seedLength == 0) {
    scope.errorText = u"no key seed";
    return false;
  }
  bool ok = true;
  // Counters 1, 2 and 3 select the encryption, MAC and password keys, in this order; changing it
  // would give keys the other side does not share.
  std::vector<uint8_t>* keys[3] = {&kEnc, &kMac, &kPass};
  for (uint32_t c = 1; c <= 3; ++c) {
    // SHA-1 yields 20 bytes, enough for the 16 of a two-key 3DES key. The parity step below flips
    // the lowest bit where needed: 03 has two bits set and becomes 02, while 02 stays. DES ignores
    // that bit when ciphering.
    ok = DeriveOne(seed, seedLength, nonce, nonceLength, c, *keys[c - 1], false);
    // Odd parity in every byte.
    for (uint8_t& b : *keys[c - 1])
      if (__builtin_popcount(b) % 2 == 0) b ^= 1;
  }
  if (!ok) scope.errorText = u"digest failed";
  return ok;
}

// Mode 0 encrypts; modes 1 and 2 both decrypt. The key must hold 16 bytes, and length must be a
// non-zero multiple of 8, as no padding is added here.
bool TRFID_SymmetricCipher_TDES::Crypt(const uint8_t* input, uint8_t* output, size_t length, const uint8_t* key,
                                       int mode) {
  TRFIDLogScope scope(mode == 0 ? u"TRFID_SymmetricCipher_TDES::Encoding Data..."
                                : u"TRFID_SymmetricCipher_TDES::Decoding Data...");
  if (input == nullptr || output == nullptr || key == nullptr || mode < 0 || mode > 2) {
    scope.errorText = u"invalid parameters";
    return false;
  }
  const TdesKey k(key);
  // 3DES starts from a zero IV in every mode and does not use ssc here.
  const uint8_t iv[8] = {0};
  const bool ok = RunCipher(EVP_des_ede3_cbc(), k.bytes, iv, mode == 0, input, output, length);
  if (!ok) scope.errorText = u"cipher failed";
  return ok;
}

// Retail MAC, ISO/IEC 9797-1 algorithm 3. The unnamed flag is ignored, so the data is padded in
// any case.
bool TRFID_SymmetricCipher_TDES::ComputeMAC(const uint8_t* data, size_t length, bool, uint8_t* output,
                                            size_t* macLen) {
  if (macLen == nullptr) return false;
  // macLen is in and out: capacity on entry, 8 on return. A null output asks for the size alone,
  // yet still needs non-empty data.
  if (data == nullptr || length == 0 || (output != nullptr && *macLen < 8)) {
    *macLen = 8;
    return false;
  }
  *macLen = 8;
  if (output == nullptr) return true;
  const std::vector<uint8_t> padded = Pad(data, length, 8);
  std::vector<uint8_t> chain(padded.size());
  const uint8_t iv[8] = {0};
  // The 16-byte kMac splits into two single-DES keys, one per half.
  const TdesKey k1 = TdesKey::Single(kMac.data());
  const TdesKey k2 = TdesKey::Single(kMac.data() + 8);
  uint8_t last[8], step[8];
  // Single DES in CBC mode runs over all blocks under the first key. Its last block is then
  // decrypted under the second key and encrypted again under the first. The comma expression
  // copies that block between the steps once the CBC pass has succeeded, and yields true to keep
  // the chain going.
  const bool ok = RunCipher(EVP_des_ede3_cbc(), k1.bytes, iv, true, padded.data(), chain.data(), padded.size()) &&
                  (std::memcpy(last, chain.data() + chain.size() - 8, 8), true) &&
                  RunCipher(EVP_des_ede3_ecb(), k2.bytes, nullptr, false, last, step, 8) &&
                  RunCipher(EVP_des_ede3_ecb(), k1.bytes, nullptr, true, step, output, 8);
  return ok;
}

bool TRFID_SymmetricCipher_TDES::ValidateMAC(const uint8_t* data, size_t length, const uint8_t* mac,
                                             size_t macLen) {
  return CompareMac(data, length, mac, macLen, u"TRFID_SymmetricCipher_TDES::ValidateMAC()...");
}

bool TRFID_SymmetricCipher_TDES::PseudoRandomMapping(const uint8_t* s, size_t sLength, const uint8_t* t,
                                                     size_t tLength, const uint8_t* modulus, size_t modulusLength,
                                                     uint8_t** out, size_t* outLength) {
  auto encrypt = [](const uint8_t* key, const uint8_t* in, uint8_t* o, size_t n) {
    const TdesKey k(key);
    const uint8_t iv[8] = {0};
    return RunCipher(EVP_des_ede3_cbc(), k.bytes, iv, true, in, o, n);
  };
  // Just the first 16 bytes of t and of each k(i) serve as key, even when s is 32 bytes long.
  return Mapping(encrypt, 16, s, sLength, t, tLength, modulus, modulusLength, out, outLength);
}

// --- AES ---

bool TRFID_SymmetricCipher_AES::DeriveKeys(const uint8_t* seed, size_t seedLength, const uint8_t* nonce,
                                           size_t nonceLength) {
  TRFIDLogScope scope(u"TRFID_SymmetricCipher_AES::DeriveKeys()...");
  if (seed == nullptr || seedLength == 0) {
    scope.errorText = u"no key seed";
    return false;
  }
  // AES-192 and AES-256 need 24 and 32 bytes, more than SHA-1's 20, so they take SHA-256. AES-128
  // uses the first 16 bytes of SHA-1.
  const bool sha256 = keyBits > 128;
  bool ok = true;
  std::vector<uint8_t>* keys[3] = {&kEnc, &kMac, &kPass};
  for (uint32_t c = 1; c <= 3; ++c) ok = DeriveOne(seed, seedLength, nonce, nonceLength, c, *keys[c - 1], sha256);
  if (!ok) scope.errorText = u"digest failed";
  return ok;
}

// Mode 0 encrypts and the others decrypt; the mode also picks the IV. Modes 0 and 1 use the
// encrypted ssc, mode 2 a zero IV, and mode 3 an encrypted block of all FF, which is -1 as a
// 128-bit number. The key must hold KeyBytes() bytes and length be a non-zero multiple of 16.
bool TRFID_SymmetricCipher_AES::Crypt(const uint8_t* input, uint8_t* output, size_t length, const uint8_t* key,
                                      int mode) {
  TRFIDLogScope scope(mode == 0 ? u"TRFID_SymmetricCipher_AES::Encoding Data..."
                                : u"TRFID_SymmetricCipher_AES::Decoding Data...");
  if (input == nullptr || output == nullptr || key == nullptr || mode < 0 || mode > 3) {
    scope.errorText = u"invalid parameters";
    return false;
  }
  uint8_t iv[16] = {0};
  bool ok = true;
  if (mode != 2) {
    uint8_t source[16];
    if (mode == 3)
      std::memset(source, 0xFF, 16);
    else
      std::memcpy(source, ssc.data(), 16);
    // The IV is one block encrypted under the same key as the data, so a new ssc value gives a new
    // IV. Crypt does not advance ssc; the caller has to step it before each message.
    ok = RunCipher(AesEcb(KeyBytes()), key, nullptr, true, source, iv, 16);
  }
  ok = ok && RunCipher(AesCbc(KeyBytes()), key, iv, mode == 0, input, output, length);
  OPENSSL_cleanse(iv, sizeof iv);
  if (!ok) scope.errorText = u"cipher failed";
  return ok;
}

bool TRFID_SymmetricCipher_AES::ComputeMAC(const uint8_t* data, size_t length, bool pad, uint8_t* output,
                                           size_t* macLen) {
  if (macLen == nullptr) return false;
  if (data == nullptr || length == 0 || (output != nullptr && *macLen < 8)) {
    *macLen = 8;
    return false;
  }
  *macLen = 8;
  if (output == nullptr) return true;
  // Without pad the data goes in as it is; CMAC accepts any length and completes a partial last
  // block itself. With pad, 16 bytes of data become 32 first.
  const std::vector<uint8_t> input = pad ? Pad(data, length, 16) : std::vector<uint8_t>(data, data + length);
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "CMAC", nullptr);
  EVP_MAC_CTX* ctx = mac != nullptr ? EVP_MAC_CTX_new(mac) : nullptr;
  const char* name = AesCbcName(KeyBytes());
  bool ok = false;
  if (ctx != nullptr && name != nullptr) {
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, const_cast<char*>(name), 0), OSSL_PARAM_END};
    uint8_t tag[16];
    size_t tagLength = 0;
    // CMAC gives a 16-byte tag, of which the first 8 bytes are the MAC. They are copied after
    // every step has succeeded, so a failure leaves output untouched.
    ok = EVP_MAC_init(ctx, kMac.data(), kMac.size(), params) == 1 &&
         EVP_MAC_update(ctx, input.data(), input.size()) == 1 &&
         EVP_MAC_final(ctx, tag, &tagLength, sizeof tag) == 1 && tagLength == 16;
    if (ok) std::memcpy(output, tag, 8);
  }
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  return ok;
}

bool TRFID_SymmetricCipher_AES::ValidateMAC(const uint8_t* data, size_t length, const uint8_t* mac,
                                            size_t macLen) {
  return CompareMac(data, length, mac, macLen, u"TRFID_SymmetricCipher_AES::ValidateMAC()...");
}

bool TRFID_SymmetricCipher_AES::PseudoRandomMapping(const uint8_t* s, size_t sLength, const uint8_t* t,
                                                    size_t tLength, const uint8_t* modulus, size_t modulusLength,
                                                    uint8_t** out, size_t* outLength) {
  const size_t keyBytes = KeyBytes();
  // The key size is captured by value because Mapping hands over just a key pointer; a zero IV is
  // used here, not ssc.
  auto encrypt = [keyBytes](const uint8_t* key, const uint8_t* in, uint8_t* o, size_t n) {
    const uint8_t iv[16] = {0};
    return RunCipher(AesCbc(keyBytes), key, iv, true, in, o, n);
  };
  return Mapping(encrypt, keyBytes, s, sLength, t, tLength, modulus, modulusLength, out, outLength);
}

// --- Creation ---

TRFID_SymmetricCipher_Base* TRFID_SymmetricCipher_Create(const char* oid) {
  // The caller owns the returned object. Null means an unknown or malformed OID. For example,
  // 0.4.0.127.0.7.2.2.4.2.4 leaves "2.4" after the PACE prefix: mapping 2, cipher 4, hence
  // AES-256.
  if (oid == nullptr) return nullptr;
  const std::string text(oid);
  static const std::string pace = "0.4.0.127.0.7.2.2.4.";
  static const std::string ca = "0.4.0.127.0.7.2.2.3.";
  std::string rest;
  int family = 0;
  if (text.rfind(pace, 0) == 0) {
    rest = text.substr(pace.size());
    family = 4;
  } else if (text.rfind(ca, 0) == 0) {
    rest = text.substr(ca.size());
    family = 3;
  } else {
    return nullptr;
  }
  // What remains must be one digit, a dot and one digit, so a longer form such as "2.12" or a bare
  // "2" is refused and the indexing below stays in range.
  if (rest.size() != 3 || rest[1] != '.') return nullptr;
  const char mapping = rest[0];
  const char last = rest[2];
  // PACE accepts mappings 1 to 4 and 6, chip authentication just 1 and 2.
  if (family == 4 && !(mapping >= '1' && mapping <= '4') && mapping != '6') return nullptr;
  if (family == 3 && mapping != '1' && mapping != '2') return nullptr;
  if (last < '1' || last > '4') return nullptr;
  // Mapping 6, PACE with chip authentication mapping, is defined for AES alone, so its 3DES form
  // is refused.
  if (family == 4 && mapping == '6' && last == '1') return nullptr;
  TRFID_SymmetricCipher_Base* cipher = nullptr;
  switch (last) {
    case '1': cipher = new TRFID_SymmetricCipher_TDES; break;
    case '2': cipher = new TRFID_SymmetricCipher_AES(128); break;
    case '3': cipher = new TRFID_SymmetricCipher_AES(192); break;
    default: cipher = new TRFID_SymmetricCipher_AES(256); break;
  }
  // Both variants cut their MAC to 8 bytes, so the length is set once for either.
  cipher->macLength = 8;
  return cipher;
}

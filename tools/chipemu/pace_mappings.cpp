// PACE nonce, password key and mappings of the software chip.
#include "chipemu/pace_mappings.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <memory>

namespace chipemu {

namespace {

// The constants c0 and c1 of the pseudo-random number mapping: 128 bits
// for 3DES and AES-128, 256 bits for AES-192 and AES-256.
const uint8_t kC0Short[16] = {0xa6, 0x68, 0x89, 0x2a, 0x7c, 0x41, 0xe3, 0xca,
                              0x73, 0x9f, 0x40, 0xb0, 0x57, 0xd8, 0x59, 0x04};
const uint8_t kC1Short[16] = {0xa4, 0xe1, 0x36, 0xac, 0x72, 0x5f, 0x73, 0x8b,
                              0x01, 0xc1, 0xf6, 0x02, 0x17, 0xc1, 0x88, 0xad};
const uint8_t kC0Long[32] = {0xd4, 0x63, 0xd6, 0x52, 0x34, 0x12, 0x4e, 0xf7, 0x89, 0x70, 0x54,
                             0x98, 0x6d, 0xca, 0x0a, 0x17, 0x4e, 0x28, 0xdf, 0x75, 0x8c, 0xba,
                             0xa0, 0x3f, 0x24, 0x06, 0x16, 0x41, 0x4d, 0x5a, 0x16, 0x76};
const uint8_t kC1Long[32] = {0x54, 0xbd, 0x72, 0x55, 0xf0, 0xaa, 0xf8, 0x31, 0xbe, 0xc3, 0x42,
                             0x3f, 0xcf, 0x39, 0xd6, 0x9b, 0x6c, 0xbf, 0x06, 0x66, 0x77, 0xd0,
                             0xfa, 0xae, 0x5a, 0xad, 0xd9, 0x9d, 0xf8, 0xe5, 0x35, 0x17};

// Owns one big number for the length of a scope and clears its memory on release, so the early
// returns below leak nothing. Do not copy one: both copies would free the same number.
struct BnHolder {
  BIGNUM* v = BN_new();
  ~BnHolder() { BN_clear_free(v); }
};

}  // namespace

// The key size is looked at only for AES, where any size other than 16 or 24 selects AES-256. Keep
// keyBytes at 16, 24 or 32, because OpenSSL reads as many key bytes as the chosen cipher needs.
const EVP_CIPHER* PaceCipher::Cbc() const {
  if (!aes) return EVP_des_ede_cbc();
  return keyBytes == 16 ? EVP_aes_128_cbc() : keyBytes == 24 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
}

const EVP_CIPHER* PaceCipher::Ecb() const {
  if (!aes) return EVP_des_ede_ecb();
  return keyBytes == 16 ? EVP_aes_128_ecb() : keyBytes == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
}

Bytes DeriveKey(const PaceCipher& cipher, const Bytes& secret, uint32_t counter) {
  Bytes input = secret;
  // Most significant byte first: counter 3 appends 00 00 00 03.
  for (int shift = 24; shift >= 0; shift -= 8) input.push_back(static_cast<uint8_t>(counter >> shift));
  // Sized for the longer hash. SHA-1 fills only the first 20 bytes, and the resize below then
  // keeps 16 of them; for AES-192 it keeps 24 of SHA-256's 32.
  Bytes digest(SHA256_DIGEST_LENGTH);
  if (cipher.keyBytes <= 16)
    SHA1(input.data(), input.size(), digest.data());
  else
    SHA256(input.data(), input.size(), digest.data());
  OPENSSL_cleanse(input.data(), input.size());
  digest.resize(cipher.keyBytes);
  return digest;
}

Bytes CbcCrypt(const PaceCipher& cipher, const Bytes& key, const Bytes& iv, const Bytes& data, bool encrypt) {
  // Empty data is refused, so an empty result always means failure and callers need test nothing
  // else.
  if (key.size() != cipher.keyBytes || data.empty() || data.size() % cipher.BlockBytes() != 0) return {};
  const Bytes zero(cipher.BlockBytes(), 0);
  const Bytes& vector = iv.empty() ? zero : iv;
  if (vector.size() != cipher.BlockBytes()) return {};
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  Bytes out(data.size());
  int n = 0;
  // With padding off, one update call emits every whole block and no final step is needed. With it
  // on, encryption would expect a further block and decryption would hold the last one back,
  // failing the length check.
  if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher.Cbc(), nullptr, key.data(), vector.data(), encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
      EVP_CipherUpdate(ctx.get(), out.data(), &n, data.data(), static_cast<int>(data.size())) != 1 ||
      static_cast<size_t>(n) != data.size())
    return {};
  return out;
}

bool PseudoRandomNumber(const PaceCipher& cipher, const Bytes& s, const Bytes& t, const BIGNUM* p, BIGNUM* x,
                        BN_CTX* bn) {
  // The block length follows the key size but is not equal to it: AES-192 takes 32 bytes of s and
  // 24 of t.
  const size_t l = cipher.keyBytes > 16 ? 32 : 16;
  if (s.size() != l || t.size() != cipher.keyBytes || p == nullptr || x == nullptr) return false;
  const Bytes c0(l == 16 ? kC0Short : kC0Long, (l == 16 ? kC0Short : kC0Long) + l);
  const Bytes c1(l == 16 ? kC1Short : kC1Long, (l == 16 ? kC1Short : kC1Long) + l);
  // n blocks of l bytes with n * l >= bits of p + 64.
  const size_t bits = static_cast<size_t>(BN_num_bits(p)) + 64;
  // Rounds up. A 256-bit p needs 320 bits, which makes 3 blocks of 16 bytes or 2 of 32. The 64
  // surplus bits keep the remainder modulo p close to uniform.
  const size_t n = (bits + 8 * l - 1) / (8 * l);
  // The terminal's nonce is the key and the chip's nonce the plaintext; the result starts the key
  // chain.
  Bytes k = CbcCrypt(cipher, t, {}, s, true);
  Bytes all;
  for (size_t i = 0; i < n; ++i) {
    if (k.size() < cipher.keyBytes) return false;
    // For AES-192, k holds 32 bytes and only the first 24 serve as key.
    const Bytes key(k.begin(), k.begin() + static_cast<std::ptrdiff_t>(cipher.keyBytes));
    // Each round encrypts c0 into the next round's key and c1 into output, both under the current
    // key.
    const Bytes next = CbcCrypt(cipher, key, {}, c0, true);
    const Bytes block = CbcCrypt(cipher, key, {}, c1, true);
    if (next.empty() || block.empty()) return false;
    all.insert(all.end(), block.begin(), block.end());
    OPENSSL_cleanse(k.data(), k.size());
    k = next;
  }
  OPENSSL_cleanse(k.data(), k.size());
  BnHolder whole;
  // The first block is the most significant. The result lies in 0 to p - 1, and zero is left for
  // the mappings to refuse.
  const bool ok = BN_bin2bn(all.data(), static_cast<int>(all.size()), whole.v) != nullptr &&
                  BN_nnmod(x, whole.v, p, bn) == 1;
  OPENSSL_cleanse(all.data(), all.size());
  return ok;
}

// Since p = 3 mod 4, -1 is not a square, and the curve equation at X3 gives -t^6 times its value
// h2 at X2. So when h2 is not a square, the value at X3 is, and one exponentiation yields the root
// for either case. Fails for t = 0 and t = ±1, where alpha + alpha^2 is zero and has no inverse.
bool EncodePoint(const EC_GROUP* group, const BIGNUM* t, EC_POINT* out, BN_CTX* bn) {
  BnHolder p, a, b, alpha, x2, x3, h2, u, e, aa, tmp, tmp2, y, one;
  if (EC_GROUP_get_curve(group, p.v, a.v, b.v, bn) != 1 || BN_is_zero(t)) return false;
  // p = 3 mod 4 and a != 0.
  if (!BN_is_bit_set(p.v, 0) || !BN_is_bit_set(p.v, 1) || BN_is_zero(a.v)) return false;
  BN_one(one.v);
  // alpha = -t^2
  if (BN_mod_sqr(tmp.v, t, p.v, bn) != 1 || BN_mod_sub(alpha.v, p.v, tmp.v, p.v, bn) != 1) return false;
  // X2 = -b * a^-1 * (1 + (alpha + alpha^2)^-1)
  if (BN_mod_sqr(tmp.v, alpha.v, p.v, bn) != 1 || BN_mod_add(tmp.v, tmp.v, alpha.v, p.v, bn) != 1 ||
      BN_is_zero(tmp.v) || BN_mod_inverse(tmp.v, tmp.v, p.v, bn) == nullptr ||
      BN_mod_add(tmp.v, tmp.v, one.v, p.v, bn) != 1 || BN_mod_inverse(tmp2.v, a.v, p.v, bn) == nullptr ||
      BN_mod_mul(tmp.v, tmp.v, tmp2.v, p.v, bn) != 1 || BN_mod_mul(tmp.v, tmp.v, b.v, p.v, bn) != 1 ||
      BN_mod_sub(x2.v, p.v, tmp.v, p.v, bn) != 1)
    return false;
  // X3 = alpha * X2; h2 = X2^3 + a X2 + b; U = t^3 h2
  if (BN_mod_mul(x3.v, alpha.v, x2.v, p.v, bn) != 1 || BN_mod_sqr(tmp.v, x2.v, p.v, bn) != 1 ||
      BN_mod_add(tmp.v, tmp.v, a.v, p.v, bn) != 1 || BN_mod_mul(tmp.v, tmp.v, x2.v, p.v, bn) != 1 ||
      BN_mod_add(h2.v, tmp.v, b.v, p.v, bn) != 1 || BN_mod_sqr(tmp.v, t, p.v, bn) != 1 ||
      BN_mod_mul(tmp.v, tmp.v, t, p.v, bn) != 1 || BN_mod_mul(u.v, tmp.v, h2.v, p.v, bn) != 1)
    return false;
  // A = h2^(p - 1 - (p + 1) / 4)
  if (BN_add(tmp.v, p.v, one.v) != 1 || BN_rshift(tmp.v, tmp.v, 2) != 1 || BN_sub(e.v, p.v, one.v) != 1 ||
      BN_sub(e.v, e.v, tmp.v) != 1 || BN_mod_exp(aa.v, h2.v, e.v, p.v, bn) != 1)
    return false;
  // A^2 h2 = 1: (X2, A h2), else (X3, A U).
  if (BN_mod_sqr(tmp.v, aa.v, p.v, bn) != 1 || BN_mod_mul(tmp.v, tmp.v, h2.v, p.v, bn) != 1) return false;
  // A^2 h2 is 1 for a nonzero square and -1 for a non-square. With p = 11 the exponent is 7: h2 =
  // 3 gives A = 9, A^2 h2 = 1 and y = 5, whose square is 3 again; h2 = 2 gives A = 7 and A^2 h2 =
  // 10, so X3 is taken.
  const BIGNUM* x = x2.v;
  if (BN_is_one(tmp.v)) {
    if (BN_mod_mul(y.v, aa.v, h2.v, p.v, bn) != 1) return false;
  } else {
    x = x3.v;
    if (BN_mod_mul(y.v, aa.v, u.v, p.v, bn) != 1) return false;
  }
  return EC_POINT_set_affine_coordinates(group, out, x, y.v, bn) == 1 && EC_POINT_is_on_curve(group, out, bn) == 1;
}

bool EncodeDhGenerator(const BIGNUM* p, const BIGNUM* q, const BIGNUM* x, BIGNUM* out, BN_CTX* bn) {
  if (p == nullptr || q == nullptr || x == nullptr || BN_is_zero(q)) return false;
  BnHolder e, rem;
  // A remainder means that q does not divide p - 1, so the exponent would not exist.
  if (BN_sub(e.v, p, BN_value_one()) != 1 || BN_div(e.v, rem.v, e.v, q, bn) != 1 || !BN_is_zero(rem.v)) return false;
  // Raising the result to q gives x^(p-1) = 1, so for a prime q any result but 1 has order q. With
  // p = 23 and q = 11 the exponent is 2: x = 5 gives 2, while x = 22 gives 1 and is refused.
  return BN_mod_exp(out, x, e.v, p, bn) == 1 && !BN_is_one(out) && !BN_is_zero(out);
}

}  // namespace chipemu

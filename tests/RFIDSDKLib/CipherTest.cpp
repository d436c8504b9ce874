// Secure-messaging ciphers against ICAO 9303-11 Appendix D, RFC 4493 and
// NIST SP 800-38A.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>

#include "RFIDSDKLib/rfid_cipher.h"
#include "RFIDSDKLib/TestBytes.h"

using rfidtest::Hex;
using rfidtest::ToHex;

namespace {

TEST(TdesCipher, AppendixDBasicAccessKeysWithParity) {
  TRFID_SymmetricCipher_TDES cipher;
  const auto seed = Hex("239AB9CB282DAF66231DC5A4DF6BFBAE");  // SHA-1 of "L898902C<369080619406236", 16 bytes
  ASSERT_TRUE(cipher.DeriveKeys(seed.data(), seed.size(), nullptr, 0));
  EXPECT_EQ(ToHex(cipher.kEnc), "AB94FDECF2674FDFB9B391F85D7F76F2");
  EXPECT_EQ(ToHex(cipher.kMac), "7962D9ECE03D1ACD4C76089DCE131543");
  for (std::vector<uint8_t>* key : {&cipher.kEnc, &cipher.kMac, &cipher.kPass})
    for (uint8_t b : *key) EXPECT_EQ(__builtin_popcount(b) % 2, 1);
}

TEST(TdesCipher, AppendixDMutualAuthenticationCryptogramAndMac) {
  TRFID_SymmetricCipher_TDES cipher;
  cipher.kEnc = Hex("AB94FDECF2674FDFB9B391F85D7F76F2");
  cipher.kMac = Hex("7962D9ECE03D1ACD4C76089DCE131543");
  const auto s = Hex("781723860C06C2264608F919887022120B795240CB7049B01C19B33E32804F0B");
  std::vector<uint8_t> eIfd(s.size());
  ASSERT_TRUE(cipher.Crypt(s.data(), eIfd.data(), s.size(), cipher.kEnc.data(), 0));
  EXPECT_EQ(ToHex(eIfd), "72C29C2371CC9BDB65B779B8E8D37B29ECC154AA56A8799FAE2F498F76ED92F2");
  uint8_t mac[8];
  size_t macLength = sizeof mac;
  ASSERT_TRUE(cipher.ComputeMAC(eIfd.data(), eIfd.size(), true, mac, &macLength));
  EXPECT_EQ(ToHex(mac, 8), "5F1448EEA8AD90A7");
  EXPECT_TRUE(cipher.ValidateMAC(eIfd.data(), eIfd.size(), mac, 8));
  mac[7] ^= 1;
  EXPECT_FALSE(cipher.ValidateMAC(eIfd.data(), eIfd.size(), mac, 8));

  // The chip's answer decrypts to RND.IC || RND.IFD || K.IC.
  const auto eIc = Hex("46B9342A41396CD7386BF5803104D7CEDC122B9132139BAF2EEDC94EE178534F");
  std::vector<uint8_t> r(eIc.size());
  ASSERT_TRUE(cipher.Crypt(eIc.data(), r.data(), r.size(), cipher.kEnc.data(), 1));
  EXPECT_EQ(ToHex(r), "4608F91988702212781723860C06C2260B4F80323EB3191CB04970CB4052790B");
  const auto mIc = Hex("2F2D235D074D7449");
  EXPECT_TRUE(cipher.ValidateMAC(eIc.data(), eIc.size(), mIc.data(), mIc.size()));
}

TEST(TdesCipher, AppendixDSessionKeys) {
  TRFID_SymmetricCipher_TDES cipher;
  const auto seed = Hex("0036D272F5C350ACAC50C3F572D23600");
  ASSERT_TRUE(cipher.DeriveKeys(seed.data(), seed.size(), nullptr, 0));
  EXPECT_EQ(ToHex(cipher.kEnc), "979EC13B1CBFE9DCD01AB0FED307EAE5");
  EXPECT_EQ(ToHex(cipher.kMac), "F1CB1F1FB5ADF208806B89DC579DC1F8");
}

TEST(TdesCipher, EmptyNonceChangesNothingAndBadInputsFail) {
  const std::vector<uint8_t> seed(16, 0);
  TRFID_SymmetricCipher_TDES a, b;
  ASSERT_TRUE(a.DeriveKeys(seed.data(), seed.size(), nullptr, 0));
  const uint8_t empty[1] = {0};
  ASSERT_TRUE(b.DeriveKeys(seed.data(), seed.size(), empty, 0));
  EXPECT_EQ(a.kEnc, b.kEnc);
  EXPECT_FALSE(a.DeriveKeys(nullptr, 0, nullptr, 0));

  uint8_t block[8] = {0}, out[8];
  EXPECT_FALSE(a.Crypt(block, out, 8, a.kEnc.data(), 3));
  uint8_t one[8], two[8];
  ASSERT_TRUE(a.Crypt(block, one, 8, a.kEnc.data(), 1));
  ASSERT_TRUE(a.Crypt(block, two, 8, a.kEnc.data(), 2));
  EXPECT_EQ(ToHex(one, 8), ToHex(two, 8));
  EXPECT_FALSE(a.Crypt(block, out, 7, a.kEnc.data(), 0));  // whole blocks only
}

TEST(CipherMac, LengthProtocol) {
  TRFID_SymmetricCipher_AES cipher(128);
  const uint8_t data[4] = {1, 2, 3, 4};
  size_t length = 0;
  EXPECT_TRUE(cipher.ComputeMAC(data, sizeof data, true, nullptr, &length));
  EXPECT_EQ(length, 8u);
  uint8_t out[8];
  length = 4;
  EXPECT_FALSE(cipher.ComputeMAC(data, sizeof data, true, out, &length));
  EXPECT_EQ(length, 8u);
  length = 8;
  EXPECT_FALSE(cipher.ComputeMAC(nullptr, 0, true, out, &length));
  EXPECT_FALSE(cipher.ValidateMAC(data, sizeof data, out, 4));
}

// RFC 4493 section 4: AES-CMAC with the key 2b7e1516...; the MAC is the
// first eight bytes of the tag.
TEST(AesCipher, Rfc4493CmacVectors) {
  TRFID_SymmetricCipher_AES cipher(128);
  cipher.kMac = Hex("2b7e151628aed2a6abf7158809cf4f3c");
  const std::string message =
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52ef"
      "f69f2445df4f9b17ad2b417be66c3710";
  struct Case {
    size_t length;
    const char* tag;
  } cases[] = {{16, "070a16b46b4d4144"}, {40, "dfa66747de9ae630"}, {64, "51f0bebf7e3b9d92"}};
  const auto all = Hex(message);
  for (const Case& c : cases) {
    uint8_t mac[8];
    size_t length = 8;
    ASSERT_TRUE(cipher.ComputeMAC(all.data(), c.length, false, mac, &length));
    EXPECT_EQ(ToHex(mac, 8), ToHex(Hex(c.tag))) << c.length;
  }
}

TEST(AesCipher, PaddedMacCoversAWholeExtraBlock) {
  TRFID_SymmetricCipher_AES cipher(128);
  cipher.kMac = Hex("2b7e151628aed2a6abf7158809cf4f3c");
  std::vector<uint8_t> data(16, 0x5A);
  std::vector<uint8_t> padded = data;
  padded.push_back(0x80);
  padded.resize(32, 0);
  uint8_t a[8], b[8];
  size_t n = 8;
  ASSERT_TRUE(cipher.ComputeMAC(data.data(), data.size(), true, a, &n));
  ASSERT_TRUE(cipher.ComputeMAC(padded.data(), padded.size(), false, b, &n));
  EXPECT_EQ(ToHex(a, 8), ToHex(b, 8));
}

// NIST SP 800-38A F.2: CBC with IV 000102...0f. The cipher's IV is E(K, SSC),
// so the SSC is set to D(K, IV).
std::vector<uint8_t> SscForIv(const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv) {
  const EVP_CIPHER* ecb = key.size() == 16 ? EVP_aes_128_ecb() : EVP_aes_256_ecb();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::vector<uint8_t> out(16 + 16);
  int n = 0;
  EVP_DecryptInit_ex(ctx, ecb, nullptr, key.data(), nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_DecryptUpdate(ctx, out.data(), &n, iv.data(), 16);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(16);
  return out;
}

TEST(AesCipher, NistCbcVectorsThroughTheSendSequenceCounterIv) {
  const auto iv = Hex("000102030405060708090a0b0c0d0e0f");
  const auto plain = Hex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52ef"
      "f69f2445df4f9b17ad2b417be66c3710");
  struct Case {
    uint64_t bits;
    const char* key;
    const char* cipherText;
  } cases[] = {
      {128, "2b7e151628aed2a6abf7158809cf4f3c",
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b273bed6b8e3c1743b7116e69e22229516"
       "3ff1caa1681fac09120eca307586e1a7"},
      {256, "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d39f23369a9d9bacfa530e26304231461"
       "b2eb05e2c39be9fcda6c19078c6a9d1b"},
  };
  for (const Case& c : cases) {
    TRFID_SymmetricCipher_AES cipher(c.bits);
    const auto key = Hex(c.key);
    cipher.ssc = SscForIv(key, iv);
    std::vector<uint8_t> out(plain.size());
    ASSERT_TRUE(cipher.Crypt(plain.data(), out.data(), plain.size(), key.data(), 0));
    EXPECT_EQ(ToHex(out), ToHex(Hex(c.cipherText))) << c.bits;
    std::vector<uint8_t> back(out.size());
    ASSERT_TRUE(cipher.Crypt(out.data(), back.data(), out.size(), key.data(), 1));
    EXPECT_EQ(back, plain);
  }
}

TEST(AesCipher, IvRulesByMode) {
  TRFID_SymmetricCipher_AES cipher(128);
  const auto key = Hex("2b7e151628aed2a6abf7158809cf4f3c");
  const std::vector<uint8_t> zero(16, 0);
  // A fresh cipher (SSC zero) encrypts with IV = E(K, 0), not with a zero IV.
  std::vector<uint8_t> withSsc(16), ivBlock(16), expected(16);
  ASSERT_TRUE(cipher.Crypt(zero.data(), withSsc.data(), 16, key.data(), 0));
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_EncryptUpdate(ctx, ivBlock.data(), &n, zero.data(), 16);  // E(K, 0)
  EVP_EncryptUpdate(ctx, expected.data(), &n, ivBlock.data(), 16);  // E(K, 0 xor IV)
  EVP_CIPHER_CTX_free(ctx);
  EXPECT_EQ(ToHex(withSsc), ToHex(expected));
  // Mode 2 decrypts with a zero IV: D(K, E(K,0)) = 0.
  std::vector<uint8_t> decrypted(16);
  ASSERT_TRUE(cipher.Crypt(ivBlock.data(), decrypted.data(), 16, key.data(), 2));
  EXPECT_EQ(decrypted, zero);
  EXPECT_FALSE(cipher.Crypt(zero.data(), decrypted.data(), 16, key.data(), 4));
}

TEST(AesCipher, KeyDerivationHashesByKeyLength) {
  const auto seed = Hex("00112233445566778899AABBCCDDEEFF");
  for (uint64_t bits : {128u, 192u, 256u}) {
    TRFID_SymmetricCipher_AES cipher(bits);
    ASSERT_TRUE(cipher.DeriveKeys(seed.data(), seed.size(), nullptr, 0));
    EXPECT_EQ(cipher.kEnc.size(), bits / 8);
    EXPECT_NE(cipher.kEnc, cipher.kMac);
    EXPECT_NE(cipher.kMac, cipher.kPass);
  }
  // AES-192 and AES-256 share the SHA-256 digest: the first 24 bytes agree.
  TRFID_SymmetricCipher_AES a(192), b(256);
  a.DeriveKeys(seed.data(), seed.size(), nullptr, 0);
  b.DeriveKeys(seed.data(), seed.size(), nullptr, 0);
  EXPECT_TRUE(std::equal(a.kEnc.begin(), a.kEnc.end(), b.kEnc.begin()));
}

TEST(CipherCreate, ByProtocolOid) {
  struct Case {
    const char* oid;
    uint64_t blockBits;
    uint64_t keyBits;
  } good[] = {{"0.4.0.127.0.7.2.2.4.1.1", 64, 128},  {"0.4.0.127.0.7.2.2.4.2.2", 128, 128},
              {"0.4.0.127.0.7.2.2.4.3.3", 128, 192}, {"0.4.0.127.0.7.2.2.4.4.4", 128, 256},
              {"0.4.0.127.0.7.2.2.4.6.2", 128, 128}, {"0.4.0.127.0.7.2.2.3.1.1", 64, 128},
              {"0.4.0.127.0.7.2.2.3.2.4", 128, 256}};
  for (const Case& c : good) {
    std::unique_ptr<TRFID_SymmetricCipher_Base> cipher(TRFID_SymmetricCipher_Create(c.oid));
    ASSERT_NE(cipher, nullptr) << c.oid;
    EXPECT_EQ(cipher->blockBits, c.blockBits);
    EXPECT_EQ(cipher->keyBits, c.keyBits);
    EXPECT_EQ(cipher->macLength, 8u);
  }
  for (const char* bad : {"0.4.0.127.0.7.2.2.4.6.1", "0.4.0.127.0.7.2.2.4.5.2", "0.4.0.127.0.7.2.2.3.3.1",
                          "0.4.0.127.0.7.2.2.4.1.5", "1.2.840.113549.1.1.1", ""})
    EXPECT_EQ(TRFID_SymmetricCipher_Create(bad), nullptr) << bad;
  EXPECT_EQ(TRFID_SymmetricCipher_Create(nullptr), nullptr);
}

TEST(CipherSsc, IncrementCarries) {
  TRFID_SymmetricCipher_TDES cipher;
  cipher.ssc = Hex("00000000000000FF");
  cipher.IncrementSSC();
  EXPECT_EQ(ToHex(cipher.ssc), "0000000000000100");
  cipher.ssc = Hex("FFFFFFFFFFFFFFFF");
  cipher.IncrementSSC();
  EXPECT_EQ(ToHex(cipher.ssc), "0000000000000000");
}

}  // namespace

namespace {

const char kBrainpoolP256r1Prime[] = "A9FB57DBA1EEA9BC3E660A909D838D726E3BF623D52620282013481D1F6E5377";

// ICAO 9303-11, integrated mapping over brainpoolP256r1 with AES-128.
TEST(PseudoRandomMapping, IcaoIntegratedMappingExample) {
  TRFID_SymmetricCipher_AES cipher(128);
  const auto s = Hex("2923BE84E16CD6AE529049F1F1BBE9EB");
  const auto t = Hex("5DD4CBFC96F5453B130D890A1CDBAE32");
  const auto p = Hex(kBrainpoolP256r1Prime);
  uint8_t* out = nullptr;
  size_t n = 0;
  ASSERT_TRUE(cipher.PseudoRandomMapping(s.data(), s.size(), t.data(), t.size(), p.data(), p.size(), &out, &n));
  std::unique_ptr<uint8_t[]> owned(out);
  EXPECT_EQ(ToHex(out, n), "A2F8FF2DF50E52C6599F386ADCB595D229F6A167ADE2BE5F2C3296ADD5B7430E");
}

TEST(PseudoRandomMapping, KeepsTheModulusWidthWhenTheValueHasLeadingZeros) {
  TRFID_SymmetricCipher_AES cipher(128);
  const auto t = Hex("5DD4CBFC96F5453B130D890A1CDBAE32");
  std::vector<uint8_t> p(32, 0xFF);
  p[0] = 0x01;  // about every second value starts with a zero byte
  int leadingZero = 0;
  for (uint8_t i = 0; i < 16; ++i) {
    std::vector<uint8_t> s(16, i);
    uint8_t* out = nullptr;
    size_t n = 0;
    ASSERT_TRUE(cipher.PseudoRandomMapping(s.data(), 16, t.data(), 16, p.data(), p.size(), &out, &n));
    std::unique_ptr<uint8_t[]> owned(out);
    EXPECT_EQ(n, p.size());
    if (out[0] == 0) ++leadingZero;
  }
  EXPECT_GT(leadingZero, 0);
}

TEST(PseudoRandomMapping, NonceAndKeyLengths) {
  const auto p = Hex(kBrainpoolP256r1Prime);
  const std::vector<uint8_t> s16(16, 1), s32(32, 2), t32(32, 3);
  uint8_t* out = nullptr;
  size_t n = 0;
  TRFID_SymmetricCipher_AES aes256(256), aes192(192);
  EXPECT_FALSE(aes256.PseudoRandomMapping(s16.data(), 16, t32.data(), 32, p.data(), p.size(), &out, &n));
  EXPECT_EQ(out, nullptr);
  ASSERT_TRUE(aes256.PseudoRandomMapping(s32.data(), 32, t32.data(), 32, p.data(), p.size(), &out, &n));
  delete[] out;
  ASSERT_TRUE(aes192.PseudoRandomMapping(s32.data(), 32, t32.data(), 24, p.data(), p.size(), &out, &n));
  delete[] out;
  TRFID_SymmetricCipher_TDES tdes;
  ASSERT_TRUE(tdes.PseudoRandomMapping(s16.data(), 16, t32.data(), 16, p.data(), p.size(), &out, &n));
  EXPECT_EQ(n, 32u);
  delete[] out;
  EXPECT_FALSE(tdes.PseudoRandomMapping(nullptr, 16, t32.data(), 16, p.data(), p.size(), &out, &n));
}

}  // namespace

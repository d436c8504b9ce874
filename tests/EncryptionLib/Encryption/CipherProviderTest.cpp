// The crypto provider: ciphers, keys and IVs, the data encoder, digests and
// signatures over PEM keys.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "EncryptionLib/Encryption/CipherProvider.h"
#include "OracleSupport.h"
#include "ErrorMessage.h"

namespace {

using namespace crypto_provider;

using cryptotest::Message;
using oracle::Hex;

// Checks the provider by its visible results: output lengths, round trips, known digests and exact
// error texts. Most failures are compared as text obtained through Message, so rewording an error
// in the library breaks these tests. The cipher and encoder tests use this fixed 16-byte key and
// IV, while the signature test generates new keys with the openssl command and therefore needs
// that tool on the machine.
const std::vector<uint8_t> kKey(16, 0x2B), kIv(16, 0x7E);

TEST(CipherProvider, PaddingLengthsAndRoundTrips) {
  openssl_impl::CipherFactory factory(CipherAlgorithm::Aes128Cbc);
  const auto key = factory.CreateKey(kKey.data(), kKey.size());
  const auto iv = factory.CreateIv(kIv);
  const auto cipher = factory.CreateCipher();
  EXPECT_EQ(cipher->KeySize(), 16);
  EXPECT_EQ(cipher->IvSize(), 16);
  // Padding adds 1 to 16 bytes, so the sealed length is (n / 16 + 1) * 16 with whole-number
  // division. 15 bytes fill up to 16, a full block of 16 gains another block and gives 32, and
  // 1000 gives 63 * 16 = 1008.
  const std::pair<size_t, size_t> cases[] = {{0, 16}, {15, 16}, {16, 32}, {17, 32}, {1000, 1008}};
  for (const auto& [plainLength, cipherLength] : cases) {
    const std::vector<uint8_t> plain(plainLength, 0x5A);
    // For length 0 the vector's data() may be null, so the first case also covers empty input
    // without a usable pointer.
    const std::vector<uint8_t> sealed = cipher->Encrypt(plain.data(), plain.size(), *key, *iv);
    EXPECT_EQ(sealed.size(), cipherLength) << plainLength;
    EXPECT_EQ(cipher->Decrypt(sealed.data(), sealed.size(), *key, *iv), plain) << plainLength;
  }
  // Nothing, a part block, or a last block of broken padding does not decipher.
  const std::vector<uint8_t> sealed = cipher->Encrypt(kKey.data(), 5, *key, *iv);
  // Key, IV and text are all fixed, so the wrong-key result below is the same on every run.
  // Changing one of them could hit the rare case where the padding happens to look valid.
  const auto otherKey = factory.CreateKey(std::vector<uint8_t>(16, 0x2C));
  // 20 bytes are one block and 4 bytes over, which the final step has to refuse.
  const std::vector<uint8_t> twenty(20, 1);
  EXPECT_EQ(Message([&] { cipher->Decrypt(nullptr, 0, *key, *iv); }), "EVP_DecryptFinal() error");
  EXPECT_EQ(Message([&] { cipher->Decrypt(twenty.data(), twenty.size(), *key, *iv); }), "EVP_DecryptFinal() error");
  std::string wrong = Message([&] { cipher->Decrypt(sealed.data(), sealed.size(), *otherKey, *iv); });
  // A wrong key still gives valid padding once in 256 keys or so; this one does not.
  EXPECT_EQ(wrong, "EVP_DecryptFinal() error");
}

TEST(CipherProvider, FactoryChecks) {
  openssl_impl::CipherFactory factory(CipherAlgorithm::Aes128Cbc);
  // 32 bytes would suit AES-256, but the factory was made for AES-128 and must accept exactly 16.
  for (size_t size : {15u, 17u, 32u, 0u})
    EXPECT_EQ(Message([&] { factory.CreateKey(std::vector<uint8_t>(size, 1)); }),
              "CipherFactory::CreateKey() invalid key size")
        << size;
  EXPECT_EQ(Message([&] { factory.CreateIv(nullptr, 0); }), "CipherFactory::CreateIv() invalid iv size");
  EXPECT_EQ(factory.CreateKey(std::vector<uint8_t>(16, 9))->Size(), 16);
  // Two generated keys must differ; a chance match of 128 random bits is too unlikely to matter.
  const auto a = factory.GenerateKey(), b = factory.GenerateKey();
  ASSERT_EQ(a->Size(), 16);
  EXPECT_NE(std::vector<uint8_t>(a->Data(), a->Data() + 16), std::vector<uint8_t>(b->Data(), b->Data() + 16));
  EXPECT_EQ(factory.GenerateIv()->Size(), 16);
  // An algorithm without an EVP cipher: the look-up fails before the size test.
  openssl_impl::CipherFactory unknown(static_cast<CipherAlgorithm>(1));
  EXPECT_EQ(Message([&] { unknown.CreateKey(kKey); }), "GetEvpCipher() unknown algorithm");
  // A 3-byte IV shows the order of the checks: the look-up error is reported, not the invalid
  // size.
  EXPECT_EQ(Message([&] { unknown.CreateIv(std::vector<uint8_t>(3)); }), "GetEvpCipher() unknown algorithm");
  EXPECT_EQ(Message([&] { unknown.GenerateKey(); }), "GetEvpCipher() unknown algorithm");
  std::shared_ptr<Cipher> cipher;
  // Creating the cipher does not look up the algorithm, so the error appears only when a size is
  // asked for. The assertion ends the test here if creation throws, before the empty pointer could
  // be used.
  ASSERT_NO_THROW(cipher = unknown.CreateCipher());
  EXPECT_EQ(Message([&] { cipher->KeySize(); }), "GetEvpCipher() unknown algorithm");
  EXPECT_EQ(Message([&] { cipher->IvSize(); }), "GetEvpCipher() unknown algorithm");
}

TEST(CipherProvider, DataEncoderOutlivesItsFactory) {
  std::unique_ptr<DataEncoder> encoder;
  {
    openssl_impl::CipherFactory factory(CipherAlgorithm::Aes128Cbc);
    // The factory is destroyed at the end of this block, so the encoder must not depend on a
    // reference to it afterwards. The key and IV are temporaries handed over to the encoder.
    encoder = std::make_unique<DataEncoder>(factory, factory.CreateKey(kKey), factory.CreateIv(kIv));
  }
  const std::string text = "the archive's directory";
  const std::vector<uint8_t> sealed = encoder->Encode(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  // The string is built from a range, so zero bytes in the sealed data do not cut it short. This
  // overload returns a string, and the pointer overload below returns bytes.
  EXPECT_EQ(encoder->Decode(std::string(sealed.begin(), sealed.end())), text);
  const std::vector<uint8_t> plain = encoder->Decode(sealed.data(), sealed.size());
  EXPECT_EQ(std::string(plain.begin(), plain.end()), text);
}

// RFC 1321 and FIPS 180-2 examples over "abc".
TEST(CipherProvider, ComputeDigest) {
  const std::string abc = "abc";
  const auto* bytes = reinterpret_cast<const uint8_t*>(abc.data());
  // The algorithms are plain numbers, so the test also fixes the numeric values of
  // DigestAlgorithm: 0 gives 16 bytes, 1 gives 20, 2 gives 32 and 3 gives 64.
  struct Case {
    int32_t algorithm;
    std::string digest;
  } cases[] = {
      {0, "900150983cd24fb0d6963f7d28e17f72"},
      {1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {2, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {3,
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a"
       "9ac94fa54ca49f"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(ComputeDigest(static_cast<DigestAlgorithm>(c.algorithm), bytes, abc.size())), c.digest);
    // Empty input gives an empty result here, not the digest that the standards define for an
    // empty message.
    EXPECT_TRUE(ComputeDigest(static_cast<DigestAlgorithm>(c.algorithm), bytes, 0).empty());
  }
  // 4 and -1 lie just outside the known values 0 to 3 and must give an empty result without an
  // exception.
  EXPECT_TRUE(ComputeDigest(static_cast<DigestAlgorithm>(4), bytes, abc.size()).empty());
  EXPECT_TRUE(ComputeDigest(static_cast<DigestAlgorithm>(-1), bytes, abc.size()).empty());
}

// A key object that is not the OpenSSL implementation's.
class ForeignPublicKey : public PublicKey {};
// It derives from the interface alone, so Sign cannot convert it to the provider's own key type.
class ForeignPrivateKey : public PrivateKey {};

TEST(CipherProvider, SignatureKeysAndForms) {
  oracle::Scratch scratch;
  int status = 0;
  // The commands are joined with &&, so a failure in one of them reaches status. Their error
  // output is discarded, which is why the assertion below carries its own message.
  oracle::Run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out '" + scratch.File("key.pem") +
                  "' 2>/dev/null && openssl pkey -in '" + scratch.File("key.pem") + "' -pubout -out '" +
                  scratch.File("pub.pem") + "' 2>/dev/null && openssl pkey -in '" + scratch.File("pub.pem") +
                  "' -pubin -outform DER -out '" + scratch.File("pub.der") + "' 2>/dev/null",
              &status);
  ASSERT_EQ(status, 0) << "openssl could not make the keys";
  const std::vector<uint8_t> privatePem = scratch.Read("key.pem"), publicPem = scratch.Read("pub.pem"),
                             publicDer = scratch.Read("pub.der");
  openssl_impl::SignatureFactory factory;
  // The key text itself is good, so only the format value can cause this error.
  EXPECT_EQ(Message([&] { factory.CreatePublicKey(publicPem.data(), publicPem.size(), static_cast<KeyFormat>(1)); }),
            "Unsupported public key format");
  // DER bytes announced as PEM must fail to parse; the format is not detected from the content.
  EXPECT_EQ(Message([&] { factory.CreatePublicKey(publicDer.data(), publicDer.size(), KeyFormat::Pem); }),
            "Read public key error");
  EXPECT_EQ(Message([&] { factory.CreatePublicKey(privatePem.data(), privatePem.size(), KeyFormat::Pem); }),
            "Read public key error");
  EXPECT_THROW(factory.CreatePrivateKey(publicPem.data(), publicPem.size(), KeyFormat::Pem), std::invalid_argument);
  // No key in the text: nothing, a PEM block of another kind, a cut block.
  const std::string noKeys[] = {"", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n",
                                std::string(publicPem.begin(), publicPem.begin() + 40)};
  // The cut text keeps 40 characters: the 26-character BEGIN line, its line break and 13
  // characters of Base64, with no END line.
  for (const std::string& text : noKeys) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    EXPECT_EQ(Message([&] { factory.CreatePublicKey(bytes, text.size(), KeyFormat::Pem); }), "Read public key error");
    EXPECT_EQ(Message([&] { factory.CreatePrivateKey(bytes, text.size(), KeyFormat::Pem); }), "Read private key error");
  }
  EXPECT_EQ(Message([&] { factory.CreatePrivateKey(privatePem.data(), privatePem.size(), static_cast<KeyFormat>(3)); }),
            "Unsupported private key format");
  // A key under a pass phrase is refused, never asked for on a terminal.
  oracle::Run("openssl pkey -in '" + scratch.File("key.pem") + "' -aes256 -passout pass:secret -out '" +
                  scratch.File("locked.pem") + "' 2>/dev/null",
              &status);
  ASSERT_EQ(status, 0);
  const std::vector<uint8_t> locked = scratch.Read("locked.pem");
  EXPECT_EQ(Message([&] { factory.CreatePrivateKey(locked.data(), locked.size(), KeyFormat::Pem); }),
            "Read private key error");
  // The same PEM texts that were refused above in the wrong role or format load here, which shows
  // that those refusals were not due to damaged keys.
  const auto privateKey = factory.CreatePrivateKey(privatePem.data(), privatePem.size(), KeyFormat::Pem);
  const auto publicKey = factory.CreatePublicKey(publicPem.data(), publicPem.size(), KeyFormat::Pem);
  const auto signature = factory.CreateSignature();
  std::vector<uint8_t> data = {'d', 'a', 't', 'a'};
  std::vector<uint8_t> signed_ = signature->Sign(data.data(), data.size(), *privateKey);
  EXPECT_TRUE(signature->Verify(signed_.data(), signed_.size(), data.data(), data.size(), *publicKey));
  // Flipping the lowest bit turns 'd' into 'e'. The second flip below restores the data, so the
  // later failures come from the signature alone.
  data[0] ^= 1;
  EXPECT_FALSE(signature->Verify(signed_.data(), signed_.size(), data.data(), data.size(), *publicKey));
  data[0] ^= 1;
  signed_[signed_.size() / 2] ^= 1;
  EXPECT_FALSE(signature->Verify(signed_.data(), signed_.size(), data.data(), data.size(), *publicKey));
  // Three bytes cannot hold a complete signature; Verify must answer false instead of throwing.
  EXPECT_FALSE(signature->Verify(signed_.data(), 3, data.data(), data.size(), *publicKey)) << "malformed";
  EXPECT_THROW(signature->Sign(data.data(), data.size(), ForeignPrivateKey()), std::bad_cast);
  // The signature is still the altered one, yet an exception is expected and not false: a foreign
  // key is an error by the caller, not a failed verification.
  EXPECT_THROW(signature->Verify(signed_.data(), signed_.size(), data.data(), data.size(), ForeignPublicKey()),
               std::bad_cast);
}

}  // namespace

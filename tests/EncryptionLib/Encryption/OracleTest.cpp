// The encryption library and the crypto provider against independent
// implementations: python3-cryptography and python3-cbor2 (through
// crypto_oracle.py) on random inputs, and the openssl command.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/sha.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <random>
#include <string>

#include "EncryptionLib/Encryption/CipherProvider.h"
#include "EncryptionLib/Encryption/Cose.h"
#include "EncryptionLib/Encryption/KeyAgreement.h"
#include "EncryptionLib/Encryption/SecretEncoder.h"
#include "OracleSupport.h"

namespace {

using namespace EncryptionLib;
using oracle::Bytes;
using oracle::Hex;

// Ten curves of two kinds: Weierstrass curves, whose public buffers hold a point, and X25519 and
// X448, whose keys are raw byte strings. With three rounds for each, the ECDH test below sends 30
// requests.
const CurveType kAllCurves[] = {CurveType::prime256v1,      CurveType::secp384r1,       CurveType::secp521r1,
                                CurveType::X25519,          CurveType::X448,            CurveType::secp256k1,
                                CurveType::brainpoolP256r1, CurveType::brainpoolP320r1, CurveType::brainpoolP384r1,
                                CurveType::brainpoolP512r1};

// Stores the curve beside the generated handle, because callers later read both Curve and Key to
// extract the public half.
KeyPair NewPair(CurveType curve) { return KeyPair(curve, GetKeyGenerator(curve).GenerateKeyPair(curve)); }

// The answers of the Python oracle to a list of requests.
nlohmann::json Ask(const nlohmann::json& requests) {
  // Must stay alive until the script has ended, since the script gets only a path and opens the
  // file itself.
  oracle::Scratch scratch;
  scratch.Write("requests.json", requests.dump());
  int status = 0;
  const std::string out =
      oracle::Run("/usr/bin/python3 '" + oracle::OracleScript() + "' '" + scratch.File("requests.json") + "'", &status);
  // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
  // json cannot do. If the script printed something other than JSON, the parse below throws and
  // the test fails there.
  EXPECT_EQ(status, 0) << out;
  return nlohmann::json::parse(out);
}

// Tests on this fixture collect their requests in one array and start the script once through Ask.
// Answers carry no name to match on, so the order of the requests is the only link between the two
// lists.
class PythonOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip raised in SetUp keeps the test body from running, so a machine without the Python
    // packages reports a skip instead of a failure.
    if (!oracle::HavePythonOracle()) GTEST_SKIP() << "python3-cryptography or python3-cbor2 missing";
  }
  // The fixed seed repeats the byte strings from run to run, and as each test gets a new fixture
  // object, no test shifts the sequence of another. Key pairs do not draw from this generator and
  // differ every time.
  std::mt19937 random{20261227};
};

TEST_F(PythonOracle, EcdhOnAllTenCurves) {
  nlohmann::json requests = nlohmann::json::array();
  std::vector<std::vector<uint8_t>> ours;
  for (CurveType curve : kAllCurves) {
    for (int round = 0; round < 3; ++round) {
      const KeyPair a = NewPair(curve), b = NewPair(curve);
      const EncryptionKey<1> own = a.GetPrivateKey();
      const EncryptionKey<0> peer = GetPublicKey(b.Curve, b.Key.get());
      // One private key and the other pair's public key go in here, and the request below carries
      // the same two buffers, so both sides compute from identical input.
      ours.push_back(ECDH::EncryptionKeys::CreateSharedSecretMDL(own, peer));
      requests.push_back({{"op", "ecdh"}, {"curve", CurveTypeHelper::ToString(curve)}, {"private", Hex(own.Buffer)},
                          {"public", Hex(peer.Buffer)}});
    }
  }
  const nlohmann::json answers = Ask(requests);
  // Fatal, because the loop below indexes answers by position, and reading a const json array past
  // its end is undefined.
  ASSERT_EQ(answers.size(), ours.size());
  // Compares whole hex strings, so a secret that lost a leading zero byte would differ in length
  // and fail.
  for (size_t i = 0; i < ours.size(); ++i)
    EXPECT_EQ(Hex(ours[i]), answers[i].at("z").get<std::string>()) << requests[i].at("curve");
}

TEST_F(PythonOracle, HkdfAndGcmOnRandomInputs) {
  // Both ends are included, 0 to 90. That passes the 64-byte block of SHA-256, so some salts can
  // be longer than a block, which HMAC hashes before using them as its key.
  std::uniform_int_distribution<size_t> length(0, 90);
  nlohmann::json requests = nlohmann::json::array();
  // Keeps the inputs until the answers arrive: sealing and opening happen only after the whole
  // batch has been sent.
  struct Gcm {
    std::vector<uint8_t> plain, aad, key, iv;
  };
  std::vector<SecretBytes> hkdf;
  std::vector<Gcm> gcm;
  // The first salt is empty: RFC 5869 reads it as 32 zero bytes.
  for (int i = 0; i < 25; ++i) {
    // The key material has 1 to 91 bytes and is never empty, while salt and info may be. The three
    // declarators are evaluated in order, which keeps the draws from the generator reproducible.
    const std::vector<uint8_t> ikm = oracle::Random(1 + length(random), random),
                               salt = oracle::Random(i == 0 ? 0 : length(random), random), info = oracle::Random(length(random), random);
    hkdf.push_back(HkdfSha256(ikm, salt, info));
    requests.push_back({{"op", "hkdf"}, {"ikm", Hex(ikm)}, {"salt", Hex(salt)}, {"info", Hex(info)}});
  }
  for (int i = 0; i < 25; ++i) {
    // Braces evaluate their elements from left to right, so the draws keep a fixed order. The
    // plain text has 0 to 630 bytes in steps of 7. Nine of the 25 rounds (0, 3, ... 24) use a
    // 16-byte IV: GCM takes 12 bytes directly into its counter block but hashes other lengths
    // first, so both ways are covered.
    Gcm g{oracle::Random(length(random) * 7, random), oracle::Random(length(random), random),
          oracle::Random(32, random), oracle::Random(i % 3 == 0 ? 16 : 12, random)};
    // The request has to be built before g is moved from on the next line.
    requests.push_back({{"op", "gcm"}, {"key", Hex(g.key)}, {"iv", Hex(g.iv)}, {"aad", Hex(g.aad)}, {"plain", Hex(g.plain)}});
    gcm.push_back(std::move(g));
  }
  const nlohmann::json answers = Ask(requests);
  ASSERT_EQ(answers.size(), hkdf.size() + gcm.size());
  for (size_t i = 0; i < hkdf.size(); ++i) EXPECT_EQ(Hex(hkdf[i]), answers[i].at("okm").get<std::string>());
  for (size_t i = 0; i < gcm.size(); ++i) {
    // Answers 0 to 24 belong to HKDF and 25 to 49 to GCM, so the first GCM case reads answers[25].
    const nlohmann::json& answer = answers[hkdf.size() + i];
    const AesGcmCipherText sealed = AesGcmEncrypt(gcm[i].plain, gcm[i].aad, gcm[i].key, gcm[i].iv);
    EXPECT_EQ(Hex(sealed.CipherText), answer.at("cipher").get<std::string>());
    EXPECT_EQ(Hex(std::vector<uint8_t>(sealed.Tag.begin(), sealed.Tag.end())), answer.at("tag").get<std::string>());
    // The oracle's sealing opens here.
    AesGcmCipherText theirs;
    theirs.CipherText = Bytes(answer.at("cipher"));
    const std::vector<uint8_t> tag = Bytes(answer.at("tag"));
    // std::copy writes into the tag's existing storage and does not enlarge it, so the answer's
    // tag may not be longer than Tag.
    std::copy(tag.begin(), tag.end(), theirs.Tag.begin());
    EXPECT_EQ(AesGcmDecrypt(theirs, gcm[i].aad, gcm[i].key, gcm[i].iv), gcm[i].plain);
  }
}

// Checks the JSON key form in both directions. Each curve sends five requests: four keys made by
// the script and one point made here. With seven curves and one closing request, that makes 36
// answers, read back in the same order.
TEST_F(PythonOracle, CoseKeys) {
  // python3-cryptography has no brainpoolP320r1: the round trip of CoseTest
  // covers it.
  const CurveType curves[] = {CurveType::prime256v1, CurveType::secp384r1,       CurveType::secp521r1,
                              CurveType::secp256k1,  CurveType::brainpoolP256r1, CurveType::brainpoolP384r1,
                              CurveType::brainpoolP512r1};
  nlohmann::json requests = nlohmann::json::array();
  std::vector<EncryptionKey<0>> ours;
  for (CurveType curve : curves) {
    for (int round = 0; round < 4; ++round)
      requests.push_back({{"op", "cose_key"}, {"curve", CurveTypeHelper::ToString(curve)}});
    const KeyPair pair = NewPair(curve);
    // The pair is gone at the end of this round, so only its public buffer is kept for the
    // comparison with the script's point.
    ours.push_back(GetPublicKey(curve, pair.Key.get()));
    requests.push_back({{"op", "cose_point"}, {"json", COSE::PublicKeyToJson(ours.back())}});
  }
  // The directory comes from the build as a macro. If the file cannot be opened, the parse of the
  // empty stream throws and ends the test.
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/mdl/annex-d-vectors.json");
  const nlohmann::json vectors = nlohmann::json::parse(in);
  // Added last, so its answer is the one left over when the loop over the curves has finished.
  requests.push_back({{"op", "cose_json"}, {"cbor", vectors.at("ISO_18013_5_ANNEX_D_E_DEVICE_KEY_BYTES")}});
  const nlohmann::json answers = Ask(requests);
  ASSERT_EQ(answers.size(), requests.size());
  // A running position in answers: curve c starts at 5 * c, the inner loop takes four answers and
  // the point takes the fifth, which leaves 35 for the device key.
  size_t next = 0;
  for (size_t c = 0; c < std::size(curves); ++c) {
    SCOPED_TRACE(CurveTypeHelper::ToString(curves[c]));
    for (int round = 0; round < 4; ++round, ++next) {
      const EncryptionKey<0> key = COSE::JsonToPublicKey(answers[next].at("json"));
      EXPECT_EQ(Hex(key.Buffer), answers[next].at("point").get<std::string>());
      // JsonToPublicKey is given no curve, so it has to recover the curve from the JSON itself.
      EXPECT_EQ(key.Curve, curves[c]);
      // Writing the key again must give an equal JSON value. The comparison is by content, so the
      // order of members does not matter.
      EXPECT_EQ(COSE::PublicKeyToJson(key), answers[next].at("json"));
    }
    const nlohmann::json& point = answers[next++];
    EXPECT_EQ(point.at("point").get<std::string>(), Hex(ours[c].Buffer));
    // Coordinates must keep their leading zero bytes. For secp521r1 that means 66 bytes, (521 + 7)
    // / 8, even when the number itself would fit in fewer.
    EXPECT_EQ(point.at("x_bytes"), point.at("size")) << "coordinates at field length";
  }
  // The holder's EDeviceKey of ISO/IEC 18013-5 Annex D.
  const EncryptionKey<0> eDeviceKey = COSE::JsonToPublicKey(answers[next].at("json"));
  // An uncompressed point is the byte 04, then X, then Y. The comparison is between texts, so the
  // case of the hex digits counts too.
  EXPECT_EQ(Hex(eDeviceKey.Buffer), "04" + vectors.at("ISO_18013_5_ANNEX_D_EPHEMERAL_DEVICE_KEY_X").get<std::string>() +
                                        vectors.at("ISO_18013_5_ANNEX_D_EPHEMERAL_DEVICE_KEY_Y").get<std::string>());
}

// PEM texts of a generated pair's private key and of a public key.
void WritePem(const oracle::Scratch& scratch, const std::string& name, const EVP_PKEY* key, bool privateKey) {
  // The assertions in this helper leave only the helper. The calling test goes on, and the openssl
  // command's exit status is checked there.
  BIO* bio = BIO_new_file(scratch.File(name).c_str(), "w");
  ASSERT_NE(bio, nullptr);
  // The null cipher and callback write the private key unencrypted, so the command line tool asks
  // for no passphrase.
  const int ok = privateKey ? PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr)
                            : PEM_write_bio_PUBKEY(bio, key);
  // Freed before the result is asserted: this closes the file, so its content is complete when
  // openssl reads it, and the BIO does not leak when the write failed.
  BIO_free(bio);
  ASSERT_EQ(ok, 1) << name;
}

TEST(OpenSslCommand, KeyMaterialIsTheSha384OfTheDerivedSecret) {
  for (CurveType curve : {CurveType::prime256v1, CurveType::secp521r1, CurveType::X25519, CurveType::X448,
                          CurveType::brainpoolP320r1}) {
    SCOPED_TRACE(CurveTypeHelper::ToString(curve));
    const KeyPair own = NewPair(curve), peer = NewPair(curve);
    const EncryptionKey<0> peerKey = GetPublicKey(peer.Curve, peer.Key.get());
    // The peer's PEM is made from the raw public buffer, not from the generated handle, so openssl
    // and the library start from the same bytes.
    const EvpKey peerHandle = GetKeyGenerator(curve).PublicKeyToEvpKey(peerKey);
    oracle::Scratch scratch;
    WritePem(scratch, "own.pem", own.Key.get(), true);
    WritePem(scratch, "peer.pem", peerHandle.get(), false);
    int status = 0;
    // Joined with && so that a failed derivation skips the digest and shows in the single exit
    // status. z.bin keeps the raw secret for the last check.
    oracle::Run("openssl pkeyutl -derive -inkey '" + scratch.File("own.pem") + "' -peerkey '" +
                    scratch.File("peer.pem") + "' -out '" + scratch.File("z.bin") + "' && openssl dgst -sha384 -binary '" +
                    scratch.File("z.bin") + "' > '" + scratch.File("digest.bin") + "'",
                &status);
    ASSERT_EQ(status, 0);
    const std::vector<uint8_t> digest = scratch.Read("digest.bin");
    // The slices below need all 48 bytes: 32 for the key and the remaining 16 for the IV.
    ASSERT_EQ(digest.size(), 48u);
    const KeyMaterial material = ECDH::EncryptionKeys::CreateSharedSecret(own.GetPrivateKey(), peerKey);
    EXPECT_EQ(material.Key, std::vector<uint8_t>(digest.begin(), digest.begin() + 32));
    EXPECT_EQ(material.Iv, std::vector<uint8_t>(digest.begin() + 32, digest.end()));
    // The MDL variant returns the raw secret without hashing, so it is compared with z.bin and not
    // with the digest.
    EXPECT_EQ(Hex(ECDH::EncryptionKeys::CreateSharedSecretMDL(own.GetPrivateKey(), peerKey)), Hex(scratch.Read("z.bin")));
  }
}

TEST(OpenSslCommand, FramedMessageOpensWithOpensslEnc) {
  const KeyPair client = NewPair(CurveType::secp384r1), server = NewPair(CurveType::secp384r1);
  const KeyMaterial material =
      ECDH::EncryptionKeys::CreateSharedSecret(client.GetPrivateKey(), GetPublicKey(server.Curve, server.Key.get()));
  const SecretEncoder encoder = CreateAesCbcEncryption(material);
  // Lengths 0, 13, 20, 11 and 333. The explicit 11 is needed because a string built from the bare
  // literal would stop at the zero byte.
  for (const std::string& message : {std::string(), std::string("{\"package\":1}"), std::string(20, 'q'),
                                     std::string("zero\0inside", 11), std::string(333, 'x')}) {
    oracle::Scratch scratch;
    scratch.Write("cipher.bin", Unpack(encoder.EncryptAndPackMessage(message), DataTransferFormat::Base64));
    int status = 0;
    // With -nopad openssl leaves the end of the plain text alone, so the library's own filling
    // stays visible to the checks below.
    oracle::Run("openssl enc -d -aes-256-cbc -nopad -K " + Hex(material.Key) + " -iv " + Hex(material.Iv) + " -in '" +
                    scratch.File("cipher.bin") + "' -out '" + scratch.File("plain.bin") + "'",
                &status);
    ASSERT_EQ(status, 0);
    const std::vector<uint8_t> plain = scratch.Read("plain.bin");
    // The frame is filled to a multiple of 32 bytes, twice the AES block.
    ASSERT_EQ(plain.size() % 32, 0u);
    // The filling takes 1 to 32 bytes. An empty message gives 76, filled with 20 to 96; a message
    // of 20 gives exactly 96 and so gets a whole 32 more, 128. These bounds also keep the index
    // reads below inside the buffer.
    ASSERT_GT(plain.size(), 76 + message.size());
    ASSERT_LE(plain.size(), 76 + message.size() + 32);
    const std::string prefix(plain.begin(), plain.begin() + 32);
    EXPECT_EQ(prefix.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"),
              std::string::npos);
    uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(plain.data(), 32, digest);
    // The digest covers the 32 prefix characters only, not the message. Its 32 bytes become 44
    // Base64 characters, which is why the message starts at 32 + 44 = 76.
    EXPECT_EQ(std::string(plain.begin() + 32, plain.begin() + 76), Base64Text(digest, sizeof digest));
    EXPECT_EQ(std::string(plain.begin() + 76, plain.begin() + 76 + static_cast<long>(message.size())), message);
    // A zero byte marks the end of the message, and the filling after it holds none.
    EXPECT_EQ(plain[76 + message.size()], 0);
    // For the message of 20 this runs over bytes 97 to 127. The range from 'A' to 'z' also admits
    // the six ASCII marks between 'Z' and 'a'.
    for (size_t i = 77 + message.size(); i < plain.size(); ++i) {
      EXPECT_GE(plain[i], 'A');
      EXPECT_LE(plain[i], 'z');
    }
  }
}

TEST(OpenSslCommand, DataEncoderAgainstOpensslEnc) {
  std::mt19937 random(74);
  const std::vector<uint8_t> key = oracle::Random(16, random), iv = oracle::Random(16, random);
  crypto_provider::openssl_impl::CipherFactory factory(crypto_provider::CipherAlgorithm::Aes128Cbc);
  // One encoder serves all sizes, in both directions, so each call has to start again from the IV
  // and carry nothing over.
  const crypto_provider::DataEncoder encoder(factory, factory.CreateKey(key), factory.CreateIv(iv));
  // Sizes around the 16-byte block. The padding always adds at least one byte: 0 and 15 give 16
  // bytes, 16 and 17 give 32, and 4096 gives 4112.
  for (size_t size : {0u, 1u, 15u, 16u, 17u, 4096u}) {
    oracle::Scratch scratch;
    const std::vector<uint8_t> plain = oracle::Random(size, random);
    scratch.Write("plain.bin", plain);
    int status = 0;
    oracle::Run("openssl enc -aes-128-cbc -K " + Hex(key) + " -iv " + Hex(iv) + " -in '" + scratch.File("plain.bin") +
                    "' -out '" + scratch.File("cipher.bin") + "'",
                &status);
    ASSERT_EQ(status, 0);
    const std::vector<uint8_t> theirs = scratch.Read("cipher.bin");
    EXPECT_EQ(encoder.Encode(plain.data(), plain.size()), theirs) << size;
    EXPECT_EQ(encoder.Decode(theirs.data(), theirs.size()), plain) << size;
  }
}

TEST(OpenSslCommand, DigestsMatchOpensslDgst) {
  std::mt19937 random(5);
  oracle::Scratch scratch;
  // 1500 is a multiple of neither 64 nor 128, so each of the four digests ends on a partial block.
  const std::vector<uint8_t> data = oracle::Random(1500, random);
  scratch.Write("data.bin", data);
  const std::pair<crypto_provider::DigestAlgorithm, const char*> cases[] = {
      {crypto_provider::DigestAlgorithm::Md5, "md5"},
      {crypto_provider::DigestAlgorithm::Sha1, "sha1"},
      {crypto_provider::DigestAlgorithm::Sha256, "sha256"},
      {crypto_provider::DigestAlgorithm::Sha512, "sha512"}};
  // digest.bin is overwritten in each round, so it has to be read before the next command runs.
  for (const auto& [algorithm, name] : cases) {
    int status = 0;
    oracle::Run(std::string("openssl dgst -") + name + " -binary '" + scratch.File("data.bin") + "' > '" +
                    scratch.File("digest.bin") + "'",
                &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(crypto_provider::ComputeDigest(algorithm, data.data(), data.size()), scratch.Read("digest.bin")) << name;
  }
}

TEST(OpenSslCommand, SignaturesAgainstOpensslDgst) {
  for (const char* algorithm : {"-algorithm RSA -pkeyopt rsa_keygen_bits:2048", "-algorithm EC -pkeyopt ec_paramgen_curve:P-384"}) {
    SCOPED_TRACE(algorithm);
    oracle::Scratch scratch;
    const std::string key = scratch.File("key.pem"), pub = scratch.File("pub.pem"), data = scratch.File("data.bin");
    scratch.Write("data.bin", std::string("the body of a backend request"));
    int status = 0;
    // Makes a key, extracts its public half and signs the body, stopping at the first failure.
    // Only the key generation's error output is dropped, as it prints progress there.
    oracle::Run(std::string("openssl genpkey ") + algorithm + " -out '" + key + "' 2>/dev/null && openssl pkey -in '" +
                    key + "' -pubout -out '" + pub + "' && openssl dgst -sha256 -sign '" + key + "' -out '" +
                    scratch.File("theirs.sig") + "' '" + data + "'",
                &status);
    ASSERT_EQ(status, 0);
    crypto_provider::openssl_impl::SignatureFactory factory;
    const std::vector<uint8_t> keyPem = scratch.Read("key.pem"), pubPem = scratch.Read("pub.pem"),
                               body = scratch.Read("data.bin"), theirs = scratch.Read("theirs.sig");
    const auto privateKey = factory.CreatePrivateKey(keyPem.data(), keyPem.size(), crypto_provider::KeyFormat::Pem);
    const auto publicKey = factory.CreatePublicKey(pubPem.data(), pubPem.size(), crypto_provider::KeyFormat::Pem);
    const auto signature = factory.CreateSignature();
    // ECDSA signatures contain a fresh random number, so the two sides' bytes cannot be compared.
    // Each side verifies the other's signature instead.
    EXPECT_TRUE(signature->Verify(theirs.data(), theirs.size(), body.data(), body.size(), *publicKey));
    scratch.Write("ours.sig", signature->Sign(body.data(), body.size(), *privateKey));
    const std::string verdict = oracle::Run("openssl dgst -sha256 -verify '" + pub + "' -signature '" +
                                                scratch.File("ours.sig") + "' '" + data + "'",
                                            &status);
    EXPECT_EQ(status, 0);
    // Checks the tool's text as well as its exit status, so a command that ended well without
    // verifying would not pass.
    EXPECT_EQ(verdict, "Verified OK\n");
  }
}

}  // namespace

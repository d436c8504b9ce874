// Figures of the encryption library and the crypto provider, one core: key
// generation and ECDH per curve, HKDF-SHA-256, AES-256-GCM of 1 KB and
// 100 KB, framing (pack and unpack) of 1 MB, and the archive decoder over
// 50 MB. Goals: a 1 MB message framed in under 10 ms, archives decoded at
// 500 MB/s or more.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "EncryptionLib/Encryption/CipherProvider.h"
#include "EncryptionLib/Encryption/KeyAgreement.h"
#include "EncryptionLib/Encryption/SecretEncoder.h"

namespace {

using namespace EncryptionLib;

// The generator's output is fixed by the seed, so each run of the bench works on the same bytes.
// Each 32-bit draw is cut to its low byte, which makes a 1 MB buffer cost about a million draws;
// callers build their buffers before the timed loop.
std::vector<uint8_t> RandomBytes(size_t length, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> out(length);
  for (uint8_t& b : out) b = static_cast<uint8_t>(random());
  return out;
}

void KeyGeneration(benchmark::State& state) {
  // DenseRange(0, 9) includes both ends, so ten runs are registered and the numbers 0 to 9 are
  // cast straight to CurveType. A change to the enum's values needs a matching change to the range
  // here and at Ecdh.
  const auto curve = static_cast<CurveType>(state.range(0));
  state.SetLabel(CurveTypeHelper::ToString(curve));
  const IKeyGenerator& generator = GetKeyGenerator(curve);
  for (auto _ : state) {
    // The pair lives for one pass, so the measured time covers its destruction as well as the
    // generation.
    const KeyPair pair(curve, generator.GenerateKeyPair(curve));
    benchmark::DoNotOptimize(pair.Key.get());
  }
}
BENCHMARK(KeyGeneration)->DenseRange(0, 9)->Unit(benchmark::kMicrosecond);

void Ecdh(benchmark::State& state) {
  const auto curve = static_cast<CurveType>(state.range(0));
  state.SetLabel(CurveTypeHelper::ToString(curve));
  const IKeyGenerator& generator = GetKeyGenerator(curve);
  const KeyPair a(curve, generator.GenerateKeyPair(curve)), b(curve, generator.GenerateKeyPair(curve));
  // Both key pairs and the two key halves are prepared before the loop, which leaves only the
  // agreement in the time: a's private key against b's public key.
  const EncryptionKey<1> own = a.GetPrivateKey();
  const EncryptionKey<0> peer = GetPublicKey(b.Curve, b.Key.get());
  for (auto _ : state) benchmark::DoNotOptimize(ECDH::EncryptionKeys::CreateSharedSecretMDL(own, peer));
}
BENCHMARK(Ecdh)->DenseRange(0, 9)->Unit(benchmark::kMicrosecond);

void Hkdf(benchmark::State& state) {
  const std::vector<uint8_t> ikm = RandomBytes(32, 1), salt = RandomBytes(32, 2), info = {'S', 'K', 'R'};
  for (auto _ : state) benchmark::DoNotOptimize(HkdfSha256(ikm, salt, info));
}
BENCHMARK(Hkdf)->Unit(benchmark::kMicrosecond);

void GcmSealAndOpen(benchmark::State& state) {
  const std::vector<uint8_t> plain = RandomBytes(static_cast<size_t>(state.range(0)), 3), key = RandomBytes(32, 4),
                             iv = RandomBytes(12, 5);
  for (auto _ : state) {
    // One pass seals and then opens the same buffer, so the time is the sum of both directions.
    const AesGcmCipherText sealed = AesGcmEncrypt(plain, {}, key, iv);
    benchmark::DoNotOptimize(AesGcmDecrypt(sealed, {}, key, iv));
  }
  // The plain text is counted once per pass although it goes through the cipher twice: at 1024
  // bytes a pass adds 1024, not 2048.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(GcmSealAndOpen)->Arg(1024)->Arg(100 * 1024)->Unit(benchmark::kMicrosecond);

void Framing(benchmark::State& state) {
  const KeyPair a(CurveType::prime256v1, GetKeyGenerator(CurveType::prime256v1).GenerateKeyPair(CurveType::prime256v1));
  const KeyPair b(CurveType::prime256v1, GetKeyGenerator(CurveType::prime256v1).GenerateKeyPair(CurveType::prime256v1));
  // One encoder, keyed from a's private and b's public key, does both directions, so it can unpack
  // what it packed itself.
  const SecretEncoder encoder = CreateSecretEncoder(
      ECDH::EncryptionKeys::CreateSharedSecret(a.GetPrivateKey(), GetPublicKey(b.Curve, b.Key.get())));
  const std::vector<uint8_t> bytes = RandomBytes(static_cast<size_t>(state.range(0)), 6);
  const std::string message(bytes.begin(), bytes.end());
  const bool unpack = state.range(1) != 0;
  // Packed once ahead of the loop in either mode; the unpack run reads this same message in each
  // pass.
  const std::string packed = encoder.EncryptAndPackMessage(message);
  state.SetLabel(unpack ? "unpack" : "pack");
  for (auto _ : state) {
    if (unpack)
      benchmark::DoNotOptimize(encoder.UnpackAndDecryptMessage(packed));
    else
      benchmark::DoNotOptimize(encoder.EncryptAndPackMessage(message));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
// The first argument is the message size, 1 << 20 = 1048576 bytes, and the second picks the
// direction, 0 for pack and 1 for unpack.
BENCHMARK(Framing)->Args({1 << 20, 0})->Args({1 << 20, 1})->Unit(benchmark::kMillisecond);

void ArchiveDecode(benchmark::State& state) {
  // Declared before the encoder that is built from it, and so destroyed after it.
  crypto_provider::openssl_impl::CipherFactory factory(crypto_provider::CipherAlgorithm::Aes128Cbc);
  const crypto_provider::DataEncoder encoder(factory, factory.CreateKey(RandomBytes(16, 7)),
                                             factory.CreateIv(RandomBytes(16, 8)));
  const std::vector<uint8_t> plain = RandomBytes(static_cast<size_t>(state.range(0)), 9);
  const std::string sealed = encoder.Encode(std::string(plain.begin(), plain.end()));
  for (auto _ : state) benchmark::DoNotOptimize(encoder.Decode(sealed));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
// 50 << 20 is 52428800 bytes, so the goal of 500 MB/s corresponds to about 105 ms per pass.
BENCHMARK(ArchiveDecode)->Arg(50 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
